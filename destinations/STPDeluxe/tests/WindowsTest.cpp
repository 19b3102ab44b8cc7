// The print destination's windows offscreen: the settings window opened by the manager and by
// the Zarer Aror (OK and Return save both files, Escape and the close box act as Cancel, one
// closing notification each, no menu shortcut while it is key), the print panel's tab (summary
// lines, which choices redraw the preview), its summary tab and the conversion window.
// Screenshots are kept.
#include "PrintFixture.h"

#include "lvdesttest/HelpButtons.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvprint/STPConfigWindowController.h"
#include "lvprint/STPParcel.h"
#include "lvprint/STPPlugSetting.h"
#include "lvstpdeluxe/DeluxePrintEngine.h"
#include "lvstpdeluxe/STPAccessorizeViewController.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace {

namespace fs = std::filesystem;
using lv::plist::Value;

// Saves a picture of the widget as a PNG named after `name` in the artefact directory. The
// directory is created first because saving a pixmap does not create missing folders. A failed
// save marks the test as failed but lets it continue.
void keep(QWidget* w, const char* name)
{
    fs::create_directories(LV_ARTEFACT_DIR);
    EXPECT_TRUE(w->grab().save(QString(LV_ARTEFACT_DIR "/") + name + ".png")) << name;
}

// Gives the `STPSaveFile` number stored under "Lumivane Settings" in the property list, or -1 when
// the group or the entry is missing, so an absent entry cannot pass for a saved 0 or 1. An entry
// that is there must be an integer, since the result of `asInt()` is dereferenced unchecked.
std::int64_t savedChoice(const fs::path& setting)
{
    Value v;
    EXPECT_EQ(0, lv::plist::readFile(setting, &v));
    const Value* own = v.find("Lumivane Settings");
    return own != nullptr && own->find("STPSaveFile") ? *own->find("STPSaveFile")->asInt() : -1;
}

// Collects closing notifications from two routes into one list: `recorder()` serves controllers
// the tests build themselves, `post()` serves a parcel through its host table. Sharing `m_told`
// lets a test check count and order across both.
class PrintWindows : public lv::printtest::PrintFixture
{
protected:
    struct Told
    {
        std::string name;
        std::string object;
    };
    // The returned function captures the fixture, so a controller holding it must not call it
    // after the test object is gone.
    lv::print::STPConfigWindowController::ClosingPoster recorder()
    {
        return [this](const char* name, const char* object) { m_told.push_back({name, object}); };
    }
    // Static, because the host table holds a plain function pointer; the fixture comes back
    // through `context`. The user info is parsed as XML of the given length, and `object` stays
    // empty when there is none, when it does not parse or when it has no "object" key.
    static void post(void* context, const char* name, const char* userInfo, std::size_t length)
    {
        Value info;
        std::string object;
        if (userInfo != nullptr && lv::plist::parseXml({userInfo, length}, &info) == 0 &&
            info.find("object") != nullptr) {
            object = *info.find("object")->asString();
        }
        static_cast<PrintWindows*>(context)->m_told.push_back({name, object});
    }
    std::vector<Told> m_told;
};

// Both halves work on the same setting file: OK in the first leaves 0 there, and the second has to
// open with that 0 and leave it alone on Escape.
TEST_F(PrintWindows, ManagersSettingsSaveOnOKThenTheZarerArorsCloseOnEscape)
{
    const lv::print::PrintHost manager = managerHost();
    writeSetting(1, 1);
    const fs::path setting = lv::paths::preferencesDir() / lv::print::kDefaultSettingFile;
    {
        // With this flag set, closing is told as "NotificationFromSetting"; without it the name is
        // "NotificationFromSettingToHopdeck". Closing must clear it again, or the second half of
        // the test would get the wrong name.
        lv::print::gbLaunchFromLv() = true;  // as runSTPConfig opens it
        lv::print::STPConfigWindowController settings(recorder(), manager);
        ASSERT_EQ(0, settings.showWindow());
        QCheckBox* leave = settings.fileDataCheckBoxOutlet();
        EXPECT_TRUE(leave->isChecked());
        keep(settings.window(), "settings-window");
        leave->setChecked(false);
        // `click()` runs the button's handlers before it returns, so the window and the files can
        // be checked at once without an event loop.
        settings.window()->findChild<QPushButton*>("OK")->click();
        EXPECT_FALSE(settings.window()->isVisible());
        EXPECT_EQ(0, savedChoice(setting));
        EXPECT_TRUE(fs::exists(lv::paths::preferencesDir() / lv::print::kPrintSettingsFile));
        ASSERT_EQ(1u, m_told.size());
        EXPECT_EQ("NotificationFromSetting", m_told[0].name);
        EXPECT_FALSE(lv::print::gbLaunchFromLv());
    }
    // the Zarer Aror's settings button: the entry in settings mode with a window reference
    LvDestinationHost host{sizeof(LvDestinationHost), this, &PrintWindows::post, nullptr};
    // The parcel receives the address of `host`, which is declared before it and therefore
    // outlives it.
    lv::print::STPParcel parcel(&host, std::make_unique<lv::stpdeluxe::DeluxePrintEngine>(),
                                manager);
    void* window = nullptr;
    EXPECT_EQ(0u, parcel.initial({}, 0, true, &window));
    ASSERT_NE(nullptr, window);
    auto* shown = static_cast<QWidget*>(window);
    EXPECT_TRUE(shown->isVisible());
    // Unticked, because the first half saved 0.
    EXPECT_FALSE(parcel.configController()->fileDataCheckBoxOutlet()->isChecked());
    // Makes the box differ from the file: had Escape saved, the next check would read 1 instead of
    // 0.
    parcel.configController()->fileDataCheckBoxOutlet()->setChecked(true);
    QTest::keyClick(shown, Qt::Key_Escape);
    EXPECT_FALSE(shown->isVisible());
    EXPECT_EQ(0, savedChoice(setting)) << "Escape does not save";
    EXPECT_TRUE(fs::exists(lv::paths::preferencesDir() / lv::print::kZarerArorPrintSettingsFile));
    // The list was not cleared, so this is one notification from OK plus one from Escape.
    ASSERT_EQ(2u, m_told.size());
    EXPECT_EQ("NotificationFromSettingToHopdeck", m_told[1].name);
    EXPECT_EQ("PrintRelay", m_told[1].object);
    parcel.releaseWndController();
    EXPECT_EQ(nullptr, parcel.configController());
}

TEST_F(PrintWindows, CloseBoxCancelsOnceAndNoMenuShortcutActsWhileTheWindowIsKey)
{
    writeSetting(1, 1);
    lv::print::STPConfigWindowController settings(recorder(), managerHost());
    ASSERT_EQ(0, settings.showWindow());
    QWidget other;
    auto* quit = new QAction(&other);
    quit->setShortcut(QKeySequence("Ctrl+Q"));
    // An application-wide shortcut can fire from any window of the program, so the second key
    // press would raise the count to 2 if the settings window let it through.
    quit->setShortcutContext(Qt::ApplicationShortcut);
    other.addAction(quit);
    other.show();
    int quits = 0;
    QObject::connect(quit, &QAction::triggered, [&] { ++quits; });
    // Qt matches shortcuts against the active window, so each key press needs its window activated
    // first.
    QApplication::setActiveWindow(&other);
    QTest::keyClick(&other, Qt::Key_Q, Qt::ControlModifier);
    // The control case: without it, a count that stays put later would prove nothing.
    ASSERT_EQ(1, quits) << "the shortcut works elsewhere";
    QApplication::setActiveWindow(settings.window());
    QTest::keyClick(settings.fileDataCheckBoxOutlet(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(1, quits) << "swallowed by the settings window";
    EXPECT_TRUE(settings.window()->isVisible());
    // The file holds 1 and the box now says 0, so the 1 read at the end shows that closing
    // discarded the change.
    settings.fileDataCheckBoxOutlet()->setChecked(false);
    settings.window()->close();
    EXPECT_FALSE(settings.window()->isVisible());
    // Qt sends a close event even to a hidden widget, so the controller itself has to hold back
    // the second notification.
    settings.window()->close();  // a second close tells nobody again
    ASSERT_EQ(1u, m_told.size());
    EXPECT_EQ("NotificationFromSettingToHopdeck", m_told[0].name);
    EXPECT_EQ(1, savedChoice(lv::paths::preferencesDir() / lv::print::kDefaultSettingFile));
}

// Return is OK, as in every settings window: on the focused check box (and Enter on the
// keypad) the choice is saved and the window closes, told once.
TEST_F(PrintWindows, ReturnSavesTheChoiceAsOKDoes)
{
    const fs::path setting = lv::paths::preferencesDir() / lv::print::kDefaultSettingFile;
    // Return and the keypad's Enter are different key codes in Qt, so each gets its own round.
    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_Return, Qt::KeyboardModifiers()},
          std::pair{Qt::Key_Enter, Qt::KeyboardModifiers(Qt::KeypadModifier)}}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Enter");
        // The previous round saved 0 and left a notification; without this reset the box would
        // open unticked and the count would be 2.
        writeSetting(1, 1);
        m_told.clear();
        lv::print::STPConfigWindowController settings(recorder(), managerHost());
        ASSERT_EQ(0, settings.showWindow());
        QCheckBox* leave = settings.fileDataCheckBoxOutlet();
        ASSERT_TRUE(leave->isChecked());
        leave->setChecked(false);
        // Puts the focus on the check box rather than on OK, so the key has to work from there.
        leave->setFocus();
        QTest::keyClick(leave, key, modifiers);
        EXPECT_FALSE(settings.window()->isVisible());
        EXPECT_EQ(0, savedChoice(setting));
        ASSERT_EQ(1u, m_told.size());
        EXPECT_EQ("NotificationFromSettingToHopdeck", m_told[0].name);
    }
}

TEST_F(PrintWindows, PanelTabSummarisesTheChoicesAndOnlyThreeRedrawThePreview)
{
    lv::print::STPPlugSetting& s = lv::print::gPlugSetting();
    lv::stpdeluxe::STPAccessorizeViewController tab;
    // The 5 and 7 show that any nonzero byte counts as on, not just 1.
    const struct
    {
        std::uint8_t scale, rotate, centre, leave;
        const char* expected[4];
    } cases[] = {
        {1, 0, 0, 0, {"On", "Off", "Off", "Off"}},
        {0, 5, 0, 7, {"Off", "On", "Off", "On"}},
    };
    for (const auto& c : cases) {
        s.fitToPaper = c.scale;
        s.autoRotate = c.rotate;
        s.centre = c.centre;
        s.leaveFiles = c.leave;
        // The tab was built before these values were set, so the summary has to be read from the
        // shared record at the time of the call.
        const std::vector<lv::stpdeluxe::SummaryItem> items = tab.localizedSummaryItems();
        ASSERT_EQ(4u, items.size());
        const char* names[] = {"Scale to fit the paper", "Rotate automatically",
                               "Center on the paper", "Keep the scanned files"};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(names[i], items[static_cast<std::size_t>(i)].first);
            EXPECT_EQ(c.expected[i], items[static_cast<std::size_t>(i)].second) << names[i];
        }
    }
    // The record still holds the second case, 0, 5, 0, 7, so these two boxes are ticked.
    EXPECT_TRUE(tab.autoRotateBox()->isChecked());
    EXPECT_TRUE(tab.saveFileBox()->isChecked());
    tab.view()->resize(320, 200);
    keep(tab.view(), "option-tab");
    // Takes the keep choice from 7 to 0 without a preview refresh, as it does not change how the
    // page looks.
    tab.saveFileBox()->click();
    EXPECT_EQ(0, s.leaveFiles);
    EXPECT_EQ(0, tab.previewRefreshes());
    // Three clicks, three refreshes: rotation goes from 5 to 0, scaling and centring from 0 to 1.
    tab.autoRotateBox()->click();
    tab.scaleBox()->click();
    tab.autoCenterBox()->click();
    EXPECT_EQ(3, tab.previewRefreshes());
    EXPECT_EQ(0, s.autoRotate);
    EXPECT_EQ(1, s.fitToPaper);
    EXPECT_EQ(1, s.centre);
    EXPECT_EQ((std::set<std::string>{"scale", "autoRotate", "autoCenter"}),
              lv::stpdeluxe::STPAccessorizeViewController::keyPathsForValuesAffectingPreview());
}

// The summary tab lists the record's choices each time it is shown, and after each click.
TEST_F(PrintWindows, TheSummaryTabShowsTheChoicesAsTheyStand)
{
    lv::print::STPPlugSetting& s = lv::print::gPlugSetting();
    s.fitToPaper = 0;
    s.autoRotate = 1;
    s.centre = 0;
    s.leaveFiles = 1;
    lv::stpdeluxe::STPAccessorizeViewController tab;
    auto* lines = tab.summaryView()->findChild<QTreeWidget*>("SummaryLines");
    ASSERT_NE(nullptr, lines);
    EXPECT_EQ("Summary", tab.summaryView()->windowTitle().toStdString());
    // Reads the second column from top to bottom: scale, rotate, center, keep.
    const auto values = [lines] {
        std::vector<std::string> v;
        for (int i = 0; i < lines->topLevelItemCount(); ++i) {
            v.push_back(lines->topLevelItem(i)->text(1).toStdString());
        }
        return v;
    };
    tab.summaryView()->show();
    EXPECT_EQ((std::vector<std::string>{"Off", "On", "Off", "On"}), values());
    tab.summaryView()->hide();
    // Changed directly in the record while the tab is hidden, with no click to announce it, so
    // showing the tab has to reread the values.
    s.fitToPaper = 1;
    s.leaveFiles = 0;
    tab.summaryView()->show();
    EXPECT_EQ((std::vector<std::string>{"On", "On", "Off", "Off"}), values()) << "shown again";
    // Here the tab stays visible, so the click itself has to refresh the list; the third value
    // turns from Off to On.
    tab.autoCenterBox()->click();
    EXPECT_EQ((std::vector<std::string>{"On", "On", "On", "Off"}), values()) << "after a click";
    keep(tab.summaryView(), "summary-tab");
}

TEST_F(PrintWindows, ConversionWindowTellsWhatIsHappening)
{
    lv::print::STPParcel parcel(nullptr, std::make_unique<lv::stpdeluxe::DeluxePrintEngine>(),
                                printRelayHost());
    parcel.showConvertSessionWnd();
    ASSERT_NE(nullptr, parcel.convertWindow());
    EXPECT_TRUE(parcel.convertWindow()->isVisible());
    keep(parcel.convertWindow(), "conversion-window");
    // Closing hides the window but keeps the object, which is still asked for its visibility
    // afterwards.
    parcel.closeConvertSessionWnd();
    EXPECT_FALSE(parcel.convertWindow()->isVisible());
}

// The settings window's Help button, pressed as a user presses it, opens its page of the
// installed help book.
TEST_F(PrintWindows, TheSettingsWindowsHelpOpensItsPage)
{
    // Declared before the controller, so it is destroyed after it and stays in place for the whole
    // life of the settings window.
    lv::desttest::HelpButtons help(m_home.root());
    writeSetting(1, 1);
    lv::print::STPConfigWindowController settings(recorder(), managerHost());
    ASSERT_EQ(0, settings.showWindow());
    EXPECT_EQ("", help.press(settings.window(), "lvh_sp_01.htm"));
    settings.window()->findChild<QPushButton*>("Cancel")->click();
}

}  // namespace
