// The message sheet: a window-modal dialog over its parent with up to three buttons.
#include "lvplat/LvSheetWndController.h"

#include "lvplat/Forms.h"
#include "lvplat/KeepOnScreen.h"
#include "lvplat/LvMonitorWndController.h"
#include "lvplat/Paths.h"
#include "lvplat/Strings.h"

#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include <functional>
#include <vector>

namespace lv::plat {

namespace {

/// Esc on the sheet (or any of its widgets) presses one of its buttons, never the dialog's
/// own rejection, which would hide the sheet without its observer hearing of it.
class EscapeKey final : public QObject
{
public:
    // The filter is a child of the object passed as parent, here the dialog it watches, so it
    // lives as long as that dialog and needs no removal.
    EscapeKey(std::function<void()> pressCancel, QObject* parent)
        : QObject(parent), m_pressCancel(std::move(pressCancel))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            // The key is consumed even when no button could be pressed, so QDialog's own Esc
            // handling never sees it and the sheet stays up.
            m_pressCancel();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_pressCancel;
};

}  // namespace

LvSheetWndController::LvSheetWndController(LvSheetWndControllerDelegate* observer)
    : m_pSheetWindowObserver(observer)
{
}

// The sheet is deleted here even when showWindow has made it a child of another window; Qt then
// takes it off that parent's list of children. Deleting null does nothing.
LvSheetWndController::~LvSheetWndController() { delete m_SheetWindow.data(); }

// Prepares the sheet without showing it: setText, setButton and showWindow come afterwards, as
// they work on the widgets and strings gathered here. The form is loaded only while there is no
// sheet; a later call keeps the existing one, replaces the ID reported to the observer and reads
// the strings again.
std::int32_t LvSheetWndController::openWindow(std::uint32_t sheetID)
{
    if (m_pSheetWindowObserver == nullptr) {
        return kWndGeneralFailure;
    }
    m_SheetWindowID = sheetID;
    std::int32_t result = 0;
    if (!m_SheetWindow) {
        std::unique_ptr<QWidget> form = widgetForms().load("LvSheetWindow");
        // The cast gives null both for a form that did not load and for one that is not a dialog;
        // in the second case the unique_ptr still owns the form and destroys it.
        auto* dialog = qobject_cast<QDialog*>(form.get());
        if (dialog == nullptr) {
            result = kWndGeneralFailure;  // the steps go on without a sheet
        } else {
            form.release();
            m_SheetWindow = dialog;
            m_txtTextAbove = dialog->findChild<QLabel*>("m_txtTextAbove");
            m_txtTextBelow = dialog->findChild<QLabel*>("m_txtTextBelow");
            m_imgIcon = dialog->findChild<QLabel*>("m_imgIcon");
            m_btnButton1 = dialog->findChild<QPushButton*>("m_btnButton1");
            m_btnButton2 = dialog->findChild<QPushButton*>("m_btnButton2");
            m_btnButton3 = dialog->findChild<QPushButton*>("m_btnButton3");
            for (int i = 0; i < 3; ++i) {
                QObject::connect(button(i), &QPushButton::clicked, dialog,
                                 [this, i] { buttonAction(i); });
            }
            if (m_btnButton1 != nullptr && m_btnButton2 != nullptr && m_btnButton3 != nullptr) {
                // The row as the form lays it out, taken before showWindow moves any button; it
                // expects buttons 1, 2 and 3 from left to right. right() is the last pixel inside,
                // hence the 1: a button at x 10, 80 wide, ends at 89, and with the next at 100 the
                // gap is 100 - 89 - 1 = 10.
                m_buttonRow = m_btnButton1->geometry().united(m_btnButton3->geometry());
                m_buttonGap = m_btnButton2->x() - m_btnButton1->geometry().right() - 1;
            }
            // Esc is a button's, never the dialog's own rejection
            dialog->setWindowFlag(Qt::WindowCloseButtonHint, false);
            // Esc presses the cancel button, shown or not (a question may keep its Cancel
            // hidden); a sheet without one is closed by its default button (its OK, or the
            // answer that changes nothing)
            dialog->installEventFilter(new EscapeKey(
                [this] {
                    QPushButton* fallback = nullptr;
                    for (int i = 0; i < 3; ++i) {
                        QPushButton* b = button(i);
                        if (b == nullptr || !b->isEnabled()) {
                            continue;
                        }
                        // The button with the Esc shortcut wins at once, while a default button is
                        // only remembered, since a later one may still carry Esc. A hidden
                        // button's shortcut does not fire by itself, but click() works on it as
                        // long as it is enabled.
                        if (b->shortcut() == QKeySequence(Qt::Key_Escape)) {
                            b->click();
                            return;
                        }
                        if (b->isDefault() && b->isVisible()) {
                            fallback = b;
                        }
                    }
                    if (fallback != nullptr) {
                        fallback->click();
                    }
                },
                dialog));
        }
    }
    const QPixmap icon(QString::fromStdString(
        (lv::paths::mainBundle() / "Contents/Resources/Pictures/icon.png").string()));
    if (icon.isNull()) {
        return result;
    }
    if (m_imgIcon != nullptr) {
        m_imgIcon->setPixmap(icon);
    }
    const std::int32_t texts = loadResourceString();
    // A failure to make the sheet takes precedence over one in the strings.
    return result != 0 ? result : texts;
}

// Reads the sheet's strings as a set: if one is missing all are cleared and the call fails, and
// setButton then writes empty labels. The two arrays are paired by position, so they must keep the
// same order and length.
std::int32_t LvSheetWndController::loadResourceString()
{
    const char* keys[] = {
        "SheetWindowOkText", "SheetWindowCancelText", "SheetWindowYesText",     "SheetWindowNoText",
        "OrvLvMon",          "SheetWindowApplyText",  "SheetWindowNotApplyText"};
    std::optional<std::string>* texts[] = {
        &m_strButOKText,   &m_strButCancelText, &m_strButYesText,     &m_strButNoText,
        &m_strWindowTitle, &m_strButApplyText,  &m_strButNotApplyText};
    bool missing = false;
    for (std::size_t i = 0; i < 7; ++i) {
        *texts[i] = localizedString(keys[i]);
        missing = missing || !*texts[i];
    }
    if (missing) {
        for (std::optional<std::string>* t : texts) {
            t->reset();
        }
        return kWndGeneralFailure;
    }
    if (m_SheetWindow) {
        m_SheetWindow->setWindowTitle(QString::fromStdString(*m_strWindowTitle));
    }
    return 0;
}

// A text not given leaves its label as it was; an empty one clears it.
void LvSheetWndController::setText(const std::optional<std::string>& above,
                                   const std::optional<std::string>& below)
{
    if (above && m_txtTextAbove != nullptr) {
        m_txtTextAbove->setText(QString::fromStdString(*above));
    }
    if (below && m_txtTextBelow != nullptr) {
        m_txtTextBelow->setText(QString::fromStdString(*below));
    }
}

QPushButton* LvSheetWndController::button(int index) const
{
    switch (index) {
        case 0:
            return m_btnButton1;
        case 1:
            return m_btnButton2;
        case 2:
            return m_btnButton3;
        default:
            return nullptr;
    }
}

// Sets up one button afresh, so nothing of an earlier question's role remains. An unknown titleID
// gets the OK text, and a button marked both default and cancel is treated as default only.
void LvSheetWndController::setButton(int index, int titleID, bool visible, bool isDefault,
                                     bool isCancel)
{
    QPushButton* b = button(index);
    if (b == nullptr) {
        return;
    }
    const std::optional<std::string>* title = &m_strButOKText;
    switch (titleID) {
        case kSheetCancel:
            title = &m_strButCancelText;
            break;
        case kSheetYes:
            title = &m_strButYesText;
            break;
        case kSheetNo:
            title = &m_strButNoText;
            break;
        case kSheetApply:
            title = &m_strButApplyText;
            break;
        case kSheetNotApply:
            title = &m_strButNotApplyText;
            break;
        default:
            break;
    }
    b->setText(QString::fromStdString(title->value_or("")));
    b->setVisible(visible);
    b->setDefault(false);
    // This must follow setText, which sets a shortcut of its own from any mnemonic in the label.
    b->setShortcut(QKeySequence());
    if (isDefault) {
        b->setDefault(true);
        b->setShortcut(QKeySequence(Qt::Key_Return));
        b->setFocus(Qt::OtherFocusReason);
    } else if (isCancel) {
        b->setShortcut(QKeySequence(Qt::Key_Escape));
    }
}

void LvSheetWndController::showWindow(QWidget* parent)
{
    if (parent == nullptr || !m_SheetWindow) {
        return;
    }
    // Centres the buttons in use within the form's row. With a row at x 10, 260 wide, a gap of 10
    // and two buttons of 80, the width is 170, so they go to 10 + (260 - 170) / 2 = 55 and to 145.
    if (m_buttonRow.isValid()) {
        std::vector<QPushButton*> shown;
        int width = 0;
        for (int i = 0; i < 3; ++i) {
            // isHidden() tells what setButton asked for; isVisible() would be false for every
            // button while the sheet itself is not up.
            if (QPushButton* b = button(i); b != nullptr && !b->isHidden()) {
                width += (shown.empty() ? 0 : m_buttonGap) + b->width();
                shown.push_back(b);
            }
        }
        int x = m_buttonRow.x() + (m_buttonRow.width() - width) / 2;
        for (QPushButton* b : shown) {
            b->move(x, b->y());
            x += b->width() + m_buttonGap;
        }
    }
    // Changing the parent hides the sheet, so it needs the show() below even if it was up; a new
    // modality also takes effect only on a hidden window.
    m_SheetWindow->setParent(parent, Qt::Sheet);
    m_SheetWindow->setWindowModality(Qt::WindowModal);
    // over the window it belongs to, each time, whatever window it was over before
    centreOver(m_SheetWindow.data(), parent->window());
    m_SheetWindow->show();
    for (int i = 0; i < 3; ++i) {
        if (QPushButton* b = button(i); b && b->isDefault()) {
            b->setFocus(Qt::OtherFocusReason);
        }
    }
}

// Hides the sheet but keeps it for the next openWindow; the observer is not told.
void LvSheetWndController::endSheet()
{
    if (m_SheetWindow) {
        m_SheetWindow->hide();
    }
}

bool LvSheetWndController::isWindowOpenning() const
{
    return m_SheetWindow && m_SheetWindow->isVisible();
}

// Passes on the button's index, 0 to 2, with the ID from the latest openWindow. Nothing here hides
// the sheet; that is left to endSheet.
void LvSheetWndController::buttonAction(int button)
{
    if (m_pSheetWindowObserver != nullptr) {
        m_pSheetWindowObserver->sheetWindowAction(this, button, m_SheetWindowID);
    }
}

}  // namespace lv::plat
