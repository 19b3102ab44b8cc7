// Routines shared by the Zarer Aror's parts.
#include "lvhopdeck/Routines.h"

#include "lvcore/Common.h"
#include "lvcore/SystemVersion.h"
#include "lvhopdeck/DestinationList.h"
#include "lvhopdeck/HostBridge.h"
#include "lvhopdeck/RunState.h"
#include "lvhopdeckapi/QMBundleApi.h"
#include "lvplat/AppRegistry.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/HelpPage.h"
#include "lvplat/Names.h"
#include "lvplat/OsErrors.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvplat/Strings.h"
#include "lvplat/Volume.h"

#include <algorithm>
#include <map>
#include <system_error>

namespace lv::hopdeck {

namespace fs = std::filesystem;
using lv::plist::Dict;
using lv::plist::Value;

namespace {

// The cast keeps the bit pattern, giving the negative value -268435455. ConvertPDFtoImages returns
// it for each failure except a full disk.
constexpr std::int32_t kDidNothing = static_cast<std::int32_t>(0xF0000001);

// Setting files of the built-in destinations whose description names none.
struct DefaultSettingFile
{
    // Compared exactly, case and spaces included, with the label handed to getExAppInfo.
    const char* label;
    // A bare file name: getExAppInfo puts it through the same plain-name check as a name from a
    // description, then joins it to the preferences folder.
    const char* file;
};
constexpr DefaultSettingFile kDefaultSettingFiles[] = {
    {"MailRelay", "jp.co.orv.Lumivane.MailRelaySetting.plist"},
    {"PrintRelay", "jp.co.orv.Lumivane.PrintRelaySetting.plist"},
    {"FolderRelay", "jp.co.orv.Lumivane.FolderdropSetting.plist"},
    {"Ware Relay", "jp.co.orv.Lumivane.Ziri2RUSetting.plist"},
    {"NoteRelay (Document)", "jp.co.orv.Lumivane.NoteRelaySetting.plist"},
    {"Docs Relay", "jp.co.orv.Lumivane.Deva2VISetting.plist"},
};

// Introduction texts of the built-in destinations, by exact label.
struct Introduction
{
    const char* label;
    // Key into Localizable.strings, looked up exactly as spelled here, so a change must be made in
    // the tables as well.
    const char* key;
};
constexpr Introduction kIntroductions[] = {
    {"FolderRelay", "FOLDERRELAY_INTRODUCTION"},
    {"PrintRelay", "PRINTRELAY_INTRODUCTION"},
    {"MailRelay", "MAILRELAY_INTRODUCTION"},
    {"iPhoto", "IPHOTO_INTRODUCTION"},
    {"Cardiris", "CARDIRIS_INTRDUCTION"},
    {"Sheet Relay", "SHEETRELAY_INTRODUCTION"},
    {"Vendrick", "VENDRICK_INTRODUCTION"},
    {"Text Relay", "TEXTRELAY_INTRODUCTION"},
    {"EvernoteNote", "EVERNOTENOTE_INTRODUCTION"},
    {"NoteRelay (Document)", "NOTERELAY_INTRODUCTION"},
    {"Docs Relay", "SCANTOGDOC_INTRODUCTION"},
};

bool itemExists(const fs::path& p)
{
    // The error_code overload doesn't throw; a path that can't be queried counts as absent.
    std::error_code ec;
    return !p.empty() && fs::exists(p, ec);
}

// The bundle's strings tables, loaded once per file.
const lv::plat::StringsTable* stringsTable(const fs::path& file)
{
    // Entries are never erased, and a std::map doesn't move its elements on insertion, so the
    // pointers handed out stay valid while other tables are added. A table once loaded is not read
    // again, even if its file changes.
    static std::map<fs::path, lv::plat::StringsTable> tables;
    auto it = tables.find(file);
    if (it == tables.end()) {
        lv::plat::StringsTable table;
        if (table.load(file) != 0) {
            return nullptr;  // looked for again next time: the bundle may be installed later
        }
        it = tables.emplace(file, std::move(table)).first;
    }
    return &it->second;
}

// Callback for the converter in ConvertPDFtoImages. The context must be exactly the vector pointer
// passed there, as the cast back from void is unchecked. The path is copied, so the converter's
// buffer needn't outlive the call.
void appendImage(void* context, const char* path)
{
    if (path != nullptr) {
        static_cast<std::vector<fs::path>*>(context)->emplace_back(path);
    }
}

// Buttons of an alert, with the role each answer stands for.
int showAlert(const std::string& title, const std::string& defaultButton,
              const std::string& alternateButton, const std::string& otherButton,
              const std::string& message, std::int32_t escapeButton)
{
    // An empty label becomes a null pointer, while title and message are passed even when empty.
    // The pointers borrow the caller's strings, which live until showAlert returns.
    const auto text = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
    QMAlert alert{};
    alert.title = title.c_str();
    alert.message = message.c_str();
    alert.defaultButton = text(defaultButton);
    alert.alternateButton = text(alternateButton);
    alert.otherButton = text(otherButton);
    alert.escapeButton = escapeButton;
    return withModalStatus([&] { return runAlertOnHost(alert); });
}

}  // namespace

std::optional<fs::path> getQMBundlePath()
{
    // A missing bundle is only logged and its path is still returned, so callers have to test for
    // the files they want inside it.
    const fs::path bundle = lv::paths::bundlesDir() / "Hopdeck.bundle";
    if (!itemExists(bundle)) {
        qmLog(bundle.string() + " bundle file doesn't exist");
    }
    return bundle;
}

std::optional<std::string> getLocalString(std::string_view key)
{
    const std::optional<fs::path> bundle = getQMBundlePath();
    if (!bundle) {
        return std::nullopt;
    }
    const fs::path resources = *bundle / "Contents/Resources";
    // The first preferred folder that has a strings file decides. With "ja" before "en", a key
    // lacking in an existing ja table gives no value, and the en table is not tried. Only a
    // missing file moves the search on.
    for (const std::string& folder : lv::plat::preferredLocalizationFolders()) {
        const fs::path file = resources / (folder + ".lproj") / "Localizable.strings";
        if (!itemExists(file)) {
            continue;
        }
        const lv::plat::StringsTable* table = stringsTable(file);
        return table ? table->lookup(key) : std::nullopt;
    }
    return std::nullopt;
}

// Turns a missing text into an empty one, which RunAlertPanelAccording2BtnLoc relies on to tell
// that there is no word to match.
std::string localText(std::string_view key) { return getLocalString(key).value_or(""); }

bool isCurrentMacOSVersionSatisfied(std::uint32_t version)
{
    // Versions are compared as whole numbers, so the argument must be packed in the same way as
    // the emulated one.
    return lv::core::emulatedSystemVersion() >= version;
}

int isSpecialSystemVersion(std::uint32_t version)
{
    // Clearing the low four bits ignores the last hex digit: 0x1068 becomes 0x1060 and matches
    // 0x1060. An argument whose own last digit isn't 0 can never match.
    return (lv::core::emulatedSystemVersion() & ~0xFu) == version ? 1 : 0;
}

std::int32_t LocateHelpPage(const char* page, const char* anchor)
{
    // Only the page is checked here; the anchor is passed on as it comes, null included. An error
    // from any later step is returned unchanged.
    if (page == nullptr) {
        return -50;
    }
    // The help book of the main application, kept in its localized resources; systems
    // without a help viewer open the page from the book's own folder.
    std::string folder = "OrvLvMonHelp";
    // Only on these two version families is the default folder name replaced, and there a failed
    // lookup ends the call instead of falling back to the default.
    if (isSpecialSystemVersion(0x1030) != 0 || isSpecialSystemVersion(0x1060) != 0) {
        if (const std::int32_t rc = lv::plat::mainHelpBookFolder(&folder); rc != 0) {
            return rc;
        }
    }
    std::string resources;
    if (const std::int32_t rc = GetPreferLocalResourcePath(&resources); rc != 0) {
        return rc;
    }
    return lv::plat::openHelpFile(fs::path(resources) / folder / page, anchor);
}

std::optional<fs::path> GetPrefsPath()
{
    const fs::path folder = lv::paths::preferencesDir();
    // An empty folder path is turned into no value, so callers can't join a file name to it and
    // get a relative path.
    if (folder.empty()) {
        return std::nullopt;
    }
    return folder;
}

std::int16_t LauchApplication(const fs::path* appURL, const std::vector<fs::path>* files,
                              bool withFiles, int* pid)
{
    // Cleared before any check, so every early return leaves the caller with 0 and not an old
    // process id.
    if (pid != nullptr) {
        *pid = 0;
    }
    std::vector<fs::path> items;
    if (withFiles) {
        if (appURL == nullptr || files == nullptr) {
            return -50;
        }
        // An empty path rejects the whole launch, whereas a file that no longer exists is merely
        // left out. Of three files with one deleted, two are opened; if all are gone, the result
        // is -50.
        for (const fs::path& f : *files) {
            if (f.empty()) {
                return -4960;
            }
            if (itemExists(f)) {
                items.push_back(f);
            }
        }
        if (items.empty()) {
            return -50;
        }
    } else if (appURL == nullptr) {
        return -50;
    }
    // An application whose description can't be read is reported as -10814 before any launch is
    // tried.
    lv::plat::AppInfo app;
    if (lv::plat::readApplication(*appURL, &app) != 0) {
        return -10814;
    }
    // The files reach the application as its arguments, in list order, never through a
    // shell; the launcher watches the process so that its end is reported. The application
    // learns that it was started from here, so that it waits for the Zarer Aror's answer only
    // while this process is there to give it.
    const std::int32_t rc = lv::plat::AppRegistry::open(app, items, "", pid, true);
    if (rc == -10818) {
        return 0;  // a launch already under way counts as done
    }
    return static_cast<std::int16_t>(rc);
}

std::int32_t ConvertPDFtoImages(const std::vector<fs::path>* pdfs, std::vector<fs::path>* images)
{
    // Up to the clear below, each failure returns with the caller's image list untouched.
    const fs::path suite = lv::paths::installRoot();
    if (suite.empty() || !itemExists(suite)) {
        return kDidNothing;
    }
    const std::optional<fs::path> library =
        lv::plat::bundleExecutable(suite / "Bundles/LvPDF2Image.bundle");
    void* handle = library
                       ? lv::plat::openLibrary(*library, lv::plat::kOpenNow | lv::plat::kOpenLocal)
                       : nullptr;
    if (handle == nullptr) {
        return kDidNothing;
    }
    const auto convert = lv::plat::findFunction<LvPDF2ImagesFn>(handle, "LvPDF2Images");
    if (convert == nullptr || images == nullptr) {
        return kDidNothing;  // kept loaded: a bundle is opened for the life of the process
    }
    // Old entries go only once the converter has been found, since appendImage adds to the end of
    // this same vector.
    images->clear();
    // The strings are all stored before any pointer is taken. Filling both vectors in one loop
    // would leave dangling pointers whenever paths grew and moved its strings.
    std::vector<std::string> paths;
    std::vector<const char*> list;
    if (pdfs != nullptr) {
        for (const fs::path& p : *pdfs) {
            paths.push_back(p.string());
        }
        for (const std::string& p : paths) {
            list.push_back(p.c_str());
        }
    }
    // A null input list is passed on as a null pointer with count 0. Pages are added to images
    // during the call, so after a failure it may hold those already reported.
    const std::int32_t rc = convert(pdfs != nullptr ? list.data() : nullptr,
                                    static_cast<std::uint32_t>(list.size()), appendImage, images);
    if (rc == 0) {
        return 0;
    }
    // A full disk keeps its own code so that callers can tell it apart; the converter's other
    // errors are folded into one.
    return rc == lv::os::dskFulErr ? lv::os::dskFulErr : kDidNothing;
}

int LvRunAlertPanel(const std::string& title, const std::string& defaultButton,
                    const std::string& alternateButton, const std::string& otherButton,
                    const std::optional<std::string>& format, const std::vector<std::string>& args)
{
    // Without a format no alert is shown and 0 is returned; RunAlertPanelAccording2BtnLoc returns
    // -2 in the same case.
    if (!format) {
        return 0;
    }
    return showAlert(title, defaultButton, alternateButton, otherButton,
                     lv::plat::fillFormat(*format, args), 0);
}

int RunAlertPanelAccording2BtnLoc(const std::string& title, const std::string& defaultButton,
                                  const std::string& alternateButton,
                                  const std::string& otherButton,
                                  const std::optional<std::string>& format,
                                  const std::vector<std::string>& args)
{
    if (!format) {
        return -2;
    }
    const std::string cancel = localText("CANCEL_BUTTON");
    const std::string no = localText("NO_BUTTON");
    const std::string buttons[] = {defaultButton, alternateButton, otherButton};
    // 0 names no escape button; 1, 2 and 3 stand for default, alternate and other.
    std::int32_t escape = 0;
    // If a button bears the localized cancel word, escape stays 0. The empty test keeps a missing
    // translation from matching an unused, empty button.
    const bool hasCancel = !cancel.empty() && std::any_of(std::begin(buttons), std::end(buttons),
                                                          [&](const std::string& b) {
                                                              return sameIgnoringCase(b, cancel);
                                                          });
    if (!hasCancel && !no.empty()) {
        // With no cancel button, the first one bearing the localized "no" word takes the escape
        // role. For "Yes", "No" and an empty third label, i is 1 and escape becomes 2.
        for (std::int32_t i = 0; i < 3; ++i) {
            if (!buttons[i].empty() && sameIgnoringCase(buttons[i], no)) {
                escape = i + 1;
                break;
            }
        }
    }
    return showAlert(title, defaultButton, alternateButton, otherButton,
                     lv::plat::fillFormat(*format, args), escape);
}

bool getExAppInfo(std::string_view label, fs::path* settingFilePath,
                  std::optional<std::string>* bundleId)
{
    // Both outputs are optional. The bundle id is filled in before the description is read, so it
    // may be set even when the function returns false; an unreadable application leaves it alone
    // and isn't a failure.
    BuiltInDestination row;
    if (!createGetAppAndBundleURLWithName(label, &row)) {
        return false;
    }
    if (row.app) {
        lv::plat::AppInfo app;
        if (lv::plat::readApplication(*row.app, &app) == 0 && !app.bundleId.empty() &&
            bundleId != nullptr) {
            *bundleId = app.bundleId;
        }
    }
    Value description;
    if (!row.infoPlist || lv::plist::readFile(*row.infoPlist, &description) != 0) {
        return false;
    }
    const Value* application = description.find("Application");
    if (application == nullptr || !application->isDict()) {
        return false;
    }
    std::string name;
    // A string in the description wins over the built-in table, which is consulted only when the
    // entry is missing or isn't a string.
    if (const Value* file = application->find("SettingFile"); file && file->asString()) {
        name = *file->asString();
    } else {
        for (const DefaultSettingFile& d : kDefaultSettingFiles) {
            if (label == d.label) {
                name = d.file;
            }
        }
    }
    // The name comes from an installed description: it may only name a file in the
    // preferences folder, never a path elsewhere.
    if (name.empty() || !lv::plat::isStrictPlainFileName(name)) {
        return false;
    }
    if (settingFilePath != nullptr) {
        *settingFilePath = lv::paths::preferencesDir() / name;
    }
    return true;
}

bool isEnoughDisk2TimesFreeSize(const std::vector<fs::path>& files, const fs::path& volume)
{
    // A file whose size can't be read is logged and adds nothing to the total.
    std::uint64_t total = 0;
    for (const fs::path& f : files) {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(f, ec);
        if (ec) {
            qmLog("fileVol calculate error!");
            continue;
        }
        total += size;
    }
    // If the free space can't be read the answer is no. For a total of 300 bytes, 600 free gives
    // 300 <= 300 and passes, while 599 halves to 299 and fails.
    std::uint64_t freeBytes = 0;
    if (lv::plat::volumeInfo().freeBytes(volume, &freeBytes) != 0) {
        return false;
    }
    // free >= 2 * total, without overflowing the doubled total
    return total <= freeBytes / 2;
}

void DeleteFiles(const std::vector<fs::path>* files)
{
    if (files == nullptr) {
        return;
    }
    for (const fs::path& f : *files) {
        std::error_code ec;
        // symlink_status looks at the link itself, so a link whose target is gone is still found,
        // and remove deletes the link and not its target. Errors are dropped and the loop goes on
        // with the next file.
        if (!f.empty() && fs::exists(fs::symlink_status(f, ec))) {
            fs::remove(f, ec);
        }
    }
}

std::optional<std::string> GetAppInfoWithAppName(std::string_view label)
{
    // A label outside the table gives no value, as does a listed one whose text isn't found by
    // getLocalString.
    for (const Introduction& i : kIntroductions) {
        if (label == i.label) {
            return getLocalString(i.key);
        }
    }
    return std::nullopt;
}

bool CheckOCRValid(std::string_view label)
{
    // The lookup's result is ignored because the row is judged by its infoPlist alone; if that is
    // unset, the answer is false.
    BuiltInDestination row;
    (void)createGetAppAndBundleURLWithName(label, &row);
    Value description;
    if (!row.infoPlist || lv::plist::readFile(*row.infoPlist, &description) != 0 ||
        !description.isDict()) {
        return false;
    }
    const Value* ocr = description.find("OCRValidity");
    // Only a number equal to 1 enables it; a missing key, another type or another number gives
    // false.
    return ocr != nullptr && ocr->isNumber() && numberOf(ocr) == 1;
}

}  // namespace lv::hopdeck
