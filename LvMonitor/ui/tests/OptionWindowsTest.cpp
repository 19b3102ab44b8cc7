// The settings window's option windows offscreen, on a temporary home with the settings
// store's real files: opening over the parent, the child-window discipline, the size
// fields' typing filter and unit switch, the size limits, the file-name head checks, and
// what each window hands back to the settings window or writes to the store.
#include "lvui/OptionWindows.h"

#include "SettingsWindowFixture.h"
#include "UiTestBundle.h"

#include "lvmonitor/NConfigMethods.h"
#include "lvmonitortest/SettingsFixture.h"
#include "lvplat/Strings.h"
#include "lvplat/SysLog.h"
#include "lvui/LvMainWndController.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lv::test {

namespace {

using lv::ui::LvMainWndController;
using lv::ui::ProfileField;
using lv::ui::test::saveArtefact;

// Tests on this fixture open the real settings window, drive an option window through it, then
// look at three places: the widgets, the alerts recorded in m_alerts, and the profile or store. An
// option window that refuses a value must leave the last of these alone, so most tests check the
// profile as well as the window.
class OptionWindows : public SettingsWindowFixture
{
protected:
    // The base set-up runs first and the language is set on top of it. Opening the settings window
    // loads the store and can set LANG_ID again, which is why tests that depend on the language
    // write 11 once more after open().
    void SetUp() override
    {
        SettingsWindowFixture::SetUp();
        m_state.LANG_ID = 11;
    }

    // Searches the settings window only, not the option windows, which are windows of their own.
    // findChild gives null for an unknown name, and nearly every caller clicks the result
    // unchecked, so a renamed button crashes the test instead of failing it.
    QPushButton* button(const char* name) const
    {
        return m_window->window()->findChild<QPushButton*>(name);
    }

    // Messages pile up over the whole test and are not cleared between steps. Tests therefore
    // either compare the full sequence or take back() for the latest one, after checking that the
    // list is not empty where none may have come.
    std::vector<std::string> notices() const
    {
        std::vector<std::string> out;
        for (const lv::plat::AlertRequest& r : m_alerts.requests()) {
            out.push_back(r.message);
        }
        return out;
    }

    // A key with no localised string comes back as itself, so a failed comparison prints the key
    // and not an empty optional.
    static std::string text(const char* key)
    {
        return lv::plat::localizedString(key).value_or(key);
    }
};

// Each pair of rows sits just on either side of a limit. On type 14, 216.0 mm times 1000 is 216000
// and passes, while 216.002 mm gives about 216002 and is refused; a comparison in whole
// millimetres would let both through.
TEST(OptionWindowRules, SizeLimitsCompareTheValueTimesAThousandTruncated)
{
    struct Case
    {
        double width, length;
        bool mm;
        std::uint8_t deviceType;
        const char* refusal;  // null: accepted
    };
    const char* const plain = "CustomPageInvalidNumber";
    const char* const oneInch = "CustomPageInvalidNumberForOneInchLimit";
    // The lower limit depends on the device type: 40.0 mm is refused for type 14, whose limit is 2
    // in (50.8 mm), yet accepted for type 30, which refuses only below 1 in (25.4 mm), as 25.3 mm
    // shows. Type 30 also answers with its own message, so the refusal key matters as much as the
    // refusal.
    const Case cases[] = {
        {216.0, 297.0, true, 14, nullptr},
        {216.002, 297.0, true, 14, plain},
        {11.70, 11.0, false, 14, plain},   // wider than 8.50 in
        {40.0, 297.0, true, 14, plain},    // below 2 in on the older models
        {40.0, 297.0, true, 30, nullptr},  // the K6200 goes down to 1 in
        {25.3, 297.0, true, 30, oneInch},
        {216.0, 360.0, true, 14, nullptr},
        {216.0, 360.002, true, 14, plain},
        {8.50, 14.17, false, 14, nullptr},
        // the inch limits are the millimetre ones: 360 mm is 14.17 in, not 14.70
        {8.50, 14.18, false, 14, plain},
        {8.50, 14.5, false, 30, oneInch},
        {1.0, 1.0, false, 30, nullptr},
        {1.99, 5.0, false, 14, plain},
        {50.8, 50.8, true, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.length) +
                     (c.mm ? " mm" : " in") + " type " + std::to_string(c.deviceType));
        // The limits come from the device type alone and the unit is passed separately, so one set
        // of limits has to serve both millimetres and inches.
        const auto r = lv::ui::sizeRefusal(lv::ui::customPaperSizeLimits(c.deviceType), c.width,
                                           c.length, c.mm);
        // The two sides must agree on whether there is a refusal at all; the key is compared only
        // when both have one, which avoids reading an empty optional.
        EXPECT_EQ(c.refusal == nullptr, !r.has_value());
        if (c.refusal != nullptr && r) {
            EXPECT_EQ(c.refusal, *r);
        }
    }
}

// Three pure functions behind the option windows are checked here without opening any window, so a
// failure points at the rule and not at the widgets.
TEST(OptionWindowRules, TypingFilterAndHeadChecksAndIndexAfterDeleting)
{
    struct Typed
    {
        const char* text;
        bool mm, accepted;
    };
    // Millimetres take up to three digits before the point and one after it: 210.0 passes, 2100
    // and 210.05 do not. Inches take two decimals but fewer digits in front: 8.27 passes, 108.2
    // and 8.275 do not.
    const Typed typed[] = {
        {"210.0", true, true},   {"210.05", true, false}, {"2100", true, false},
        {"21.05", true, false},  {"8.27", false, true},   {"108.2", false, false},
        {"8.275", false, false}, {"1..2", true, false},   {"12a", true, false},
        {"", true, true},
    };
    for (const Typed& t : typed) {
        SCOPED_TRACE(t.text);
        EXPECT_EQ(t.accepted, lv::ui::isAcceptedSizeText(QString::fromLatin1(t.text), t.mm));
    }
    struct Head
    {
        const char* head;
        long digits;
        const char* refusal;
    };
    // The order of the checks shows in "../x": it holds a slash, yet the answer is the one for a
    // leading dot, so that check comes first. A dot or dash further in, as in "Scan.x" or "a-b",
    // is accepted. The digit count matters too, since a head and a counter together make the name.
    const Head heads[] = {
        {".x", 3, "SysFileCantBeUsed"},
        {"a:b", 3, "InvalidFileNameHead"},
        {"a/b", 0, "InvalidFileNameHead"},
        {"../x", 3, "SysFileCantBeUsed"},
        {"-rf ", 3, "FileNameHeadLeadingDash"},
        {"line\nbreak", 3, "InvalidFileNameHead"},
        {"tab\there", 3, "InvalidFileNameHead"},
        {"a-b", 3, nullptr},
        {"", 0, "SysFileCantBeUsed"},
        {"", 3, nullptr},
        {"Scan.x", 0, nullptr},
    };
    for (const Head& h : heads) {
        SCOPED_TRACE(h.head);
        const auto r = lv::ui::fileNameHeadRefusal(h.head, h.digits);
        // A null refusal in the table is turned into nullopt, so one comparison covers accepted
        // heads and the exact key of refused ones.
        EXPECT_EQ(h.refusal != nullptr ? std::optional<std::string>(h.refusal) : std::nullopt, r);
    }
    // The first argument is the chosen code, the second the deleted one. Codes above the deleted
    // one move down by one, so 14 becomes 13 when 12 goes; when the chosen code itself goes, the
    // choice falls back to 1.
    EXPECT_EQ(1, lv::ui::indexAfterDeleting(13, 13));   // the selected entry went
    EXPECT_EQ(13, lv::ui::indexAfterDeleting(14, 12));  // one before it went
    EXPECT_EQ(14, lv::ui::indexAfterDeleting(14, 15));
}

/// A key as a user presses it: at the focused control of the window, else the window.
void pressKey(QWidget* window, Qt::Key key)
{
    // QWidget::focusWidget() names the child that would get the focus even while the window is not
    // active, which suits an offscreen run where activation cannot be relied on.
    QWidget* focus = window->focusWidget();
    QTest::keyClick(focus != nullptr && window->isAncestorOf(focus) ? focus : window, key);
}

// The option windows as dialogs: each opens with its first text field focused (or none when
// it has none it can edit), Return presses its OK (or Close) and hands its values back,
// Esc closes it as Cancel does and hands nothing back.
TEST_F(OptionWindows, ReturnIsTheDefaultButtonEscCancelsAndTheFirstFieldIsFocused)
{
    // The open function also prepares the profile where the first field would otherwise not be
    // editable, and returns the window so that the loop can treat all six alike through their
    // common base.
    struct Case
    {
        const char* name;
        std::function<lv::plat::LvMonitorWndController*(LvMainWndController&)> open;
        const char* focused;  // the object name of the field focused at the opening, or ""
    };
    const Case cases[] = {
        {"file_name_format",
         [](LvMainWndController& w) {
             // Naming method 3 is the one that uses the typed head, so it has to be set before the
             // opening for the head field to take the focus.
             w.profile().setValue(ProfileField::FileNamingMethod, 3);
             w.profile().setFileNameHead("Scan");
             w.profile().setValue(ProfileField::FileIndexDigits, 3);
             (void)w.openFileNameSetWindow();
             return &w.fileNameSetWindow();
         },
         "m_txtFileName"},
        {"pdf_file_options",
         [](LvMainWndController& w) {
             // With the split off the page-count field is disabled and could not hold the focus,
             // so the split is turned on before the window opens.
             w.profile().setValue(ProfileField::FileSplit, 1);
             (void)w.openFileFormatOptionWindow();
             return &w.fileFormatWindow();
         },
         "m_txtPageNum"},
        {"read_mode",
         [](LvMainWndController& w) {
             (void)w.openReadModeOptionWindow();
             return &w.readModeWindow();
         },
         ""},
        {"save_settings",
         [](LvMainWndController& w) {
             w.addProfileAction();
             return &w.saveSettingWindow();
         },
         "m_txtProfileName"},
        {"application_list",
         [](LvMainWndController& w) {
             (void)w.openAppListWindow();
             return &w.appListWindow();
         },
         ""},
        {"custom_sizes",
         [](LvMainWndController& w) {
             (void)w.openCustomSizeWindow();
             return &w.customSizeWindow();
         },
         ""},
    };
    for (const Case& c : cases) {
        // Both keys go through the same steps on a window opened afresh, because either key closes
        // it. The settings window is closed at the end of each round too.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
            SCOPED_TRACE(std::string(c.name) + (key == Qt::Key_Return ? " Return" : " Esc"));
            LvMainWndController& w = open();
            lv::plat::LvMonitorWndController* option = c.open(w);
            ASSERT_TRUE(option->isWindowOpenning());
            QWidget* window = option->window();
            QApplication::processEvents();
            QWidget* focus = window->focusWidget();
            if (*c.focused != 0) {
                ASSERT_NE(nullptr, focus);
                EXPECT_EQ(c.focused, focus->objectName().toStdString());
            } else {
                // Where no field is named, a button or a check box may still hold the focus; only
                // a line edit would be wrong.
                EXPECT_FALSE(focus != nullptr && qobject_cast<QLineEdit*>(focus) != nullptr);
            }
            // Return needs a usable name here, since a blank one is refused and the window would
            // stay open. Esc gets no name, as nothing should be stored.
            if (std::string(c.name) == "save_settings" && key == Qt::Key_Return) {
                option->window()->findChild<QLineEdit*>("m_txtProfileName")->setText("Keyed");
            }
            pressKey(window, key);
            QApplication::processEvents();
            EXPECT_FALSE(option->isWindowOpenning());
            // Closing the option window must also lift the cover from its parent, otherwise the
            // settings window would stay blocked after the dialog had gone.
            EXPECT_FALSE(w.isCovered());
            if (std::string(c.name) == "save_settings") {
                // Return saved the profile under the typed name; Esc saved none
                std::optional<std::string> last;
                (void)NConfigMethods::GetConfigAtIndex(NConfigMethods::GetConfigSettingCount() - 1,
                                                       kCfgSettingName, &last);
                // One equality checks both directions: after Return the last profile must be
                // called Keyed, after Esc it must not.
                EXPECT_EQ(key == Qt::Key_Return, last.value_or("") == "Keyed");
            }
            w.closeWindow();
        }
    }
}

// The profile starts at method 2 and the window is then moved through methods 1 and 3, so a
// refused OK can be told from an accepted one by whether the profile still says 2.
TEST_F(OptionWindows, TheFileNameWindowShowsItsExampleAndHandsBackOnlyWhatItChecked)
{
    LvMainWndController& w = open();
    w.profile().setValue(ProfileField::FileNamingMethod, 2);
    button("m_btnFileName")->click();
    lv::ui::LvFileNameSetWndController& f = w.fileNameSetWindow();
    ASSERT_TRUE(f.isWindowOpenning());
    EXPECT_TRUE(w.isCovered());
    EXPECT_TRUE(w.isChildWindowOpenning());
    // method 2 with PDF: the prefix, then 14 digits, then .pdf
    const QString digits =
        f.example().mid(QString::fromStdString(text("FileNameSamplePrefix2")).size());
    // The anchored pattern asks for "20" and twelve more digits, fourteen in all, followed
    // directly by .pdf. A separator or a missing digit fails it.
    EXPECT_TRUE(QRegularExpression("^20\\d{12}\\.pdf$").match(digits).hasMatch())
        << digits.toStdString();
    // method 1 shows the localisation's pattern, never the same digits
    f.selectMethod(1);
    // The same localised prefix is cut off before matching, so only the generated part of the
    // example is compared.
    const QString local =
        f.example().mid(QString::fromStdString(text("FileNameSamplePrefix2")).size());
    EXPECT_TRUE(QRegularExpression("^20\\d\\d-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\.pdf$")
                    .match(local)
                    .hasMatch())
        << local.toStdString();

    f.selectMethod(3);
    f.headField()->setText("Invoice");
    // The index in the counter's list is the number of digits itself: index 4 pads the number 1 to
    // 0001, and the same 4 is later stored as FileIndexDigits.
    f.counter()->setCurrentIndex(4);
    EXPECT_EQ(QString::fromStdString(text("FileNameSamplePrefix2")) + "Invoice0001.pdf",
              f.example());
    saveArtefact(f.window(), "option-file-name.png");
    // refused heads keep the window and the tab
    lv::plat::RecordingSysLog console;
    // The recorder is a local object, so it must be taken out again before the test returns. The
    // loop below uses EXPECT and not ASSERT, which lets a failure still reach the line that resets
    // it.
    lv::plat::setConsoleForTesting(&console);
    for (const char* head : {".x", "a:b", "a/b", "-rf"}) {
        f.headField()->setText(head);
        f.okButton()->click();
        EXPECT_TRUE(f.isWindowOpenning()) << head;
    }
    lv::plat::setConsoleForTesting(nullptr);
    std::string logged;
    for (const auto& e : console.entries()) {
        logged += e.line + "\n";
    }
    // each refusal is in the log
    EXPECT_NE(std::string::npos, logged.find("\"a/b\" was refused")) << logged;
    EXPECT_NE(std::string::npos, logged.find("\"-rf\" was refused")) << logged;
    // Four refused heads give four notices in the order they were tried. "a:b" and "a/b" share one
    // message, so the list also shows that the second of them was reported and not swallowed as a
    // repeat.
    EXPECT_EQ(
        (std::vector<std::string>{text("SysFileCantBeUsed"), text("InvalidFileNameHead"),
                                  text("InvalidFileNameHead"), text("FileNameHeadLeadingDash")}),
        notices());
    // The window already shows method 3, but the refusals came before anything was handed back:
    // the profile keeps method 2 and Apply stays grey.
    EXPECT_EQ(2, w.profile().value(ProfileField::FileNamingMethod));
    EXPECT_FALSE(w.applyButton()->isEnabled());

    f.headField()->setText("Invoice");
    f.okButton()->click();
    EXPECT_FALSE(f.isWindowOpenning());
    EXPECT_FALSE(w.isCovered());
    // An accepted OK hands back method, head and digit count together and only then is there
    // something to apply.
    EXPECT_EQ(3, w.profile().value(ProfileField::FileNamingMethod));
    EXPECT_EQ("Invoice", w.profile().fileNameHead());
    EXPECT_EQ(4, w.profile().value(ProfileField::FileIndexDigits));
    EXPECT_TRUE(w.applyButton()->isEnabled());

    // method 1 after typing a new head leaves the head as it was
    button("m_btnFileName")->click();
    // The window opens with the stored method 3, so the head can be typed first; switching to
    // method 1 before OK means only the method goes back.
    f.headField()->setText("Other");
    f.selectMethod(1);
    f.okButton()->click();
    EXPECT_EQ(1, w.profile().value(ProfileField::FileNamingMethod));
    EXPECT_EQ("Invoice", w.profile().fileNameHead());
}

// The page count is held in both a text field and a stepper. The test moves each in turn and
// checks that the other follows or, for a bad value, that the last good count stays.
TEST_F(OptionWindows, TheFileFormatWindowRefusesCountsOutOfRangeAndStoresTheStepper)
{
    LvMainWndController& w = open();
    w.profile().setValue(ProfileField::FileSplit, 0);
    w.profile().setValue(ProfileField::SplitPageNumber, 0);
    button("m_btnFileFormatOption")->click();
    lv::ui::LvFileFormatOptionWndController& f = w.fileFormatWindow();
    ASSERT_TRUE(f.isWindowOpenning());
    // The stored count is 0, which is not a usable number of pages, so the window shows 1 instead.
    EXPECT_EQ("1", f.pageField()->text().toStdString());
    EXPECT_FALSE(f.pageField()->isEnabled());
    f.selectSplit(true);
    EXPECT_TRUE(f.pageField()->isEnabled());
    f.changePageNum("25");
    EXPECT_EQ(25, f.stepper()->value());
    const int before = f.beeps();
    for (const char* bad : {"1000", "2x", ""}) {
        // setText does not emit textEdited, so the handler is called by hand with the same text.
        // Each bad text is put back to 25 and beeps once, which is why exactly three beeps are
        // expected after the loop.
        f.pageField()->setText(bad);
        f.changePageNum(bad);
        EXPECT_EQ("25", f.pageField()->text().toStdString()) << bad;
    }
    EXPECT_EQ(before + 3, f.beeps());
    f.arrawAction(1000);  // beyond the stepper's range: the field keeps its count
    EXPECT_EQ("25", f.pageField()->text().toStdString());
    // the stepper's arrows sit against the right edge of their field, on its line
    const QRect field(f.pageField()->mapTo(f.window(), QPoint(0, 0)), f.pageField()->size());
    // Both rectangles are mapped into the window's coordinates, since the two widgets need not
    // share a parent.
    const QRect arrows(f.stepper()->mapTo(f.window(), QPoint(0, 0)), f.stepper()->size());
    // QRect::right() is the last pixel inside the rectangle, so the arrows should begin at right()
    // + 1; one pixel either way is allowed.
    EXPECT_LE(std::abs(arrows.left() - (field.right() + 1)), 1)
        << "field ends at " << field.right() << ", arrows begin at " << arrows.left();
    EXPECT_LE(std::abs(arrows.center().y() - field.center().y()), 2);
    saveArtefact(f.window(), "option-file-format.png");
    // a count changed before switching to one file is still stored
    f.selectSplit(false);
    f.okAction();
    EXPECT_FALSE(f.isWindowOpenning());
    EXPECT_EQ(0, w.profile().value(ProfileField::FileSplit));
    EXPECT_EQ(25, w.profile().value(ProfileField::SplitPageNumber));
    EXPECT_TRUE(w.applyButton()->isEnabled());
}

// Which boxes and controls the window offers depends on state read as it opens, so the state is
// set first and the window opened anew for each case.
TEST_F(OptionWindows, TheReadModeWindowFollowsColourModeLanguageAndEngines)
{
    struct Case
    {
        int lang;
        std::uint32_t engines;
        bool shown;
    };
    // The fourth box depends on language and engines together. Language 11 shows it only with a
    // non-zero engine value, language 0 shows it even with 0, and language 19 hides it even with
    // 1.
    const Case cases[] = {{11, 0, false}, {11, 1, true}, {11, 4, true}, {19, 1, false},
                          {23, 0, false}, {0, 0, true},  {0, 2, true}};
    LvMainWndController& w = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lang) + " / " + std::to_string(c.engines));
        // Written after open(), because opening the settings window can set the language again.
        m_state.LANG_ID = c.lang;
        m_state.g_nEGInUseNumber = c.engines;
        ASSERT_EQ(0, w.openReadModeOptionWindow());
        lv::ui::LvReadModeOptionWndController& r = w.readModeWindow();
        ASSERT_TRUE(r.isWindowOpenning());
        EXPECT_EQ(c.shown, !r.box(3)->isHidden());
        r.closeWindow();
    }
    // colour (2) greys the density; OK without a change enables nothing
    w.scanModeView().setColorMode(1);
    // Changing the colour mode may itself count as a change, so Apply is cleared here; otherwise
    // the check after OK could not tell who had enabled it.
    w.enableApplyButton(false);
    ASSERT_EQ(0, w.openReadModeOptionWindow());
    lv::ui::LvReadModeOptionWndController& r = w.readModeWindow();
    EXPECT_FALSE(r.slider()->isEnabled());
    saveArtefact(r.window(), "option-read-mode.png");
    r.okAction();
    EXPECT_FALSE(w.applyButton()->isEnabled());
    ASSERT_EQ(0, w.openReadModeOptionWindow());
    // The box is set to the opposite of whatever the profile holds, so the test does not depend on
    // the default: a stored 0 must become 1, and anything else must become 0.
    const long blank = w.profile().value(ProfileField::SkipBlankPage);
    r.box(1)->setChecked(blank == 0);
    r.okAction();
    EXPECT_EQ(blank == 0 ? 1 : 0, w.profile().value(ProfileField::SkipBlankPage));
    EXPECT_TRUE(w.applyButton()->isEnabled());
}

// An extension application chosen in the settings window that fixes "Skip Blank Page": the
// blank-page box shows the application's value and cannot be changed, and OK stores the other
// boxes as they were set but leaves the profile's own blank-page value.
TEST_F(OptionWindows, AnExtensionApplicationsFixedBoxShowsItsValueAndOKLeavesTheProfiles)
{
    // The application fixes the setting at 1 while the profile below stores 0. The two must
    // differ, or the test could not tell whose value the box shows or which one OK writes.
    const Dict description{{"Label", "Fixing"},
                           {"Scanning Settings", Array{Value(Dict{{"Skip Blank Page", 1}})}}};
    const fs::path app = installApp("Fixing.app", "test.lumivane.fixing", "1.0", &description);
    // The store is filled, saved and closed before the settings window opens, so that the window
    // loads these values from the saved settings.
    ASSERT_EQ(0, NConfigMethods::OpenConfig(14));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgSkipBlankPage, 0L));
    ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgDocumentMode, 0L));
    ASSERT_EQ(0, NConfigMethods::SetExtensionAppList(
                     "test.lumivane.fixing", "/Contents/LumivaneInfo.plist", app.c_str(), 0));
    ASSERT_EQ(0, NConfigMethods::SaveConfig());
    NConfigMethods::CloseConfig();

    LvMainWndController& w = open();
    auto* apps = w.window()->findChild<QComboBox*>("m_btnApplication");
    ASSERT_NE(nullptr, apps);
    apps->setCurrentIndex(w.presetAppCount() + 1);
    // setCurrentIndex alone does not emit activated, which Qt reserves for a choice made by the
    // user, so the signal is sent by hand to make the window act on the new application.
    emit apps->activated(w.presetAppCount() + 1);
    w.enableApplyButton(false);
    ASSERT_EQ(0, w.openReadModeOptionWindow());
    lv::ui::LvReadModeOptionWndController& r = w.readModeWindow();
    ASSERT_TRUE(r.isWindowOpenning());
    EXPECT_TRUE(r.box(1)->isChecked()) << "the application's value";
    EXPECT_FALSE(r.box(1)->isEnabled());
    EXPECT_FALSE(r.box(0)->isChecked()) << "the profile's value";
    EXPECT_TRUE(r.box(0)->isEnabled());
    // The box that is not fixed is changed, so that OK has one value to store next to the one it
    // must leave alone.
    r.box(0)->click();
    saveArtefact(r.window(), "option-read-mode-extension.png");
    r.window()->findChild<QPushButton*>("m_btnOK")->click();
    EXPECT_FALSE(r.isWindowOpenning());
    EXPECT_EQ(1, w.profile().value(ProfileField::DocumentMode));
    EXPECT_EQ(0, w.profile().value(ProfileField::SkipBlankPage)) << "the profile's own value";
    EXPECT_TRUE(w.applyButton()->isEnabled());
}

// Three windows are stacked here: settings, list and add window. Each covers the one below, and
// the size goes into the store when the add window accepts it, not when Apply is pressed.
TEST_F(OptionWindows, TheCustomSizeListAddsEditsAndDeletesWithItsAddWindowInFront)
{
    LvMainWndController& w = open();
    m_state.LANG_ID = 11;  // the store's opening set the bundle's language
    button("m_btnCustomSizeOption")->click();
    lv::ui::LvCustomSizeOptionWndController& list = w.customSizeWindow();
    ASSERT_TRUE(list.isWindowOpenning());
    EXPECT_TRUE(w.isCovered());
    // Nothing is selected yet, so there is no row to edit.
    EXPECT_FALSE(list.editButton()->isEnabled());
    list.addButton()->click();
    lv::ui::LvAddCustPaperWndController& add = list.addWindow();
    ASSERT_TRUE(add.isWindowOpenning());
    EXPECT_EQ(1, add.unitTag());  // millimetres for a language other than English
    // the list with its add window open neither closes nor moves
    EXPECT_FALSE(list.askClose());
    EXPECT_TRUE(list.isWindowOpenning());
    EXPECT_FALSE(list.isDraggable());
    EXPECT_TRUE(list.isCovered());

    // typing: a sixth character, a fourth digit before the point, a second decimal beep
    QLineEdit* width = add.widthField();
    for (const char* extra : {"5", "1"}) {
        width->setText("210.0");
        width->setFocus();
        // The cursor goes behind the last character without selecting, so each key would append
        // and give 210.05 or 210.01, a second decimal in millimetres. With the text selected the
        // key would replace it and be accepted.
        width->end(false);
        const int before = add.beeps();
        QTest::keyClicks(width, extra);
        EXPECT_EQ("210.0", width->text().toStdString()) << extra;
        EXPECT_GT(add.beeps(), before) << extra;
    }
    // 210.0 mm → 8.27 in → 210.0 mm again, not a re-conversion
    width->setText("210.0");
    // 210.0 / 25.4 is 8.2677, shown as 8.27. Converting that back gives 210.058, which rounds to
    // 210.1, so getting 210.0 again shows that the window remembers the original value.
    add.radioAction(0);
    EXPECT_EQ("8.27", width->text().toStdString());
    saveArtefact(add.window(), "option-custom-size-add-in.png");
    add.radioAction(1);
    EXPECT_EQ("210.0", width->text().toStdString());
    saveArtefact(add.window(), "option-custom-size-add-mm.png");

    // 40 mm is below the older models' limit
    width->setText("40.0");
    add.okAction();
    EXPECT_TRUE(add.isWindowOpenning());
    ASSERT_FALSE(notices().empty());
    // Only the first ten characters are compared, so the rest of the message is left unchecked.
    EXPECT_EQ(text("CustomPageInvalidNumber").substr(0, 10), notices().back().substr(0, 10));
    add.nameField()->setText("Receipt");
    width->setText("80.0");
    add.lengthField()->setText("200.0");
    add.okAction();
    EXPECT_FALSE(add.isWindowOpenning());
    EXPECT_TRUE(list.isDraggable());
    ASSERT_EQ(1u, list.rows().size());
    EXPECT_EQ("Receipt", list.rows()[0].at("name").toStdString());
    EXPECT_EQ(1, NConfigMethods::GetCustomPagesCount());
    const Dict d = domain();
    ASSERT_TRUE(d.count("Custom Pagesizes"));
    saveArtefact(list.window(), "option-custom-size-list.png");

    // the settings window chose that size (code 12); deleting it stores code 1 at once
    list.closeWindow();
    w.profile().setValue(ProfileField::PageSizeCode, 12);
    // Apply is cleared so that its state at the end comes from the deletion and not from setting
    // the page size here.
    w.enableApplyButton(false);
    button("m_btnCustomSizeOption")->click();
    ASSERT_TRUE(list.isWindowOpenning());
    EXPECT_EQ(12, list.index());
    list.selectRow(0);
    EXPECT_TRUE(list.removeButton()->isEnabled());
    list.removeButton()->click();
    ASSERT_NE(nullptr, list.sheet());
    // The second argument is the answer's position: 1 is No and 0 is Yes. The handler is called
    // directly in place of a click on the question, which has to be open, hence the check for null
    // before it.
    list.sheetWindowAction(list.sheet(), 1, 5);  // No keeps it
    EXPECT_EQ(1u, list.rows().size());
    list.selectRow(0);
    list.removeButton()->click();
    list.sheetWindowAction(list.sheet(), 0, 5);  // Yes
    EXPECT_TRUE(list.rows().empty());
    // The deleted size was the chosen one, so the choice falls back to code 1. It is read from the
    // store as well, because leaving code 12 there would point at a size that no longer exists.
    EXPECT_EQ(1, list.index());
    EXPECT_EQ(1, saved(kCfgPageSizeCode));
    EXPECT_EQ(0, NConfigMethods::GetCustomPagesCount());
    EXPECT_TRUE(w.applyButton()->isEnabled());
    list.closeWindow();
    EXPECT_FALSE(w.isCovered());
}

// Nine sizes are stored beforehand and the tenth is added through the window, so the test sees the
// limit being reached and not just a full list being loaded.
TEST_F(OptionWindows, TenStoredSizesDisableAddAndTheK6200AcceptsFortyMillimetres)
{
    ASSERT_EQ(0, NConfigMethods::OpenConfig(14));
    for (int i = 1; i <= 9; ++i) {
        ASSERT_EQ(0, NConfigMethods::SetCustomPageConfig(i, "Size " + std::to_string(i), 100.0,
                                                         100.0, 1));
    }
    ASSERT_EQ(0, NConfigMethods::SaveConfig());
    NConfigMethods::CloseConfig();
    // The device type must be in place before the add window checks its limits: 40.0 mm passes for
    // type 30 but is refused for type 14.
    m_state.m_ucHardWareType = 30;
    LvMainWndController& w = open();
    m_state.LANG_ID = 11;
    ASSERT_EQ(0, w.openCustomSizeWindow());
    lv::ui::LvCustomSizeOptionWndController& list = w.customSizeWindow();
    EXPECT_TRUE(list.addButton()->isEnabled());
    EXPECT_TRUE(list.invalidNotice()->isHidden());
    list.addAction();
    lv::ui::LvAddCustPaperWndController& add = list.addWindow();
    ASSERT_TRUE(add.isWindowOpenning());
    add.widthField()->setText("40.0");
    add.okAction();
    EXPECT_FALSE(add.isWindowOpenning()) << (notices().empty() ? "" : notices().back());
    EXPECT_EQ(10u, list.rows().size());
    EXPECT_FALSE(list.addButton()->isEnabled());
    // Calling the action directly goes round the greyed button, so the limit has to hold in the
    // action too.
    list.addAction();
    EXPECT_FALSE(add.isWindowOpenning());
}

// Entries are chosen by their position in the pop-up, so removing one shifts those after it. The
// test removes first an entry before the chosen one and then the chosen one itself.
TEST_F(OptionWindows, TheApplicationListAddsWithTheChooserAndKeepsTheTabsChoiceOnRemoving)
{
    const fs::path apps = m_home.root() / "MyApps";
    fs::create_directories(apps);
    std::vector<std::string> paths;
    for (const char* name : {"Alpha", "Beta", "Gamma"}) {
        paths.push_back((apps / (std::string(name) + ".desktop")).string());
        writeText(paths.back(), "[Desktop Entry]\nName=" + std::string(name) + "\nExec=true\n");
    }
    ASSERT_EQ(0, NConfigMethods::OpenConfig(14));
    ASSERT_EQ(0, NConfigMethods::SetAppListConfig(1, "Alpha", paths[0], false));
    ASSERT_EQ(0, NConfigMethods::SetAppListConfig(2, "Beta", paths[1], false));
    ASSERT_EQ(0, NConfigMethods::SaveConfig());
    NConfigMethods::CloseConfig();
    LvMainWndController& w = open();
    // User entries come after the presets and the extension applications, with one more position
    // in between. That makes Alpha first and Beta first + 1.
    const int first =
        w.presetAppCount() + w.extAppCount() + 1;  // pop-up index of the first user entry
    w.appView().setApplicationID(first + 1);       // Beta
    button("m_btnAddRemove")->click();
    lv::ui::LvAppListWndController& list = w.appListWindow();
    ASSERT_TRUE(list.isWindowOpenning());
    ASSERT_EQ(2u, list.rows().size());
    list.addAction();
    lv::ui::LvAddAppWndController& add = list.addWindow();
    ASSERT_TRUE(add.isWindowOpenning());
    EXPECT_EQ(text("NewApplicationName"), add.nameField()->text().toStdString());
    // blanks for a location are refused before the name is looked at
    add.nameField()->setText("   ");
    add.locationField()->setText("   ");
    add.okAction();
    EXPECT_TRUE(add.isWindowOpenning());
    ASSERT_FALSE(notices().empty());
    EXPECT_EQ(text("AppInvalidLocation"), notices().back());
    add.nameField()->setText("My Gamma");
    // The chooser stands in for the file dialog, which would otherwise wait for a user. It returns
    // Gamma's path at once.
    add.setChooser([&](QWidget*) { return std::optional<std::string>(paths[2]); });
    add.browserAction();
    EXPECT_EQ(paths[2], add.locationField()->text().toStdString());
    // Browsing fills in the location but must not overwrite a name the user has already typed.
    EXPECT_EQ("My Gamma", add.nameField()->text().toStdString());
    saveArtefact(add.window(), "option-add-application.png");
    add.okAction();
    EXPECT_FALSE(add.isWindowOpenning());
    ASSERT_EQ(3u, list.rows().size());
    EXPECT_EQ("My Gamma", list.rows()[2].at("name").toStdString());
    EXPECT_EQ(3, NConfigMethods::GetAppListCount(false));
    saveArtefact(list.window(), "option-application-list.png");

    // removing an entry listed before the chosen one keeps the same application chosen
    list.selectRow(0);
    list.removeAction();
    ASSERT_NE(nullptr, list.sheet());
    list.sheetWindowAction(list.sheet(), 0, 5);
    EXPECT_EQ(2u, list.rows().size());
    list.closeWindow();
    EXPECT_EQ("Beta",
              w.window()->findChild<QComboBox*>("m_btnApplication")->currentText().toStdString());
    // removing the chosen one makes the tab choose its first entry
    button("m_btnAddRemove")->click();
    // Row 0 is now Beta, the chosen application, so there is nothing left to follow and the pop-up
    // returns to index 0. My Gamma is the one entry that remains.
    list.selectRow(0);
    list.removeAction();
    list.sheetWindowAction(list.sheet(), 0, 5);
    list.closeWindow();
    EXPECT_EQ(0, w.window()->findChild<QComboBox*>("m_btnApplication")->currentIndex());
    EXPECT_EQ(1, NConfigMethods::GetAppListCount(false));
}

// The store is filled to the limit of ten before the window opens, and the same settings window is
// then used to try each option button.
TEST_F(OptionWindows, TenApplicationsDisableAddAndEveryOptionButtonOpensItsWindow)
{
    ASSERT_EQ(0, NConfigMethods::OpenConfig(14));
    for (int i = 1; i <= 10; ++i) {
        ASSERT_EQ(
            0, NConfigMethods::SetAppListConfig(i, "App " + std::to_string(i), "/bin/true", false));
    }
    ASSERT_EQ(0, NConfigMethods::SaveConfig());
    NConfigMethods::CloseConfig();
    LvMainWndController& w = open();
    struct Option
    {
        const char* button;
        // The windows belong to the settings window and are reached by address, so they stay valid
        // through the loop, whether open or closed.
        lv::ui::LvOptionWndController* window;
    };
    const Option options[] = {
        {"m_btnFileName", &w.fileNameSetWindow()},
        {"m_btnFileFormatOption", &w.fileFormatWindow()},
        {"m_btnReadModeOption", &w.readModeWindow()},
        {"m_btnCustomSizeOption", &w.customSizeWindow()},
        {"m_btnAddRemove", &w.appListWindow()},
    };
    for (const Option& o : options) {
        SCOPED_TRACE(o.button);
        QPushButton* b = button(o.button);
        ASSERT_NE(nullptr, b);
        // A button may be greyed by the current settings, and click() does nothing on a disabled
        // button, so each is enabled first; the link from button to window is what is tested.
        b->setEnabled(true);
        b->click();
        EXPECT_TRUE(o.window->isWindowOpenning());
        EXPECT_TRUE(w.isChildWindowOpenning());
        // Each window is closed before the next button is tried, so isChildWindowOpenning() speaks
        // for the current one alone.
        o.window->closeWindow();
        EXPECT_FALSE(w.isCovered());
    }
    ASSERT_EQ(0, w.openAppListWindow());
    EXPECT_EQ(10u, w.appListWindow().rows().size());
    EXPECT_FALSE(w.appListWindow().addButton()->isEnabled());
    // the settings window closing takes an open option window with it
    w.closeWindow();
    EXPECT_FALSE(w.appListWindow().isWindowOpenning());
}

// Saving goes one of three ways: a bad name is refused, a new name is appended and made current,
// and a taken name asks first. The count before the first save serves as the new profile's index
// from then on.
TEST_F(OptionWindows, SaveSettingsAppendsANewNameAndReplacesATakenOneOnlyOnYes)
{
    LvMainWndController& w = open();
    // Choosing the entry second from the end of the pop-up opens the save window. Its position is
    // worked out on every call, because the list grows with each saved profile.
    auto addItem = [&] {
        QComboBox* popup = w.window()->findChild<QComboBox*>("m_btnScanSetting");
        w.profileView().setScanningSettings(popup->count() - 2);
    };
    addItem();
    lv::ui::LvSaveSettingWndController& save = w.saveSettingWindow();
    ASSERT_TRUE(save.isWindowOpenning());
    EXPECT_TRUE(w.isCovered());
    for (const QString& bad : {QString("   "), QString(33, QLatin1Char('x'))}) {
        save.nameField()->setValidator(nullptr);  // as pasted past the field's limit
        save.nameField()->setText(bad);
        // A refusal is told by a non-zero result and a window that stays open. Zero does not prove
        // that anything was saved, since it is also returned when the replace question has only
        // been opened.
        EXPECT_EQ(4353, save.saveConfig());
        EXPECT_TRUE(save.isWindowOpenning());
    }
    EXPECT_EQ(text("ProfileInvalidName"), notices().back());
    // a new name: appended with the shown values, made current, Apply enabled
    w.compressionView().setQTbl(5);
    w.enableApplyButton(false);
    const long before = NConfigMethods::GetConfigSettingCount();
    // The blanks around the name are trimmed before it is stored, as the later comparison with
    // "Office" shows.
    save.nameField()->setText("  Office ");
    saveArtefact(save.window(), "save-settings.png");
    EXPECT_EQ(0, save.saveConfig());
    EXPECT_FALSE(save.isWindowOpenning());
    EXPECT_FALSE(w.isCovered());
    ASSERT_EQ(before + 1, NConfigMethods::GetConfigSettingCount());
    long current = -1;
    ASSERT_EQ(0, NConfigMethods::GetConfigSettingIndex(&current));
    // Indexes start at 0, so the old count is the index of the appended profile, which is now the
    // current one.
    EXPECT_EQ(before, current);
    std::optional<std::string> name;
    (void)NConfigMethods::GetConfigAtIndex(before, kCfgSettingName, &name);
    EXPECT_EQ("Office", name.value_or(""));
    long qtbl = 0;
    (void)NConfigMethods::GetConfigAtIndex(before, kCfgQTbl, &qtbl);
    EXPECT_EQ(5, qtbl);
    EXPECT_TRUE(w.applyButton()->isEnabled());

    // the same name again: No (Return's) and Esc keep the window and the stored profile,
    // Yes replaces in place
    w.compressionView().setQTbl(2);
    // The window shows 2 while the stored Office profile holds 5, so any early overwrite would be
    // seen in the value read back.
    addItem();
    save.nameField()->setText("Office");
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        EXPECT_EQ(0, save.saveConfig());
        ASSERT_NE(nullptr, save.sheet());
        // No is the default button, so a hasty Return cannot replace a profile.
        EXPECT_TRUE(save.sheet()->window()->findChild<QPushButton*>("m_btnButton2")->isDefault());
        saveArtefact(save.sheet()->window(), "save-settings-replace.png");
        QTest::keyClick(save.sheet()->window(), key);
        QApplication::processEvents();
        EXPECT_TRUE(save.isWindowOpenning());
        (void)NConfigMethods::GetConfigAtIndex(before, kCfgQTbl, &qtbl);
        EXPECT_EQ(5, qtbl);
    }
    EXPECT_EQ(0, save.saveConfig());
    save.sheetWindowAction(save.sheet(), 0, 5);
    EXPECT_FALSE(save.isWindowOpenning());
    // The count has not grown, so Yes wrote into the existing profile instead of adding a second
    // one of the same name.
    EXPECT_EQ(before + 1, NConfigMethods::GetConfigSettingCount());
    (void)NConfigMethods::GetConfigAtIndex(before, kCfgQTbl, &qtbl);
    EXPECT_EQ(2, qtbl);

    // the default profile's name writes the shown values into the default profile
    w.compressionView().setQTbl(4);
    addItem();
    save.nameField()->setText(QString::fromStdString(text("DefaultSettingName")));
    EXPECT_EQ(0, save.saveConfig());
    save.sheetWindowAction(save.sheet(), 0, 5);
    // The default profile's name counts as taken as well: no profile is added, index 0 becomes
    // current and receives the shown 4.
    EXPECT_EQ(before + 1, NConfigMethods::GetConfigSettingCount());
    ASSERT_EQ(0, NConfigMethods::GetConfigSettingIndex(&current));
    EXPECT_EQ(0, current);
    (void)NConfigMethods::GetConfigAtIndex(0, kCfgQTbl, &qtbl);
    EXPECT_EQ(4, qtbl);
}

}  // namespace

}  // namespace lv::test
