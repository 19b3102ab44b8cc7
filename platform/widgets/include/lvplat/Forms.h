// Windows' forms by name. Each library keeps its .ui files in its forms/ folder; the build
// compiles them in and lists them in one table per library (lv_add_forms), so a window is
// loaded by the name of its form. A text of a form that is a key of the strings table
// (window titles, labels, buttons, group titles, tool tips) is replaced by its localized
// text as the form loads; any other text stays as written. Main thread only.
#pragma once

#include <QWidget>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lv::plat {

/// Replaces every text of `root` and its children that is a key of the strings table.
void fillFormTexts(QWidget* root);
/// The same with another table: `textOf` answers a text's replacement (the text itself when
/// it is no key).
void fillFormTexts(QWidget* root, const std::function<QString(const QString&)>& textOf);

/// Every pop-up list (combo box) of `root` opens at least as wide as its widest item, so no
/// item is cut short at the list's edge (a list opens as wide as its button otherwise).
void fitPopUpLists(QWidget* root);

/// The widget class a form is made on (the argument of its setupUi).
template <typename Setup>
struct FormWidget;
template <typename Form, typename Widget>
struct FormWidget<void (Form::*)(Widget*)>
{
    using type = Widget;
};

/// A new widget set up by the compiled form `Form` (a Ui:: class), its texts filled.
template <typename Form>
std::unique_ptr<QWidget> buildForm()
{
    using Widget = typename FormWidget<decltype(&Form::setupUi)>::type;
    auto widget = std::make_unique<Widget>();
    Form form;
    form.setupUi(widget.get());
    fillFormTexts(widget.get());
    fitPopUpLists(widget.get());
    return widget;
}

/// One library's forms.
class FormTable
{
public:
    using Builder = std::unique_ptr<QWidget> (*)();
    struct Entry
    {
        std::string_view name;
        Builder build;
    };

    FormTable(std::initializer_list<Entry> entries);

    /// A new widget built from the form of that name; null for a name no form has.
    std::unique_ptr<QWidget> load(std::string_view name) const;
    /// The names of every form, sorted.
    std::vector<std::string> names() const;

private:
    std::map<std::string, Builder, std::less<>> m_forms;
};

/// The forms of this library (the message sheet's).
const FormTable& widgetForms();

}  // namespace lv::plat
