// The windows the menus open, under the offscreen platform against the real coordinator,
// scan controller and a simulated scanner: the consumables window's counters, colours and
// resets (and the scanner going away during one), and the about and file-versions windows.
#include "JobWindowsFixture.h"

#include "lvmonitor/Common.h"
#include "lvplat/LvSheetWndController.h"
#include "lvui/LvAboutWndController.h"
#include "lvui/LvAlertWindowController.h"
#include "lvui/LvManipulateWndController.h"
#include "lvui/LvPreferencesWndController.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <ctime>
#include <sys/stat.h>

namespace lv::test {

namespace {

using lv::coord::WindowId;
using lv::ui::LvManipulateWndController;

// Script lines for the simulated scanner. The text ends with a newline so that a test can append
// its own "counters" line directly.
constexpr const char* k8830 =
    "model 0x1096\ncycle 100\nwarmup 100\n"
    "hosei 0 0 0 0 0 0 10000 0 0 0 0 0 0 10000\noffsets 0 0 2656 2656\n";

// Buttons are looked up by object name, so a button renamed in a window has to be renamed here as
// well.
class MenuWindowFixture : public ReviewFixture
{
protected:
    // Goes through the coordinator rather than the presenter, so the monitor status changes as it
    // does for the menu. The checks are EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    LvManipulateWndController& openConsumables()
    {
        ui->openWindow(WindowId::Consumables);  // the menu item
        EXPECT_TRUE(presenter->isOpen(WindowId::Consumables));
        EXPECT_EQ(kStatusConsumables, ui->monitorStatus());
        return *presenter->consumablesWindow();
    }

    static bool red(const QLabel* label)
    {
        // Matches pure red exactly. A false result means any other colour, so it does not prove
        // that the text is black.
        return label->palette().color(QPalette::WindowText) == QColor(Qt::red);
    }

    static void press(LvManipulateWndController& w, const char* name)
    {
        // click() runs the connected slots before it returns, so a test can check the outcome on
        // the next line. It does nothing on a disabled button.
        w.window()->findChild<QPushButton*>(name)->click();
    }

    static void answer(LvManipulateWndController& w, const char* button)
    {
        // On failure ASSERT leaves this helper but not the calling test. In the reset question
        // m_btnButton1 is Yes and m_btnButton2 is No.
        ASSERT_TRUE(w.sheet().isWindowOpenning());
        w.sheet().window()->findChild<QPushButton*>(button)->click();
    }
};

// A number as the window groups it: "100,000" in an English locale ("100000" in one that
// groups nothing).
std::string grouped(const std::string& digits)
{
    // The separator comes from the application's own helper, so the expected text follows the
    // locale of the machine that runs the test.
    const std::string separator = CopyCurrentLocaleNumberSeparator(false).value();
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A separator goes in where the digits still to come are a multiple of three. "100000"
        // gets one at i = 3, with 3 left, giving "100,000"; "50001" gets one at i = 2, giving
        // "50,001". The test for i = 0 prevents a leading separator.
        if (i != 0 && (digits.size() - i) % 3 == 0) {
            out += separator;
        }
        out += digits[i];
    }
    return out;
}

// Each counter in black up to its part's cycle and in red above it; the pad assembly's cycle
// depends on the scanner.
struct CounterCase
{
    // Becomes part of the test's name and of the screenshot's file name, so it may hold only
    // characters that gtest accepts in a test name.
    const char* name;
    const char* model;
    // In the order in which the script's "counters" line takes them.
    std::uint32_t total, roller, pad;
    // Plain digits; the test groups them when it runs, since the locale is not known before.
    const char* rollerText;
    bool rollerRed;
    const char* padText;
    const char* padCycle;
    bool padRed;
};

class ConsumablesColourTest : public MenuWindowFixture,
                              public ::testing::WithParamInterface<CounterCase>
{
};

TEST_P(ConsumablesColourTest, ShowsTheCountersGroupedAndRedWhenThePartIsDue)
{
    const CounterCase& c = GetParam();
    // The first case ends in "counters 123456 100000 50001". The scanner has to be connected
    // before the window opens, because the window shows its counters.
    plug(std::string(c.model) + "counters " + std::to_string(c.total) + " " +
         std::to_string(c.roller) + " " + std::to_string(c.pad) + "\n");
    LvManipulateWndController& w = openConsumables();
    // The roller's cycle is 100000 for both models in the cases; the pad's is 50000 or 10000.
    EXPECT_EQ(grouped("100000"), w.field("txtConsumableRoller")->text().toStdString());
    EXPECT_EQ(grouped(c.padCycle), w.field("txtConsumableAssy")->text().toStdString());
    // The total belongs to no part, so it is not red even at 123456.
    EXPECT_FALSE(red(w.field("txtTotalScanNum")));
    EXPECT_EQ(grouped(std::to_string(c.total)), w.field("txtTotalScanNum")->text().toStdString());
    EXPECT_EQ(grouped(c.rollerText), w.field("txtResumeCountOne")->text().toStdString());
    // The limit itself still counts as good: 100000 is not red, 100001 is.
    EXPECT_EQ(c.rollerRed, red(w.field("txtResumeCountOne")));
    EXPECT_EQ(grouped(c.padText), w.field("txtResumeCountTwo")->text().toStdString());
    // The same 10001 is not red against a cycle of 50000 but red against 10000, so the colour must
    // come from the connected model's cycle.
    EXPECT_EQ(c.padRed, red(w.field("txtResumeCountTwo")));
    saveArtefact(w.window(), (std::string("consumables-") + c.name + ".png").c_str());
    // the close button ends the status
    press(w, "m_btnClose");
    EXPECT_FALSE(presenter->isOpen(WindowId::Consumables));
    EXPECT_EQ(kStatusIdle, ui->monitorStatus());
}

// In each case exactly one of the two parts is over its cycle, so a window that mixed up the two
// labels or their limits would fail.
INSTANTIATE_TEST_SUITE_P(
    Counters, ConsumablesColourTest,
    ::testing::Values(CounterCase{"RollerAtItsCycle", k8830, 123456, 100000, 50001, "100000", false,
                                  "50001", "50000", true},
                      CounterCase{"RollerAboveItsCycle", k8830, 5, 100001, 10001, "100001", true,
                                  "10001", "50000", false},
                      CounterCase{"PadAboveTheK230sCycle", "model 0x1156\nfirmware running\n", 7, 0,
                                  10001, "0", false, "10001", "10000", true}),
    [](const ::testing::TestParamInfo<CounterCase>& test) { return std::string(test.param.name); });

TEST_F(MenuWindowFixture, AResetAskedAndAnsweredYesLeavesTheScannersCounterAtZero)
{
    // Roller and pad both start above their cycles (120000 over 100000, 60000 over 50000), so the
    // roller's label has to lose its red after the reset.
    plug(std::string(k8830) + "counters 9000 120000 60000\n");
    LvManipulateWndController& w = openConsumables();
    // No changes nothing
    press(w, "m_btnResetPickRoller");
    EXPECT_EQ(lv::plat::localizedString("0000C001"),
              w.sheet().window()->findChild<QLabel*>("m_txtTextAbove")->text().toStdString());
    saveArtefact(w.window(), "consumables-reset-question.png");
    answer(w, "m_btnButton2");
    // Read from the simulated scanner itself, not from the window, which shows that answering No
    // sent nothing.
    EXPECT_EQ(120000u, device->eeprom().counter2);
    EXPECT_EQ(grouped("120000"), w.field("txtResumeCountOne")->text().toStdString());
    // Yes resets the counter in the scanner
    press(w, "m_btnResetPickRoller");
    answer(w, "m_btnButton1");
    // No loop turn lies between the answer and this check, so the reset must have reached the
    // scanner before click() returned.
    EXPECT_EQ(0u, device->eeprom().counter2);
    EXPECT_EQ("0", w.field("txtResumeCountOne")->text().toStdString());
    EXPECT_FALSE(red(w.field("txtResumeCountOne")));
    press(w, "m_btnResetPadAssy");
    answer(w, "m_btnButton1");
    EXPECT_EQ(0u, device->eeprom().counter3);
    EXPECT_EQ(9000u, device->eeprom().counter1) << "the total is never reset";
    // A reset leaves the window open, so that both parts can be reset in one visit.
    EXPECT_TRUE(presenter->isOpen(WindowId::Consumables));
}

TEST_F(MenuWindowFixture, AScannerUnpluggedDuringAResetClosesTheWindowWithTheCaution)
{
    plug(std::string(k8830) + "counters 9000 120000 60000\n");
    LvManipulateWndController& w = openConsumables();
    press(w, "m_btnResetPadAssy");
    ASSERT_TRUE(w.sheet().isWindowOpenning());
    bus.unplug(0x14100000);
    // The controller learns of the unplugging while the main loop runs. Without this wait the Yes
    // below could be given while the scanner still counts as connected, and the test would check
    // an ordinary reset.
    ASSERT_TRUE(turn([this] { return !sc->status().connected; }));
    answer(w, "m_btnButton1");
    EXPECT_FALSE(presenter->isOpen(WindowId::Consumables));
    EXPECT_EQ(kStatusIdle, ui->monitorStatus());
    const std::vector<lv::plat::AlertRequest> alerts = m_alerts.requests();
    // ASSERT, because back() on an empty vector is undefined.
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(lv::plat::localizedString("DeviceDisconnect"), alerts.back().message);
    EXPECT_TRUE(alerts.back().helpPage.has_value());
    // The fixture owns the device, so it can still be read after the unplugging. The counter at
    // its old value shows that the reset never reached it.
    EXPECT_EQ(60000u, device->eeprom().counter3);
}

// ---- The about and file-versions windows ----

// "%d-%.2d-%.2d %.2d:%.2d:%.2d" of a file's time in local time.
std::string localTime(const fs::path& file)
{
    // The struct keyword is needed because stat is also the name of the function. The empty braces
    // zero the buffer, so a failed call gives the epoch rather than random values.
    struct stat st
    {
    };
    EXPECT_EQ(0, ::stat(file.c_str(), &st)) << file;
    std::tm local{};
    const std::time_t t = st.st_mtime;
    localtime_r(&t, &local);
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0: 124 and 2 give "2024-03". The precision .2 pads
    // the single-digit fields with a zero.
    std::snprintf(text, sizeof text, "%d-%.2d-%.2d %.2d:%.2d:%.2d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

class AboutFixture : public MenuWindowFixture
{
protected:
    // The application's version and build, and the carrier-sheet plug-in as installed.
    void stageVersions()
    {
        const fs::path bundle = mainBundle();
        // The existing plist is read and one key changed, so the bundle's other entries survive.
        Value info = readPlist(bundle / "Contents/Info.plist");
        (*info.asDict())["CFBundleVersion"] = "1.2.3";
        writePlist(bundle / "Contents/Info.plist", info);
        writePlist(bundle / "Contents/version.plist", Value(Dict{{"BuildVersion", "45"}}));
        const fs::path plugIn = bundle / "Contents/PlugIns/P2IPAIRSET.bundle/Contents";
        writePlist(plugIn / "Info.plist",
                   Value(Dict{{"CFBundleVersion", "2.0"}, {"CFBundleExecutable", "P2IPAIRSET"}}));
        // Plain text is enough, since the list needs the file's modification time and not a
        // loadable module.
        writeText(plugIn / "MacOS/P2IPAIRSET", "module");
        m_plugInExecutable = plugIn / "MacOS/P2IPAIRSET";
    }

    lv::ui::LvAboutWndController& openAbout()
    {
        ui->openWindow(WindowId::About);  // the menu item
        EXPECT_TRUE(presenter->isOpen(WindowId::About));
        EXPECT_EQ(kStatusAbout, ui->monitorStatus());
        return *presenter->aboutWindow();
    }

    static std::string text(lv::ui::LvFileVerWndController& v, const char* name)
    {
        return v.field(name)->text().toStdString();
    }

    // Empty until stageVersions() has run; kept so that a test can compare the listed time with
    // the file's own.
    fs::path m_plugInExecutable;
};

TEST_F(AboutFixture, FileVersionsListTheApplicationAndThePlugInWithTheScannersFacts)
{
    plug(std::string(k8830) + "counters 123456 0 0\n");
    stageVersions();
    lv::ui::LvAboutWndController& about = openAbout();
    saveArtefact(about.window(), "about.png");
    // the application's version, as the versions window lists it
    const auto* version = static_cast<QLabel*>(about.child("m_txtVersion"));
    ASSERT_NE(nullptr, version);
    // isVisibleTo() asks whether the label is hidden inside the about window, whatever the state
    // of the window itself.
    EXPECT_TRUE(version->isVisibleTo(about.window()));
    EXPECT_EQ("Version 1.2.3.45", version->text().toStdString());
    static_cast<QPushButton*>(about.child("m_btnDetail"))->click();
    // The versions window belongs to the about window and is reached through it, not through the
    // presenter.
    lv::ui::LvFileVerWndController& versions = about.fileVersions();
    ASSERT_TRUE(versions.isWindowOpenning());
    const std::vector<lv::ui::FileVersionRow>& rows = versions.rows();
    // ASSERT, because the rows are indexed below. The order is part of the check: application
    // first, plug-in second.
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ("Lumivane Manager.app", rows[0].file);
    EXPECT_EQ("1.2.3.45", rows[0].vers) << "CFBundleVersion.BuildVersion";
    // The application's time is that of the running program, here the test executable, while its
    // version comes from the staged bundle.
    EXPECT_EQ(localTime(QCoreApplication::applicationFilePath().toStdString()), rows[0].time);
    EXPECT_EQ("A3Attach.bundle", rows[1].file);
    EXPECT_EQ("2.0", rows[1].vers);
    EXPECT_EQ(localTime(m_plugInExecutable), rows[1].time);
    auto* table = versions.window()->findChild<QTableWidget*>("m_tblFileVer");
    ASSERT_EQ(2, table->rowCount());
    EXPECT_EQ("A3Attach.bundle", table->item(1, 0)->text().toStdString());
    // the list is written in the window's font, as the facts below it
    for (int row = 0; row < table->rowCount(); ++row) {
        EXPECT_EQ(table->font().pointSizeF(), table->item(row, 0)->font().pointSizeF());
        EXPECT_EQ(versions.field("m_txtScannerName")->font().pointSizeF(),
                  table->item(row, 2)->font().pointSizeF());
    }
    EXPECT_EQ("vx-8830QZT2M", text(versions, "m_txtScannerName"));
    EXPECT_EQ("TARNOVA", text(versions, "m_txtVendorName"));
    // The firmware text is only checked for being present, so a change of the simulated firmware
    // does not break the test.
    EXPECT_FALSE(text(versions, "m_txtFirmwareVer").empty());
    EXPECT_EQ(lv::plat::localizedString("ACPower"), text(versions, "m_txtPowerType"));
    EXPECT_EQ(grouped("123456"), text(versions, "m_txtScanNumber"));
    saveArtefact(versions.window(), "file-versions.png");
    // the about window waits for its child: covered, not closing, not moving
    EXPECT_TRUE(about.isCovered());
    // close() answers false when the window refuses the close event. That is what keeps the about
    // window from vanishing under its open child.
    EXPECT_FALSE(about.window()->close());
    EXPECT_TRUE(presenter->isOpen(WindowId::About));
    EXPECT_FALSE(about.isDraggable());
    // Closing the child gives the about window back at once: it is uncovered and can be dragged
    // again with no loop turn between.
    versions.window()->findChild<QPushButton*>("m_btnOK")->click();
    EXPECT_FALSE(versions.isWindowOpenning());
    EXPECT_FALSE(about.isCovered());
    EXPECT_TRUE(about.isDraggable());
    static_cast<QPushButton*>(about.child("m_btnOK"))->click();
    EXPECT_FALSE(presenter->isOpen(WindowId::About));
    EXPECT_EQ(kStatusIdle, ui->monitorStatus());
}

// No scanner is plugged in here. The file list is built from the installed files, so it keeps its
// two rows.
TEST_F(AboutFixture, WithoutAScannerTheScannerFieldsAreEmptyAndTheFilesStillListed)
{
    stageVersions();
    lv::ui::LvAboutWndController& about = openAbout();
    static_cast<QPushButton*>(about.child("m_btnDetail"))->click();
    lv::ui::LvFileVerWndController& versions = about.fileVersions();
    EXPECT_EQ(2u, versions.rows().size());
    for (const char* name : {"m_txtFirmwareVer", "m_txtPowerType", "m_txtScannerName",
                             "m_txtUSBType", "m_txtVendorName", "m_txtScanNumber"}) {
        // The scan number too must be empty rather than "0", which would read as a scanner that
        // has never scanned.
        EXPECT_EQ("", text(versions, name)) << name;
    }
}

// The scanner's USB version and power supply as the file-versions window words them.
TEST(AboutFacts, UsbVersionAndPowerSupply)
{
    // The high byte is the major version and the low byte the minor one, written as a decimal
    // number: 0x010A gives 1 and 10, so "1.10". Zero stands for no known version and gives an
    // empty text.
    EXPECT_EQ("2.0", lv::ui::usbVersionText(0x0200));
    EXPECT_EQ("1.10", lv::ui::usbVersionText(0x010A));
    EXPECT_EQ("", lv::ui::usbVersionText(0));
    EXPECT_EQ("Lumivane K6200", lv::ui::scannerNameOf(30));
    EXPECT_EQ("Lumivane K260M", lv::ui::scannerNameOf(13));
    // A model number without a name gives an empty text rather than a substitute name.
    EXPECT_EQ("", lv::ui::scannerNameOf(15));
}

struct PowerCase
{
    std::uint8_t deviceType;
    std::uint8_t power;
    // Key of the localized string, not the text itself, so the cases hold in whatever language the
    // bundle's strings are.
    const char* key;
};

class AboutPowerTest : public AboutFixture, public ::testing::WithParamInterface<PowerCase>
{
};

TEST_P(AboutPowerTest, NamesThePowerSupplyByModelAndPowerValue)
{
    stageVersions();
    // The content is filled in by hand and given straight to the presenter, so models can be
    // tested without a simulated scanner for each.
    lv::coord::AboutWindowContent content;
    content.connected = true;
    content.deviceType = GetParam().deviceType;
    content.power = GetParam().power;
    content.usbRelease = 0x0200;
    ASSERT_EQ(0, presenter->openAboutWindow(content));
    lv::ui::LvAboutWndController& about = *presenter->aboutWindow();
    static_cast<QPushButton*>(about.child("m_btnDetail"))->click();
    EXPECT_EQ(lv::plat::localizedString(GetParam().key),
              text(about.fileVersions(), "m_txtPowerType"));
    EXPECT_EQ("2.0", text(about.fileVersions(), "m_txtUSBType"));
    // The versions window goes first, because the about window refuses to close while it is
    // covered.
    about.fileVersions().closeWindow();
    about.closeWindow();
}

// Neither value decides alone: power 1 means bus power for models 20 and 22 but AC for 14, and
// power 0 means AC for 20 but bus power for 30.
INSTANTIATE_TEST_SUITE_P(Models, AboutPowerTest,
                         ::testing::Values(PowerCase{20, 0, "ACPower"},
                                           PowerCase{20, 1, "USBBusPower"},
                                           PowerCase{22, 1, "USBBusPower"},
                                           PowerCase{14, 1, "ACPower"},
                                           PowerCase{30, 0, "USBBusPower"}));

// Every closing of the preferences window stores its one choice, Escape as the close box.
// The windows of the menus as dialogs: Return presses their highlighted button (OK or
// Close) and Esc closes them as their close box does; the versions window closes alone,
// leaving the about window it belongs to.
TEST_F(AboutFixture, TheMenusWindowsCloseByReturnAndByEsc)
{
    plug(std::string(k8830) + "counters 10 20 30\n");
    // The key goes to the focused widget if that lies inside the window, otherwise to the window
    // itself, since focusWidget() may be null. processEvents() then lets events queued by the key
    // run before the caller checks the result.
    const auto keyTo = [](QWidget* window, Qt::Key key) {
        QWidget* focus = window->focusWidget();
        QTest::keyClick(focus != nullptr && window->isAncestorOf(focus) ? focus : window, key);
        QCoreApplication::processEvents();
    };
    // Both rounds open the same windows, so the second also shows that they can be opened again
    // after closing.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Esc");
        lv::ui::LvAboutWndController& about = openAbout();
        static_cast<QPushButton*>(about.child("m_btnDetail"))->click();
        lv::ui::LvFileVerWndController& versions = about.fileVersions();
        ASSERT_TRUE(versions.isWindowOpenning());
        // The child gets the key first; the about window must survive it and then close on a key
        // of its own.
        keyTo(versions.window(), key);
        EXPECT_FALSE(versions.isWindowOpenning());
        EXPECT_TRUE(about.isWindowOpenning());
        keyTo(about.window(), key);
        EXPECT_FALSE(about.isWindowOpenning());
        EXPECT_EQ(kStatusIdle, ui->monitorStatus());

        LvManipulateWndController& consumables = openConsumables();
        ASSERT_TRUE(consumables.isWindowOpenning());
        keyTo(consumables.window(), key);
        EXPECT_FALSE(consumables.isWindowOpenning());
        EXPECT_EQ(kStatusIdle, ui->monitorStatus());

        // The crop window has its own opening call, which reports success as a bool, so it is
        // asserted before the presenter's pointer is used.
        ASSERT_TRUE(ui->openCropWindow());
        lv::ui::LvCropMessageWndController& crop = *presenter->cropWindow();
        keyTo(crop.window(), key);
        EXPECT_FALSE(crop.isWindowOpenning());
    }
}

TEST_F(MenuWindowFixture, PreferencesStoreTheScanWindowChoiceOnEveryClosing)
{
    // A known start value: the first step expects the box to be off.
    patchDomain("Show Scan Window", Value(0));
    struct Step
    {
        bool shownOn;  // the box as the window opens
        bool setOn;    // the user's choice
        bool escape;   // closed with Escape, else with the close box
        int stored;
    };
    // The steps build on each other, each opening with what the one before stored. Off is kept and
    // stores 0; the next opens off, is switched on and stores 1; the last opens on and stores 1
    // again by Escape. Reordering them breaks shownOn.
    const Step steps[] = {{false, false, true, 0}, {false, true, false, 1}, {true, true, true, 1}};
    for (const Step& s : steps) {
        ui->openWindow(WindowId::Preferences);  // the menu item
        ASSERT_TRUE(presenter->isOpen(WindowId::Preferences));
        EXPECT_EQ(kStatusPreferences, ui->monitorStatus());
        lv::ui::LvPreferencesWndController& p = *presenter->preferencesWindow();
        EXPECT_EQ(s.shownOn, p.checkBox()->isChecked());
        p.checkBox()->setChecked(s.setOn);
        saveArtefact(p.window(), "preferences.png");
        if (s.escape) {
            QTest::keyClick(p.window(), Qt::Key_Escape);
        } else {
            EXPECT_FALSE(p.window()->close());  // the window closes itself after storing
        }
        EXPECT_FALSE(presenter->isOpen(WindowId::Preferences));
        EXPECT_EQ(kStatusIdle, ui->monitorStatus());
        // Starts at -1, which no step expects, so a value that cannot be converted shows up as a
        // mismatch although the result of toInt32() is ignored.
        std::int32_t stored = -1;
        ASSERT_TRUE(domain().count("Show Scan Window"));
        (void)domain().at("Show Scan Window").toInt32(&stored);
        EXPECT_EQ(s.stored, stored);
    }
}

}  // namespace

}  // namespace lv::test
