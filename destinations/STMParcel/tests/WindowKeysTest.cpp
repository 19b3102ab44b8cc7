// The e-mail windows' keys offscreen: Tab on the file list's last row, Escape and other key
// equivalents in the settings and numbering windows, and the settings window's notice.
#include "lvmail/STMWindows.h"
#include "lvplat/AlertPort.h"
#include "lvplat/NotificationCenter.h"

#include <QApplication>
#include <QLineEdit>
#include <QShortcut>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace lv::mail;

void ensureApplication()
{
    if (QApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "stmparcel_tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}

class WindowKeysTest : public ::testing::Test
{
protected:
    void SetUp() override { ensureApplication(); }

    // Edits the row's name, types text and presses Tab in the editor.
    static void tabOutOfRow(STMFileListTableView& list, int row, const QString& text)
    {
        list.setCurrentCell(row, 0);
        list.editItem(list.item(row, 0));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QLineEdit* editor = nullptr;
        for (QLineEdit* e : list.findChildren<QLineEdit*>()) {
            if (e->isVisible()) {
                editor = e;  // the one open editor; closed ones are hidden
            }
        }
        ASSERT_NE(nullptr, editor);
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Tab);
        QCoreApplication::processEvents();
    }
};

TEST_F(WindowKeysTest, TabOnTheLastRowEndsEditingThereAndOtherRowsMoveOn)
{
    STMFileListTableView list(3, 1);
    for (int row = 0; row < 3; ++row) {
        list.setItem(row, 0, new QTableWidgetItem(QString("Scan%1").arg(row + 1)));
    }
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));

    tabOutOfRow(list, 0, "First");
    EXPECT_EQ("First", list.item(0, 0)->text());
    EXPECT_EQ(1, list.currentRow());
    EXPECT_TRUE(list.isEditing());  // editing the next row

    tabOutOfRow(list, 2, "Last");
    EXPECT_EQ("Last", list.item(2, 0)->text());
    EXPECT_EQ(2, list.currentRow());  // not wrapped to the first row
    EXPECT_FALSE(list.isEditing());
}

class RecordingController : public STMConfigWindowDelegate
{
public:
    void close() override { ++closes; }
    int closes = 0;
};

TEST_F(WindowKeysTest, EscapeClosesTheSettingsWindowAndOtherKeyEquivalentsAreSwallowed)
{
    QWidget other;
    int fired = 0;
    auto* quit = new QShortcut(QKeySequence("Ctrl+Q"), &other);
    quit->setContext(Qt::ApplicationShortcut);
    QObject::connect(quit, &QShortcut::activated, [&fired] { ++fired; });
    other.show();

    // an ordinary window lets the shortcut through: the check below can fail
    QWidget plain;
    plain.show();
    plain.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&plain));
    QTest::keyClick(&plain, Qt::Key_Q, Qt::ControlModifier);
    ASSERT_EQ(1, fired);

    RecordingController controller;
    STMConfigWindow window(&controller);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(1, fired);
    EXPECT_EQ(0, controller.closes);
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(1, controller.closes);
    QTest::keyClick(&window, Qt::Key_A);  // typing is not a key equivalent
    EXPECT_EQ(1, controller.closes);
}

TEST_F(WindowKeysTest, EscapeOrTheCloseBoxOfTheNumberingWindowAsksItsOwnerToCancelIt)
{
    int posted = 0;
    auto& center = lv::plat::NotificationCenter::defaultCenter();
    center.addObserver(this, kCounterWindowClose, nullptr,
                       [&posted](const lv::plat::Notification&) { ++posted; });
    STMSerializeWindow window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(0, posted);
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(1, posted);
    window.close();  // the close box ends it as Escape does
    EXPECT_EQ(2, posted);
    center.removeObserver(this);
}

TEST_F(WindowKeysTest, NoticeShowsMessageAndExplanation)
{
    lv::plat::RecordingAlertPort port;
    lv::plat::setAlertPort(&port);
    msgNotify("The size must be 1 to 10 MB.", "E-mail");
    lv::plat::setAlertPort(nullptr);
    ASSERT_EQ(1u, port.requests().size());
    EXPECT_EQ("The size must be 1 to 10 MB.", port.requests()[0].title);
    EXPECT_EQ("E-mail", port.requests()[0].message);
    EXPECT_EQ(1u, port.requests()[0].buttons.size());
}

}  // namespace
