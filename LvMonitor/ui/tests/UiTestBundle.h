// Set-up shared by the window tests: the test program's one QApplication, and a main bundle
// with its identity and the English strings table laid out as installed.
#pragma once

#include "lvmonitortest/SettingsFixture.h"
#include "lvplat/Strings.h"

#include <QApplication>
#include <QString>
#include <QWidget>

#include <filesystem>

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

}  // namespace lv::ui::test
