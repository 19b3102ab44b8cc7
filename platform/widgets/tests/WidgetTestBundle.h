// Set-up shared by the window-base tests: the test program's one QApplication, and a main
// bundle under a temporary home with the sheet's texts and icon laid out as installed.
#pragma once

#include "lvplat/Paths.h"
#include "lvplat/Strings.h"
#include "lvtest/TempHome.h"

#include <QApplication>
#include <QImage>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace lv::plat::test {

/// Made on first use and kept for the whole test program.
inline void ensureApplication()
{
    if (QApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "lvplat_widgets_tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}

class WidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureApplication();
        namespace fs = std::filesystem;
        const fs::path resources = lv::paths::mainBundle() / "Contents/Resources";
        fs::create_directories(resources / "en.lproj");
        fs::create_directories(resources / "Pictures");
        std::ofstream(resources / "en.lproj/Localizable.strings")
            << "\"OrvLvMon\" = \"Manager\";\n"
               "\"SheetWindowOkText\" = \"OK\";\n"
               "\"SheetWindowCancelText\" = \"Cancel\";\n"
               "\"SheetWindowYesText\" = \"Yes\";\n"
               "\"SheetWindowNoText\" = \"No\";\n"
               "\"SheetWindowApplyText\" = \"Apply\";\n"
               "\"SheetWindowNotApplyText\" = \"Don't Apply\";\n";
        QImage icon(16, 16, QImage::Format_ARGB32);
        icon.fill(Qt::blue);
        ASSERT_TRUE(icon.save(QString::fromStdString((resources / "Pictures/icon.png").string())));
        lv::plat::resetLocalizedStringsForTesting();
    }
    void TearDown() override { lv::plat::resetLocalizedStringsForTesting(); }

    lv::test::TempHome m_home;
};

}  // namespace lv::plat::test
