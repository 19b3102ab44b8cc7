// The shared searchable-PDF step against the scripted recognition library: the order of the
// library's calls and their arguments, the copy of the files the manager already
// recognised, the failures that become 7 or 0x100, the cancel, and the end reaching the
// main thread as "OCR_FINISH".
#include "lvdestocr/OcrController.h"

#include "lvdestcommon/DestRoutines.h"
#include "lvdestocrtest/ScriptedOcrHub.h"
#include "lvplat/MainLoop.h"
#include "lvplat/NotificationCenter.h"
#include "lvplat/Paths.h"
#include "lvtest/ManualClock.h"
#include "lvtest/TempHome.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using lv::dest::OcrController;
using lv::dest::OcrRunSettings;

/// Records what the controller asks of its window.
class RecordingOcrWindow : public lv::dest::OcrProgressWindow
{
public:
    void setPagesSum(int pages) override { log.push_back("pages " + std::to_string(pages)); }
    void setOCRMode(int mode) override { log.push_back("mode " + std::to_string(mode)); }
    void setPDFStartIndex(int index) override { log.push_back("start " + std::to_string(index)); }
    std::int32_t openWindow(const std::vector<fs::path>& files) override
    {
        log.push_back("open " + std::to_string(files.size()));
        return 0;
    }
    void setOCRProcessDesc(const std::string& key) override { log.push_back(key); }
    void closeWindow() override { log.push_back("close"); }
    std::vector<std::string> log;
};

using OcrEnd = lv::dest::OcrResult;

class OcrControllerTest : public ::testing::Test
{
protected:
    OcrControllerTest()
    {
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "lvdest_ocr_tests";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
        lv::plat::NotificationCenter::defaultCenter().addObserver(
            this, lv::dest::kOcrFinishNotification, nullptr,
            [this](const lv::plat::Notification& n) { m_end = lv::dest::ocrResultOf(n); });
    }
    ~OcrControllerTest() override
    {
        lv::plat::NotificationCenter::defaultCenter().removeObserver(this);
    }

    /// Source PDFs "f1.pdf" ... in a folder of the home, each with its own bytes.
    std::vector<fs::path> sources(int count)
    {
        const fs::path folder = m_home.home() / "scan";
        fs::create_directories(folder);
        std::vector<fs::path> files;
        for (int i = 1; i <= count; ++i) {
            files.push_back(folder / ("f" + std::to_string(i) + ".pdf"));
            std::ofstream(files.back()) << "%PDF-1.4 file " << i << "\n";
        }
        return files;
    }

    OcrEnd run(OcrController& controller)
    {
        m_end.reset();
        EXPECT_EQ(0, controller.DoSearchablePDF());
        EXPECT_TRUE(lv::plat::MainLoop::runUntil([this] { return m_end.has_value(); },
                                                 std::chrono::seconds(60)));
        return m_end.value_or(OcrEnd{-9999, {}, {}});
    }

    lv::test::TempHome m_home;
    lv::test::ManualClock m_clock;
    lv::desttest::ScriptedOcrHub m_hub;
    RecordingOcrWindow m_window;
    std::optional<OcrEnd> m_end;
};

std::string readAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The manager recognised files 1 and 2 of 5 and stopped at file 3: the library starts at
// file 3 with the record's language, mode and page count, and files 1 and 2 reach the output
// folder unchanged.
TEST_F(OcrControllerTest, callsTheLibraryInOrderAndCopiesTheFilesBeforeTheFirst)
{
    m_hub.setMask(1 | 2);  // a Japanese and the European engine
    OcrController controller(m_window, m_clock);
    const OcrRunSettings settings{.pdfPages = 7,
                                  .language = 12,
                                  .firstPageOnly = 0,
                                  .managerOcr = 1,
                                  .cancelPdfs = 3,
                                  .splitPageNum = 2};
    ASSERT_EQ(0, controller.setConfigValue(&settings));
    const std::vector<fs::path> files = sources(5);
    controller.setSrcFilesURL(files);

    const OcrEnd end = run(controller);
    EXPECT_EQ(0, end.code);
    EXPECT_EQ((std::vector<std::string>{
                  "getEngineIDInUse", "LoadLibrary 1", "LoadLibrary 10", "InitEngine 10",
                  "SetLangAndEngine 12",
                  "ExecSearchPDFWithFileURLs files=5 firstPageOnly=0 language=12 pages=7 first=3",
                  "FreeEngine", "UnLoadLibrary"}),
              m_hub.calls());
    EXPECT_EQ((std::vector<std::string>{"pages 7", "mode 0", "start 3", "open 5",
                                        "OCR_ENGINE_INIT_DESC", "OCR_ENGINE_EXE_DESC", "close"}),
              m_window.log);
    const std::vector<fs::path>& outputs = controller.getDestFilesURL();
    ASSERT_EQ(5U, outputs.size());
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(files[i].filename(), outputs[i].filename());
        EXPECT_EQ(readAll(files[i]), readAll(outputs[i])) << outputs[i];
        EXPECT_NE(files[i].parent_path(), outputs[i].parent_path());
    }
    EXPECT_FALSE(controller.isRunning());
}

// Engines by language and mask, and the record's rules for the first file and page total.
TEST_F(OcrControllerTest, startsTheEngineOfTheLanguageOnce)
{
    struct Case
    {
        int mask;
        OcrRunSettings settings;
        std::vector<std::string> engineCalls;  // between getEngineIDInUse and SetLangAndEngine
        std::string exec;
        std::string pagesSum;
    };
    const Case cases[] = {
        // European engine only: no Japanese load; the manager did no recognition: file 1
        {2,
         {.pdfPages = 3, .language = 10, .managerOcr = 0, .cancelPdfs = 2},
         {"LoadLibrary 10", "InitEngine 10"},
         "ExecSearchPDFWithFileURLs files=2 firstPageOnly=0 language=10 pages=3 first=1",
         "pages 3"},
        // Korean with the outside Japanese engine; first pages only: the window counts files
        {4 | 2,
         {.pdfPages = 6, .language = 4, .firstPageOnly = 1, .managerOcr = 1, .cancelPdfs = 0},
         {"LoadLibrary 1", "LoadLibrary 10", "InitEngine 1"},
         "ExecSearchPDFWithFileURLs files=2 firstPageOnly=1 language=4 pages=6 first=1",
         "pages 2"},
    };
    for (const Case& c : cases) {
        lv::desttest::ScriptedOcrHub& hub = m_hub;
        hub.reset();
        hub.setMask(c.mask);
        RecordingOcrWindow window;
        OcrController controller(window, m_clock);
        ASSERT_EQ(0, controller.setConfigValue(&c.settings));
        controller.setSrcFilesURL(sources(2));
        EXPECT_EQ(0, run(controller).code);
        std::vector<std::string> expected{"getEngineIDInUse"};
        expected.insert(expected.end(), c.engineCalls.begin(), c.engineCalls.end());
        expected.push_back("SetLangAndEngine " + std::to_string(c.settings.language));
        expected.push_back(c.exec);
        expected.push_back("FreeEngine");
        expected.push_back("UnLoadLibrary");
        EXPECT_EQ(expected, hub.calls()) << c.exec;
        EXPECT_EQ(c.pagesSum, window.log.at(0));
    }
}

// Whatever stops the recognition before or inside the library ends as one "OCR_FINISH".
TEST_F(OcrControllerTest, reportsFailuresAsResults)
{
    struct Case
    {
        const char* what;
        int mask;
        int language;
        std::string function;  // scripted to fail with `result`
        int result;
        std::int32_t code;
        bool unloads;  // FreeEngine and UnLoadLibrary were called
    };
    const Case cases[] = {
        {"no engine installed", 0, 10, "", 0, 7, false},
        {"European engine does not load", 2, 10, "LoadLibrary 10", 1, 7, false},
        {"Japanese family does not load", 1 | 2, 10, "LoadLibrary 1", 1, 7, false},
        {"European engine does not start", 2, 10, "InitEngine 10", 1, 7, true},
        {"Japanese language without its engine", 2, 1, "", 0, 7, true},
        {"file over the size limit", 2, 10, "ExecSearchPDFWithFileURLs", 12, 12, true},
        {"library failure passes through", 2, 10, "ExecSearchPDFWithFileURLs", 11, 11, true},
    };
    for (const Case& c : cases) {
        lv::desttest::ScriptedOcrHub& hub = m_hub;
        hub.reset();
        hub.setMask(c.mask);
        if (!c.function.empty()) {
            hub.setResult(c.function, c.result);
        }
        OcrController controller(m_window, m_clock);
        const OcrRunSettings settings{.pdfPages = 1, .language = c.language};
        ASSERT_EQ(0, controller.setConfigValue(&settings));
        controller.setSrcFilesURL(sources(1));
        EXPECT_EQ(c.code, run(controller).code) << c.what;
        const std::vector<std::string> calls = hub.calls();
        EXPECT_EQ(c.unloads, !calls.empty() && calls.back() == "UnLoadLibrary") << c.what;
    }
}

TEST_F(OcrControllerTest, missingLibraryOrRecordAndMissingFile)
{
    {
        lv::paths::setLibDirForTesting(m_home.root() / "noLib");
        OcrController controller(m_window, m_clock);
        EXPECT_EQ(-50, controller.setConfigValue(nullptr));
        const OcrRunSettings settings{.pdfPages = 1, .language = 10};
        ASSERT_EQ(0, controller.setConfigValue(&settings));
        controller.setSrcFilesURL(sources(1));
        EXPECT_EQ(7, run(controller).code);
        lv::paths::setLibDirForTesting(lv::desttest::ScriptedOcrHub::libraryFolder());
    }
    // a source removed during the run: 0x100 naming it
    m_hub.setResult("ExecSearchPDFWithFileURLs", 13);
    m_hub.setMissingPath("/scan/gone.pdf");
    OcrController controller(m_window, m_clock);
    const OcrRunSettings settings{.pdfPages = 1, .language = 10};
    ASSERT_EQ(0, controller.setConfigValue(&settings));
    controller.setSrcFilesURL(sources(1));
    const OcrEnd end = run(controller);
    EXPECT_EQ(0x100, end.code);
    EXPECT_EQ("/scan/gone.pdf", end.path);
}

// Pages the library wrote without text (fewer than the four steps of a page whose words were
// drawn) reach the destination with the run's end.
TEST_F(OcrControllerTest, pagesLeftWithoutTextComeWithTheEnd)
{
    m_hub.setPageSteps({4, 2, 4, 1});
    const OcrRunSettings settings{.pdfPages = 4, .language = 10};
    {
        OcrController controller(m_window, m_clock);
        ASSERT_EQ(0, controller.setConfigValue(&settings));
        controller.setSrcFilesURL(sources(4));
        const OcrEnd end = run(controller);
        EXPECT_EQ(0, end.code);
        EXPECT_EQ((std::vector<lv::dest::OcrUnreadPage>{{2, 1}, {4, 1}}), end.unread);
        // named by their files for the destination's message; a file the list lacks by number
        EXPECT_EQ(
            "p. 1 of f2.pdf, p. 1 of f4.pdf",
            lv::dest::unreadPagesText(end.unread, controller.getSrcFilesURL(), "p. %@ of %@"));
        EXPECT_EQ("p. 3 of 9", lv::dest::unreadPagesText({{9, 3}}, {}, "p. %@ of %@"));
    }
    // a second run counts its own pages only
    m_hub.setPageSteps({4, 4});
    OcrController controller(m_window, m_clock);
    ASSERT_EQ(0, controller.setConfigValue(&settings));
    controller.setSrcFilesURL(sources(2));
    EXPECT_TRUE(run(controller).unread.empty());
}

// Cancel tells the running library to stop at the next page; the run ends with the code the
// library returns then.
TEST_F(OcrControllerTest, cancelStopsTheRunningLibrary)
{
    m_hub.setWaitForStop(true);
    m_hub.setResult("ExecSearchPDFWithFileURLs", 8);
    OcrController controller(m_window, m_clock);
    const OcrRunSettings settings{.pdfPages = 2, .language = 10};
    ASSERT_EQ(0, controller.setConfigValue(&settings));
    controller.setSrcFilesURL(sources(2));
    m_end.reset();
    ASSERT_EQ(0, controller.DoSearchablePDF());
    ASSERT_TRUE(m_hub.waitUntilExecuting());
    EXPECT_TRUE(controller.isRunning());
    controller.dealOCRCancel();
    ASSERT_TRUE(lv::plat::MainLoop::runUntil([this] { return m_end.has_value(); },
                                             std::chrono::seconds(60)));
    EXPECT_EQ(8, m_end->code);
    const std::vector<std::string> calls = m_hub.calls();
    EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "SetExecPDF 0"));
    EXPECT_EQ("UnLoadLibrary", calls.back());
    // after the library was closed a cancel calls nothing
    controller.dealOCRCancel();
    EXPECT_EQ(calls, m_hub.calls());
}

// The settings windows ask the installed library for its engines the same way.
TEST_F(OcrControllerTest, installedEngineMaskComesFromTheLibrary)
{
    m_hub.setMask(4 | 2);
    EXPECT_EQ(6, lv::dest::GetCurrentUsedEngine());
    m_hub.setResult("getEngineIDInUse", 1);
    EXPECT_EQ(0, lv::dest::GetCurrentUsedEngine());
}

}  // namespace
