// The form tables, and the texts of a form filled from the strings table as it loads.
#include "lvplat/Forms.h"

#include "FormIncludes.inc"

#include "lvplat/Strings.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>

#include <optional>

namespace lv::plat {

namespace {

/// The localized text of `text` when it is a key of the strings table.
QString localizedOr(const QString& text)
{
    if (text.isEmpty()) {
        return text;
    }
    const std::optional<std::string> value = localizedString(text.toStdString());
    return value ? QString::fromStdString(*value) : text;
}

}  // namespace

void fillFormTexts(QWidget* root) { fillFormTexts(root, localizedOr); }

void fillFormTexts(QWidget* root, const std::function<QString(const QString&)>& textOf)
{
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        if (!w->windowTitle().isEmpty()) {
            w->setWindowTitle(textOf(w->windowTitle()));
        }
        if (!w->toolTip().isEmpty()) {
            w->setToolTip(textOf(w->toolTip()));
        }
        if (auto* label = qobject_cast<QLabel*>(w)) {
            label->setText(textOf(label->text()));
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            button->setText(textOf(button->text()));
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            box->setTitle(textOf(box->title()));
        }
    }
}

FormTable::FormTable(std::initializer_list<Entry> entries)
{
    for (const Entry& e : entries) {
        m_forms.emplace(std::string(e.name), e.build);
    }
}

std::unique_ptr<QWidget> FormTable::load(std::string_view name) const
{
    const auto it = m_forms.find(name);
    return it == m_forms.end() ? nullptr : it->second();
}

std::vector<std::string> FormTable::names() const
{
    std::vector<std::string> names;
    for (const auto& entry : m_forms) {
        names.push_back(entry.first);
    }
    return names;
}

const FormTable& widgetForms()
{
    static const FormTable table = {
#include "FormEntries.inc"
    };
    return table;
}

}  // namespace lv::plat
