// The name and number fields of the option windows: LvTextFormatter limits a field's length
// and, for number fields, admits only digits and one decimal separator of the locale with
// limited digits before and after it; ImageAndTextCell draws an icon before a list cell's
// text. Main thread only.
#pragma once

#include <QImage>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QValidator>

#include <cstdint>
#include <optional>

class QLineEdit;

namespace lv::ui {

class LvTextFormatter final : public QValidator
{
public:
    /// All limits 0, text mode.
    LvTextFormatter() = default;
    /// before = max when both before and after are 0.
    LvTextFormatter(std::uint16_t maxLength, std::uint16_t beforeDecPoint,
                    std::uint16_t afterDecPoint, bool onlyNumber);

    /// The text shown for a value: cut to the longest the field takes.
    QString stringForObjectValue(const QString& value) const;
    /// The whole text is allowed.
    bool isValidString(const QString& text) const;

    /// One edit: the field's text and selection before it, and the text and selection it
    /// proposes. `keypadDecimal`: the key was the keypad's decimal key; `deleting`: it was
    /// Delete or forward delete (number mode takes it as it is).
    struct Edit
    {
        QString original;
        int originalStart = 0;
        int originalLength = 0;
        QString proposed;
        int proposedStart = 0;
        int proposedLength = 0;
        bool keypadDecimal = false;
        bool deleting = false;
    };
    /// The answer: accepted as proposed, or the text and selection the field takes instead
    /// (a beep when something was refused or cut).
    struct Answer
    {
        bool accepted = true;
        bool beep = false;
        std::optional<QString> replacement;
        int selectionStart = 0;
        int selectionLength = 0;
    };
    Answer isPartialStringValid(const Edit& edit) const;

    /// Serves a line edit: every edit of it goes through isPartialStringValid, the keypad's
    /// decimal key types the locale's separator.
    void attach(QLineEdit* field);
    /// Beeps so far (a test reads them instead of listening).
    int beeps() const { return m_beeps; }

    // QValidator
    State validate(QString& input, int& pos) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void remember();

    std::uint16_t m_uiMaxLength = 0;
    std::uint16_t m_uiBeforeDecPointLength = 0;
    std::uint16_t m_uiAfterDecPointLength = 0;
    bool m_bOnlyNumber = false;
    QPointer<QObject> m_field;  // the line edit served (a QObject: it may be half gone)
    QString m_lastText;
    int m_lastStart = 0;
    int m_lastLength = 0;
    mutable int m_beeps = 0;
    mutable bool m_keypadDecimal = false;
    mutable bool m_deleting = false;
};

/// A list cell with an icon before its text.
class ImageAndTextCell final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void setImage(const QImage& image) { m_image = image; }
    const QImage& image() const { return m_image; }
    /// Where the icon goes in a cell's frame; empty without an icon.
    QRect imageFrameForCellFrame(const QRect& cell) const;
    /// The frame the text takes (the icon's part removed).
    QRect textFrameForCellFrame(const QRect& cell) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

private:
    int iconPart() const { return m_image.isNull() ? 3 : m_image.width() + 3; }

    QImage m_image;
};

}  // namespace lv::ui
