// Carrier-sheet settings: defaults, the repair rules of its own domain and custom pages.
#include "lvmonitortest/SettingsFixture.h"

#include <string>

namespace {

using namespace lv::test;
namespace st = lv::settings;

class CarrierSheet : public SettingsFixture
{
protected:
    static fs::path file()
    {
        return lv::paths::preferencesDir() / (std::string(kUniteDomain) + ".plist");
    }
    // Settings that opening leaves as they are, as the first repair case proves. Page size code 10
    // depends on mode 2; in mode 1 it would be reset.
    static Dict valid()
    {
        return Dict{{"Process Mode", 2},
                    {"Position X", -20},
                    {"Position Y", 40},
                    {"Page Size Code", 10},
                    {"Custom Pagesize Code", 0}};
    }
    // Without an id the key is left out, so that opening has to assign one.
    static Value page(double w, double h, int unit, Value id = Value())
    {
        Dict d{{"Custom Pagesize Name", "p"}, {"Width", w}, {"Height", h}, {"Unit", unit}};
        if (!id.isNull()) {
            d.insert_or_assign("Custom Pagesize ID", id);
        }
        return Value(d);
    }
    static long value(Unite_ConfigKinds kind)
    {
        // An unlikely start value, so a read that leaves the output alone does not pass for a real
        // setting.
        long v = -12345;
        UnitConfig::GetConfig(kind, &v);
        return v;
    }
};

// Shows two depths of repair. A bad single value falls back by itself, while a bad list of custom
// pages resets everything to the defaults, recognizable by mode 1, page size 1 and position -1.
TEST_F(CarrierSheet, RepairRulesOfTheDomain)
{
    struct Case
    {
        const char* name;
        Dict changes;  // over valid(); a null value removes the key
        long mode;
        long pageSize;
        long customCode;
        long x;
    };
    // A reset can pull another value along: mode 3 becomes 1, and page size 10, not allowed in
    // mode 1, becomes 1 too. Custom code 150 matches no page, so both it and page size 18 fall
    // back while mode 2 stays. Unit 0 is millimetres and 1 is inches here. The inch limit is
    // slightly wider: 11.693 x 25.4 is 297.0022 and is kept.
    const Case cases[] = {
        {"as stored", {}, 2, 10, 0, -20},
        {"mode 3", {{"Process Mode", 3}}, 1, 1, 0, -20},
        {"page 10 in mode 1", {{"Process Mode", 1}}, 1, 1, 0, -20},
        {"custom 150 missing",
         {{"Custom Pagesize Code", 150}, {"Page Size Code", 18}},
         2,
         1,
         0,
         -20},
        {"position not a number", {{"Position X", "left"}}, 2, 10, 0, -1},
        {"missing key reads as default", {{"Page Size Code", Value()}}, 2, 1, 0, -20},
        {"six pages", {{"Custom Pagesizes", Array(6, page(100, 100, 0))}}, 1, 1, 0, -1},
        {"300 mm high",
         {{"Custom Pagesizes", Array{page(100, 100, 0), page(100, 300, 0)}}},
         1,
         1,
         0,
         -1},
        {"216 by 297 mm",
         {{"Custom Pagesizes", Array{page(216, 297, 0, 100)}},
          {"Custom Pagesize Code", 100},
          {"Page Size Code", 18}},
         2,
         18,
         100,
         -20},
        {"216.002 mm", {{"Custom Pagesizes", Array{page(216.002, 297, 0)}}}, 1, 1, 0, -1},
        {"11.693 inches", {{"Custom Pagesizes", Array{page(8.5, 11.693, 1)}}}, 2, 10, 0, -20},
        {"unit 2", {{"Custom Pagesizes", Array{page(100, 100, 2)}}}, 1, 1, 0, -1},
        {"not an array", {{"Custom Pagesizes", "x"}}, 1, 1, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dict d = valid();
        for (const auto& [key, v] : c.changes) {
            if (v.isNull()) {
                d.erase(key);
            } else {
                d.insert_or_assign(key, v);
            }
        }
        // Written past UnitConfig, whose own setters might not let such values through.
        writePlist(file(), Value(d));
        ASSERT_EQ(0, UnitConfig::OpenConfig());
        EXPECT_EQ(c.mode, value(kUniteProcessMode));
        EXPECT_EQ(c.pageSize, value(kUnitePageSizeCode));
        EXPECT_EQ(c.customCode, value(kUniteCustomPagesizeCode));
        EXPECT_EQ(c.x, value(kUnitePositionX));
        UnitConfig::CloseConfig();
    }
}

TEST_F(CarrierSheet, OldPositionsAndMissingIdsAreWrittenBackAtOnce)
{
    Dict d = valid();
    // The code 2 is a position in the list, not an id. The pages get ids 100 and 101, so the code
    // has to become 101, the id of the second page.
    d.insert_or_assign("Custom Pagesize Code", 2);
    d.insert_or_assign("Custom Pagesizes", Array{page(100, 100, 0), page(4, 5, 1)});
    writePlist(file(), Value(d));
    ASSERT_EQ(0, UnitConfig::OpenConfig());
    EXPECT_EQ(101, value(kUniteCustomPagesizeCode));
    EXPECT_EQ(101, UnitConfig::GetCustomPageSizeIDByIndex(2));
    // Read before any SaveConfig, so the converted code and the new ids must have been written by
    // OpenConfig.
    const Value saved = readPlist(file());
    EXPECT_EQ(Value(101), *saved.find("Custom Pagesize Code"));
    EXPECT_EQ(Value(100),
              *saved.find("Custom Pagesizes")->asArray()->at(0).find("Custom Pagesize ID"));
    EXPECT_EQ(Value(2), *saved.find("Process Mode"));  // nothing else was written
    std::optional<std::string> name;
    double w = 0;
    double h = 0;
    signed char unit = -1;
    UnitConfig::GetCustomPageConfig(2, &name, &w, &h, &unit);
    EXPECT_EQ(4.0, w);
    EXPECT_EQ(1, unit);
}

TEST_F(CarrierSheet, DefaultsCustomPagesAndSaving)
{
    ASSERT_EQ(0, UnitConfig::OpenConfig());  // no domain yet
    EXPECT_EQ(1, value(kUniteProcessMode));
    EXPECT_EQ(-1, value(kUnitePositionY));
    EXPECT_EQ(0, UnitConfig::GetCustomPagesCount());
    // Five pages fill the list and take the ids 100 to 104.
    for (long n = 1; n <= 5; ++n) {
        UnitConfig::SetCustomPageConfig(n, "page", 100, 100, 0);
    }
    UnitConfig::SetCustomPageConfig(6, "sixth", 100, 100, 0);  // refused
    EXPECT_EQ(5, UnitConfig::GetCustomPagesCount());
    EXPECT_EQ(104, UnitConfig::GetCustomPageSizeIDByIndex(5));
    // The pages behind move up, which frees position 5. The new page there gets 105 and not the
    // freed 100, so an old reference to 100 cannot end up at a different page.
    UnitConfig::DeleteCustomPage(1);
    UnitConfig::SetCustomPageConfig(5, "again", 100, 100, 0);
    EXPECT_EQ(105, UnitConfig::GetCustomPageSizeIDByIndex(5));
    EXPECT_EQ(5, UnitConfig::GetCustomPageSizeIndexByID(105));
    UnitConfig::SetConfig(kUnitePositionX, -300);
    UnitConfig::SetConfig(kUniteProcessMode, 2);
    UnitConfig::SetConfig(kUnitePageSizeCode, 18);
    // Page size 18 goes with a custom page, and 105 exists in the list; a code without a page
    // would be reset at the next opening.
    UnitConfig::SetConfig(kUniteCustomPagesizeCode, 105);
    ASSERT_EQ(0, UnitConfig::SaveConfig());
    UnitConfig::CloseConfig();
    // After closing, GetConfig must leave the output variable as it was.
    long untouched = 7;
    UnitConfig::GetConfig(kUniteProcessMode, &untouched);
    EXPECT_EQ(7, untouched);

    ASSERT_EQ(0, UnitConfig::OpenConfig());
    EXPECT_EQ(-300, value(kUnitePositionX));
    EXPECT_EQ(18, value(kUnitePageSizeCode));
    EXPECT_EQ(105, value(kUniteCustomPagesizeCode));
    EXPECT_EQ(5, UnitConfig::GetCustomPagesCount());
    UnitConfig::CloseConfig();

    // Without the domain name the store does not open.
    writePlist(mainBundle() / "Contents/Info.plist", Dict{{"CFBundleIdentifier", kDomain}});
    EXPECT_EQ(st::kConfigFailure, UnitConfig::OpenConfig());
    EXPECT_FALSE(UnitConfig::IsOpen());
}

}  // namespace
