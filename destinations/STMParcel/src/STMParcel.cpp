// The e-mail destination's entries.
#include "lvmail/STMParcel.h"

#include "lvmail/MailTools.h"
#include "lvmail/STMConfigWindowController.h"
#include "lvmail/STMMainController.h"
#include "lvplat/Paths.h"
#include "lvplat/SysLog.h"

#include <system_error>

namespace lv::mail {

namespace fs = std::filesystem;

namespace {

// One list serves the whole process: setFiles() replaces it and checkFileValid() reads it, so
// files must be set before they are checked.
std::vector<std::string> g_files;  // the run's scanned files
bool g_fromManager = false;        // the manager's settings window is up

constexpr std::uint64_t kMiB = 1024 * 1024;

}  // namespace

std::vector<std::string>& scannedFiles() { return g_files; }
bool openedByManager() { return g_fromManager; }
void setOpenedByManager(bool on) { g_fromManager = on; }

// Works out the bundle from the running program: /x/Foo.app/Contents/MacOS/Foo goes up three
// levels to /x/Foo.app, and the stem gives the name Foo. If the link can't be read or the result
// doesn't end in .app, the main bundle is used instead. The bundle id is filled in only when
// Info.plist can be read and holds it as text.
ParcelHost currentHost()
{
    ParcelHost host;
    std::error_code ec;
    // <app>.app/Contents/MacOS/<program>
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    fs::path app = exe.parent_path().parent_path().parent_path();
    if (ec || app.extension() != ".app") {
        app = lv::paths::mainBundle();
    }
    host.app.bundlePath = app;
    host.appName = app.stem().string();
    lv::plist::Value info;
    if (lv::plist::readFile(app / "Contents/Info.plist", &info) == 0) {
        if (const lv::plist::Value* id = info.find("CFBundleIdentifier"); id && id->asString()) {
            host.app.bundleId = *id->asString();
        }
    }
    return host;
}

// The manager flag counts here as much as the host's name, so setOpenedByManager() has to be
// called before openSettings() to affect which file is used.
fs::path preferenceFileFor(const ParcelHost& host)
{
    return ownSettingsPath(host.appName == kMailRelayName || openedByManager());
}

// The order matters: the own file is read first because resetSettingPlistConfig() takes its
// fallback values from it. That reset fills gaps in memory only and saves nothing.
void openSettings(STMPlistInfo& info, const ParcelHost& host)
{
    (void)info.setPlistPath(preferenceFileFor(host));
    (void)info.readPlistConfig();
    if (!info.readSettingPlistConfig()) {
        (void)info.resetSettingPlistConfig();
    }
}

STMParcel::STMParcel(ParcelHost host) : m_host(std::move(host)) {}

STMParcel::~STMParcel() = default;

std::uint32_t STMParcel::initial(const std::vector<std::string>* files, int opWnd)
{
    return run(files, opWnd, nullptr, false);
}

std::uint32_t STMParcel::initial(const std::vector<std::string>* files, int opWnd,
                                 QWidget** windowRef)
{
    return run(files, opWnd, windowRef, true);
}

// opWnd 0 opens the settings window, 1 handles the files, and other values do nothing. With
// fromZarerAror the limits of checkFileValid() are not applied and a fresh controller is made for
// each run without a preview.
std::uint32_t STMParcel::run(const std::vector<std::string>* files, int opWnd, QWidget** windowRef,
                             bool fromZarerAror)
{
    if (opWnd == 0) {
        return runSTMConfig(fromZarerAror ? windowRef : nullptr);
    }
    if (opWnd != 1) {
        return kEntryDone;
    }
    // Tested before setFiles(), so a null or empty list leaves the previous run's files in place.
    if (files == nullptr || files->empty()) {
        (void)mailAlert("STM_MSG_NO_FILES", {""});
        if (isMailRelay() && m_host.terminate) {
            m_host.terminate();
        }
        return kEntryDone;
    }
    const std::uint32_t result = setFiles(files);
    m_plistInfo = std::make_unique<STMPlistInfo>(m_host.app);
    openSettings(*m_plistInfo, m_host);
    if (!fromZarerAror && !checkFileValid()) {
        return kLimitBroken;
    }
    // Stays 1 when the key is missing, so the window opens by default. The setting may be stored
    // as a boolean or as a number, and both forms are accepted.
    std::int32_t preview = 1;
    if (auto v = m_plistInfo->getConfigForKey(kPreviewKey)) {
        if (const bool* b = v->asBool()) {
            preview = *b ? 1 : 0;
        } else {
            (void)v->toInt32(&preview);
        }
    }
    if (preview != 0) {
        return runSTM();
    }
    if (fromZarerAror || !m_mainWndController) {
        m_mainWndController = std::make_unique<STMMainController>(m_host, false);
    }
    (void)m_mainWndController->processMailAtchment();
    // A missing launch mode counts as 0, which ends the MailRelay run below; only mode 2 keeps it
    // going.
    std::int32_t mode = 0;
    if (auto v = m_plistInfo->getConfigForKey(kLaunchModeKey)) {
        (void)v->toInt32(&mode);
    }
    if (isMailRelay() && mode != 2 && m_host.terminate) {
        m_host.terminate();  // the Zarer Aror's run ends when it answers
    }
    return result;
}

std::uint32_t STMParcel::setFiles(const std::vector<std::string>* files)
{
    if (files == nullptr) {
        return kNothingDone;
    }
    scannedFiles() = *files;
    return kEntryDone;
}

std::uint32_t STMParcel::runSTM()
{
    m_mainWndController = std::make_unique<STMMainController>(m_host, true);
    m_mainWndController->awakeFromNib();
    return kEntryWindowUp;
}

// A second call reuses the controller and returns kNothingDone, yet the window is still
// repositioned, shown and handed back through windowRef.
std::uint32_t STMParcel::runSTMConfig(QWidget** windowRef)
{
    std::uint32_t result = kEntryDone;
    if (m_cnfWndController) {
        result = kNothingDone;  // the same window comes forward
    } else {
        m_cnfWndController = std::make_unique<STMConfigWindowController>(m_host);
    }
    QWidget* window = m_cnfWndController->window();
    // Qt hides a window when its flags change, so this has to come before showWindow().
    if (windowRef == nullptr) {
        // opened by the launcher: above the other windows, as a modal panel
        window->setWindowFlag(Qt::WindowStaysOnTopHint);
    }
    m_cnfWndController->repositionWindow(nullptr);
    m_cnfWndController->showWindow();
    if (windowRef != nullptr) {
        *windowRef = window;
    }
    return result;
}

// Returns whole mebibytes, rounded down. Bytes are summed before the division: two files of 600
// KiB give 1, where dividing each one first would give 0. A file whose size can't be read is
// logged and adds nothing.
std::uint64_t STMParcel::getFilesSize(const std::vector<std::string>& files)
{
    std::uint64_t total = 0;
    for (const std::string& f : files) {
        std::error_code ec;
        const auto bytes = fs::file_size(f, ec);  // links followed
        if (ec) {
            lv::plat::console().write(
                lv::plat::SysLogPriority::Notice,
                "file:" + fs::path(f).filename().string() + " isn't existed !!!");
            continue;
        }
        total += bytes;
    }
    return total / kMiB;
}

bool STMParcel::checkFileValid()
{
    const std::vector<std::string>& files = scannedFiles();
    const char* message = nullptr;
    std::string argument;
    // The count is tested first, so the sizes of an overlong list are not looked up. Exactly
    // kMaxFiles files still pass.
    if (files.size() > kMaxFiles) {
        message = "VURUVIZUDO_FILE_TOO_MANY";
        argument = std::to_string(kMaxFiles);
    } else if (getFilesSize(files) > kMaxWholeMegabytes) {
        message = "VURUVIZUDO_FILE_TOO_LAGER";
        // Sizes are rounded down, so a total just short of kMaxWholeMegabytes + 1 still passes.
        // That sum is the first size refused and is the number the message shows.
        argument = std::to_string(kMaxWholeMegabytes + 1);
    } else {
        return true;
    }
    // When the limits are broken no controller may exist yet, and the call after the alert needs
    // one.
    if (!m_mainWndController) {
        m_mainWndController = std::make_unique<STMMainController>(m_host, false);
    }
    (void)mailAlert(message, {argument}, MailButtons{"YES_BUTTON"});
    m_mainWndController->showDeleteFileMessageInLaunching();
    return false;
}

}  // namespace lv::mail
