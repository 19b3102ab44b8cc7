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
