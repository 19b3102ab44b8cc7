// The save-to-folder bundle's principal object: it takes the scanned files, opens the
// window through the engine and reports the run's return code: over the session bus to the
// Zarer Aror when the Zarer Aror started the run and is still there (LaunchMode 2, answered
// by "Hopdeck return code", after which FolderRelay hears it locally), else at once to its
// host. Main thread.
#pragma once

#include "lvdest/DestinationBundleApi.h"
#include "lvdestcommon/DestRoutines.h"
#include "lvdestcommon/FileNames.h"
#include "lvdestcommon/ZarerArorReport.h"
#include "lvfolder/STFMainControllor.h"

#include <memory>
#include <string>
#include <vector>

namespace lv::folder {

inline constexpr const char* kApplicationReturnCode = "Application return code";
inline constexpr const char* kHopdeckReturnCode = "Hopdeck return code";

/// The manager's bus name (its bundle identifier): the Zarer Aror answers from there.
using lv::dest::managerService;

class STFBundle
{
public:
    /// host: the loading program's table (copied; may be null). Registers for the Zarer
    /// Aror's answer.
    explicit STFBundle(const LvDestinationHost* host, EngineServices services = {});
    ~STFBundle();
    STFBundle(const STFBundle&) = delete;
    STFBundle& operator=(const STFBundle&) = delete;

    int initializeWithFiles(const std::vector<std::string>& files);
    /// Makes the engine and its window ("the nib") and opens it. 0.
    int runSettingWindow();
    /// Ends the engine's observations. 0.
    int terminateBundle();
    int getReturnCode() const { return m_lvRetCode; }
    /// The engine of the run (null before runSettingWindow).
    STFMainControllor* engine() { return m_engine.get(); }
    /// Kept for hosts that call them: nothing changes. 0.
    int setFiles() { return 0; }
    int setPlistPath(const char*) { return 0; }

private:
    void getTerminalCode(int code);
    void postToHost(const char* name, const lv::plist::Dict* info);

    LvDestinationHost m_host{};
    EngineServices m_services;
    std::vector<std::string> m_arrFilesPath;
    int m_lvRetCode = 0;
    std::unique_ptr<STFMainControllor> m_engine;
    lv::dest::ZarerArorReport m_zarerAror;  // the report and answer in launch mode 2
};

}  // namespace lv::folder
