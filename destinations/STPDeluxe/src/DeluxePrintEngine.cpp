// How STPDeluxe prints.
#include "lvstpdeluxe/DeluxePrintEngine.h"

#include "lvplat/SysLog.h"
#include "lvprint/PrintAlerts.h"
#include "lvprint/PrintFiles.h"
#include "lvprint/PrintQueue.h"
#include "lvprint/STPPlugSetting.h"

#include <QFileInfo>
#include <QPageSize>
#include <QPrinter>

#include <optional>

namespace lv::stpdeluxe {

using lv::print::gPlugSetting;

// Takes a parcel of PDF files through one print job: runPlugIn prepares the view, the printer and
// the choice record, then panelFunction shows the panel and draws. One STPOutputView draws both
// preview and job from gPlugSetting(), which the tab's boxes change while the panel is open.
// Cancel, failed drawing and finished job each reach the parcel through a different call. The
// static here holds the published printer without owning it.
QPrinter*& gPrintOperation()
{
    static QPrinter* operation = nullptr;
    return operation;
}

DeluxePrintEngine::DeluxePrintEngine(std::unique_ptr<PrintPanel> panel)
    : m_panel(panel ? std::move(panel) : std::make_unique<QtPrintPanel>())
{
}

// The members are destroyed after this body, so the shared pointer is cleared while the printer
// still exists; a pointer to some other printer is left alone.
DeluxePrintEngine::~DeluxePrintEngine()
{
    if (gPrintOperation() == m_opPrintOperation.get()) {
        gPrintOperation() = nullptr;
    }
}

void DeluxePrintEngine::runPlugIn(lv::print::STPParcel& parcel)
{
    if (parcel.printFileType() != lv::print::kFilePdf) {
        return;  // only PDF files are printed
    }
    // Built once for each engine: a later run keeps this printer, with what the user set on it,
    // and the files read here.
    if (!m_opPrintOperation) {
        m_view = std::make_unique<STPOutputView>();
        (void)m_view->setFiles(parcel.printFiles());
        m_opPrintOperation = std::make_unique<QPrinter>(QPrinter::HighResolution);
        // The paper starts as the scan's own size, so a page prints at 100 % unless the
        // user picks other paper (a printer's default paper would have it scaled to fit).
        if (const std::optional<QSizeF> page = m_view->firstPageSize()) {
            // The size is given upright and the orientation turns it: a scan of 842 x 595 points
            // becomes 595 x 842 in landscape.
            const bool wide = page->width() > page->height();
            m_opPrintOperation->setPageSize(QPageSize(wide ? page->transposed() : *page,
                                                      QPageSize::Point, QString(),
                                                      QPageSize::FuzzyMatch));
            m_opPrintOperation->setPageOrientation(wide ? QPageLayout::Landscape
                                                        : QPageLayout::Portrait);
        }
    }
    const std::shared_ptr<lv::print::STPPlistInfo>& info = lv::print::clPlistInfo();
    // Filled before panelFunction, which copies the record into the boxes and draws the preview
    // from it.
    lv::print::STPPlugSetting& s = gPlugSetting();
    s.copies = 1;
    s.collate = 1;
    s.pageRangeMode = 1;
    s.fromPage = 1;
    s.fitToPaper = static_cast<std::uint8_t>(info->intForKey(lv::print::kMagnificationKey));
    s.centre = static_cast<std::uint8_t>(info->intForKey(lv::print::kCenteringKey));
    s.autoRotate = static_cast<std::uint8_t>(info->intForKey(lv::print::kAutoRotateKey));
    s.leaveFiles = static_cast<std::uint8_t>(info->intForKey(lv::print::kSaveFileKey));
    panelFunction(parcel);
}

void DeluxePrintEngine::panelFunction(lv::print::STPParcel& parcel)
{
    // Needs an earlier runPlugIn with a PDF parcel, which creates both the printer and the view.
    QPrinter& printer = *m_opPrintOperation;
    if (!parcel.printFiles().empty()) {
        printer.setDocName(
            QFileInfo(QString::fromStdString(parcel.printFiles().front())).fileName());
    }
    gPrintOperation() = &printer;
    if (!m_viewController) {
        m_viewController = std::make_unique<STPAccessorizeViewController>();
    }
    m_viewController->update();
    m_viewController->setPreview(&printer, [this](QPrinter* p) { (void)m_view->print(*p); });
    const bool printed = m_panel->run(
        printer, {m_viewController->view(), m_viewController->summaryView()}, m_view->pageCount());
    // Drops the preview widget and the callback holding this engine before the printer is used for
    // the real job.
    m_viewController->setPreview(nullptr, nullptr);
    if (!printed) {
        parcel.showDeleteFileMessage();
        return;
    }
    // Going back through panelFunction keeps the choices just made; runPlugIn would load the
    // stored ones over them. Each refused queue nests one more call, until a queue accepts or the
    // user cancels.
    if (!lv::print::queueTakesJob(printer)) {
        panelFunction(parcel);  // the dialog again: another printer, or Cancel
        return;
    }
    if (!m_view->print(printer)) {
        lv::plat::console().write(lv::plat::SysLogPriority::Notice,
                                  "[panelFunction]:the job could not be drawn");
        lv::print::codeAlert(lv::print::kPrintOpErr);
        parcel.closeSTPPanel(1);
        return;
    }
    lv::print::tellWhenQueueIsStopped(printer);
    parcel.printFinished();
}

}  // namespace lv::stpdeluxe
