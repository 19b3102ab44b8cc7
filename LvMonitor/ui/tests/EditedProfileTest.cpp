// The profile the settings window edits: what it shows while a value is imposed, what it
// keeps for saving, and which writes its watchers hear.
#include "lvui/EditedProfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using lv::ui::EditedProfile;
using lv::ui::ProfileField;

// Checks the two values a field can have, the profile's own and one imposed over it, and what
// watchers are told. Until a value is imposed setShown() changes the profile's own value; after
// that it changes only the shown one, until lift() brings the own value back.
TEST(EditedProfile, AnImposedValueIsShownAndChosenWhileTheProfilesOwnIsKeptForSaving)
{
    EditedProfile p;
    std::vector<bool> told;
    p.watch(ProfileField::ColorMode, [&told](bool changed) { told.push_back(changed); });
    p.setShown(ProfileField::ColorMode, 2);
    p.impose(ProfileField::ColorMode, 3);  // the extension application's
    EXPECT_EQ(3, p.shown(ProfileField::ColorMode));
    EXPECT_EQ(2, p.value(ProfileField::ColorMode));
    p.setShown(ProfileField::ColorMode, 4);  // a choice while imposed
    EXPECT_EQ(4, p.shown(ProfileField::ColorMode));
    EXPECT_EQ(2, p.value(ProfileField::ColorMode)) << "the profile's own value is never touched";
    p.lift(ProfileField::ColorMode);
    EXPECT_EQ(2, p.shown(ProfileField::ColorMode));
    p.lift(ProfileField::ColorMode);  // nothing imposed: nothing to tell
    p.impose(ProfileField::ColorMode, 4);
    EXPECT_EQ(4, p.shown(ProfileField::ColorMode)) << "an imposition brings its own value";
    // The five entries are the first setShown(), the first impose(), the choice of 4, the first
    // lift() and the last impose(). The second lift() adds none, and the last 4 counts as a change
    // because lift() had gone back to 2.
    EXPECT_EQ((std::vector<bool>{true, true, true, true, true}), told);
}

TEST(EditedProfile, EveryWriteIsToldWithWhetherItChangedTheField)
{
    EditedProfile p;
    std::vector<std::string> told;
    const auto note = [&told](const char* name) {
        return [&told, name](bool changed) {
            told.push_back(name + std::string(changed ? "+" : "="));
        };
    };
    p.watch(ProfileField::QTbl, note("qtbl"));
    p.watch(ProfileField::SaveFolder, note("folder"));
    p.watch(ProfileField::FileNameHead, note("head"));
    EXPECT_EQ(3, p.value(ProfileField::QTbl)) << "the level a profile starts from";
    EXPECT_FALSE(p.saveFolder().has_value());
    p.setValue(ProfileField::QTbl, 3);
    p.setValue(ProfileField::QTbl, 5);
    p.setSaveFolder("/home/a/Scans");
    p.setSaveFolder("/home/a/Scans");
    p.setFileNameHead("Scan");
    // The level starts at 3, so writing 3 is told as "qtbl=" and writing 5 as "qtbl+".
    EXPECT_EQ((std::vector<std::string>{"qtbl=", "qtbl+", "folder+", "folder=", "head+"}), told);
}

}  // namespace
