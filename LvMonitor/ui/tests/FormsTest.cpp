// Every form of the windows, loaded from the registry: its texts come from the strings table
// and every text fits its widget, at the default font and at a quarter larger.
#include "lvplat/Forms.h"

#include "UiTestBundle.h"

#include "lvmonitortest/SettingsFixture.h"
#include "lvplat/Strings.h"
#include "lvui/Forms.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lv::test {

namespace {

namespace fs = std::filesystem;

// Loads every form of both form tables and checks its texts in two ways: clipped() measures them
// against their widgets, and shownTexts() collects them so that a form loaded without the strings
// table can be compared with the same form loaded with it. The tests change state beyond the form:
// the application's font, which TearDown() restores, and the strings table, which is moved aside
// and put back for each form. The loaded strings have to be dropped after each such move.
class Forms : public SettingsFixture
{
protected:
    void SetUp() override
    {
        // Needed before the font is read below and before any widget is made.
        lv::ui::test::ensureApplication();
        SettingsFixture::SetUp();
        lv::ui::test::stageBundleStrings(mainBundle());
        m_font = QApplication::font();
    }
    void TearDown() override
    {
        // The font belongs to the whole application, so without this later tests would run with
        // the enlarged one.
        QApplication::setFont(m_font);
        SettingsFixture::TearDown();
    }

    /// The texts of `form` that do not fit their widgets ("object: text").
    static std::vector<std::string> clipped(QWidget* form)
    {
        std::vector<std::string> out;
        for (QWidget* w : form->findChildren<QWidget*>()) {
            // Asks whether the widget would show along with the form, so parts a form keeps hidden
            // are not measured.
            if (!w->isVisibleTo(form)) {
                continue;
            }
            QString text;
            if (auto* label = qobject_cast<QLabel*>(w)) {
                text = label->text();
                // A wrapped label grows downwards, so the height it needs at its present width is
                // compared, not its size hint.
                if (label->wordWrap() && !text.isEmpty()) {
                    if (label->heightForWidth(label->width()) > label->height()) {
                        out.push_back(w->objectName().toStdString() + ": " + text.toStdString() +
                                      " (" + std::to_string(label->heightForWidth(label->width())) +
                                      " > " + std::to_string(label->height()) + ")");
                    }
                    continue;
                }
            } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
                // a button's size hint has a style's least width: its text is measured
                text = button->text();
                const QFontMetrics metrics = button->fontMetrics();
                // Eight pixels are kept for the button's edges: in a button 100 wide a text of 92
                // passes and one of 93 is reported.
                if (!text.isEmpty() && (metrics.horizontalAdvance(text) + 8 > button->width() ||
                                        metrics.height() > button->height())) {
                    out.push_back(w->objectName().toStdString() + ": " + text.toStdString());
                }
                continue;
            } else {
                continue;
            }
            if (text.isEmpty()) {
                continue;
            }
            // Reached by labels without word wrap only; their size hint is the room the text needs
            // on its own lines.
            const QSize hint = w->sizeHint();
            if (hint.width() > w->width() || hint.height() > w->height()) {
                out.push_back(w->objectName().toStdString() + ": " + text.toStdString());
            }
        }
        return out;
    }

    QFont m_font;
};

TEST_F(Forms, EveryTextFitsItsWidgetAtTheDefaultFontAndAQuarterLarger)
{
    // the manager's forms and the message sheet's
    const lv::plat::FormTable* tables[] = {&lv::ui::forms(), &lv::plat::widgetForms()};
    // An empty table would let the loops below pass without checking anything.
    ASSERT_GE(lv::ui::forms().names().size(), 2u);
    ASSERT_EQ(std::vector<std::string>{"LvSheetWindow"}, lv::plat::widgetForms().names());
    for (const double scale : {1.0, 1.25}) {
        QFont font = m_font;
        // Scaled from the remembered font, not the current one, so the steps do not multiply. The
        // font is set before the forms are loaded, so they are built with it.
        font.setPointSizeF(m_font.pointSizeF() * scale);
        QApplication::setFont(font);
        for (const lv::plat::FormTable* table : tables) {
            for (const std::string& name : table->names()) {
                SCOPED_TRACE(name + " at " + std::to_string(scale));
                std::unique_ptr<QWidget> form = table->load(name);
                ASSERT_NE(nullptr, form);
                // A form with a layout may grow to suit the larger font; one without keeps the
                // geometry it was written with, and its texts must fit that.
                if (form->layout() != nullptr) {
                    form->adjustSize();
                }
                form->show();
                QApplication::processEvents();
                // Comparing with an empty list makes a failure print the texts that do not fit.
                EXPECT_EQ(std::vector<std::string>{}, clipped(form.get()));
                // The scale is written in percent, as in "form-LvSheetWindow-125.png".
                const std::string picture =
                    "form-" + name + "-" + std::to_string(static_cast<int>(scale * 100)) + ".png";
                lv::ui::test::saveArtefact(form.get(), picture.c_str());
            }
        }
    }
    EXPECT_EQ(nullptr, lv::ui::forms().load("NoSuchWindow"));
}

/// Every text a form shows: window titles, tool tips, labels, buttons ("object: text").
std::vector<std::pair<std::string, QString>> shownTexts(QWidget* form)
{
    std::vector<std::pair<std::string, QString>> out;
    QList<QWidget*> widgets = form->findChildren<QWidget*>();
    // findChildren() leaves out the form itself, whose title and tool tip count too.
    widgets.prepend(form);
    for (QWidget* w : widgets) {
        const std::string name = w->objectName().toStdString();
        // Only a window contributes its title; for other widgets an empty string takes its place
        // and is skipped.
        for (const QString& text : {w->isWindow() ? w->windowTitle() : QString(), w->toolTip()}) {
            if (!text.isEmpty()) {
                out.emplace_back(name, text);
            }
        }
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
            out.emplace_back(name, label->text());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w);
                   button && !button->text().isEmpty()) {
            out.emplace_back(name, button->text());
        }
    }
    return out;
}

// Every text a form is written with is a key of the strings table (no language in a form),
// and is shown as its localized text, never as the key.
TEST_F(Forms, EveryTextOfAFormIsAKeyFilledFromTheStringsTable)
{
    const fs::path table = mainBundle() / "Contents/Resources/en.lproj/Localizable.strings";
    const fs::path aside = table.string() + ".aside";
    const lv::plat::FormTable* tables[] = {&lv::ui::forms(), &lv::plat::widgetForms()};
    for (const lv::plat::FormTable* forms : tables) {
        for (const std::string& name : forms->names()) {
            SCOPED_TRACE(name);
            // as written: loaded without a strings table, every text stays as it is
            fs::rename(table, aside);
            // Strings already loaded would still be used after the file is moved, so they are
            // dropped here and again once it is back.
            lv::plat::resetLocalizedStringsForTesting();
            std::unique_ptr<QWidget> written = forms->load(name);
            // The table is put back before the first ASSERT, so a form that fails to load does not
            // leave it aside.
            fs::rename(aside, table);
            lv::plat::resetLocalizedStringsForTesting();
            std::unique_ptr<QWidget> filled = forms->load(name);
            ASSERT_NE(nullptr, written);
            ASSERT_NE(nullptr, filled);
            const auto keys = shownTexts(written.get());
            const auto texts = shownTexts(filled.get());
            // The two lists are paired by index, which holds because the same form is walked in
            // the same order; unequal sizes would read past the end of `texts`.
            ASSERT_EQ(keys.size(), texts.size());
            EXPECT_FALSE(keys.empty());
            for (std::size_t i = 0; i < keys.size(); ++i) {
                const std::string key = keys[i].second.toStdString();
                const std::optional<std::string> value = lv::plat::localizedString(key);
                EXPECT_TRUE(value.has_value()) << keys[i].first << ": \"" << key << "\" is no key";
                // For a missing key the text is compared with the key itself, so the check above
                // is the one that reports it.
                EXPECT_EQ(value.value_or(key), texts[i].second.toStdString()) << keys[i].first;
            }
        }
    }
}

}  // namespace

}  // namespace lv::test
