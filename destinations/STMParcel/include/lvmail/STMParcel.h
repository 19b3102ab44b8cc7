// The e-mail destination's principal object (STMParcel): entered by MailRelay with the
// scanned files, by the Zarer Aror with a window reference, and by the manager's settings
// window through runSTMConfigForCarbon. It keeps the run's files, picks the preference file
// by host, applies the run's hard limits on the launcher's entry, and either opens the attach
// window or sends at once. Main thread only.
#pragma once

#include "lvmail/STMMailController.h"
#include "lvmail/STMPlistInfo.h"
#include "lvplat/PropertyList.h"

#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lv::mail {

class STMMainController;
class STMConfigWindowController;

/// Results of the entries.
inline constexpr std::uint32_t kEntryDone = 0;
inline constexpr std::uint32_t kEntryWindowUp = 1;
inline constexpr std::uint32_t kNothingDone = 0xF0000001u;
inline constexpr std::uint32_t kLimitBroken = static_cast<std::uint32_t>(-1309);

/// The run's hard limits: at most 10 files, and whole MiB of the total at most 19.
inline constexpr std::size_t kMaxFiles = 10;
inline constexpr std::uint64_t kMaxWholeMegabytes = 19;

inline constexpr const char* kMailRelayName = "MailRelay";
inline constexpr const char* kSettingClosedToManager = "NotificationFromSetting";
inline constexpr const char* kSettingClosedToHopdeck = "NotificationFromSettingToHopdeck";

/// The bundle's process-wide state: the scanned files of the current run, in the order
/// received, and whether the settings window the manager opened is up.
std::vector<std::string>& scannedFiles();
bool openedByManager();
void setOpenedByManager(bool on);

/// What the bundle needs of the program that loaded it.
struct ParcelHost
{
    HostApplication app;  // the running program, for MailRelay's description
    std::string appName;  // its application's name ("MailRelay" inside the launcher)
    /// Ends the program's event loop (the launcher's); empty inside the manager.
    std::function<void()> terminate;
    /// Posts on the host's local notification centre (the object, when any, under "object");
    /// empty: the bundle's own centre.
    std::function<void(const std::string& name, const lv::plist::Dict* info)> post;
    /// The mail hand-over (tests replace the client detection and the account check).
    MailHandOver handOver;
};

/// The running program as found from its executable: its `.app` folder and identifier, else
/// the manager's bundle.
ParcelHost currentHost();

/// The preference file of the run: "...MailRelay.plist" inside MailRelay or while the
/// manager's settings window is up, "...QMMailRelay.plist" otherwise.
std::filesystem::path preferenceFileFor(const ParcelHost& host);

/// A settings reader on the run's preference file with the setting file read (or rebuilt in
/// memory when it cannot be read completely).
void openSettings(STMPlistInfo& info, const ParcelHost& host);

class STMParcel
{
public:
    explicit STMParcel(ParcelHost host);
    ~STMParcel();
    STMParcel(const STMParcel&) = delete;
    STMParcel& operator=(const STMParcel&) = delete;

    /// MailRelay's entry: opWnd 1 runs the destination (hard limits first), 0 opens the
    /// settings window at the modal-panel level, anything else does nothing.
    std::uint32_t initial(const std::vector<std::string>* files, int opWnd);
    /// The Zarer Aror's entry: the same without the hard limits; opWnd 0 hands the settings
    /// window out through windowRef.
    std::uint32_t initial(const std::vector<std::string>* files, int opWnd, QWidget** windowRef);

    std::uint32_t setFiles(const std::vector<std::string>* files);
    /// Opens the attach window. 1.
    std::uint32_t runSTM();
    std::uint32_t runSTMConfig(QWidget** windowRef = nullptr);
    /// Whole MiB of the files' total (links followed); a missing file is skipped and logged.
    static std::uint64_t getFilesSize(const std::vector<std::string>& files);
    /// The hard limits on the run's files; false after the alert and the deletion offer.
    bool checkFileValid();

    STMMainController* mainController() const { return m_mainWndController.get(); }
    STMConfigWindowController* configController() const { return m_cnfWndController.get(); }
    STMPlistInfo* plistInfo() const { return m_plistInfo.get(); }

private:
    std::uint32_t run(const std::vector<std::string>* files, int opWnd, QWidget** windowRef,
                      bool fromZarerAror);
    bool isMailRelay() const { return m_host.appName == kMailRelayName; }

    ParcelHost m_host;
    std::unique_ptr<STMConfigWindowController> m_cnfWndController;
    std::unique_ptr<STMMainController> m_mainWndController;
    std::unique_ptr<STMPlistInfo> m_plistInfo;
};

}  // namespace lv::mail
