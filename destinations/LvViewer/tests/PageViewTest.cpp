// The page view: a page fitted and centred, zoom bounds, the same PDF keeping its zoom,
// paging at the ends, zooming near the origin, panning by dragging.
#include "ViewerFixture.h"

#include "lvviewer/STOMainView.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QScrollBar>

namespace {

using namespace lv::viewer;
using lv::viewer::test::processEvents;
using lv::viewer::test::saveArtefact;
using lv::viewer::test::ViewerTest;
using lv::viewer::test::writeJpeg;
using lv::viewer::test::writePdf;

// Drives a page view inside a 400 by 300 scroll area and checks its scale, page rectangle, scroll
// positions and pixels. Each test loads a list through setSTOFileWithPath, most often the
// three-page PDF written in SetUp, and then zooms, pages or drags. The expected numbers follow
// from the 595 by 842 page and the size of the area, so a change to either means working them out
// again.
class PageViewTest : public ViewerTest
{
protected:
    void SetUp() override
    {
        ViewerTest::SetUp();
        writePdf(file("three.pdf"), 3);
        view = new STOMainView;
        area = host(view, QSize(400, 300));
    }

    STOMainView* view = nullptr;
    QScrollArea* area = nullptr;
};

TEST_F(PageViewTest, ThreePagePdfShowsPageOneFittedAndCentred)
{
    ASSERT_TRUE(view->setSTOFileWithPath({file("three.pdf")}));
    EXPECT_EQ(3, view->getPageCount());
    EXPECT_EQ(1, view->getCurrentPage());
    // 299 of 300 rows available: the height decides
    EXPECT_DOUBLE_EQ(299.0 / 842.0, view->getScale());
    EXPECT_DOUBLE_EQ(view->getScale(), view->getMinScale());
    // The 210 by 298 rectangle leaves 95 on the left and right and 1 above and below, which is
    // what centres it in 400 by 300.
    EXPECT_EQ(QRectF(95, 1, 210, 298), view->pageRect());
    EXPECT_EQ(QSize(400, 300), view->size());

    const QImage shown = view->grab().toImage();
    EXPECT_EQ(255, qGray(shown.pixel(290, 200)));  // the page is white
    EXPECT_NE(255, qGray(shown.pixel(50, 150)));   // beside it, the window's background
    // At this scale the 10-point bar is only about 3.5 pixels high and ends near row 299, so the
    // row tested has to lie this close to the bottom.
    EXPECT_LT(qGray(shown.pixel(110, 297)), 80);   // page 1's bar at its bottom left
    saveArtefact(view, "page-view-fitted.png");
}

// 10.2 fits the page into the scroll view's frame less a scroller's thickness; its version
// text is what says so.
TEST_F(PageViewTest, OnTenTwoThePageFitsTheFrameLessAScroller)
{
    setViewSystemVersionForTesting(0x1028);
    EXPECT_TRUE(isViewSpecialSystemVersion("Version 10.2"));
    EXPECT_FALSE(isViewSpecialSystemVersion(nullptr));
    ASSERT_TRUE(view->setSTOFileWithPath({file("three.pdf")}));
    const int scroller = area->horizontalScrollBar()->sizeHint().height();
    // With a thickness of 0 the reduced fit would equal the ordinary one and the next check would
    // prove nothing.
    ASSERT_GT(scroller, 0);
    EXPECT_DOUBLE_EQ((299.0 - scroller) / 842.0, view->getScale());
    EXPECT_DOUBLE_EQ(view->getScale(), view->getMinScale());
    setViewSystemVersionForTesting(0x1049);
    EXPECT_FALSE(isViewSpecialSystemVersion("Version 10.2"));
    EXPECT_TRUE(isViewSpecialSystemVersion("Version 10.4.9"));
    view->setCurrentPage(1);  // fitted again
    EXPECT_DOUBLE_EQ(299.0 / 842.0, view->getScale());
    // The version is set through a free function and not on the view, so the test puts it back
    // before it ends.
    setViewSystemVersionForTesting(0);
}

TEST_F(PageViewTest, ListOfMissingFilesLeavesTheViewEmpty)
{
    // A document is loaded first, so the checks show that the failed list clears it and not merely
    // that an unused view is empty.
    ASSERT_TRUE(view->setSTOFileWithPath({file("three.pdf")}));
    EXPECT_FALSE(view->setSTOFileWithPath({file("gone.pdf"), file("gone.jpg")}));
    EXPECT_EQ(nullptr, view->getSTOFile());
    EXPECT_EQ(0, view->getPageCount());
    EXPECT_EQ(0, view->getCurrentPage());
    EXPECT_TRUE(view->pageRect().isEmpty());
    const QImage shown = view->grab().toImage();
    // Corner and centre have the same colour when no page is drawn.
    EXPECT_EQ(shown.pixel(0, 0), shown.pixel(200, 150));
}

// The upper bound is inclusive: 4.01 is refused and 4.0 accepted. At 4.0 the page measures 2380 by
// 3368, and the view is one less each way.
TEST_F(PageViewTest, ScalesOutsideTheAllowedRangeChangeNothing)
{
    ASSERT_TRUE(view->setSTOFileWithPath({file("three.pdf")}));
    const double fitted = view->getScale();
    const QRectF page = view->pageRect();
    for (double s : {4.01, 0.0, -1.0}) {
        view->scaleView(s);
        EXPECT_DOUBLE_EQ(fitted, view->getScale()) << s;
        EXPECT_EQ(page, view->pageRect()) << s;
    }
    view->scaleView(4.0);
    EXPECT_DOUBLE_EQ(4.0, view->getScale());
    EXPECT_EQ(QSize(2379, 3367), view->size());
}

TEST_F(PageViewTest, SamePdfAgainKeepsPageAndZoomWhileJpegListsReload)
{
    ASSERT_TRUE(view->setSTOFileWithPath({file("three.pdf")}));
    view->setCurrentPage(2);
    view->scaleView(1.5);
    // False here means that nothing was reloaded, not that loading failed; page 2 and the zoom of
    // 1.5 stay.
    EXPECT_FALSE(view->setSTOFileWithPath({file("three.pdf")}));
    EXPECT_EQ(2, view->getCurrentPage());
    EXPECT_DOUBLE_EQ(1.5, view->getScale());
    saveArtefact(view, "page-view-zoomed.png");

    writeJpeg(file("1.jpg"), QSize(300, 200), Qt::red);
    writeJpeg(file("2.jpg"), QSize(300, 200), Qt::blue);
    ASSERT_TRUE(view->setSTOFileWithPath({file("1.jpg"), file("2.jpg")}));
    view->setCurrentPage(2);
    view->scaleView(2.0);
    // A JPEG list is loaded again even when its names are the same, which puts the view back on
    // page 1 at the fitted scale.
    EXPECT_TRUE(view->setSTOFileWithPath({file("1.jpg"), file("2.jpg")}));
    EXPECT_EQ(1, view->getCurrentPage());
    EXPECT_DOUBLE_EQ(view->getMinScale(), view->getScale());
}

TEST_F(PageViewTest, CurrentPageAgainRestoresTheFitAndPagingStopsAtTheEnds)
{
    ASSERT_TRUE(view->setSTOFileWithPath({file("three.pdf")}));
    const double fitted = view->getScale();
    view->scaleView(3.0);
    // Setting the page already shown is not skipped: it fits the page again and so undoes the zoom
    // of 3.0.
    view->setCurrentPage(view->getCurrentPage());
    EXPECT_DOUBLE_EQ(fitted, view->getScale());

    view->previousPage();
    EXPECT_EQ(1, view->getCurrentPage());
    view->bottomPage();
    EXPECT_EQ(3, view->getCurrentPage());
    view->nextPage();
    EXPECT_EQ(3, view->getCurrentPage());
    // Page 4 and page 0 are both refused; neither is moved to the nearest valid page, or 0 would
    // have led to page 1.
    view->setCurrentPage(4);
    view->setCurrentPage(0);
    EXPECT_EQ(3, view->getCurrentPage());
    view->topPage();
    EXPECT_EQ(1, view->getCurrentPage());
}

TEST_F(PageViewTest, ZoomingNearTheOriginNeverScrollsToNegativeCoordinates)
{
    ASSERT_TRUE(view->setSTOFileWithPath({file("three.pdf")}));
    view->scaleView(2.0);
    area->horizontalScrollBar()->setValue(0);
    area->verticalScrollBar()->setValue(0);
    // Zooming out about the centre from the top left corner would put the new origin below zero if
    // it were not limited.
    view->scaleView(1.0);
    EXPECT_GE(view->currentDrawRect().x(), 0);
    EXPECT_GE(view->currentDrawRect().y(), 0);
    EXPECT_EQ(0, area->horizontalScrollBar()->value());

    // zooming in keeps the centre of the visible area in the centre
    view->scaleView(2.0);
    // At scale 1 the visible centre is (200, 150). Doubling the scale moves that point to (400,
    // 300), and taking off half the visible size gives the origin (200, 150).
    EXPECT_EQ(QRectF(200, 150, 400, 300), view->currentDrawRect());
}

// The page follows the pointer, so the scroll bars move against it: 40 to the left turns 100 into
// 140, and 30 down turns 100 into 70.
TEST_F(PageViewTest, DraggingPansThePage)
{
    ASSERT_TRUE(view->setSTOFileWithPath({file("three.pdf")}));
    view->scaleView(2.0);
    area->horizontalScrollBar()->setValue(100);
    area->verticalScrollBar()->setValue(100);
    const QPointF start(200, 200);
    QMouseEvent press(QEvent::MouseButtonPress, start, view->mapToGlobal(start), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &press);
    const QPointF to(160, 230);
    // The global position is worked out from the press point plus the movement, so it describes
    // the same drag as the local one. A move event has no button of its own; the held left button
    // appears only in the button state.
    QMouseEvent move(QEvent::MouseMove, to, view->mapToGlobal(start) + (to - start), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &move);
    EXPECT_EQ(140, area->horizontalScrollBar()->value());
    EXPECT_EQ(70, area->verticalScrollBar()->value());
    processEvents();
}

}  // namespace
