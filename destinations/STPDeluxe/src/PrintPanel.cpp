// The system's print dialog as the print destination's panel.
#include "lvstpdeluxe/PrintPanel.h"

#include <QPrintDialog>
#include <QPrinter>

namespace lv::stpdeluxe {

bool QtPrintPanel::run(QPrinter& printer, QWidget* optionTab)
{
    QPrintDialog dialog(&printer);
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange |
                      QAbstractPrintDialog::PrintCollateCopies |
                      QAbstractPrintDialog::PrintShowPageSize);
    if (optionTab != nullptr) {
        dialog.setOptionTabs({optionTab});
    }
    const bool printed = dialog.exec() == QDialog::Accepted;
    if (optionTab != nullptr) {
        optionTab->setParent(nullptr);  // the dialog would delete it with itself
    }
    return printed;
}

}  // namespace lv::stpdeluxe
