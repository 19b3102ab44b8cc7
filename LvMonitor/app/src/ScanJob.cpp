#include "lvapp/ScanJob.h"

#include "lvcore/ResultJournal.h"

#include <algorithm>

namespace lv::app {

void ScanJob::resetForNewJob()
{
    clearFiles();
    m_cardFiles.clear();
    m_hasBigPage = false;
    m_runSheetStart = 0;
    m_runSheetCount = 0;
    m_combineFileError = false;
    m_searchableEnded = false;
    m_longPageSizeScan = false;
    m_scanFileSize = 0;
    m_allWhitePageError = false;
    m_supportCustomSize = true;
    m_customSizeAlertOpen = false;
    m_cardSettings = {};
    m_scanFinishFlag = 0;
    m_previousFace.release();
    m_searchableError = 0;
}

void ScanJob::startRun(std::uint32_t scanType)
{
    m_saveImageError = 0;
    m_latestScanCount = 0;
    m_lastScanType = scanType;
    m_lastReturn = 0;
}

void ScanJob::popResultFile()
{
    if (!m_resultFiles.empty()) {
        lv::core::forgetResult(m_resultFiles.back());
        m_resultFiles.pop_back();
    }
}

void ScanJob::eraseResultFile(std::size_t index)
{
    if (index >= m_resultFiles.size()) {
        return;
    }
    lv::core::forgetResult(m_resultFiles[index]);
    m_resultFiles.erase(m_resultFiles.begin() + static_cast<std::ptrdiff_t>(index));
    if (index < m_finalFiles.size()) {
        m_finalFiles.erase(m_finalFiles.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

void ScanJob::adoptFinalFiles()
{
    for (const Path& file : m_resultFiles) {
        lv::core::forgetResult(file);
    }
    m_resultFiles = std::move(m_finalFiles);
    m_finalFiles.clear();
}

void ScanJob::clearFiles()
{
    for (const Path& file : m_resultFiles) {
        lv::core::forgetResult(file);
    }
    m_resultFiles.clear();
    m_finalFiles.clear();
}

bool ScanJob::forgetCardFile(const Path& file)
{
    std::error_code ec;
    const auto it = std::find_if(m_cardFiles.begin(), m_cardFiles.end(), [&](const Path& listed) {
        return std::filesystem::equivalent(listed, file, ec);
    });
    if (it == m_cardFiles.end()) {
        return false;
    }
    m_cardFiles.erase(it);
    return true;
}

}  // namespace lv::app
