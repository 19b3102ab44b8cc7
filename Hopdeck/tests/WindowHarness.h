// What the window tests share: the test program's QApplication, alpha read back from
// pictures, and a host harness with the bundle's texts and pictures installed, the main
// application's settings store, and N fake destinations (.app folders with descriptions).
#pragma once

#include "HopdeckFixture.h"

#include "lvhopdeck/QMBundle.h"
#include "lvhopdeck/QMWindow.h"
#include "lvhopdeck/RunState.h"

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lv::test {

inline void ensureApplication()
{
    if (QApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "hopdeck_window_tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}

/// Fraction of the rectangle's pixels whose alpha is above threshold.
inline double alphaCoverage(const QImage& image, const QRect& rect, int threshold = 0)
{
    const QRect r = rect.intersected(image.rect());
    if (r.isEmpty()) {
        return 0;
    }
    int covered = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            covered += qAlpha(image.pixel(x, y)) > threshold ? 1 : 0;
        }
    }
    return double(covered) / (r.width() * r.height());
}

inline void saveArtefact(QWidget* widget, const std::string& name)
{
    std::filesystem::create_directories(LV_ARTEFACT_DIR);
    widget->grab().save(
        QString::fromStdString((std::filesystem::path(LV_ARTEFACT_DIR) / name).string()));
}

class WindowHarness : public HopdeckTest
{
protected:
    WindowHarness()
    {
        ensureApplication();
        fs::copy(LV_HOPDECK_PICTURES, bundle() / "Contents/Resources/Pictures",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        lv::hopdeck::g_nStatus = lv::hopdeck::kStatusIdle;
        lv::hopdeck::g_errCodeInLaunch = 0;
        // The scanned files.
        for (const char* name : {"a.pdf", "b.pdf"}) {
            const fs::path file = m_home.root() / "scans" / name;
            writeText(file, "%PDF-1.4\n");
            m_files.push_back(file);
        }
    }

    /// n destinations listed in the main application's list; every third has settings.
    void listDestinations(int n)
    {
        Array list;
        for (int i = 0; i < n; ++i) {
            const std::string name = "Dest" + std::to_string(i + 1);
            const std::string id = "com.example.dest" + std::to_string(i + 1);
            Dict application;
            if (i % 3 == 0) {
                application.emplace("AppSetting", 1);
            }
            const fs::path app = makeApp(root() / "Apps" / (name + ".app"), id, "1.0",
                                         destination(name, application));
            list.push_back(listEntry(id, app));
        }
        m_store.values.insert_or_assign("Extension App List", Value(list));
    }

    /// A run as the principal class starts it, the window built and shown.
    std::uint32_t startRun()
    {
        m_bundle = std::make_unique<lv::hopdeck::QMBundle>();
        EXPECT_EQ(0u, m_bundle->loadNibFile());
        EXPECT_EQ(0u, m_bundle->sendFileURLs(&m_files));
        QMParam param{};
        param.bShowNextTime = 1;
        return m_bundle->runQMBundle(&param);
    }

    lv::hopdeck::QMMainController& window() { return *lv::hopdeck::currentQMMainController(); }

    FakeStore m_store;
    std::vector<fs::path> m_files;
    std::unique_ptr<lv::hopdeck::QMBundle> m_bundle;
};

}  // namespace lv::test
