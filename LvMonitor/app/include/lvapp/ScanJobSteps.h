// The later steps of a scan job, which the scan controller calls: page arrival (saving
// each page as it comes) and finishing (merging, hand-over, searchable PDF). The scan job
// (lvscanjob) implements them.
#pragma once

#include "lvcore/PdfPage.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>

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
    virtual void scanComplete(ScanJobHost& sc, LV_PAGE_COMPRESS* page, bool isLastPage) = 0;
    /// The same with the saving's result for the device's page processing (0: saved).
    virtual std::int32_t scanCompleteResult(ScanJobHost& sc, LV_PAGE_COMPRESS* page,
                                            bool isLastPage)
    {
        scanComplete(sc, page, isLastPage);
        return 0;
    }
    /// Encodes a face before its hand-over as the saving will (any face thread); the
    /// default prepares nothing.
    virtual void preparePage(ScanJobHost&, LV_PAGE_COMPRESS*) {}
    /// Completes the result PDF that page saving keeps open (main thread, once the device
    /// threads have ended); the default has none.
    virtual void closeResultPdf(ScanJobHost&) {}
    /// Main thread, for 'scfn'.
    virtual void doScanFinish(ScanJobHost& sc) = 0;
    virtual void releaseSheetArray(ScanJobHost& sc, bool all) = 0;
    /// Ends a job that stopped at a window (main thread), as the options say.
    virtual void finishStoppedJob(ScanJobHost& sc, const FinishOptions& options) = 0;
    /// Marks every sheet as kept across a continued scan.
    virtual void setSheetIMGStatusWhenContinueScan(ScanJobHost& sc) = 0;
    virtual void cleanSheetArray(ScanJobHost& sc) = 0;
    virtual void removeSheetImageWithIndex(ScanJobHost& sc, std::int32_t index) = 0;
    virtual void DoCancelSearchablePDF(ScanJobHost& sc) = 0;
    /// Shut-down: a searchable-PDF run that still goes is stopped and its worker joined, so
    /// that nothing of it uses the job's temporary folders or the recognition library once
    /// this returns (the plain result is in place already). The default runs none.
    virtual void stopSearchableRun(ScanJobHost&) {}
    virtual void DoSearchablePDFFinish(ScanJobHost& sc) = 0;
    virtual void DoSearchablePDFError(ScanJobHost& sc) = 0;
    virtual void DoCreatThreadError(ScanJobHost& sc) = 0;
    /// The program ends: the results whose save folder could not take them and that the user
    /// has not been told of are kept to be told at the next start. The default has none.
    virtual void keepFolderFailuresForNextStart(ScanJobHost&) {}
    /// Bytes the job's result files still need in the save folder: their real sizes, less
    /// those already there (main thread). The default counts none.
    virtual std::uint64_t roomNeeded(ScanJobHost&) const { return 0; }

    // ---- The multi-feed review's work on the held multi-fed page and the sheets (main
    // ---- thread, while no run goes on)
    /// Saves the held multi-fed faces, front then back, as pages of the job; each saved
    /// face is freed. 0, or the first face's save error (that face and the ones after it
    /// stay held). The default holds none.
    virtual std::int32_t saveHeldMultiFeedPage(ScanJobHost&) { return 0; }
    /// Frees the held multi-fed faces, back first.
    virtual void discardHeldMultiFeedPage(ScanJobHost&) {}
    /// Removes the sheet at index from the array with its six files (the files stay in
    /// delete-file mode).
    virtual void deleteSheetWithFiles(ScanJobHost&, std::size_t) {}
    /// The last page's thumbnail chosen again from the sheets: the last sheet with a page
    /// file gives it (its front when it has both).
    virtual void chooseThumbNailFromSheets(ScanJobHost&) {}
};

}  // namespace lv::app
