// Page sources: which files a list keeps and what kind of source it gives, page numbers and
// bounds at the edges, unreadable files.
#include "ViewerFixture.h"

#include "lvviewer/STOFile.h"

#include <fstream>

namespace {

using namespace lv::viewer;
using lv::viewer::test::ViewerTest;
using lv::viewer::test::writeJpeg;
using lv::viewer::test::writePdf;

// Checks how files become page sources, without a view. File types are read from names alone; the
// fixture tests then write small PDFs and JPEGs, open them through makePageSource or a class's
// initWithFile, and look at page counts, sizes and rendered pixels. The written files differ in
// page size or bar height, so that a wrong page shows up in the result.
TEST(STOFile, FileTypeFollowsTheExtensionWhateverItsCase)
{
    const struct
    {
        const char* path;
        int type;
    } cases[] = {
        {"/a/scan.pdf", kFileTypePdf},      {"/a/SCAN.PDF", kFileTypePdf},
        {"/a/b.JpG", kFileTypeJpeg},        {"/a/b.jpeg", kFileTypeJpeg},
        {"/a/b.tiff", kFileTypeNone},       {"/a/pdf", kFileTypeNone},
        {"/a.pdf/scan", kFileTypeNone},     {"", kFileTypeNone},
        {"/a/scan.pdf.txt", kFileTypeNone},
    };
    // The cases include a dot that belongs to a directory, a name without a dot and a double
    // extension, where only the last part counts.
    for (const auto& c : cases) {
        EXPECT_EQ(c.type, STOFile::getFileType(c.path)) << c.path;
    }
}

class PageSourceTest : public ViewerTest
{
};

TEST_F(PageSourceTest, FirstExistingFileDecidesTheKindAndOnlyExistingFilesAreKept)
{
    writePdf(file("A.PDF"), 3);
    writeJpeg(file("b.jpeg"), QSize(40, 30), Qt::red);

    // The JPEG stays in the file list although the PDF alone supplies the pages: two files, three
    // pages.
    std::unique_ptr<STOFile> pdf = makePageSource({file("A.PDF"), file("b.jpeg")});
    ASSERT_NE(nullptr, pdf);
    EXPECT_STREQ("STOPDFFile", pdf->className());
    EXPECT_EQ(3, pdf->getTotalPage());  // only the first file's pages
    EXPECT_EQ(1, pdf->getCurrentPage());
    EXPECT_EQ(2u, pdf->getFileUrlArray().size());

    // The missing PDF is passed over before the kind is chosen, so the JPEG decides.
    std::unique_ptr<STOFile> jpeg = makePageSource({file("missing.pdf"), file("b.jpeg")});
    ASSERT_NE(nullptr, jpeg);
    EXPECT_STREQ("STOJPEGFile", jpeg->className());
    EXPECT_EQ(std::vector<std::string>{file("b.jpeg")}, jpeg->getFileNameArray());
    EXPECT_EQ(QSizeF(40, 30), jpeg->getImageSize());

    std::ofstream(file("notes.txt")) << "x";
    // The text file exists and therefore decides, which gives no source even though a usable PDF
    // follows it.
    EXPECT_EQ(nullptr, makePageSource({file("notes.txt"), file("A.PDF")}));
    EXPECT_EQ(nullptr, makePageSource({file("missing.pdf")}));
    EXPECT_EQ(nullptr, makePageSource({}));
}

// A file that cannot be parsed still gives an object, so callers must check for a page count of 0
// and not only for null.
TEST_F(PageSourceTest, UnreadablePdfGivesASourceOfNoPages)
{
    std::ofstream(file("broken.pdf")) << "%PDF-1.4 not really";
    std::unique_ptr<STOPDFFile> pdf = STOPDFFile::initWithFile({file("broken.pdf")});
    ASSERT_NE(nullptr, pdf);
    EXPECT_EQ(0, pdf->getTotalPage());
    EXPECT_EQ(0, pdf->getCurrentPage());
    EXPECT_TRUE(pdf->getImageSize().isEmpty());
    EXPECT_TRUE(pdf->renderPage(1, QSize(10, 10)).isNull());
}

TEST_F(PageSourceTest, PagesOutsideTheDocumentChangeNothing)
{
    writePdf(file("a.pdf"), 2);
    writePdf(file("wide.pdf"), 1, QSizeF(842, 595));
    writeJpeg(file("1.jpg"), QSize(20, 10), Qt::red);
    writeJpeg(file("2.jpg"), QSize(10, 20), Qt::blue);

    std::unique_ptr<STOPDFFile> pdf = STOPDFFile::initWithFile({file("a.pdf")});
    ASSERT_NE(nullptr, pdf);
    // Starting from page 2 tells a refused change apart from a fall back to page 1.
    pdf->setCurrentPage(2);
    for (int page : {0, 3, -1}) {
        pdf->setCurrentPage(page);
        EXPECT_EQ(2, pdf->getCurrentPage());
        EXPECT_EQ(QRectF(), pdf->getBoundsForPage(page));
    }
    EXPECT_EQ(QRectF(0, 0, 595, 842), pdf->getBoundsForPage(1));
    // Asking for the bounds of page 1 must not make it the current page.
    EXPECT_EQ(2, pdf->getCurrentPage());

    std::unique_ptr<STOJPEGFile> jpeg = STOJPEGFile::initWithFile({file("1.jpg"), file("2.jpg")});
    ASSERT_NE(nullptr, jpeg);
    for (int page : {0, 3}) {
        jpeg->setCurrentPage(page);
        EXPECT_EQ(1, jpeg->getCurrentPage());
    }
    jpeg->setCurrentPage(2);
    EXPECT_EQ(QSizeF(10, 20), jpeg->getImageSize());
    EXPECT_EQ(QSizeF(20, 10), jpeg->pageSize(1));
}

// At 595 by 842 pixels one pixel is one point. Page 1's bar covers rows 832 to 841, so row 836 is
// dark and row 820 is not; page 3's bar is 30 high, starts at row 812 and makes row 820 dark.
TEST_F(PageSourceTest, RenderedPdfPageShowsTheRightPageOnWhite)
{
    writePdf(file("a.pdf"), 3);
    std::unique_ptr<STOPDFFile> pdf = STOPDFFile::initWithFile({file("a.pdf")});
    ASSERT_NE(nullptr, pdf);
    // the black bar at the bottom left is 10 points high per page number
    const QImage page1 = pdf->renderPage(1, QSize(595, 842));
    const QImage page3 = pdf->renderPage(3, QSize(595, 842));
    ASSERT_EQ(QSize(595, 842), page1.size());
    // Setting the alpha bits makes the comparison depend on the colour alone.
    EXPECT_EQ(qRgb(255, 255, 255), page1.pixel(300, 420) | 0xff000000u);
    EXPECT_LT(qGray(page1.pixel(10, 836)), 60);
    EXPECT_GT(qGray(page1.pixel(10, 820)), 200);
    EXPECT_LT(qGray(page3.pixel(10, 820)), 60);
}

}  // namespace
