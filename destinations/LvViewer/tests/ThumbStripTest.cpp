// The thumbnail strip: its height, the picture-box arithmetic, selecting by click and arrow
// keys, and which lists keep or rebuild its pictures.
#include "ViewerFixture.h"

#include "lvviewer/STOThumbView.h"

#include <QTest>

namespace {

using namespace lv::viewer;
using lv::viewer::test::processEvents;
using lv::viewer::test::ViewerTest;
using lv::viewer::test::writeJpeg;
using lv::viewer::test::writePdf;

// The picture is scaled by the smaller of the two ratios between a 97.5 x 104 box and its own
// size, keeping its proportions. For 595 x 842 the height decides: 104 / 842 gives a width of
// about 73.5.
TEST(STOThumbView, PictureFitsTheBoxOfA150WideCell)
{
    // A cell that does not start at y 0 makes the top check below fail if the cell's own offset
    // were dropped.
    const QRectF cell(0, 120, 150, 120);  // page 2
    const struct
    {
        QSizeF picture;
        QSizeF drawn;
    } cases[] = {
        {QSizeF(595, 842), QSizeF(595 * 104.0 / 842, 104)},  // tall: 104 high, ~73.5 wide
        {QSizeF(842, 595), QSizeF(97.5, 595 * 97.5 / 842)},  // wide: box width, ~68.9 high
        {QSizeF(97.5, 104), QSizeF(97.5, 104)},              // exactly the box
    };
    for (const auto& c : cases) {
        const QRectF r = STOThumbView::pictureRectInCell(cell, c.picture);
        EXPECT_DOUBLE_EQ(c.drawn.width(), r.width());
        EXPECT_DOUBLE_EQ(c.drawn.height(), r.height());
        // centred in the box, which ends 8 above the cell's bottom
        EXPECT_DOUBLE_EQ((97.5 - r.width()) / 2, r.left());
        // The wide picture, about 68.9 high, starts at 128 + (104 - 68.9) / 2, roughly 145.6; the
        // box itself runs from 128 to 232 in a cell ending at 240.
        EXPECT_DOUBLE_EQ(120 + 8 + (104 - r.height()) / 2, r.top());
    }
    EXPECT_NEAR(73.5, STOThumbView::pictureRectInCell(cell, QSizeF(595, 842)).width(), 0.1);
    EXPECT_NEAR(68.9, STOThumbView::pictureRectInCell(cell, QSizeF(842, 595)).height(), 0.1);
}

class ThumbStripTest : public ViewerTest
{
protected:
    // Loads the page view before the strip is joined to it, because the strip then borrows the
    // page view's source instead of opening the PDF itself.
    void attach(const std::string& pdf, QSize stripArea = QSize(150, 600))
    {
        main = new STOMainView;
        host(main, QSize(400, 300));
        strip = new STOThumbView;
        stripArea_ = host(strip, stripArea);
        ASSERT_TRUE(main->setSTOFileWithPath({pdf}));
        strip->setSTOMainView(main);
        EXPECT_FALSE(strip->setSTOFileWithPath({pdf}));  // a borrowed source answers NO
        processEvents();
    }

    // Each view belongs to the scroll area it was hosted in and dies with it in TearDown, so tests
    // must not delete these.
    STOMainView* main = nullptr;
    STOThumbView* strip = nullptr;
    QScrollArea* stripArea_ = nullptr;
};

// The strip's height is the larger of its pages' cells and the visible area: ten pages need 10 x
// 120 = 1200, while two need only 240 and so take the area's 600.
TEST_F(ThumbStripTest, TenPagesMakeAStrip1200HighAndATallerAreaItsContentHeight)
{
    writePdf(file("ten.pdf"), 10);
    attach(file("ten.pdf"));
    EXPECT_EQ(QSize(150, 1200), strip->size());
    EXPECT_EQ(QRectF(0, 0, 150, 120), strip->rectForPage(1));
    int location = 0;
    int length = 0;
    ASSERT_TRUE(strip->knowsPageRange(&location, &length));
    EXPECT_EQ(1, location);
    EXPECT_EQ(10, length);

    writePdf(file("two.pdf"), 2);
    ASSERT_TRUE(main->setSTOFileWithPath({file("two.pdf")}));
    EXPECT_FALSE(strip->setSTOFileWithPath({file("two.pdf")}));
    EXPECT_EQ(QSize(150, 600), strip->size());
    EXPECT_EQ(QRectF(0, 0, 150, 120), strip->rectForPage(1));  // page 1 stays at the top
}

TEST_F(ThumbStripTest, ClicksAndArrowKeysSelectPagesAndThePageViewFollows)
{
    writePdf(file("five.pdf"), 5);
    attach(file("five.pdf"));
    // y 359 is the last pixel row of page 3's cell (240 to 359), so a boundary wrong by one would
    // select page 4.
    QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, QPoint(40, 3 * 120 - 1));
    EXPECT_EQ(3, strip->getCurrentPage());
    EXPECT_EQ(3, main->getCurrentPage());

    QTest::keyClick(strip, Qt::Key_Down);
    EXPECT_EQ(4, strip->getCurrentPage());
    EXPECT_EQ(4, main->getCurrentPage());
    QTest::keyClick(strip, Qt::Key_Up);
    QTest::keyClick(strip, Qt::Key_Up);
    EXPECT_EQ(2, strip->getCurrentPage());
    EXPECT_EQ(2, main->getCurrentPage());

    // Both views are moved explicitly, so the checks after the key press do not depend on the
    // strip passing this jump on.
    strip->bottomPage();
    main->bottomPage();
    QTest::keyClick(strip, Qt::Key_Down);  // the last page stays
    EXPECT_EQ(5, strip->getCurrentPage());
    EXPECT_EQ(5, main->getCurrentPage());
    strip->topPage();
    main->topPage();
    QTest::keyClick(strip, Qt::Key_Up);
    EXPECT_EQ(1, strip->getCurrentPage());

    // below the last cell of a strip taller than its pages nothing is selected
    strip->setCurrentPage(2);
    QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, QPoint(40, 5 * 120 + 10));
    EXPECT_EQ(2, strip->getCurrentPage());
}

// Loading the same PDF again must not cost a new rendering, whereas a JPEG list starts over even
// when its paths are unchanged.
TEST_F(ThumbStripTest, SamePdfKeepsRenderedPicturesAndJpegListsRebuildThem)
{
    writePdf(file("four.pdf"), 4);
    attach(file("four.pdf"));
    strip->drawStart();
    // Pictures are made on a drawing thread; without this wait the checks would race with it.
    strip->waitForDrawingForTesting();
    ASSERT_TRUE(strip->pictureIsReady(4));
    const QImage rendered = strip->pictureOf(1);

    // False here means the page view kept its source, which is why the strip's pictures can stay
    // valid.
    ASSERT_FALSE(main->setSTOFileWithPath({file("four.pdf")}));
    EXPECT_FALSE(strip->setSTOFileWithPath({file("four.pdf")}));
    EXPECT_TRUE(strip->pictureIsReady(1));
    EXPECT_EQ(rendered, strip->pictureOf(1));
    EXPECT_EQ(0, strip->pagesLeftToDraw());

    writeJpeg(file("1.jpg"), QSize(300, 200), Qt::red);
    writeJpeg(file("2.jpg"), QSize(200, 300), Qt::blue);
    const std::vector<std::string> jpegs{file("1.jpg"), file("2.jpg")};
    ASSERT_TRUE(main->setSTOFileWithPath(jpegs));
    strip->setSTOFileWithPath(jpegs);
    EXPECT_FALSE(strip->pictureIsReady(1));
    // The count is that of the new two-page list; nothing of the four finished PDF pages carries
    // over.
    EXPECT_EQ(2, strip->pagesLeftToDraw());
    strip->drawStart();
    strip->waitForDrawingForTesting();
    ASSERT_TRUE(strip->pictureIsReady(2));
    strip->setSTOFileWithPath(jpegs);  // the same JPEG list again starts over
    EXPECT_FALSE(strip->pictureIsReady(2));
    // the red landscape picture fits the box's width: 97.5 x 65
    strip->drawStart();
    strip->waitForDrawingForTesting();
    const QImage red = strip->pictureOf(1);
    // 300 x 200 scaled by 97.5 / 300 = 0.325 gives 97.5 x 65, and the half pixel is rounded up to
    // a whole one.
    EXPECT_EQ(QSize(98, 65), red.size());
    // JPEG is lossy, so the red is checked against a threshold, at a point well inside the
    // picture.
    EXPECT_GT(qRed(red.pixel(40, 30)), 200);
}

// With no page view to borrow from, the strip opens the files itself and its answer tells whether
// that worked.
TEST_F(ThumbStripTest, StripWithoutPageViewBuildsItsOwnSource)
{
    writeJpeg(file("1.jpg"), QSize(30, 20), Qt::red);
    strip = new STOThumbView;
    host(strip, QSize(150, 400));
    EXPECT_TRUE(strip->setSTOFileWithPath({file("1.jpg")}));
    EXPECT_EQ(1, strip->getPageCount());
    // A list that cannot be opened empties the strip rather than leaving the former page in it.
    EXPECT_FALSE(strip->setSTOFileWithPath({file("gone.jpg")}));
    EXPECT_EQ(0, strip->getPageCount());
    // no page view: the drawing thread has nothing to follow and renders nothing
    EXPECT_TRUE(strip->setSTOFileWithPath({file("1.jpg")}));
    strip->drawStart();
    strip->waitForDrawingForTesting();
    EXPECT_FALSE(strip->pictureIsReady(1));
}

}  // namespace
