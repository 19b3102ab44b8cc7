// Finishing, the searchable-PDF run with the recognition library but no engine, name checks and
// marker keywords.
#include "ScanJobFixture.h"

#include "lvcore/OcrLibraryState.h"
#include "lvscanjob/LvScanJob.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace lv::test;
using lv::scanjob::pdfPageCount;

// Drives the end of a scan job and checks what it leaves behind in the recorded interface lines,
// the recorded window events and the save folder. The tests store generated faces with saveFace,
// finish through doScanFinish or finishStoppedJob, and then compare those three. Finishing closes
// the settings store, so a test that loops over cases calls configure() and scanning() again for
// each round and resets the job's counters where file names matter. The marker keyword test at the
// end needs no job and calls the keyword functions directly.
class ScanFinish : public ScanJobFixture
{
protected:
    // A match counts only at the start of a line, so callers can leave off the changing tail of a
    // message.
    bool uiRecorded(const std::string& head) const
    {
        const auto e = log.lines();
        return std::any_of(e.begin(), e.end(),
                           [&](const std::string& l) { return l.rfind(head, 0) == 0; });
    }
    // Looks at every event since the test began, because the recording windows keep them all.
    bool handedOver() const
    {
        const auto e = windows.events();
        return std::any_of(e.begin(), e.end(),
                           [](const std::string& l) { return l.rfind("showDoc", 0) == 0; });
    }
};

TEST_F(ScanFinish, AZeroByteResultIsDroppedAndDiskFullShown)
{
    set(kCfgFileFormat, 2);
    ASSERT_EQ(0, saveFace(0, true));
    // The file is emptied after saveFace has reported success and before the finish, so only the
    // finish can notice it.
    fs::resize_file(saveFolder / "Scan001.jpg", 0);  // the disk filled while it was written
    job->doScanFinish();
    EXPECT_TRUE(uiRecorded("alert Lumivane Manager | DiskFull"))
        << ::testing::PrintToString(log.lines());
    EXPECT_FALSE(handedOver());
    EXPECT_TRUE(savedFiles().empty());
    EXPECT_TRUE(sc->job().resultFiles().empty());
}

TEST_F(ScanFinish, AJobOfBlankPagesEndsWith97AndHandsNothingOver)
{
    // An empty sheet at position 1 with no saveFace call gives the job a sheet but no result file.
    sc->job().sheets().put(LV_SHEET_IMG{}, 1);
    job->doScanFinish();
    EXPECT_EQ(97u, sc->job().lastReturn());
    EXPECT_TRUE(sc->job().allWhitePageError());
    EXPECT_TRUE(windows.events().empty());
}

TEST_F(ScanFinish, ContinueScanKeepsTheJobOpenAndDiscardDeletesItsFiles)
{
    set(kCfgContinueScan, 1);
    ASSERT_EQ(0, saveFace(0, true));
    job->doScanFinish();
    // Comparing the whole list also proves that no hand-over was recorded beside the window.
    EXPECT_EQ(std::vector<std::string>{"continueScanWindow 39 0"}, windows.events());
    EXPECT_TRUE(sc->job().scanCanceled());
    EXPECT_TRUE(sc->job().pdfOpen());
    // Discard is what deletes the files; with the default answer they are kept, as the viewer test
    // below relies on.
    job->finishStoppedJob({.discard = true});
    EXPECT_TRUE(savedFiles().empty());
    EXPECT_FALSE(handedOver());
    EXPECT_FALSE(sc->job().pdfOpen());
}

TEST_F(ScanFinish, TheJobKeepsTheCropReportSwitchItStartedWith)
{
    // Both directions are run so that neither a fixed default nor the store's current value can
    // pass.
    for (const bool atStart : {true, false}) {
        SCOPED_TRACE(atStart ? "on as the job started" : "off as the job started");
        configure();
        scanning();
        ASSERT_EQ(0, NConfigMethods::SetCropReport(atStart ? 1 : 0));
        sc->takeJobSettings();  // the job starts
        ASSERT_EQ(0, saveFace(0, true));
        // The store now holds the opposite of what the job took. Changing this through the
        // fixture's set() would not do, since set() calls takeJobSettings() and the job would take
        // the new value.
        ASSERT_EQ(0, NConfigMethods::SetCropReport(atStart ? 0 : 1));  // turned meanwhile
        job->doScanFinish();
        ASSERT_TRUE(windows.lastHandOver().has_value());
        EXPECT_EQ(atStart, windows.lastHandOver()->cropReport);
    }
}

TEST_F(ScanFinish, SearchableRunWithoutAnEngineDeliversTheUnsearchableFiles)
{
    struct Case
    {
        const char* name;
        fs::path libDir;
        bool stop;
    };
    const Case cases[] = {
        {"library_without_engines", LV_OCRHUB_LIB_DIR, false},
        {"library_without_engines_stopped", LV_OCRHUB_LIB_DIR, true},
        {"no_library", m_home.root() / "no-lib", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configure();  // finishing closed the store
        set(kCfgPDFSearchable, 1);
        set(kCfgPDFLagOcr, 10);
        lv::paths::setLibDirForTesting(c.libDir);
        // Clearing the loader's state makes each round look for the library again, in that round's
        // directory.
        g_pDLLModule = nullptr;
        g_bIsLoadLibrary = false;
        for (const fs::path& f : fs::directory_iterator(saveFolder)) {
            fs::remove(f);
        }
        scanning();
        // The same job object serves all rounds, so its counters and file lists go back to empty
        // and numbering starts at Scan001 again.
        sc->job().setPageCount(0);
        sc->job().setFileNumber(0);
        sc->job().setResultFiles({});
        sc->job().setFinalFiles({});
        ASSERT_EQ(0, saveFace(0, true));
        ASSERT_EQ(0, saveFace(0, false));
        // Front and back share one final file because the profile does not split files.
        ASSERT_EQ(1u, sc->job().finalFiles().size());
        // a file of the user appears under the final name during the scan
        writeText(sc->job().finalFiles()[0], "the user's own");
        job->doScanFinish();
        if (c.stop) {
            job->DoCancelSearchablePDF();
        }
        // The worker has to be done before the test calls makeSearchablePDF() itself on its own
        // thread.
        job->joinSearchableWorker();
        EXPECT_EQ(MonitorCommandID::SearchablePDFInitError, job->makeSearchablePDF());
        job->DoSearchablePDFError();
        EXPECT_TRUE(uiRecorded("alert Lumivane Manager | FailToInitOCREngine -51"))
            << ::testing::PrintToString(log.lines());
        // The user's file keeps Scan001.pdf, so the job's two pages go to the same stem with 000
        // appended.
        const std::vector<fs::path> expected = {"Scan001.pdf", "Scan001000.pdf"};
        EXPECT_EQ(expected, savedFiles());
        EXPECT_EQ(2, pdfPageCount(saveFolder / "Scan001000.pdf"));
        EXPECT_EQ(-1, pdfPageCount(saveFolder / "Scan001.pdf"));  // untouched
        EXPECT_TRUE(handedOver());
    }
    // The library directory and module pointer are global and would carry over into later tests.
    lv::paths::setLibDirForTesting({});
    g_pDLLModule = nullptr;
}

// The profile's viewer is opened while the scan runs; when it cannot be opened the job ends
// with error 37 at either way of finishing instead of handing the files to a viewer that is
// not there.
TEST_F(ScanFinish, AViewerThatFailedToOpenDuringTheScanEndsTheJobWith37)
{
    presenter.setEndJobOnError(false);  // the error window waits for its answer
    const fs::path viewer = m_home.root() / "Viewer.app";
    struct Case
    {
        const char* name;
        bool viewerThere;
        bool atWindow;  // finished by a window's answer rather than by the scanner
    };
    const Case cases[] = {
        {"missing_viewer_scan_end", false, false},
        {"missing_viewer_window_end", false, true},
        {"viewer_scan_end", true, false},
        {"viewer_window_end", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configure();  // finishing closed the store
        fs::remove_all(viewer);
        if (c.viewerThere) {
            fs::create_directories(viewer);
        }
        // The viewer is registered in every round, even when its folder is missing, so only its
        // presence on disk differs.
        ASSERT_EQ(0, NConfigMethods::SetPredefAppListConfig(1, 51, "Viewer", viewer.string()));
        set(kCfgApplicationID, 51);
        set(kCfgNonViewer, 0);
        for (const fs::path& f : fs::directory_iterator(saveFolder)) {
            fs::remove(f);
        }
        log.clear();
        // The log can be cleared but the window events cannot, so the count before the round marks
        // where its own events begin.
        const std::size_t earlier = windows.events().size();
        ui->runStarts(false);
        scanning();
        sc->job().setPageCount(0);
        sc->job().setFileNumber(0);
        sc->job().setResultFiles({});
        ASSERT_EQ(0, saveFace(0, true));
        ui->doUpdateScanStatus(MonitorCommandID::StatusImageHandling);
        if (c.atWindow) {
            job->finishStoppedJob({});
        } else {
            job->doScanFinish();
        }
        EXPECT_EQ(!c.viewerThere, uiRecorded("openErrorWindow 37 0 caution"))
            << ::testing::PrintToString(log.lines());
        EXPECT_EQ(c.viewerThere, uiRecorded("launch " + viewer.string()));
        // Counts instead of asking yes or no, so that a second hand-over of the same files fails
        // the test.
        const auto handed = [&] {
            const auto e = windows.events();
            return std::count_if(e.begin() + static_cast<std::ptrdiff_t>(earlier), e.end(),
                                 [](const std::string& l) { return l.rfind("showDoc", 0) == 0; });
        };
        // With the viewer missing, nothing may be handed over until the error window has been
        // answered.
        EXPECT_EQ(c.viewerThere ? 1 : 0, handed()) << ::testing::PrintToString(windows.events());
        if (!c.viewerThere) {
            // the window's finish ends the job with the files kept and offered once
            presenter.finishErrorWindow();
            EXPECT_EQ(1, handed()) << ::testing::PrintToString(windows.events());
            EXPECT_EQ(std::vector<fs::path>{"Scan001.pdf"}, savedFiles());
        }
    }
}

TEST_F(ScanFinish, SearchableFinalNamesAreMadeUnique)
{
    std::vector<fs::path> names = {"/s/a.pdf", "/s/A.PDF", "/s/a.pdf", "/s/b.pdf"};
    LvScanJob::validateSearchablePDFNameArray(&names);
    // A.PDF equals a.pdf when case is ignored, so it becomes a000.pdf; the third name finds that
    // taken and gets 001. The order of the list stays.
    const std::vector<fs::path> expected = {"/s/a.pdf", "/s/a000.pdf", "/s/a001.pdf", "/s/b.pdf"};
    EXPECT_EQ(expected, names);
}

TEST(MarkerKeywords, ResultCodesBecomeKeywords)
{
    // Lets the cases be written as text: | stands for 0xFFFE, which closes an area, and ~ for
    // 0xFFFF, which leaves no trace in the keyword.
    auto codes = [](const std::string& text) {
        std::vector<std::uint32_t> out;
        for (const unsigned char ch : text) {
            out.push_back(ch == '|' ? 0xFFFE : ch == '~' ? 0xFFFF : ch);
        }
        return out;
    };
    struct Case
    {
        const char* text;
        std::vector<std::string> keywords;
    };
    // A comma followed by a space separates keywords while a bare comma stays inside one. Line
    // breaks are dropped, so "be\nta" gives beta and an area of nothing else gives no keyword.
    const Case cases[] = {
        {"alpha, beta|", {"alpha", "beta"}},   {"alpha,beta|", {"alpha,beta"}}, {"\n\n|", {}},
        {"al~pha|be\nta|", {"alpha", "beta"}}, {"one|two", {"one", "two"}},  // an unclosed last
                                                                             // area still counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<std::uint32_t> data = codes(c.text);
        std::vector<std::string> keywords;
        lv::scanjob::appendMarkerKeywords(data.data(), data.size(), &keywords);
        EXPECT_EQ(c.keywords, keywords);
    }
    // The blank entry is dropped and the 100 b's are cut to 55, which with the 200 a's ahead of
    // them makes 255 characters.
    const std::vector<std::string> limited =
        lv::scanjob::limitKeywords({std::string(200, 'a'), "  ", std::string(100, 'b')});
    ASSERT_EQ(2u, limited.size());
    EXPECT_EQ(std::string(55, 'b'), limited[1]);
}

}  // namespace
