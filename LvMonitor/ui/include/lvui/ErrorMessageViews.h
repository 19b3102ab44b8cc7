// The error window's views: the last scanned page with its caption, the headline, and the
// help link that opens its help page.
#pragma once

#include <QImage>
#include <QLabel>
#include <QRectF>
#include <QWidget>

#include <string>

namespace lv::ui {

/// The last scanned page: the image scaled into m_rect, or a centred string.
class LvErrorMessageWndView : public QWidget
{
public:
    explicit LvErrorMessageWndView(QWidget* parent = nullptr) : QWidget(parent) {}
    void setString(const QString& s);
    void setImage(const QImage& image);
    /// Keeps only the size; the origin is (0, 0).
    void setRect(const QRectF& rect);
    const QImage& image() const { return m_image; }
    QRectF rect() const { return m_rect; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_string;
    QImage m_image;
    QRectF m_rect;
};

/// The headline: black system text wrapped to the view's width, left-aligned, vertically
/// centred.
class LvErrorMessageWndTitleView : public QWidget
{
public:
    explicit LvErrorMessageWndTitleView(QWidget* parent = nullptr) : QWidget(parent) {}
    void setString(const QString& s);
    const QString& string() const { return m_string; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_string;
};

/// A text that opens the help page of its localized key when clicked.
class LvErrorMessageHelpTextField : public QLabel
{
public:
    explicit LvErrorMessageHelpTextField(QWidget* parent = nullptr);
    void setHelpLink(const std::string& key) { m_strHelpLinkKey = key; }
    const std::string& helpLink() const { return m_strHelpLinkKey; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::string m_strHelpLinkKey;
};

}  // namespace lv::ui
