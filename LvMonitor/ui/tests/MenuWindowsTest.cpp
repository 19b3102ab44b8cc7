// The windows the menus open, under the offscreen platform against the real coordinator,
// scan controller and a simulated scanner: the consumables window's counters, colours and
// resets (and the scanner going away during one), and the about and file-versions windows.
#include "ScanWindowFixture.h"

#include "lvmonitor/Common.h"
#include "lvplat/LvSheetWndController.h"
#include "lvui/LvManipulateWndController.h"

#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <gtest/gtest.h>

namespace lv::test {

namespace {

using lv::coord::WindowId;
using lv::ui::LvManipulateWndController;

constexpr const char* k8830 =
    "model 0x1096\ncycle 100\nwarmup 100\n"
    "hosei 0 0 0 0 0 0 10000 0 0 0 0 0 0 10000\noffsets 0 0 2656 2656\n";

class MenuWindowFixture : public ScanWindowFixture
{
protected:
    LvManipulateWndController& openConsumables()
    {
        ui->openWindow(WindowId::Consumables);  // the menu item
        EXPECT_TRUE(presenter->isOpen(WindowId::Consumables));
        EXPECT_EQ(kStatusConsumables, ui->m_MonitorStatus.load());
        return *presenter->consumablesWindow();
    }

    static bool red(const QLabel* label)
    {
        return label->palette().color(QPalette::WindowText) == QColor(Qt::red);
    }

    static void press(LvManipulateWndController& w, const char* name)
    {
        w.window()->findChild<QPushButton*>(name)->click();
    }

    static void answer(LvManipulateWndController& w, const char* button)
    {
        ASSERT_TRUE(w.sheet().isWindowOpenning());
        w.sheet().window()->findChild<QPushButton*>(button)->click();
    }
};

// A number as the window groups it: "100,000" in an English locale ("100000" in one that
// groups nothing).
std::string grouped(const std::string& digits)
{
    const std::string separator = CopyCurrentLocaleNumberSeparator(false).value();
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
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
    const char* name;
    const char* model;
    std::uint32_t total, roller, pad;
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
    plug(std::string(c.model) + "counters " + std::to_string(c.total) + " " +
         std::to_string(c.roller) + " " + std::to_string(c.pad) + "\n");
    LvManipulateWndController& w = openConsumables();
    EXPECT_EQ(grouped("100000"), w.field("txtConsumableRoller")->text().toStdString());
    EXPECT_EQ(grouped(c.padCycle), w.field("txtConsumableAssy")->text().toStdString());
    EXPECT_FALSE(red(w.field("txtTotalScanNum")));
    EXPECT_EQ(grouped(std::to_string(c.total)), w.field("txtTotalScanNum")->text().toStdString());
    EXPECT_EQ(grouped(c.rollerText), w.field("txtResumeCountOne")->text().toStdString());
    EXPECT_EQ(c.rollerRed, red(w.field("txtResumeCountOne")));
    EXPECT_EQ(grouped(c.padText), w.field("txtResumeCountTwo")->text().toStdString());
    EXPECT_EQ(c.padRed, red(w.field("txtResumeCountTwo")));
    saveArtefact(w.window(), (std::string("consumables-") + c.name + ".png").c_str());
    // the close button ends the status
    press(w, "m_btnClose");
    EXPECT_FALSE(presenter->isOpen(WindowId::Consumables));
    EXPECT_EQ(kStatusIdle, ui->m_MonitorStatus.load());
}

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
    plug(std::string(k8830) + "counters 9000 120000 60000\n");
    LvManipulateWndController& w = openConsumables();
    // No changes nothing
    press(w, "m_btnResetPickRoller");
    EXPECT_EQ(lv::plat::localizedString("0000C001"),
              w.sheet().window()->findChild<QLabel*>("m_txtTextAbove")->text().toStdString());
    saveArtefact(w.window(), "consumables-reset-question.png");
    answer(w, "m_btnButton2");
    EXPECT_EQ(120000u, device->eeprom().counter2);
    EXPECT_EQ(grouped("120000"), w.field("txtResumeCountOne")->text().toStdString());
    // Yes resets the counter in the scanner
    press(w, "m_btnResetPickRoller");
    answer(w, "m_btnButton1");
    EXPECT_EQ(0u, device->eeprom().counter2);
    EXPECT_EQ("0", w.field("txtResumeCountOne")->text().toStdString());
    EXPECT_FALSE(red(w.field("txtResumeCountOne")));
    press(w, "m_btnResetPadAssy");
    answer(w, "m_btnButton1");
    EXPECT_EQ(0u, device->eeprom().counter3);
    EXPECT_EQ(9000u, device->eeprom().counter1) << "the total is never reset";
    EXPECT_TRUE(presenter->isOpen(WindowId::Consumables));
}

TEST_F(MenuWindowFixture, AScannerUnpluggedDuringAResetClosesTheWindowWithTheCaution)
{
    plug(std::string(k8830) + "counters 9000 120000 60000\n");
    LvManipulateWndController& w = openConsumables();
    press(w, "m_btnResetPadAssy");
    ASSERT_TRUE(w.sheet().isWindowOpenning());
    bus.unplug(0x14100000);
    ASSERT_TRUE(turn([this] { return !sc->m_IsDeviceConnected.load(); }));
    answer(w, "m_btnButton1");
    EXPECT_FALSE(presenter->isOpen(WindowId::Consumables));
    EXPECT_EQ(kStatusIdle, ui->m_MonitorStatus.load());
    const std::vector<lv::plat::AlertRequest> alerts = m_alerts.requests();
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(lv::plat::localizedString("DeviceDisconnect"), alerts.back().message);
    EXPECT_TRUE(alerts.back().helpPage.has_value());
    EXPECT_EQ(60000u, device->eeprom().counter3);
}

}  // namespace

}  // namespace lv::test
