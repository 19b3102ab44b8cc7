// The viewer on a real result: the build is installed into a staged tree, scripts/scan-job
// scans a 25-sheet two-sided stack from the simulator with that tree's manager, and the
// 50-page PDF it writes is shown in the page view (fitted, then zoomed) and its whole strip
// rendered. Pictures of the page view and of the strip half-way are kept as artefacts.
#include "ViewerFixture.h"

#include "lvtest/StagedInstall.h"
#include "lvviewer/STOThumbView.h"

#include <QScrollBar>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace lv::viewer;
using lv::viewer::test::processEvents;
using lv::viewer::test::saveArtefact;
using lv::viewer::test::ViewerTest;

using lv::test::capture;
using lv::test::shellQuoted;

// Holds the drawing thread after a given page until the test lets it go on.
class Gate
{
public:
    explicit Gate(int page) : m_page(page) {}
    void operator()(int page)
    {
        std::unique_lock lock(m_mutex);
        ++m_rendered;
        if (page == m_page) {
            m_held = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_open; });
        }
    }
    void waitUntilHeld()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_held; });
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    int rendered() const
    {
        std::lock_guard lock(m_mutex);
        return m_rendered;
    }

private:
    const int m_page;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;  // guarded by m_mutex
    bool m_open = false;  // guarded by m_mutex
    int m_rendered = 0;   // guarded by m_mutex
};

class ScanResultTest : public ViewerTest
{
protected:
    static void SetUpTestSuite()
    {
        s_install =
            std::make_unique<lv::test::StagedInstall>(LV_CMAKE_COMMAND, LV_BINARY_DIR, "viewer");
        if (!s_install->ok()) {
            ADD_FAILURE() << "staging the install tree failed:\n" << s_install->log();
        }
    }

    static void TearDownTestSuite() { s_install.reset(); }

    /// Scans the stack and answers the result PDF scan-job lists.
    fs::path scan(const fs::path& stack)
    {
        int status = 0;
        const std::string log = s_install->scanJob(LV_SOURCE_DIR, stack, &status);
        EXPECT_EQ(0, status) << log;
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("  /") && line.ends_with(".pdf")) {
                return line.substr(2);
            }
        }
        ADD_FAILURE() << "no result PDF:\n" << log;
        return {};
    }

    static std::unique_ptr<lv::test::StagedInstall> s_install;
};

std::unique_ptr<lv::test::StagedInstall> ScanResultTest::s_install;

TEST_F(ScanResultTest, FiftyPageResultIsShownAndItsStripRenderedInFull)
{
    ASSERT_TRUE(s_install->ok());
    const fs::path stack = m_home.root() / "fifty-pages.txt";
    {
        // the main job's 8830, fed 25 sheets typed on both sides
        std::ifstream sample(fs::path(LV_SOURCE_DIR) / "sim/samples/main-job.txt");
        std::ofstream out(stack);
        for (std::string line; std::getline(sample, line);) {
            if (!line.starts_with("sheet ")) {
                out << line << "\n";
            }
        }
        out << "sheet pattern:text:1328x1754 pattern:text:1328x1754\nrepeat 25\n";
    }
    const fs::path pdf = scan(stack);
    ASSERT_FALSE(pdf.empty());

    auto* main = new STOMainView;
    host(main, QSize(500, 600));
    auto* strip = new STOThumbView;
    QScrollArea* stripArea = host(strip, QSize(150, 600));
    ASSERT_TRUE(main->setSTOFileWithPath({pdf.string()}));
    ASSERT_EQ(50, main->getPageCount());
    strip->setSTOMainView(main);
    strip->setSTOFileWithPath({pdf.string()});
    EXPECT_EQ(50 * kCellHeight, strip->height());

    // fitted: the whole page in view, centred
    const QRectF page = main->pageRect();
    EXPECT_LE(page.width(), 500);
    EXPECT_LE(page.height(), 600);
    EXPECT_TRUE(page.width() >= 498 || page.height() >= 598);  // one side fills the area
    EXPECT_NEAR(500 - page.right(), page.left(), 1.0);
    saveArtefact(main, "scan-page-view-fitted.png");
    main->setCurrentPage(50);
    main->scaleView(1.0);
    EXPECT_GT(main->width(), 500);
    saveArtefact(main->parentWidget()->parentWidget(), "scan-page-view-zoomed.png");

    // the strip half-way: the thread is held after page 25 while the window is drawn
    Gate gate(25);
    strip->setRenderObserverForTesting([&gate](int n) { gate(n); });
    stripArea->verticalScrollBar()->setValue(22 * kCellHeight);
    processEvents();
    strip->drawStart();
    gate.waitUntilHeld();
    processEvents();
    saveArtefact(stripArea, "scan-strip-mid-render.png");
    EXPECT_FALSE(strip->pictureIsReady(30));
    gate.open();
    strip->waitForDrawingForTesting();

    EXPECT_EQ(50, gate.rendered());
    EXPECT_EQ(0, strip->pagesLeftToDraw());
    for (int n = 1; n <= 50; ++n) {
        ASSERT_TRUE(strip->pictureIsReady(n)) << n;
        EXPECT_EQ(104, strip->pictureOf(n).height()) << n;  // portrait pages fill the box's height
    }
    processEvents();
    saveArtefact(stripArea, "scan-strip-rendered.png");
}

}  // namespace
