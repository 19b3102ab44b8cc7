/*
 * Keeps what one scan job gathers across its runs: result files, card files, page faces,
 * thumbnails, folder failures and PDF totals. resetForNewJob clears the job's lists and flags,
 * while startRun resets only the values of a single run, so a continued job keeps its files.
 * Thumbnails and folder failures sit behind their own mutexes and leave as copies or by swap, so
 * no caller holds a reference into guarded data. A path that leaves the result list is also passed
 * to forgetResult, which keeps the journal in step with the list.
 */
#include "lvapp/ScanJob.h"

#include "lvcore/LVIMG.h"
#include "lvcore/ResultJournal.h"

#include <algorithm>

namespace lv::app {

// The job owns the two held page halves. A half's description is disposed of even when it has no
// image.
ScanJob::~ScanJob()
{
    (void)PDF_End(&m_openPdf);
    for (LV_PAGE_COMPRESS* held : {&m_heldFront, &m_heldBack}) {
        if (held->theLVIMG != nullptr) {
            DisposeLVIMG(*held->theLVIMG);
            delete held->theLVIMG;
        }
        DisposeImageDescription(held->hDesc);
    }
}

PdfFileTotals ScanJob::pdfTotals() const
{
    PdfFileTotals totals;
    totals.similarSize = m_pdfSimilarSize.load();
    totals.similarDiskSize = m_pdfSimilarDiskSize.load();
    totals.pdfMakeThreadLock = m_pdfMakeThreadLock.load();
    return totals;
}

void ScanJob::setPdfTotals(const PdfFileTotals& totals)
{
    m_pdfSimilarDiskSize = totals.similarDiskSize;
    m_pdfMakeThreadLock = totals.pdfMakeThreadLock;
    m_pdfSimilarSize = totals.similarSize;
}

// Begins a new count; pdfMakeThreadLock keeps its value.
void ScanJob::startPdfTotals(std::uint32_t similarSize)
{
    m_pdfSimilarSize = similarSize;
    m_pdfSimilarDiskSize = 0;
}

ScanJob::Path ScanJob::thumbNail() const
{
    std::lock_guard lock(m_thumbMutex);
    return m_thumbNail;
}

ScanJob::Path ScanJob::thumbNailForErrWnd() const
{
    std::lock_guard lock(m_thumbMutex);
    return m_thumbNailForErrWnd;
}

void ScanJob::setThumbNail(const Path& file, bool blank)
{
    std::lock_guard lock(m_thumbMutex);
    m_thumbNail = file;
    m_thumbNailForErrWnd = file;
    m_thumbNailBlank = blank;
}

// The error window's path and the blank flag stay as the last setThumbNail left them.
void ScanJob::setLastThumbNail(const Path& file)
{
    std::lock_guard lock(m_thumbMutex);
    m_thumbNail = file;
}

ScanJob::Path ScanJob::takeThumbNail()
{
    std::lock_guard lock(m_thumbMutex);
    Path file;
    // With nothing to take, the error window's path is left alone and an empty path is returned.
    if (!m_thumbNail.empty()) {
        file.swap(m_thumbNail);
        m_thumbNailForErrWnd.clear();
    }
    return file;
}

void ScanJob::addFolderFailure(FolderFailure failure)
{
    std::lock_guard lock(m_folderFailuresMutex);
    m_folderFailures.push_back(std::move(failure));
}

std::vector<FolderFailure> ScanJob::takeFolderFailures()
{
    std::vector<FolderFailure> failures;
    std::lock_guard lock(m_folderFailuresMutex);
    // The swap empties the shared list under the lock, so each failure is handed out once.
    failures.swap(m_folderFailures);
    return failures;
}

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
    m_textCutShort.clear();
    m_textUnsure.clear();
    m_pageFaces.clear();
}

// Entries are only appended, so a reused name has several and pageFace searches from the back.
void ScanJob::notePageFace(const Path& pageFile, std::uint32_t sheet, bool front)
{
    m_pageFaces.emplace_back(pageFile, JobPage{0, sheet, front});
}

JobPage ScanJob::pageFace(const Path& pageFile) const
{
    // the latest copy of that name: a page removed from the job frees its name for another
    const auto found = std::find_if(m_pageFaces.rbegin(), m_pageFaces.rend(),
                                    [&](const auto& entry) { return entry.first == pageFile; });
    return found != m_pageFaces.rend() ? found->second : JobPage{};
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
    // Both lists share their index, but the final list may be shorter: with three results and one
    // final file, erasing index 2 touches only the results.
    if (index < m_finalFiles.size()) {
        m_finalFiles.erase(m_finalFiles.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

void ScanJob::adoptFinalFiles()
{
    // The old results must leave the journal before the move overwrites their paths.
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
        // Compares the files themselves, so another spelling or a link also matches. The file must
        // still exist: on an error the call yields false through ec instead of throwing, and the
        // entry stays listed.
        return std::filesystem::equivalent(listed, file, ec);
    });
    if (it == m_cardFiles.end()) {
        return false;
    }
    m_cardFiles.erase(it);
    return true;
}

}  // namespace lv::app
