// Every window of the manager on the screens it must fit, each on an X server of the test's
// own with a window manager framing the windows: 1280 x 800 at Qt's scale 1.25 (1024 x 640
// points) and 1024 x 768 at 1.0. Each window
// is opened as the user opens it and its whole frame must lie in the screen's free area; the
// about window's link box and the versions table keep their contents inside their frames; the
// question whether to delete the pages scanned so far opens centred over the multi-feed review
// and over the error window.
#include "JobWindowsFixture.h"

#include "lvports/UIErrors.h"
#include "lvtest/OwnDisplay.h"
#include "lvtest/ServerFrame.h"
#include "lvtest/WindowCensus.h"
#include "lvui/CarrierSheetWindows.h"
#include "lvui/LvAboutWndController.h"
#include "lvui/LvAlertWindowController.h"
#include "lvui/LvClickMenuWndController.h"
#include "lvui/LvErrorMessageWndController.h"
#include "lvui/LvMainWndController.h"
#include "lvui/LvManagerSettingWndController.h"
#include "lvui/LvManipulateWndController.h"
#include "lvui/LvPopWndController.h"
#include "lvui/LvPreferencesWndController.h"
#include "lvui/LvScanWndController.h"
#include "lvui/OptionWindows.h"

#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lv::test {

namespace {

using lv::coord::WindowId;

// An 8830 with a neutral lens, feeding three sheets, the second of them twice.
constexpr const char* kScanner =
    "model 0x11A2\ncycle 50\nwarmup 50\nsheet pattern:text:620x877 -\n"
    "sheet pattern:bars:620x877 -\nsheet pattern:text:620x877 -\nfault multifeed 2\n";

std::string g_noDisplay;

// The edges of `frame`'s line that are not drawn, as the window is painted at its scale
// ("top", "bottom"...): at each of three places along an edge, one of the device pixels at
// the edge must be darker than the window just outside it.
std::vector<std::string> lostEdges(QWidget* frame)
{
    QWidget* window = frame->window();
    const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_Grayscale8);
    const double dpr = shot.devicePixelRatio();
    const QRect r(frame->mapTo(window, QPoint(0, 0)), frame->size());
    const int left = static_cast<int>(std::ceil(r.left() * dpr));
    const int top = static_cast<int>(std::ceil(r.top() * dpr));
    const int right = static_cast<int>(std::floor((r.left() + r.width()) * dpr)) - 1;
    const int bottom = static_cast<int>(std::floor((r.top() + r.height()) * dpr)) - 1;
    const auto gray = [&](int x, int y) { return qGray(shot.pixel(x, y)); };
    // a line at (x, y) across direction (dx, dy), which points into the frame
    const auto drawn = [&](int x, int y, int dx, int dy) {
        const int outer = gray(x - 2 * dx, y - 2 * dy);
        for (int k = -1; k <= 1; ++k) {
            if (gray(x + k * dx, y + k * dy) < outer - 20) {
                return true;
            }
        }
        return false;
    };
    std::vector<std::string> lost;
    for (const double t : {0.25, 0.5, 0.75}) {
        const int x = left + static_cast<int>((right - left) * t);
        const int y = top + static_cast<int>((bottom - top) * t);
        const std::pair<const char*, bool> edges[] = {{"top", drawn(x, top, 0, 1)},
                                                      {"bottom", drawn(x, bottom, 0, -1)},
                                                      {"left", drawn(left, y, 1, 0)},
                                                      {"right", drawn(right, y, -1, 0)}};
        for (const auto& [edge, ok] : edges) {
            if (!ok && std::find(lost.begin(), lost.end(), edge) == lost.end()) {
                lost.push_back(edge);
            }
        }
    }
    return lost;
}

template <int Width, int Height, int ScalePercent>
class ManagerWindowsOn : public ReviewFixture
{
protected:
    static void SetUpTestSuite()
    {
        g_noDisplay = ownDisplay(Width, Height, ScalePercent / 100.0, true);
    }
    void SetUp() override
    {
        if (!g_noDisplay.empty()) {
            GTEST_SKIP() << g_noDisplay;
        }
        ReviewFixture::SetUp();
    }
    void TearDown() override
    {
        if (g_noDisplay.empty()) {
            ReviewFixture::TearDown();
        }
    }

    // The windows shown now fit their screen; `what` names the step.
    void fits(const char* what)
    {
        for (const std::string& misfit : m_census->misfits()) {
            ADD_FAILURE() << what << ": " << misfit;
        }
    }

    // The question is centred over the window it belongs to, frames to frames, where the
    // window manager has put them (the toolkit can be told a window's frame late, or never);
    // `what` names the step.
    void overItsWindow(QWidget* question, QWidget* window, const char* what)
    {
        ASSERT_NE(nullptr, question);
        const double scale = question->devicePixelRatioF();
        // rounding of the scale and of a frame's halves: 4 points, in twice the pixels
        const int slack = static_cast<int>(std::ceil(2 * 4 * scale));
        std::optional<ServerFrame> box;
        std::optional<ServerFrame> over;
        const bool centred = lv::plat::MainLoop::runUntil(
            [&] {
                box = serverFrame(question->winId());
                over = serverFrame(window->winId());
                return box && over && box->framed && over->framed &&
                       std::abs(box->centreX2() - over->centreX2()) <= slack &&
                       std::abs(box->centreY2() - over->centreY2()) <= slack;
            },
            scaled(std::chrono::milliseconds{10000}));
        EXPECT_TRUE(centred) << what << ": " << text(box) << " over " << text(over)
                             << " (screen pixels)";
    }

    static std::string text(const std::optional<ServerFrame>& f)
    {
        if (!f) {
            return "not on the screen";
        }
        return std::to_string(f->x) + "," + std::to_string(f->y) + " " + std::to_string(f->width) +
               "x" + std::to_string(f->height) + (f->framed ? "" : " unframed");
    }

    void openEveryWindow()
    {
        m_census = std::make_unique<WindowCensus>(true);
        plug(kScanner);
        // the scan window and its panel, the multi-feed review of a real run
        ASSERT_EQ(0, ui->openScanWindow(2));
        fits("scan window");
        ui->openContinueScanWindow(lv::app::kUIErrContinueScan, 0);
        fits("continue-scan panel");
        ui->closeContinueScanWindow();
        ui->closeScanWindow();
        LvMultiFeedWndController* review = nullptr;
        ASSERT_NO_FATAL_FAILURE(scanUntilTheReview(&review));
        fits("multi-feed review");
        review->finishButton()->click();
        ASSERT_TRUE(review->sheet().isWindowOpenning());
        fits("multi-feed review's question");
        overItsWindow(review->sheet().window(), review->window(), "multi-feed review's question");
        review->sheet().window()->findChild<QPushButton*>("m_btnButton1")->click();
        ASSERT_TRUE(jobEnded());

        // the error window in both forms, and the alerts of a job's end
        for (const auto& [code, pages] : {std::pair<std::uint32_t, std::uint32_t>{0xd0040005, 1},
                                          std::pair<std::uint32_t, std::uint32_t>{0xd0040015, 0}}) {
            ASSERT_EQ(0, ui->openScanWindow(2));
            sc->job().setScanOrProcessing(true);
            sc->job().setPageCount(pages);
            sc->job().setScannedPaperCount(static_cast<std::int32_t>(pages) + 1);
            sc->job().setLastReturn(code);
            ui->doScanError();
            ASSERT_TRUE(ui->isErrorWindowOpenning());
            fits("error window");
            if (pages != 0) {
                // Finish asks whether to delete the pages scanned so far; Cancel goes back
                lv::ui::LvErrorMessageWndController& error = *presenter->errorWindow();
                error.stopAction();
                ASSERT_TRUE(error.sheet().isWindowOpenning());
                overItsWindow(error.sheet().window(), error.window(), "error window's question");
                error.sheet().window()->findChild<QPushButton*>("m_btnButton2")->click();
                ASSERT_TRUE(ui->isErrorWindowOpenning());
            }
            presenter->errorWindow()->closeWindow();
            QApplication::processEvents();
        }
        const fs::path file = m_saveFolder / "Scan.pdf";
        for (const std::int32_t n : {81, 83}) {
            writeText(file, "%PDF-1.4\n");
            sc->job().setResultFiles({file});
            sc->job().setScanOrProcessing(true);
            ui->doWithError(n, static_cast<std::uint32_t>(n));
            ASSERT_TRUE(presenter->alertWindow()->isWindowOpenning());
            fits("alert window");
            presenter->alertWindow()->denyAction();
            QApplication::processEvents();
        }
        writeText(file, "%PDF-1.4\n");
        sc->job().setResultFiles({file});
        ASSERT_EQ(0, NConfigMethods::OpenConfig(0));
        ASSERT_EQ(0, NConfigMethods::SetCropReport(1));
        NConfigMethods::CloseConfig();
        ASSERT_TRUE(ui->openCropWindow());
        fits("crop report");
        presenter->cropWindow()->okButton()->click();
        ui->openWaitMacOCRWindow(1);
        fits("wait window");
        ui->closeWaitMacOCRWindow();
        {
            const fs::path in = m_home.root() / "in.pdf";
            QPdfWriter writer(QString::fromStdString(in.string()));
            QPainter painter(&writer);
            painter.end();
            ui->openSearchablePDFWindow({in}, {m_saveFolder / "Searchable.pdf"});
            fits("searchable-PDF window");
            ui->closeSearchablePDFWindow();
        }

        // the menus' windows; the versions window lists the application and its plug-in
        {
            const fs::path bundle = mainBundle();
            Value info = readPlist(bundle / "Contents/Info.plist");
            (*info.asDict())["CFBundleVersion"] = "1.2.3";
            writePlist(bundle / "Contents/Info.plist", info);
            const fs::path plugIn = bundle / "Contents/PlugIns/P2IPAIRSET.bundle/Contents";
            writePlist(plugIn / "Info.plist", Value(Dict{{"CFBundleVersion", "2.0"},
                                                         {"CFBundleExecutable", "P2IPAIRSET"}}));
            writeText(plugIn / "MacOS/P2IPAIRSET", "module");
        }
        ui->openWindow(WindowId::About);
        lv::ui::LvAboutWndController& about = *presenter->aboutWindow();
        fits("about");
        saveArtefact(about.window(), (m_shots + "about.png").c_str());
        auto* box = about.window()->findChild<QFrame*>("m_box");
        ASSERT_NE(nullptr, box);
        EXPECT_EQ(std::vector<std::string>{}, lostEdges(box)) << "the about window's link box";
        about.window()->findChild<QPushButton*>("m_btnDetail")->click();
        QApplication::processEvents();
        fits("file versions");
        saveArtefact(about.fileVersions().window(), (m_shots + "file-versions.png").c_str());
        {
            auto* table = about.fileVersions().window()->findChild<QTableWidget*>();
            ASSERT_NE(nullptr, table);
            ASSERT_EQ(2, table->rowCount());
            // the rows inside the table, and the table's frame drawn all round
            const QRect last = table->visualRect(table->model()->index(1, 0));
            EXPECT_LE(last.bottom(), table->viewport()->height()) << "the versions table";
            QWidget* frame = table->frameShape() != QFrame::NoFrame ? table : table->parentWidget();
            EXPECT_EQ(std::vector<std::string>{}, lostEdges(frame)) << "the versions table";
        }
        about.fileVersions().closeWindow();
        about.closeWindow();
        for (const WindowId id :
             {WindowId::Consumables, WindowId::Preferences, WindowId::ProfileManager}) {
            ui->openWindow(id);
            ASSERT_TRUE(presenter->isOpen(id));
            fits("menu window");
            if (id == WindowId::Consumables) {
                presenter->consumablesWindow()->closeWindow();
            } else if (id == WindowId::Preferences) {
                presenter->preferencesWindow()->closeWindow();
            } else {
                (void)presenter->managerWindow()->closeWndAction();
            }
            QApplication::processEvents();
        }
        ui->openClickMenu();
        fits("click menu");
        presenter->clickMenu()->cancelAction();
        m_state.m_bHopdeck = 1;
        ui->openQMPopWindow();
        fits("pop window");
        ui->closeQMPopWindow();
        m_state.m_bHopdeck = 0;

        // the settings window, every tab, and the option windows it opens
        ASSERT_EQ(0, NConfigMethods::OpenConfig(sc->hardWareType()));
        ASSERT_EQ(0, NConfigMethods::SetConfig(kCfgShowContentView, 1L));
        ASSERT_EQ(0, NConfigMethods::SaveConfig());
        NConfigMethods::CloseConfig();
        ui->openWindow(WindowId::Settings);
        ASSERT_TRUE(presenter->isOpen(WindowId::Settings));
        lv::ui::LvMainWndController& w = *presenter->mainWindowController();
        for (int tab = lv::ui::kTabApplication; tab < lv::ui::kTabCount; ++tab) {
            w.tabSwitch(tab);
            fits("settings window");
        }
        ASSERT_EQ(0, w.openFileNameSetWindow());
        fits("file name format");
        w.fileNameSetWindow().closeWindow();
        ASSERT_EQ(0, w.openFileFormatOptionWindow());
        fits("file format");
        w.fileFormatWindow().closeWindow();
        ASSERT_EQ(0, w.openReadModeOptionWindow());
        fits("read mode");
        w.readModeWindow().closeWindow();
        ASSERT_EQ(0, w.openCustomSizeWindow());
        w.customSizeWindow().addButton()->click();
        fits("custom sizes");
        w.customSizeWindow().addWindow().closeWindow();
        w.customSizeWindow().closeWindow();
        ASSERT_EQ(0, w.openAppListWindow());
        w.appListWindow().addButton()->click();
        fits("applications");
        w.appListWindow().addWindow().closeWindow();
        w.appListWindow().closeWindow();
        QApplication::processEvents();
        w.paperSizeView().a3Action();
        if (w.carrierSheetWindowOpen()) {
            lv::ui::LvCarrierSheetWndController& sheet = w.carrierSheetWindow();
            sheet.modeBox()->activated(1);
            sheet.customButton()->click();
            sheet.customSizeWindow().addButton()->click();
            fits("carrier sheet");
            sheet.customSizeWindow().addWindow().closeWindow();
            sheet.customSizeWindow().closeWindow();
            sheet.closeWindow();
            QApplication::processEvents();
        }
        auto* profiles = w.window()->findChild<QComboBox*>("m_btnScanSetting");
        ASSERT_NE(nullptr, profiles);
        profiles->activated(profiles->count() - 2);
        fits("save settings");
        w.saveSettingWindow().closeWindow();
        QApplication::processEvents();
        w.closeWindow();
        QApplication::processEvents();
        for (const std::string& name : m_census->seen()) {
            std::cout << "  " << name << "\n";
        }
        EXPECT_GE(m_census->seen().size(), 20u) << "the windows this test opens";
        m_census.reset();
    }

    std::unique_ptr<WindowCensus> m_census;
    // the pictures' names begin with the screen
    const std::string m_shots = "fit-" + std::to_string(Width) + "x" + std::to_string(Height) +
                                "-" + std::to_string(ScalePercent) + "-";
};

using ManagerWindowsOn1280x800At125 = ManagerWindowsOn<1280, 800, 125>;
using ManagerWindowsOn1024x768At100 = ManagerWindowsOn<1024, 768, 100>;

TEST_F(ManagerWindowsOn1280x800At125, EveryWindowFitsTheScreen) { openEveryWindow(); }

TEST_F(ManagerWindowsOn1024x768At100, EveryWindowFitsTheScreen) { openEveryWindow(); }

}  // namespace

}  // namespace lv::test
