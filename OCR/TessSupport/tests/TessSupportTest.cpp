// Readers kept per thread and run on their thread alone, their messages in the console log;
// pages brought to about 300 ppi.
#include "lvplat/SysLog.h"
#include "lvtess/PageScale.h"
#include "lvtess/Readers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <leptonica/allheaders.h>
#include <omp.h>
#include <string>
#include <tesseract/baseapi.h>
#include <thread>
#include <vector>

namespace {

TEST(TessReaders, AReaderIsKeptPerThreadAndRunsOnItsThreadAlone)
{
    const lv::tess::ReaderKey english{"eng", "", false, {}};
    tesseract::TessBaseAPI* first = lv::tess::reader(english);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, lv::tess::reader(english));  // kept between calls
    // a parallel region entered from this thread gets no helper thread to spin
    int team = 0;
#pragma omp parallel num_threads(4)
    {
#pragma omp single
        team = omp_get_num_threads();
    }
    EXPECT_EQ(1, team);
    tesseract::TessBaseAPI* other = nullptr;
    std::thread([&] { other = lv::tess::reader(english); }).join();
    EXPECT_NE(nullptr, other);
    EXPECT_NE(first, other);  // each thread its own
    EXPECT_EQ(nullptr, lv::tess::reader({"no-such-language", "", false, {}}));
}

// A second reader of the same data is a reader of its own; asking whether one is started
// starts none and ends none, and an ended reader is not handed out.
TEST(TessReaders, ACopyIsAReaderOfItsOwnStartedOnlyWhenAskedFor)
{
    std::thread([] {
        const lv::tess::ReaderKey english{"eng", "", false, {}};
        const lv::tess::ReaderKey copy{"eng", "", false, {}, 1};
        tesseract::TessBaseAPI* first = lv::tess::reader(english);
        ASSERT_NE(nullptr, first);
        EXPECT_EQ(nullptr, lv::tess::startedReader(copy));
        EXPECT_EQ(first, lv::tess::startedReader(english));
        tesseract::TessBaseAPI* second = lv::tess::reader(copy);
        ASSERT_NE(nullptr, second);
        EXPECT_NE(first, second);
        EXPECT_EQ(second, lv::tess::startedReader(copy));
        EXPECT_EQ(first, lv::tess::reader(english));
        lv::tess::endReaders();
        EXPECT_EQ(nullptr, lv::tess::startedReader(english));
        EXPECT_EQ(nullptr, lv::tess::startedReader(copy));
    }).join();
}

// An engine unloaded while its thread ends (from another thread-local's or a static's
// destructor, as a process that unloads the recognition libraries at exit does) finds its
// readers already ended: the unload ends nothing twice, and a reader asked for then is refused.
struct EndsReadersWhenDestroyed
{
    tesseract::TessBaseAPI** seen = nullptr;
    ~EndsReadersWhenDestroyed()
    {
        lv::tess::endReaders();
        *seen = lv::tess::reader({"eng", "", false, {}});
    }
};

TEST(TessReaders, EndingReadersAfterTheThreadsReadersAreGoneIsHarmless)
{
    tesseract::TessBaseAPI* late = reinterpret_cast<tesseract::TessBaseAPI*>(1);
    bool started = false;
    std::thread([&] {
        // made before the readers, so destroyed after them when the thread ends
        thread_local EndsReadersWhenDestroyed unloader;
        unloader.seen = &late;
        started = lv::tess::reader({"eng", "", false, {}}) != nullptr &&
                  lv::tess::reader({"osd", "", true, {}}) != nullptr;
    }).join();
    EXPECT_TRUE(started);
    EXPECT_EQ(nullptr, late);
}

// What Tesseract says of a page with too few characters to tell its way up, and Leptonica's
// errors, reach the console log by the readers' next call and never standard error.
TEST(TessReaders, TheEnginesOwnLinesGoToTheConsoleLogNotToTheTerminal)
{
    lv::plat::RecordingSysLog log;
    lv::plat::setConsoleForTesting(&log);
    testing::internal::CaptureStderr();
    tesseract::TessBaseAPI* osd = lv::tess::reader({"osd", "", true, {}});
    bool detected = true;
    if (osd != nullptr) {
        osd->SetPageSegMode(tesseract::PSM_OSD_ONLY);
        PIX* blank = pixCreate(300, 300, 8);
        pixSetAllArbitrary(blank, 255);
        osd->SetImage(blank);
        int degrees = 0;
        float confidence = 0;
        const char* script = nullptr;
        float scriptConfidence = 0;
        detected = osd->DetectOrientationScript(&degrees, &confidence, &script, &scriptConfidence);
        pixDestroy(&blank);
    }
    EXPECT_EQ(nullptr, pixCreate(-1, 10, 8));
    (void)lv::tess::reader({"osd", "", true, {}});  // the next call passes the lines on
    const std::string terminal = testing::internal::GetCapturedStderr();
    lv::plat::setConsoleForTesting(nullptr);

    ASSERT_NE(nullptr, osd);
    EXPECT_FALSE(detected);
    EXPECT_EQ("", terminal);
    std::vector<std::string> lines;
    for (const lv::plat::RecordingSysLog::Entry& e : log.entries()) {
        lines.push_back(e.line);
    }
    const auto has = [&lines](const std::string& part) {
        return std::any_of(lines.begin(), lines.end(), [&part](const std::string& line) {
            return line.find(part) != std::string::npos;
        });
    };
    EXPECT_TRUE(has("Too few characters. Skipping this page")) << testing::PrintToString(lines);
    EXPECT_TRUE(has("Error in pixCreate")) << testing::PrintToString(lines);
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.empty() || line.back() == '\n';
    })) << "one line each, whole";
}

TEST(TessPageScale, ReductionBringsPagesClosestTo300Ppi)
{
    const struct
    {
        int dpi;
        int factor;
    } cases[] = {{0, 1},   {150, 1}, {300, 1}, {400, 1}, {449, 1},
                 {450, 2}, {600, 2}, {749, 2}, {750, 3}, {1200, 4}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.factor, lv::tess::reductionFor(c.dpi)) << c.dpi;
    }
}

TEST(TessPageScale, HalvedBlackAndWhiteBlocksAreLightenedAndGrayIsAveraged)
{
    // 1-bit, 8 x 2 (set bit black): blocks of 0, 1, 3 and 4 black pixels of 4
    const std::uint8_t bits[2] = {0b00'10'11'11, 0b00'00'10'11};
    lv::tess::PictureView picture;
    picture.form = lv::tess::PixelForm::Bits;
    picture.width = 8;
    picture.height = 2;
    picture.bytesPerRow = 1;
    picture.pixels = bits;
    Pix* halved = lv::tess::grayReduced(picture, 2);
    ASSERT_NE(nullptr, halved);
    ASSERT_EQ(4, static_cast<int>(pixGetWidth(halved)));
    ASSERT_EQ(1, static_cast<int>(pixGetHeight(halved)));
    const int expected[4] = {255, 192, 128, 0};
    for (int x = 0; x < 4; ++x) {
        l_uint32 v = 0;
        pixGetPixel(halved, x, 0, &v);
        EXPECT_EQ(expected[x], static_cast<int>(v)) << x;
    }
    pixDestroy(&halved);
    // gray, bottom-up rows: the mean of each block, rows turned top-down
    const std::uint8_t gray[2 * 4] = {10, 30, 200, 200, 50, 70, 100, 100};
    picture.form = lv::tess::PixelForm::Gray;
    picture.width = 4;
    picture.bytesPerRow = 4;
    picture.pixels = gray;
    picture.bottomUp = true;
    Pix* once = lv::tess::grayReduced(picture, 1);
    ASSERT_NE(nullptr, once);
    l_uint32 top = 0;
    pixGetPixel(once, 0, 0, &top);
    EXPECT_EQ(50u, top);  // the last row in memory is the top row
    pixDestroy(&once);
    Pix* twice = lv::tess::grayReduced(picture, 2);
    ASSERT_NE(nullptr, twice);
    l_uint32 left = 0;
    l_uint32 right = 0;
    pixGetPixel(twice, 0, 0, &left);
    pixGetPixel(twice, 1, 0, &right);
    EXPECT_EQ(40u, left);
    EXPECT_EQ(150u, right);
    pixDestroy(&twice);
}

TEST(TessPageScale, PagesKeptAtTheirSizeKeepEveryPixel)
{
    // rows of 37 pixels: a whole word and a part of one, in either row order
    constexpr int kWidth = 37;
    constexpr int kHeight = 3;
    constexpr std::size_t kBitsPerRow = 5;
    std::vector<std::uint8_t> gray(std::size_t{kWidth} * kHeight);
    std::vector<std::uint8_t> bits(kBitsPerRow * kHeight);
    for (std::size_t i = 0; i < gray.size(); ++i) {
        gray[i] = static_cast<std::uint8_t>(i * 37 % 251);
    }
    for (std::size_t i = 0; i < bits.size(); ++i) {
        bits[i] = static_cast<std::uint8_t>(i * 73 + 0x5A);  // every byte's tail bits set or not
    }
    for (const bool bottomUp : {false, true}) {
        lv::tess::PictureView picture;
        picture.form = lv::tess::PixelForm::Gray;
        picture.width = kWidth;
        picture.height = kHeight;
        picture.bytesPerRow = kWidth;
        picture.pixels = gray.data();
        picture.bottomUp = bottomUp;
        // as they are, and through a table of levels (a palette): the levels the table gives
        std::uint8_t inverse[256];
        for (int i = 0; i < 256; ++i) {
            inverse[i] = static_cast<std::uint8_t>(255 - i);
        }
        for (const std::uint8_t* table : {static_cast<const std::uint8_t*>(nullptr),
                                          static_cast<const std::uint8_t*>(inverse)}) {
            picture.levels = table;
            Pix* copy = lv::tess::grayReduced(picture, 1);
            ASSERT_NE(nullptr, copy);
            ASSERT_EQ(8, static_cast<int>(pixGetDepth(copy)));
            for (int y = 0; y < kHeight; ++y) {
                const int row = bottomUp ? kHeight - 1 - y : y;
                for (int x = 0; x < kWidth; ++x) {
                    const std::uint8_t level =
                        gray[static_cast<std::size_t>(row) * kWidth + static_cast<std::size_t>(x)];
                    l_uint32 v = 0;
                    pixGetPixel(copy, x, y, &v);
                    ASSERT_EQ(table != nullptr ? table[level] : level, v)
                        << x << "," << y << (table != nullptr ? " through the table" : "");
                }
            }
            pixDestroy(&copy);
        }
        picture.levels = nullptr;

        // 1-bit, black as the set or the clear bit: 1-bit with black set, white after the row
        picture.form = lv::tess::PixelForm::Bits;
        picture.bytesPerRow = kBitsPerRow;
        picture.pixels = bits.data();
        for (const int blackBit : {1, 0}) {
            picture.blackBit = blackBit;
            Pix* page = lv::tess::readablePage(picture, 1);
            ASSERT_NE(nullptr, page);
            ASSERT_EQ(1, static_cast<int>(pixGetDepth(page)));
            Pix* levels = lv::tess::grayReduced(picture, 1);  // black 0, white 255
            ASSERT_NE(nullptr, levels);
            for (int y = 0; y < kHeight; ++y) {
                const int row = bottomUp ? kHeight - 1 - y : y;
                for (int x = 0; x < kWidth; ++x) {
                    const int bit = (bits[static_cast<std::size_t>(row) * kBitsPerRow +
                                          static_cast<std::size_t>(x / 8)] >>
                                     (7 - x % 8)) &
                                    1;
                    l_uint32 v = 0;
                    pixGetPixel(page, x, y, &v);
                    ASSERT_EQ(bit == blackBit ? 1u : 0u, v) << x << "," << y;
                    pixGetPixel(levels, x, y, &v);
                    ASSERT_EQ(bit == blackBit ? 0u : 255u, v) << x << "," << y;
                }
                const l_uint32 last = pixGetData(page)[y * pixGetWpl(page) + 1];
                EXPECT_EQ(0u, last & (~l_uint32{0} >> (kWidth - 32))) << "padding of row " << y;
            }
            pixDestroy(&page);
            pixDestroy(&levels);
        }
        // reduced, a 1-bit page is gray as before
        Pix* halved = lv::tess::readablePage(picture, 2);
        ASSERT_NE(nullptr, halved);
        EXPECT_EQ(8, static_cast<int>(pixGetDepth(halved)));
        pixDestroy(&halved);
    }
}

}  // namespace
