// The customize window opened from a run: the drop rules and the row moves, Return pressing
// OK after a drag, the display boxes and OK, the default setting and what OK stores in the
// user's order file, and the hand-back to the host. Screenshots before and after a drag go to
// the artefacts folder.
#include "lvhopdeck/QMCustomize.h"

#include "WindowHarness.h"

#include "lvhopdeck/DestinationList.h"

#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

namespace fs = std::filesystem;
using lv::hopdeck::QMCustomizeSettingWndController;
using lv::test::Array;
using lv::test::Dict;
using lv::test::Value;

class QMCustomizeTest : public lv::test::WindowHarness
{
protected:
    QMCustomizeSettingWndController& openCustomize()
    {
        listDestinations(4);
        EXPECT_EQ(0u, startRun());
        window().showCustomizeWnd();
        QMCustomizeSettingWndController* c = window().customizeController();
        EXPECT_NE(nullptr, c);
        EXPECT_FALSE(window().mainWindow()->isVisible());
        return *c;
    }

    std::vector<std::string> order(const QMCustomizeSettingWndController& c) const
    {
        std::vector<std::string> ids;
        for (const auto& r : c.rows()) {
            ids.push_back(r.bundleId.substr(r.bundleId.size() - 1));  // "1" for dest1
        }
        return ids;
    }

    fs::path settingFile() const { return prefs(lv::hopdeck::kQMSettingFile); }
    bool posted(const std::string& name) const
    {
        return std::find(m_store.posted.begin(), m_store.posted.end(), name) !=
               m_store.posted.end();
    }
};

TEST_F(QMCustomizeTest, DragsMoveRowsByTheTableArithmeticAndOkStoresTheOrder)
{
    QMCustomizeSettingWndController& c = openCustomize();
    ASSERT_EQ((std::vector<std::string>{"1", "2", "3", "4"}), order(c));
    struct Case
    {
        const char* name;
        int dragged;
        int target;
        bool onRow;
        bool accepted;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"row_3_to_top", 3, 0, false, true, {"4", "1", "2", "3"}},
        {"onto_itself", 1, 1, false, false, {"1", "2", "3", "4"}},
        {"just_below_itself", 1, 2, false, false, {"1", "2", "3", "4"}},
        {"onto_a_row", 0, 2, true, false, {"1", "2", "3", "4"}},
        {"after_the_last_row", 0, 4, false, true, {"2", "3", "4", "1"}},
        {"row_0_between_2_and_3", 0, 3, false, true, {"2", "3", "1", "4"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(0u, c.readConfig(true));  // the stored order again
        if (k.after == std::vector<std::string>{"2", "3", "1", "4"}) {
            lv::test::saveArtefact(c.window(), "hopdeck-customize-before-drag.png");
        }
        c.writeRows(k.dragged);
        const bool valid = c.validateDrop(k.target, k.onRow);
        EXPECT_EQ(k.accepted, valid);
        if (valid) {
            EXPECT_TRUE(c.acceptDrop(k.target));
        }
        EXPECT_EQ(k.after, order(c));
    }
    lv::test::saveArtefact(c.window(), "hopdeck-customize-after-drag.png");
    EXPECT_TRUE(c.writesPlist());
    // Return after the drag, the focus still in the table, presses OK, the default button
    QTableWidget* table = c.window()->findChild<QTableWidget*>();
    ASSERT_NE(nullptr, table);
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Return);
    EXPECT_FALSE(c.isWindowOpenning());
    const std::optional<Dict> stored = lv::test::readPlist(settingFile());
    ASSERT_TRUE(stored);
    Array expected;
    for (const char* n : {"2", "3", "1", "4"}) {
        expected.emplace_back(
            Dict{{"Application Bundle", std::string("com.example.dest") + n}, {"display", 1}});
    }
    EXPECT_EQ((Dict{{"Customize", expected}}), *stored);
    // The host runs the Zarer Aror again, which now follows the stored order.
    EXPECT_TRUE(posted("QMREOPEN"));
    EXPECT_FALSE(posted("QMCLOSE"));
}

TEST_F(QMCustomizeTest, DisplayBoxesOkAndTheDefaultSetting)
{
    QMCustomizeSettingWndController& c = openCustomize();
    for (int i = 0; i < 4; ++i) {
        c.setDisplay(i, false);
    }
    EXPECT_FALSE(c.okButton()->isEnabled());  // nothing would be shown
    QTest::keyClick(c.window()->findChild<QTableWidget*>(), Qt::Key_Return);
    EXPECT_TRUE(c.isWindowOpenning()) << "Return does not press a disabled OK";
    c.setDisplay(2, true);
    EXPECT_TRUE(c.okButton()->isEnabled());
    c.OKAction();
    std::optional<Dict> stored = lv::test::readPlist(settingFile());
    ASSERT_TRUE(stored);
    const Array& rows = *stored->at("Customize").asArray();
    ASSERT_EQ(4u, rows.size());
    EXPECT_EQ(Value(0), *rows[0].find("display"));
    EXPECT_EQ(Value(1), *rows[2].find("display"));
    m_store.posted.clear();
    m_bundle.reset();

    // The default setting's question drops the user's order: Return (the default button)
    // and Esc answer No, which keeps it.
    QMCustomizeSettingWndController& d = openCustomize();
    EXPECT_EQ(0, d.rows()[0].display);  // the stored visibility
    m_store.alertButtons.clear();
    m_store.answer = 1;
    d.defaultSettingAction();
    ASSERT_EQ(1u, m_store.alertButtons.size());
    EXPECT_EQ("No|Yes||1", m_store.alertButtons[0]);
    EXPECT_FALSE(d.deletesPlist());
    EXPECT_EQ(0, d.rows()[0].display);

    // Default setting confirmed, then OK unchanged: the file goes and is not written again.
    m_store.answer = 0;  // Yes, the alternate button
    d.defaultSettingAction();
    EXPECT_TRUE(d.deletesPlist());
    EXPECT_FALSE(d.writesPlist());
    EXPECT_EQ(1, d.rows()[0].display);
    EXPECT_TRUE(fs::exists(settingFile()));  // nothing stored before OK
    d.OKAction();
    EXPECT_FALSE(fs::exists(settingFile()));
    m_store.posted.clear();
    m_bundle.reset();

    // Cancel leaves the file as it was.
    lv::test::writePlist(settingFile(), Value(*stored));
    QMCustomizeSettingWndController& e = openCustomize();
    e.setDisplay(0, true);
    e.cancelAction();
    EXPECT_EQ(*stored, *lv::test::readPlist(settingFile()));
    EXPECT_TRUE(posted("QMREOPEN"));
}

// The default setting confirmed while the destinations can no longer be read: the question
// whether to delete the scans answers Return (the fake's answer 1) with No.
TEST_F(QMCustomizeTest, TheDeleteQuestionAfterUnreadableSettingsKeepsTheScansOnReturn)
{
    QMCustomizeSettingWndController& c = openCustomize();
    m_store.values.erase("Extension App List");
    m_store.alertButtons.clear();
    m_store.answers = {0, 1};  // Yes to the default setting, then Return
    c.defaultSettingAction();
    ASSERT_EQ(2u, m_store.alertButtons.size());
    EXPECT_EQ(0u, m_store.alertButtons.back().rfind("No|Yes|", 0)) << m_store.alertButtons.back();
}

// Settings that cannot be read at all are said as such: no question about the scans, the
// window and the user's order stay.
TEST_F(QMCustomizeTest, UnreadableSettingsAreToldAndTheWindowStays)
{
    lv::test::writePlist(
        settingFile(),
        Value(Dict{{"Customize", Array{Value(Dict{{"Application Bundle", "com.example.dest2"},
                                                  {"display", 0}})}}}));
    QMCustomizeSettingWndController& c = openCustomize();
    const std::optional<Dict> before = lv::test::readPlist(settingFile());
    ASSERT_TRUE(before);
    m_store.readable = false;
    m_store.alertTexts.clear();
    m_store.answers = {0, 1};  // Yes to the default setting, then the notice's OK
    c.defaultSettingAction();
    ASSERT_EQ(2u, m_store.alertTexts.size());
    EXPECT_NE(std::string::npos, m_store.alertTexts.back().find("could not be read (error -43)"))
        << m_store.alertTexts.back();
    EXPECT_FALSE(c.deletesPlist());
    EXPECT_TRUE(c.isWindowOpenning());
    EXPECT_TRUE(m_store.posted.empty());
    EXPECT_EQ(before, lv::test::readPlist(settingFile()));
}

}  // namespace
