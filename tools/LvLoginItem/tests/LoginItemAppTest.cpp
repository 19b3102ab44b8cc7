// The login-item program's alert: a caution message box on the desktop, the text on standard
// error without a display.
#include "lvloginitem/LoginItemApp.h"

#include "lvplat/Paths.h"
#include "lvtest/TempHome.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace lv::tools;

// Runs the login-item program with and without a display and checks where its outcome appears: in
// a message box or on the text stream. On the desktop the call under test returns once its box is
// answered, so a timer is queued beforehand to copy the box into a ShownBox and press its button.
// That timer needs a QApplication, which is made on demand here. The fixture lends a temporary
// home and a log, and the display check is tested apart by changing the two environment variables.
void ensureApplication()
{
    if (QApplication::instance() == nullptr) {
        // QApplication keeps references to argc and argv, so they are static and live as long as
        // it does.
        static int argc = 1;
        static char name[] = "lvloginitem_ui_tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);  // kept for the whole test program
    }
}

// A copy of what the box showed, compared after the run has ended. `seen` stays false when no
// visible box was found.
struct ShownBox
{
    bool seen = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    std::string text;
    std::string informative;
    std::vector<std::string> buttons;
};

// Reads the message box once it is up and presses its first button.
void answerLater(ShownBox* shown)
{
    // Fires in the event loop that the message box runs, so it has to be queued before the program
    // is called.
    QTimer::singleShot(0, [shown] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box == nullptr || !box->isVisible()) {
                continue;
            }
            shown->seen = true;
            shown->icon = box->icon();
            shown->text = box->text().toStdString();
            shown->informative = box->informativeText().toStdString();
            for (QAbstractButton* b : box->buttons()) {
                shown->buttons.push_back(b->text().toStdString());
            }
            // The click ends the box and lets the program return, so it comes after the copying.
            box->buttons().front()->click();
        }
    });
}

class LoginItemAppTest : public ::testing::Test
{
protected:
    LoginItemAppTest()
    {
        // An empty launcher, so that registering never starts a real manager.
        m_options.startNow = [](const std::vector<std::string>&) {};
        m_options.removedLog = m_log;
    }
    ~LoginItemAppTest() override { std::fclose(m_log); }

    std::string readAll(std::FILE* f)
    {
        // The stream was just written to; it must be flushed and repositioned before it can be
        // read.
        std::fflush(f);
        std::rewind(f);
        std::string text;
        for (int c; (c = std::fgetc(f)) != EOF;) {
            text.push_back(static_cast<char>(c));
        }
        return text;
    }

    lv::test::TempHome m_home;
    std::FILE* m_log = std::tmpfile();
    LoginItemOptions m_options;
    LoginItemTexts m_texts = loadLoginItemTexts(LV_LOGIN_ITEM_RESOURCES);
};

TEST_F(LoginItemAppTest, OnTheDesktopTheOutcomeIsACautionMessageBox)
{
    ensureApplication();
    std::FILE* text = std::tmpfile();
    int argc = 1;
    char name[] = "LvLoginItem";
    char* argv[] = {name, nullptr};
    const struct
    {
        const char* name;
        bool registered;
        const std::string& message;
    } cases[] = {{"registered", true, m_texts.success}, {"failed", false, m_texts.failure}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.registered) {
            // An empty HOME fails the registration before it looks at the folder.
            setenv("HOME", "", 1);  // TempHome puts it back
        }
        ShownBox shown;
        answerLater(&shown);
        EXPECT_EQ(0, runLoginItemProgram(argc, argv, true, m_texts, m_options, text));
        ASSERT_TRUE(shown.seen);
        EXPECT_EQ(QMessageBox::Warning, shown.icon);  // the caution alert
        EXPECT_EQ(m_texts.title, shown.text);
        // The title is the box's main text and the outcome its informative text.
        EXPECT_EQ(c.message, shown.informative);
        EXPECT_EQ(std::vector<std::string>{"OK"}, shown.buttons);
        if (c.registered) {
            EXPECT_TRUE(fs::exists(lv::paths::autostartDir() / kLoginItemEntryName));
        }
    }
    EXPECT_EQ("", readAll(text));  // nothing on standard error
    std::fclose(text);
}

TEST_F(LoginItemAppTest, WithoutADisplayTheOutcomeGoesToTheTextStream)
{
    std::FILE* text = std::tmpfile();
    int argc = 1;
    char name[] = "LvLoginItem";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(0, runLoginItemProgram(argc, argv, false, m_texts, m_options, text));
    EXPECT_EQ(m_texts.title + "\n" + m_texts.success + "\n[OK]\n", readAll(text));
    EXPECT_TRUE(fs::exists(lv::paths::autostartDir() / kLoginItemEntryName));
    std::fclose(text);
}

TEST(LoginItemDisplay, EitherDisplayVariableMeansTheDesktop)
{
    // Copies the value, because a later setenv may invalidate the pointer getenv returned.
    const auto saved = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
    };
    const std::optional<std::string> x = saved("DISPLAY");
    const std::optional<std::string> w = saved("WAYLAND_DISPLAY");
    // A null stands for an unset variable; the third case shows that empty values count as no
    // display.
    const struct
    {
        const char* x;
        const char* w;
        bool display;
    } cases[] = {{":0", nullptr, true},
                 {nullptr, "wayland-0", true},
                 {"", "", false},
                 {nullptr, nullptr, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.x ? c.x : "-") << " " << (c.w ? c.w : "-"));
        c.x != nullptr ? setenv("DISPLAY", c.x, 1) : unsetenv("DISPLAY");
        c.w != nullptr ? setenv("WAYLAND_DISPLAY", c.w, 1) : unsetenv("WAYLAND_DISPLAY");
        EXPECT_EQ(c.display, sessionHasDisplay());
    }
    // Puts the session's own values back for the tests that follow.
    x ? setenv("DISPLAY", x->c_str(), 1) : unsetenv("DISPLAY");
    w ? setenv("WAYLAND_DISPLAY", w->c_str(), 1) : unsetenv("WAYLAND_DISPLAY");
}

}  // namespace
