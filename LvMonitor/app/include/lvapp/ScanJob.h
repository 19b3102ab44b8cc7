// The state of one scan job, and its only home: what its runs counted, the files it wrote,
// its sheets, the result PDF being written with its size estimate, the page the windows show,
// the pages held for the multi-feed review and the flags its steps pass to one another. The
// scan controller owns one ScanJob; the job's steps (lvscanjob/LvScanJob.h, which names the
// job's parts) reach it through ScanJobHost::job(), the windows and the device port through
// the controller's job().
//
// Threads: the counters and flags are read from any thread. The file lists and the card
// files are written by the page steps (transfer thread) while a run is going and by the main
// thread between runs; nothing reads them on another thread while a run writes them. The open
// PDF and the held pages belong to the thread that saves pages.
#pragma once

#include "lvcore/PdfPage.h"
#include "lvdevctl/ScanControllerPort.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

namespace lv::app {

/// Scan types of a run (LvScanController::doScan).
enum ScanType : std::uint32_t
{
    kScanAsSet = 0,
    kScanDuplex = 1,
    kScanSimplex = 2,
};

/// Card settings of the run (card mode and its compression level).
struct CardRunSettings
{
    std::int32_t CARD_MODE_VALID = 0;
    std::uint8_t COMPRESS_LEVEL = 0;
};

/// A page of the job: its place among the job's pages (from 1) and the face it was scanned
/// from, its sheet counted over the job from 1 (0: not known) and its side.
struct JobPage
{
    int page = 0;
    std::uint32_t sheet = 0;
    bool front = true;
    bool operator==(const JobPage&) const = default;
};

/// A result whose save folder could not take it.
struct FolderFailure
{
    std::int32_t code = 0;         // kPdfFolderNotWritable or kPdfFolderGone
    std::filesystem::path name;    // where the result belonged
    std::filesystem::path placed;  // where its pages are, or empty
};

class ScanJob
{
public:
    using Path = std::filesystem::path;

    ScanJob() = default;
    /// Ends an open result PDF and frees the held pages.
    ~ScanJob();
    ScanJob(const ScanJob&) = delete;
    ScanJob& operator=(const ScanJob&) = delete;

    /// What a new job starts from: no files, no card files, counts and flags cleared (the
    /// sheets are released by the job's steps, which also remove their files).
    void resetForNewJob();
    /// What every run of the job starts from, new or continued.
    void startRun(std::uint32_t scanType);

    // ---- Result files: the file each page went to and, for searchable PDF, its final name
    const std::vector<Path>& resultFiles() const { return m_resultFiles; }
    const std::vector<Path>& finalFiles() const { return m_finalFiles; }
    void addResultFile(const Path& file) { m_resultFiles.push_back(file); }
    void addFinalFile(const Path& file) { m_finalFiles.push_back(file); }
    void setResultFiles(std::vector<Path> files) { m_resultFiles = std::move(files); }
    void setFinalFiles(std::vector<Path> files) { m_finalFiles = std::move(files); }
    void setFinalFile(std::size_t index, const Path& file) { m_finalFiles.at(index) = file; }
    /// The removals below also drop the files' recovery notes: the job is done with them.
    void popResultFile();
    void popFinalFile() { m_finalFiles.pop_back(); }
    /// Drops the result file at index and its final name when it has one.
    void eraseResultFile(std::size_t index);
    /// The searchable copies became the results; no final names are pending.
    void adoptFinalFiles();
    void clearFiles();

    // ---- Card files written by the business-card pages
    const std::vector<Path>& cardFiles() const { return m_cardFiles; }
    void addCardFile(const Path& file) { m_cardFiles.push_back(file); }
    /// Removes the card file that is the same file as `file` from the list; false when none is.
    bool forgetCardFile(const Path& file);
    void clearCardFiles() { m_cardFiles.clear(); }
    const CardRunSettings& cardSettings() const { return m_cardSettings; }
    void setCardModeValid(std::int32_t valid) { m_cardSettings.CARD_MODE_VALID = valid; }
    void setCardCompressLevel(std::uint8_t level) { m_cardSettings.COMPRESS_LEVEL = level; }

    // ---- Sheets of the job (their own lock)
    LvSheetArray& sheets() { return m_sheets; }
    const LvSheetArray& sheets() const { return m_sheets; }

    // ---- Counts
    std::uint32_t pageCount() const { return m_pageCount.load(); }
    void setPageCount(std::uint32_t count) { m_pageCount = count; }
    /// Counts a saved page; the new count.
    std::uint32_t countPage() { return ++m_pageCount; }
    /// Takes back a page that was counted but not saved.
    void uncountPage() { --m_pageCount; }
    std::int32_t scannedPaperCount() const { return m_scannedPaperCount.load(); }
    void setScannedPaperCount(std::int32_t count) { m_scannedPaperCount = count; }
    void addScannedPapers(std::int32_t count) { m_scannedPaperCount += count; }
    std::int32_t fileNumber() const { return m_fileNumber.load(); }
    void setFileNumber(std::int32_t number) { m_fileNumber = number; }
    /// The number of the next file name.
    std::int32_t nextFileNumber() { return ++m_fileNumber; }
    /// Where this run's sheets start in the sheet array, and how many runs followed a
    /// multi-fed sheet the user deleted (the sheets of those runs get status 3).
    std::int32_t runSheetStart() const { return m_runSheetStart.load(); }
    void setRunSheetStart(std::int32_t index) { m_runSheetStart = index; }
    std::int32_t runSheetCount() const { return m_runSheetCount.load(); }
    void setRunSheetCount(std::int32_t count) { m_runSheetCount = count; }
    std::int32_t latestScanCount() const { return m_latestScanCount.load(); }
    void setLatestScanCount(std::int32_t count) { m_latestScanCount = count; }
    void addLatestScan() { ++m_latestScanCount; }
    /// The sheet the run's face in hand belongs to.
    std::size_t currentSheetIndex() const
    {
        return static_cast<std::size_t>(m_runSheetStart.load() + m_latestScanCount.load());
    }
    /// A continued run starts after the sheets of the run before.
    void startNextRun() { m_runSheetStart += m_latestScanCount.load(); }
    /// Bytes the job's files take (the free-space checks and the 1 GiB rule).
    std::uint32_t scanFileSize() const { return m_scanFileSize.load(); }
    void setScanFileSize(std::uint32_t bytes) { m_scanFileSize = bytes; }
    void addScanFileSize(std::uint32_t bytes) { m_scanFileSize += bytes; }

    // ---- The result PDF being written (the page-saving thread) and its running totals
    PdfContextRef& openPdf() { return m_openPdf; }
    bool pdfOpen() const { return m_openPdf != nullptr; }
    /// The open PDF's expected size (any thread: the device threads pace the scan by it).
    std::uint32_t pdfSimilarSize() const { return m_pdfSimilarSize.load(); }
    bool pdfMakeThreadLock() const { return m_pdfMakeThreadLock.load(); }
    /// The totals a page adds to, and takes back after it.
    PdfFileTotals pdfTotals() const;
    void setPdfTotals(const PdfFileTotals& totals);
    /// A new result PDF starts from the expected size and no page data.
    void startPdfTotals(std::uint32_t similarSize);

    // ---- Scan types
    std::uint32_t lastScanType() const { return m_lastScanType.load(); }
    std::uint32_t nowScanType() const { return m_nowScanType.load(); }
    void setNowScanType(std::uint32_t type) { m_nowScanType = type; }

    // ---- Outcome
    bool scanCanceled() const { return m_scanCanceled.load(); }
    void setScanCanceled(bool canceled) { m_scanCanceled = canceled; }
    bool absoluteError() const { return m_absoluteError.load(); }
    void setAbsoluteError(bool on) { m_absoluteError = on; }
    bool scanOrProcessing() const { return m_scanOrProcessing.load(); }
    void setScanOrProcessing(bool on) { m_scanOrProcessing = on; }
    std::uint32_t lastReturn() const { return m_lastReturn.load(); }
    void setLastReturn(std::uint32_t code) { m_lastReturn = code; }
    std::int32_t saveImageError() const { return m_saveImageError.load(); }
    /// The save error of the multi-fed page the multi-feed review kept (0: none).
    void setSaveImageError(std::int32_t code) { m_saveImageError = code; }
    bool combineFileError() const { return m_combineFileError.load(); }
    void setCombineFileError(bool on) { m_combineFileError = on; }
    bool allWhitePageError() const { return m_allWhitePageError.load(); }
    void setAllWhitePageError(bool on) { m_allWhitePageError = on; }
    /// The K6200's A3 carrier-sheet state (any thread): 0 no half kept, 2 half 1 kept,
    /// 1 half 2 kept, 3 the pair complete.
    std::int32_t scanFinishFlag() const { return m_scanFinishFlag.load(); }
    void setScanFinishFlag(std::int32_t flag) { m_scanFinishFlag = flag; }
    /// The kept A3 half (any thread).
    LvA3Half& previousFace() { return m_previousFace; }
    const LvA3Half& previousFace() const { return m_previousFace; }

    // ---- The page the windows show: the last saved page's image file, the one kept for the
    // ---- error window (empty: none) and whether the page was blank (any thread)
    Path thumbNail() const;
    Path thumbNailForErrWnd() const;
    bool thumbNailBlank() const { return m_thumbNailBlank.load(); }
    /// Both names become `file`.
    void setThumbNail(const Path& file, bool blank);
    /// The last page's name only (the error window keeps its own).
    void setLastThumbNail(const Path& file);
    void setThumbNailBlank(bool blank) { m_thumbNailBlank = blank; }
    /// The last page's name, cleared with the error window's (empty: none, nothing cleared).
    Path takeThumbNail();

    // ---- The faces of the multi-fed sheet, held for the multi-feed review (empty when none
    // ---- is held); valid on the main thread after the page's notification
    LV_PAGE_COMPRESS& heldMultiFeedPage(bool front) { return front ? m_heldFront : m_heldBack; }
    const LV_PAGE_COMPRESS& heldMultiFeedPage(bool front) const
    {
        return front ? m_heldFront : m_heldBack;
    }

    /// The last page's saving result (0: saved).
    std::int32_t lastSaveResult() const { return m_lastSaveResult.load(); }
    void setLastSaveResult(std::int32_t code) { m_lastSaveResult = code; }
    /// The crop report setting as the job's finishing read it.
    std::int32_t cropReport() const { return m_cropReport.load(); }
    void setCropReport(std::int32_t setting) { m_cropReport = setting; }

    // ---- Results their save folder could not take, not told of yet (any thread)
    void addFolderFailure(FolderFailure failure);
    std::vector<FolderFailure> takeFolderFailures();

    // ---- Searchable PDF
    /// The searchable run's copies, by result file, and the final names that hold the plain
    /// result.
    std::vector<Path>& searchableOutputs() { return m_searchableOutputs; }
    std::vector<Path>& placedPlain() { return m_placedPlain; }
    bool searchableEnded() const { return m_searchableEnded.load(); }
    void setSearchableEnded(bool ended) { m_searchableEnded = ended; }
    std::int16_t searchableError() const { return m_searchableError.load(); }
    void setSearchableError(std::int16_t code) { m_searchableError = code; }
    /// The job's pages (from 1) whose text recognition the searchable run stopped because it
    /// took longer than a page may: written by the run's thread before it posts its end, read
    /// on the main thread after.
    std::vector<int>& textCutShort() { return m_textCutShort; }
    const std::vector<int>& textCutShort() const { return m_textCutShort; }
    /// The job's pages whose text the searchable run could not all read surely (the text it
    /// left out shows on the page), with their faces; written and read as textCutShort().
    std::vector<JobPage>& textUnsure() { return m_textUnsure; }
    const std::vector<JobPage>& textUnsure() const { return m_textUnsure; }
    /// The face a saved page's one-page copy came from (written by the page steps as the page
    /// is saved, read after the job's runs), and the face of a copy; sheet 0 when the copy was
    /// not saved by this job.
    void notePageFace(const Path& pageFile, std::uint32_t sheet, bool front);
    JobPage pageFace(const Path& pageFile) const;

    // ---- Page sizes
    bool longPageSizeScan() const { return m_longPageSizeScan.load(); }
    void setLongPageSizeScan(bool on) { m_longPageSizeScan = on; }
    bool supportCustomSize() const { return m_supportCustomSize.load(); }
    void setSupportCustomSize(bool on) { m_supportCustomSize = on; }
    bool customSizeAlertOpen() const { return m_customSizeAlertOpen.load(); }
    void setCustomSizeAlertOpen(bool open) { m_customSizeAlertOpen = open; }
    bool hasBigPage() const { return m_hasBigPage.load(); }
    void markBigPage() { m_hasBigPage = true; }
    /// The last face came from a two-sided scan.
    bool lastDoubleScan() const { return m_lastDoubleScan.load(); }
    void setLastDoubleScan(bool doubleScan) { m_lastDoubleScan = doubleScan; }

private:
    std::vector<Path> m_resultFiles;
    std::vector<Path> m_finalFiles;
    std::vector<Path> m_cardFiles;
    CardRunSettings m_cardSettings;
    LvSheetArray m_sheets;
    std::atomic<std::uint32_t> m_pageCount{0};
    std::atomic<std::int32_t> m_scannedPaperCount{0};
    std::atomic<std::int32_t> m_fileNumber{0};
    std::atomic<std::int32_t> m_runSheetStart{0};
    std::atomic<std::int32_t> m_runSheetCount{0};
    std::atomic<std::int32_t> m_latestScanCount{0};
    std::atomic<std::uint32_t> m_scanFileSize{0};
    std::atomic<std::uint32_t> m_pdfSimilarSize{0};
    std::atomic<bool> m_pdfMakeThreadLock{false};
    std::atomic<std::uint32_t> m_lastScanType{0};
    std::atomic<std::uint32_t> m_nowScanType{0};
    std::atomic<bool> m_scanCanceled{false};
    std::atomic<bool> m_absoluteError{false};
    std::atomic<bool> m_scanOrProcessing{false};
    std::atomic<std::uint32_t> m_lastReturn{0};
    std::atomic<std::int32_t> m_saveImageError{0};
    std::atomic<bool> m_combineFileError{false};
    std::atomic<bool> m_allWhitePageError{false};
    std::atomic<std::int32_t> m_scanFinishFlag{0};
    LvA3Half m_previousFace;
    std::atomic<bool> m_searchableEnded{false};
    std::atomic<std::int16_t> m_searchableError{0};
    std::atomic<bool> m_longPageSizeScan{false};
    std::atomic<bool> m_supportCustomSize{true};
    std::atomic<bool> m_customSizeAlertOpen{false};
    std::atomic<bool> m_hasBigPage{false};
    std::atomic<bool> m_lastDoubleScan{false};
    PdfContextRef m_openPdf = nullptr;
    std::atomic<std::uint64_t> m_pdfSimilarDiskSize{0};
    mutable std::mutex m_thumbMutex;
    Path m_thumbNail;           // guarded by m_thumbMutex
    Path m_thumbNailForErrWnd;  // guarded by m_thumbMutex
    std::atomic<bool> m_thumbNailBlank{false};
    LV_PAGE_COMPRESS m_heldFront;
    LV_PAGE_COMPRESS m_heldBack;
    std::atomic<std::int32_t> m_lastSaveResult{0};
    std::atomic<std::int32_t> m_cropReport{0};
    std::mutex m_folderFailuresMutex;
    std::vector<FolderFailure> m_folderFailures;  // guarded by m_folderFailuresMutex
    std::vector<Path> m_searchableOutputs;
    std::vector<Path> m_placedPlain;
    std::vector<int> m_textCutShort;
    std::vector<JobPage> m_textUnsure;
    std::vector<std::pair<Path, JobPage>> m_pageFaces;
};

}  // namespace lv::app
