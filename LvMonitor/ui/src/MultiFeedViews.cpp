// The multi-feed review's strip and its companions.
#include "lvui/MultiFeedViews.h"

#include "WindowSupport.h"

#include "lvmonitor/Common.h"
#include "lvplat/Paths.h"
#include "lvplat/Strings.h"
#include "lvui/MultiFeedHost.h"

#include <QFont>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace lv::ui {

namespace {

using lv::ui::support::picture;

// Draws the strip in which the user reviews the sheets around a multi-feed and chooses to keep or
// delete the multi-fed one, along with its background pictures and help link. setController()
// copies the host's review into thumbnails and sizes the strip; paintEvent() lays out the cells
// from the host's template frames and records where the choice panel lies. mousePressEvent() tests
// clicks against that recorded place, so a choice is possible only after a first paint. Texts and
// pictures come from awake(), which has to run before painting.
QString localized(const char* key)
{
    return QString::fromStdString(lv::plat::localizedString(key).value_or(key));
}

// An empty path and a file that cannot be read both give a null image, which the strip shows as an
// empty slot.
QImage pageImage(const std::filesystem::path& file)
{
    return file.empty() ? QImage() : QImage(QString::fromStdString(file.string()));
}

const QColor kMultiFeedFill = QColor::fromRgbF(0.945f, 0.612f, 0.667f, 0.9f);
const QColor kKeptFill = QColor::fromRgbF(0.651f, 0.780f, 0.949f, 0.9f);
const QColor kDim = QColor::fromRgbF(0.325f, 0.325f, 0.325f, 0.4f);
const QColor kSlot = QColor::fromRgbF(0.706f, 0.706f, 0.706f, 1.0f);

QFont boldFont(int points)
{
    QFont f;
    f.setBold(true);
    f.setPointSize(points);
    return f;
}

// The soft shadow under a slot: a few widening dark frames below it.
void drawShadow(QPainter& p, const QRectF& slot)
{
    p.save();
    p.setPen(Qt::NoPen);
    // The widest and faintest frame is drawn first and the narrower ones land on top, so the
    // shadow darkens towards the slot. The opacity is 204 / (4 * i): 8 for i = 6 and 51 for i = 1.
    for (int i = 6; i >= 1; --i) {
        p.setBrush(QColor(0, 0, 0, static_cast<int>(0.8 * 255 / (i * 4))));
        p.drawRoundedRect(slot.translated(0, 5).adjusted(-i, -i, i, i), i, i);
    }
    p.restore();
}

}  // namespace

// Tells which half of a united picture shows the asked side: 0 left, 1 right, 2 top, 3 bottom.
// Front and back get opposite halves at every rotation. With rotation 1 and order 1 the front is 2
// (top) and the back is 3 (bottom). An unknown rotation, side or order gives 0.
int getShowPosition(int frontOrBack, int rotate, int a3UniteOrder)
{
    static constexpr int kFirst[4] = {1, 2, 0, 3};
    static constexpr int kSecond[4] = {0, 3, 1, 2};
    if (rotate < 0 || rotate > 3) {
        return 0;
    }
    const bool front = frontOrBack == 0;
    const bool back = frontOrBack == 1;
    if ((front && a3UniteOrder == 1) || (back && a3UniteOrder == 2)) {
        return kFirst[rotate];
    }
    if ((front && a3UniteOrder == 2) || (back && a3UniteOrder == 1)) {
        return kSecond[rotate];
    }
    return 0;
}

// ---- The strip ----

LvMultiFeedImageListView::LvMultiFeedImageListView(QWidget* parent) : QWidget(parent) {}

void LvMultiFeedImageListView::awake()
{
    m_strMultiMessage = localized("MultiMessage");
    m_strDeleteTitle = localized("MultiDeleteTitle");
    m_strDeleteMessage = localized("MultiDeleteMessage");
    m_strUnDeleteTitle = localized("MultiUnDeleteTitle");
    m_strUnDeleteMessage = localized("MultiUnDeleteMessage");
    m_strBlank = localized("ScanningPreviewBlank");
    m_imgBackground = picture("MultiListBack.png");
    m_imgDelete = picture("Delete.png");
    m_imgMulti = picture("MultiTitle.png");
    m_imgSame = picture("SameTitle.png");
    m_imgUnDeleteBackground = picture("UnDeletedBackground.png");
    m_imgDeleteBackground = picture("DeletedBackground.png");
}

void LvMultiFeedImageListView::setController(MultiFeedHost* controller)
{
    // Everything kept from an earlier review is dropped first, including the delete choice and the
    // panel's place, so a click cannot hit the old panel. Passing null just empties the strip.
    m_arrImgList.clear();
    m_controller = controller;
    m_bMultiDelete = false;
    m_nFrontOrBack = 0;
    m_nIMFRNoneCount = 0;
    m_rectDeleteBackground = QRect();
    if (m_controller == nullptr) {
        return;
    }
    const lv::coord::MultiFeedReview& review = m_controller->review();
    m_nSingleOrDouble = review.oneSided ? 1 : 0;
    m_controller->setFaceOrBackEnabled(!review.oneSided);
    // Only the unbroken run of status 5 sheets at the start is skipped; one that comes later is
    // shown.
    for (const lv::coord::MultiFeedSheet& s : review.sheets) {
        if (s.status != 5) {
            break;
        }
        ++m_nIMFRNoneCount;
    }
    const auto n = static_cast<std::int32_t>(review.sheets.size());
    // after a multi-feed at most the last 11 sheets are shown
    m_nStartDrawImage =
        review.multiFeedCount != 0 && n - m_nIMFRNoneCount > 11 ? n - 11 : m_nIMFRNoneCount;
    for (std::int32_t i = m_nStartDrawImage; i < n; ++i) {
        const lv::coord::MultiFeedSheet& s = review.sheets[static_cast<std::size_t>(i)];
        LvMultiFeedThumbnail t;
        t.urlFace = s.front;
        t.urlBack = s.back;
        t.nImgStatus = s.status;
        t.bUnitImage = s.unitImage;
        t.bFaceIsWhite = s.frontBlank;
        t.bBackIsWhite = s.backBlank;
        t.A3Info.iRotate = s.rotate;
        t.A3Info.iA3Mode = s.a3Mode;
        t.A3Info.iA3UniteOrder = s.a3UniteOrder;
        m_arrImgList.push_back(t);
    }
    numberPages();
    const QRect cell = m_controller->templateFrame("m_viewImageBack");
    // The height includes the template's top offset, because paintEvent() draws the cells that far
    // down.
    resize(stripWidth(), cell.y() + cell.height());
    update();
}

void LvMultiFeedImageListView::displayFaceOrBack(int frontOrBack)
{
    m_nFrontOrBack = frontOrBack;
    update();
}

// The strip is never narrower than five cells. Without a multi-feed, 3 sheets give 5 cells and 6
// give 6; with one, 3 sheets give 5 and 4 give 6.
int LvMultiFeedImageListView::stripWidth() const
{
    if (m_controller == nullptr) {
        return 0;
    }
    const int w = m_controller->templateFrame("m_viewImageBack").width();
    const auto n = static_cast<int>(m_arrImgList.size());
    if (m_controller->review().multiFeedCount == 0) {
        return n > 4 ? n * w : 5 * w;
    }
    return n < 3 ? 5 * w : (n + 2) * w;  // the multi-fed sheet takes three cells
}

// Tells whether a sheet is to be deleted. The multi-fed sheet (status 2) follows the choice made
// in this strip, a repeated one (status 4) follows the host's setting.
bool LvMultiFeedImageListView::marked(const LvMultiFeedThumbnail& t) const
{
    return (t.nImgStatus == 2 && m_bMultiDelete) ||
           (t.nImgStatus == 4 && m_controller != nullptr && m_controller->repeatDelete());
}

// The total behind the slash counts all sheets of the review, also those not drawn, less the ones
// to be deleted. With 20 sheets and a multi-feed count of 1, choosing delete gives 19. Deleting
// repeats takes precedence, and the two are not subtracted together.
std::int32_t LvMultiFeedImageListView::labelTotal() const
{
    if (m_controller == nullptr) {
        return 0;
    }
    const lv::coord::MultiFeedReview& review = m_controller->review();
    auto total = static_cast<std::int32_t>(review.sheets.size());
    if (m_controller->repeatDelete()) {
        total -= review.repeatCount;
    } else if (m_bMultiDelete) {
        total -= review.multiFeedCount;
    }
    return total;
}

// Numbers continue from the sheets left out in front: with drawing starting at 9, the first kept
// sheet is 10. Marked sheets use up no number, so those after them move up. A marked sheet keeps
// its old number, which is not drawn.
void LvMultiFeedImageListView::numberPages()
{
    std::int32_t running = 0;
    for (LvMultiFeedThumbnail& t : m_arrImgList) {
        if (!marked(t)) {
            t.nImgIndex = m_nStartDrawImage + ++running;
        }
    }
}

QRect LvMultiFeedImageListView::cellTemplate(const char* name, int cellX) const
{
    const QRect r = m_controller->templateFrame(name);
    return r.translated(cellX, 0);
}

// The delete button's frame is relative to the choice panel. Until a paint has placed the panel
// the result is a null rectangle, which no click can hit.
QRect LvMultiFeedImageListView::deleteArea() const
{
    if (m_controller == nullptr || m_rectDeleteBackground.isNull()) {
        return {};
    }
    return m_controller->templateFrame("m_viewDelete").translated(m_rectDeleteBackground.topLeft());
}

QRect LvMultiFeedImageListView::keepArea() const
{
    if (m_controller == nullptr || m_rectDeleteBackground.isNull()) {
        return {};
    }
    return m_controller->templateFrame("m_viewUnDelete")
        .translated(m_rectDeleteBackground.topLeft());
}

void LvMultiFeedImageListView::paintEvent(QPaintEvent* event)
{
    if (m_controller == nullptr || m_arrImgList.empty()) {
        return;
    }
    // Repeated at each paint because the host can change its repeat setting without telling the
    // strip.
    numberPages();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const lv::coord::MultiFeedReview& review = m_controller->review();
    const QRect cell = m_controller->templateFrame("m_viewImageBack");
    const int x0 = cell.x();
    const int y0 = cell.y();
    const int w = cell.width();
    const int h = cell.height();
    const auto n = static_cast<int>(m_arrImgList.size());
    const int m = review.multiFeedCount;
    const int stripW = stripWidth();
    p.drawImage(QRect(0, 0, stripW, y0 + h), m_imgBackground);
    // Dims the unused cells up to five. Without a multi-feed, 3 sheets leave 2 cells from the
    // fourth on. With one, a single sheet covers 3 cells and again leaves 2.
    if (m == 0 && n <= 4) {
        p.fillRect(QRect(x0 + n * w, y0, (5 - n) * w, h), kDim);
    } else if (m != 0 && n <= 2) {
        p.fillRect(QRect(x0 + (n + 2) * w, y0, (3 - n) * w, h), kDim);
    }
    const QFont headline = boldFont(18);
    const QFont title = boldFont(16);
    const QFont message = boldFont(12);
    const QFont label;
    const std::int32_t total = labelTotal();
    for (int i = 0; i < n; ++i) {
        const LvMultiFeedThumbnail& t = m_arrImgList[static_cast<std::size_t>(i)];
        // Each sheet advances by one cell, so the three cells of a multi-fed sheet stay clear of
        // others only when it comes last.
        const int cellX = x0 + i * w;
        const bool last = i == n - 1;
        const int span = t.nImgStatus == 2 ? 3 * w : w;
        // Cells outside the area to repaint are skipped, which also avoids loading their pictures.
        // The last one is drawn regardless after a multi-feed: if it is the multi-fed sheet, its
        // panel's place has to be recorded even while it is scrolled out of view.
        if (!event->rect().intersects(QRect(cellX, y0, span, h)) && !(last && m != 0)) {
            continue;
        }
        const bool isMarked = marked(t);
        // the picture: the chosen face, or the half of a united carrier sheet
        bool blank = false;
        QImage source;
        // For such a sheet both sides come from one picture, the back file, so its blank mark also
        // decides for both.
        const bool united = t.bUnitImage && t.A3Info.iA3Mode == 0 && m_nSingleOrDouble == 0;
        if (united) {
            blank = t.bBackIsWhite;
            if (!blank) {
                const QImage whole = pageImage(t.urlBack);
                if (!whole.isNull()) {
                    const int pos =
                        getShowPosition(m_nFrontOrBack, t.A3Info.iRotate, t.A3Info.iA3UniteOrder);
                    // The second half takes the remainder of an odd size: a width of 101 splits
                    // into 50 and 51, and no column is lost.
                    const int hw = whole.width() / 2;
                    const int hh = whole.height() / 2;
                    const QRect half = pos == 0   ? QRect(0, 0, hw, whole.height())
                                       : pos == 1 ? QRect(hw, 0, whole.width() - hw, whole.height())
                                       : pos == 2
                                           ? QRect(0, 0, whole.width(), hh)
                                           : QRect(0, hh, whole.width(), whole.height() - hh);
                    source = whole.copy(half);
                }
            }
        } else if (m_nFrontOrBack == 0) {
            blank = t.bFaceIsWhite;
            source = blank ? QImage() : pageImage(t.urlFace);
        } else {
            blank = t.bBackIsWhite;
            source = blank ? QImage() : pageImage(t.urlBack);
        }
        QRectF slot = cellTemplate("m_viewImage", cellX);
        // A sheet marked for deletion sits 20 pixels lower; the shadow and picture move with the
        // slot, while the icons stay in place.
        const int lower = isMarked ? 20 : 0;
        slot.translate(0, lower);
        QRectF target = slot;
        if (!source.isNull() && source.width() > 0) {
            // Fits the picture into the slot without distortion and centres it. In a slot of 100
            // by 150, a square picture has q = 1, below 1.5, so it becomes 100 by 100 and moves
            // down 25. One of 100 by 200 has q = 2 and becomes 75 by 150, moved right 12.5.
            const double q = static_cast<double>(source.height()) / source.width();
            if (q <= slot.height() / slot.width()) {
                const double ph = q * slot.width();
                target = QRectF(slot.x(), slot.y() + (slot.height() - ph) / 2, slot.width(), ph);
            } else {
                const double pw = slot.height() / q;
                target = QRectF(slot.x() + (slot.width() - pw) / 2, slot.y(), pw, slot.height());
            }
        }
        // the cell's fill: pink over the multi-fed sheet's three cells, blue under a kept one
        if (t.nImgStatus == 2 && !isMarked) {
            p.fillRect(QRect(cellX, y0, 3 * w, h), kMultiFeedFill);
        } else if (t.nImgStatus != 2 && !(t.nImgStatus == 4 && isMarked)) {
            p.fillRect(QRect(cellX, y0, w, h), kKeptFill);
        }
        drawShadow(p, slot);
        p.fillRect(slot, kSlot);
        if (!source.isNull()) {
            // "Blank" is written only for a side reported as blank. A picture that failed to load
            // leaves the bare grey slot, so the two cases look different.
            p.drawImage(target, source);
        } else if (blank) {
            p.setFont(label);
            p.setPen(Qt::white);
            p.drawText(slot, Qt::AlignCenter | Qt::TextWordWrap, m_strBlank);
        }
        const QRect titleIcon = cellTemplate("m_viewTitleIcon", cellX);
        const QRect deleteIcon = cellTemplate("m_viewDeleteIcon", cellX);
        bool drawLabel = false;
        if (t.nImgStatus == 2) {
            if (isMarked) {
                // Comes after the page picture so that it dims it too, and before the icons so
                // that they stay bright.
                p.fillRect(QRect(cellX, y0, 3 * w, h), kDim);
            }
            p.drawImage(titleIcon, m_imgMulti);
            if (isMarked) {
                p.drawImage(deleteIcon, m_imgDelete);
            } else {
                drawLabel = true;
            }
        } else if (t.nImgStatus == 4) {
            if (isMarked) {
                p.fillRect(QRect(cellX, y0, w, h), kDim);
                p.drawImage(titleIcon, m_imgSame);
                p.drawImage(deleteIcon, m_imgDelete);
            } else {
                p.drawImage(titleIcon, m_imgSame);
                drawLabel = true;
            }
        } else {
            drawLabel = true;
        }
        if (drawLabel) {
            const QString text =
                QString::number(t.nImgIndex) + QStringLiteral(" / ") + QString::number(total);
            const QRect count = cellTemplate("m_viewPageCount", cellX);
            const int tw = QFontMetrics(label).horizontalAdvance(text);
            p.setFont(label);
            p.setPen(Qt::black);
            // The text starts half its width left of the centre, and the box is 2 pixels wider
            // than measured so that rounding does not cut off the last digit.
            p.drawText(QRect(count.center().x() - tw / 2, count.y(), tw + 2, count.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, text);
        }
        if (t.nImgStatus == 2) {
            // Kept for deleteArea() and keepArea(), which move their frames by this rectangle's
            // corner.
            m_rectDeleteBackground = cellTemplate("m_viewDeleteBackground", cellX);
            p.drawImage(m_rectDeleteBackground,
                        isMarked ? m_imgDeleteBackground : m_imgUnDeleteBackground);
            p.setFont(headline);
            p.setPen(isMarked ? Qt::white : Qt::black);
            p.drawText(cellTemplate("m_viewMessage", cellX), Qt::AlignLeft | Qt::AlignVCenter,
                       m_strMultiMessage);
            const int px = m_rectDeleteBackground.x();
            p.setPen(Qt::black);
            p.setFont(title);
            p.drawText(m_controller->templateFrame("m_viewUnDeleteTitle").translated(px, 0),
                       Qt::AlignLeft | Qt::AlignVCenter, m_strUnDeleteTitle);
            p.drawText(m_controller->templateFrame("m_viewDeleteTitle").translated(px, 0),
                       Qt::AlignLeft | Qt::AlignVCenter, m_strDeleteTitle);
            p.setFont(message);
            p.drawText(m_controller->templateFrame("m_viewUnDeleteMessage").translated(px, 0),
                       Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_strUnDeleteMessage);
            p.drawText(m_controller->templateFrame("m_viewDeleteMessage").translated(px, 0),
                       Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_strDeleteMessage);
        }
    }
}

void LvMultiFeedImageListView::mousePressEvent(QMouseEvent* event)
{
    // Without a multi-feed there is nothing to choose, so clicks are ignored.
    if (m_controller == nullptr || m_controller->review().multiFeedCount == 0) {
        return;
    }
    const QPointF at = event->position();
    const auto inside = [&at](const QRect& r) {
        return !r.isNull() && at.x() > r.left() && at.x() < r.left() + r.width() &&
               at.y() > r.top() && at.y() < r.top() + r.height();
    };
    // A click on the choice already in force changes nothing and causes no repaint. A real change
    // repaints the strip, which also renumbers the pages and updates the total.
    if (inside(keepArea()) && m_bMultiDelete) {
        m_bMultiDelete = false;
        update();
    } else if (inside(deleteArea()) && !m_bMultiDelete) {
        m_bMultiDelete = true;
        update();
    }
}

// ---- The pictures behind ----

void LvMultiFeedPictureView::paintEvent(QPaintEvent*)
{
    if (m_image.isNull()) {
        return;
    }
    QPainter p(this);
    // The picture is stretched to the widget's size, whatever its own proportions.
    p.drawImage(QRect(0, 0, width(), height()), m_image);
}

LvMultiFeedImageListBackView::LvMultiFeedImageListBackView(QWidget* parent)
    : LvMultiFeedPictureView(parent)
{
    setImage(picture("MultiImageListBack.png"));
}

LvMultiFeedWndBackView::LvMultiFeedWndBackView(QWidget* parent) : LvMultiFeedPictureView(parent)
{
    setImage(picture("MultiWndBack.png"));
}

// ---- The help link ----

LvMultiFeedHelpTextField::LvMultiFeedHelpTextField(QWidget* parent) : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Lets the link take the focus by Tab as well as by a click, which a label does not do by
    // default.
    setFocusPolicy(Qt::StrongFocus);
}

void LvMultiFeedHelpTextField::mousePressEvent(QMouseEvent*)
{
    const std::string page = lv::plat::localizedString("IMFRContinueScanURL").value_or("");
    (void)LocateHelpPage(page.c_str(), nullptr);
}

}  // namespace lv::ui
