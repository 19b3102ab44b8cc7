// For a window test's SetUpTestSuite: the program's display an X server of its own
// (lvtest/XServer.h), when the program has not made its QApplication yet. Header only: the
// programs that include it link Qt Gui.
#pragma once

#include "lvtest/XServer.h"

#include <QGuiApplication>

#include <string>

namespace lv::test {

/// useOwnXServer when no QApplication exists yet; nothing more when one does on such a
/// display already (another test of the same process). "" when the display is ready, else why
/// there is none, for GTEST_SKIP.
inline std::string ownDisplay(int width, int height, double scale = 1.0, bool windowManager = false)
{
    if (QGuiApplication::instance() == nullptr) {
        return useOwnXServer(width, height, scale, windowManager);
    }
    if (QGuiApplication::platformName() != "xcb") {
        return "runs in a process of its own, as ctest runs it";
    }
    return {};
}

}  // namespace lv::test
