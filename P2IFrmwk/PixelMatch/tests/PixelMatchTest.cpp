// Image matching over generated typed pages saved as JPEG files: the same sheet shifted,
// blurred by compression or turned matches; another sheet or a narrower one does not; and
// the repeated-page search of a page list looks five unmarked pages ahead.
#include "lvpixmatch/PixelMatch.h"

#include "lvcore/JpegFiles.h"
#include "lvcore/LVIMG.h"
#include "lvimgtest/SyntheticPage.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

namespace fs = std::filesystem;

// Checks the matcher from end to end: synthetic gray pages are altered in memory, saved as JPEG,
// read back through image_read and compared. Going through files means the images carry real
// compression noise and the fixed 100 dpi that image_read sets, which is why the pages are made at
// that resolution. The list test builds pages the same way and looks at both the returned count
// and the state left on each page.
constexpr int kDpi = 100;

/// A typed page at 100 dpi, 100 x 130 mm unless said otherwise.
lv::imgtest::GrayPage typedPage(std::uint32_t seed, int width = 394)
{
    lv::imgtest::PageSpec layout;
    layout.width = width;
    layout.height = 512;
    layout.dpi = kDpi;
    layout.seed = seed;
    return lv::imgtest::makeGrayPage(layout);
}

/// The page moved right and down by (dx, dy) pixels, paper coming in at the edges.
lv::imgtest::GrayPage shifted(const lv::imgtest::GrayPage& page, int dx, int dy)
{
    lv::imgtest::GrayPage out = page;
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x) {
            const int sx = x - dx;
            const int sy = y - dy;
            const bool inside = sx >= 0 && sy >= 0 && sx < page.width && sy < page.height;
            // Paper of 235 lies above the white point of 210 that curve flag 1 uses, so the strip
            // coming in is toned to 255 and adds no dark marks.
            out.pixels[static_cast<std::size_t>(y) * out.bpl + x] =
                inside ? page.pixels[static_cast<std::size_t>(sy) * page.bpl + sx] : 235;
        }
    }
    return out;
}

lv::imgtest::GrayPage halfTurned(const lv::imgtest::GrayPage& page)
{
    lv::imgtest::GrayPage out = page;
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x) {
            out.pixels[static_cast<std::size_t>(y) * out.bpl + x] =
                page.pixels[static_cast<std::size_t>(page.height - 1 - y) * page.bpl +
                            (page.width - 1 - x)];
        }
    }
    return out;
}

/// Saves the page as a colour JPEG file.
fs::path saveJpeg(const lv::imgtest::GrayPage& page, const fs::path& path)
{
    Rect bounds;
    bounds.right = static_cast<std::int16_t>(page.width);
    bounds.bottom = static_cast<std::int16_t>(page.height);
    LVIMG* raw = nullptr;
    // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
    // function that returns a path.
    EXPECT_EQ(0, CreateNewLVIMGPtr(&raw, &bounds, 32));
    std::unique_ptr<LVIMG, decltype(&DisposeLVIMG)> lv(raw, &DisposeLVIMG);
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x) {
            std::uint8_t* p = raw->data + static_cast<std::size_t>(y) * raw->rowBytes + 4 * x;
            p[0] = 0;
            // Equal colour bytes keep the page gray, and bytes 1 to 3 are where image_read looks
            // for red, green and blue.
            p[1] = p[2] = p[3] = page.pixels[static_cast<std::size_t>(y) * page.bpl + x];
        }
    }
    ImageDescription desc;
    desc.width = static_cast<std::uint16_t>(page.width);
    desc.height = static_cast<std::uint16_t>(page.height);
    desc.depth = 32;
    desc.hRes = desc.vRes = kDpi;
    fs::path url = path;
    // The call gets a pointer to a path it may change, so a copy is passed and returned in place
    // of the const argument.
    EXPECT_EQ(0, WriteLVIMGToJPEG(raw, &desc, 512, 0, &url));
    return url;
}

struct View
{
    // Owns the buffer that image_read allocated. Plain _P2IIMG copies made from it in the tests
    // only borrow the pixels, so the View must outlive them.
    _P2IIMG img;
    ~View() { std::free(img.data); }
};

class PixelMatch : public ::testing::Test
{
protected:
    View read(const lv::imgtest::GrayPage& page, const char* name)
    {
        View v;
        EXPECT_EQ(0, image_read(saveJpeg(page, m_home.root() / name), &v.img, nullptr));
        return v;
    }
    lv::test::TempHome m_home;
};

TEST_F(PixelMatch, SameSheetMatchesShiftedAndTurnedAnotherOrNarrowerSheetDoesNot)
{
    const lv::imgtest::GrayPage page = typedPage(1);
    const View original = read(page, "a.jpg");
    const View again = read(page, "b.jpg");
    const View moved = read(shifted(page, 8, -5), "c.jpg");  // 2 mm and 1.3 mm
    const View turned = read(halfTurned(page), "d.jpg");
    const View other = read(typedPage(2), "e.jpg");
    const View narrower = read(typedPage(1, 394 - 40), "f.jpg");  // 10 mm less
    const View farMoved = read(shifted(page, 20, 0), "g.jpg");    // 5 mm

    struct Case
    {
        const char* name;
        const _P2IIMG* second;
        int turnMode;
        int expected;
    };
    // At 100 dpi the allowance is 13 pixels, so a move of 8 and -5 fits and one of 20 does not.
    // Mode 1 tests just the turned position, so an upright copy fails there. The narrower sheet is
    // 89 mm against 100 and is rejected on size, before any tile is looked at.
    const Case cases[] = {
        {"itself", &original.img, 0, 1},
        {"saved_again", &again.img, 0, 1},
        {"shifted", &moved.img, 0, 1},
        {"shifted_beyond_the_allowance", &farMoved.img, 0, 0},
        {"turned_as_scanned", &turned.img, 0, 0},
        {"turned_with_turn_mode_2", &turned.img, 2, 1},
        {"turned_with_turn_mode_1", &turned.img, 1, 1},
        {"upright_with_turn_mode_1", &again.img, 1, 0},
        {"another_sheet", &other.img, 2, 0},
        {"ten_mm_narrower", &narrower.img, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, P2iMatchImage(&original.img, c.second, 1, c.turnMode, 0));
    }
}

TEST_F(PixelMatch, UnusableImagesAndResolutionsAreRefused)
{
    const View page = read(typedPage(3), "a.jpg");
    _P2IIMG mono = page.img;
    mono.depth = 1;
    _P2IIMG noResolution = page.img;
    noResolution.yRes = 0;
    EXPECT_EQ(-1, P2iMatchImage(&mono, &page.img, 1, 0, 0));
    EXPECT_EQ(-1, P2iMatchImage(&page.img, &noResolution, 1, 0, 0));
    EXPECT_EQ(-1, P2iMatchImage(nullptr, &page.img, 1, 0, 0));

    // the same pixels at twice the resolution are reduced to the other's
    _P2IIMG doubled = page.img;
    // Twice the row length, 2 * 1184 = 2368 bytes, still holds the 788 * 3 = 2364 bytes of a
    // doubled row. The vector owns these pixels, and the match just reads them.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(page.img.rowBytes * 2) * 2 *
                                     page.img.height);
    doubled.rowBytes = page.img.rowBytes * 2;
    doubled.width = page.img.width * 2;
    doubled.height = page.img.height * 2;
    doubled.xRes = doubled.yRes = 200;
    doubled.data = pixels.data();
    for (int y = 0; y < doubled.height; ++y) {
        for (int x = 0; x < doubled.width; ++x) {
            std::memcpy(
                &pixels[static_cast<std::size_t>(y) * doubled.rowBytes + 3 * x],
                page.img.data + static_cast<std::size_t>(y / 2) * page.img.rowBytes + 3 * (x / 2),
                3);
        }
    }
    // The factor is 200 / 100 = 2, and the mean of four equal pixels is the pixel itself, so the
    // reduction restores the 394 x 512 gray image exactly.
    EXPECT_EQ(1, P2iMatchImage(&doubled, &page.img, 1, 0, 0));
}

TEST_F(PixelMatch, ListSearchMarksRepeatsWithinFiveUnmarkedPagesAhead)
{
    // pages 0..7 of different sheets, except where a sheet was scanned again
    auto list = [&](int repeatAt, int markedBetween) {
        std::vector<MatchPage> pages(8);
        for (int i = 0; i < 8; ++i) {
            const std::uint32_t seed = i == repeatAt ? 100 : 100 + i;
            const lv::imgtest::GrayPage page = typedPage(seed);
            // The repeat is sheet 100 turned by a half turn, so finding it needs the second,
            // turned comparison. File names recur from list to list, so a list must be searched
            // before the next one is built.
            pages[i].front = saveJpeg(i == repeatAt ? halfTurned(page) : page,
                                      m_home.root() / ("p" + std::to_string(i) + ".jpg"));
            pages[i].group = i;
            pages[i].state = i == markedBetween ? kMatchRepeatedPage : 0;
        }
        return pages;
    };
    std::vector<MatchPage> five = list(5, -1);
    // Page 5 is the fifth unmarked page after page 0, the last one in reach; the match there marks
    // pages 1 to 5.
    EXPECT_EQ(5, StandardMatchBy(&five, 0, false));
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(kMatchRepeatedPage, five[i].state) << i;
    }
    EXPECT_EQ(0, five[6].state);

    std::vector<MatchPage> six = list(6, -1);
    // With the repeat at page 6 the window ends at page 5, so nothing is marked.
    EXPECT_EQ(0, StandardMatchBy(&six, 0, false));

    // a marked page in between is stepped over without being counted
    std::vector<MatchPage> stepped = list(6, 3);
    // Pages 1, 2, 4, 5 and 6 fill the window. The match at 6 marks those five, and page 3, marked
    // before, does not add to the count.
    EXPECT_EQ(5, StandardMatchBy(&stepped, 0, false));

    std::vector<MatchPage> empty;
    EXPECT_EQ(-103, P2IMATCH_Standard(&empty));
    std::vector<MatchPage> missing(2);
    missing[0].front = m_home.root() / "none.jpg";
    missing[1].group = 1;
    // Page 1 shares the starting group and is skipped, so page 0 is tested and its front file,
    // which does not exist, is the first read to fail.
    EXPECT_EQ(-4960 - 12000, P2IMATCH_Standard(&missing));  // the read's code, set apart
}

}  // namespace
