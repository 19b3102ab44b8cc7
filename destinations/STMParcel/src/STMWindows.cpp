// The e-mail destination's window behaviours.
#include "lvmail/STMWindows.h"

#include "lvplat/AlertPort.h"
#include "lvplat/NotificationCenter.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>

namespace lv::mail {

void STMFileListTableView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (hint == QAbstractItemDelegate::EditNextItem && currentIndex().isValid() &&
        currentIndex().row() == rowCount() - 1) {
        // the last row: editing ends here and the table keeps the focus
        QTableWidget::closeEditor(editor, QAbstractItemDelegate::NoHint);
        setFocus(Qt::TabFocusReason);
        return;
    }
    QTableWidget::closeEditor(editor, hint);
}

void STMFileListTableView::endEditing()
{
    if (QWidget* editor = indexWidget(currentIndex()); editor != nullptr && isEditing()) {
        commitData(editor);
        QTableWidget::closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

bool STMKeyWindow::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // every key equivalent stays with this window: no shortcut fires while it is active
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape ||
            (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier))) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void STMKeyWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        onEscape();
        event->accept();
        return;
    }
    if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier)) {
        event->accept();  // swallowed
        return;
    }
    // a plain window has no default button of its own: Return (or Enter) that no control took
    // presses the one it marks, as a dialog does
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        for (QPushButton* button : findChildren<QPushButton*>()) {
            if (button->isDefault() && button->window() == this && button->isVisibleTo(this) &&
                button->isEnabled()) {
                button->click();
                event->accept();
                return;
            }
        }
    }
    QWidget::keyPressEvent(event);
}

void STMConfigWindow::onEscape()
{
    if (m_delegate != nullptr) {
        m_delegate->close();
    }
}

void STMSerializeWindow::onEscape()
{
    lv::plat::NotificationCenter::defaultCenter().post({kCounterWindowClose, nullptr, nullptr});
}

void STMSerializeWindow::closeEvent(QCloseEvent* event)
{
    // the close box is Cancel: the owner clears the numbering and hides the window
    event->ignore();
    onEscape();
}

void msgNotify(const std::string& message, const std::string& explanation)
{
    lv::plat::AlertRequest request;
    request.style = lv::plat::AlertStyle::Plain;
    request.title = message;
    request.message = explanation;
    request.buttons = {"OK"};
    (void)lv::plat::alertPort().run(request);  // which button closed it does not matter
}

}  // namespace lv::mail
