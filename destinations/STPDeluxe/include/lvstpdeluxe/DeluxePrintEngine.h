// How STPDeluxe prints: the print view over the PDF files, the print panel with the
// destination's tab, the choices loaded before each panel and the job drawn after it. Main
// thread.
#pragma once

#include "lvprint/STPParcel.h"
#include "lvstpdeluxe/PrintPanel.h"
#include "lvstpdeluxe/STPAccessorizeViewController.h"
#include "lvstpdeluxe/STPOutputView.h"

#include <memory>

class QPrinter;

namespace lv::stpdeluxe {

/// The print operation the bundle exports (setPrintOperation): the printer of the job that
/// runs, or null.
QPrinter*& gPrintOperation();

class DeluxePrintEngine final : public lv::print::PrintEngine
{
public:
    /// panel: null for the system's print dialog.
    explicit DeluxePrintEngine(std::unique_ptr<PrintPanel> panel = nullptr);
    ~DeluxePrintEngine() override;

    void runPlugIn(lv::print::STPParcel& parcel) override;
    void openSTPPanel(lv::print::STPParcel& parcel) override { panelFunction(parcel); }
    void panelFunction(lv::print::STPParcel& parcel);

    STPAccessorizeViewController* accessory() const { return m_viewController.get(); }
    const STPOutputView* view() const { return m_view.get(); }

private:
    std::unique_ptr<PrintPanel> m_panel;
    std::unique_ptr<STPOutputView> m_view;
    std::unique_ptr<QPrinter> m_opPrintOperation;
    std::unique_ptr<STPAccessorizeViewController> m_viewController;
};

}  // namespace lv::stpdeluxe
