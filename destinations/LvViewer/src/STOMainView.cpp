// The page view: fitting, zooming, panning and paging over one page source.
#include "lvviewer/STOMainView.h"

#include "lvcore/SystemVersion.h"
#include "lvviewer/STOThumbView.h"
#include "lvviewer/ViewerLocks.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSysInfo>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace lv::viewer {

namespace {

// sizes are truncated after taking off half a unit, so a fitted page never overflows
int scaledLength(double length, double scale) { return static_cast<int>(length * scale - 0.5); }

}  // namespace

bool isViewSpecialSystemVersion(const char* version)
{
    // Without this check an empty text would count as contained in any version.
    if (version == nullptr || *version == '\0') {
        return false;
    }
    // the process's system version text, "Version 10.6.8 (...)", from the emulated version
    const std::uint32_t v = lv::core::emulatedSystemVersion();
    // Each hexadecimal digit of the version is one decimal digit: 0x1068 gives 1 * 10 + 0 = 10,
    // then 6 and 8, so "Version 10.6.8". The last two texts go in with one arg call, so a percent
    // sign in the first is not taken for a placeholder.
    const QString system = QString("Version %1.%2.%3 (%4 %5)")
                               .arg((v >> 12 & 0xF) * 10 + (v >> 8 & 0xF))
                               .arg(v >> 4 & 0xF)
                               .arg(v & 0xF)
                               .arg(QSysInfo::prettyProductName(), QSysInfo::kernelVersion());
    // A substring match, so "Version 10.2" covers 10.2.8 as well.
    return system.contains(QString::fromUtf8(version));
}

void setViewSystemVersionForTesting(std::uint32_t bcd)
{
    lv::core::setEmulatedSystemVersionForTesting(bcd);
}

STOMainView::STOMainView(QWidget* parent) : QWidget(parent)
{
    viewerLocks().gbIsLock = false;
    // drawPage paints just the page's rectangle, so Qt must still prepare the background around
    // it.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

STOMainView::~STOMainView()
{
    // strips that borrow the source stop drawing and let go of this view first
    for (const QPointer<STOThumbView>& strip : m_strips) {
        // The pointer is null when the strip was destroyed before this view.
        if (strip) {
            strip->mainViewGone(this);
        }
    }
    // In a destructor the call reaches this class's version, not an override in a derived class.
    releaseViewMemory();
}

// The caller must hold neither the file-change semaphore, which is not recursive, nor a region,
// since semaphores are taken before regions.
void STOMainView::releaseViewMemory()
{
    ViewerLocks& locks = viewerLocks();
    // Raised before the wait: a drawing thread holds the semaphore for its whole run, and without
    // the flag the wait would last until it had rendered its remaining pages.
    locks.gbIsLock = true;
    locks.semChangeFile.acquire();  // no drawing thread is using the source
    m_clStoFile.reset();
    m_cache = QImage();
    // The cache knows its source by address alone, and a later source may be allocated at the same
    // address, so the pointer must go together with the source.
    m_cacheSource = nullptr;
    // Lowered while the semaphore is still held, so the next drawing thread to get it does not
    // find an old stop request.
    locks.gbIsLock = false;
    locks.semChangeFile.release();
}

// A QScrollArea makes its widget a child of the viewport, so the area is the grandparent. Null
// when the view is not placed that way; callers have to check.
QAbstractScrollArea* STOMainView::scrollArea() const
{
    QWidget* viewport = parentWidget();
    return viewport ? qobject_cast<QAbstractScrollArea*>(viewport->parentWidget()) : nullptr;
}

QSize STOMainView::contentSize() const
{
    QAbstractScrollArea* area = scrollArea();
    return area ? area->viewport()->size() : QSize();
}

QRect STOMainView::visibleRect() const
{
    QAbstractScrollArea* area = scrollArea();
    if (!area) {
        return rect();
    }
    // Maps the viewport's corner into this view: scrolled 200 to the right, the rectangle starts
    // at x = 200. The intersection cuts off what lies beyond the view.
    return QRect(mapFrom(area->viewport(), QPoint(0, 0)), area->viewport()->size())
        .intersected(rect());
}

// Runs at each refit because the view may enter a scroll area after it was built. The comparison
// keeps the filter from being installed again on the same viewport.
void STOMainView::watchScrollArea()
{
    QAbstractScrollArea* area = scrollArea();
    if (area && m_watchedViewport != area->viewport()) {
        m_watchedViewport = area->viewport();
        area->viewport()->installEventFilter(this);
    }
}

bool STOMainView::eventFilter(QObject* watched, QEvent* event)
{
    // a resized window fits the page anew only while it is shown fitted
    if (watched == m_watchedViewport && event->type() == QEvent::Resize && m_clStoFile) {
        // After a zoom fitImageToView returns early, so the scale stays and just the frame is
        // adapted to the new viewport. The event itself is passed on, so the viewport still
        // handles its resize.
        relayout();
    }
    return QWidget::eventFilter(watched, event);
}

bool STOMainView::setSTOFileWithPath(const std::vector<std::string>& paths)
{
    // The same PDF again returns here, before the stop flag is raised, so a running drawing thread
    // is not disturbed.
    if (!isDifferenceFile(paths)) {
        return false;
    }
    m_nCurrentPage = 1;
    ViewerLocks& locks = viewerLocks();
    locks.gbIsLock = true;
    locks.semChangeFile.acquire();
    const bool ok = replaceSourceLocked(paths);
    // Released before the layout, which does not need it; a waiting drawing thread can go on.
    locks.semChangeFile.release();
    if (ok) {
        refitAndShow();
    }
    return ok;
}

// Drops the old source before building the new one, so a failure leaves the view empty instead of
// showing the old pages. It also lowers the stop flag that the caller raised.
bool STOMainView::replaceSourceLocked(const std::vector<std::string>& paths)
{
    ViewerLocks& locks = viewerLocks();
    m_clStoFile.reset();
    m_cache = QImage();
    m_cacheSource = nullptr;
    locks.gbIsLock = false;
    std::unique_ptr<STOFile> source = makePageSource(paths);
    if (!source) {
        update();
        return false;
    }
    m_clStoFile = std::move(source);
    // Makes the next fitImageToView compute a scale; without it the zoom of the previous file
    // would stay.
    m_bFirstDraw = true;
    m_currentDrawRect = QRectF();
    m_nCurrentPage = 1;
    return true;
}

void STOMainView::refitAndShow()
{
    watchScrollArea();
    relayout();
    update();
}

void STOMainView::relayout()
{
    // The fit comes first because the frame is computed from the scale it sets.
    fitImageToView();
    reFrameWithPageSize(getImageSize());
}

bool STOMainView::setSTOFileWithURL(const std::vector<QUrl>& urls)
{
    std::vector<std::string> paths;
    for (const QUrl& url : urls) {
        const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
        if (!path.isEmpty()) {
            paths.push_back(path.toStdString());
        }
    }
    const bool ok = setSTOFileWithPath(paths);
    if (ok) {
        m_bFirstDraw = true;
    }
    return ok;
}

// Compares just the first names, as exact text: a list that starts with the shown PDF counts as
// the same whatever follows. Image lists count as different even when repeated, so they are loaded
// anew.
bool STOMainView::isDifferenceFile(const std::vector<std::string>& paths)
{
    if (paths.empty() || !m_clStoFile || m_clStoFile->getFileNameArray().empty()) {
        return true;
    }
    const std::string& shown = m_clStoFile->getFileNameArray().front();
    const std::string& wanted = paths.front();
    const bool bothPdf =
        STOFile::getFileType(shown) == kFileTypePdf && STOFile::getFileType(wanted) == kFileTypePdf;
    return !(bothPdf && shown == wanted);
}

std::vector<std::string> STOMainView::getFileNameArray() const
{
    return m_clStoFile ? m_clStoFile->getFileNameArray() : std::vector<std::string>();
}

int STOMainView::getPageCount() const { return m_clStoFile ? m_clStoFile->getTotalPage() : 0; }

int STOMainView::getCurrentPage() const { return m_clStoFile ? m_nCurrentPage : 0; }

QSizeF STOMainView::getImageSize() const
{
    return m_clStoFile ? m_clStoFile->getImageSize() : QSizeF();
}

void STOMainView::setCurrentPage(int page)
{
    m_currentDrawRect = QRectF();
    // The page count is 0 without a source, so this check also protects the use of m_clStoFile
    // below.
    if (page < 1 || page > getPageCount()) {
        return;
    }
    // Must precede refitAndShow: getImageSize asks the source for its current page, and the fit
    // would otherwise use the previous page's size.
    m_clStoFile->setCurrentPage(page);
    m_nCurrentPage = page;
    m_bFirstDraw = true;
    refitAndShow();
    if (QAbstractScrollArea* area = scrollArea()) {
        area->viewport()->update();
    }
}

// Does not check the page or the source; the paging methods do so before they call it.
void STOMainView::goToPage(int page)
{
    m_nCurrentPage = page;
    m_currentDrawRect = QRectF();
    m_clStoFile->setCurrentPage(page);
    m_bFirstDraw = true;
    refitAndShow();
}

void STOMainView::nextPage()
{
    // On the last page nothing happens at all, so a zoomed page keeps its zoom and scroll
    // position. The other paging methods behave alike at their ends.
    if (m_clStoFile && m_nCurrentPage < getPageCount()) {
        goToPage(m_nCurrentPage + 1);
    }
}

void STOMainView::previousPage()
{
    if (m_clStoFile && m_nCurrentPage > 1) {
        goToPage(m_nCurrentPage - 1);
    }
}

void STOMainView::topPage()
{
    if (m_clStoFile && m_nCurrentPage != 1 && getPageCount() >= 1) {
        goToPage(1);
    }
}

void STOMainView::bottomPage()
{
    // The second count check is for a source of 0 pages, where the current page 1 differs from 0
    // and page 0 would be requested.
    if (m_clStoFile && m_nCurrentPage != getPageCount() && getPageCount() >= 1) {
        goToPage(getPageCount());
    }
}

// Computes the scale at which the whole page fits, and does so just while m_bFirstDraw is set,
// which a zoom clears and a page change sets again.
void STOMainView::fitImageToView()
{
    if (!m_bFirstDraw || !scrollArea()) {
        return;
    }
    QSize content = contentSize();
    if (isViewSpecialSystemVersion("Version 10.2")) {
        // 10.2 measures the scroll view's frame less a scroller's thickness on both sides
        const QAbstractScrollArea* area = scrollArea();
        const int scroller = area->horizontalScrollBar()->sizeHint().height();
        content = area->size() - QSize(scroller, scroller);
    }
    // One pixel is given up on each axis: a viewport of 800 x 600 counts as 799 x 599.
    const int width = static_cast<int>(content.width() - 0.5);
    const int height = static_cast<int>(content.height() - 0.5);
    if (!m_clStoFile) {
        return;
    }
    const QSizeF page = getImageSize();
    if (page.width() <= 0 || page.height() <= 0) {
        return;
    }
    const double sx = width / page.width();
    const double sy = height / page.height();
    // The tighter axis wins: a 612 x 792 page in 799 x 599 gives 1.306 and 0.756, so 0.756. A 100
    // x 100 picture would allow 5.99 and is held at 4.0.
    const double scale = std::min({sx, sy, kMaxScale});
    m_fMinScale = scale;
    m_fScaleSize = scale;
}

void STOMainView::reFrameWithPageSize(QSizeF pageSize)
{
    if (!scrollArea()) {
        return;
    }
    // At scale 2 a 612 x 792 page becomes 1223 x 1583, since half a unit is taken off before
    // truncation.
    QSize scaled(scaledLength(pageSize.width(), m_fScaleSize),
                 scaledLength(pageSize.height(), m_fScaleSize));
    // Scale 0 comes from a viewport at most one pixel wide or high, for instance before the first
    // layout. The page's own size is used then, here and in pageRect.
    if (m_fScaleSize == 0) {
        scaled = pageSize.toSize();
    }
    const QSize content = contentSize();
    // At least as large as the viewport, so a small page has room to be centred; larger when
    // zoomed in, which gives the scroll area something to scroll.
    const QSize frame(std::max(scaled.width(), content.width()),
                      std::max(scaled.height(), content.height()));
    if (frame.width() != 0 && frame.height() != 0 && frame != size()) {
        resize(frame);
    }
}

QRectF STOMainView::pageRect() const
{
    if (!m_clStoFile || m_clStoFile->getTotalPage() == 0) {
        return QRectF();
    }
    const QSizeF page = getImageSize();
    // Must use the same rounding as reFrameWithPageSize, or page and frame would not match.
    QSizeF drawn(scaledLength(page.width(), m_fScaleSize),
                 scaledLength(page.height(), m_fScaleSize));
    if (m_fScaleSize == 0) {
        drawn = page;
    }
    // With a drawn size of 462 x 598 in a view of 800 x 600 the page starts at (169, 1). A page
    // larger than the view would give a negative origin and is set to 0 below.
    const QPointF origin((width() - drawn.width()) * 0.5, (height() - drawn.height()) * 0.5);
    return QRectF(QPointF(std::max(origin.x(), 0.0), std::max(origin.y(), 0.0)), drawn);
}

void STOMainView::paintEvent(QPaintEvent* /*event*/)
{
    // Held across drawPage; renderPage of a PDF takes it again on this thread, which the recursive
    // mutex allows.
    std::lock_guard region(viewerLocks().crMainDrawRect);
    QPainter painter(this);
    drawPage(painter);
}

void STOMainView::drawPage(QPainter& painter)
{
    const QRectF target = pageRect();
    if (target.isEmpty()) {
        return;
    }
    const QSize pixels = target.size().toSize();
    // A new zoom changes the pixel size, so the page is rendered afresh instead of stretched. A
    // failed render leaves a null image, whose size does not match either, so the next paint tries
    // again.
    if (m_cacheSource != m_clStoFile.get() || m_cachePage != m_nCurrentPage ||
        m_cache.size() != pixels) {
        m_cache = m_clStoFile->renderPage(m_nCurrentPage, pixels);
        m_cacheSource = m_clStoFile.get();
        m_cachePage = m_nCurrentPage;
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, m_fScaleSize < 1.0);
    // A PDF page that could not be rendered still shows as a white sheet; an unreadable picture
    // shows nothing.
    if (std::string(m_clStoFile->className()) == "STOPDFFile") {
        painter.fillRect(target, Qt::white);
    }
    if (!m_cache.isNull()) {
        painter.drawImage(target, m_cache);
    }
}

void STOMainView::scaleView(double s)
{
    // Written as a negated range so that NaN is refused as well.
    if (!(s > 0.0 && s <= kMaxScale)) {
        return;
    }
    const double old = m_fScaleSize;
    // Ends the fitted state: a resized viewport no longer changes the scale until a page is shown
    // anew.
    m_bFirstDraw = false;
    m_fScaleSize = s;
    QAbstractScrollArea* area = scrollArea();
    if (area == nullptr) {
        update();
        return;
    }
    const QSizeF page = getImageSize();
    // Taken before the frame is resized, since the centre to keep is that of the old layout.
    const QRect visible = visibleRect();
    reFrameWithPageSize(page);
    const double r = old > 0 ? s / old : 1.0;
    // Keeps the point at the centre of the visible area in place. From scale 1 to 2 with x = 100
    // and width 800 the centre 500 moves to 1000, so the new x is 1000 - 400 = 600.
    double x = r * (visible.x() + visible.width() / 2.0) - visible.width() / 2.0;
    double y = r * (visible.y() + visible.height() / 2.0) - visible.height() / 2.0;
    x = std::max(x, 0.0);
    y = std::max(y, 0.0);
    const QSize content = contentSize();
    m_currentDrawRect = QRectF(x, y, content.width(), content.height());
    // Comes after the resize because a scroll bar limits its value to its range, which follows the
    // view's size. m_currentDrawRect keeps the value before that limit.
    area->horizontalScrollBar()->setValue(static_cast<int>(x));
    area->verticalScrollBar()->setValue(static_cast<int>(y));
    update();
}

void STOMainView::mousePressEvent(QMouseEvent* event)
{
    QAbstractScrollArea* area = scrollArea();
    if (area == nullptr || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Global coordinates, because the view itself moves under the pointer while it scrolls and
    // local ones would shift with it.
    m_dragStart = event->globalPosition().toPoint();
    m_dragScroll = QPoint(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
}

void STOMainView::mouseMoveEvent(QMouseEvent* event)
{
    QAbstractScrollArea* area = scrollArea();
    if (area == nullptr || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // the hand tool: the page follows the pointer
    const QPoint delta = m_dragStart - event->globalPosition().toPoint();
    area->horizontalScrollBar()->setValue(m_dragScroll.x() + delta.x());
    area->verticalScrollBar()->setValue(m_dragScroll.y() + delta.y());
}

}  // namespace lv::viewer
