// The print panel the print destination runs: Qt's print dialog over CUPS with the
// destination's tab, or a scripted panel in tests. Main thread.
#pragma once

#include <QString>

class QPrinter;
class QWidget;

namespace lv::stpdeluxe {

class PrintPanel
{
public:
    virtual ~PrintPanel() = default;
    /// Runs the panel for `printer` (the user's printer, paper and page range end up in it)
    /// with `optionTab` as one of its tabs, offering pages 1 to `pageCount`; the tab is the
    /// caller's again when this returns. true when the user chose to print.
    virtual bool run(QPrinter& printer, QWidget* optionTab, int pageCount) = 0;
};

/// The system's print dialog (printer or PDF file, copies, page range, paper size,
/// orientation), modal.
class QtPrintPanel final : public PrintPanel
{
public:
    bool run(QPrinter& printer, QWidget* optionTab, int pageCount) override;
};

}  // namespace lv::stpdeluxe
