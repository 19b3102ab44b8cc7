// The form tables, and the texts of a form filled from the strings table as it loads.
#include "lvplat/Forms.h"

#include "FormIncludes.inc"

#include "lvplat/Strings.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionMenuItem>

#include <algorithm>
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

// Widens a combo box's open list to its widest item as the list comes up (the items are
// often set after the form loads, so the width is taken then).
class PopUpListWidth final : public QObject
{
public:
    explicit PopUpListWidth(QComboBox* box) : QObject(box), m_box(box) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            fit(static_cast<QWidget*>(watched));
        }
        return false;
    }

private:
    // The width an item needs: as a menu item of the style (a list drawn as a menu sizes
    // its items by their text only when told it), or as a row of the list.
    int neededWidth(QAbstractItemView* list) const
    {
        const QFontMetrics metrics(list->font());
        int width = list->sizeHintForColumn(m_box->modelColumn());
        for (int i = 0; i < m_box->count(); ++i) {
            QStyleOptionMenuItem item;
            item.initFrom(list);
            item.menuItemType = QStyleOptionMenuItem::Normal;
            item.text = m_box->itemText(i);
            item.icon = m_box->itemIcon(i);
            item.maxIconWidth = m_box->iconSize().width() + 4;
            item.font = list->font();
            const QSize text(metrics.horizontalAdvance(item.text), metrics.height());
            width = std::max(
                width,
                m_box->style()->sizeFromContents(QStyle::CT_MenuItem, &item, text, m_box).width());
        }
        return width;
    }

    void fit(QWidget* container) const
    {
        QAbstractItemView* list = m_box->view();
        const int needed = neededWidth(list);
        const int around = container->width() - list->viewport()->width();
        if (needed <= 0 || needed + around <= container->width()) {
            return;
        }
        QRect place = container->geometry();
        place.setWidth(needed + around);
        if (const QScreen* screen = container->screen()) {
            const QRect area = screen->availableGeometry();
            if (place.right() > area.right()) {
                place.moveRight(area.right());
            }
            if (place.left() < area.left()) {
                place.moveLeft(area.left());
            }
        }
        container->setGeometry(place);
    }

    QComboBox* m_box;
};

}  // namespace

void fitPopUpLists(QWidget* root)
{
    for (QComboBox* box : root->findChildren<QComboBox*>()) {
        QWidget* container = box->view()->window();
        if (container != nullptr && container != box->window()) {
            container->installEventFilter(new PopUpListWidth(box));
        }
    }
}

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
