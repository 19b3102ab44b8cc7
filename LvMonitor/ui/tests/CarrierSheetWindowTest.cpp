// The carrier-sheet window and its custom-size windows offscreen, on a temporary home with
// the settings store's and the carrier-sheet plug-in's real files: the three values OK
// writes under each language number, what Cancel leaves, the custom sizes' limits and list,
// and the paper-size tab's button with the plug-in loaded or not.
#include "SettingsWindowFixture.h"
#include "UiTestBundle.h"

#include "lvmonitor/CarrierSheetSettings.h"
#include "lvmonitor/Common.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvplat/Strings.h"
#include "lvui/CarrierSheetWindows.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace lv::test {

namespace {

using lv::ui::LvCarrierSheetWndController;
using lv::ui::ProfileField;
using lv::ui::test::saveArtefact;

// Opens the carrier-sheet window the way a user does, from the settings window's paper-size tab,
// and checks the outcome in three places: the plug-in's property list on disk, the edited profile
// and the widgets. The language number is set first, then openCarrierSheet() opens the settings
// window if there is none, choose() picks a mode and an entry, and OK or Cancel ends it. Loops
// over cases close the settings window and reset m_window, so the next case starts with a new
// window. One plain test checks the size limits and the code and position functions without any
// window.
class CarrierSheetWindow : public SettingsWindowFixture
{
protected:
    void SetUp() override
    {
        SettingsWindowFixture::SetUp();
        // The tab's button is enabled only with this flag set, so the tests that open the window
        // need it; the last test clears it for one case.
        m_port.shown.carrierSheetPlugin = true;
    }

    /// The language number the stores take from the strings table when they open.
    void setLanguage(int lang)
    {
        const std::filesystem::path table =
            mainBundle() / "Contents/Resources/en.lproj/Localizable.strings";
        std::string text;
        {
            // The inner block closes the reading stream before the same file is opened for writing
            // below.
            std::ifstream in(table);
            text.assign(std::istreambuf_iterator<char>(in), {});
        }
        // The key runs up to and including the value's opening quote, so the text from its end to
        // the next quote is just the number: with "0" stored and 11 asked for, only the 0 is
        // replaced.
        const std::string key = "\"AppLanguage\" = \"";
        const std::size_t at = text.find(key);
        ASSERT_NE(std::string::npos, at);
        const std::size_t end = text.find('"', at + key.size());
        text.replace(at + key.size(), end - at - key.size(), std::to_string(lang));
        // The temporary stream is closed at the end of this statement, so the new text is on disk
        // before the loaded strings are dropped on the next line.
        std::ofstream(table) << text;
        lv::plat::resetLocalizedStringsForTesting();
        // The state and the strings table must carry the same number, so both are changed here
        // together.
        m_state.LANG_ID = lang;
    }

    static std::filesystem::path uniteFile()
    {
        return lv::paths::preferencesDir() / (std::string(kUniteDomain) + ".plist");
    }

    // Reads the file anew at each call, so two calls around an action compare what is on disk. A
    // file that is missing, unreadable or not a dictionary gives an empty dictionary.
    static lv::plist::Dict unite()
    {
        lv::plist::Value v;
        if (lv::plist::readFile(uniteFile(), &v) != 0 || !v.isDict()) {
            return {};
        }
        return *v.asDict();
    }

    // An absent key gives -1, which is no mode or page code the tests expect, so a value that was
    // not written fails its check.
    static long uniteValue(const char* key)
    {
        const lv::plist::Dict d = unite();
        const auto it = d.find(key);
        std::int32_t v = -1;
        if (it != d.end()) {
            (void)it->second.toInt32(&v);
        }
        return v;
    }

    /// Custom sizes straight into the plug-in's store.
    static void storeCustomSizes(int count)
    {
        ASSERT_EQ(0, UnitConfig::OpenConfig());
        for (int n = 1; n <= count; ++n) {
            // The position is one past the present count, so each size is appended. A count of 2
            // gives "Size 1" with 101 and "Size 2" with 102 as the first measure.
            UnitConfig::SetCustomPageConfig(UnitConfig::GetCustomPagesCount() + 1,
                                            "Size " + std::to_string(n), 100.0 + n, 150.0, 0);
        }
        ASSERT_EQ(0, UnitConfig::SaveConfig());
        UnitConfig::CloseConfig();
    }

    // Can be called again after Cancel: the settings window is kept and only the carrier sheet is
    // reopened.
    LvCarrierSheetWndController& openCarrierSheet()
    {
        if (!m_window) {
            open();
        }
        m_window->paperSizeView().a3Action();
        QApplication::processEvents();
        LvCarrierSheetWndController& c = m_window->carrierSheetWindow();
        // An EXPECT, because the ASSERT macros return without a value and cannot stand in a
        // function that returns a reference.
        EXPECT_TRUE(c.isWindowOpenning());
        return c;
    }

    /// The mode (0 unite, 1 separate) and the menu entry chosen as the user does.
    static void choose(LvCarrierSheetWndController& c, int mode, int entry)
    {
        // The mode comes first, so that the index is applied to the menu as it stands in that
        // mode.
        c.modeBox()->activated(mode);
        c.sizeMenu()->setCurrentIndex(entry);
        // Qt emits activated() only for a user's choice, not for setCurrentIndex(), so the signal
        // is sent by hand.
        c.sizeMenu()->activated(entry);
    }
};

TEST_F(CarrierSheetWindow, OkWritesTheThreeValuesByTheLanguageNumberAndCancelLeavesThem)
{
    storeCustomSizes(2);
    ASSERT_EQ(0, UnitConfig::OpenConfig());
    // Indexes of custom sizes count from one, so 2 is "Size 2". Its id is read from the store
    // because that id, not the index, is what OK must write.
    const long secondId = UnitConfig::GetCustomPageSizeIDByIndex(2);
    UnitConfig::CloseConfig();
    struct Case
    {
        int lang;
        int mode;   // 0 unite, 1 separate
        int entry;  // the menu index chosen
        const char* shown;
        // The stored process mode is the window's mode plus one: unite 0 is written as 1, separate
        // 1 as 2.
        long processMode, code, custom;
    };
    // The same index means different sizes by language: index 9 is code 16 under language 0 but
    // code 10 under 11. Under 11 the later entries stand six places further down, so code 17 moves
    // from index 10 to 16 and the second custom size from 13 to 19. Both custom rows expect code
    // 18 and the size's id; the other rows expect 0 for the id.
    const Case cases[] = {
        {0, 1, 2, "SizeStrLetter", 2, 3, 0},
        {11, 1, 2, "SizeStrA4", 2, 3, 0},
        {5, 1, 2, "SizeStrA4", 2, 3, 0},
        {0, 1, 9, "SizeStrBizcardT", 2, 16, 0},
        {0, 1, 10, "SizeStrBizcardY", 2, 17, 0},
        {11, 1, 9, "SizeStrPhotoET", 2, 10, 0},
        {11, 1, 16, "SizeStrBizcardY", 2, 17, 0},
        {0, 1, 13, nullptr, 2, 18, secondId},   // the second custom size at position 14
        {11, 1, 19, nullptr, 2, 18, secondId},  // and at 20
        {0, 0, 1, "SizeStrA3", 1, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lang) + "/" + std::to_string(c.entry));
        setLanguage(c.lang);
        LvCarrierSheetWndController& w = openCarrierSheet();
        choose(w, c.mode, c.entry);
        if (c.shown != nullptr) {
            const std::string sep = CopyCurrentLocaleNumberSeparator(true).value_or(".");
            // The separators fill the places left in the localized name. A string missing from the
            // table becomes "?", so it shows up as a mismatch.
            EXPECT_EQ(lv::plat::fillFormat(lv::plat::localizedString(c.shown).value_or("?"),
                                           {sep, sep, sep, sep}),
                      w.sizeMenu()->itemText(c.entry).toStdString());
        } else {
            // Index 0 means the entry begins with the size's name; what follows the name is left
            // open.
            EXPECT_EQ(0, w.sizeMenu()->itemText(c.entry).indexOf("Size 2"));
        }
        // Read after the choice and just before Cancel, so the comparison concerns Cancel alone.
        // From the second case on it holds what the previous case's OK wrote.
        const lv::plist::Dict before = unite();
        // A rule for unite mode only: with mode 1 the condition is false whatever the button's
        // state.
        EXPECT_FALSE(w.customButton()->isEnabled() && c.mode == 0);
        saveArtefact(w.window(),
                     c.mode == 0 ? "carrier-sheet-unite.png" : "carrier-sheet-separate.png");
        w.cancelAction();
        EXPECT_FALSE(w.isWindowOpenning());
        EXPECT_EQ(before, unite()) << "Cancel writes nothing";
        EXPECT_FALSE(m_window->isCovered());
        // The returned reference is dropped and `w` is used again, which relies on the settings
        // window handing out the same controller each time.
        openCarrierSheet();
        choose(w, c.mode, c.entry);
        w.okAction();
        EXPECT_EQ(c.processMode, uniteValue("Process Mode"));
        EXPECT_EQ(c.code, uniteValue("Page Size Code"));
        EXPECT_EQ(c.custom, uniteValue("Custom Pagesize Code"));
        // the tab takes the values back for the profile
        EXPECT_EQ(c.code, m_window->profile().value(ProfileField::CSPageSizeCode));
        EXPECT_EQ(c.processMode, m_window->profile().value(ProfileField::CSProcessMode));
        EXPECT_TRUE(m_window->applyButton()->isEnabled());
        m_window->closeWindow();
        // Without the reset openCarrierSheet() would find a window and not open a new one under
        // the next language number.
        m_window.reset();
    }
}

TEST_F(CarrierSheetWindow, StoredCodesShowAtTheirPositionAndAnUntouchedPhotoCodeIsKept)
{
    struct Case
    {
        int lang;
        long code;
        int entry;  // the menu index shown
    };
    // Code 12 shows at index 5 under language 0 and at index 11 under 11, so the position depends
    // on the language as well as the code.
    for (const Case c : {Case{0, 16, 9}, Case{0, 17, 10}, Case{0, 12, 5}, Case{11, 12, 11}}) {
        SCOPED_TRACE(std::to_string(c.lang) + "/" + std::to_string(c.code));
        setLanguage(c.lang);
        open();
        // Both values go into the profile before the carrier sheet is opened, which shows them.
        // Stored mode 2 is expected back as procMode() 1.
        m_window->profile().setValue(ProfileField::CSProcessMode, 2);
        m_window->profile().setValue(ProfileField::CSPageSizeCode, c.code);
        LvCarrierSheetWndController& w = openCarrierSheet();
        EXPECT_EQ(1, w.procMode());
        EXPECT_EQ(c.entry, w.sizeMenu()->currentIndex());
        w.okAction();  // untouched: the code stays and nothing counts as changed
        EXPECT_EQ(c.code, uniteValue("Page Size Code"));
        EXPECT_FALSE(w.changed());
        m_window->closeWindow();
        m_window.reset();
    }
}

TEST(CarrierSheetRules, CustomSizeLimitsCompareTheValueTimesAThousandTruncated)
{
    struct Case
    {
        double width, length;
        signed char unit;  // 0 mm, 1 in
        bool accepted;
    };
    // The pairs sit on either side of the limits: 216.0 passes and 216.002 does not, 25.4 mm
    // passes and 25.3 does not, and in inches 11.69 passes where 11.70 is refused, as is 0.99
    // where 1.0 passes.
    const Case cases[] = {
        {216.0, 297.0, 0, true}, {216.002, 297.0, 0, false}, {100.0, 25.3, 0, false},
        {25.4, 25.4, 0, true},   {8.50, 11.69, 1, true},     {8.50, 11.70, 1, false},
        {0.99, 5.0, 1, false},   {1.0, 1.0, 1, true},
    };
    for (const Case& c : cases) {
        // sizeRefusal() gives a value only when it refuses, so an accepted size is one without a
        // value.
        EXPECT_EQ(c.accepted, !lv::ui::sizeRefusal(lv::ui::carrierCustomSizeLimits(), c.width,
                                                   c.length, c.unit == 0)
                                   .has_value())
            << c.width << " x " << c.length << " unit " << int(c.unit);
    }
    // positions and codes outside the Japanese order
    EXPECT_EQ(16, lv::ui::carrierSheetCodeOfPosition(10, 0));
    // Positions count from one, so position 10 is menu index 9 of the window tests: code 16 under
    // language 0, code 10 under 11.
    EXPECT_EQ(10, lv::ui::carrierSheetCodeOfPosition(10, 11));
    EXPECT_EQ(6, lv::ui::carrierSheetPositionOfCode(12, 0));
    EXPECT_EQ(12, lv::ui::carrierSheetPositionOfCode(12, 11));
}

TEST_F(CarrierSheetWindow, CustomSizesAreWrittenAtOnceUpToFiveAndADeletedChoiceFallsBack)
{
    setLanguage(0);
    // Four sizes leave room for exactly one more, so a single addition reaches the limit and
    // disables the add button.
    storeCustomSizes(4);
    LvCarrierSheetWndController& w = openCarrierSheet();
    choose(w, 1, 12);  // the first custom size
    w.customButton()->click();
    lv::ui::LvA3CustomSizeOptionWndController& list = w.customSizeWindow();
    ASSERT_TRUE(list.isWindowOpenning());
    EXPECT_TRUE(w.isChildWindowOpenning());
    EXPECT_EQ(4u, list.rows().size());
    // a new size starts in inches in this localisation
    list.addButton()->click();
    lv::ui::LvA3AddCustPaperWndController& add = list.addWindow();
    ASSERT_TRUE(add.isWindowOpenning());
    EXPECT_EQ(1, add.unitTag());
    EXPECT_EQ(8.5, GetDoubleWithString(add.widthField()->text().toUtf8().constData(), 2));
    EXPECT_EQ(11.0, GetDoubleWithString(add.lengthField()->text().toUtf8().constData(), 2));
    saveArtefact(add.window(), "carrier-sheet-custom-size.png");
    // The proposed 8.5 x 11 is accepted unchanged and becomes the fifth row.
    add.okAction();
    EXPECT_FALSE(add.isWindowOpenning());
    EXPECT_EQ(5u, list.rows().size());
    EXPECT_FALSE(list.addButton()->isEnabled());
    // removing the chosen size: the menu falls back to automatic detection
    list.selectRow(0);
    list.removeAction();
    ASSERT_NE(nullptr, list.sheet());
    // Removing waits for the answer to a question sheet. The sheet's handler is called directly in
    // place of a button press, and only then is the row count checked.
    list.sheetWindowAction(list.sheet(), 0, 0);
    QApplication::processEvents();
    EXPECT_EQ(4u, list.rows().size());
    EXPECT_TRUE(list.addButton()->isEnabled());
    list.closeWindow();
    // The choice was index 12, the size just removed, so the menu must have moved to 0.
    EXPECT_EQ(0, w.sizeMenu()->currentIndex());
    // the sizes stay stored though the carrier-sheet window is cancelled
    w.cancelAction();
    ASSERT_EQ(0, UnitConfig::OpenConfig());
    // Four stored, one added and one removed make four.
    EXPECT_EQ(4, UnitConfig::GetCustomPagesCount());
    UnitConfig::CloseConfig();
}

TEST_F(CarrierSheetWindow, TheTabsButtonFollowsThePluginAndThePicturesFollowTheScanner)
{
    struct Case
    {
        bool plugin;
        std::uint8_t deviceType;
        bool enabled;
        bool hidden;
    };
    // Type 22 is the case where the two flags part: the button is enabled yet hidden. isHidden()
    // asks about the button's own hiding and does not depend on whether its tab is in front.
    for (const Case c :
         {Case{true, 14, true, false}, Case{false, 14, false, false}, Case{true, 22, true, true}}) {
        SCOPED_TRACE(std::to_string(c.deviceType) + (c.plugin ? " plug-in" : ""));
        m_port.shown.carrierSheetPlugin = c.plugin;
        m_state.m_ucHardWareType = c.deviceType;
        open();
        QPushButton* button = m_window->window()->findChild<QPushButton*>("m_btnA3");
        ASSERT_NE(nullptr, button);
        EXPECT_EQ(c.enabled, button->isEnabled());
        EXPECT_EQ(c.hidden, button->isHidden());
        m_window->closeWindow();
        m_window.reset();
    }
    m_port.shown.carrierSheetPlugin = true;
    m_state.m_ucHardWareType = 14;
    LvCarrierSheetWndController& w = openCarrierSheet();
    choose(w, 0, 0);
    // The picture is recognised by the file name kept in a property, so no pixels are compared.
    EXPECT_EQ("CarrierSheetUnit.png", w.picture()->property("lvPicture").toString().toStdString());
    m_state.m_ucHardWareType = 30;
    // The open window is told of the new scanner type by this call, which must reach the carrier
    // sheet too.
    m_window->updateForDeviceChange();
    EXPECT_EQ(30, w.deviceType());
    EXPECT_EQ("CarrierSheetUnitK6200.png",
              w.picture()->property("lvPicture").toString().toStdString());
    // the settings window cannot close its child away from under it: it closes it
    m_window->closeWindow();
    EXPECT_FALSE(w.isWindowOpenning());
}

}  // namespace

}  // namespace lv::test
