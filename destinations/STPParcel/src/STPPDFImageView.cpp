// The older systems' print view.
//
// A page is rendered at kRenderDpi at most and placed by the shared layout rule; the painter
// it draws on has the paper's top-left coordinates in points.
#include "lvstpparcel/STPPDFImageView.h"

#include "lvplat/PdfPages.h"
#include "lvplat/SysLog.h"

#include <QPainter>

#include <algorithm>

namespace lv::stpparcel {

namespace {

constexpr double kRenderDpi = 300;

}  // namespace

STPPDFImageView::STPPDFImageView() = default;
STPPDFImageView::~STPPDFImageView() = default;

// Starts afresh at each call. An empty path gives -1, while a file that cannot be opened or has no
// pages ends the loading and still gives 0, so callers learn from knowsPageRange how much was
// loaded.
std::int32_t STPPDFImageView::loadFromPath(const std::vector<std::string>& paths)
{
    m_nPageNum = 0;
    m_arrImageReps.clear();
    for (const std::string& path : paths) {
        if (path.empty()) {
            return -1;
        }
        std::unique_ptr<lv::plat::PdfPages> doc = lv::plat::PdfPages::open(path);
        if (!doc || doc->pageCount() <= 0) {
            lv::plat::console().write(lv::plat::SysLogPriority::Notice,
                                      "[STPPDFImageView loadFromPath]:stopped at " + path);
            break;  // the files before it stay loaded
        }
        m_nPageNum += doc->pageCount();
        m_arrImageReps.push_back(std::move(doc));
    }
    return 0;
}

bool STPPDFImageView::knowsPageRange(int* first, int* last) const
{
    *first = 1;
    *last = m_nPageNum;
    return m_nPageNum > 0;
}

// With automatic rotation on, direction 0 turns a wide page and direction 1 a tall one: 842 by 595
// turns under 0 and not under 1. A square page stays as it is.
bool STPPDFImageView::isNeedRotate(QSizeF size) const
{
    if (m_nPaperDirection == 0) {
        return m_nAutoRotate == 1 && size.height() < size.width();
    }
    if (m_nPaperDirection == 1) {
        return m_nAutoRotate == 1 && size.height() > size.width();
    }
    return false;
}

// Page numbers start at 1 and run on across the files. With files of 3 and 2 pages, page 4 becomes
// 1 after the first file and is index 0 of the second; page 6 finds no file and draws nothing.
void STPPDFImageView::drawPage(QPainter& painter, int n) const
{
    if (n < 1) {
        return;
    }
    for (const std::unique_ptr<lv::plat::PdfPages>& doc : m_arrImageReps) {
        if (n > doc->pageCount()) {
            n -= doc->pageCount();
            continue;
        }
        const std::optional<QSizeF> pageSize = doc->pageSize(n - 1);
        if (!pageSize) {
            return;
        }
        const QSizeF size = *pageSize;
        const lv::print::PagePlacement placed = lv::print::placePage(
            size.width(), size.height(), m_rectImageable, m_nPaperDirection != 1,
            isNeedRotate(size), m_bIsAutoScale != 0, m_bIsCenter != 0);
        if (placed.w <= 0 || placed.h <= 0) {
            return;
        }
        // The resolution follows the placed size: a page 1190 points wide placed 595 wide is
        // rendered at 300 * 595 / 1190 = 150 dpi.
        const QImage image = doc->render(n - 1, kRenderDpi * placed.w / size.width(),
                                         kRenderDpi * placed.h / size.height());
        if (image.isNull()) {
            return;
        }
        const double paperH = m_sizePaperSize.height();
        painter.save();
        // The imageable rectangle is measured from the paper's bottom and the painter from its
        // top: for height 842, y 20 and h 800, the clip starts at 22. It is set before the
        // transform changes, as it is in paper points.
        painter.setClipRect(
            QRectF(m_rectImageable.x, paperH - m_rectImageable.y - m_rectImageable.h,
                   m_rectImageable.w, m_rectImageable.h),
            Qt::IntersectClip);
        // Qt applies the factors from left to right: image pixels to placed size, placed page to
        // paper, then the painter's own transform. As that last one is already included, false
        // replaces it instead of multiplying it in twice.
        painter.setTransform(
            QTransform::fromScale(placed.w / image.width(), placed.h / image.height()) *
                lv::print::pageToPaper(placed, paperH) * painter.transform(),
            false);
        painter.drawImage(QPointF(0, 0), image);
        painter.restore();
        return;
    }
}

// Draws at one pixel per point, with fractions cut off, so 595.2 gives 595 pixels. A paper under
// one point either way gives a null image.
QImage STPPDFImageView::drawFirstPage() const
{
    const QSize size(static_cast<int>(m_sizePaperSize.width()),
                     static_cast<int>(m_sizePaperSize.height()));
    if (size.isEmpty()) {
        return {};
    }
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    drawPage(painter, 1);
    return image;
}

void STPPDFImageView::releaseREP() { m_arrImageReps.clear(); }

}  // namespace lv::stpparcel
