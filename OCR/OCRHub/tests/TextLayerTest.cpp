// The text layer's lines: collection from the word list, justification, vertical lines,
// lines that cannot be drawn and the fonts by language.
#include "TextLayer.h"

#include "Engine.h"
#include "OcrHubFixture.h"

#include "lvplat/PdfWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

using namespace lv::test;
using namespace lv::ocr;

struct Nodes
{
    std::vector<tagPAGEOCRWORDRESULT> list;
    void add(std::uint16_t code, int l, int t, int r, int b, double size, std::uint16_t dir = 0)
    {
        tagPAGEOCRWORDRESULT n{};
        n.code = code;
        n.left = l;
        n.top = t;
        n.right = r;
        n.bottom = b;
        n.fontSize = size;
        n.direction = dir;
        list.push_back(n);
    }
    const tagPAGEOCRWORDRESULT* head()
    {
        for (std::size_t i = 0; i + 1 < list.size(); ++i) {
            list[i].next = &list[i + 1];
        }
        return list.data();
    }
};

class TextLayer : public OcrHubTest
{
protected:
    std::string draw(Nodes& nodes, int language, int* rc)
    {
        lv::plat::PdfWriter writer;
        EXPECT_EQ(0, writer.open(m_work / ("layer" + std::to_string(++m_n) + ".pdf"), ""));
        TextLayerFonts fonts;
        TextPage page;
        page.writer = &writer;
        page.fonts = &fonts;
        page.language = language;
        *rc = DrawPDF(nodes.head(), page);
        return page.overlay();
    }
    int m_n = 0;
};

TEST_F(TextLayer, LinesAreStretchedToTheirBoxesAndBadLinesAreLeftOut)
{
    Nodes nodes;
    nodes.add('A', 100, 700, 110, 690, 10);
    nodes.add('B', 110, 705, 300, 690, 12);  // raises the top; the line is 200 wide
    nodes.add(10, 0, 0, 0, 0, 0);
    nodes.add(10, 0, 0, 0, 0, 0);            // an empty line draws nothing
    nodes.add('C', 300, 600, 250, 590, 10);  // right < left: left out, the page goes on
    nodes.add(10, 0, 0, 0, 0, 0);
    nodes.add('D', 50, 500, 60, 400, 10, 1);  // vertical: laid down from its top
    nodes.add('E', 50, 400, 62, 380, 10, 1);  // no line end after it: drawn at the end
    int rc = -1;
    const std::string text = draw(nodes, 10, &rc);
    EXPECT_EQ(kOcrOk, rc);
    EXPECT_NE(std::string::npos, text.find("3 Tr")) << text;
    EXPECT_NE(std::string::npos, text.find("1 0 0 1 100 690 Tm")) << text;
    EXPECT_NE(std::string::npos, text.find("/F0 12 Tf")) << text;
    EXPECT_NE(std::string::npos, text.find("0 -1 1 0 50 500 Tm")) << text;
    EXPECT_EQ(std::string::npos, text.find(" 300 590 Tm")) << text;
    EXPECT_TRUE(logged("uppon error was ignored, while draw one line into PDF."));
    // the first line's scaling makes "AB" at 12 points exactly 200 points wide
    const std::size_t tz = text.find(" Tz");
    ASSERT_NE(std::string::npos, tz);
    const double scaling = std::stod(text.substr(0, tz).substr(text.rfind('\n', tz) + 1));
    EXPECT_GT(scaling, 100.0);
}

TEST_F(TextLayer, EachLanguageNeedsItsFontAndHelvetica)
{
    Nodes nodes;
    nodes.add(0x3042, 100, 700, 120, 680, 10);
    int rc = -1;
    for (const int language : {1, 2, 4, 10}) {
        (void)draw(nodes, language, &rc);
        EXPECT_EQ(kOcrOk, rc) << language;
    }
    lv::plat::setFontRootForTesting(m_home.root() / "no-fonts");
    for (const int language : {1, 10}) {
        (void)draw(nodes, language, &rc);
        EXPECT_EQ(kOcrFontMissing, rc) << language;
    }
    TextPage empty;
    EXPECT_EQ(kOcrParameter, DrawPDF(nullptr, empty));
}

// In the written file each line spans exactly its box: the words' boxes that a PDF reader
// measures from the fonts' widths and the scaling start at the line's left and end at its right.
TEST_F(TextLayer, EachLineSpansItsBoxInTheWrittenFile)
{
    Nodes nodes;
    nodes.add('A', 100, 700, 110, 690, 10);
    nodes.add('B', 110, 705, 300, 690, 12);
    nodes.add(10, 0, 0, 0, 0, 0);
    for (int i = 0; i < 9; ++i) {  // "Minimum" at 9 points, squeezed into 40 points
        nodes.add(U"Minimum"[i % 7], 60 + 4 * i, 520, 64 + 4 * i, 511, 9);
    }
    const fs::path pdf = m_work / "spans.pdf";
    lv::plat::PdfWriter writer;
    ASSERT_EQ(0, writer.open(pdf, ""));
    TextLayerFonts fonts;
    TextPage page;
    page.writer = &writer;
    page.fonts = &fonts;
    page.language = 10;
    ASSERT_EQ(kOcrOk, DrawPDF(nodes.head(), page));
    const std::uint8_t white[1] = {255};
    ASSERT_EQ(0, writer.addImageStreamPage(612, 792,
                                           "/Width 1 /Height 1 /ColorSpace /DeviceGray "
                                           "/BitsPerComponent 8",
                                           white, page.overlay(), page.resources()));
    ASSERT_EQ(0, fonts.writeObjects(writer));
    ASSERT_EQ(0, writer.close());
    const fs::path boxes = m_work / "spans.html";
    ASSERT_EQ(0,
              std::system(
                  ("pdftotext -q -bbox '" + pdf.string() + "' '" + boxes.string() + "'").c_str()));
    const std::string html = slurp(boxes);
    const auto span = [&html](const std::string& word) {
        const std::size_t at = html.find(">" + word + "</word>");
        if (at == std::string::npos) {
            return std::pair<double, double>{-1, -1};
        }
        const std::size_t tag = html.rfind("<word", at);
        const auto value = [&](const char* key) {
            const std::size_t k = html.find(key, tag);
            return k < at ? std::stod(html.substr(k + std::strlen(key))) : -1.0;
        };
        return std::pair<double, double>{value("xMin=\""), value("xMax=\"")};
    };
    const auto ab = span("AB");
    EXPECT_NEAR(100.0, ab.first, 0.5) << html;
    EXPECT_NEAR(300.0, ab.second, 0.5) << html;
    const auto squeezed = span("MinimumMi");
    EXPECT_NEAR(60.0, squeezed.first, 0.5) << html;
    EXPECT_NEAR(96.0, squeezed.second, 0.5) << html;
}

}  // namespace
