// The print destination's print view.
//
// A page image is drawn at the printer's resolution, at most kMaxRenderDpi, so that one
//       A4 page stays near 35 MB in memory whatever the printer claims.
#include "lvstpdeluxe/STPOutputView.h"

#include "lvplat/PdfPages.h"
#include "lvplat/SysLog.h"
#include "lvprint/STPPlugSetting.h"

#include <QImage>
#include <QPageLayout>
#include <QPageRanges>
#include <QPainter>
#include <QPrinter>

#include <algorithm>

namespace lv::stpdeluxe {

namespace {

// Numbers the pages of several PDF files as one job and paints them. setFiles opens the documents
// first; print then takes its page list from pagesToPrint, and drawPage finds each page with
// locatePage, places it in points and paints it as an image. Layout uses points from the paper's
// bottom left while the painter uses device dots from the top left, so drawPage converts both
// ways. This cap limits the image's detail, not its printed size.
constexpr int kMaxRenderDpi = 300;

}  // namespace

STPOutputView::STPOutputView() = default;
STPOutputView::~STPOutputView() = default;

bool STPOutputView::setFiles(const std::vector<std::string>& files)
{
    // Keeps the skipped names too, so an index into m_arrPDFDoc is not an index into this list.
    m_pdfFiles = files;
    m_arrPDFDoc.clear();
    m_printNum = 0;
    for (const std::string& file : files) {
        std::unique_ptr<lv::plat::PdfPages> doc = lv::plat::PdfPages::open(file);
        if (!doc || doc->pageCount() <= 0) {
            lv::plat::console().write(lv::plat::SysLogPriority::Notice,
                                      "[STPOutputView setFiles]:skipped " + file);
            continue;
        }
        m_printNum += doc->pageCount();
        m_arrPDFDoc.push_back(std::move(doc));
    }
    if (m_printNum == 0) {
        m_arrPDFDoc.clear();
        return false;
    }
    return true;
}

// Takes off each file's page count until n falls inside one. With files of 2, 3 and 1 pages, job
// page 4 becomes 2 after the first file, which is page index 1 of document 1. The outputs are left
// untouched on false.
bool STPOutputView::locatePage(int n, int* document, int* page) const
{
    if (n < 1) {
        return false;
    }
    for (std::size_t d = 0; d < m_arrPDFDoc.size(); ++d) {
        const int count = m_arrPDFDoc[d]->pageCount();
        if (n <= count) {
            *document = static_cast<int>(d);
            *page = n - 1;
            return true;
        }
        n -= count;
    }
    return false;
}

std::optional<QSizeF> STPOutputView::firstPageSize() const
{
    if (m_arrPDFDoc.empty()) {
        return std::nullopt;
    }
    return m_arrPDFDoc.front()->pageSize(0);
}

std::vector<int> STPOutputView::pagesToPrint(const QPrinter& printer) const
{
    std::vector<int> pages;
    const QPageRanges ranges = printer.pageRanges();
    if (printer.printRange() == QPrinter::PageRange && !ranges.isEmpty()) {
        // exactly the pages asked for ("2-3,6"), each once, in page order
        for (const QPageRanges::Range& r : ranges.toRangeList()) {
            // Clamped to the job: of 6 pages, "2-3,9" gives 2 and 3. Ranges wholly outside it give
            // an empty list, and print then returns false.
            for (int n = std::max(1, r.from); n <= std::min(m_printNum, r.to); ++n) {
                pages.push_back(n);
            }
        }
        return pages;
    }
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        // An end of 0 means up to the last page: from 5 in a job of 6 gives 5 and 6.
        const int last = printer.toPage() > 0 ? printer.toPage() : m_printNum;
        for (int n = std::max(1, printer.fromPage()); n <= std::min(m_printNum, last); ++n) {
            pages.push_back(n);
        }
        return pages;
    }
    for (int n = 1; n <= m_printNum; ++n) {
        pages.push_back(n);
    }
    return pages;
}

bool STPOutputView::print(QPrinter& printer) const
{
    if (m_printNum == 0) {
        return false;
    }
    const std::vector<int> pages = pagesToPrint(printer);
    printer.setFullPage(true);  // the painter's origin is the paper's corner
    QPainter painter;
    // The empty list is tested first, so that nothing is begun on the printer when there is no
    // page to draw.
    if (pages.empty() || !painter.begin(&printer)) {
        return false;
    }
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // begin() already opens the first page; a new page before it would put out a blank sheet.
        if (i > 0) {
            printer.newPage();
        }
        drawPage(painter, printer, pages[i]);
    }
    return painter.end();
}

// An early return leaves this sheet blank, and the following pages still get their own sheets.
void STPOutputView::drawPage(QPainter& painter, QPrinter& printer, int n) const
{
    int d = 0;
    int index = 0;
    if (!locatePage(n, &d, &index)) {
        return;
    }
    const lv::plat::PdfPages& doc = *m_arrPDFDoc[static_cast<std::size_t>(d)];
    const std::optional<QSizeF> pageSize = doc.pageSize(index);
    if (!pageSize) {
        return;
    }
    // Read afresh for each page, so a redrawn preview shows a box changed a moment ago.
    const lv::print::STPPlugSetting& choice = lv::print::gPlugSetting();
    const QPageLayout layout = printer.pageLayout();
    const QRectF paper = layout.fullRect(QPageLayout::Point);
    // the printer's imageable area: its margins hold in the full-page mode the painter uses
    const QRectF paint = paper.marginsRemoved(layout.margins(QPageLayout::Point));
    // Turns the top-left rectangle into the rule's bottom-left one: on paper 842 high, an area
    // ending at 812.5 from the top starts at 29.5 from the bottom.
    const PtRect imageable{paint.left(), paper.height() - paint.bottom(), paint.width(),
                           paint.height()};
    const QSizeF size = *pageSize;
    const PagePlacement placed = placePage(
        size.width(), size.height(), imageable, layout.orientation() == QPageLayout::Portrait,
        choice.autoRotate != 0, choice.fitToPaper != 0, choice.centre != 0);
    if (placed.w <= 0 || placed.h <= 0) {
        return;
    }
    // The resolution follows the shrinking: a 1200 dpi printer is capped at 300, and a page
    // reduced from 842 to 783 points is rendered at about 279, which comes to 300 dots an inch on
    // paper.
    const double dpi = std::min(printer.resolution(), kMaxRenderDpi);
    const QImage image =
        doc.render(index, dpi * placed.w / size.width(), dpi * placed.h / size.height());
    if (image.isNull()) {
        return;
    }
    const double toDevice = printer.resolution() / 72.0;
    painter.save();
    // Set before the transform, so it is in device dots; it cuts off what an unscaled page has
    // beyond the imageable area.
    painter.setClipRect(QRectF(paint.left() * toDevice, paint.top() * toDevice,
                               paint.width() * toDevice, paint.height() * toDevice));
    // Applied from left to right: image pixels to points on the placed page, then to its place on
    // the paper, then to device dots. Another order would scale the offsets wrongly.
    painter.setTransform(
        QTransform::fromScale(placed.w / image.width(), placed.h / image.height()) *
        pageToPaper(placed, paper.height()) * QTransform::fromScale(toDevice, toDevice));
    painter.drawImage(QPointF(0, 0), image);
    // Clears clip and transform; the next page's clip would otherwise be read through this page's
    // transform.
    painter.restore();
}

}  // namespace lv::stpdeluxe
