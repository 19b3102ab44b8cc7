// The drawing thread on a 50-page PDF: visible placeholders first, then page order; a stop
// in the middle returns with the thread ended and keeps the progress; a file change in the
// middle waits for the thread and the new file is rendered afterwards.
#include "ViewerFixture.h"

#include "lvviewer/STOThumbView.h"
#include "lvviewer/ViewerLocks.h"

#include <QScrollBar>

#include <future>
#include <mutex>
#include <numeric>
#include <thread>

namespace {

using namespace lv::viewer;
using lv::viewer::test::processEvents;
using lv::viewer::test::saveArtefact;
using lv::viewer::test::ViewerTest;
using lv::viewer::test::writePdf;

// Records the pages the thread renders; once, at `holdAt`, it tells the test and then
// holds the thread until the stop flag is set, so a stop lands between two exact pages.
class RenderLog
{
public:
    explicit RenderLog(int holdAt = 0) : m_holdAt(holdAt) {}

    void operator()(int page)
    {
        {
            std::lock_guard lock(m_mutex);
            m_pages.push_back(page);
        }
        if (page == m_holdAt && !m_held.exchange(true)) {
            m_reached.set_value();
            while (!viewerLocks().gbIsLock.load()) {
                std::this_thread::yield();
            }
        }
    }
    std::vector<int> pages() const
    {
        std::lock_guard lock(m_mutex);
        return m_pages;
    }
    void waitUntilHeld() { m_reached.get_future().wait(); }

private:
    int m_holdAt;
    std::atomic<bool> m_held{false};
    std::promise<void> m_reached;
    mutable std::mutex m_mutex;
    std::vector<int> m_pages;  // guarded by m_mutex
};

std::vector<int> range(int first, int last)
{
    std::vector<int> pages(static_cast<std::size_t>(last - first + 1));
    std::iota(pages.begin(), pages.end(), first);
    return pages;
}

class DrawingThreadTest : public ViewerTest
{
protected:
    void SetUp() override
    {
        ViewerTest::SetUp();
        writePdf(file("fifty.pdf"), 50);
        main = new STOMainView;
        host(main, QSize(400, 300));
        strip = new STOThumbView;
        stripArea = host(strip, QSize(150, 600));  // five cells visible
        ASSERT_TRUE(main->setSTOFileWithPath({file("fifty.pdf")}));
        strip->setSTOMainView(main);
        strip->setSTOFileWithPath({file("fifty.pdf")});
        processEvents();
    }

    void observe(RenderLog& log)
    {
        strip->setRenderObserverForTesting([&log](int page) { log(page); });
    }

    STOMainView* main = nullptr;
    STOThumbView* strip = nullptr;
    QScrollArea* stripArea = nullptr;
};

TEST_F(DrawingThreadTest, VisiblePlaceholdersRenderFirstThenPageOrder)
{
    RenderLog log;
    observe(log);
    stripArea->verticalScrollBar()->setValue(stripArea->verticalScrollBar()->maximum());
    strip->grab();  // drawing the visible cells records them for the thread

    strip->drawStart();
    strip->waitForDrawingForTesting();

    std::vector<int> expected = range(46, 50);
    const std::vector<int> rest = range(1, 45);
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(expected, log.pages());  // each page once
    EXPECT_EQ(0, strip->pagesLeftToDraw());
    EXPECT_FALSE(strip->isDrawing());
    const QImage thumb = strip->pictureOf(50);
    EXPECT_EQ(QSize(73, 104), thumb.size());

    strip->drawStart();  // nothing left: no thread
    EXPECT_FALSE(strip->isDrawing());
    processEvents();
    saveArtefact(stripArea, "strip-rendered.png");

    // under the last thumbnail (in view at the bottom) its shadow fades from gray to white
    const QImage shown = stripArea->grab().toImage();
    const QRectF picture =
        STOThumbView::pictureRectInCell(QRectF(0, 480, 150, 120), QSizeF(thumb.size()));
    const int x = static_cast<int>(picture.center().x());
    const int below = static_cast<int>(picture.bottom());
    EXPECT_LT(qGray(shown.pixel(x, below)), 200);
    for (int i = 5; i < 8; ++i) {
        EXPECT_GT(qGray(shown.pixel(x, below + i)), 235) << i;
    }
}

TEST_F(DrawingThreadTest, StopMidRenderReturnsWithTheThreadEndedAndKeepsProgress)
{
    RenderLog log(5);
    observe(log);
    strip->drawStart();
    log.waitUntilHeld();
    strip->drawStop();

    EXPECT_FALSE(strip->isDrawing());
    EXPECT_EQ(range(1, 5), log.pages());
    EXPECT_EQ(45, strip->pagesLeftToDraw());
    EXPECT_TRUE(strip->pictureIsReady(5));
    EXPECT_FALSE(strip->pictureIsReady(6));
    EXPECT_TRUE(viewerLocks().gbIsLock.load());  // set until the next start
    // cells 4 to 8 in view: two thumbnails, then placeholders
    stripArea->verticalScrollBar()->setValue(3 * 120);
    processEvents();
    saveArtefact(stripArea, "strip-mid-render.png");

    strip->drawStart();
    strip->waitForDrawingForTesting();
    EXPECT_EQ(range(1, 50), log.pages());
    EXPECT_TRUE(strip->pictureIsReady(50));

    strip->drawStop();  // no thread: returns at once
    EXPECT_FALSE(strip->isDrawing());
}

TEST_F(DrawingThreadTest, FileChangeMidRenderWaitsAndThenTheNewFileRenders)
{
    writePdf(file("wide.pdf"), 20, QSizeF(842, 595));
    RenderLog log(5);
    observe(log);
    strip->drawStart();
    log.waitUntilHeld();

    // the page view's change stops the thread and waits for it to let go of the source
    ASSERT_TRUE(main->setSTOFileWithPath({file("wide.pdf")}));
    EXPECT_EQ(range(1, 5), log.pages());
    EXPECT_EQ(20, main->getPageCount());

    strip->setSTOFileWithPath({file("wide.pdf")});
    EXPECT_EQ(20, strip->pagesLeftToDraw());
    EXPECT_FALSE(strip->pictureIsReady(1));
    strip->drawStart();
    strip->waitForDrawingForTesting();
    std::vector<int> expected = range(1, 5);
    const std::vector<int> wide = range(1, 20);
    expected.insert(expected.end(), wide.begin(), wide.end());
    EXPECT_EQ(expected, log.pages());
    EXPECT_EQ(QSize(98, 69), strip->pictureOf(20).size());  // landscape: the box's width
}

TEST_F(DrawingThreadTest, ThreadForAListThePageViewNoLongerShowsRendersNothing)
{
    writePdf(file("other.pdf"), 3);
    RenderLog log;
    observe(log);
    ASSERT_TRUE(main->setSTOFileWithPath({file("other.pdf")}));
    // the strip still remembers the fifty pages: its thread ends at once
    strip->drawStart();
    strip->waitForDrawingForTesting();
    EXPECT_TRUE(log.pages().empty());
}

TEST_F(DrawingThreadTest, ViewsDestroyedWhileDrawingLetTheThreadEndFirst)
{
    RenderLog log(3);
    observe(log);
    strip->drawStart();
    log.waitUntilHeld();
    // the page view goes first: the strip stops drawing and lets go of its source
    m_areas.front().reset();
    EXPECT_FALSE(strip->isDrawing());
    EXPECT_EQ(nullptr, strip->mainView());
    EXPECT_EQ(0, strip->getPageCount());
}

}  // namespace
