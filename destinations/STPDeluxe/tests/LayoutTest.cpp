// The print view's layout rule and its job pages, without a printer: where a page goes for
// each choice, how the rule's bottom-left coordinates land on the paper, and which file and
// page a job page comes from.
#include "PrintFixture.h"

#include "lvstpdeluxe/STPOutputView.h"

#include <QPainter>
#include <QPdfWriter>

namespace {

namespace fs = std::filesystem;
using lv::stpdeluxe::PagePlacement;
using lv::stpdeluxe::placePage;
using lv::stpdeluxe::PtRect;

// Checks the layout in three steps: placePage against placements worked out by hand, pageToPaper
// by mapping corners onto the paper, and locatePage on real PDF files written for the purpose. The
// first two are plain arithmetic on this rectangle and need no files. It leaves 18 points at the
// left and right of the paper and 29.5 at the top and bottom, so a result on the wrong side or
// axis shows up in the numbers.
const PtRect kImageable{18, 29.5, 559, 783};  // A4 paper, 595 x 842

TEST(PrintLayout, PagesArePlacedByTheChoices)
{
    const struct
    {
        const char* name;
        double w, h;
        bool rotate, scale, centre;
        // Listed as rotated, w, h, tx, ty. For A4, 783/842 is smaller than 559/595, so the height
        // decides: the width becomes 553.3 and tx is 18 + 5.7/2, about 20.85. For a turned page tx
        // runs up the paper and ty is minus its right edge: 300 x 200 at the top left gives 512.5
        // and -218.
        PagePlacement expected;
    } cases[] = {
        {"a4_reduced_by_783_of_842",
         595,
         842,
         true,
         true,
         true,
         {false, 595 * 783.0 / 842, 783, 18 + (559 - 595 * 783.0 / 842) / 2, 29.5}},
        {"landscape_turned_and_reduced",
         842,
         595,
         true,
         true,
         true,
         {true, 783, 595 * 783.0 / 842, 29.5, -(18 + (559 + 595 * 783.0 / 842) / 2)}},
        {"landscape_unturned_fits_the_width",
         842,
         595,
         false,
         true,
         true,
         {false, 559, 595 * 559.0 / 842, 18, 29.5 + (783 - 595 * 559.0 / 842) / 2}},
        {"small_page_never_enlarged",
         144,
         144,
         true,
         true,
         true,
         {false, 144, 144, 18 + (559 - 144) / 2.0, 29.5 + (783 - 144) / 2.0}},
        {"top_left_when_not_centred",
         100,
         144,
         true,
         true,
         false,
         {false, 100, 144, 18, 29.5 + 783 - 144}},
        {"turned_top_left",
         300,
         200,
         true,
         false,
         false,
         {true, 300, 200, 29.5 + 783 - 300, -(18 + 200)}},
        {"actual_size_without_scaling",
         842,
         1190,
         true,
         false,
         true,
         {false, 842, 1190, 18 + (559 - 842) / 2.0, 29.5 + (783 - 1190) / 2.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixed true stands for portrait paper, so it is the landscape pages that turn when
        // rotate is set. Unscaled pages may overhang: 842 wide and centred gives tx = 18 - 141.5 =
        // -123.5.
        const PagePlacement p = placePage(c.w, c.h, kImageable, true, c.rotate, c.scale, c.centre);
        EXPECT_EQ(c.expected.rotated, p.rotated);
        EXPECT_NEAR(c.expected.w, p.w, 1e-6);
        EXPECT_NEAR(c.expected.h, p.h, 1e-6);
        EXPECT_NEAR(c.expected.tx, p.tx, 1e-6);
        EXPECT_NEAR(c.expected.ty, p.ty, 1e-6);
    }
}

TEST(PrintLayout, TurnedPagesLandInsideTheImageableAreaTopTurnedLeft)
{
    // a landscape page turned on portrait paper: its top edge runs up the paper's left side
    const PagePlacement p = placePage(842, 595, kImageable, true, true, true, true);
    const QTransform t = lv::stpdeluxe::pageToPaper(p, 842);
    const QRectF onPaper = t.mapRect(QRectF(0, 0, p.w, p.h));
    const QRectF imageable(18, 842 - 29.5 - 783, 559, 783);  // top-left coordinates
    // The turned page fills the full 783 points of height, so without the small allowance rounding
    // alone could put an edge outside.
    EXPECT_TRUE(imageable.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(onPaper)) << onPaper.x();
    EXPECT_NEAR(imageable.center().x(), onPaper.center().x(), 1e-6);
    const QPointF topLeft = t.map(QPointF(0, 0));
    const QPointF topRight = t.map(QPointF(p.w, 0));
    // The page's top-left corner lands at the bottom left of its area and its top-right corner at
    // the top, which fixes the direction of the turn; the bounding box alone would also accept the
    // opposite one.
    EXPECT_NEAR(onPaper.left(), topLeft.x(), 1e-6);
    EXPECT_NEAR(onPaper.bottom(), topLeft.y(), 1e-6);
    EXPECT_NEAR(onPaper.top(), topRight.y(), 1e-6);
    // unturned, centred: the page's top left lies where the rule puts it, flipped
    const PagePlacement a4 = placePage(595, 842, kImageable, true, true, true, true);
    const QPointF corner = lv::stpdeluxe::pageToPaper(a4, 842).map(QPointF(0, 0));
    EXPECT_NEAR(a4.tx, corner.x(), 1e-6);
    // Flips the bottom-left position: 842 - (29.5 + 783) puts the top edge 29.5 below the paper's
    // top.
    EXPECT_NEAR(842 - (a4.ty + a4.h), corner.y(), 1e-6);
}

class PrintView : public lv::printtest::PrintFixture
{
};

void writePdf(const fs::path& file, int pages)
{
    QPdfWriter writer(QString::fromStdString(file.string()));
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    // Starts at 1 because beginning to paint opens the first page; three pages need two calls of
    // newPage.
    for (int i = 1; i < pages; ++i) {
        writer.newPage();
    }
}

TEST_F(PrintView, JobPagesCountThroughTheReadableFilesInOrder)
{
    writePdf(scans() / "two.pdf", 2);
    writePdf(scans() / "three.pdf", 3);
    // JPEG data under a .pdf name, so the file has to be rejected by its content and not by its
    // extension.
    lv::printtest::writeJpeg(scans() / "not.pdf", 10, 10, 72, Qt::gray);  // not a PDF
    writePdf(scans() / "one.pdf", 1);
    lv::stpdeluxe::STPOutputView view;
    ASSERT_TRUE(view.setFiles({(scans() / "two.pdf").string(), (scans() / "three.pdf").string(),
                               (scans() / "not.pdf").string(), (scans() / "one.pdf").string()}));
    EXPECT_EQ(6, view.pageCount());
    const struct
    {
        // Pages count 2 + 3 + 1. The unreadable file takes up no document index, so job page 6 is
        // in document 2 although its file is fourth in the list.
        int job, document, page;
    } pages[] = {{1, 0, 0}, {3, 1, 0}, {4, 1, 1}, {6, 2, 0}};
    for (const auto& p : pages) {
        // Starts from values no page can have, so an output left unwritten fails the comparison.
        int d = -1;
        int i = -1;
        ASSERT_TRUE(view.locatePage(p.job, &d, &i)) << p.job;
        EXPECT_EQ(p.document, d) << p.job;
        EXPECT_EQ(p.page, i) << p.job;
    }
    int d = 0;
    int i = 0;
    EXPECT_FALSE(view.locatePage(7, &d, &i));
    // A second call replaces the first set even when it fails: the count drops from 6 to 0.
    EXPECT_FALSE(view.setFiles({(scans() / "not.pdf").string()}));
    EXPECT_EQ(0, view.pageCount());
}

}  // namespace
