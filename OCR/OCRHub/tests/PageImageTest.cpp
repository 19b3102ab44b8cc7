// Page images of PDF pages: resolution from the media box, row padding, and image
// dictionaries that promise more than their data holds.
#include "PageImage.h"

#include "lvplat/Jpeg.h"
#include "lvplat/PdfWriter.h"
#include "lvtest/BitonalPages.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "ocrhub/OCRHub.h"

namespace {

namespace fs = std::filesystem;
using lv::ocr::GetPageImageInfo;
using lv::ocr::StoredImage;

// Encodes a flat gray picture, every sample 200, with the encoder's default options. The result
// goes back by value, so a failed encode is recorded with EXPECT: ASSERT works only in functions
// returning void.
std::vector<std::uint8_t> grayJpeg(std::uint32_t w, std::uint32_t h)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h, 200);
    std::vector<std::uint8_t> jpeg;
    EXPECT_EQ(
        lv::plat::JpegStatus::Ok,
        lv::plat::jpegCompress(pixels.data(), lv::plat::JpegPixels::Gray8, w, h, w, {}, jpeg));
    return jpeg;
}

// Owns what one read hands out: the record's data is malloc memory and is freed here, also when a
// test stops early. Keep it a local passed by reference, as a copy would free the same block
// twice.
struct Read
{
    // Stays -1 when the document cannot be opened and nothing is read.
    int code = -1;
    _P2IIMG record{};
    StoredImage stored;
    ~Read() { std::free(record.data); }
};

// Fills an out parameter because ASSERT needs a void function. A failed open returns only from
// here and the caller goes on, so callers check the code before they use the record. The document
// is gone on return, yet the record and the stored entries are still read after it.
void readPage(const fs::path& pdf, Read& out)
{
    lv::plat::PdfDocument document;
    ASSERT_EQ(0, document.open(pdf));
    out.code = GetPageImageInfo(document, 0, 1, &out.record, &out.stored);
}

TEST(PageImage, ResolutionComesFromTheMediaBoxAndBitRowsArePadded)
{
    lv::test::TempHome home;
    struct Case
    {
        const char* name;
        float boxW, boxH;
        std::uint32_t w, h;
        bool bitonal;
        std::int32_t xRes, yRes, rowBytes;
    };
    // Resolution is pixels * 72 / points, with the fraction dropped: 2550 * 72 / 612 = 300, but
    // 3508 * 72 / 842 = 299.97 gives 299, and 9 * 72 / 100 = 6.48 gives 6. Rows are padded to 4
    // bytes: 2550 bits need 319 bytes and take 320, 9 bits need 2 and take 4.
    const Case cases[] = {
        {"letter_300", 612, 792, 2550, 3300, true, 300, 300, 320},
        {"a4_gray_jpeg", 595, 842, 2480, 3508, false, 300, 299, 2480},
        {"odd_width", 100, 100, 9, 9, true, 6, 6, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path pdf = home.root() / (std::string(c.name) + ".pdf");
        lv::plat::PdfWriter writer;
        ASSERT_EQ(0, writer.open(pdf, ""));
        if (c.bitonal) {
            // The writer gets rows padded only to whole bytes, 319 for the letter page, so the 320
            // expected below has to come from the reading side.
            const std::size_t row = (c.w + 7) / 8;
            std::vector<std::uint8_t> bits(row * c.h, 0x5A);
            ASSERT_EQ(0, writer.addBitonalPage(c.boxW, c.boxH, bits.data(), c.w, c.h, row));
        } else {
            ASSERT_EQ(0, writer.addJpegPage(c.boxW, c.boxH, grayJpeg(c.w, c.h), c.w, c.h, 1));
        }
        ASSERT_EQ(0, writer.close());
        Read r;
        readPage(pdf, r);
        ASSERT_EQ(kOcrOk, r.code);
        EXPECT_EQ(c.xRes, r.record.xRes);
        EXPECT_EQ(c.yRes, r.record.yRes);
        EXPECT_EQ(c.rowBytes, r.record.rowBytes);
        EXPECT_EQ(c.bitonal ? 1 : 8, r.record.depth);
        EXPECT_EQ(static_cast<std::uint32_t>(c.rowBytes) * c.h, r.record.size);
    }
}

TEST(PageImage, TypedPageStoredInGroup4IsReadWithItsPixelsAndWrittenBackAsStored)
{
    lv::test::TempHome home;
    constexpr std::uint32_t kWidth = 1203;
    constexpr std::uint32_t kHeight = 700;
    // 1203 bits fill 151 bytes, and 152 is the next multiple of 4. The width is no multiple of 8,
    // so the last used byte of a row also holds padding bits.
    constexpr std::size_t kRowBytes = 152;
    const std::vector<std::uint8_t> rows = lv::test::typedBitonalRows(kWidth, kHeight, kRowBytes);
    const fs::path pdf = home.root() / "typed.pdf";
    lv::plat::PdfWriter writer;
    ASSERT_EQ(0, writer.open(pdf, ""));
    // The box is the pixel size at 300 dpi: 1203 * 72 / 300 = 288.72 and 700 * 72 / 300 = 168.
    ASSERT_EQ(0, writer.addBitonalPage(288.72f, 168.0f, rows.data(), kWidth, kHeight, kRowBytes));
    ASSERT_EQ(0, writer.close());

    Read r;
    readPage(pdf, r);
    ASSERT_EQ(kOcrOk, r.code);
    EXPECT_EQ(1, r.record.depth);
    EXPECT_EQ(300, r.record.xRes);
    ASSERT_EQ(static_cast<std::int32_t>(kWidth), r.record.width);
    ASSERT_EQ(static_cast<std::int32_t>(kHeight), r.record.height);
    const std::vector<std::uint8_t> read(r.record.data, r.record.data + std::size_t{r.record.size});
    // Each side is packed with its own row length, so the pixels are compared whatever padding the
    // reader chose.
    EXPECT_TRUE(
        lv::test::packedRows(read, kWidth, kHeight, static_cast<std::size_t>(r.record.rowBytes)) ==
        lv::test::packedRows(rows, kWidth, kHeight, kRowBytes));
    // the searchable file carries the page's code as it is stored, with its parameters
    EXPECT_NE(std::string::npos, r.stored.entries.find("/Filter /CCITTFaxDecode"));
    EXPECT_NE(std::string::npos, r.stored.entries.find("/BlackIs1 true"));
    EXPECT_NE(std::string::npos, r.stored.entries.find("/ColorSpace [ /Indexed"));
}

TEST(PageImage, DictionariesThatDoNotMatchTheirDataAreRefused)
{
    lv::test::TempHome home;
    const std::vector<std::uint8_t> jpeg = grayJpeg(40, 30);
    std::vector<std::uint8_t> rows(5 * 30, 0xF0);  // 40 x 30 1-bit rows
    std::vector<std::uint8_t> packed;
    ASSERT_TRUE(lv::plat::flateCompress(rows, packed));
    struct Case
    {
        const char* name;
        std::string entries;
        // Points at one of the buffers above, which must outlive the table.
        const std::vector<std::uint8_t>* bytes;
        int code;
        std::int32_t width, height;  // of the record when read
    };
    // The bit rows hold 5 * 30 = 150 bytes. A height of 3000 would need 15000, and 8 bits per
    // component 1200, so those are refused, while 40 x 30 at one bit fits exactly. For a JPEG the
    // decoded 40 x 30 counts, not the 4000 x 4000 of the dictionary; bytes that do not decode give
    // a code of their own.
    const Case cases[] = {
        {"rows_missing", "/Width 40 /Height 3000 /BitsPerComponent 1 /Filter /FlateDecode", &packed,
         kOcrNoPageImage, 0, 0},
        {"bits_per_component_not_one",
         "/Width 40 /Height 30 /BitsPerComponent 8 /Filter /FlateDecode", &packed, kOcrNoPageImage,
         0, 0},
        {"side_beyond_the_engines",
         "/Width 70000 /Height 1 /BitsPerComponent 1 /Filter /FlateDecode", &packed,
         kOcrNoPageImage, 0, 0},
        {"unfiltered_bits", "/Width 40 /Height 30 /BitsPerComponent 1", &rows, kOcrOk, 40, 30},
        {"unfiltered_gray", "/Width 40 /Height 30 /BitsPerComponent 8", &rows, kOcrNoPageImage, 0,
         0},
        {"jpeg_size_is_the_decoders",
         "/Width 4000 /Height 4000 /BitsPerComponent 8 /Filter /DCTDecode", &jpeg, kOcrOk, 40, 30},
        {"not_a_jpeg", "/Width 40 /Height 30 /BitsPerComponent 8 /Filter /DCTDecode", &packed,
         kOcrImageUndecodable, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path pdf = home.root() / (std::string(c.name) + ".pdf");
        lv::plat::PdfWriter writer;
        ASSERT_EQ(0, writer.open(pdf, ""));
        ASSERT_EQ(0, writer.addImageStreamPage(72, 72, c.entries, *c.bytes, {}, {}));
        ASSERT_EQ(0, writer.close());
        Read r;
        readPage(pdf, r);
        EXPECT_EQ(c.code, r.code);
        // A refused image must leave the record as it started, with zero sides and no data.
        EXPECT_EQ(c.width, r.record.width);
        EXPECT_EQ(c.height, r.record.height);
        EXPECT_EQ(c.code == kOcrOk, r.record.data != nullptr);
    }
}

}  // namespace
