// The name and number fields' formatter in two locales, and the icon-and-text list cell.
#include "UiTestBundle.h"

#include "lvmonitor/Common.h"
#include "lvui/LvTextFormatter.h"

#include <QLineEdit>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace lv::test {

namespace {

using lv::ui::LvTextFormatter;

// Checks how number and name fields accept, refuse or repair an edit, first through hand-built
// Edit values and last through keystrokes in a real QLineEdit. Each parameterised test runs once
// per locale: SetUp switches the global locale and reads its separator into sep, which the tests
// use to build their inputs and expected texts. An Edit holds the text before and after a change,
// and the Answer says whether to beep, what text to put back and where the caret goes. The list
// cell's geometry is tested separately, outside the fixture.
class TextFormatter : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        lv::ui::test::ensureApplication();
        // The old locale is saved before the switch because the global outlives this test.
        // GoogleTest runs TearDown even when an assertion below fails, so it is put back either
        // way.
        m_saved = g_strLocaleID;
        g_strLocaleID = GetParam();
        const std::optional<std::string> s = CopyCurrentLocaleNumberSeparator(true);
        ASSERT_TRUE(s.has_value());
        sep = QString::fromStdString(*s);
        // A fatal failure here skips the test body, so no test runs with a separator that does not
        // match its locale.
        ASSERT_EQ(std::string(GetParam()) == "de_DE" ? QString(",") : QString("."), sep);
    }
    void TearDown() override { g_strLocaleID = m_saved; }

    /// Typing `typed` at the end of `text` (nothing selected).
    static LvTextFormatter::Edit typing(const QString& text, const QString& typed)
    {
        LvTextFormatter::Edit e;
        e.original = text;
        // The caret sits after the last character and originalLength keeps its default. For "Ab"
        // plus "c", originalStart is 2 and proposedStart is 3.
        e.originalStart = static_cast<int>(text.size());
        e.proposed = text + typed;
        e.proposedStart = static_cast<int>(e.proposed.size());
        return e;
    }

    QString sep;
    std::optional<std::string> m_saved;
};

TEST_P(TextFormatter, NumberFieldsTakeDigitsAndOneSeparatorWithinTheirLimits)
{
    // At most 5 characters, 3 digits before the separator and 1 after it, so 123.4 just fits.
    const LvTextFormatter mm(5, 3, 1, true);
    struct Case
    {
        QString text;
        bool valid;
    };
    const Case whole[] = {{"123" + sep + "4", true},
                          {"1234", false},
                          {"12" + sep + "34", false},
                          {"12a", false},
                          {"", true},
                          {"1" + sep + "2" + sep, false}};
    for (const Case& c : whole) {
        EXPECT_EQ(c.valid, mm.isValidString(c.text)) << c.text.toStdString();
    }
    // typing 123,4 is taken; a fourth digit before the separator is refused with a beep
    QString text;
    // Each answer's replacement becomes the next key's starting text, so the number field has to
    // return a replacement for accepted keys too.
    for (const QString& key : {QString("1"), QString("2"), QString("3"), sep, QString("4")}) {
        const LvTextFormatter::Answer a = mm.isPartialStringValid(typing(text, key));
        ASSERT_FALSE(a.beep) << key.toStdString();
        ASSERT_TRUE(a.replacement.has_value());
        text = *a.replacement;
    }
    EXPECT_EQ("123" + sep + "4", text);
    // The 9 goes in at index 3, just before the separator, so this edit tests the digit limit away
    // from the end of the text.
    LvTextFormatter::Edit fourth;
    fourth.original = text;
    fourth.originalStart = 3;
    fourth.proposed = "1239" + sep + "4";
    fourth.proposedStart = 4;
    const LvTextFormatter::Answer refused = mm.isPartialStringValid(fourth);
    EXPECT_TRUE(refused.beep);
    EXPECT_EQ(text, refused.replacement.value_or(QString()));
    // a letter beeps and leaves the text; with a selection the selection goes
    LvTextFormatter::Edit letter;
    letter.original = "12" + sep + "5";
    letter.originalStart = 1;
    letter.originalLength = 2;  // "2" and the separator
    letter.proposed = "1x5";
    letter.proposedStart = 2;
    const LvTextFormatter::Answer gone = mm.isPartialStringValid(letter);
    EXPECT_TRUE(gone.beep);
    EXPECT_EQ(QString("15"), gone.replacement.value_or(QString()));
    // The caret lands where the removed selection began, between the 1 and the 5.
    EXPECT_EQ(1, gone.selectionStart);
    // the keypad's decimal key types the locale's separator
    LvTextFormatter::Edit keypad = typing("12", ".");
    // In de_DE the typed point must come back as a comma; this flag marks the key as the keypad's.
    keypad.keypadDecimal = true;
    const LvTextFormatter::Answer typed = mm.isPartialStringValid(keypad);
    EXPECT_FALSE(typed.beep);
    EXPECT_EQ("12" + sep, typed.replacement.value_or(QString()));
}

TEST_P(TextFormatter, NameFieldsCutAPasteAtALineBreakOrTheLimit)
{
    const LvTextFormatter name(62, 0, 0, false);
    // a paste with a line break keeps the part before it
    const LvTextFormatter::Answer broken = name.isPartialStringValid(typing("Ab", "cd\nef"));
    EXPECT_TRUE(broken.beep);
    EXPECT_EQ(QString("Abcd"), broken.replacement.value_or(QString()));
    EXPECT_EQ(4, broken.selectionStart);
    // 70 characters into an empty field: the first 62
    const QString seventy(70, QChar('x'));
    const LvTextFormatter::Answer cut = name.isPartialStringValid(typing("", seventy));
    EXPECT_TRUE(cut.beep);
    EXPECT_EQ(62, cut.replacement.value_or(QString()).size());
    EXPECT_EQ(62, cut.selectionStart);
    // an ordinary edit passes as it is
    const LvTextFormatter::Answer plain = name.isPartialStringValid(typing("Ab", "c"));
    EXPECT_TRUE(plain.accepted);
    // Unlike the number field above, an accepted name edit carries no replacement.
    EXPECT_FALSE(plain.replacement.has_value());
    // The limit also applies to a value formatted without any edit: 55 characters come back as 50.
    EXPECT_EQ(QString(50, QChar('y')),
              LvTextFormatter(50, 0, 0, false).stringForObjectValue(QString(55, QChar('y'))));
}

TEST_P(TextFormatter, ALineEditTypesThroughIt)
{
    LvTextFormatter inches(5, 2, 2, true);
    QLineEdit field;
    inches.attach(&field);
    field.show();
    QTest::keyClicks(&field, "12");
    QTest::keyClick(&field, Qt::Key_Period, Qt::KeypadModifier);
    QTest::keyClicks(&field, "5a");
    EXPECT_EQ("12" + sep + "5", field.text());
    EXPECT_EQ(1, inches.beeps()) << "the letter";
    QTest::keyClick(&field, Qt::Key_Backspace);
    // A trailing separator must stay allowed while editing, or this backspace would be refused.
    EXPECT_EQ("12" + sep, field.text());
}

INSTANTIATE_TEST_SUITE_P(Locales, TextFormatter, ::testing::Values("en_US", "de_DE"));

TEST(ImageAndTextCell, TheIconSitsBeforeTheTextCentredInTheCell)
{
    lv::ui::test::ensureApplication();
    lv::ui::ImageAndTextCell cell;
    // Without an image the icon frame is null and the text gets the whole cell.
    EXPECT_TRUE(cell.imageFrameForCellFrame(QRect(10, 20, 200, 24)).isNull());
    EXPECT_EQ(QRect(10, 20, 200, 24), cell.textFrameForCellFrame(QRect(10, 20, 200, 24)));
    QImage icon(18, 18, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    cell.setImage(icon);
    // The icon starts 3 pixels in, at 10 + 3 = 13, and is centred vertically at 20 + (24 - 18) / 2
    // = 23.
    EXPECT_EQ(QRect(13, 23, 18, 18), cell.imageFrameForCellFrame(QRect(10, 20, 200, 24)));
    // The text begins at the icon's right edge, 13 + 18 = 31, and loses those 21 pixels of width:
    // 200 - 21 = 179.
    EXPECT_EQ(QRect(31, 20, 179, 24), cell.textFrameForCellFrame(QRect(10, 20, 200, 24)));
    QStandardItemModel model(1, 1);
    model.setItem(0, 0, new QStandardItem("Viewer"));
    QStyleOptionViewItem option;
    lv::ui::ImageAndTextCell plain;
    // The size hint grows by the icon's 18 pixels only; the 3 pixel inset is not part of it.
    EXPECT_EQ(plain.sizeHint(option, model.index(0, 0)).width() + 18,
              cell.sizeHint(option, model.index(0, 0)).width());
}

}  // namespace

}  // namespace lv::test
