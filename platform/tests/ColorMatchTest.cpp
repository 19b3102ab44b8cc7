#include "lvplat/ColorMatch.h"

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

}  // namespace
