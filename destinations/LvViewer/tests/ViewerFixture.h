// Set-up shared by the viewer tests: the program's QApplication, a temporary home, PDF and
// JPEG files written on demand, and a page view or strip inside a shown scroll area.
#pragma once

#include "lvtest/TempHome.h"

#include <QImage>
#include <QScrollArea>
#include <QSize>
#include <QSizeF>
#include <QWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace lv::viewer::test {

namespace fs = std::filesystem;

void ensureApplication();

/// A PDF of `pages` pages of `points` size, each page showing its number in large type
/// and a black bar whose height grows with the page number.
void writePdf(const fs::path& path, int pages, QSizeF points = QSizeF(595, 842));
/// A JPEG of the size, filled with the colour.
void writeJpeg(const fs::path& path, QSize size, QColor colour);
/// Saves the widget as it is drawn under the build's artefact folder.
void saveArtefact(QWidget* widget, const char* name);
/// Runs the GUI thread's queued work.
void processEvents();

/// Checks that a draggable page view starts its mouse re-check by itself when its window is
/// resized and when it is shown again; the check, idle on entry, ends after `ticks` + 1 ticks
/// with the mouse inside. The mouse stays outside while the window changes, so the check
/// cannot end by itself meanwhile.
template <typename View>
void expectResizeAndShowRestartTheMouseCheck(View* view, QWidget* window, int ticks)
{
    ASSERT_FALSE(view->resizeTimerRunning());
    view->setMouseInsideForTesting(false);
    window->resize(window->size() + QSize(40, 30));
    processEvents();
    EXPECT_TRUE(view->resizeTimerRunning()) << "a resize started no check";
    view->setMouseInsideForTesting(true);
    for (int i = 0; i < ticks + 1; ++i) {
        view->myTimerFireMethod();
    }
    ASSERT_FALSE(view->resizeTimerRunning());
    view->setMouseInsideForTesting(false);
    window->hide();
    window->show();
    processEvents();
    EXPECT_TRUE(view->resizeTimerRunning()) << "showing again started no check";
}

class ViewerTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    std::string file(const char* name) const { return (m_home.root() / name).string(); }
    /// A scroll area with `view` as its widget, its visible area `content` big, shown.
    QScrollArea* host(QWidget* view, QSize content);

    lv::test::TempHome m_home;
    std::vector<std::unique_ptr<QScrollArea>> m_areas;
};

}  // namespace lv::viewer::test
