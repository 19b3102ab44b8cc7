// The system's print dialog as the print destination's panel.
#include "lvstpdeluxe/PrintPanel.h"

#include "lvplat/KeepOnScreen.h"

#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>
#include <QStringList>

namespace lv::stpdeluxe {

namespace {

// Where Qt's dialog keeps the options it hands a CUPS printer with the job: name and value
// pairs, under this engine property.
constexpr auto kCupsOptions = static_cast<QPrintEngine::PrintEnginePropertyKey>(0xfe00);

// The dialog also hands a typed page list to CUPS, which would pick those pages again out
// of the pages this destination already picked ("2-3,5" printing 3 and 5): the pages are
// chosen here only.
void keepPageChoiceHere(QPrinter& printer)
{
    QPrintEngine* engine = printer.printEngine();
    if (engine == nullptr) {
        return;
    }
    const QStringList options = engine->property(kCupsOptions).toStringList();
    QStringList kept;
    for (qsizetype i = 0; i + 1 < options.size(); i += 2) {
        if (options[i] != QLatin1String("page-ranges")) {
            kept << options[i] << options[i + 1];
        }
    }
    if (kept.size() != options.size()) {
        engine->setProperty(kCupsOptions, kept);
    }
}

}  // namespace

bool QtPrintPanel::run(QPrinter& printer, const std::vector<QWidget*>& optionTabs, int pageCount)
{
    QPrintDialog dialog(&printer);
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange |
                      QAbstractPrintDialog::PrintCollateCopies |
                      QAbstractPrintDialog::PrintShowPageSize);
    // the page fields offer the job's pages, and any range within them is taken
    const int last = pageCount > 0 ? pageCount : 1;
    dialog.setMinMax(1, last);
    if (printer.printRange() != QPrinter::PageRange) {
        printer.setFromTo(1, last);
    }
    // the options make the dialog taller: it stays on its screen
    lv::plat::keepOnScreen(&dialog);
    QList<QWidget*> tabs;
    for (QWidget* tab : optionTabs) {
        if (tab != nullptr) {
            tabs << tab;
        }
    }
    if (!tabs.isEmpty()) {
        dialog.setOptionTabs(tabs);
    }
    const bool printed = dialog.exec() == QDialog::Accepted;
    if (printed) {
        keepPageChoiceHere(printer);
    }
    for (QWidget* tab : tabs) {
        tab->setParent(nullptr);  // the dialog would delete it with itself
    }
    return printed;
}

}  // namespace lv::stpdeluxe
