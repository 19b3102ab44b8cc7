#include "lvplat/ColorMatch.h"

#include "lvplat/Vectors.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <lcms2.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path saveProfile(const fs::path& dir, const char* name, double gamma)
{
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    const fs::path path = dir / name;
    EXPECT_NE(0, cmsSaveProfileToFile(p, path.c_str()));
    cmsCloseProfile(p);
    return path;
}

TEST(ColorMatch, ProfilesMatchPagesToSrgb)
{
    lv::test::TempHome home;
    lv::plat::ColorTransform neutral;
    ASSERT_EQ(0, neutral.open(saveProfile(home.root(), "neutral.icm", 2.2)));
    lv::plat::ColorTransform linear;
    ASSERT_EQ(0, linear.open(saveProfile(home.root(), "linear.icm", 1.0)));

    // x, R, G, B: mid gray and a red, rows 16 bytes apart
    std::vector<std::uint8_t> page = {7, 128, 128, 128, 7, 200, 30, 30, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<std::uint8_t> same = page;
    neutral.apply(same.data(), 2, 1, 16, false);
    for (int i = 1; i < 8; ++i) {
        if (i % 4 != 0) {
            EXPECT_NEAR(page[i], same[i], 8) << i;  // gamma 2.2 against the sRGB curve
        }
    }
    std::vector<std::uint8_t> lighter = page;
    linear.apply(lighter.data(), 2, 1, 16, false);
    EXPECT_GT(lighter[1], 160);  // linear data shown in sRGB: mid gray becomes lighter

    std::vector<std::uint8_t> gray = {0, 128, 255};
    linear.apply(gray.data(), 3, 1, 16, true);
    EXPECT_LT(gray[0], 3);
    EXPECT_GT(gray[1], 160);
    EXPECT_GT(gray[2], 252);

    lv::plat::ColorTransform bad;
    EXPECT_EQ(-43, bad.open(home.root() / "missing.icm"));
    std::ofstream(home.root() / "junk.icm") << "not a profile";
    EXPECT_EQ(-4960, bad.open(home.root() / "junk.icm"));
}

// The matched colours a page keeps give every pixel exactly what lcms gives it alone: on a
// page of text-like rows (a few colours, in runs and repeated), rows of noise (more new
// colours than the table serves, which go through lcms whole), more colours than the table
// holds, and blank rows (one colour to the row's end); the x byte of every pixel and the bytes
// behind each row stay; in the narrow, 256-bit and widest vector forms, whole and in bands.
TEST(ColorMatch, PagesMatchPixelForPixelAsLcmsMatchesEachPixel)
{
    lv::test::TempHome home;
    const fs::path profile = saveProfile(home.root(), "linear.icm", 1.0);
    lv::plat::ColorTransform transform;
    ASSERT_EQ(0, transform.open(profile));

    const int width = 301;
    const int height = 240;
    const int rowBytes = width * 4 + 12;
    std::vector<std::uint8_t> page(static_cast<std::size_t>(rowBytes) * height);
    std::uint32_t seed = 7;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = page.data() + static_cast<std::size_t>(y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = row + 4 * x;
            p[0] = static_cast<std::uint8_t>(next());
            if (y < 80) {  // paper and ink: a handful of colours in runs
                const int shade = (x / 7 + y / 3) % 5 == 0 ? 40 + (x + y) % 3 : 250 - (x / 13) % 2;
                p[1] = p[2] = p[3] = static_cast<std::uint8_t>(shade);
                p[3] = static_cast<std::uint8_t>(p[3] - (x % 17 == 0 ? 9 : 0));
            } else if (y < 120) {  // noise: nearly every pixel a new colour
                const std::uint32_t v = next();
                p[1] = static_cast<std::uint8_t>(v);
                p[2] = static_cast<std::uint8_t>(v >> 8);
                p[3] = static_cast<std::uint8_t>(v >> 16);
            } else if (y >= 230) {  // blank paper to the row's end
                p[1] = p[2] = p[3] = 252;
            } else if (x % 4 == 0) {  // on paper, colours of a set of 3,000: met again, or
                                      // pushed out of the table by another
                const std::uint32_t v = (next() % 3000) * 2654435761u;
                p[1] = static_cast<std::uint8_t>(v >> 8);
                p[2] = static_cast<std::uint8_t>(v >> 16);
                p[3] = static_cast<std::uint8_t>(v >> 24);
            } else {
                p[1] = p[2] = p[3] = 251;
            }
        }
        for (int i = width * 4; i < rowBytes; ++i) {
            row[i] = static_cast<std::uint8_t>(0xA0 + i % 7);
        }
    }

    std::vector<std::uint8_t> expected = page;
    cmsHPROFILE source = cmsOpenProfileFromFile(profile.c_str(), "r");
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM alone = cmsCreateTransform(source, TYPE_ARGB_8, srgb, TYPE_ARGB_8,
                                             INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA);
    ASSERT_NE(nullptr, alone);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = expected.data() + static_cast<std::size_t>(y) * rowBytes + 4 * x;
            cmsDoTransform(alone, p, p, 1);
        }
    }
    cmsDeleteTransform(alone);
    cmsCloseProfile(srgb);
    cmsCloseProfile(source);

    // runs of one colour in 128-bit vectors, 256-bit ones and the processor's widest; the
    // whole page at once, and in bands of rows as a pass over the page hands them on (one row,
    // then four, a band across the noise's end and the rest)
    using lv::plat::VectorWidth;
    for (const VectorWidth vectors :
         {VectorWidth::Narrow, VectorWidth::Wide, VectorWidth::Widest}) {
        lv::plat::setVectorWidthForTesting(vectors);
        for (const bool bands : {false, true}) {
            SCOPED_TRACE(testing::Message() << "up to " << (128 << static_cast<int>(vectors))
                                            << " bits" << (bands ? ", in bands" : ", whole"));
            std::vector<std::uint8_t> matched = page;
            if (bands) {
                lv::plat::ColorTransform::Rows rows(transform, width);
                int y = 0;
                for (const int count : {1, 4, 110, height - 115}) {
                    rows.match(matched.data() + static_cast<std::size_t>(y) * rowBytes, count,
                               rowBytes);
                    y += count;
                }
                ASSERT_EQ(height, y);
            } else {
                transform.apply(matched.data(), width, height, rowBytes, false);
            }
            for (std::size_t i = 0; i < matched.size(); ++i) {
                ASSERT_EQ(expected[i], matched[i])
                    << "row " << i / rowBytes << ", byte " << i % rowBytes;
            }
        }
    }
    lv::plat::setVectorWidthForTesting(VectorWidth::Widest);
}

}  // namespace
