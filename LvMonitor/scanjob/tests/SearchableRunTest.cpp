// The searchable-PDF run against a recognition library that writes its outputs: the final
// files, when a temporary input may go, the progress the window follows, and the outcomes
// of a library that fails.
#include "ScanJobFixture.h"

#include "lvcore/OcrLibraryState.h"
#include "lvcore/TempFiles.h"
#include "lvmonitor/AppState.h"
#include "lvplat/DynamicLibrary.h"
#include "lvscanjob/LvScanJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace {

using namespace lv::test;
using lv::scanjob::pdfPageCount;
using lv::scanjob::searchableProgress;

class SearchableRun : public ScanJobFixture
{
protected:
    void SetUp() override
    {
        ScanJobFixture::SetUp();
        lv::paths::setLibDirForTesting(LV_TEST_OCRHUB_DIR);
        resetLibraryState();
    }

    void TearDown() override
    {
        job->joinSearchableWorker();
        resetLibraryState();
        lv::paths::setLibDirForTesting({});
        lv::app::DELETE_FILE_MODE = 0;
        ScanJobFixture::TearDown();
    }

    static void resetLibraryState()
    {
        g_pDLLModule = nullptr;  // the loader keeps the library; the next run opens it again
        g_bIsLoadLibrary = false;
        ABBYY_exist = false;
        ANALYSIS_exist = false;
    }

    void script(short result, bool truncate)
    {
        using Fn = void (*)(short, int);
        void* module = lv::plat::openLibrary(fs::path(LV_TEST_OCRHUB_DIR) / "libOCRHub.so",
                                             lv::plat::kOpenNow | lv::plat::kOpenLocal);
        ASSERT_NE(nullptr, module);
        const auto fn = lv::plat::findFunction<Fn>(module, "TestOcrHub_script");
        ASSERT_NE(nullptr, fn);
        fn(result, truncate ? 1 : 0);
        m_module = module;
    }

    std::array<int, 5> lastRun() const
    {
        using Fn = void (*)(int*);
        std::array<int, 5> values{};
        const auto fn = lv::plat::findFunction<Fn>(m_module, "TestOcrHub_lastRun");
        EXPECT_NE(nullptr, fn);
        if (fn != nullptr) {
            fn(values.data());
        }
        return values;
    }

    /// A two-page searchable job saved and finished: the run has been started.
    void scanTwoPages()
    {
        set(kCfgPDFSearchable, 1);
        set(kCfgPDFLagOcr, 10);
        set(kCfgPDFPageOcr, 0);
        LV_SHEET_IMG sheet;  // a scanned sheet has its preview
        sheet.frontPreviewFile = m_home.home() / "preview.jpg";
        writeText(sheet.frontPreviewFile, "preview");
        sc->job().sheets().put(sheet, 1);
        ASSERT_EQ(0, saveFace(0, true));
        ASSERT_EQ(0, saveFace(0, false));
        ASSERT_EQ(1u, sc->job().finalFiles().size());
        ASSERT_EQ(1u, sc->job().resultFiles().size());
        m_final = sc->job().finalFiles()[0];
        m_input = sc->job().resultFiles()[0];
        job->doScanFinish();
        job->joinSearchableWorker();
    }

    /// The job's files went to the application: the final file among them.
    bool handedOver(const fs::path& file) const
    {
        const auto e = windows.events();
        return std::any_of(e.begin(), e.end(), [&](const std::string& l) {
            return l.rfind("showDoc", 0) == 0 && l.find(file.string()) != std::string::npos;
        });
    }
    bool alerted() const
    {
        const auto e = log.lines();
        return std::any_of(e.begin(), e.end(),
                           [](const std::string& l) { return l.rfind("alert", 0) == 0; });
    }
    void* m_module = nullptr;
    fs::path m_final;
    fs::path m_input;
};

TEST_F(SearchableRun, CompleteOutputsBecomeTheFilesAndOnlyThenTheInputsGo)
{
    struct Case
    {
        const char* name;
        bool truncate;   // the library leaves an unfinished output
        bool keepFiles;  // "DeleteFileMode"
    };
    const Case cases[] = {
        {"complete", false, false},
        {"unfinished_output", true, false},
        {"files_kept", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configure();
        scanning();
        resetLibraryState();
        script(0, c.truncate);
        lv::app::DELETE_FILE_MODE = c.keepFiles ? 1 : 0;
        searchableProgress().reset();
        sc->job().setPageCount(0);
        sc->job().setFileNumber(0);
        for (const fs::path& f : fs::directory_iterator(saveFolder)) {
            fs::remove(f);
        }
        scanTwoPages();  // the worker's run
        // one input, both one-page files, no split, the profile's language, every page
        EXPECT_EQ((std::array<int, 5>{1, 2, 0, 10, 0}), lastRun());
        EXPECT_EQ(1, searchableProgress().values().file);
        EXPECT_EQ(2, searchableProgress().values().page);
        EXPECT_EQ(2, searchableProgress().values().filePages);
        EXPECT_EQ(4.0, searchableProgress().values().step);
        EXPECT_EQ(1, lv::core::appState().iCancelPDFs.load());

        job->DoSearchablePDFFinish();  // as 'Comp' arrives
        EXPECT_EQ(2, pdfPageCount(m_final));
        EXPECT_EQ(c.keepFiles, fs::exists(m_input));
        EXPECT_EQ(c.keepFiles, fs::exists(m_input.parent_path()));
        EXPECT_TRUE(sc->job().finalFiles().empty());
        EXPECT_TRUE(handedOver(m_final));
        EXPECT_FALSE(alerted());
        const std::vector<fs::path> expected = {m_final.filename()};
        EXPECT_EQ(expected, savedFiles());
    }
}

// Pages whose reading the library stopped at the time a page may take reach the hand-over,
// which names them at the scan's end; the next job's run starts without them.
TEST_F(SearchableRun, PagesWhoseReadingWasStoppedReachTheHandOver)
{
    for (const std::vector<int>& overrun : {std::vector<int>{2}, std::vector<int>{}}) {
        SCOPED_TRACE(overrun.size());
        configure();
        scanning();
        resetLibraryState();
        script(0, false);
        using Fn = void (*)(const int*, int);
        const auto fn = lv::plat::findFunction<Fn>(m_module, "TestOcrHub_overrun");
        ASSERT_NE(nullptr, fn);
        fn(overrun.data(), static_cast<int>(overrun.size()));
        sc->job().setPageCount(0);
        sc->job().setFileNumber(0);
        scanTwoPages();
        job->DoSearchablePDFFinish();
        ASSERT_TRUE(windows.lastHandOver().has_value());
        EXPECT_EQ(overrun, windows.lastHandOver()->textCutShort);
        EXPECT_TRUE(handedOver(m_final));
    }
}

// Pages whose text the library could not all read surely reach the hand-over by the face
// they were scanned from (the job's two pages are sheet 1's front and back); a page the job
// did not save is named by its place; the next job's run starts without them.
TEST_F(SearchableRun, PagesWhoseTextWasNotReadSurelyReachTheHandOverByTheirFaces)
{
    using lv::app::JobPage;
    struct Case
    {
        std::vector<int> unsure;
        std::vector<JobPage> named;
    };
    const Case cases[] = {
        {{2}, {JobPage{2, 1, false}}},
        {{1, 2}, {JobPage{1, 1, true}, JobPage{2, 1, false}}},
        {{3}, {JobPage{3, 0, true}}},  // no such page in the job
        {{}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unsure.size());
        configure();
        scanning();
        resetLibraryState();
        script(0, false);
        using Fn = void (*)(const int*, int);
        const auto fn = lv::plat::findFunction<Fn>(m_module, "TestOcrHub_unsure");
        ASSERT_NE(nullptr, fn);
        fn(c.unsure.data(), static_cast<int>(c.unsure.size()));
        sc->job().setPageCount(0);
        sc->job().setFileNumber(0);
        scanTwoPages();
        job->DoSearchablePDFFinish();
        ASSERT_TRUE(windows.lastHandOver().has_value());
        EXPECT_EQ(c.named, windows.lastHandOver()->textUnsure);
        EXPECT_TRUE(windows.lastHandOver()->textCutShort.empty());
        EXPECT_TRUE(handedOver(m_final));
    }
}

TEST_F(SearchableRun, FailedRunsDeliverTheUnsearchableFiles)
{
    struct Case
    {
        const char* name;
        short result;
        std::uint32_t lastReturn;
        bool alert;
    };
    const Case cases[] = {
        {"no_space", 9, lv::app::kErrSearchableNoSpace, false},
        {"engine_failure", 5, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configure();
        scanning();
        resetLibraryState();
        script(c.result, false);
        sc->job().setLastReturn(0);
        sc->job().setSearchableError(0);
        sc->job().setCombineFileError(false);
        sc->job().setPageCount(0);
        sc->job().setFileNumber(0);
        for (const fs::path& f : fs::directory_iterator(saveFolder)) {
            fs::remove(f);
        }
        scanTwoPages();
        EXPECT_EQ(MonitorCommandID::SearchablePDFInitError, job->makeSearchablePDF());
        EXPECT_EQ(c.result, sc->job().searchableError());
        EXPECT_EQ(c.lastReturn, sc->job().lastReturn());
        job->DoSearchablePDFError();  // as 'InEr' arrives
        EXPECT_EQ(c.alert, alerted());
        if (!c.alert) {
            // the error window asks first; keeping the files delivers them unsearchable
            EXPECT_TRUE(sc->job().combineFileError());
            // the plain result has been in place since the run began: a stop now keeps it
            EXPECT_EQ(2, pdfPageCount(m_final));
            job->finishStoppedJob({});
        }
        EXPECT_EQ(2, pdfPageCount(m_final));
        EXPECT_EQ(std::vector<fs::path>{m_final.filename()}, savedFiles());  // delivered once
        EXPECT_FALSE(fs::exists(m_input.parent_path() / m_final.filename()));
    }
}

}  // namespace
