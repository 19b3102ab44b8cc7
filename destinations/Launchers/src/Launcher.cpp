// The destination launchers: files in, bundle loaded, files handed over; the registration.
#include "lvlauncher/Launcher.h"

#include "lvcore/SystemVersion.h"
#include "lvdestcommon/DestRoutines.h"
#include "lvplat/AppRegistry.h"
#include "lvplat/CPathList.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/Errors.h"
#include "lvplat/MainLoop.h"
#include "lvplat/NotificationCenter.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvplat/Strings.h"
#include "lvplat/SysLog.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <system_error>

namespace lv::launcher {

namespace fs = std::filesystem;

// Runs files given to a launcher program through its destination bundle, and registers that
// launcher with the main application. openDocuments turns items into paths and offers them to
// m_queue, whose callback handBundle loads the bundle, gets a fresh instance and calls the
// functions its Entry selects. The bundle reports back through m_host, and runEnded then passes
// the run's code to the queue and posts the release of the instance. The constant profiles carry
// the differences between the launchers, and several functions compare a profile's address with
// them, so they have to be passed by reference and not copied.
const LauncherProfile kPrintRelay = {"PrintRelay",
                                     "jp.co.orv.Lumivane.PrintRelay",
                                     Entry::Print,
                                     "STPDeluxe.bundle",
                                     "STPParcel.bundle",
                                     "jp.co.orv.Lumivane.PrintRelay.plist",
                                     true,
                                     false,
                                     true,
                                     "PRINTRELAY_HELP_105",
                                     "PRINTRELAY_HELP"};
const LauncherProfile kMailRelay = {"MailRelay", "jp.co.orv.Lumivane.MailRelay",
                                    Entry::Mail, "STMParcel.bundle",
                                    nullptr,     "jp.co.orv.Lumivane.MailRelay.plist",
                                    false,       false,
                                    false,       "MAILRELAY_HELP",
                                    nullptr};
// The id here also serves as the fallback service name on the session bus when the application's
// Info.plist gives no identifier, so changing it can change which running process counts as the
// one instance.
const LauncherProfile kFolderRelay = {"FolderRelay", "jp.co.orv.Lumivane.Folderdrop",
                                      Entry::Folder, "Folderdrop.bundle",
                                      nullptr,       nullptr,
                                      true,          true,
                                      false,         "FOLDERDROP_HELP",
                                      nullptr};
// With Entry::Note this launcher and DocsRelay share the bundle calls and the failure texts in
// openFailed. Neither is known to launcherDescription, so savePlistInfo writes nothing for them.
const LauncherProfile kNoteRelay = {"NoteRelay", "jp.co.orv.Lumivane.S2EN2App",
                                    Entry::Note, "STNB2.bundle",
                                    nullptr,     nullptr,
                                    false,       false,
                                    false,       nullptr,
                                    nullptr};
const LauncherProfile kDocsRelay = {"DocsRelay", "jp.co.orv.Lumivane.DocsRelay",
                                    Entry::Note, "Docsdrop.bundle",
                                    nullptr,     nullptr,
                                    false,       false,
                                    false,       nullptr,
                                    nullptr};

namespace {

// The two blanks are part of the marker. ownText compares against this constant to tell a missing
// text from a found one, so getLocalString has to return exactly this value.
constexpr const char* kNoValue = "no  value";

// Why an open-documents item gives no path.
enum class ItemFault
{
    None,
    NotAFile,    // not a file reference, or it names no file
    BadFileUrl,  // a file URL whose escapes do not decode
    NoPath,      // the path cannot be made absolute
};

// The note and online-document launchers say why an open-documents event opened nothing.
constexpr const char* kNoteOpenFailure = "S2EN2AppController: handleLaunchedEvent: ";

void log(const std::string& line)
{
    lv::plat::console().write(lv::plat::SysLogPriority::Notice, line);
}

// At most 255 bytes and a NUL; the rest of the field stays zero.
void copyField(char (&field)[256], std::string_view text)
{
    const std::size_t n = std::min<std::size_t>(text.size(), sizeof field - 1);
    std::memcpy(field, text.data(), n);
}

// The value 0 to 15 of a hex digit in either case, or -1 for another character, which resolveItem
// takes as a broken escape.
int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A missing key and a value that is not a string both give an empty string, so the caller needs
// only one test for "not there".
std::string infoString(const lv::plist::Value& info, std::string_view key)
{
    const lv::plist::Value* v = info.find(key);
    return v != nullptr && v->asString() != nullptr ? *v->asString() : std::string();
}

// Paths of a list, kept alive while the bundle reads the list.
using PathList = lv::plat::CPathList<LvPathList>;

}  // namespace

namespace {

// The path of an item: a plain path, or a file URL ("file:///..." or "file://localhost/...")
// with its escapes decoded; else why there is none.
ItemFault resolveItem(const std::string& item, std::string* out)
{
    // A plain path is taken literally: "a%20b" keeps its percent sign, since escapes are decoded
    // only in file URLs.
    std::string path = item;
    if (item.rfind("file://", 0) == 0) {
        std::string rest = item.substr(7);
        if (rest.rfind("localhost/", 0) == 0) {
            // Cuts 9 of the 10 characters matched, so the slash stays: "localhost/tmp/a" becomes
            // "/tmp/a" and passes the test for a leading slash below.
            rest = rest.substr(9);
        }
        if (rest.empty() || rest.front() != '/') {
            return ItemFault::NotAFile;  // a file on another host
        }
        path.clear();
        for (std::size_t i = 0; i < rest.size(); ++i) {
            if (rest[i] != '%') {
                path += rest[i];
                continue;
            }
            // Both digits must lie inside the string, so a "%" or "%4" at the end gives -1 and the
            // item is refused. "%41" gives 4 * 16 + 1 = 65, the letter A. "%00" is refused as
            // well, because a NUL would end the path early wherever it is read as a C string.
            const int high = i + 2 < rest.size() ? hexValue(rest[i + 1]) : -1;
            const int low = i + 2 < rest.size() ? hexValue(rest[i + 2]) : -1;
            if (high < 0 || low < 0 || (high == 0 && low == 0)) {
                return ItemFault::BadFileUrl;
            }
            path += static_cast<char>(high * 16 + low);
            // Steps over the two digits; the loop's own increment steps over the percent sign.
            i += 2;
        }
    } else if (item.find("://") != std::string::npos || item.empty()) {
        return ItemFault::NotAFile;
    }
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec) {
        return ItemFault::NoPath;
    }
    // This overload does not throw: when the path cannot be examined it returns false, so such an
    // item counts as naming no file. *out is written only after this test, and a failed item
    // leaves it untouched.
    if (!fs::exists(absolute, ec)) {
        return ItemFault::NotAFile;
    }
    *out = absolute.lexically_normal().string();
    return ItemFault::None;
}

}  // namespace

std::optional<std::string> pathOfItem(const std::string& item)
{
    std::string path;
    if (resolveItem(item, &path) != ItemFault::None) {
        return std::nullopt;
    }
    return path;
}

ParamsStruct registrationParams(const LauncherProfile& profile, const fs::path& appPath,
                                const char* descriptionPath)
{
    // The zeroing matters: copyField writes no terminator of its own, and bytesOf sends the whole
    // structure, unused ends of the fields included.
    ParamsStruct params{};
    params.nID = kRegistrationKind;
    copyField(params.szBundleID, profile.registrationId);
    std::string app = appPath.string();
    // Drops one trailing slash, so "/x/PrintRelay.app/" is registered as "/x/PrintRelay.app"; the
    // size test keeps a bare "/" from becoming empty.
    if (app.size() > 1 && app.back() == '/') {
        app.pop_back();
    }
    copyField(params.szAppPath, app);
    copyField(params.szPath,
              descriptionPath != nullptr ? descriptionPath : kDefaultDescriptionPath);
    return params;
}

// The structure goes out as it lies in memory, so its field order, sizes and byte order are the
// message format. A change to ParamsStruct changes what the receiver has to read.
std::array<std::uint8_t, sizeof(ParamsStruct)> bytesOf(const ParamsStruct& params)
{
    std::array<std::uint8_t, sizeof(ParamsStruct)> bytes{};
    std::memcpy(bytes.data(), &params, sizeof params);
    return bytes;
}

std::optional<lv::plist::Dict> launcherDescription(const LauncherProfile& profile,
                                                   const fs::path& appPath)
{
    using lv::plist::Array;
    using lv::plist::Dict;
    using lv::plist::Value;
    const std::string name = profile.name;
    // The profile is recognised by address, not by name: a copy of kPrintRelay would match none of
    // the three tests and get no description.
    const bool print = &profile == &kPrintRelay;
    const bool mail = &profile == &kMailRelay;
    if (!print && !mail && &profile != &kFolderRelay) {
        return std::nullopt;
    }
    std::string app = appPath.string();
    // The slash has to go before the suite folder is worked out below. parent_path of
    // "/s/Relaydesk/PrintRelay.app/" only removes the slash, so two steps up would end at
    // "/s/Relaydesk" instead of "/s".
    if (app.size() > 1 && app.back() == '/') {
        app.pop_back();
    }
    Dict description{
        {"Description", name + ".app"}, {"Label", name}, {"Config Index", std::int32_t{0}}};
    Dict application{{"Wait", std::int32_t{1}}};
    if (print || mail) {
        const fs::path suite = fs::path(app).parent_path().parent_path();
        application.emplace("AppSetting", std::int32_t{1});
        application.emplace(
            "Bundle",
            (suite / "Bundles" / (print ? "STPParcel.bundle" : "STMParcel.bundle")).string());
        application.emplace("BundleSetting", print ? "runSTPConfig" : "runSTMConfigForCarbon");
    }
    if (print) {
        description.emplace("Scanning Settings",
                            Array{Value(Dict{{"File Format", std::int32_t{1}},
                                             {"Muki Hosei", std::int32_t{0}},
                                             {"Skip Blank Page", std::int32_t{0}}})});
    }
    description.emplace("Application", std::move(application));
    return description;
}

std::int32_t savePlistInfo(const LauncherProfile& profile, const fs::path& appPath,
                           std::string* holder)
{
    const std::optional<lv::plist::Dict> description = launcherDescription(profile, appPath);
    // A launcher without a description is no error: nothing is written and *holder keeps its
    // value.
    if (!description) {
        return 0;
    }
    const bool folder = &profile == &kFolderRelay;
    // The leading slash is needed because the path is appended to the application folder as text.
    // Joined with the path operator "/", an absolute right side would replace the folder.
    const std::string relative = folder ? "/Contents/infotest.plist" : kDefaultDescriptionPath;
    std::string xml;
    bool written = lv::plist::toXml(lv::plist::Value(*description), &xml) == 0;
    if (written) {
        // written in place, as the description always was
        std::ofstream out(appPath.string() + relative, std::ios::binary | std::ios::trunc);
        // A file that could not be opened makes the output fail here too. The flush pushes
        // buffered text out, so a write error shows up before the result is logged.
        written = static_cast<bool>(out << xml) && static_cast<bool>(out.flush());
    }
    if (folder) {
        log(written ? "Write plist file OK." : "Write plist file failed.");
    }
    if (holder != nullptr) {
        *holder = relative;
    }
    return 0;
}

LauncherApp::LauncherApp(const LauncherProfile& profile, fs::path appPath,
                         LauncherServices services)
    : m_profile(profile),
      m_appPath(std::move(appPath)),
      m_services(std::move(services)),
      m_queue({[this](const std::vector<std::string>& files) { return handBundle(files); },
               [this] {
                   if (m_services.terminate) {
                       m_services.terminate();
                   }
               },
               [this](const std::string& line) { log(std::string(m_profile.name) + ": " + line); },
               [this](std::uint32_t ticket, std::optional<int> code) { listDone(ticket, code); }})
{
    // m_host.context and the queue's callbacks hold this object's bare address, and the bundle
    // gets the address of m_host. The object must therefore stay where it was built for as long as
    // a bundle instance exists.
    m_host.size = sizeof m_host;
    m_host.context = this;
    m_host.postNotification = &LauncherApp::postNotification;
    m_host.terminate = &LauncherApp::terminate;
    if (m_profile.entry == Entry::Folder) {
        // observed before any bundle is loaded, whoever posts it
        lv::plat::NotificationCenter::defaultCenter().addObserver(
            this, kApplicationReturnCode, nullptr,
            [this](const lv::plat::Notification&) { runEnded(); });
    }
}

LauncherApp::~LauncherApp()
{
    // The observer goes first, so that a return-code notification posted while the bundle is being
    // released cannot start runEnded on an object that is being destroyed. m_host still exists
    // during the release.
    lv::plat::NotificationCenter::defaultCenter().removeObserver(this);
    releaseBundle();
}

fs::path LauncherApp::bundlePath() const
{
    // Clears the lowest four bits, so the last digit of the version does not count: 0x1039 becomes
    // 0x1030 and is older, while 0x1058 becomes 0x1050 and is not. A profile without an older
    // bundle uses its one bundle on either side.
    const std::uint32_t system = lv::core::emulatedSystemVersion() & ~0xFu;
    const bool older = system == 0x1020 || system == 0x1030 || system == 0x1040;
    const char* name =
        older && m_profile.olderBundle != nullptr ? m_profile.olderBundle : m_profile.bundle;
    // Two levels up from the application: "/s/Relaydesk/MailRelay.app" leads to "/s/Bundles".
    // m_appPath must have no trailing slash, which would use up one of the two steps.
    return m_appPath.parent_path().parent_path() / "Bundles" / name;
}

std::string LauncherApp::getLocalString(const char* relativeBundle, std::string_view key) const
{
    const fs::path bundle = relativeBundle == nullptr
                                ? m_appPath
                                : m_appPath.parent_path().parent_path() / relativeBundle;
    const fs::path resources = bundle / "Contents/Resources";
    for (const std::string& folder : lv::plat::preferredLocalizationFolders()) {
        lv::plat::StringsTable table;
        // The first preferred language whose table loads decides. A key missing from that table
        // gives kNoValue at once and is not looked up in the next language, so texts of one bundle
        // do not mix languages.
        if (table.load(resources / (folder + ".lproj") / "Localizable.strings") == 0) {
            const std::optional<std::string> text = table.lookup(key);
            return text ? *text : std::string(kNoValue);
        }
    }
    return kNoValue;
}

// The launcher's own text of key, the key itself when its table has none.
std::string LauncherApp::ownText(std::string_view key) const
{
    const std::string text = getLocalString(nullptr, key);
    return text == kNoValue ? std::string(key) : text;
}

std::int32_t LauncherApp::showHelp() const
{
    // Launchers without a help text answer -50 before a bundle is looked for.
    if (m_profile.helpKey == nullptr) {
        return -50;
    }
    const fs::path bundle = bundlePath();
    const bool older = m_profile.olderBundle != nullptr && m_profile.olderHelpKey != nullptr &&
                       bundle.filename() == m_profile.olderBundle;
    // The page name comes from the string table of the bundle, not of the launcher. getLocalString
    // resolves this relative path from the suite folder, for example "Bundles/STMParcel.bundle".
    const std::string relative = (fs::path("Bundles") / bundle.filename()).string();
    const std::string page =
        getLocalString(relative.c_str(), older ? m_profile.olderHelpKey : m_profile.helpKey);
    return lv::dest::LocateHelpPage(page.c_str(), nullptr);
}

void LauncherApp::openFailed(const char* noteText, const std::string& text) const
{
    if (m_profile.entry == Entry::Note) {
        log(std::string(kNoteOpenFailure) + noteText);
    } else {
        log(std::string(m_profile.name) + ": " + text);
    }
}

void LauncherApp::openWithoutDirectObject()
{
    openFailed("directObjectDescriptor get failed.", "open documents without a list of items");
}

void LauncherApp::listDone(std::uint32_t ticket, std::optional<int> code) const
{
    // Ticket 0 stands for a list that no other start handed over, so nobody is waiting to hear
    // about it. nextHandOverTicket never gives out 0.
    if (ticket != 0 && m_services.handedListDone) {
        m_services.handedListDone(ticket, code);
    }
}

bool LauncherApp::openDocuments(const std::vector<std::string>& items, std::uint32_t ticket)
{
    // False is kept for refusals. The program's event handler turns it into kRefusedWhileEnding,
    // after which the other start tries again and may take this process's place.
    if (m_queue.ending()) {
        log(std::string(m_profile.name) + ": ending; the files are left to the next start");
        return false;
    }
    if (items.empty()) {
        openFailed("lCount == 0.", "open documents without items");
        // A list that opens nothing still counts as taken and is reported done without a code.
        // Otherwise the start that handed it over could go on waiting for a run that never comes.
        listDone(ticket, std::nullopt);
        return true;
    }
    std::vector<std::string> paths;
    for (const std::string& item : items) {
        std::string path;
        const ItemFault fault = resolveItem(item, &path);
        if (fault != ItemFault::None) {
            // what was collected so far is dropped
            const char* noteText = fault == ItemFault::NotAFile     ? "desc get failed."
                                   : fault == ItemFault::BadFileUrl ? "urlRef create failed."
                                                                    : "strPOSIX copy failed.";
            openFailed(noteText, "an item names no file; nothing is opened");
            listDone(ticket, std::nullopt);
            return true;
        }
        paths.push_back(std::move(path));
    }
    // The ticket travels with the paths through the queue and comes back in its done callback, so
    // the end of a waiting list is matched to the start that sent it.
    return m_queue.offer(std::move(paths), ticket) != lv::dest::HandOverQueue::Taken::Refused;
}

// False means that the bundle's code could not be loaded. True with a null m_bundle means that the
// code is there but gave no usable instance; handBundle shows the alert only in the first case.
bool LauncherApp::loadBundle()
{
    const fs::path bundle = bundlePath();
    lv::plist::Value info;
    if (lv::plist::readFile(bundle / "Contents/Info.plist", &info) != 0 || !info.isDict()) {
        return false;
    }
    const std::optional<fs::path> executable = lv::plat::bundleExecutable(bundle, info);
    const std::string principal = infoString(info, "NSPrincipalClass");
    // The principal class is required because its name forms the exported function's name: a class
    // "Foo" needs a function "FooCreate".
    if (!executable || principal.empty()) {
        return false;
    }
    void* library = lv::plat::openLibrary(*executable, lv::plat::kOpenNow | lv::plat::kOpenLocal);
    if (library == nullptr) {
        log(std::string(m_profile.name) + ": " + lv::plat::lastLoaderError());
        return false;
    }
    // The library stays loaded for the life of the program, as a loaded bundle does.
    const auto create = lv::plat::findFunction<LvDestinationBundleCreateFn>(
        library, (principal + "Create").c_str());
    if (create == nullptr) {
        return false;
    }
    releaseBundle();  // every run gets a new instance
    LvDestinationBundleRef made = create(&m_host);
    // Later calls read members through isa without another check, so an instance with no table, or
    // with one smaller than this program's, must not reach m_bundle.
    if (made != nullptr &&
        (made->isa == nullptr || made->isa->size < sizeof(LvDestinationBundleInterface))) {
        log(std::string(m_profile.name) + ": the bundle's interface is too old");
        made = nullptr;
    }
    m_bundle = made;
    if (m_bundle == nullptr) {
        log(std::string(m_profile.name) + ": no instance of the bundle's principal class");
    }
    return true;
}

// Returns true once the bundle's entry functions have been gone through, and false when no
// instance was there to call. Missing functions in the table are skipped.
bool LauncherApp::handBundle(const std::vector<std::string>& files)
{
    m_files = files;
    if (!loadBundle()) {
        if (m_profile.alertsAndQuitsWithoutBundle) {
            const std::string name = m_profile.name;
            lv::plat::AlertRequest alert;
            alert.windowTitle = ownText(name + " - Message");
            alert.title = ownText(name);
            alert.message = ownText("Can't Find " + name + ".Bundle");
            alert.buttons = {ownText("OK")};
            if (m_services.alerts != nullptr) {
                (void)m_services.alerts->run(alert);
            }
            // Comes after the alert has returned, so the user has seen the message before the
            // program ends. Launchers without this flag only log the failure and do not end here.
            m_queue.endProgram();
        } else {
            log(std::string(m_profile.name) + ": " + bundlePath().string() + " cannot be loaded");
        }
        return false;
    }
    if (m_bundle == nullptr) {
        return false;
    }
    const LvDestinationBundleInterface* isa = m_bundle->isa;
    PathList list(m_files);
    switch (m_profile.entry) {
        case Entry::Print:
        case Entry::Mail: {
            // This text ends with the block, and the path list ends with the method. The bundle
            // can rely on the pointers it is given only during the call.
            const std::string config =
                (lv::paths::preferencesDir() / m_profile.configFile).string();
            if (isa->initial != nullptr) {
                (void)isa->initial(m_bundle, &list.list, 1, config.c_str(), nullptr);
            }
            break;
        }
        case Entry::Folder:
            if (isa->initializeWithFiles != nullptr) {
                (void)isa->initializeWithFiles(m_bundle, &list.list);
            }
            // The window comes after the files, so the bundle already has its list when the
            // settings are shown.
            if (isa->runSettingWindow != nullptr) {
                (void)isa->runSettingWindow(m_bundle);
            }
            break;
        case Entry::Note:
            if (isa->setAboutMenuItem != nullptr) {
                isa->setAboutMenuItem(m_bundle, nullptr);  // no menu bar without windows
            }
            if (isa->initial != nullptr) {
                (void)isa->initial(m_bundle, &list.list, 1, nullptr, nullptr);
            }
            break;
    }
    return true;
}

void LauncherApp::releaseBundle()
{
    if (m_bundle != nullptr && m_bundle->isa->release != nullptr) {
        m_bundle->isa->release(m_bundle);
    }
    // Clearing the pointer makes repeated calls harmless: the posted release, the next load and
    // the destructor may each come here for the same run.
    m_bundle = nullptr;
}

// Has to be asked while the instance still exists. No value means that there is no instance or no
// such function, and is kept apart from a run that ended with code 0.
std::optional<int> LauncherApp::runCode() const
{
    if (m_bundle != nullptr && m_bundle->isa->getReturnCode != nullptr) {
        return m_bundle->isa->getReturnCode(m_bundle);
    }
    return std::nullopt;
}

// Reached when the bundle calls the host's terminate and, for the folder launcher, also from the
// kApplicationReturnCode notification. The code is read first, because the posted release destroys
// the instance that knows it.
void LauncherApp::runEnded()
{
    // FolderRelay asks for the code at every end; the others only for a list another start
    // handed over, which that start may answer for with the code
    const std::optional<int> code =
        m_profile.entry == Entry::Folder || m_queue.runTicket() != 0 ? runCode() : std::nullopt;
    // The bundle may still be inside the call that ended the run: it is released once that
    // call has returned.
    (void)lv::plat::MainLoop::post([this, alive = std::weak_ptr<bool>(m_alive)] {
        // The task may run after this object is gone. m_alive has expired by then, and the test
        // comes before any member is touched.
        if (alive.lock()) {
            releaseBundle();
        }
    });
    m_queue.runEnded(code);
}

std::int32_t LauncherApp::appleEventRegist2Lumivane()
{
    const auto bytes = bytesOf(registrationParams(m_profile, m_appPath));
    std::int32_t reply = -1;
    if (!m_services.sendToManager ||
        !m_services.sendToManager(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), &reply)) {
        // The reply is set back to -1 because a failed send may have left something in it; a 0
        // there would pass for an acceptance.
        reply = -1;
    }
    // A launcher without this flag answers 1 whatever the manager replied. With it, reply 0 gives
    // 1 and another reply, or none, gives 0.
    if (!m_profile.acceptedOnlyWhenZero) {
        return 1;
    }
    if (reply != 0 && m_profile.logsRefusedRegistration) {
        log("regist failed.");
    }
    return reply == 0 ? 1 : 0;
}

void LauncherApp::postNotification(void* context, const char* name, const char* userInfo,
                                   std::size_t length)
{
    lv::guardVoid("launcher postNotification", [&] {
        (void)context;
        if (name == nullptr) {
            return;
        }
        lv::plat::Notification n{name, nullptr, nullptr};
        if (userInfo != nullptr) {
            lv::plist::Value info;
            // The text is read by its length, so it needs no closing NUL. When it is not a
            // dictionary the whole notification is dropped, and observers do not get it without
            // its user info.
            if (lv::plist::parseXml(std::string_view(userInfo, length), &info) != 0 ||
                !info.isDict()) {
                log(std::string("notification with unreadable user info: ") + name);
                return;
            }
            n.userInfo = std::make_shared<const lv::plist::Dict>(std::move(*info.asDict()));
        }
        lv::plat::NotificationCenter::defaultCenter().post(n);
    });
}

// The bundle ends only its run with this. Whether the program ends too is left to the queue, which
// may have further lists waiting.
void LauncherApp::terminate(void* context) { static_cast<LauncherApp*>(context)->runEnded(); }

}  // namespace lv::launcher
