// The destination launchers (PrintRelay, MailRelay, FolderRelay, NoteRelay, DocsRelay): small
// applications in the suite's "Relaydesk" folder that turn the files they are opened with
// into paths, load their destination bundle from the suite's "Bundles" folder and hand the
// files over; from then on the bundle drives the program and (except for FolderRelay) ends
// it. Each also answers the registration request by sending the main application its
// registration record. Main thread only.
#pragma once

#include "lvdest/DestinationBundleApi.h"
#include "lvdest/HandOverQueue.h"
#include "lvplat/AlertPort.h"
#include "lvplat/PropertyList.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::launcher {

/// A destination run's report: local from the folder bundle to its launcher, distributed from
/// every destination to the Zarer Aror when the Zarer Aror started it.
inline constexpr const char* kApplicationReturnCode = "Application return code";

/// How a launcher hands its files to its bundle.
enum class Entry
{
    Print,   // initial:opWndFlag:ConfigPath: with the print preferences
    Mail,    // initial:opWnd:configPath: with the e-mail preferences
    Folder,  // initializeWithFiles: then runSettingWindow
    Note,    // setAboutMenuItem: then initial:opWnd:configPath:windowRef:
};

struct LauncherProfile
{
    const char* name;            // "PrintRelay"
    const char* registrationId;  // szBundleID of the registration record
    Entry entry;
    const char* bundle;            // in the suite's Bundles folder
    const char* olderBundle;       // on systems 10.2 to 10.4 (null: the same)
    const char* configFile;        // preferences file handed to the bundle, or null
    bool acceptedOnlyWhenZero;     // registration answered 1 only when the reply is 0
    bool logsRefusedRegistration;  // "regist failed." on a refused registration
    bool alertsAndQuitsWithoutBundle;
    const char* helpKey = nullptr;  // the Help page's key in the bundle's strings (null: no Help)
    const char* olderHelpKey = nullptr;  // with the older bundle (null: the same)
};

extern const LauncherProfile kPrintRelay;
extern const LauncherProfile kMailRelay;
extern const LauncherProfile kFolderRelay;
extern const LauncherProfile kNoteRelay;
extern const LauncherProfile kDocsRelay;

/// The registration record, 772 bytes in this machine's byte order, without gaps.
struct ParamsStruct
{
    std::int32_t nID;
    char szBundleID[256];
    char szAppPath[256];
    char szPath[256];
};
static_assert(sizeof(ParamsStruct) == 772);
inline constexpr std::int32_t kRegistrationKind = 256;
inline constexpr const char* kDefaultDescriptionPath = "/Contents/LumivaneInfo.plist";

/// The record a launcher sends: kind 256, its registration id, its bundle path (a trailing
/// "/" removed) and the description path (null: the default), each cut to 255 bytes.
ParamsStruct registrationParams(const LauncherProfile& profile,
                                const std::filesystem::path& appPath,
                                const char* descriptionPath = nullptr);
std::array<std::uint8_t, sizeof(ParamsStruct)> bytesOf(const ParamsStruct& params);

/// The path of an open-documents item: a plain path, or a file URL ("file:///..." or
/// "file://localhost/...") with its escapes decoded, made absolute. None for any other URL
/// and for an item that names nothing.
std::optional<std::string> pathOfItem(const std::string& item);

/// The launcher description savePlistInfo writes for the launcher at appPath (PrintRelay,
/// MailRelay and FolderRelay; none for the others): "Description", "Label", "Config Index",
/// "Application" and, for PrintRelay, "Scanning Settings". Integers are 32-bit numbers.
std::optional<lv::plist::Dict> launcherDescription(const LauncherProfile& profile,
                                                   const std::filesystem::path& appPath);
/// Writes that description in place: PrintRelay and MailRelay to
/// appPath/Contents/LumivaneInfo.plist, FolderRelay to appPath/Contents/infotest.plist
/// (logging whether the write succeeded). *holder (when given) receives the description path
/// relative to the bundle, for the registration record. A failed write is otherwise ignored:
/// always 0.
std::int32_t savePlistInfo(const LauncherProfile& profile, const std::filesystem::path& appPath,
                           std::string* holder = nullptr);

/// What the launcher needs of its program.
struct LauncherServices
{
    /// Ends the program (its event loop) once the current work has returned.
    std::function<void()> terminate;
    /// Sends the main application the event 'lvec'/'lvid' with the record; true with its
    /// answer in *reply, false when it cannot be sent.
    std::function<bool(const std::vector<std::uint8_t>& record, std::int32_t* reply)> sendToManager;
    /// Where alerts go.
    lv::plat::AlertPort* alerts = nullptr;
    /// The launcher is done with the list that came with `ticket` (openDocuments): its run has
    /// ended with `code` (the bundle's return code; none when the bundle does not tell it),
    /// none started, or the program ended first (no code for either).
    std::function<void(std::uint32_t ticket, std::optional<int> code)> handedListDone;
};

class LauncherApp
{
public:
    /// appPath is the launcher's own `.app` folder, SUITE/Relaydesk/<name>.app.
    LauncherApp(const LauncherProfile& profile, std::filesystem::path appPath,
                LauncherServices services);
    ~LauncherApp();
    LauncherApp(const LauncherApp&) = delete;
    LauncherApp& operator=(const LauncherApp&) = delete;

    /// The open-documents (and get-URL) event: items are paths or file URLs. When every item
    /// names an existing file, a new bundle instance gets them in this order; when there is
    /// none, or one cannot be resolved, nothing is loaded and nothing handed over. While a
    /// run is going on (its windows and questions open) the files wait, in the order they
    /// came, and each list starts a run of its own once the one before has ended. False only
    /// when the program is already ending and can take no more files (nothing was done).
    /// A `ticket` (not 0) is handed to handedListDone once the launcher is done with the list,
    /// at once when nothing is opened.
    bool openDocuments(const std::vector<std::string>& items, std::uint32_t ticket = 0);
    /// The registration request 'lvec'/'lvrg': sends the record and answers 1 or 0 by the
    /// launcher's rule.
    std::int32_t appleEventRegist2Lumivane();

    /// The open-documents event without a direct object (no list of items at all).
    void openWithoutDirectObject();

    /// The bundle this launcher loads on the running system.
    std::filesystem::path bundlePath() const;
    /// The launcher's text of `key` from the "Localizable" table of its own bundle (null
    /// relativeBundle) or of the bundle at relativeBundle in the suite folder (two folders
    /// above the launcher, e.g. "Bundles/STPDeluxe.bundle"); "no  value" when the key or the
    /// table is missing.
    std::string getLocalString(const char* relativeBundle, std::string_view key) const;
    /// Whether the launcher has a Help action (PrintRelay, MailRelay, FolderRelay).
    bool hasHelp() const { return m_profile.helpKey != nullptr; }
    /// The Help action: opens the page of the main application's help that the strings of the
    /// bundle loaded on the running system name under the launcher's key. -50 without a Help
    /// action, else the help lookup's result.
    std::int32_t showHelp() const;
    bool hasBundleInstance() const { return m_bundle != nullptr; }
    /// The file lists waiting for the run going on to end.
    std::size_t waitingRuns() const { return m_queue.waiting(); }
    /// The paths handed to the bundle last.
    const std::vector<std::string>& files() const { return m_files; }

private:
    bool loadBundle();
    /// Starts a run with the files: true when the bundle has them (its run goes on).
    bool handBundle(const std::vector<std::string>& files);
    void openFailed(const char* noteText, const std::string& text) const;
    void listDone(std::uint32_t ticket, std::optional<int> code) const;
    std::string ownText(std::string_view key) const;
    void releaseBundle();
    /// The run's return code, asked of the bundle (none when it cannot tell).
    std::optional<int> runCode() const;
    /// The bundle has ended its run: the next list's run, or the end of the program.
    void runEnded();

    static void postNotification(void* context, const char* name, const char* userInfo,
                                 std::size_t length);
    static void terminate(void* context);

    const LauncherProfile& m_profile;
    std::filesystem::path m_appPath;
    LauncherServices m_services;
    LvDestinationHost m_host{};
    std::vector<std::string> m_files;
    lv::dest::HandOverQueue m_queue;
    LvDestinationBundleRef m_bundle = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace lv::launcher
