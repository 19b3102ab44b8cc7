// The scan job's windows without a display: requests become recorded lines.
#include "lvhopdeck/HopdeckHost.h"
#include "lvmonitor/Common.h"
#include "lvmonitor/NConfigMethods.h"
#include "lvscanjob/PageImages.h"
#include "lvscanjob/ScanJobWindows.h"

#include <cstdlib>
#include <fstream>

namespace lv::scanjob {

namespace {

// A variable that is set but empty counts as no display; either one with a value is enough.
bool hasDisplay()
{
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x != nullptr && *x != 0) || (w != nullptr && *w != 0);
}

std::string joined(const std::vector<std::filesystem::path>& files)
{
    std::string text;
    for (const std::filesystem::path& f : files) {
        text += (text.empty() ? "" : " ") + f.string();
    }
    return text;
}

}  // namespace

HeadlessScanJobWindows::HeadlessScanJobWindows(std::filesystem::path eventsFile)
    : m_eventsFile(std::move(eventsFile))
{
}

// Locked because searchablePDFProgress is called on the run's thread while other lines come from
// the main thread. The lock covers both the list and the file, so the two keep the same order. The
// file is opened and closed for each line, so a watcher can follow it during the run; with an
// empty file name only the list is kept.
void HeadlessScanJobWindows::record(const std::string& line)
{
    std::lock_guard lock(m_mutex);
    m_events.push_back(line);
    if (!m_eventsFile.empty()) {
        std::ofstream out(m_eventsFile, std::ios::app);
        out << line << '\n';
    }
}

// Returns a copy made under the lock, so the caller can read it while the run goes on recording.
std::vector<std::string> HeadlessScanJobWindows::events() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

// From then on showDoc answers with this result and launches nothing. The separate flag lets 0 be
// a fixed result too.
void HeadlessScanJobWindows::setShowDocResult(std::int32_t result)
{
    m_fixedShowDoc = true;
    m_showDocResult = result;
}

void HeadlessScanJobWindows::openContinueScanWindow(std::int32_t code, std::int32_t unknownCode)
{
    // A hook, when set, takes the request in place of the record, so no line appears for it.
    if (m_openContinueScanWindow) {
        m_openContinueScanWindow(code, unknownCode);
        return;
    }
    record("continueScanWindow " + std::to_string(code) + " " + std::to_string(unknownCode));
}

bool HeadlessScanJobWindows::openCropWindow()
{
    record("cropReport");
    return false;  // nothing to show: the hand-over goes on at once
}

std::int32_t HeadlessScanJobWindows::showDoc(const HandOver& job)
{
    if (m_fixedShowDoc) {
        record("showDoc: " + joined(job.files));
        return m_showDocResult;
    }
    long id = 0;
    (void)NConfigMethods::GetConfig(kCfgApplicationID, &id);
    std::optional<std::string> app;
    (void)NConfigMethods::GetAppLocationByID(NConfigMethods::GetAppListPopupButtonIndex(id), &app);
    const std::string name = app.value_or("");
    // A launch needs both a display and a name; otherwise the request is only recorded and counts
    // as done with 0.
    if (!hasDisplay() || name.empty()) {
        record("showDoc " + (name.empty() ? std::string("(no application)") : name) + ": " +
               joined(job.files));
        return 0;
    }
    const std::int32_t r = LauchApplication(name, &job.files, nullptr, true);
    record("showDoc " + name + " result " + std::to_string(r) + ": " + joined(job.files));
    // Only -34 reaches the caller; any other launch result becomes 0 and shows only in the
    // recorded line.
    return r == -34 ? -34 : 0;
}

bool HeadlessScanJobWindows::lauchHopdeck(const HandOver& job)
{
    record("lauchHopdeck: " + joined(job.files));
    // The line above is recorded even without a host, so it proves the request and not a launch;
    // the "hopdeck" line below appears only after lauch succeeded.
    if (m_hopdeck == nullptr) {
        return false;
    }
    // The manager's text-recognition choices of this run, for the destinations that read
    // them from their setting file.
    lv::plist::Dict manager;
    // Stored before lauch, so that the destinations find this run's choices. When they cannot be
    // obtained, nothing is stored and the launch still goes on.
    if (NConfigMethods::GetManagerSettings(&manager, true) == 0) {
        const lv::plist::Value value(std::move(manager));
        (void)NConfigMethods::SetDomainValue("Manager Settings", &value);
    }
    lv::hopdeck::RunRecord run;
    run.deviceNumber = job.deviceType;
    run.sizeLargerThanBiz = job.bigPage;
    run.doubleScan = job.doubleScan;
    long resolution = 0;
    (void)NConfigMethods::GetConfig(kCfgResolutions, &resolution);
    run.resolution = static_cast<std::int32_t>(resolution);
    run.bizTempFiles = job.cardFiles;
    if (!m_hopdeck->lauch(job.files, run)) {
        return false;
    }
    const auto r = m_hopdeck->lastRunResults();
    record("hopdeck " + std::to_string(r.loadNibFile) + " " + std::to_string(r.sendFileURLs) + " " +
           std::to_string(r.runQMBundle));
    return true;
}

void HeadlessScanJobWindows::openSearchablePDFWindow(
    const std::vector<std::filesystem::path>& inputs,
    const std::vector<std::filesystem::path>& finals)
{
    // Only the numbers of files are recorded, not their names.
    record("searchablePDFWindow " + std::to_string(inputs.size()) + " " +
           std::to_string(finals.size()));
}

void HeadlessScanJobWindows::closeSearchablePDFWindow() { record("closeSearchablePDFWindow"); }

void HeadlessScanJobWindows::searchablePDFProgress(int file, int page, int pageCount)
{
    // one line per page, so that a watcher sees the run moving
    record("searchablePDFProgress " + std::to_string(file) + " " + std::to_string(page) + " " +
           std::to_string(pageCount));
}

void HeadlessScanJobWindows::openWaitMacOCRWindow(int kind)
{
    record("waitWindow " + std::to_string(kind));
}

void HeadlessScanJobWindows::closeWaitMacOCRWindow() { record("closeWaitWindow"); }

std::int16_t HeadlessScanJobWindows::convertPDFToImages(
    const std::vector<std::filesystem::path>& pdfs, std::vector<std::filesystem::path>* images)
{
    return convertPDFToImagesWithBundle(pdfs, images);  // needs no display
}

}  // namespace lv::scanjob
