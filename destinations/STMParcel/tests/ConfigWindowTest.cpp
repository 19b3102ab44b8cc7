// The e-mail settings window offscreen: the size field takes 1 to 10 only (0, 11 and other
// characters beep and bring the last value back), OK (or Return) stores into the file the
// settings route to, and every way of closing announces it once, to the manager or to the
// Zarer Aror. A screenshot of the window is kept.
#include "MailFixture.h"
#include "ViewerFixture.h"

#include "lvmail/STMConfigWindowController.h"
#include "lvplat/NotificationCenter.h"
#include "lvplat/Paths.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTest>

#include <cstdlib>

namespace {

namespace fs = std::filesystem;
using namespace lv::mail;
using lv::mailtest::MailFixture;
using lv::plist::Dict;
using lv::plist::Value;

class ConfigWindowTest : public MailFixture
{
protected:
    ConfigWindowTest()
    {
        lv::viewer::test::ensureApplication();
        auto& centre = lv::plat::NotificationCenter::defaultCenter();
        for (const char* name : {kSettingClosedToManager, kSettingClosedToHopdeck}) {
            centre.addObserver(this, name, nullptr, [this](const lv::plat::Notification& n) {
                std::string object;
                if (n.userInfo) {
                    if (auto it = n.userInfo->find("object");
                        it != n.userInfo->end() && it->second.asString()) {
                        object = *it->second.asString();
                    }
                }
                m_posted.push_back(n.name + (object.empty() ? "" : " " + object));
            });
        }
    }
    ~ConfigWindowTest() override
    {
        lv::plat::NotificationCenter::defaultCenter().removeObserver(this);
    }

    static std::int64_t stored(const fs::path& file, const char* key)
    {
        Value v;
        if (lv::plist::readFile(file, &v) != 0) {
            return -1;
        }
        const Value* settings = v.find("Lumivane Settings");
        const Value* value = settings != nullptr ? settings->find(key) : v.find(key);
        return value != nullptr && value->asInt() ? *value->asInt() : -1;
    }

    std::vector<std::string> m_posted;
};

TEST_F(ConfigWindowTest, TheSizeFieldTakesOneToTenAndOKStoresIntoTheRoutedFile)
{
    writeSettingFile(1, 1, 1, 25);  // a stored 25 shows as 1
    STMParcel parcel(host());
    ASSERT_EQ(kEntryDone, parcel.initial(nullptr, 0));
    STMConfigWindowController& c = *parcel.configController();
    ASSERT_TRUE(c.window()->isVisible());
    EXPECT_EQ("1", c.sizeField()->text().toStdString());
    EXPECT_EQ(1, c.stepper()->value());

    c.sizeField()->setFocus();
    c.sizeField()->selectAll();
    QTest::keyClicks(c.sizeField(), "7");
    EXPECT_EQ("7", c.sizeField()->text().toStdString());
    EXPECT_EQ(7, c.stepper()->value());
    for (const char* typed : {"0", "x"}) {  // appended to "7": 70 and 7x
        QTest::keyClicks(c.sizeField(), typed);
        EXPECT_EQ("7", c.sizeField()->text().toStdString()) << typed;
    }
    c.sizeField()->selectAll();
    QTest::keyClicks(c.sizeField(), "1");
    QTest::keyClicks(c.sizeField(), "1");  // 11
    EXPECT_EQ("1", c.sizeField()->text().toStdString());
    c.sizeField()->selectAll();
    QTest::keyClicks(c.sizeField(), "0");
    EXPECT_EQ("1", c.sizeField()->text().toStdString());
    EXPECT_EQ(4, c.sizeField()->beeps());
    EXPECT_TRUE(shown().empty());
    QTest::keyClick(c.sizeField(), Qt::Key_Backspace);  // emptied, then left
    c.sizeField()->textDidEndEditing();
    EXPECT_EQ(std::vector<std::string>{message("STM_MSG_FIlESIZEINFO")}, shown());
    EXPECT_EQ("1", c.sizeField()->text().toStdString());
    // OK on an emptied field: the notice's main text is the rule, its explanation the title
    c.sizeField()->clear();
    c.okCWndAction();
    ASSERT_FALSE(m_alerts.requests().empty());
    EXPECT_EQ(message("STM_MSG_FIlESIZEINFO"), m_alerts.requests().back().title);
    EXPECT_EQ(message("STM_MSG_TITLE"), m_alerts.requests().back().message);
    EXPECT_TRUE(c.window()->isVisible());

    c.stepper()->setValue(9);
    EXPECT_EQ("9", c.sizeField()->text().toStdString());
    c.keepBox()->setChecked(false);
    lv::viewer::test::saveArtefact(c.window(), "settings-window.png");
    c.okCWndAction();
    EXPECT_FALSE(c.window()->isVisible());
    // the setting file was complete: the values go there, the own file keeps its own
    EXPECT_EQ(9, stored(settingFile(), kMaxFileSizeKey));
    EXPECT_EQ(0, stored(settingFile(), kDeleteFileKey));
    EXPECT_NE(9, stored(ownSettingsPath(true), kMaxFileSizeKey));
    EXPECT_EQ((std::vector<std::string>{"NotificationFromSettingToHopdeck MailRelay"}), m_posted);
}

// Return is OK as in every settings window, wherever the focus is (Enter on the keypad too):
// the typed size is stored and the window closes, announced once.
TEST_F(ConfigWindowTest, ReturnIsOKWhereverTheFocusIs)
{
    struct Case
    {
        const char* name;
        const char* typed;
        bool inSizeField;  // else on the keep-files box
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Case cases[] = {
        {"return_in_the_size_field", "6", true, Qt::Key_Return, Qt::NoModifier},
        {"keypad_enter_on_a_check_box", "8", false, Qt::Key_Enter, Qt::KeypadModifier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeSettingFile(1, 1, 1, 2);
        m_posted.clear();
        STMParcel parcel(host());
        ASSERT_EQ(kEntryDone, parcel.initial(nullptr, 0));
        STMConfigWindowController& w = *parcel.configController();
        ASSERT_TRUE(w.window()->isVisible());
        w.sizeField()->setFocus();
        w.sizeField()->selectAll();
        QTest::keyClicks(w.sizeField(), c.typed);
        QWidget* focus = c.inSizeField ? static_cast<QWidget*>(w.sizeField()) : w.keepBox();
        focus->setFocus();
        QTest::keyClick(focus, c.key, c.modifiers);
        EXPECT_FALSE(w.window()->isVisible());
        EXPECT_EQ(std::atoi(c.typed), stored(settingFile(), kMaxFileSizeKey));
        EXPECT_EQ((std::vector<std::string>{"NotificationFromSettingToHopdeck MailRelay"}),
                  m_posted);
    }
}

TEST_F(ConfigWindowTest, WithoutASettingFileTheValueIsThereNextTime)
{
    {
        STMParcel parcel(host());
        ASSERT_EQ(kEntryDone, parcel.initial(nullptr, 0));
        parcel.configController()->stepper()->setValue(4);
        parcel.configController()->okCWndAction();
    }
    STMParcel again(host());
    ASSERT_EQ(kEntryDone, again.initial(nullptr, 0));
    EXPECT_EQ("4", again.configController()->sizeField()->text().toStdString());
}

// Each way of closing announces once: the manager's window (opened with the flag set) with
// "NotificationFromSetting", which clears the flag; the Zarer Aror's with its label. A second
// opening while the window is up brings it forward and answers "nothing done".
TEST_F(ConfigWindowTest, EveryClosingIsAnnouncedOnceToWhoOpenedIt)
{
    STMParcel parcel(host());
    QWidget* window = nullptr;
    ASSERT_EQ(kEntryDone, parcel.initial(nullptr, 0, &window));
    ASSERT_EQ(parcel.configController()->window(), window);
    EXPECT_EQ(kNothingDone, parcel.runSTMConfig(&window));

    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ((std::vector<std::string>{"NotificationFromSettingToHopdeck MailRelay"}), m_posted);

    m_posted.clear();
    parcel.configController()->showWindow();
    QCloseEvent close;
    QCoreApplication::sendEvent(window, &close);  // the close box
    EXPECT_EQ((std::vector<std::string>{"NotificationFromSettingToHopdeck MailRelay"}), m_posted);

    m_posted.clear();
    setOpenedByManager(true);
    STMConfigWindowController manager(host());
    manager.showWindow();
    manager.cancelCWndAction();
    manager.cancelCWndAction();  // closed already: nothing more
    EXPECT_EQ((std::vector<std::string>{"NotificationFromSetting"}), m_posted);
    EXPECT_FALSE(openedByManager());
}

}  // namespace
