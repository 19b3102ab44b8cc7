// How STPParcel prints.
#include "lvstpparcel/ParcelPrintEngine.h"

#include "lvplat/Paths.h"
#include "lvplat/SysLog.h"
#include "lvprint/PrintAlerts.h"
#include "lvprint/PrintFiles.h"
#include "lvprint/PrintQueue.h"
#include "lvprint/STPConfigWindowController.h"

#include <QFileInfo>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>

#include <exception>

namespace lv::stpparcel {

using lv::print::gPlugSetting;
using lv::print::STPPlugSetting;

namespace {

using SetPrintSettingsFn = void (*)(STPPlugSetting, std::int32_t (*)(STPPlugSetting, void**));

void log(const std::string& line)
{
    lv::plat::console().write(lv::plat::SysLogPriority::Notice, line);
}

// The area the pages are placed in, in points from the paper's bottom left: the whole paper,
// centred or not, as the pane's preview shows it. The printer keeps its own unprintable edge.
PtRect pageArea(const QPrinter& printer)
{
    const QSizeF paper = printer.pageLayout().fullRect(QPageLayout::Point).size();
    return {0, 0, paper.width(), paper.height()};
}

// The margins a job's print record carries: 72 points at the left and 90 at the top when
// centred (the printer's own at the right and bottom), none otherwise. The pages are drawn on
// the whole paper, so the margins neither move a centred page off the paper's centre nor
// shrink a page fitted to the paper.
QMarginsF jobMargins(const QPrinter& printer, bool centre)
{
    if (!centre) {
        return {0, 0, 0, 0};
    }
    QMarginsF margins = printer.pageLayout().margins(QPageLayout::Point);
    margins.setLeft(72.0);
    margins.setTop(90.0);
    return margins;
}

QSizeF paperOf(const QPrinter& printer)
{
    return printer.pageLayout().fullRect(QPageLayout::Point).size();
}

// Job pages from..to onto the printer, one a sheet.
bool printView(const STPPDFImageView& view, QPrinter& printer)
{
    // Clamps the view's range to the loaded pages: with 3 pages, 2 to 9 prints 2 and 3, while 5 to
    // 9 leaves first above last. That case is tested before begin(), so no empty job is started,
    // and the false makes panelFunction show the print error.
    const int first = std::max(1, view.fromPageNum());
    const int last = std::min(view.getPageNum(), view.toPageNum());
    printer.setFullPage(true);  // the painter's origin is the paper's corner
    QPainter painter;
    if (first > last || !painter.begin(&printer)) {
        return false;
    }
    // The view draws in points, 72 to the inch, so at 600 dots an inch a point becomes 8.33 device
    // units. save() and restore() undo the scale after a page; without them page 2 would be scaled
    // twice.
    const double toDevice = printer.resolution() / 72.0;
    for (int n = first; n <= last; ++n) {
        if (n > first) {
            printer.newPage();
        }
        painter.save();
        painter.scale(toDevice, toDevice);
        view.drawPage(painter, n);
        painter.restore();
    }
    return painter.end();
}

}  // namespace

// Refers to the view without owning it; the engine's m_view does. The setPrintInfo callback gets
// no context pointer, so this is how it finds the job. Returned by reference so that it can be
// assigned.
STPPDFImageView*& gPrintView()
{
    static STPPDFImageView* view = nullptr;
    return view;
}

QPrinter*& gPrintOperation()
{
    static QPrinter* operation = nullptr;
    return operation;
}

std::int32_t setPrintInfo(STPPlugSetting setting, void** preview)
{
    STPPDFImageView* view = gPrintView();
    // *preview is left as it was here and when the first page gives a null image, so the caller
    // has to set it to null beforehand.
    if (view == nullptr) {
        return 0;
    }
    const QSizeF paper = view->getPaperSize();
    PtRect rect{0, 0, paper.width(), paper.height()};
    if (gPrintOperation() != nullptr) {
        rect = pageArea(*gPrintOperation());
    }
    view->setImageableRect(rect);
    // Keeps the choices beyond this call: finalWritePrintInfo reads them from gPlugSetting() once
    // the dialog has closed. The view gets its settings before drawFirstPage(), or the preview
    // would show the previous ones.
    lv::print::copyChoices(setting, &gPlugSetting());
    view->setCenter(setting.centre);
    view->setAutoRotate(setting.autoRotate);
    view->setAutoScale(setting.fitToPaper != 0 ? 1 : 0);
    if (preview != nullptr) {
        QImage image = view->drawFirstPage();
        if (!image.isNull()) {
            *preview = new QImage(std::move(image));
        }
    }
    return 0;
}

void finalWritePrintInfo(QPrinter& printer, STPPDFImageView& view)
{
    const STPPlugSetting& s = gPlugSetting();
    printer.setCopyCount(s.copies);
    printer.setCollateCopies(s.collate != 0);
    if (s.pageRangeMode == 1) {
        printer.setPrintRange(QPrinter::AllPages);
        printer.setFromTo(0, 0);
        view.setFromPageNum(1);
        view.setToPageNum(view.getPageNum());
    } else {
        const int to = s.toPage > view.getPageNum() ? view.getPageNum() : s.toPage;
        printer.setPrintRange(QPrinter::PageRange);
        // Qt expects from not above to, so a reversed range is not passed to the printer. The view
        // still gets it, and printView then draws nothing: with 12 pages, 5 to 3 returns false.
        if (s.fromPage >= 1 && s.fromPage <= to) {
            printer.setFromTo(s.fromPage, to);
        }
        view.setFromPageNum(s.fromPage);
        view.setToPageNum(to);
    }
    printer.setPageMargins(jobMargins(printer, s.centre == 1), QPageLayout::Point);
    view.setCenter(s.centre == 1 ? 1 : 0);
    view.setImageableRect(pageArea(printer));  // the area the preview showed
    view.setPaperDirection(printer.pageLayout().orientation() == QPageLayout::Landscape ? 1 : 0);
    view.setAutoRotate(s.autoRotate);
    view.setPaperSize(paperOf(printer));
    view.setAutoScale(s.fitToPaper == 1 ? 1 : 0);
}

ParcelPrintEngine::ParcelPrintEngine() { lv::print::setStringsBundle("Bundles/STPParcel.bundle"); }

ParcelPrintEngine::~ParcelPrintEngine()
{
    // Clears the pointers only where they still refer to this engine's objects, as another engine
    // may have set them since. It has to happen here, before the members that own the objects are
    // destroyed.
    if (gPrintView() == m_view.get()) {
        gPrintView() = nullptr;
    }
    if (gPrintOperation() == m_opPrintOperation.get()) {
        gPrintOperation() = nullptr;
    }
}

void ParcelPrintEngine::runPlugIn(lv::print::STPParcel& parcel)
{
    try {
        runJob(parcel);
    } catch (const std::exception& e) {
        log(std::string("RunPlugin Error:reason = ") + e.what() + ".");
        (void)lv::print::printAlert(e.what(), {lv::print::localText("OK")});
        parcel.closeSTPPanel(1);
    }
}

void ParcelPrintEngine::runJob(lv::print::STPParcel& parcel)
{
    if (parcel.printFiles().empty()) {
        lv::print::codeAlert(lv::print::kFilePathErr);
        return;
    }
    if (parcel.printFileType() != lv::print::kFilePdf) {
        return;  // only PDF files are printed
    }
    // Assigning m_view destroys the view of the previous job, so the pointer is cleared first.
    gPrintView() = nullptr;
    m_view = std::make_unique<STPPDFImageView>();
    gPrintView() = m_view.get();
    const std::int32_t loaded = m_view->loadFromPath(parcel.printFiles());
    // A failed load does not end the job: the files read before the bad one stay and go on to the
    // dialog. kExceptionErr is passed over without an alert here.
    if (loaded != 0 && loaded != lv::print::kExceptionErr) {
        lv::print::codeAlert(loaded);
    }
    m_opPrintOperation = std::make_unique<QPrinter>(QPrinter::HighResolution);

    STPPlugSetting& s = gPlugSetting();
    const std::shared_ptr<lv::print::STPPlistInfo>& info = lv::print::clPlistInfo();
    s.copies = 1;
    s.collate = 1;
    s.pageRangeMode = 1;
    s.fromPage = 1;
    s.toPage = m_view->getPageNum();
    s.fitToPaper = static_cast<std::uint8_t>(info->intForKey(lv::print::kMagnificationKey));
    s.centre = static_cast<std::uint8_t>(info->intForKey(lv::print::kCenteringKey));
    s.autoRotate = static_cast<std::uint8_t>(info->intForKey(lv::print::kAutoRotateKey));
    s.leaveFiles = static_cast<std::uint8_t>(info->intForKey(lv::print::kSaveFileKey));
    s.pageLimit = 0;

    if (!m_host.createPlugIn(lv::paths::bundlesDir() / "STPOutput.plugin")) {
        log("[runPlugIn]:the print dialog's plug-in cannot be opened");
        parcel.closeSTPPanel(1);
        return;
    }
    // The function is found by name and cast, so SetPrintSettingsFn has to match the plug-in's own
    // signature exactly. This must precede panelFunction, whose dialog opens the pane. If the
    // function is missing, the dialog still runs, without the record and the callback.
    if (const auto set =
            reinterpret_cast<SetPrintSettingsFn>(m_host.findFunction("setPrintSettings"))) {
        set(s, &setPrintInfo);
    }
    panelFunction(parcel);
}

void ParcelPrintEngine::openSTPPanel(lv::print::STPParcel& parcel)
{
    // The last round dropped the pages with releaseREP(), so they are loaded again. The choices in
    // gPlugSetting() are not reset as runJob does.
    if (m_view) {
        (void)m_view->loadFromPath(parcel.printFiles());
    }
    panelFunction(parcel);
}

void ParcelPrintEngine::panelFunction(lv::print::STPParcel& parcel)
{
    if (!m_view) {
        return;
    }
    m_opPrintOperation = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrinter& printer = *m_opPrintOperation;
    gPrintOperation() = &printer;
    // Direction and paper size go in before the dialog, since a preview drawn while it is open
    // needs them.
    m_view->setPaperDirection(printer.pageLayout().orientation() == QPageLayout::Landscape ? 1 : 0);
    m_view->setPaperSize(paperOf(printer));
    if (!parcel.printFiles().empty()) {
        const QString title =
            QFileInfo(QString::fromStdString(parcel.printFiles().front())).fileName();
        m_view->setPrintJobTitle(title.toStdString());
        printer.setDocName(title);
    }
    const bool printed = m_host.run(printer);
    if (!printed) {
        m_view->releaseREP();
        parcel.showDeleteFileMessage();
        return;
    }
    if (!lv::print::queueTakesJob(printer)) {
        // The pages are still loaded, since releaseREP() has not run. The nested call replaces
        // m_opPrintOperation, so printer refers to a destroyed object afterwards; nothing may
        // follow but the return.
        panelFunction(parcel);  // the dialog again: another printer, or Cancel
        return;
    }
    finalWritePrintInfo(printer, *m_view);
    const bool drawn = printView(*m_view, printer);
    m_view->releaseREP();
    if (!drawn) {
        log("[panelFunction]:the job could not be drawn");
        lv::print::codeAlert(lv::print::kPrintOpErr);
        parcel.closeSTPPanel(1);
        return;
    }
    lv::print::tellWhenQueueIsStopped(printer);
    parcel.printFinished();
}

}  // namespace lv::stpparcel
