// PDF pages drawn for the windows: a file our page writer made, read back page by page; files
// that are no PDF give no document.
#include "lvplat/PdfPages.h"

#include "lvplat/PdfWriter.h"
#include "lvtest/TempHome.h"

#include <QColor>
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

class PdfPagesTest : public ::testing::Test
{
protected:
    /// Two pages of 1-bit rows: a black A4 page and a white card of 144 x 72 points.
    fs::path twoPages()
    {
        const fs::path file = m_home.root() / "two.pdf";
        lv::plat::PdfWriter writer;
        EXPECT_EQ(0, writer.open(file, "test"));
        constexpr std::size_t kRowBytes = 8;  // 64 pixels a row
        constexpr std::size_t kRows = 16;
        const std::vector<std::uint8_t> black(kRowBytes * kRows, 0xFF);
        const std::vector<std::uint8_t> white(kRowBytes * kRows, 0x00);
        EXPECT_EQ(0, writer.addBitonalPage(595, 842, black.data(), 64, kRows, kRowBytes));
        EXPECT_EQ(0, writer.addBitonalPage(144, 72, white.data(), 64, kRows, kRowBytes));
        EXPECT_EQ(0, writer.close());
        return file;
    }

    lv::test::TempHome m_home;
};

TEST_F(PdfPagesTest, PagesHaveTheirSizesInPointsAndAreDrawnAtTheAskedResolution)
{
    const std::unique_ptr<lv::plat::PdfPages> pdf = lv::plat::PdfPages::open(twoPages());
    ASSERT_NE(nullptr, pdf);
    ASSERT_EQ(2, pdf->pageCount());
    EXPECT_EQ(QSizeF(595, 842), pdf->pageSize(0));
    EXPECT_EQ(QSizeF(144, 72), pdf->pageSize(1));
    EXPECT_FALSE(pdf->pageSize(2).has_value());

    const QImage card = pdf->render(1, 144, 72);  // two pixels a point across, one down
    EXPECT_EQ(QSize(288, 72), card.size());
    EXPECT_EQ(QColor(Qt::white), card.pixelColor(100, 30));
    const QImage corner = pdf->render(0, 72, 72, QRect(10, 20, 30, 40));
    EXPECT_EQ(QSize(30, 40), corner.size());
    EXPECT_EQ(QColor(Qt::black), corner.pixelColor(15, 20));
    EXPECT_TRUE(pdf->render(2, 72, 72).isNull());
}

TEST_F(PdfPagesTest, AMissingFileOrOneThatIsNoPdfGivesNoDocument)
{
    EXPECT_EQ(nullptr, lv::plat::PdfPages::open(m_home.root() / "missing.pdf"));
    const fs::path text = m_home.root() / "text.pdf";
    std::ofstream(text) << "not a PDF\n";
    EXPECT_EQ(nullptr, lv::plat::PdfPages::open(text, true));
}

}  // namespace
