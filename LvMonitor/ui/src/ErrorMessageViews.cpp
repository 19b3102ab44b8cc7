// The error window's views.
#include "lvui/ErrorMessageViews.h"

#include "lvmonitor/Common.h"
#include "lvplat/Strings.h"

#include <QFontMetricsF>
#include <QPainter>

namespace lv::ui {

// Draws the error window's picture, caption and title, and opens a help page from its link label.
// The setters store their value and ask for a repaint.
void LvErrorMessageWndView::setString(const QString& s)
{
    m_string = s;
    update();
}

void LvErrorMessageWndView::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void LvErrorMessageWndView::setRect(const QRectF& rect)
{
    // Only the size is kept: painting uses the view's own coordinates, which start at 0, 0.
    m_rect = QRectF(QPointF(0, 0), rect.size());
    update();
}

void LvErrorMessageWndView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_image.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(m_rect, m_image, QRectF(m_image.rect()));
    }
    // This test also keeps n below from being zero.
    if (!m_string.isEmpty()) {
        const QFontMetricsF metrics(font());
        const double w = metrics.horizontalAdvance(m_string);
        // The caption counts as one average character narrower than it is. With a width of 300, w
        // = 100 and n = 10, x is (300 - 90) / 2 = 105, where true centring gives 100.
        const double n = static_cast<double>(m_string.size());
        // as the caption was always placed: a little right of true centre
        const double x = m_rect.x() + (m_rect.width() - (w - w / n)) / 2;
        painter.setPen(Qt::black);
        painter.drawText(QRectF(x, m_rect.y(), m_rect.width() - (x - m_rect.x()), m_rect.height()),
                         Qt::AlignVCenter | Qt::AlignLeft, m_string);
    }
}

void LvErrorMessageWndTitleView::setString(const QString& s)
{
    m_string = s;
    update();
}

void LvErrorMessageWndTitleView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, m_string);
}

LvErrorMessageHelpTextField::LvErrorMessageHelpTextField(QWidget* parent) : QLabel(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAlignment(Qt::AlignCenter);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
}

void LvErrorMessageHelpTextField::mousePressEvent(QMouseEvent*)
{
    if (m_strHelpLinkKey.empty()) {
        return;
    }
    // The key is looked up in the strings table; without an entry it serves as the page name
    // itself.
    const std::optional<std::string> page = lv::plat::localizedString(m_strHelpLinkKey);
    (void)LocateHelpPage(page ? page->c_str() : m_strHelpLinkKey.c_str(), nullptr);
}

}  // namespace lv::ui
