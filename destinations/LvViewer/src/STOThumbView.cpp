// The thumbnail strip and its drawing thread.
#include "lvviewer/STOThumbView.h"

#include "lvviewer/ViewerLocks.h"

#include <QFont>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace lv::viewer {

namespace {

// Shows a document's pages as one column of numbered cells, each a placeholder until a worker
// thread has rendered its thumbnail. Attaching a page view or setting a file list fills m_arrImage
// and m_nNoDrawedPages; drawStart then starts a worker in doDrawPage. Painting records which
// placeholders are in view, the worker takes those first, and each finished page is handed back as
// a queued repaint. crDrawRect guards the pictures and counters, while gbIsLock asks a worker to
// stop and semID tells when it has. The source is replaced only after drawStop or while semID is
// held, because the worker reads it without crDrawRect.
const QColor kSelectionBlue(56, 117, 215);
constexpr double kLabelOffset = 8;  // between the picture box and the page number
constexpr double kLabelWidth = 52;
constexpr double kLabelHeight = 13;

// The picture a cell shows until its thumbnail is rendered: a blank sheet with a folded
// corner and the kind of the source.
QImage placeholderPicture(bool pdf)
{
    QImage image(85, 110, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Half-pixel coordinates centre the one-unit pen on whole pixels, so the outline at 0.5 and
    // 84.5 fills columns 0 and 84 of the 85 instead of blurring over two.
    const QPolygonF sheet({QPointF(0.5, 0.5), QPointF(66, 0.5), QPointF(84.5, 19),
                           QPointF(84.5, 109.5), QPointF(0.5, 109.5)});
    p.setPen(QPen(QColor(150, 150, 150), 1));
    p.setBrush(QColor(250, 250, 250));
    p.drawPolygon(sheet);
    p.drawPolyline(QPolygonF({QPointF(66, 0.5), QPointF(66, 19), QPointF(84.5, 19)}));
    QFont font;
    font.setPixelSize(16);
    font.setBold(true);
    p.setFont(font);
    p.setPen(pdf ? QColor(190, 40, 40) : QColor(40, 110, 190));
    p.drawText(QRectF(0, 40, 85, 30), Qt::AlignCenter, pdf ? "PDF" : "JPEG");
    return image;
}

}  // namespace

STOThumbView::STOThumbView(QWidget* parent) : STOMainView(parent)
{
    m_bIsThumbClass = true;
    m_nCurrentPage = 1;
    setFocusPolicy(Qt::StrongFocus);  // takes the arrow keys
}

// Stops the worker here, not in the base class, because the thread uses members of this class
// through its captured pointer. A std::thread still joinable when m_workers is destroyed would
// also terminate the process.
STOThumbView::~STOThumbView()
{
    drawStop();
    detachMainView();
}

// Drops the source, the pictures and the link to the page view. The worker must have ended first,
// since it reads m_clStoFile and m_clMainView without a lock.
void STOThumbView::releaseViewMemory()
{
    drawStop();
    detachMainView();
    m_clStoFile.reset();
    std::lock_guard region(viewerLocks().crDrawRect);
    m_arrImage.clear();
    m_nNoDrawedPages = 0;
}

// Removes this strip from the page view's list and forgets the view. With no view attached it does
// nothing, so it may be called repeatedly. Callers stop the worker first, because mayRender reads
// m_clMainView.
void STOThumbView::detachMainView()
{
    if (m_clMainView) {
        auto& strips = m_clMainView->m_strips;
        strips.erase(std::remove(strips.begin(), strips.end(), QPointer<STOThumbView>(this)),
                     strips.end());
    }
    m_clMainView = nullptr;
}

// Lets go of a page view that is going away. The source is dropped only if it is the one shared
// with that view, and pictures are cleared only if that view is the attached one; the worker is
// stopped in either case.
void STOThumbView::mainViewGone(STOMainView* view)
{
    drawStop();
    if (m_clMainView == view) {
        if (m_clStoFile == view->m_clStoFile) {
            m_clStoFile.reset();
        }
        m_clMainView = nullptr;
        std::lock_guard region(viewerLocks().crDrawRect);
        m_arrImage.clear();
        m_nNoDrawedPages = 0;
    }
    update();
}

// Attaches the strip to a page view and shares its source. Null or the view already attached
// changes nothing. The file list is not recorded here: isDifferenceFile does that during
// setSTOFileWithPath, and mayRender refuses to draw without it, so both calls are needed before
// drawStart can render.
void STOThumbView::setSTOMainView(STOMainView* view)
{
    if (view == nullptr || view == m_clMainView) {
        return;
    }
    drawStop();  // the thread reads the attached view
    detachMainView();
    m_clMainView = view;
    view->m_strips.emplace_back(this);
    m_clStoFile = view->m_clStoFile;
    m_nCurrentPage = 1;
    clearView();
    createExampleImage();
    {
        std::lock_guard region(viewerLocks().crDrawRect);
        m_nNoDrawedPages = getPageCount();
        // Zero in both indices means that no visible range is recorded, since doDrawPage accepts
        // only indices from 1 up.
        m_nStartIndex = m_nEndIndex = 0;
    }
    watchScrollArea();
    relayout();
}

// Rebuilds the strip for a new file list while holding semID, so that no worker renders from a
// source being replaced. The result is true only when the strip loaded a source of its own; with a
// page view attached it takes over that view's source and returns false.
bool STOThumbView::setSTOFileWithPath(const std::vector<std::string>& paths)
{
    ViewerLocks& locks = viewerLocks();
    // The flag has to be set before waiting for semID: a running worker looks at it between pages
    // and then releases the semaphore, where otherwise it would go on through the remaining pages.
    locks.gbIsLock = true;
    locks.semID.acquire();
    // A source that is not the page view's current one is stale. Dropping it also makes
    // isDifferenceFile report a change, so a PDF of the same name is taken over again after the
    // page view has reloaded it. Without a page view the strip's own source is dropped on each
    // call.
    if (!m_clMainView || m_clStoFile != m_clMainView->m_clStoFile) {
        m_clStoFile.reset();
    }
    bool answer = false;
    bool rebuilt = true;
    if (isDifferenceFile(paths)) {
        {
            std::lock_guard region(locks.crDrawRect);
            m_arrImage.clear();
        }
        m_nCurrentPage = 1;
        if (!m_clMainView) {
            // no page view: the strip builds a source of its own
            answer = STOMainView::setSTOFileWithPath(paths) && m_clStoFile;
            rebuilt = answer;
        } else {
            m_clStoFile = m_clMainView->m_clStoFile;
        }
        if (rebuilt) {
            clearView();
            createExampleImage();
            std::lock_guard region(locks.crDrawRect);
            m_nNoDrawedPages = getPageCount();
            m_nStartIndex = m_nEndIndex = 0;
        }
    }
    if (rebuilt) {
        watchScrollArea();
        relayout();
        if (QAbstractScrollArea* area = scrollArea()) {
            area->viewport()->update();
        }
    }
    // Cleared before semID is released, so a worker waiting for the semaphore finds the flag down
    // and draws the new list instead of ending at its first check.
    locks.gbIsLock = false;
    locks.semID.release();
    return answer;
}

bool STOThumbView::setSTOFileWithURL(const std::vector<QUrl>& urls)
{
    return STOMainView::setSTOFileWithURL(urls);
}

// Tells whether the list needs a rebuild, and remembers it if so. Only the first names are
// compared, and only a PDF can count as unchanged: a.pdf after a.pdf gives false while a source is
// held, whereas a.jpg after a.jpg gives true. The first call gives true whatever the list.
bool STOThumbView::isDifferenceFile(const std::vector<std::string>& paths)
{
    if (!m_arrOldFileName) {
        m_arrOldFileName = paths;
        return true;
    }
    if (m_clStoFile && !m_arrOldFileName->empty() && !paths.empty()) {
        const std::string& old = m_arrOldFileName->front();
        if (STOFile::getFileType(old) == kFileTypePdf &&
            STOFile::getFileType(paths.front()) == kFileTypePdf && old == paths.front()) {
            return false;
        }
    }
    m_arrOldFileName = paths;
    return true;
}

// Gives each page the same placeholder with its flag false, which marks it as still to be
// rendered. The list is built before crDrawRect is taken, so painting and the worker wait only for
// the move.
void STOThumbView::createExampleImage()
{
    const bool pdf = m_clStoFile && std::strcmp(m_clStoFile->className(), "STOPDFFile") == 0;
    const QImage placeholder = placeholderPicture(pdf);
    // The lower bound of 0 keeps a negative count from becoming a huge unsigned size.
    std::vector<STOImage> pictures(static_cast<std::size_t>(std::max(getPageCount(), 0)),
                                   STOImage(placeholder, false));
    std::lock_guard region(viewerLocks().crDrawRect);
    m_arrImage = std::move(pictures);
}

void STOThumbView::clearView() { update(); }

// Cells are stacked from the top without gaps: page 1 starts at y 0 and page 3 at twice
// kCellHeight. The page number is not checked against the document; without a source the rectangle
// is empty.
QRectF STOThumbView::rectForPage(int page) const
{
    if (!m_clStoFile) {
        return QRectF();
    }
    return QRectF(0, kCellHeight * (page - 1.0), width(), kCellHeight);
}

// Fits a picture into the cell's picture box with its proportions kept. The smaller of the two
// ratios decides: in the tests' 150-wide strip a 595 by 842 page is limited by the height and a
// 842 by 595 page by the width. An empty picture gives an empty rectangle, which also avoids
// dividing by zero.
QRectF STOThumbView::pictureRectInCell(const QRectF& cell, QSizeF picture)
{
    const double boxWidth = kPictureBoxWidthRatio * cell.width();
    if (picture.width() <= 0 || picture.height() <= 0) {
        return QRectF();
    }
    QSizeF drawn;
    if (boxWidth / picture.width() < kPictureBoxHeight / picture.height()) {
        drawn = QSizeF(boxWidth, picture.height() * boxWidth / picture.width());
    } else {
        drawn = QSizeF(picture.width() * kPictureBoxHeight / picture.height(), kPictureBoxHeight);
    }
    // the box sits kPictureBoxBottom above the cell's bottom edge, the picture centred in it
    const double boxTop = cell.top() + cell.height() - kPictureBoxBottom - kPictureBoxHeight;
    return QRectF(cell.left() + (boxWidth - drawn.width()) / 2,
                  boxTop + (kPictureBoxHeight - drawn.height()) / 2, drawn.width(), drawn.height());
}

bool STOThumbView::knowsPageRange(int* location, int* length) const
{
    if (!m_clStoFile) {
        return false;
    }
    *location = 1;
    *length = getPageCount();
    return true;
}

// Makes the strip as tall as its cells, but at least as tall as the content area, so that a short
// document leaves no uncovered space below. Without a scroll area the size is left alone.
void STOThumbView::relayout()
{
    QAbstractScrollArea* area = scrollArea();
    if (area == nullptr) {
        return;
    }
    const QSize content = contentSize();
    const int cells = getPageCount() * kCellHeight;
    const QSize frame(content.width(), std::max(cells, content.height()));
    if (frame.width() > 0 && frame.height() > 0 && frame != size()) {
        resize(frame);
    }
}

void STOThumbView::resizeEvent(QResizeEvent* event)
{
    // The worker must not ask the widget for its width, so the GUI thread leaves it in this
    // atomic, which smallImageWithPage reads for the next page.
    m_cellWidth = width();
    STOMainView::resizeEvent(event);
}

void STOThumbView::paintEvent(QPaintEvent* event)
{
    // Held for the whole paint, because drawRect and drawPageWithNumber read the pictures and set
    // the visible range without locking. The worker renders outside this lock, so a slow page does
    // not hold up painting.
    std::lock_guard region(viewerLocks().crDrawRect);
    QPainter painter(this);
    QRect visible = visibleRegion().boundingRect();
    if (visible.isEmpty()) {
        visible = event->rect();  // drawn off screen (grab)
    }
    painter.fillRect(visible, Qt::white);
    drawRect(painter, visible);
}

// Draws the cells that meet the visible area and records the placeholders among them for the
// worker. With 50 pages and cells 46 to 50 in view and unrendered, the indices become 45 and 49.
// The caller must hold crDrawRect.
void STOThumbView::drawRect(QPainter& painter, const QRect& visible)
{
    const int count = getPageCount();
    if (count == 0) {
        return;
    }
    bool first = true;
    for (int i = 1; i <= count; ++i) {
        if (!rectForPage(i).intersects(visible)) {
            continue;
        }
        drawPageWithNumber(painter, i);
        if (i <= static_cast<int>(m_arrImage.size()) && !m_arrImage[i - 1].flag()) {
            // the drawing thread serves the visible placeholders first
            if (first) {
                m_nStartIndex = m_nEndIndex = i - 1;
                first = false;
            } else {
                ++m_nEndIndex;
            }
        }
    }
}

// Draws one cell: background, picture, page number and, for a rendered page that is not selected,
// a shadow. Pages without an entry in m_arrImage are skipped. The caller must hold crDrawRect.
void STOThumbView::drawPageWithNumber(QPainter& painter, int page)
{
    if (page < 1 || page > static_cast<int>(m_arrImage.size())) {
        return;
    }
    const QRectF cell = rectForPage(page);
    const STOImage entry = m_arrImage[static_cast<std::size_t>(page - 1)];
    const bool selected = page == m_nCurrentPage;
    const QColor background = selected ? kSelectionBlue : QColor(Qt::white);
    painter.fillRect(cell, background);

    const QRectF picture = pictureRectInCell(cell, QSizeF(entry.image().size()));
    if (!entry.image().isNull() && !picture.isEmpty()) {
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setOpacity(1.0);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(picture, entry.image());
    }

    const double boxWidth = kPictureBoxWidthRatio * cell.width();
    // The label ends on the cell's middle line: its top lies kLabelHeight above the middle and it
    // is just that high.
    const QRectF label(cell.left() + boxWidth + kLabelOffset,
                       cell.top() + cell.height() / 2 - kLabelHeight, kLabelWidth, kLabelHeight);
    painter.fillRect(label, background);
    QFont font("Lucida Grande");
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(selected ? Qt::white : Qt::black);
    // Two more units above and below give the glyphs room in the 13-unit label without moving
    // their centre.
    painter.drawText(label.adjusted(0, -2, 0, 2), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::number(page));

    if (!selected && entry.flag() && !picture.isEmpty()) {
        // a soft shadow under and beside a rendered thumbnail
        const double ox = picture.left();
        const double bottom = picture.bottom();
        // shades past white are white: the shadow fades out over eight lines
        const auto shade = [](double gray, double alpha) {
            const double g = std::clamp(gray, 0.0, 1.0);
            return QColor::fromRgbF(g, g, g, std::clamp(alpha, 0.0, 1.0));
        };
        for (int i = 0; i < 8; ++i) {
            painter.save();
            painter.setPen(shade((5 + i) / 10.0, (10 - 1.25 * i) / 10.0));
            painter.drawLine(QPointF(ox, bottom + i), QPointF(ox + picture.width(), bottom + i));
            painter.restore();
            painter.save();
            painter.setPen(shade((7 + i) / 10.0, (8 - 1.25 * i) / 10.0));
            painter.drawLine(QPointF(ox - i / 1.05, picture.top() + 2),
                             QPointF(ox - i / 1.05, bottom - 0.5));
            painter.drawLine(QPointF(ox + picture.width() + i / 1.05, picture.top() + 2),
                             QPointF(ox + picture.width() + i / 1.05, bottom - 0.5));
            painter.restore();
        }
    }
}

// Selects the page under the pointer, in the attached page view as well as here. QRectF counts its
// edges as inside, so a click exactly on the border between two cells picks the upper one, which
// the loop meets first.
void STOThumbView::mousePressEvent(QMouseEvent* event)
{
    if (!m_clStoFile) {
        return;
    }
    const QPointF point = event->position();
    for (int n = 1; n <= getPageCount(); ++n) {
        if (rectForPage(n).contains(point)) {
            m_nCurrentPage = n;
            if (m_clMainView) {
                m_clMainView->setCurrentPage(n);
            }
            setCurrentPage(n);
            return;
        }
    }
}

void STOThumbView::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();  // the strip is not panned
}

void STOThumbView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

// Moves the selection one page up or down and the attached page view with it. The page view steps
// from its own current page, not from the strip's. Other keys go to the base class.
void STOThumbView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Up) {
        if (m_nCurrentPage > 1) {
            previousPage();
            if (m_clMainView) {
                m_clMainView->setCurrentPage(m_clMainView->getCurrentPage() - 1);
            }
        }
    } else if (event->key() == Qt::Key_Down) {
        int pictures = 0;
        {
            // The lock covers only the reading of the size and is given up before paging starts,
            // which repaints and scrolls.
            std::lock_guard region(viewerLocks().crDrawRect);
            pictures = static_cast<int>(m_arrImage.size());
        }
        if (m_nCurrentPage < pictures) {
            if (m_clMainView) {
                m_clMainView->setCurrentPage(m_clMainView->getCurrentPage() + 1);
            }
            nextPage();
        }
    } else {
        STOMainView::keyPressEvent(event);
    }
    if (QAbstractScrollArea* area = scrollArea()) {
        area->viewport()->update();
    }
}

// Scrolls the selected cell into view and repaints. Asking for the cell's centre with a margin of
// half a cell above and below brings in the whole cell, not just its middle.
void STOThumbView::showCurrentCell()
{
    if (auto* area = qobject_cast<QScrollArea*>(scrollArea())) {
        const QRectF cell = rectForPage(m_nCurrentPage);
        area->ensureVisible(static_cast<int>(cell.center().x()),
                            static_cast<int>(cell.center().y()), 0, kCellHeight / 2);
    }
    update();
}

void STOThumbView::setCurrentPage(int page)
{
    if (m_clStoFile) {
        m_nCurrentPage = page;
        showCurrentCell();
    }
}

void STOThumbView::nextPage()
{
    if (m_clStoFile && m_nCurrentPage < getPageCount()) {
        ++m_nCurrentPage;
        showCurrentCell();
    }
}

void STOThumbView::previousPage()
{
    if (m_clStoFile && m_nCurrentPage > 1) {
        --m_nCurrentPage;
        showCurrentCell();
    }
}

void STOThumbView::topPage()
{
    if (m_clStoFile) {
        m_nCurrentPage = 1;
        showCurrentCell();
    }
}

void STOThumbView::bottomPage()
{
    if (m_clStoFile) {
        m_nCurrentPage = getPageCount();
        showCurrentCell();
    }
}

// ---------------------------------------------------------------------------------------------
// The drawing thread

int STOThumbView::pagesLeftToDraw() const
{
    std::lock_guard region(viewerLocks().crDrawRect);
    return m_nNoDrawedPages;
}

bool STOThumbView::pictureIsReady(int page) const
{
    std::lock_guard region(viewerLocks().crDrawRect);
    return page >= 1 && page <= static_cast<int>(m_arrImage.size()) &&
           m_arrImage[static_cast<std::size_t>(page - 1)].flag();
}

QImage STOThumbView::pictureOf(int page) const
{
    std::lock_guard region(viewerLocks().crDrawRect);
    if (page < 1 || page > static_cast<int>(m_arrImage.size())) {
        return QImage();
    }
    return m_arrImage[static_cast<std::size_t>(page - 1)].image();
}

// True from drawStart until doDrawPage has returned, so a worker still waiting for a semaphore
// counts as drawing.
bool STOThumbView::isDrawing() const
{
    return std::any_of(m_workers.begin(), m_workers.end(),
                       [](const Worker& w) { return !w.done->load(); });
}

// The observer runs on the worker thread, after the page's picture is stored and before the stop
// flag is looked at again. It is read without a lock, so set it while no worker runs.
void STOThumbView::setRenderObserverForTesting(std::function<void(int)> observer)
{
    m_renderObserver = std::move(observer);
}

// Leaves the stop flag alone, so the workers run to their own end instead of being cut short.
void STOThumbView::waitForDrawingForTesting() { joinWorkers(false); }

// Joins workers and removes them from the list. With onlyFinished it passes over those still
// running and so does not wait for a page to render; otherwise it blocks until each thread has
// ended.
void STOThumbView::joinWorkers(bool onlyFinished)
{
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (onlyFinished && !it->done->load()) {
            ++it;
            continue;
        }
        it->thread.join();
        it = m_workers.erase(it);
    }
}

// Starts a worker unless no pages are left. The stop flag is lowered before the thread exists,
// since a flag left by an earlier drawStop would end the worker at its first check. The width is
// stored for the same reason of order.
void STOThumbView::drawStart()
{
    if (pagesLeftToDraw() == 0) {
        return;
    }
    viewerLocks().gbIsLock = false;
    joinWorkers(true);
    auto done = std::make_shared<std::atomic<bool>>(false);
    m_cellWidth = width();
    m_workers.push_back(Worker{std::thread([this, done] {
                                   doDrawPage();
                                   done->store(true);
                               }),
                               done});
}

// Asks the worker to stop and returns once the threads have ended, so the caller may then change
// the source or destroy the view. A page being rendered is finished first. Pictures and the count
// of pages left are kept, so the next drawStart carries on from there.
void STOThumbView::drawStop()
{
    ViewerLocks& locks = viewerLocks();
    locks.gbIsLock = true;
    locks.semID.acquire();
    locks.semID.release();
    // a thread that was still waiting for the drawing semaphore sees the flag at once; the
    // flag stays set until the next drawStart or file change
    locks.gbIsLock = true;
    joinWorkers(false);
}

// The worker may render only while strip and page view share one source and the first name of the
// strip's remembered list is the one that source shows. Otherwise its thumbnails could belong to
// another document.
bool STOThumbView::mayRender() const
{
    STOMainView* main = m_clMainView.data();
    if (!m_clStoFile || main == nullptr || !m_arrOldFileName || m_clStoFile != main->m_clStoFile) {
        return false;
    }
    const std::vector<std::string>& shown = main->m_clStoFile->getFileNameArray();
    return !shown.empty() && !m_arrOldFileName->empty() &&
           shown.front() == m_arrOldFileName->front();
}

// The worker's loop: claim a page under crDrawRect, render it without the lock, store it under the
// lock, then ask for a repaint. The semaphores are held throughout, and the loop is left only by
// break so that both are released at the end; a return inside it would leave them taken.
void STOThumbView::doDrawPage()
{
    ViewerLocks& locks = viewerLocks();
    locks.semID.acquire();
    locks.semChangeFile.acquire();
    if (mayRender()) {
        for (;;) {
            if (locks.gbIsLock) {
                break;
            }
            int k = 0;
            bool inPageOrder = false;
            {
                std::lock_guard region(locks.crDrawRect);
                // Index 0 never counts as a visible range, so page 1 is reached through page
                // order.
                if (m_nStartIndex >= 1 && m_nEndIndex >= 1 && m_nStartIndex <= m_nEndIndex) {
                    k = m_nStartIndex++;  // a visible page first
                } else {
                    // The count of pages left doubles as the position: with 50 pictures and 45
                    // left, k is 5, which is page 6, and 44 remain.
                    k = static_cast<int>(m_arrImage.size()) - m_nNoDrawedPages;
                    --m_nNoDrawedPages;
                    inPageOrder = true;
                }
                if (k < 0 || k >= static_cast<int>(m_arrImage.size())) {
                    break;
                }
            }
            // A stop may arrive between the claim and the rendering. Only the page-order count is
            // put back; a visible page given up here is still a placeholder, which the next paint
            // can record again.
            if (locks.gbIsLock) {
                if (inPageOrder) {
                    std::lock_guard region(locks.crDrawRect);
                    ++m_nNoDrawedPages;  // the page is still to do
                }
                break;
            }
            bool placeholder = false;
            {
                std::lock_guard region(locks.crDrawRect);
                // Page order also passes over pages already rendered as visible ones. They are not
                // rendered twice, but they still use up the count.
                placeholder = !m_arrImage[static_cast<std::size_t>(k)].flag();
            }
            if (placeholder) {
                QImage thumbnail = smallImageWithPage(k + 1);
                if (thumbnail.isNull()) {
                    break;
                }
                {
                    std::lock_guard region(locks.crDrawRect);
                    m_arrImage[static_cast<std::size_t>(k)].setImageWithFlag(std::move(thumbnail),
                                                                             true);
                }
                if (m_renderObserver) {
                    m_renderObserver(k + 1);
                }
            }
            if (locks.gbIsLock) {
                break;
            }
            // only the GUI thread paints: it is asked to redraw the cell
            QMetaObject::invokeMethod(
                this, [this, k] { update(rectForPage(k + 1).toAlignedRect()); },
                Qt::QueuedConnection);
            std::lock_guard region(locks.crDrawRect);
            if (m_nNoDrawedPages == 0) {
                break;
            }
        }
    }
    locks.semChangeFile.release();
    locks.semID.release();
}

// Renders a page at the size pictureRectInCell will give it, so that painting hardly has to scale
// it. It returns a null image when there is no source, page or width to work with, which ends the
// worker's loop.
QImage STOThumbView::smallImageWithPage(int page) const
{
    // The local shared pointer keeps the source alive until the rendering is done.
    const std::shared_ptr<STOFile> source = m_clStoFile;
    if (!source || source->getTotalPage() == 0) {
        return QImage();
    }
    const double cellWidth = m_cellWidth.load();
    const QSizeF pageSize = source->pageSize(page);
    if (pageSize.width() <= 0 || pageSize.height() <= 0 || cellWidth <= 0) {
        return QImage();
    }
    const double boxWidth = kPictureBoxWidthRatio * cellWidth;
    QSizeF thumb;
    if (boxWidth / pageSize.width() < kPictureBoxHeight / pageSize.height()) {
        thumb = QSizeF(boxWidth, pageSize.height() * boxWidth / pageSize.width());
    } else {
        thumb = QSizeF(pageSize.width() * kPictureBoxHeight / pageSize.height(), kPictureBoxHeight);
    }
    // Rounding could bring the short side of a very long or very wide page to 0, so each side is
    // at least one pixel.
    const QSize pixels(std::max(1, qRound(thumb.width())), std::max(1, qRound(thumb.height())));
    return source->renderPage(page, pixels);
}

}  // namespace lv::viewer
