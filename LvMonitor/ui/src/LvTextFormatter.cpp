// The text formatter of the name and number fields and the icon-and-text list cell.
#include "lvui/LvTextFormatter.h"

#include "lvmonitor/Common.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

#include <cmath>

namespace lv::ui {

namespace {

/// The locale's decimal separator; none when it cannot be had.
std::optional<QString> separator()
{
    // The locale is asked on each call, so nothing here holds on to an old separator. An empty
    // string is turned into "none", leaving callers one case to test.
    const std::optional<std::string> s = CopyCurrentLocaleNumberSeparator(true);
    if (!s || s->empty()) {
        return std::nullopt;
    }
    return QString::fromStdString(*s);
}

// Accepts ASCII 0 to 9 only, whereas QChar::isDigit() would also let through digits of other
// scripts.
bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

}  // namespace

// With both digit limits 0, the whole length goes to the digits before the separator: 5, 0, 0
// allows five of them. With 0 and 2, the 0 stays, so ".25" fits but "1.25" does not.
LvTextFormatter::LvTextFormatter(std::uint16_t maxLength, std::uint16_t beforeDecPoint,
                                 std::uint16_t afterDecPoint, bool onlyNumber)
    : m_uiMaxLength(maxLength),
      m_uiBeforeDecPointLength(beforeDecPoint == 0 && afterDecPoint == 0 ? maxLength
                                                                         : beforeDecPoint),
      m_uiAfterDecPointLength(afterDecPoint),
      m_bOnlyNumber(onlyNumber)
{
}

QString LvTextFormatter::stringForObjectValue(const QString& value) const
{
    return value.size() > m_uiMaxLength ? value.left(m_uiMaxLength) : value;
}

// Judges a finished text, not an edit. With limits of 3 and 2, "123.45" passes, as the separator
// is at 3 and 6 - 3 - 1 = 2 characters follow; "1234" fails. An empty text passes when the locale
// has a separator.
bool LvTextFormatter::isValidString(const QString& text) const
{
    if (text.size() > m_uiMaxLength) {
        return false;
    }
    if (!m_bOnlyNumber) {
        return true;
    }
    const std::optional<QString> sep = separator();
    if (!sep) {
        return false;  // no separator: no number passes
    }
    const qsizetype p = text.indexOf(*sep);
    if (p < 0) {
        if (text.size() > m_uiBeforeDecPointLength) {
            return false;
        }
    } else if (p > m_uiBeforeDecPointLength || text.size() - p - 1 > m_uiAfterDecPointLength) {
        return false;
    }
    for (const QChar c : text) {
        if (!isDigit(c) && QString(c) != *sep) {
            return false;
        }
    }
    return true;
}

// Rebuilds the edit from its two ends: the old text without its selection, and the piece that came
// in. Those two are then cut or checked and joined again. An answer without a replacement leaves
// the proposed text alone.
LvTextFormatter::Answer LvTextFormatter::isPartialStringValid(const Edit& e) const
{
    Answer answer;
    QString base = e.original;
    base.remove(e.originalStart, e.originalLength);
    QString inserted;
    // The new characters lie between the old selection start and the new caret. Typing 9 in "145"
    // at 1 gives "1945" with the caret at 2, so "9" was inserted. A Backspace leaves the caret no
    // further on, and nothing counts as inserted.
    if (e.proposedStart > e.originalStart) {
        inserted = e.proposed.mid(e.originalStart, e.proposedStart - e.originalStart);
    }
    if (!m_bOnlyNumber) {
        bool cut = false;
        int selection = e.proposedStart;
        // Finds the earliest of the three breaks, whichever kind it is, because the text is cut at
        // the first one.
        const qsizetype lineBreak = [&] {
            qsizetype first = -1;
            for (const QChar c : {QChar('\r'), QChar('\n'), QChar(0x2028)}) {
                const qsizetype at = inserted.indexOf(c);
                if (at >= 0 && (first < 0 || at < first)) {
                    first = at;
                }
            }
            return first;
        }();
        if (lineBreak >= 0) {
            // The caret moves back by the break and all that followed it: for "ab\ncd" that is 5 -
            // 2 = 3 places.
            selection -= static_cast<int>(inserted.size() - lineBreak);
            inserted = inserted.left(lineBreak);
            cut = true;
        }
        // Runs after the line break cut, so only text that is really kept counts towards the
        // length. With a maximum of 8, "abcdef" has room for 2, and "xyz" becomes "xy". A maximum
        // of 0 sets no limit here.
        if (m_uiMaxLength != 0 && base.size() + inserted.size() > m_uiMaxLength) {
            const qsizetype room = std::max<qsizetype>(0, m_uiMaxLength - base.size());
            inserted = inserted.left(room);
            selection = e.originalStart + static_cast<int>(inserted.size());
            cut = true;
        }
        if (!cut) {
            return answer;  // as proposed
        }
        QString result = base;
        result.insert(e.originalStart, inserted);
        answer.accepted = false;
        answer.beep = true;
        answer.replacement = result;
        answer.selectionStart = selection;
        return answer;
    }
    // number mode
    const std::optional<QString> sep = separator();
    if (!sep) {
        return answer;  // no separator: every edit passes
    }
    QString proposed = e.proposed;
    // The keypad's decimal key yields the locale's separator: where that is a comma, "12." becomes
    // "12,". The inserted piece is cut out again, or the check below would still see the old
    // character.
    if (e.keypadDecimal && e.originalStart < proposed.size()) {
        proposed.replace(e.originalStart, 1, *sep);
        if (e.proposedStart > e.originalStart) {
            inserted = proposed.mid(e.originalStart, e.proposedStart - e.originalStart);
        }
    }
    // Delete and Backspace pass as proposed, without the digit checks.
    if (e.deleting) {
        return answer;
    }
    bool reject = false;
    for (const QChar c : inserted) {
        if (!isDigit(c) && QString(c) != *sep) {
            reject = true;
        }
    }
    // The checks need the joined text, since a piece may be fine alone. With two decimals allowed,
    // adding "56" to "123.4" leaves three and is rejected, as is a second separator.
    QString candidate = base;
    candidate.insert(e.originalStart, inserted);
    if (!reject) {
        const qsizetype p = candidate.indexOf(*sep);
        if (p >= 0) {
            reject = candidate.indexOf(*sep, p + 1) >= 0 || p > m_uiBeforeDecPointLength ||
                     candidate.size() - p - 1 > m_uiAfterDecPointLength;
        } else {
            reject = candidate.size() > m_uiBeforeDecPointLength;
        }
    }
    // Even a good edit is answered with a replacement, which is how the swapped keypad separator
    // gets into the field.
    answer.accepted = false;
    if (!reject) {
        answer.replacement = proposed;
        answer.selectionStart = e.originalStart + static_cast<int>(inserted.size());
        return answer;  // no beep: the field takes the replacement
    }
    answer.beep = true;
    // Typing "x" over the selected "23" of "12345" leaves "145" with the caret at 1; without a
    // selection the old text comes back whole.
    if (e.originalLength != 0) {
        answer.replacement = base;  // the selected text is deleted
        answer.selectionStart = e.originalStart;
    } else {
        answer.replacement = e.original;
        answer.selectionStart = e.originalStart;
    }
    return answer;
}

// m_field must be set before remember(), which reads it. There is one field and one snapshot, so
// each field needs its own formatter. QLineEdit does not take ownership of its validator.
void LvTextFormatter::attach(QLineEdit* field)
{
    m_field = field;
    field->setValidator(this);
    field->installEventFilter(this);
    remember();
    connect(field, &QLineEdit::selectionChanged, this, [this] { remember(); });
    connect(field, &QLineEdit::cursorPositionChanged, this, [this] { remember(); });
    connect(field, &QLineEdit::textChanged, this, [this] { remember(); });
}

// Keeps the text and selection as they are before the next edit. QLineEdit hands validate() only
// the new text and caret, so the old side of the comparison has to come from here.
void LvTextFormatter::remember()
{
    // a line edit on its way out is a plain object by now: nothing to remember
    const auto* field = qobject_cast<const QLineEdit*>(m_field.data());
    if (field == nullptr) {
        return;
    }
    m_lastText = field->text();
    if (field->hasSelectedText()) {
        m_lastStart = field->selectionStart();
        m_lastLength = static_cast<int>(field->selectedText().size());
    } else {
        m_lastStart = field->cursorPosition();
        m_lastLength = 0;
    }
}

bool LvTextFormatter::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees the key before the field does, so the flags and the snapshot are ready when
    // the resulting edit reaches validate().
    if (watched == m_field.data() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        m_keypadDecimal = (key->modifiers() & Qt::KeypadModifier) &&
                          (key->key() == Qt::Key_Period || key->key() == Qt::Key_Comma);
        m_deleting = key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace;
        remember();
    }
    return QValidator::eventFilter(watched, event);
}

// Refuses an edit by rewriting input and pos, not by returning Invalid, which would make the field
// drop the whole change and leave no way to keep part of a paste.
QValidator::State LvTextFormatter::validate(QString& input, int& pos) const
{
    Edit e;
    e.original = m_lastText;
    e.originalStart = m_lastStart;
    e.originalLength = m_lastLength;
    e.proposed = input;
    e.proposedStart = pos;
    e.keypadDecimal = m_keypadDecimal;
    e.deleting = m_deleting;
    // Cleared before the early return below, so a key's flags hold for one call and do not colour
    // a later paste.
    m_keypadDecimal = false;
    m_deleting = false;
    // The field may ask again about text it already holds; that must neither beep nor change
    // anything.
    if (input == m_lastText) {
        return Acceptable;
    }
    const Answer a = isPartialStringValid(e);
    if (a.beep) {
        ++m_beeps;
        QApplication::beep();
    }
    if (a.replacement) {
        input = *a.replacement;
        pos = a.selectionStart;
    }
    return Acceptable;
}

// ---- ImageAndTextCell

QRect ImageAndTextCell::imageFrameForCellFrame(const QRect& cell) const
{
    if (m_image.isNull()) {
        return {};
    }
    // Centres the image, rounding half pixels up: a 16 pixel image in a 21 pixel cell starts 3
    // down. An image taller than the cell gets a negative offset and sticks out evenly.
    const int y = cell.y() + static_cast<int>(std::ceil((cell.height() - m_image.height()) / 2.0));
    return QRect(cell.x() + 3, y, m_image.width(), m_image.height());
}

QRect ImageAndTextCell::textFrameForCellFrame(const QRect& cell) const
{
    if (m_image.isNull()) {
        return cell;
    }
    // Only the left edge moves, so the text gives up iconPart() pixels of width.
    return cell.adjusted(iconPart(), 0, 0, 0);
}

void ImageAndTextCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    if (m_image.isNull()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The base class gets only the narrowed text frame, so the strip under the icon has to be
    // filled here, before the image is drawn on it.
    if (option.backgroundBrush.style() != Qt::NoBrush) {
        painter->fillRect(QRect(option.rect.x(), option.rect.y(), iconPart(), option.rect.height()),
                          option.backgroundBrush);
    }
    painter->drawImage(imageFrameForCellFrame(option.rect), m_image);
    QStyleOptionViewItem text = option;
    text.rect = textFrameForCellFrame(option.rect);
    QStyledItemDelegate::paint(painter, text, index);
}

QSize ImageAndTextCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Asks for the width that textFrameForCellFrame() takes away, so the text keeps its full size
    // beside the icon.
    return QStyledItemDelegate::sizeHint(option, index) + QSize(iconPart(), 0);
}

// Puts the editor over the text frame only, leaving the icon visible during editing.
void ImageAndTextCell::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const
{
    QStyleOptionViewItem text = option;
    text.rect = textFrameForCellFrame(option.rect);
    QStyledItemDelegate::updateEditorGeometry(editor, text, index);
}

}  // namespace lv::ui
