// The windows' forms by name: one .ui file per window in forms/, compiled into the library
// and registered by the build (FormIncludes.inc, FormEntries.inc). A text of a form that is
// a key of the strings table (window titles, labels, buttons, group titles, tool tips) is
// replaced by its localized text as the form loads; any other text stays as written.
#include "FormIncludes.inc"

#include "lvplat/Strings.h"
#include "lvui/LvMonitorWndController.h"

#include <QAbstractButton>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>

#include <map>
#include <string>
#include <type_traits>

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

/// The widget class a form is made on (the argument of its setupUi).
template <typename Setup>
struct FormBase;
template <typename Form, typename Widget>
struct FormBase<void (Form::*)(Widget*)>
{
    using type = Widget;
};

template <typename Form>
std::unique_ptr<QWidget> build()
{
    using Widget = typename FormBase<decltype(&Form::setupUi)>::type;
    auto widget = std::make_unique<Widget>();
    Form form;
    form.setupUi(widget.get());
    fillTexts(widget.get());
    return widget;
}

using FormTable = std::map<std::string, std::unique_ptr<QWidget> (*)(), std::less<>>;

const FormTable& forms()
{
    static const FormTable table = {
#include "FormEntries.inc"
    };
    return table;
}

}  // namespace

std::unique_ptr<QWidget> loadForm(std::string_view name)
{
    const auto it = forms().find(name);
    return it == forms().end() ? nullptr : it->second();
}

std::vector<std::string> formNames()
{
    std::vector<std::string> names;
    for (const auto& entry : forms()) {
        names.push_back(entry.first);
    }
    return names;
}

}  // namespace lv::ui
