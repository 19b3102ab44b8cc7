// The print panel the print destination runs: Qt's print dialog over CUPS with the
// destination's tab, or a scripted panel in tests. Main thread.
#pragma once

#include <QString>

#include <vector>

class QPrinter;
class QWidget;

namespace lv::stpdeluxe {

class PrintPanel
{
public:
    virtual ~PrintPanel() = default;
    /// Runs the panel for `printer` (the user's printer, paper and page range end up in it)
    /// with `optionTabs` among its tabs, in order, offering pages 1 to `pageCount`; the tabs
    /// are the caller's again when this returns. true when the user chose to print.
    virtual bool run(QPrinter& printer, const std::vector<QWidget*>& optionTabs, int pageCount) = 0;
};

/// The system's print dialog (printer or PDF file, copies, page range, paper size,
/// orientation), modal.
class QtPrintPanel final : public PrintPanel
{
public:
    bool run(QPrinter& printer, const std::vector<QWidget*>& optionTabs, int pageCount) override;
};

}  // namespace lv::stpdeluxe
