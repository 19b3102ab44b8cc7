// The multi-feed review under the offscreen platform, against the real coordinator, scan
// controller, scan job and settings stores, and a simulated scanner that reports a
// multi-feed: the strip of the last sheets with its numbers, marks and fills, and what each
// way out does to the job's sheets, files, counters and result.
#include "JobWindowsFixture.h"

#include "lvplat/LvSheetWndController.h"
#include "lvui/MultiFeedViews.h"

#include <QCheckBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <gtest/gtest.h>

#include <array>

namespace lv::test {

namespace {

// A K6600 whose sheet `fault` is fed together with another; `sheets` sheets of `size` (in
// pixels at 150 dpi) in the feeder.
std::string multiFeedStack(int sheets, int fault, const std::string& size = "1240x1754")
{
    std::string script = "model 0x11A2\ncycle 50\nwarmup 50\n";
    for (int i = 0; i < sheets; ++i) {
        // bars and a gradient: pages whose way up nothing could tell (lines of blocks) would be
        // named at the job's end, and that report is not what these tests look at
        script +=
            std::string("sheet pattern:") + (i % 2 == 0 ? "gradient:" : "bars:") + size + " -\n";
    }
    script += "fault multifeed " + std::to_string(fault) + "\n";
    return script;
}

class MultiFeedFixture : public ReviewFixture
{
};

// Pink (the multi-fed sheet's three cells) or blue (a kept sheet) at a point of the strip.
bool pinkAt(const QImage& image, QPoint at)
{
    const QColor c = image.pixelColor(at);
    return c.red() > 200 && c.red() > c.green() + 50 && c.red() > c.blue() + 40;
}

bool blueAt(const QImage& image, QPoint at)
{
    const QColor c = image.pixelColor(at);
    return c.blue() > 200 && c.blue() > c.red() + 40;
}

TEST_F(MultiFeedFixture, FourteenSheetsShowTheLastElevenNumberedOnAndTheMarkTakesTheSheetOut)
{
    plug(multiFeedStack(16, 14, "620x877"));  // small sheets: sixteen of them scan fast
    LvMultiFeedWndController* review = nullptr;
    ASSERT_NO_FATAL_FAILURE(scanUntilTheReview(&review));
    LvMultiFeedWndController& w = *review;
    ASSERT_EQ(14u, sc->job().sheets().count());
    lv::ui::LvMultiFeedImageListView& strip = *w.strip();
    const std::vector<lv::ui::LvMultiFeedThumbnail>& shown = strip.getArrImgList();
    ASSERT_EQ(11u, shown.size()) << "sheets 4-14";
    EXPECT_EQ(3, strip.startDrawImage());
    EXPECT_EQ(2, shown.back().nImgStatus);
    EXPECT_FALSE(w.continueButton()->isHidden());
    EXPECT_TRUE(w.continueButton()->isEnabled());
    EXPECT_TRUE(w.repeatBox()->isHidden()) << "no repeated sheets";
    EXPECT_EQ(w.finishButton()->text().toStdString(),
              lv::plat::localizedString("MultiFeedFinishScan").value());
    const QImage before = drawnStrip(w);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(static_cast<std::int32_t>(i) + 4, shown[i].nImgIndex) << i;
    }
    EXPECT_EQ(14, strip.labelTotal());
    // the strip ends with the multi-fed sheet in view
    EXPECT_EQ(w.stripScroller()->horizontalScrollBar()->maximum(),
              w.stripScroller()->horizontalScrollBar()->value());
    const QRect cell = w.templateFrame("m_viewImageBack");
    const int lastX = cell.x() + 10 * cell.width();
    const QPoint cellBottom(4, cell.bottom() - 3);
    EXPECT_TRUE(pinkAt(before, QPoint(lastX, 0) + cellBottom)) << "the multi-fed sheet";
    EXPECT_TRUE(pinkAt(before, QPoint(lastX + 2 * cell.width(), 0) + cellBottom))
        << "its panel's cells";
    EXPECT_TRUE(blueAt(before, QPoint(cell.x() + 9 * cell.width(), 0) + cellBottom))
        << "a kept sheet";
    saveArtefact(w.window(), "multi-feed-window.png");
    before.save(
        QString::fromStdString((fs::path(LV_ARTEFACT_DIR) / "multi-feed-strip.png").string()));

    // a click on the keep area with nothing marked changes nothing; delete marks the sheet
    clickStrip(w, strip.keepArea());
    EXPECT_FALSE(strip.multiDelete());
    clickStrip(w, strip.deleteArea());
    EXPECT_TRUE(strip.multiDelete());
    const QImage marked = drawnStrip(w);
    EXPECT_EQ(13, strip.labelTotal()) << "every other page's total falls by one";
    EXPECT_FALSE(pinkAt(marked, QPoint(lastX, 0) + cellBottom)) << "the mark dims the sheet";
    EXPECT_TRUE(blueAt(marked, QPoint(cell.x() + 9 * cell.width(), 0) + cellBottom));
    marked.save(QString::fromStdString(
        (fs::path(LV_ARTEFACT_DIR) / "multi-feed-strip-marked.png").string()));
    saveArtefact(w.window(), "multi-feed-window-marked.png");
    // keep takes the mark back
    clickStrip(w, strip.keepArea());
    EXPECT_FALSE(strip.multiDelete());
    EXPECT_EQ(14, strip.labelTotal());
}

// What each way out of the review does: the multi-fed (third) sheet kept or deleted, then
// the job continued with the sheets still in the feeder (the fourth was not fed once the
// third's flag came, so it is scanned too) or finished with the pages kept (the delete
// question answered No), or every page deleted (Yes).
struct WayOut
{
    const char* name;
    bool markDelete;
    const char* action;  // "continue", "finish" (No), "discard" (Yes)
    bool deleteFileMode;
    int pages;  // of the one result PDF; 0: no result
};

class MultiFeedWayOutTest : public MultiFeedFixture, public ::testing::WithParamInterface<WayOut>
{
};

TEST_P(MultiFeedWayOutTest, ActsOnTheJobsOwnSheetsAndHeldPage)
{
    const WayOut& c = GetParam();
    DELETE_FILE_MODE = c.deleteFileMode ? 1 : 0;
    plug(multiFeedStack(5, 3));
    LvMultiFeedWndController* review = nullptr;
    ASSERT_NO_FATAL_FAILURE(scanUntilTheReview(&review));
    LvMultiFeedWndController& w = *review;
    ASSERT_EQ(3u, sc->job().sheets().count());
    const std::uint32_t pagesBefore = sc->job().pageCount();
    EXPECT_EQ(2u, pagesBefore) << "the multi-fed sheet's page waits";
    const std::int32_t fedBefore = sc->job().scannedPaperCount();
    const std::int32_t runsBefore = sc->job().runSheetCount();
    // the multi-fed sheet's record names six files
    std::array<fs::path, 6> files;
    for (std::size_t i = 0; i < files.size(); ++i) {
        files[i] = m_home.root() / ("sheet3-file" + std::to_string(i));
        writeText(files[i], "x");
    }
    ASSERT_TRUE(sc->job().sheets().update(2, [&files](LV_SHEET_IMG& s) {
        s.frontPageFile = files[0];
        s.backPageFile = files[1];
        s.frontCardFile = files[2];
        s.backCardFile = files[3];
        if (!s.frontPreviewFile.empty()) {
            fs::copy_file(s.frontPreviewFile, files[4], fs::copy_options::overwrite_existing);
        }
        s.frontPreviewFile = files[4];
        s.backPreviewFile = files[5];
    }));
    if (c.markDelete) {
        clickStrip(w, w.strip()->deleteArea());
        ASSERT_TRUE(w.strip()->multiDelete());
    }
    const std::string action = c.action;
    if (action == "continue") {
        w.continueButton()->click();
        EXPECT_FALSE(presenter->isOpen(lv::coord::WindowId::MultiFeed));
        EXPECT_EQ(c.markDelete ? 2u : 3u, sc->job().sheets().count());
        EXPECT_EQ(runsBefore + (c.markDelete ? 1 : 0), sc->job().runSheetCount())
            << "a deleted multi-fed sheet makes the next run a continued one";
        if (!c.markDelete) {
            LV_SHEET_IMG kept;
            ASSERT_TRUE(sc->job().sheets().read(2, &kept));
            EXPECT_EQ(1, kept.status);
            EXPECT_EQ(pagesBefore + 1, sc->job().pageCount()) << "the held page was saved";
            EXPECT_EQ(fedBefore + 1, sc->job().scannedPaperCount());
        }
    } else {
        w.finishButton()->click();
        ASSERT_TRUE(w.sheet().isWindowOpenning()) << "the delete question";
        saveArtefact(w.window(), "multi-feed-delete-question.png");
        const char* answer = action == "discard" ? "m_btnButton1" : "m_btnButton3";
        w.sheet().window()->findChild<QPushButton*>(answer)->click();
    }
    // a deleted sheet's six files go (they stay in delete-file mode); a kept one's stay for
    // the next run
    if (c.markDelete || action == "continue") {
        const bool gone = c.markDelete && !c.deleteFileMode;
        for (const fs::path& f : files) {
            EXPECT_EQ(!gone, fs::exists(f)) << f;
        }
    }
    ASSERT_TRUE(jobEnded()) << "status " << ui->monitorStatus();
    const std::vector<fs::path> out = results();
    if (c.pages == 0) {
        EXPECT_TRUE(out.empty());
        return;
    }
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(c.pages, pdfPages(out[0]));
}

INSTANTIATE_TEST_SUITE_P(
    Choices, MultiFeedWayOutTest,
    ::testing::Values(WayOut{"KeepAndContinue", false, "continue", false, 5},
                      WayOut{"DeleteAndContinue", true, "continue", false, 4},
                      WayOut{"DeleteAndContinueInDeleteFileMode", true, "continue", true, 4},
                      WayOut{"KeepAndFinish", false, "finish", false, 3},
                      WayOut{"DeleteAndFinish", true, "finish", false, 2},
                      WayOut{"DiscardEverything", false, "discard", false, 0}),
    [](const ::testing::TestParamInfo<WayOut>& test) { return std::string(test.param.name); });

// Sheets found to repeat earlier ones, without a multi-feed: the review offers only OK (with
// Return), removes the repeats unless the box is cleared, and scrolls a repeat into the
// middle of five. A one-sided job offers no backs.
TEST_F(MultiFeedFixture, RepeatsAloneAreOfferedForRemovalWithOK)
{
    plug(multiFeedStack(2, 2));
    const fs::path preview = m_home.root() / "page.png";
    QImage page(120, 170, QImage::Format_RGB32);
    page.fill(Qt::white);
    ASSERT_TRUE(page.save(QString::fromStdString(preview.string())));
    for (int i = 0; i < 8; ++i) {
        LV_SHEET_IMG sheet;
        sheet.status = i == 5 ? 4 : 1;
        sheet.frontPreviewFile = preview;
        sc->job().sheets().put(sheet, static_cast<std::size_t>(i) + 1);
    }
    sc->job().setNowScanType(kScanSimplex);
    ASSERT_EQ(0, presenter->open(lv::coord::WindowId::MultiFeed));
    LvMultiFeedWndController& w = *presenter->multiFeedWindow();
    EXPECT_TRUE(w.continueButton()->isHidden());
    EXPECT_TRUE(w.finishButton()->isDefault()) << "Return finishes";
    EXPECT_EQ(lv::plat::localizedString("MultiFeedOK").value(),
              w.finishButton()->text().toStdString());
    EXPECT_FALSE(w.repeatBox()->isHidden());
    EXPECT_TRUE(w.repeatBox()->isChecked());
    EXPECT_FALSE(w.faceOrBack()->isTabEnabled(1)) << "a one-sided job has no backs";
    lv::ui::LvMultiFeedImageListView& strip = *w.strip();
    EXPECT_EQ(8u, strip.getArrImgList().size());
    EXPECT_EQ(7, strip.labelTotal()) << "the repeat is taken out";
    const int cellWidth = w.templateFrame("m_viewImageBack").width();
    EXPECT_EQ(3 * cellWidth, w.stripScroller()->horizontalScrollBar()->value())
        << "the repeat in the middle of five";
    (void)drawnStrip(w);
    EXPECT_EQ(0, strip.getArrImgList()[5].nImgIndex) << "the removed repeat has no number";
    EXPECT_EQ(6, strip.getArrImgList()[6].nImgIndex);
    saveArtefact(w.window(), "multi-feed-repeats.png");
    w.repeatBox()->setChecked(false);
    (void)drawnStrip(w);
    EXPECT_EQ(8, strip.labelTotal());
    EXPECT_EQ(6, strip.getArrImgList()[5].nImgIndex);
    presenter->close(lv::coord::WindowId::MultiFeed);
    EXPECT_EQ(kStatusIdle, ui->monitorStatus());
}

TEST(MultiFeedStrip, TheHalfOfAUnitedCarrierSheetFollowsItsRotationAndOrder)
{
    // rows: front with order 1 (or back with order 2), front with order 2 (or back with 1)
    const int first[4] = {1, 2, 0, 3};
    const int second[4] = {0, 3, 1, 2};
    for (int rotate = 0; rotate < 4; ++rotate) {
        SCOPED_TRACE(rotate);
        EXPECT_EQ(first[rotate], lv::ui::getShowPosition(0, rotate, 1));
        EXPECT_EQ(first[rotate], lv::ui::getShowPosition(1, rotate, 2));
        EXPECT_EQ(second[rotate], lv::ui::getShowPosition(0, rotate, 2));
        EXPECT_EQ(second[rotate], lv::ui::getShowPosition(1, rotate, 1));
        EXPECT_EQ(0, lv::ui::getShowPosition(0, rotate, 3));
        EXPECT_EQ(0, lv::ui::getShowPosition(2, rotate, 1));
    }
}

}  // namespace

}  // namespace lv::test
