// The scan job's windows for its own tests: every request becomes a recorded line, the
// hand-over answers as the application's launch with the result a test set, and nothing is
// shown or launched. Page images come from
// the PDF-to-images bundle, as in the product.
#pragma once

#include "lvplat/OsErrors.h"
#include "lvscanjob/PageImages.h"
#include "lvscanjob/ScanJobWindows.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lv::test {

class RecordingScanJobWindows final : public lv::scanjob::ScanJobWindows
{
public:
    std::vector<std::string> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    void setShowDocResult(std::int32_t result) { m_showDocResult = result; }
    /// The last hand-over asked for (none yet: nullopt).
    std::optional<lv::scanjob::HandOver> lastHandOver() const
    {
        std::lock_guard lock(m_mutex);
        return m_lastHandOver;
    }

    void openContinueScanWindow(std::int32_t code, std::int32_t unknownCode) override
    {
        record("continueScanWindow " + std::to_string(code) + " " + std::to_string(unknownCode));
    }
    /// Hands every job to the profile's application: recorded as "showDoc: <files>", with
    /// no room for them when the test set the disk-full result.
    lv::scanjob::HandOverAnswer handOverResults(const lv::scanjob::HandOver& job,
                                                lv::scanjob::HandOverMoment) override
    {
        record("showDoc: " + joined(job.files));
        {
            std::lock_guard lock(m_mutex);
            m_lastHandOver = job;
        }
        return m_showDocResult == lv::os::dskFulErr ? lv::scanjob::HandOverAnswer::NoRoom
                                                    : lv::scanjob::HandOverAnswer::Application;
    }
    void openSearchablePDFWindow(const std::vector<std::filesystem::path>& inputs,
                                 const std::vector<std::filesystem::path>& finals) override
    {
        record("searchablePDFWindow " + std::to_string(inputs.size()) + " " +
               std::to_string(finals.size()));
    }
    void closeSearchablePDFWindow() override { record("closeSearchablePDFWindow"); }
    void searchablePDFProgress(int file, int page, int pageCount) override
    {
        record("searchablePDFProgress " + std::to_string(file) + " " + std::to_string(page) + " " +
               std::to_string(pageCount));
    }
    void openWaitMacOCRWindow(int kind) override { record("waitWindow " + std::to_string(kind)); }
    void closeWaitMacOCRWindow() override { record("closeWaitWindow"); }
    std::int16_t convertPDFToImages(const std::vector<std::filesystem::path>& pdfs,
                                    std::vector<std::filesystem::path>* images) override
    {
        return lv::scanjob::convertPDFToImagesWithBundle(pdfs, images);
    }

private:
    static std::string joined(const std::vector<std::filesystem::path>& files)
    {
        std::string text;
        for (const std::filesystem::path& f : files) {
            text += (text.empty() ? "" : " ") + f.string();
        }
        return text;
    }
    void record(std::string line)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(line));
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;                    // guarded by m_mutex
    std::optional<lv::scanjob::HandOver> m_lastHandOver;  // guarded by m_mutex
    std::int32_t m_showDocResult = 0;
};

}  // namespace lv::test
