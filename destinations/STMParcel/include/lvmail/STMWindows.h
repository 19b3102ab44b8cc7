// The keyboard behaviour of the e-mail destination's windows: the attachment file list, the
// settings window and the numbering window; and the settings window's notice alert.
#pragma once

#include <QTableWidget>
#include <QWidget>

#include <string>

namespace lv::mail {

inline constexpr const char* kCounterWindowClose = "counterwndclose";

/// The attachment window's editable file list: Tab on the last row ends the editing there
/// (the table keeps the focus) instead of wrapping to the first row. GUI thread.
class STMFileListTableView : public QTableWidget
{
public:
    using QTableWidget::QTableWidget;
    /// True while a name is being edited.
    bool isEditing() const { return state() == QAbstractItemView::EditingState; }
    /// Ends a name edit in progress with its text committed, as Return does.
    void endEditing();

protected:
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
};

/// Closes the settings window; implemented by its controller.
class STMConfigWindowDelegate
{
public:
    virtual ~STMConfigWindowDelegate() = default;
    virtual void close() = 0;
};

/// A window that takes every key equivalent (shortcut) while it is active, so none reaches
/// a menu or another window; Escape calls onEscape(), and Return (or Enter) that no control
/// took presses its shown, enabled default button. GUI thread.
class STMKeyWindow : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    virtual void onEscape() = 0;
};

/// The settings window: Escape closes it through its controller.
class STMConfigWindow : public STMKeyWindow
{
public:
    explicit STMConfigWindow(STMConfigWindowDelegate* delegate, QWidget* parent = nullptr)
        : STMKeyWindow(parent), m_delegate(delegate)
    {
    }

protected:
    void onEscape() override;

private:
    STMConfigWindowDelegate* m_delegate;  // the controller; outlives the window
};

/// The numbering window: Escape and its close box post the local notification
/// "counterwndclose", on which the attachment window's controller ends it as Cancel does.
class STMSerializeWindow : public STMKeyWindow
{
public:
    using STMKeyWindow::STMKeyWindow;

protected:
    void onEscape() override;
    void closeEvent(QCloseEvent* event) override;
};

/// A plain notice: the message as its main text, the explanation below it, one button; run
/// through the process's alert port. Main thread.
void msgNotify(const std::string& message, const std::string& explanation);

}  // namespace lv::mail
