// The later steps of a scan job, which the scan controller, the application delegate and the
// coordinator ask of it: page arrival (saving each page as it comes) and finishing (merging,
// hand-over, searchable PDF). The scan job (lvscanjob) implements them; each job's steps are
// built once with their host, the scan controller, which owns them (ScanJobStepsMaker).
#pragma once

#include "lvcore/PdfPage.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace lv::app {

class ScanJobHost;

/// How a job that stopped at a window (the continue-scan, error, alert or multi-feed window)
/// ends.
struct FinishOptions
{
    /// Every sheet and its files go; nothing is merged or handed over.
    bool discard = false;
    /// The kept sheets are merged and handed over; false: the job ends with its files where
    /// they are.
    bool handOver = true;
    /// Every sheet counts as kept, those of the run the user ended at the continue-scan
    /// window included.
    bool keepEverySheet = false;
};

class ScanJobSteps
{
public:
    virtual ~ScanJobSteps() = default;
    /// A finished face from the transfer thread (page null and last: the run ended).
    virtual void scanComplete(LV_PAGE_COMPRESS* page, bool isLastPage) = 0;
    /// The same with the saving's result for the device's page processing (0: saved).
    virtual std::int32_t scanCompleteResult(LV_PAGE_COMPRESS* page, bool isLastPage)
    {
        scanComplete(page, isLastPage);
        return 0;
    }
    /// Encodes a face before its hand-over as the saving will (any face thread); the
    /// default prepares nothing.
    virtual void preparePage(LV_PAGE_COMPRESS*) {}
    /// Completes the result PDF that page saving keeps open (main thread, once the device
    /// threads have ended); the default has none.
    virtual void closeResultPdf() {}
    /// Main thread, for 'scfn'.
    virtual void doScanFinish() = 0;
    virtual void releaseSheetArray(bool all) = 0;
    /// Ends a job that stopped at a window, or whose searchable run ended (main thread), as
    /// the options say. This step is the job's finishScan:isIMFRValidate:isLaunchApp:
    /// under a name of its own: `discard` is its first flag and `handOver` its launch flag;
    /// its middle flag, which nothing reads, has no counterpart, and `keepEverySheet` marks
    /// the sheets kept first (setSheetIMGStatusWhenContinueScan), as the continue-scan
    /// window's finish does.
    virtual void finishStoppedJob(const FinishOptions& options) = 0;
    /// Marks every sheet as kept across a continued scan.
    virtual void setSheetIMGStatusWhenContinueScan() = 0;
    virtual void cleanSheetArray() = 0;
    virtual void removeSheetImageWithIndex(std::int32_t index) = 0;
    virtual void DoCancelSearchablePDF() = 0;
    /// Shut-down: a searchable-PDF run that still goes is stopped and its worker joined, so
    /// that nothing of it uses the job's temporary folders or the recognition library once
    /// this returns (the plain result is in place already). The default runs none.
    virtual void stopSearchableRun() {}
    virtual void DoSearchablePDFFinish() = 0;
    virtual void DoSearchablePDFError() = 0;
    virtual void DoCreatThreadError() = 0;
    /// The program ends: the results whose save folder could not take them and that the user
    /// has not been told of are kept to be told at the next start. The default has none.
    virtual void keepFolderFailuresForNextStart() {}
    /// Bytes the job's result files still need in the save folder: their real sizes, less
    /// those already there (main thread). The default counts none.
    virtual std::uint64_t roomNeeded() const { return 0; }

    // ---- The multi-feed review's work on the held multi-fed page and the sheets (main
    // ---- thread, while no run goes on)
    /// Saves the held multi-fed faces, front then back, as pages of the job; each saved
    /// face is freed. 0, or the first face's save error (that face and the ones after it
    /// stay held). The default holds none.
    virtual std::int32_t saveHeldMultiFeedPage() { return 0; }
    /// Frees the held multi-fed faces, back first.
    virtual void discardHeldMultiFeedPage() {}
    /// Removes the sheet at index from the array with its six files (the files stay in
    /// delete-file mode).
    virtual void deleteSheetWithFiles(std::size_t) {}
    /// The last page's thumbnail chosen again from the sheets: the last sheet with a page
    /// file gives it (its front when it has both).
    virtual void chooseThumbNailFromSheets() {}
};

/// Builds the steps of the jobs of `host`, bound to it for their whole life. The scan
/// controller calls it once, as it is built, so the application never names the scan job's
/// library: the program that composes both passes the maker in.
using ScanJobStepsMaker = std::function<std::unique_ptr<ScanJobSteps>(ScanJobHost& host)>;

}  // namespace lv::app
