// The message sheet from the keyboard: Return presses the default button, Esc the cancel
// button (shown or hidden), else the default one, and each press reaches the observer; Esc
// on a sheet with neither never closes it behind the observer's back; Tab stays within the
// sheet while it covers its window.
#include "WidgetTestBundle.h"

#include "lvplat/LvSheetWndController.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace lv::test {

namespace {

// The fixture is its own observer: each sheet is built with it as delegate, so a key press that
// reaches a button comes back through sheetWindowAction and lands in m_pressed. The key test
// compares that record, and whether the sheet is still open, with what each case expects.
class SheetKeys : public lv::plat::test::WidgetTest, public lv::plat::LvSheetWndControllerDelegate
{
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        m_parent = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(m_parent.get());
        m_field = new QLineEdit(m_parent.get());
        layout->addWidget(m_field);
        m_parent->resize(400, 300);
        m_parent->show();
    }

    void sheetWindowAction(lv::plat::LvSheetWndController* sender, int button,
                           std::uint32_t) override
    {
        m_pressed.push_back(button);
        sender->endSheet();
    }

    std::unique_ptr<QWidget> m_parent;
    // Owned by m_parent through Qt's parent link; it can take focus outside the sheet, so a Tab
    // that strays would show here.
    QLineEdit* m_field = nullptr;
    std::vector<int> m_pressed;
};

TEST_F(SheetKeys, ReturnAndEscPressTheirButtonsAndReachTheObserver)
{
    struct Case
    {
        const char* name;
        int defaultButton;  // -1: none
        int cancelButton;   // -1: none
        Qt::Key key;
        std::vector<int> pressed;
        bool stillOpen;
        // -1 equals no index of the loop below, so all three buttons are shown unless a case names
        // one.
        int hiddenButton = -1;
    };
    const Case cases[] = {
        {"Return on the default", 0, 2, Qt::Key_Return, {0}, false},
        {"Esc on the cancel", 0, 2, Qt::Key_Escape, {2}, false},
        {"Return on another default", 2, -1, Qt::Key_Return, {2}, false},
        {"Esc without a cancel button closes by the default", 1, -1, Qt::Key_Escape, {1}, false},
        {"Esc on a hidden cancel", 0, 2, Qt::Key_Escape, {2}, false, 2},
        {"Esc with neither", -1, -1, Qt::Key_Escape, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so the presses of the case before must go first.
        m_pressed.clear();
        lv::plat::LvSheetWndController sheet(this);
        ASSERT_EQ(0, sheet.openWindow(7));
        for (int i = 0; i < 3; ++i) {
            // All three get the same kSheetOk, so only the index tells them apart. With
            // defaultButton 0, cancelButton 2 and hiddenButton 2, button 0 is the shown default
            // and button 2 a hidden cancel, and Esc must still report 2.
            sheet.setButton(i, lv::plat::kSheetOk, i != c.hiddenButton, i == c.defaultButton,
                            i == c.cancelButton);
        }
        sheet.showWindow(m_parent.get());
        ASSERT_TRUE(sheet.isWindowOpenning());
        QTest::keyClick(sheet.window(), c.key);
        EXPECT_EQ(c.pressed, m_pressed);
        EXPECT_EQ(c.stillOpen, sheet.isWindowOpenning());
        EXPECT_EQ(c.stillOpen, sheet.window() != nullptr && sheet.window()->isVisible());
        // The case with neither button expects the sheet to stay open, so it is ended here before
        // the next one is built.
        sheet.endSheet();
    }
}

TEST_F(SheetKeys, TabStaysInTheSheetWhileItCoversItsWindow)
{
    lv::plat::LvSheetWndController sheet(this);
    ASSERT_EQ(0, sheet.openWindow(1));
    sheet.setButton(0, lv::plat::kSheetYes, true, true, false);
    sheet.setButton(1, lv::plat::kSheetNo, true, false, true);
    sheet.setButton(2, lv::plat::kSheetCancel, false, false, false);
    sheet.showWindow(m_parent.get());
    QDialog* dialog = sheet.window();
    ASSERT_NE(nullptr, dialog);
    QApplication::setActiveWindow(dialog);
    // Two buttons are shown, so four presses are enough to go past the last one and see where the
    // focus goes next.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog,
                        Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(nullptr, focus);
        EXPECT_TRUE(dialog->isAncestorOf(focus)) << i;
        EXPECT_NE(m_field, focus);
    }
    sheet.endSheet();
}

}  // namespace

}  // namespace lv::test
