// Profiles: numbering, moving, naming, and which profile the Zarer Aror mode reaches.
#include "lvmonitortest/SettingsFixture.h"

#include <string>
#include <vector>

namespace {

using namespace lv::test;
namespace st = lv::settings;

class Profiles : public SettingsFixture
{
protected:
    // Appends each name at the current count. The default profile holds index 0, so the first name
    // lands at 1, and three names give a count of 4. A caller that uses this twice closes the
    // store in between.
    void openWith(const std::vector<std::string>& names)
    {
        open(30);
        for (const std::string& name : names) {
            ASSERT_EQ(0, NConfigMethods::AddConfigSettingAtIndex(
                             NConfigMethods::GetConfigSettingCount(), name));
        }
    }
    // Starts at 1 to leave out the default profile. The read's result is ignored, but a missing
    // name shows up as "?" and so fails the comparison.
    std::vector<std::string> names()
    {
        std::vector<std::string> out;
        for (long k = 1; k < NConfigMethods::GetConfigSettingCount(); ++k) {
            std::optional<std::string> name;
            (void)NConfigMethods::GetConfigAtIndex(k, kCfgSettingName, &name);
            out.push_back(name.value_or("?"));
        }
        return out;
    }
};

TEST_F(Profiles, IndexAbove19IsRefusedAndAStaleIndexReadsTheDefaultProfile)
{
    openWith({"a", "b", "c"});
    EXPECT_EQ(4, NConfigMethods::GetConfigSettingCount());
    // Gives profile 2 a resolution unlike the default profile's 5, so the reads below reveal which
    // profile they came from.
    ASSERT_EQ(0, NConfigMethods::SetConfigAtIndex(2, kCfgResolutions, 3L));
    ASSERT_EQ(0, NConfigMethods::SetConfigSettingIndex(2));
    EXPECT_EQ(3, get(kCfgResolutions));
    EXPECT_EQ(st::kConfigFailure, NConfigMethods::SetConfigSettingIndex(20));
    // The limit is fixed and doesn't follow the number of profiles: 19 is accepted with only four
    // present. Reads then fall back to the default profile and return 5.
    EXPECT_EQ(0, NConfigMethods::SetConfigSettingIndex(19));
    EXPECT_EQ(5, get(kCfgResolutions));
    // Starts at 7 to show that the failing call still writes its output, setting it to 0.
    long index = 7;
    EXPECT_EQ(st::kConfigFailure, NConfigMethods::GetConfigSettingIndex(&index));
    EXPECT_EQ(0, index);
    // Out-of-range positions change nothing.
    EXPECT_EQ(0, NConfigMethods::SetConfigAtIndex(9, kCfgResolutions, 1L));
    // With four profiles the last index is 3, so 4 is just past the end. Deleting there reports a
    // failure, whereas the set at 9 above reports success and has no effect.
    EXPECT_EQ(st::kConfigFailure, NConfigMethods::DeleteConfigSettingAtIndex(4));
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), names());
}

// The target is a gap between rows, counted before the profile is lifted out. Moving 1 to 3 puts
// it before the old row 3, giving 2, 1, 3; moving 1 to 4 puts it after the last row. A source of 4
// or a target of 5 is out of range with three profiles and leaves the order alone.
TEST_F(Profiles, MovesLandLikeDropsBetweenRows)
{
    struct Case
    {
        long from;
        long to;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {3, 1, {"3", "1", "2"}}, {1, 3, {"2", "1", "3"}}, {1, 4, {"2", "3", "1"}},
        {2, 2, {"1", "2", "3"}}, {4, 1, {"1", "2", "3"}}, {1, 5, {"1", "2", "3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + "->" + std::to_string(c.to));
        openWith({"1", "2", "3"});
        (void)NConfigMethods::ReplaceConfigSettingAtIndex(c.from, c.to);
        EXPECT_EQ(c.order, names());
        // Nothing was saved, so closing drops the three profiles and the next case starts from a
        // fresh set.
        NConfigMethods::CloseConfig();
    }
    openWith({"1", "2", "3"});
    // The other move call must give the same order as the 3 to 1 case in the table.
    ASSERT_EQ(0, NConfigMethods::MoveConfigSettingAtIndex(3, 1));
    EXPECT_EQ((std::vector<std::string>{"3", "1", "2"}), names());
}

TEST_F(Profiles, ReplacingIntoTheDefaultProfileCopiesEverySettingAndKeepsTheProfile)
{
    openWith({"work"});
    // Marks the source profile with a value that can be recognised in the default profile after
    // the copy.
    ASSERT_EQ(0, NConfigMethods::SetConfigAtIndex(1, kCfgColorMode, 3L));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgExtensionAppSettings, 0L));  // not a dictionary
    ASSERT_EQ(0, NConfigMethods::ReplaceConfigSettingAtIndex(1, 0));
    EXPECT_EQ(3, get(kCfgColorMode));
    std::optional<std::string> name;
    EXPECT_EQ(0, NConfigMethods::GetConfig(kCfgSettingName, &name));
    // The name is copied along with the settings, so the default profile now reads "work"; the
    // count of 2 shows that the source wasn't removed.
    EXPECT_EQ("work", name.value_or(""));
    EXPECT_EQ(2, NConfigMethods::GetConfigSettingCount());
    // Reading the entry as a number fails after the copy, although setting it to 0 beforehand
    // reported success.
    long ext = -1;
    EXPECT_EQ(st::kConfigFailure, NConfigMethods::GetConfig(kCfgExtensionAppSettings, &ext));
}

TEST_F(Profiles, NamesAreFoundExactly)
{
    openWith({"Office", "Home"});
    const std::pair<const char*, long> cases[] = {
        {"Default Setting", 0}, {"Home", 2}, {"home", 20}, {"Nowhere", 20}};
    for (const auto& [name, expected] : cases) {
        long index = -1;
        // The call returns 0 whether or not the name exists. A missing name is reported through
        // the index as 20, one above the highest index that can be selected, and "home" doesn't
        // match "Home".
        EXPECT_EQ(0, NConfigMethods::GetConfigRepeatSettingIndex(name, &index));
        EXPECT_EQ(expected, index) << name;
    }
}

TEST_F(Profiles, ZararArorModeReadsOldAndNewForms)
{
    struct Case
    {
        Value mode;
        Value index;
        unsigned char defaultType;
        unsigned char on;
        long expectedIndex;
    };
    // A mode of 3 with no index selects 3 by itself, while a mode of 1 takes the separate index,
    // or 1 if there is none. With no mode at all, or with text in its place, the mode is on and
    // the device type decides: 30 gives 2 and 22 gives 3. The row with mode 0 reports off and
    // index 1, despite the stored 9.
    const Case cases[] = {
        {3, Value(), 30, 1, 3},
        {0, 9, 30, 0, 1},
        {Value(), Value(), 30, 1, 2},
        {Value(), Value(), 22, 1, 3},
        {1, 4, 30, 1, 4},
        {1, Value(), 30, 1, 1},
        {7, 2, 14, 1, 2},
        {"1", Value(), 22, 1, 3},
        {257, 3, 30, 1, 3},
    };
    for (const Case& c : cases) {
        patchDomain("Hopdeck Mode", c.mode);
        patchDomain("Hopdeck Mode index", c.index);
        m_state.DEFAULT_DEVICE_TYPE = c.defaultType;
        // No row expects 9 for either output, so a value the call failed to write would be
        // noticed.
        unsigned char on = 9;
        long index = 9;
        EXPECT_EQ(0, NConfigMethods::GetHopdeckMode(&on, &index));
        EXPECT_EQ(c.on, on);
        EXPECT_EQ(c.expectedIndex, index);
    }
}

TEST_F(Profiles, PresetsAndTheCustomZararArorProfile)
{
    const Dict ext{{"jp.co.orv.Lumivane.MailRelay", Dict{{"To", "me"}}}};
    open(30);
    NConfigMethods::CloseConfig();
    // Patched while the store is closed, so that the second open loads this custom profile.
    patchDomain("Hopdeck Settings", Dict{{"Application ID", 201}, {"Extension App Settings", ext}});
    open(30);
    // 77 here against 201 in the custom profile tells which of the two an application read came
    // from.
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgApplicationID, 77L));  // the default profile
    long res = 0;
    for (unsigned long n : {2ul, 3ul, 4ul}) {
        EXPECT_EQ(0, NConfigMethods::GetQMPredefSettingListValue(n, kCfgResolutions, &res));
        EXPECT_EQ(n == 2 ? 5 : n == 3 ? 1 : 3, res);
    }
    EXPECT_EQ(st::kConfigFailure,
              NConfigMethods::GetQMPredefSettingListValue(5, kCfgResolutions, &res));

    // A preset in use: its scan settings, but the custom profile's application.
    m_state.m_bHopdeck = 1;
    // Preset 3 has resolution 1, as the loop above checked, while the application falls through to
    // the custom profile's 201. Turning the mode off brings back the default profile's 77.
    m_state.m_iHopdeck = 3;
    EXPECT_EQ(1, get(kCfgResolutions));
    EXPECT_EQ(201, get(kCfgApplicationID));
    m_state.m_bHopdeck = 0;
    EXPECT_EQ(77, get(kCfgApplicationID));

    // Choosing a preset as the custom profile keeps the destinations' own settings.
    m_state.m_bHopdeck = 1;
    // Index 1 selects the custom profile, so the resolution of 3 read below is the value copied
    // from preset 4.
    m_state.m_iHopdeck = 1;
    ASSERT_EQ(0, NConfigMethods::SetQMPredefToQMCustom(4));
    EXPECT_EQ(3, get(kCfgResolutions));
    // domain() looks at what is stored, so the change has to be saved before the comparison.
    ASSERT_EQ(0, NConfigMethods::SaveConfig());
    const Dict after = domain();
    const Value* saved = after.at("Hopdeck Settings").find("Extension App Settings");
    ASSERT_NE(nullptr, saved);
    EXPECT_EQ(Value(ext), *saved);
}

TEST_F(Profiles, NewProfilesTakeDefaultsAndTheActiveProfilesDestinationSettings)
{
    installDestination("MailRelay.app");
    openWith({"first"});
    writePlist(lv::paths::preferencesDir() / "mail.plist",
               Dict{{"Lumivane Settings", Dict{{"To", "me@example.org"}}}});
    // The destination's settings are read into the active profile, so "first" must be selected
    // before the read.
    ASSERT_EQ(0, NConfigMethods::SetConfigSettingIndex(1));
    ASSERT_EQ(0,
              NConfigMethods::ReadExtAppSettingList("mail.plist", "jp.co.orv.Lumivane.MailRelay"));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgColorMode, 4L));
    // Added while profile 1 is active with colour mode 4. The new profile shows 1, so ordinary
    // settings come from the defaults and not from the active profile.
    ASSERT_EQ(0, NConfigMethods::AddConfigSettingAtIndex(2, "second"));
    long color = 0;
    EXPECT_EQ(0, NConfigMethods::GetConfigAtIndex(2, kCfgColorMode, &color));
    EXPECT_EQ(1, color);
    // The write below takes the active profile's destination settings, so "second" has to be
    // selected to use the ones it was given when it was added.
    ASSERT_EQ(0, NConfigMethods::SetConfigSettingIndex(2));
    ASSERT_EQ(0, NConfigMethods::WriteExtAppSettingList("mail.plist",
                                                        "jp.co.orv.Lumivane.MailRelay", nullptr));
    const Value file = readPlist(lv::paths::preferencesDir() / "mail.plist");
    EXPECT_EQ(Value("me@example.org"), *file.find("Lumivane Settings")->find("To"));
}

}  // namespace
