// How STPParcel prints on the older systems: its own print view, the print dialog with the
// STPOutput plug-in's pane (opened from the suite's Bundles folder and handed the print
// choices and the callback that renders the preview), and the choices written onto the
// printer when the dialog closes. Main thread; one job at a time.
#pragma once

#include "lvprint/STPParcel.h"
#include "lvprint/STPPlugSetting.h"
#include "lvstpparcel/PrintDialogHost.h"
#include "lvstpparcel/STPPDFImageView.h"

#include <memory>

class QPrinter;

namespace lv::stpparcel {

/// The print view of the current job (gPrintView) and the printer of the job that runs
/// (gPrintOperation); null when none.
STPPDFImageView*& gPrintView();
QPrinter*& gPrintOperation();

/// The callback handed to the plug-in: the record applied to the print view and, when
/// `preview` is not null, a new QImage of the first page stored there. Always 0.
std::int32_t setPrintInfo(lv::print::STPPlugSetting setting, void** preview);

/// The print dialog's final write: copies, collation, range, centring with its margins (72
/// left and 90 top points, else none) onto `printer`, and the view's placement choices; the
/// view places the pages on the whole paper, as the pane's preview showed.
void finalWritePrintInfo(QPrinter& printer, STPPDFImageView& view);

class ParcelPrintEngine final : public lv::print::PrintEngine
{
public:
    ParcelPrintEngine();
    ~ParcelPrintEngine() override;

    void runPlugIn(lv::print::STPParcel& parcel) override;
    void openSTPPanel(lv::print::STPParcel& parcel) override;
    void panelFunction(lv::print::STPParcel& parcel);

    const STPPDFImageView* view() const { return m_view.get(); }
    PrintDialogHost& dialogHost() { return m_host; }

private:
    void runJob(lv::print::STPParcel& parcel);

    std::unique_ptr<STPPDFImageView> m_view;
    std::unique_ptr<QPrinter> m_opPrintOperation;
    PrintDialogHost m_host;
};

}  // namespace lv::stpparcel
