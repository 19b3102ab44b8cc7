// Set-up shared by the window tests: the test program's one QApplication, and a main bundle
// with its identity and the English strings table laid out as installed.
#pragma once

#include "lvmonitortest/SettingsFixture.h"
#include "lvplat/Strings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace lv::ui::test {

/// Made on first use and kept for the whole test program.
inline void ensureApplication()
{
    if (QApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "lvui_tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}

/// The bundle's Info.plist names the settings domains; the strings table is this tree's.
inline void stageBundleStrings(const std::filesystem::path& bundle)
{
    namespace fs = std::filesystem;
    lv::test::writePlist(bundle / "Contents/Info.plist",
                         lv::plist::Dict{{"CFBundleIdentifier", lv::test::kDomain},
                                         {"CFBundleUniteID", lv::test::kUniteDomain}});
    fs::create_directories(bundle / "Contents/Resources/en.lproj");
    fs::copy_file(LV_STRINGS_FILE, bundle / "Contents/Resources/en.lproj/Localizable.strings",
                  fs::copy_options::overwrite_existing);
    lv::plat::resetLocalizedStringsForTesting();
}

/// Keeps a picture of the widget as drawn, for a person to look at
/// (build/<preset>/artefacts/ui/).
inline void saveArtefact(QWidget* widget, const char* name)
{
    std::filesystem::create_directories(LV_ARTEFACT_DIR);
    widget->grab().save(
        QString::fromStdString((std::filesystem::path(LV_ARTEFACT_DIR) / name).string()));
}

/// The shown texts of a window that a person could not read: a label or button whose text
/// is cut ("object: text"), or one left empty although its form gives it a text ("object:
/// empty"). `named` are the objects whose form gives them a text (none: every label and
/// button is only checked for fit).
inline std::vector<std::string> textProblems(QWidget* window,
                                             const std::set<std::string>& named = {})
{
    std::vector<std::string> out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->window() != window) {
            continue;
        }
        const std::string name = w->objectName().toStdString();
        QString text;
        bool fits = true;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (!label->pixmap().isNull() || !label->picture().isNull()) {
                continue;  // a picture, not a text
            }
            text = label->text();
            if (label->wordWrap()) {
                fits = text.isEmpty() || label->heightForWidth(label->width()) <= label->height();
            } else {
                const QSize hint = label->sizeHint();
                fits = text.isEmpty() || (hint.width() <= label->width() &&
                                          label->fontMetrics().height() <= label->height());
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            text = button->text();
            const QFontMetrics metrics = button->fontMetrics();
            // a button's size hint has the style's least width: its text is measured
            fits = text.isEmpty() || (metrics.horizontalAdvance(text) + 8 <= button->width() &&
                                      metrics.height() <= button->height());
        } else {
            continue;
        }
        if (!fits) {
            out.push_back(name + ": " + text.toStdString());
        } else if (text.trimmed().isEmpty() && named.count(name) != 0) {
            out.push_back(name + ": empty");
        }
    }
    return out;
}

/// The objects a form gives a text (labels and buttons), by their names.
inline std::set<std::string> namedTexts(QWidget* form)
{
    std::set<std::string> out;
    for (QWidget* w : form->findChildren<QWidget*>()) {
        const auto* label = qobject_cast<QLabel*>(w);
        const auto* button = qobject_cast<QAbstractButton*>(w);
        if ((label != nullptr && !label->text().isEmpty()) ||
            (button != nullptr && !button->text().isEmpty())) {
            out.insert(w->objectName().toStdString());
        }
    }
    return out;
}

}  // namespace lv::ui::test
