// The main application's side of the Zarer Aror: loading Bundles/Hopdeck.bundle, keeping
// its one instance, running it with the result files of each scan and answering its
// requests (notifications, alerts, preferences) through the application's own services.
// Main thread only.
#pragma once

#include "lvhopdeckapi/QMBundleApi.h"
#include "lvplat/AlertPort.h"
#include "lvplat/NotificationCenter.h"
#include "lvplat/PropertyList.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::hopdeck {

/// What the application offers the Zarer Aror. An empty member leaves the bundle without it
/// (see QMHostServices).
struct HostServices
{
    /// "QMCLOSE" and "QMREOPEN": delivered synchronously on the application's centre.
    std::function<void(const lv::plat::Notification&)> post;
    /// A modal alert: the 1-based index of the button that ended it.
    std::function<int(const lv::plat::AlertRequest&)> runAlert;
    /// The main preferences as the settings store sees them; none when unreadable.
    std::function<std::optional<lv::plist::Dict>()> copyPreferences;
    /// Sets (value) or removes (null) one top-level key through the store; true once saved.
    std::function<bool(std::string_view key, const lv::plist::Value* value)> setPreference;
};

/// The run record's values.
struct RunRecord
{
    std::uint8_t deviceNumber = 0;                    // device type of the scanner
    bool sizeLargerThanBiz = false;                   // a page was larger than a business card
    bool doubleScan = false;                          // the scan was two-sided
    std::int32_t resolution = 0;                      // "Resolutions" setting code
    std::vector<std::filesystem::path> bizTempFiles;  // card files, one PDF per card face
};

/// The card-mode conversion: one new PDF in the card-mode temporary folder with the front's
/// page followed by the back's first page (back empty: none). 0 with *out set; -50 no front;
/// -43 front or back not a readable PDF; -34 the file cannot be written; else the temporary
/// naming's code.
[[nodiscard]] std::int32_t doBizConvertProcess(const std::filesystem::path& front,
                                               const std::filesystem::path& back,
                                               std::filesystem::path* out);

class HopdeckHost
{
public:
    explicit HopdeckHost(HostServices services);
    /// Releases the instance. The bundle stays loaded for the rest of the process.
    ~HopdeckHost();
    HopdeckHost(const HopdeckHost&) = delete;
    HopdeckHost& operator=(const HopdeckHost&) = delete;

    /// Runs the Zarer Aror with the files: on first use loads the bundle and makes its
    /// instance, keeps a copy of the record, then window, files and run. False when there
    /// is nothing to run (no bundle, principal class or instance); nothing is logged then.
    bool lauch(const std::vector<std::filesystem::path>& files, const RunRecord& record);
    /// Runs it again with the kept instance and record and these files. Without either, the
    /// error is logged and "QMCLOSE" is posted with {"QMREOPENERROR": 0x10000001}.
    void reOpen(const std::vector<std::filesystem::path>& files);

    bool hasInstance() const { return m_instance != nullptr; }
    /// The instance's answers; true, 0 and 187 without one.
    bool getBoolShowQM() const;
    std::int32_t getRetCode() const;
    std::uint32_t getQMStatus() const;
    /// An application started or ended while the Zarer Aror is up.
    void dealApplicationDidLaunched(int pid, const std::string& location);
    void dealApplicationTerminated(int pid);
    /// The main application was activated (its icon clicked): the Zarer Aror brings forward
    /// the application it started, when one runs.
    void applicationWillBecomeActive();

    /// Results of loadNibFile, sendFileURLs and runQMBundle in the last run (the run goes
    /// on whatever they are; kept for the record of a run).
    struct RunResults
    {
        std::uint32_t loadNibFile = 0;
        std::uint32_t sendFileURLs = 0;
        std::uint32_t runQMBundle = 0;
    };
    RunResults lastRunResults() const { return m_results; }

private:
    bool loadBundle();
    void run(const std::vector<std::filesystem::path>& files);

    static void postNotification(void* context, const char* name, const char* userInfo,
                                 std::size_t length);
    static std::int32_t runAlert(void* context, const QMAlert* alert);
    static std::int32_t convertCard(void* context, const char* front, const char* back,
                                    QMBytesSink sink, void* sinkContext);
    static std::int32_t copyPreferences(void* context, QMBytesSink sink, void* sinkContext);
    static std::int32_t setPreference(void* context, const char* key, const char* value,
                                      std::size_t length);

    HostServices m_services;
    QMHostServices m_table{};
    void* m_library = nullptr;
    QMBundleRef m_instance = nullptr;
    std::optional<RunRecord> m_record;  // kept for reruns
    RunResults m_results;
};

}  // namespace lv::hopdeck
