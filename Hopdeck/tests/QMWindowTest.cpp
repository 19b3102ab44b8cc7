// The Zarer Aror window under the offscreen platform, run by the principal class against a
// host harness with fake destinations: rows and edges, a failed destination's gap, the fold
// and its stored state, Esc and the cancel question, the cover, the two message panels and
// the growth stopped at the bottom of the screen. Screenshots go to the artefacts folder.
#include "WindowHarness.h"

#include "lvhopdeck/DestinationList.h"
#include "lvhopdeck/QMPictures.h"
#include "lvhopdeckapi/QMBundleApi.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

using lv::hopdeck::AddButtonEntry;
using lv::hopdeck::ButtonInfo;
using lv::test::Array;
using lv::test::Dict;
using lv::test::saveArtefact;
using lv::test::Value;
namespace fs = std::filesystem;

class QMWindowTest : public lv::test::WindowHarness
{
protected:
    QWidget* mainWindow() { return window().mainWindow(); }
    int stored() { return *lv::hopdeck::numberOf(&m_store.values.at("Hopdeck Stretch")); }

    // The best contrast ratio between a pixel of the settings button's caption (right of its
    // gear) as the window shows it and the same pixel with the caption hidden: 1 when the
    // caption cannot be told from what lies under it.
    double captionContrast(lv::hopdeck::QMButtonSetting& gear)
    {
        const auto luminance = [](QRgb c) {
            const auto channel = [](int v) {
                const double s = v / 255.0;
                return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) +
                   0.0722 * channel(qBlue(c));
        };
        const QRect area(gear.mapTo(mainWindow(), QPoint(0, 0)), gear.size());
        const QImage shown = mainWindow()->grab(area).toImage();
        gear.mouseExited();
        const QImage hidden = mainWindow()->grab(area).toImage();
        gear.mouseEntered();
        const int captionLeft = lv::hopdeck::loadQMImage("SettingsIcon.tiff").width() + 2;
        double best = 1.0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = captionLeft; x < shown.width(); ++x) {
                const double a = luminance(shown.pixel(x, y));
                const double b = luminance(hidden.pixel(x, y));
                best = std::max(best, (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05));
            }
        }
        return best;
    }
};

TEST_F(QMWindowTest, RowsAtTheirLeftEdgesAndGapsFirstRunFolded)
{
    const struct
    {
        int n;
        std::vector<int> sizes;
        int left;
        const char* shot;
    } cases[] = {{1, {1}, 254, "hopdeck-1-row-folded.png"},
                 {8, {8}, 23, nullptr},
                 {9, {5, 4}, 122, nullptr},
                 {17, {6, 6, 5}, 89, "hopdeck-3-rows-folded.png"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        m_store.values.erase("Hopdeck Stretch");
        listDestinations(c.n);
        ASSERT_EQ(0u, startRun());
        // First run: the fold is stored as 0 and the window opens 110 shorter.
        EXPECT_EQ(0, stored());
        EXPECT_FALSE(window().stretch().getStretched());
        const int grown =
            lv::hopdeck::geo::areaHeight(lv::hopdeck::geo::nibFrames(), int(c.sizes.size())) - 130;
        EXPECT_EQ(288 + grown - 110, mainWindow()->height());
        EXPECT_TRUE(mainWindow()->isVisible());

        const auto& rows = window().areaView()->rows();
        ASSERT_EQ(c.sizes.size(), rows.size());
        for (std::size_t r = 0; r < rows.size(); ++r) {
            EXPECT_EQ(c.left, rows[r]->x()) << "row " << r;
            const int k = c.sizes[r];
            EXPECT_EQ(k * 60 + (k - 1) * 6 + 32, rows[r]->width()) << "row " << r;
            if (r > 0) {
                EXPECT_EQ(rows[r - 1]->geometry().bottom() + 1, rows[r]->y()) << "rows touch";
            }
        }
        const auto& info = window().buttons().buttonsInfo();
        ASSERT_EQ(std::size_t(c.n), info.size());
        for (const auto& [index, entry] : info) {
            const int row = entry.lineIndex;
            int first = 0;
            for (int r = 0; r < row; ++r) {
                first += c.sizes[std::size_t(r)];
            }
            EXPECT_EQ(16 + (index - first) * 66, entry.buttonView->x()) << "button " << index;
            EXPECT_EQ(index % 3 == 0, entry.buttonSetting != nullptr) << "button " << index;
            EXPECT_FALSE(entry.tipView.isNull());
        }
        EXPECT_EQ(c.sizes.size(), window().buttons().tipStrips().size());
        if (c.shot != nullptr) {
            saveArtefact(mainWindow(), c.shot);
        }
        m_bundle.reset();
    }
}

TEST_F(QMWindowTest, FailedDestinationKeepsItsGapAndTakesNoIndex)
{
    listDestinations(3);
    ASSERT_EQ(0u, startRun());
    std::vector<AddButtonEntry> list(3);
    for (int i = 0; i < 3; ++i) {
        list[std::size_t(i)].appInfoName = "Dest" + std::to_string(i + 1);
        list[std::size_t(i)].record =
            Dict{{"appUrl", (root() / "Apps" / ("Dest" + std::to_string(i + 1) + ".app")).string()},
                 {"appMultiName", "Dest"}};
    }
    list[1].record.insert_or_assign("appUrl", (root() / "Apps/Gone.app").string());
    std::map<int, ButtonInfo> info;
    window().areaView()->initQMButtonView(list, &info);
    ASSERT_EQ(2u, info.size());
    EXPECT_EQ(16, info.at(0).buttonView->x());
    EXPECT_EQ(16 + 2 * 66, info.at(1).buttonView->x());  // the third takes index 1
    EXPECT_EQ("Dest3", *info.at(1).appName);
    EXPECT_EQ("com.example.dest3", *info.at(1).bundleID);
}

TEST_F(QMWindowTest, FoldToggleKeepsTheTopEdgeAndPersists)
{
    listDestinations(3);
    ASSERT_EQ(0u, startRun());
    QAbstractButton* fold = window().helpView()->stretchButton();
    const auto before = window().windowFrame();
    fold->click();
    EXPECT_TRUE(window().stretch().getStretched());
    EXPECT_EQ(1, stored());
    const auto open = window().windowFrame();
    EXPECT_EQ(before.top(), open.top());
    EXPECT_EQ(before.h + 110, open.h);
    saveArtefact(mainWindow(), "hopdeck-1-row-unfolded.png");
    m_bundle.reset();

    // The next run opens unfolded; folding again stores 0.
    listDestinations(17);
    ASSERT_EQ(0u, startRun());
    EXPECT_TRUE(window().stretch().getStretched());
    EXPECT_EQ(288 + 180, mainWindow()->height());
    saveArtefact(mainWindow(), "hopdeck-3-rows-unfolded.png");
    window().helpView()->stretchButton()->click();
    EXPECT_EQ(0, stored());
    EXPECT_EQ(288 + 180 - 110, mainWindow()->height());

    // Without the preferences the area starts unfolded and nothing is written.
    m_store.readable = false;
    const int writes = m_store.writes;
    EXPECT_EQ(1, lv::hopdeck::checkQMStretchSetting());
    EXPECT_FALSE(window().stretch().changeQMStretchSetting());
    EXPECT_EQ(writes, m_store.writes);
}

TEST_F(QMWindowTest, EscAsksAndYesEndsTheRunOnceCancelStays)
{
    listDestinations(2);
    ASSERT_EQ(0u, startRun());
    m_store.answer = -1;  // Cancel
    QTest::keyClick(mainWindow(), Qt::Key_Escape);
    ASSERT_EQ(1u, m_store.alertTexts.size());
    EXPECT_NE(std::string::npos, m_store.alertTexts[0].find((m_home.root() / "scans").string()));
    // the question deletes files: keeping them is the default, Esc is Cancel
    ASSERT_EQ(1u, m_store.alertButtons.size());
    EXPECT_EQ("No|Yes|Cancel|3", m_store.alertButtons[0]);
    EXPECT_TRUE(m_store.posted.empty());
    EXPECT_TRUE(mainWindow()->isVisible());
    EXPECT_FALSE(window().buttons().isCovered());  // the buttons are on again

    m_store.answer = 0;  // Yes, the alternate button
    QTest::keyClick(mainWindow(), Qt::Key_Escape);
    EXPECT_EQ((std::vector<std::string>{"QMCLOSE"}), m_store.posted);
    EXPECT_EQ(0x10008, m_bundle->getRetCode());
    EXPECT_FALSE(mainWindow()->isVisible());
    EXPECT_EQ(lv::hopdeck::kStatusIdle, lv::hopdeck::g_nStatus);

    // No: the files stay.
    m_bundle.reset();
    m_store.posted.clear();
    ASSERT_EQ(0u, startRun());
    m_store.answer = 1;                          // the default button
    window().areaView()->quitButton()->click();  // the close button asks the same
    EXPECT_EQ((std::vector<std::string>{"QMCLOSE"}), m_store.posted);
    EXPECT_EQ(0x10007, m_bundle->getRetCode());

    // Keys off (a settings application runs): Esc does nothing.
    m_bundle.reset();
    m_store.posted.clear();
    ASSERT_EQ(0u, startRun());
    window().mainWindow()->setKeyDownEnable(false);
    QTest::keyClick(mainWindow(), Qt::Key_Escape);
    EXPECT_TRUE(m_store.posted.empty());
}

TEST_F(QMWindowTest, CoverLightAndTips)
{
    listDestinations(9);
    ASSERT_EQ(0u, startRun());
    auto& buttons = window().buttons();
    buttons.setEnable(false);
    buttons.setEnable(false);
    EXPECT_TRUE(buttons.isCovered());
    EXPECT_FALSE(window().areaView()->isTracking());
    buttons.setEnable(true);
    EXPECT_FALSE(buttons.isCovered());
    EXPECT_TRUE(window().areaView()->isTracking());

    // Pointing at a destination with settings in the bottom row (index 6) while folded:
    // lit, settings shown, its tip in the bottom row's strip, which takes the top strip's height.
    buttons.mouseSetButtonEnterEventCallBack(6);
    const ButtonInfo& six = buttons.buttonsInfo().at(6);
    EXPECT_EQ(1, six.lineIndex);
    EXPECT_TRUE(six.button->isLit());
    ASSERT_NE(nullptr, six.buttonSetting);
    EXPECT_TRUE(six.buttonSetting->isShowing());
    lv::hopdeck::QMTipsView* strip = buttons.tipStrips().at(1);
    EXPECT_EQ(28, strip->height());
    EXPECT_FALSE(strip->image().isNull());
    EXPECT_EQ(six.tipView.size(), strip->image().size());
    EXPECT_EQ(122 + 16 + 66 + 30, strip->originX());  // the cell's centre in the area
    saveArtefact(mainWindow(), "hopdeck-lit-button-settings-tip.png");
    // its "Settings" caption stands out from what lies under it (contrast of at least 4.5)
    EXPECT_GE(captionContrast(*six.buttonSetting), 4.5);

    // Moving on to one without settings: the old settings button goes, the old icon is plain.
    buttons.mouseSetButtonEnterEventCallBack(5);
    EXPECT_FALSE(six.button->isLit());
    EXPECT_FALSE(six.buttonSetting->isShowing());
    EXPECT_TRUE(buttons.buttonsInfo().at(5).button->isLit());
    // Leaving the buttons tidies up.
    buttons.removeTipViewAndSettingView();
    EXPECT_FALSE(buttons.buttonsInfo().at(5).button->isLit());
    EXPECT_EQ(0, strip->height());
    EXPECT_TRUE(buttons.tipStrips().at(0)->image().isNull());

    // The slide tick ends the slide at once; nothing moves.
    const QPoint where = window().areaView()->rows().front()->pos();
    buttons.slideButtonClicked(false);
    EXPECT_TRUE(buttons.isMoving());
    EXPECT_TRUE(window().isTicking());
    window().tick();
    EXPECT_FALSE(buttons.isMoving());
    EXPECT_FALSE(window().isTicking());
    EXPECT_EQ(where, window().areaView()->rows().front()->pos());
}

TEST_F(QMWindowTest, NoDestinationPanelEndsTheRunEitherWay)
{
    for (const int button : {0, 1}) {
        SCOPED_TRACE(button);
        m_store.values.erase("Extension App List");
        m_store.posted.clear();
        EXPECT_EQ(0x10009u, startRun());
        EXPECT_FALSE(mainWindow()->isVisible());
        lv::hopdeck::QMMessagePanel* panel = window().buttons().messagePanel();
        ASSERT_TRUE(panel->isVisible());
        EXPECT_EQ(0x10009, window().buttons().errorMsgCode());
        const std::string text = panel->content()->text().toStdString();
        EXPECT_NE(std::string::npos, text.find("65545"));
        EXPECT_NE(std::string::npos, text.find((m_home.root() / "scans").string()));
        EXPECT_TRUE(panel->button(0)->isVisibleTo(panel));
        EXPECT_TRUE(panel->button(1)->isVisibleTo(panel));
        EXPECT_FALSE(panel->button(2)->isVisibleTo(panel));
        // the question deletes the scans: Return presses No (button 1), which keeps them
        EXPECT_TRUE(panel->button(1)->isDefault());
        EXPECT_FALSE(panel->button(0)->isDefault());
        if (button == 0) {
            saveArtefact(panel, "hopdeck-panel-no-destination.png");
        }
        EXPECT_TRUE(m_store.posted.empty());  // the run waits for the answer
        panel->button(button)->click();
        EXPECT_FALSE(panel->isVisible());
        EXPECT_EQ((std::vector<std::string>{"QMCLOSE"}), m_store.posted);
        EXPECT_EQ(button == 0 ? 0x10008 : 0x10007, m_bundle->getRetCode());
        m_bundle.reset();
    }
}

// A list that cannot be built never takes the user's order with it: settings that could not
// be read are said as such (not as "no destination") and the run ends keeping the scans; the
// order file stays unless it is itself what failed (an entry naming no application, every
// destination hidden), and then it is set aside as .bak, never deleted. Return and Esc press
// the panel's default, which keeps the scans.
TEST_F(QMWindowTest, AListThatCannotBeBuiltKeepsTheUsersOrderAndTheScans)
{
    const Value order(
        Dict{{"Customize",
              Array{Value(Dict{{"Application Bundle", "com.example.dest2"}, {"display", 1}}),
                    Value(Dict{{"Application Bundle", "com.example.dest1"}, {"display", 1}})}}});
    const Value malformed(Dict{{"Customize", Array{Value(Dict{{"display", 1}})}}});
    const Value hidden(
        Dict{{"Customize",
              Array{Value(Dict{{"Application Bundle", "com.example.dest1"}, {"display", 0}}),
                    Value(Dict{{"Application Bundle", "com.example.dest2"}, {"display", 0}})}}});
    struct Case
    {
        const char* name;
        const Value* file;             // the order file before the run
        std::function<void()> damage;  // what goes wrong
        std::uint32_t run;             // runQMBundle's result
        const char* says;              // words of the panel
        bool setAside;                 // the order file went to .bak; else it stays
        Qt::Key key;                   // pressed on the panel
        std::int32_t closesWith;       // 0: the panel's OK shows the list again
    };
    const Case cases[] = {
        {"settings_unreadable", &order, [this] { m_store.readable = false; }, 0x10009u,
         "could not be read (error -43)", false, Qt::Key_Return, 0x10007},
        {"settings_unreadable_esc", &order, [this] { m_store.readable = false; }, 0x10009u,
         "could not be read (error -43)", false, Qt::Key_Escape, 0x10007},
        {"no_destination_listed", &order, [this] { m_store.values.erase("Extension App List"); },
         0x10009u, "No destination can be listed (error 65545)", false, Qt::Key_Return, 0x10007},
        {"no_destination_listed_esc", &order,
         [this] { m_store.values.erase("Extension App List"); }, 0x10009u,
         "No destination can be listed (error 65545)", false, Qt::Key_Escape, 0x10007},
        {"order_names_no_application", &malformed, [] {}, 0x10009u,
         "No destination can be listed (error 65545)", true, Qt::Key_Return, 0x10007},
        {"order_hides_everything", &hidden, [] {}, 0x1000Au, "Every destination is hidden", true,
         Qt::Key_Return, 0},
    };
    const fs::path file = prefs(lv::hopdeck::kQMSettingFile);
    const fs::path bak = file.string() + ".bak";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        listDestinations(2);
        m_store.readable = true;
        m_store.posted.clear();
        fs::remove(bak);
        lv::test::writePlist(file, *c.file);
        c.damage();
        EXPECT_EQ(c.run, startRun());
        lv::hopdeck::QMMessagePanel* panel = window().buttons().messagePanel();
        ASSERT_TRUE(panel->isVisible());
        const std::string text = panel->content()->text().toStdString();
        EXPECT_NE(std::string::npos, text.find(c.says)) << text;
        // on disk: the user's order, where it was or beside it, whole
        EXPECT_EQ(!c.setAside, fs::exists(file));
        EXPECT_EQ(c.setAside, fs::exists(bak));
        EXPECT_EQ(*c.file, Value(*lv::test::readPlist(c.setAside ? bak : file)));
        QTest::keyClick(panel, c.key);
        EXPECT_FALSE(panel->isVisible());
        if (c.closesWith != 0) {
            EXPECT_EQ((std::vector<std::string>{"QMCLOSE"}), m_store.posted);
            EXPECT_EQ(c.closesWith, m_bundle->getRetCode()) << "the scans stay";
        } else {
            EXPECT_TRUE(mainWindow()->isVisible());
            EXPECT_TRUE(m_store.posted.empty());
        }
        m_bundle.reset();
    }
}

TEST_F(QMWindowTest, AllHiddenPanelRebuildsWithoutTheCustomization)
{
    listDestinations(2);
    lv::test::writePlist(
        prefs(lv::hopdeck::kQMSettingFile),
        Value(Dict{
            {"Customize",
             Array{Value(Dict{{"Application Bundle", "com.example.dest1"}, {"display", 0}}),
                   Value(Dict{{"Application Bundle", "com.example.dest2"}, {"display", 0}})}}}));
    EXPECT_EQ(0x1000Au, startRun());
    lv::hopdeck::QMMessagePanel* panel = window().buttons().messagePanel();
    ASSERT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->button(0)->isVisibleTo(panel));
    EXPECT_FALSE(panel->button(1)->isVisibleTo(panel));
    saveArtefact(panel, "hopdeck-panel-all-hidden.png");
    panel->button(0)->click();
    EXPECT_FALSE(window().buttons().readsQMSetting());
    EXPECT_EQ(2u, window().buttons().buttonsInfo().size());
    EXPECT_TRUE(mainWindow()->isVisible());
    EXPECT_TRUE(m_store.posted.empty());
}

TEST_F(QMWindowTest, GrowthStopsAtTheBottomOfTheScreen)
{
    listDestinations(1);
    ASSERT_EQ(0u, startRun());
    window().setWindowFrame({40, 30, 720, 178});
    window().buttons().updateMainWnd(2);  // grows by 90
    const auto frame = window().windowFrame();
    EXPECT_EQ(0, frame.y);
    EXPECT_EQ(178 + 90, frame.h);
    window().setWindowFrame({40, 300, 720, 178});
    window().buttons().updateMainWnd(2);
    EXPECT_EQ(210, window().windowFrame().y);
}

}  // namespace
