// Set-up shared by the viewer tests.
#include "ViewerFixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QScrollBar>

namespace lv::viewer::test {

// Does nothing when an application exists, so every test's SetUp can call it; the one made here
// lasts until the process ends.
void ensureApplication()
{
    if (QApplication::instance() == nullptr) {
        // QApplication keeps references to argc and argv, so they must outlive this call.
        static int argc = 1;
        static char name[] = "lvviewer_tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}

void writePdf(const fs::path& path, int pages, QSizeF points)
{
    QPdfWriter writer(QString::fromStdString(path.string()));
    // At 72 dpi one painter unit is one point, so the drawing below uses page sizes directly.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(points, QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    for (int i = 1; i <= pages; ++i) {
        // The writer opens with its first page, so a break is needed only before later ones.
        if (i > 1) {
            writer.newPage();
        }
        QFont font;
        font.setPixelSize(static_cast<int>(points.height() / 6));
        painter.setFont(font);
        painter.drawText(QRectF(0, 0, points.width(), points.height() / 2), Qt::AlignCenter,
                         QString::number(i));
        // The bar stands on the bottom edge: page 3's runs from 812 to 842 on an 842-point page.
        painter.fillRect(QRectF(0, points.height() - 10.0 * i, points.width() / 4, 10.0 * i),
                         Qt::black);
    }
}

void writeJpeg(const fs::path& path, QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "JPEG"));
}

void saveArtefact(QWidget* widget, const char* name)
{
    fs::create_directories(LV_ARTEFACT_DIR);
    widget->grab().save(QString::fromStdString((fs::path(LV_ARTEFACT_DIR) / name).string()));
}

void processEvents()
{
    QCoreApplication::processEvents();
    // The second pass handles events queued during the first.
    QCoreApplication::processEvents();
}

void ViewerTest::SetUp() { ensureApplication(); }

void ViewerTest::TearDown()
{
    // Deletes the hosted views while the application still exists.
    m_areas.clear();
    processEvents();
}

QScrollArea* ViewerTest::host(QWidget* view, QSize content)
{
    auto area = std::make_unique<QScrollArea>();
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without scroll bars the visible area is exactly `content`.
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view keeps its own size, so a strip may be taller than the area.
    area->setWidgetResizable(false);
    area->resize(content);
    area->setWidget(view);
    area->show();
    processEvents();
    m_areas.push_back(std::move(area));
    // m_areas keeps ownership; the pointer is good until TearDown.
    return m_areas.back().get();
}

}  // namespace lv::viewer::test
