// The windows' forms by name: one .ui file per window, compiled into the library. A text of
// a form that is a key of the strings table (window titles, labels, buttons, tool tips) is
// replaced by its localized text as the form loads; any other text stays as written.
#include "ui_LvSheetWindow.h"
#include "ui_LvStatusWindow.h"
#include "ui_MessageWindow.h"

#include "lvplat/Strings.h"
#include "lvui/LvMonitorWndController.h"

#include <QAbstractButton>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>

namespace lv::ui {

namespace {

/// The localized text of `text` when it is a key of the strings table.
QString localizedOr(const QString& text)
{
    if (text.isEmpty()) {
        return text;
    }
    const std::optional<std::string> value = lv::plat::localizedString(text.toStdString());
    return value ? QString::fromStdString(*value) : text;
}

void fillTexts(QWidget* root)
{
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        if (!w->windowTitle().isEmpty()) {
            w->setWindowTitle(localizedOr(w->windowTitle()));
        }
        if (!w->toolTip().isEmpty()) {
            w->setToolTip(localizedOr(w->toolTip()));
        }
        if (auto* label = qobject_cast<QLabel*>(w)) {
            label->setText(localizedOr(label->text()));
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            button->setText(localizedOr(button->text()));
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            box->setTitle(localizedOr(box->title()));
        }
    }
}

template <typename Form, typename Widget>
std::unique_ptr<QWidget> build()
{
    auto widget = std::make_unique<Widget>();
    Form form;
    form.setupUi(widget.get());
    fillTexts(widget.get());
    return widget;
}

}  // namespace

std::unique_ptr<QWidget> loadForm(std::string_view name)
{
    if (name == "MessageWindow") {
        return build<Ui::MessageWindow, QWidget>();
    }
    if (name == "LvSheetWindow") {
        return build<Ui::LvSheetWindow, QDialog>();
    }
    if (name == "LvStatusWindow") {
        return build<Ui::LvStatusWindow, QWidget>();
    }
    return nullptr;
}

}  // namespace lv::ui
