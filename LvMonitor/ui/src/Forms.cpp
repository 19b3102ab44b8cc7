// The windows' forms by name: one .ui file per window, compiled into the library.
#include "ui_LvSheetWindow.h"
#include "ui_LvStatusWindow.h"
#include "ui_MessageWindow.h"

#include "lvui/LvMonitorWndController.h"

#include <QDialog>

namespace lv::ui {

namespace {

template <typename Form, typename Widget>
std::unique_ptr<QWidget> build()
{
    auto widget = std::make_unique<Widget>();
    Form form;
    form.setupUi(widget.get());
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
