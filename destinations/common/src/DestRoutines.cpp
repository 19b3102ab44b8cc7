// The destinations' shared routines.
//
// Notes
//   (1) The suite folder is the install root; a bundle's strings lie in its
//       Contents/Resources/<lang>.lproj/Localizable.strings.
//   (2) Alert texts are filled once and shown as text, so nothing in a file name can act
//       as a format.
//   (3) Temporary folders are made with unique exclusive names: two runs in one second
//       never share (or remove) each other's files.
#include "lvdestcommon/DestRoutines.h"

#include "lvcore/SystemVersion.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/HelpPage.h"
#include "lvplat/Names.h"
#include "lvplat/Paths.h"
#include "lvplat/PdfDocument.h"
#include "lvplat/Strings.h"
#include "lvplat/SysLog.h"
#include "lvplat/Volume.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <system_error>

namespace lv::dest {

namespace {

// Each message goes out at Notice priority as "[where]:text", where the tag is usually the name of
// the routine that reports.
void log(const char* where, const std::string& text)
{
    lv::plat::console().write(lv::plat::SysLogPriority::Notice,
                              std::string("[") + where + "]:" + text);
}

// Held for a whole table lookup or load, so two threads asking for the same bundle never load it
// twice or see it half filled.
std::mutex g_tablesMutex;
std::map<std::string, lv::plat::StringsTable, std::less<>> g_tables;  // guarded by g_tablesMutex

// The returned reference outlives the lock. That works because std::map nodes stay put when other
// bundles are added; only resetLocalStringsForTesting, which clears the map, makes it dangle.
const lv::plat::StringsTable& tableOf(const std::string& bundle)
{
    std::lock_guard lock(g_tablesMutex);
    auto it = g_tables.find(bundle);
    if (it != g_tables.end()) {
        return it->second;
    }
    // The entry is made before loading, so a bundle whose strings cannot be read keeps an empty
    // table and its files are not tried again on later calls.
    lv::plat::StringsTable& table = g_tables[bundle];
    const fs::path resources = lv::paths::installRoot() / bundle / "Contents/Resources";
    // The folders come in order of preference and the first table that loads wins. Tables are not
    // merged, so a key absent there is not looked up in the next language.
    for (const std::string& folder : lv::plat::preferredLocalizationFolders()) {
        if (table.load(resources / (folder + ".lproj") / "Localizable.strings") == 0) {
            break;
        }
    }
    return table;
}

// Writes *size only on success; with the error_code overload a missing file gives false instead of
// an exception.
bool readSize(const fs::path& file, std::uint64_t* size)
{
    std::error_code ec;
    const auto n = fs::file_size(file, ec);  // follows links
    if (ec) {
        return false;
    }
    *size = n;
    return true;
}

// A volume that cannot be asked counts as full: the result is 0, so the space checks below then
// refuse any file that is not empty.
std::uint64_t freeSpaceOf(const fs::path& path)
{
    std::uint64_t free = 0;
    if (lv::plat::volumeInfo().freeBytes(path, &free) != 0) {
        return 0;
    }
    return free;
}

// Passes null through, so nested lookups can be chained without testing each level.
const lv::plist::Value* member(const lv::plist::Value* v, std::string_view key)
{
    return v != nullptr ? v->find(key) : nullptr;
}

// Appends at most one name. A null or absent dictionary at either level, or a KeyChain value that
// is not a string, adds nothing.
void addKeychainNames(const lv::plist::Value* extensionSettings, std::vector<std::string>* out)
{
    const lv::plist::Value* name =
        member(member(extensionSettings, "jp.co.orv.Lumivane.ScantoGDoc"), "KeyChain");
    if (name != nullptr && name->asString() != nullptr) {
        out->push_back(*name->asString());
    }
}

}  // namespace

// A null bundlePath selects the application's own strings, otherwise the path is relative to the
// install root. An unknown key gives kNoValue rather than an empty text, so several missing keys
// all read the same; runAlert allows for that.
std::string getLocalString(const char* bundlePath, std::string_view key)
{
    std::optional<std::string> text;
    if (bundlePath == nullptr) {
        text = lv::plat::localizedString(key);
    } else {
        std::string bundle = bundlePath;
        // Leading slashes must go because joining an absolute path to the install root would
        // replace the root. It also makes "/A.app" and "A.app" share one cached table.
        while (!bundle.empty() && bundle.front() == '/') {
            bundle.erase(0, 1);
        }
        text = tableOf(bundle).lookup(key);
    }
    return text ? *text : std::string(kNoValue);
}

void resetLocalStringsForTesting()
{
    std::lock_guard lock(g_tablesMutex);
    g_tables.clear();
    lv::plat::resetLocalizedStringsForTesting();
}

std::string alertMessage(std::string_view format, const std::vector<std::string>& args)
{
    return lv::plat::fillFormat(format, args);
}

// Builds the request in three steps: the buttons with their answer codes, then the Esc and Return
// buttons, then the port's 1-based answer turned back into a code. A null format shows nothing and
// returns 0.
int runAlert(lv::plat::AlertPort& port, const std::string& title, const AlertButtons& buttons,
             const char* format, const std::vector<std::string>& args,
             const std::string& noButtonTitle, const std::string& cancelButtonTitle)
{
    if (format == nullptr) {
        log("LvRunAlertPanelWithParentWindow", "Parameter msg = nil.");
        return 0;
    }
    lv::plat::AlertRequest request;
    request.title = title;
    request.message = alertMessage(format, args);
    if (buttons.notice) {
        request.style = lv::plat::AlertStyle::Notice;
    }
    // answer index (1-based in the port) -> the panel's answer code
    std::vector<int> codes;
    // Empty titles are left out, so positions shift and codes must grow in step with
    // request.buttons. With "Yes", "" and "Cancel" the codes are {kAlertDefault, kAlertOther}, and
    // answer 2 means kAlertOther.
    for (const auto& [text, code] : {std::pair{&buttons.defaultButton, kAlertDefault},
                                     std::pair{&buttons.alternateButton, kAlertAlternate},
                                     std::pair{&buttons.otherButton, kAlertOther}}) {
        if (!text->empty()) {
            request.buttons.push_back(*text);
            codes.push_back(code);
        }
    }
    // An alert needs at least one button to be closed with, so a request without titles gets a
    // plain OK that answers as the default.
    if (request.buttons.empty()) {
        request.buttons.push_back("OK");
        codes.push_back(kAlertDefault);
    }
    // A title names a button only when no other button bears it: a strings table that
    // cannot be read gives every button the same placeholder, and then titles name none.
    const auto onlyButtonTitled = [&request](const std::string& wanted) {
        // Positions count from 1, so 0 can stand both for "no such button" and for "more than
        // one": the titles "No", "No" give 0 for "No".
        int at = 0;
        for (std::size_t i = 0; !wanted.empty() && i < request.buttons.size(); ++i) {
            if (request.buttons[i] == wanted) {
                if (at != 0) {
                    return 0;
                }
                at = static_cast<int>(i) + 1;
            }
        }
        return at;
    };
    int cancelAt = onlyButtonTitled(cancelButtonTitle);
    int noAt = onlyButtonTitled(noButtonTitle);
    const int count = static_cast<int>(request.buttons.size());
    // For example, with "Delete", "Cancel", "No" and both titles named, cancelAt is 2 and noAt is
    // 3, so Return presses No and Esc presses Cancel. If all three show the same placeholder, both
    // are 0 and Return and Esc both press button 3.
    if (buttons.keepsByDefault && count >= 2) {
        // the first button of such a question is the one that deletes, whatever it reads
        cancelAt = cancelAt == 1 ? 0 : cancelAt;
        noAt = noAt == 1 ? 0 : noAt;
    }
    // Esc presses Cancel, else No
    request.escapeButton = cancelAt != 0 ? cancelAt : noAt;
    // the button that keeps: No where its title names it (also as the third button, after a
    // second one that deletes as well), else the last one, which in these questions is No or
    // Cancel and never a button that deletes
    const int keep = noAt != 0 ? noAt : count >= 2 ? count : 0;
    if (buttons.keepsByDefault && keep != 0) {
        // Return presses it, and so does Esc unless Esc already presses a button that does
        // not delete
        request.defaultButton = keep;
        if (request.escapeButton == 0 ||
            codes[static_cast<std::size_t>(request.escapeButton - 1)] == kAlertDefault) {
            request.escapeButton = keep;
        }
    }
    const int answer = port.run(request);
    // An answer outside the list counts as the default button, or as the first one when no default
    // is set. For a question that keeps by default this is the keeping button.
    if (answer < 1 || answer > static_cast<int>(codes.size())) {
        return codes[static_cast<std::size_t>(std::max(request.defaultButton, 1) - 1)];
    }
    return codes[static_cast<std::size_t>(answer - 1)];
}

// The lowest four bits are masked off before comparing, so 0x1068 matches 0x1060. The version
// passed in must itself end in a zero digit, or it can never match.
int isSpecialSystemVersion(std::uint32_t version)
{
    return (lv::core::emulatedSystemVersion() & ~0xFu) == version ? 1 : 0;
}

// Opens the page from the first preferred language that has it and returns what openHelpFile
// answers. A null page gives -50, a page found in no language -43, and a failed help book lookup
// its own code.
std::int32_t LocateHelpPage(const char* page, const char* anchor)
{
    if (page == nullptr) {
        return -50;
    }
    // Systems with a help viewer find the page through the main application's help book;
    // the others in its "OrvLvMonHelp" folder.
    std::string folder = "OrvLvMonHelp";
    if (isSpecialSystemVersion(0x1030) != 0 || isSpecialSystemVersion(0x1060) != 0) {
        if (const std::int32_t rc = lv::plat::mainHelpBookFolder(&folder); rc != 0) {
            return rc;
        }
    }
    const fs::path resources = lv::paths::mainBundle() / "Contents/Resources";
    for (const std::string& language : lv::plat::preferredLocalizationFolders()) {
        const fs::path file = resources / (language + ".lproj") / folder / page;
        std::error_code ec;
        if (fs::is_regular_file(file, ec)) {
            return lv::plat::openHelpFile(file, anchor);
        }
    }
    log("LocateHelpPage", std::string("no help page ") + page);
    return -43;
}

// Only builds the path; whether the picture exists is not checked. A null name gives an empty
// path.
fs::path CreatePicturePath(const char* name)
{
    if (name == nullptr) {
        return {};
    }
    return lv::paths::mainBundle() / "Contents/Resources/Pictures" / name;
}

// Stops at the first file that is missing or is a folder. Links are followed, so a link to nothing
// counts as missing, and an empty list passes with 0.
std::int32_t checkFilesExist(const std::vector<fs::path>* files)
{
    if (files == nullptr) {
        return -50;
    }
    for (const fs::path& f : *files) {
        std::error_code ec;
        if (!fs::exists(f, ec) || fs::is_directory(f, ec)) {
            return -43;
        }
    }
    return 0;
}

// Returns the first path from start onwards that does not exist. Unlike checkFilesExist, a folder
// counts as present here. A start at or past the end finds nothing.
std::string CheckFileLostFromIndex(const std::vector<fs::path>& files, int start)
{
    if (start < 0) {
        log("CheckFileLostFromIndex", "negative index");
        return {};
    }
    for (std::size_t i = static_cast<std::size_t>(start); i < files.size(); ++i) {
        std::error_code ec;
        if (!fs::exists(files[i], ec)) {
            return files[i].string();
        }
    }
    return {};
}

// Asks for twice the source's size on the volume of the target's folder, since the target itself
// need not exist yet. A 600 MB source needs 1200 MB, so 1000 MB free gives 0. A source whose size
// cannot be read gives 1.
int IsEnoughFreeSizeWithFile(const fs::path& source, const fs::path& target)
{
    std::uint64_t size = 0;
    if (!readSize(source, &size)) {
        return 1;
    }
    return 2 * size > freeSpaceOf(target.parent_path()) ? 0 : 1;
}

// The same test with the caller's factor and folder. Need equal to the free space still counts as
// enough, and the product is taken in double so a fractional factor is not cut off.
int IsEnoughFreeSizeInRootDisk(const fs::path& file, float factor, const fs::path& folder)
{
    std::uint64_t size = 0;
    if (!readSize(file, &size)) {
        return 1;
    }
    return static_cast<double>(size) * factor > static_cast<double>(freeSpaceOf(folder)) ? 0 : 1;
}

// Files whose size cannot be read add nothing, so the total can be lower than the list suggests.
std::uint64_t GetFileSize(const std::vector<fs::path>& files)
{
    std::uint64_t total = 0;
    for (const fs::path& f : files) {
        std::uint64_t size = 0;
        if (readSize(f, &size)) {
            total += size;
        }
    }
    return total;
}

// An expectedSize of 0 means the size is not checked; any other value must match exactly, else
// -4960.
std::int32_t ReadScanTempFile(const fs::path& file, std::vector<std::uint8_t>* out,
                              std::uint64_t expectedSize)
{
    if (out == nullptr || file.empty()) {
        return -50;
    }
    // Cleared before the first file access, and filled only after the whole file was read, so a
    // failed read leaves it empty and never partly filled.
    out->clear();
    std::uint64_t size = 0;
    if (!readSize(file, &size)) {
        return -43;
    }
    if (expectedSize != 0 && expectedSize != size) {
        return -4960;
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes(size);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
        return -4960;
    }
    *out = std::move(bytes);
    return 0;
}

// Makes, or reuses, one folder directly below the private temporary folder. The name must be a
// plain file name because it is joined to that path. *out is set only on success.
std::int32_t GetTempFolder(fs::path* out, const std::string& subfolder)
{
    if (out == nullptr || !lv::plat::isPlainFileName(subfolder)) {
        return -4960;
    }
    fs::path base;
    if (lv::paths::privateTempDir(&base) != 0) {
        log("GetTempFolder", "no private temporary folder");
        return -4960;
    }
    const fs::path folder = base / subfolder;
    std::error_code ec;
    // A folder that is already there is no error, so repeated calls work. The check that follows
    // catches anything else under that name.
    fs::create_directory(folder, ec);
    if (ec || !fs::is_directory(folder, ec)) {
        log("GetTempFolder", "cannot make " + folder.string());
        return -4960;
    }
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    *out = folder;
    return 0;
}

// Makes a new folder for each call, named by local time plus a random number, such as "2024-05-01
// 14-03-09.48213". Failures of GetTempFolder are answered as -5011 too.
std::int32_t GetNoteRelaytmpFolder(fs::path* out, const lv::Clock& clock,
                                   const std::string& subfolder)
{
    fs::path base;
    if (out == nullptr || GetTempFolder(&base, subfolder) != 0) {
        return -5011;
    }
    const std::time_t t = std::chrono::system_clock::to_time_t(clock.wallNow());
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H-%M-%S", &local);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path folder =
            base / (std::string(stamp) + "." + std::to_string(random() % 1000000));
        std::error_code ec;
        // create_directory is both the test and the claim of the name: only the call that really
        // made the folder gets true, so no other run can take it in between.
        if (fs::create_directory(folder, ec)) {  // false when the name is taken
            *out = folder;
            return 0;
        }
    }
    log("GetNoteRelaytmpFolder", "no new folder in " + base.string());
    return -5011;
}

// Deletes all listed files first and only then, if asked, their folders with everything left
// inside, listed or not. Failures to delete are ignored. Without a private temporary folder no
// folder is removed.
void removeFiles(const std::vector<fs::path>& files, bool deleteFolder)
{
    fs::path temp;
    const bool haveTemp = lv::paths::privateTempDir(&temp) == 0;
    for (const fs::path& f : files) {
        std::error_code ec;
        fs::remove(f, ec);
    }
    if (!deleteFolder || !haveTemp) {
        return;
    }
    for (const fs::path& f : files) {
        // Normalizing first resolves any ".." in the path, so the comparison sees where the folder
        // really lies. With temp /t, /t/Note/a/p1.jpg gives "Note/a" and that folder goes;
        // /t/p1.jpg gives "." and /t stays.
        const fs::path folder = f.parent_path().lexically_normal();
        const fs::path inside = folder.lexically_relative(temp);
        std::error_code ec;
        if (inside.empty() || *inside.begin() == ".." || inside == "." ||
            !fs::is_directory(fs::symlink_status(folder, ec))) {
            continue;  // only our own working folders go
        }
        fs::remove_all(folder, ec);
    }
}

// The main application's bundle identifier, or an empty string when its Info.plist cannot be read
// or holds no such string.
std::string managerService()
{
    lv::plist::Value info;
    if (lv::plist::readFile(lv::paths::mainBundle() / "Contents/Info.plist", &info) != 0) {
        return {};
    }
    const lv::plist::Value* id = info.find("CFBundleIdentifier");
    return id != nullptr && id->asString() != nullptr ? *id->asString() : std::string();
}

// Looks key up at the top level, or inside dictKey when one is given. Returns -50 for null
// arguments, -43 without the file, -108 when it is not a readable dictionary and -19 when dictKey
// names none.
std::int32_t CreateLumivaneInfoValue(lv::plist::Value* out, const char* key, const char* dictKey,
                                     const fs::path& ownApp)
{
    if (key == nullptr || out == nullptr) {
        return -50;
    }
    const fs::path app =
        ownApp.empty() ? lv::paths::installRoot() / "Relaydesk/DocsRelay.app" : ownApp;
    const fs::path info = app / "Contents/LumivaneInfo.plist";
    std::error_code ec;
    if (!fs::exists(info, ec) || fs::is_directory(info, ec)) {
        return -43;
    }
    lv::plist::Value root;
    if (lv::plist::readFile(info, &root) != 0 || !root.isDict()) {
        return -108;
    }
    const lv::plist::Value* holder = &root;
    if (dictKey != nullptr) {
        holder = root.find(dictKey);
        if (holder == nullptr || !holder->isDict()) {
            return -19;
        }
    }
    // An absent key is not an error: the result is still 0 and *out keeps its former value, so a
    // caller should set it beforehand to tell the cases apart.
    if (const lv::plist::Value* v = holder->find(key)) {
        *out = *v;
    }
    return 0;
}

// Appends local date, time and milliseconds to a fixed head: 5 March 2024, 09:07:09.042 gives
// "Deva2VI_240305090709042". The hour is written as 01 to 12.
std::string getKeychainName(const lv::Clock& clock)
{
    const auto now = clock.wallNow();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%y%m%d%I%M%S", &local);
    char millis[8];
    std::snprintf(millis, sizeof millis, "%03d", static_cast<int>(ms.count()));
    return std::string("Deva2VI_") + text + millis;
}

// Collects the names from the top-level settings, the Hopdeck settings and every scanning profile,
// in that order; duplicates stay in the list.
std::vector<std::string> getKeychainNameArray(const fs::path& preferences, bool* readable)
{
    std::vector<std::string> names;
    // read as the settings are read: the main application (or another program) writing the
    // file in place is waited for
    lv::plist::Dict values;
    const std::int32_t read = lv::plist::readSettingsFile(preferences, &values);
    // No settings file (-43) also counts as readable, because then there really are no names. When
    // this is false, the empty list only means the names are unknown.
    if (readable != nullptr) {
        *readable = read == 0 || read == -43;
    }
    if (read != 0) {
        return names;
    }
    const lv::plist::Value root(std::move(values));
    addKeychainNames(root.find("Extension App Settings"), &names);
    addKeychainNames(member(root.find("Hopdeck Settings"), "Extension App Settings"), &names);
    // The profiles may be stored as an array or as a dictionary keyed by name; both forms are
    // walked.
    if (const lv::plist::Value* profiles = root.find("Scanning Settings")) {
        if (const lv::plist::Array* list = profiles->asArray()) {
            for (const lv::plist::Value& p : *list) {
                addKeychainNames(p.find("Extension App Settings"), &names);
            }
        } else if (const lv::plist::Dict* dict = profiles->asDict()) {
            for (const auto& [name, p] : *dict) {
                addKeychainNames(p.find("Extension App Settings"), &names);
            }
        }
    }
    return names;
}

// The comparison is exact, including upper and lower case.
int isFindNameInArray(const std::vector<std::string>& names, std::string_view name)
{
    for (const std::string& n : names) {
        if (n == name) {
            return 1;
        }
    }
    return 0;
}

bool sameIgnoringCase(std::string_view a, std::string_view b)
{
    return lv::plat::sameIgnoringCase(a, b);
}

// Loads the library for this one call and closes it again. A library that does not load, a missing
// function, a failure status or a negative mask all give 0.
std::int32_t GetCurrentUsedEngine()
{
    void* library = lv::plat::openLibrary(lv::paths::libDir() / "libOCRHub.so",
                                          lv::plat::kOpenNow | lv::plat::kOpenLocal);
    if (library == nullptr) {
        log("GetCurrentUsedEngine", lv::plat::lastLoaderError());
        return 0;
    }
    // the library fills the mask through its argument and answers a status
    using EngineFn = short (*)(int* mask);
    int mask = 0;
    const auto fn = lv::plat::findFunction<EngineFn>(library, "getEngineIDInUse");
    if (fn == nullptr || fn(&mask) != 0) {
        // Reset because a call that fails may already have written to the mask.
        mask = 0;
    }
    (void)lv::plat::closeLibrary(library);
    return mask < 0 ? 0 : mask;
}

// Counts 102400 bytes per page on top of the file size, and reaching the limit exactly already
// exceeds it. 1000 pages add 102400000 bytes, which leaves room for less than 971341824 bytes of
// file.
bool exceedsOcrSize(std::uint64_t bytes, std::uint64_t pages)
{
    constexpr std::uint64_t kPerPage = 102400;
    constexpr std::uint64_t kLimit = 1073741824;  // 1 GiB
    return bytes + pages * kPerPage >= kLimit;
}

// Each PDF is judged alone, not the sum, and the first one too large ends the search with 1. Files
// that cannot be sized or opened are passed over.
int CheckIfExceedOCRSize(const std::vector<fs::path>& pdfs)
{
    for (const fs::path& file : pdfs) {
        std::uint64_t size = 0;
        if (!readSize(file, &size)) {
            continue;
        }
        lv::plat::PdfDocument pdf;
        if (pdf.open(file) != 0) {
            log("CheckIfExceedOCRSize", "not a PDF: " + file.string());
            continue;
        }
        if (exceedsOcrSize(size, pdf.pageCount())) {
            return 1;
        }
    }
    return 0;
}

}  // namespace lv::dest
