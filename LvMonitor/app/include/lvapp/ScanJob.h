// The state of one scan job: what its runs counted, the files it wrote, its sheets and the
// flags its steps pass to one another. The scan controller owns one ScanJob; the job's
// steps, the windows and the device port reach it through the controller's job().
//
// Threads: the counters and flags are read from any thread. The file lists and the card
// files are written by the page steps (transfer thread) while a run is going and by the main
// thread between runs; nothing reads them on another thread while a run writes them.
#pragma once

#include "lvdevctl/ScanControllerPort.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace lv::app {

/// Card settings of the run (card mode and its compression level).
struct CardRunSettings
{
    std::int32_t CARD_MODE_VALID = 0;
    std::uint8_t COMPRESS_LEVEL = 0;
};

class ScanJob
{
public:
    using Path = std::filesystem::path;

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
    std::uint32_t pdfSimilarSize() const { return m_pdfSimilarSize.load(); }
    void setPdfSimilarSize(std::uint32_t bytes) { m_pdfSimilarSize = bytes; }
    bool pdfMakeThreadLock() const { return m_pdfMakeThreadLock.load(); }
    void setPdfMakeThreadLock(bool locked) { m_pdfMakeThreadLock = locked; }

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

    // ---- Searchable PDF
    bool searchableEnded() const { return m_searchableEnded.load(); }
    void setSearchableEnded(bool ended) { m_searchableEnded = ended; }
    std::int16_t searchableError() const { return m_searchableError.load(); }
    void setSearchableError(std::int16_t code) { m_searchableError = code; }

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
};

}  // namespace lv::app
