// The crop table's selection: pages, receipts, notes and cards on every backing, turned up
// to 10 degrees, at 150 to 600 dpi, on both faces of every crop tuning, each cut within its
// backing's limit (lv_crop_sweep --table runs the whole table and lists every page not cut
// within 1 mm and 0.2 degree).
#include "CropTable.h"

#include "CropTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Where the crop engine's own rules leave a larger error than 1 mm and 0.2 degree:
// - a backing with a dark shadow all round the sheet: on some sides the step from the
//   backing into the shadow is the strongest the edge search meets, and the shadow's half
//   millimetre joins the sheet (up to 2 mm at 10 degrees);
// - a white backing without any shadow, the paper 10 levels darker: a bottom edge point
//   must brighten by more than 32 levels going down, so the bottom side comes from the
//   outermost points of the fallback's rectangle, up to 3 mm inside at 150 to 300 dpi;
// - a turn of 6 degrees or more: the turn comes from groups of 0.2-degree votes, up to
//   0.4 degree off for a note or card.
double limitMm(const lv::croptest::TableCase& c)
{
    const std::string backing = c.backing->name;
    if (backing == "white") {
        return 3.0;
    }
    return backing == "gray_shadow" || backing == "white_faint_shadow" ? 2.0 : 1.0;
}

double limitDegrees(const lv::croptest::TableCase& c) { return std::fabs(c.skew) >= 6 ? 0.4 : 0.2; }

// One backing's part of the selection (the parts run side by side).
class CropTable : public ::testing::TestWithParam<const char*>
{
};

TEST_P(CropTable, EveryPageOfTheSelectionIsCutToItsSheet)
{
    lv::croptest::MapHost host;  // no settings: every switch at its default
    lv::crop::setCropHost(&host);
    int pages = 0;
    for (const lv::croptest::TableCase& c : lv::croptest::cropTable(false)) {
        if (std::strcmp(c.backing->name, GetParam()) != 0) {
            continue;
        }
        SCOPED_TRACE(lv::croptest::nameOf(c));
        ++pages;
        EXPECT_EQ("", lv::croptest::cropAndJudge(c, limitMm(c), limitDegrees(c)));
    }
    lv::crop::setCropHost(nullptr);
    EXPECT_EQ(20, pages);  // four for each document
}

INSTANTIATE_TEST_SUITE_P(Backings, CropTable,
                         ::testing::Values("dark", "gray_shadow", "light_gray",
                                           "light_gray_faint_shadow", "white_faint_shadow",
                                           "white"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             return std::string(param.param);
                         });

}  // namespace
