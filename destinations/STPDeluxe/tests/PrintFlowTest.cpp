// The print destination's run in PrintRelay, offscreen, with a scripted print panel that
// prints to a PDF file: JPEG files converted and printed in the rule's layout (checked on the
// pages pdftoppm renders), the choices kept, the scanned and temporary files removed, the code
// reported over the session bus and PrintRelay ended (at once, or after the Zarer Aror's
// answer); a cancelled print asks and can go back to the panel; every failure reports 1.
#include "PrintFixture.h"

#include "lvdestcommon/JpegPdf.h"
#include "lvdesttest/DeleteQuestion.h"
#include "lvdesttest/FakeHopdeck.h"
#include "lvplat/MainLoop.h"
#include "lvplat/Paths.h"
#include "lvplat/PdfPages.h"
#include "lvplat/PropertyList.h"
#include "lvplat/Volume.h"
#include "lvprint/PrintFiles.h"
#include "lvprint/STPParcel.h"
#include "lvstpdeluxe/DeluxePrintEngine.h"
#include "lvtest/FixedVolume.h"
#include "lvtest/TimeScale.h"

#include <QCheckBox>
#include <QPageLayout>
#include <QPrinter>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

namespace {

namespace fs = std::filesystem;
using lv::plist::Value;

// What the user does in one showing of the panel.
struct PanelStep
{
    // What run() returns for this showing: true prints, false is the user's cancel.
    bool print = true;
    // Called with the first tab while the panel is showing, to click its controls or look at the
    // files of the run. May be empty.
    std::function<void(QWidget* tab)> before;
};

// Prints to a PDF file on A4 paper whose imageable area is 559 x 783 points.
class ScriptedPanel final : public lv::stpdeluxe::PrintPanel
{
public:
    // The counter is passed in because the panel itself is moved into the engine, where the test
    // can no longer ask it. It must outlive the panel.
    ScriptedPanel(fs::path output, std::deque<PanelStep> steps, int* runs)
        : m_output(std::move(output)), m_steps(std::move(steps)), m_runs(runs)
    {
    }
    // Sets up the printer on every showing, even one that is cancelled, and then plays the next
    // step of the script.
    bool run(QPrinter& printer, const std::vector<QWidget*>& tabs, int /*pageCount*/) override
    {
        ++*m_runs;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(m_output.string()));
        // The margins yield the imageable area: A4 is 595 x 842 points, less 2 x 18 across gives
        // 559, and less 2 x 29.5 down gives 783.
        printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                          QMarginsF(18, 29.5, 18, 29.5), QPageLayout::Point));
        // A showing beyond the script counts as a cancel, so an unexpected reopening ends in a
        // wrong run count and not in a crash.
        if (m_steps.empty()) {
            return false;
        }
        // The step is copied out because pop_front() destroys the element in the queue.
        PanelStep step = m_steps.front();
        m_steps.pop_front();
        if (step.before) {
            step.before(tabs.front());
        }
        return step.print;
    }

private:
    fs::path m_output;
    std::deque<PanelStep> m_steps;
    int* m_runs;
};

// The fixture plays the host that loaded the print destination: the parcel gets m_host, whose
// callback counts the requests to end PrintRelay. Both counters live as long as the test and add
// up over several parcels.
class PrintRelayRun : public lv::printtest::PrintFixture
{
protected:
    PrintRelayRun() : m_manager(stageManagerName()) {}

    // Builds a fresh parcel with its own engine and scripted panel. Each call also stages
    // PrintRelay with the default setting file.
    std::unique_ptr<lv::print::STPParcel> parcel(std::deque<PanelStep> steps)
    {
        auto panel = std::make_unique<ScriptedPanel>(output(), std::move(steps), &m_panelRuns);
        return std::make_unique<lv::print::STPParcel>(
            &m_host, std::make_unique<lv::stpdeluxe::DeluxePrintEngine>(std::move(panel)),
            printRelayHost());
    }
    fs::path output() const { return m_home.root() / "job.pdf"; }
    fs::path tempFolder() const
    {
        fs::path folder;
        EXPECT_EQ(0, lv::paths::privateTempDir(&folder));
        return folder / lv::print::kTempFolderName;
    }
    // Runs the main loop until at least n reports have come in, and returns false after the scaled
    // 10 seconds. The count covers the whole life of the fake, not the latest run alone.
    bool waitForReports(const lv::desttest::FakeHopdeck& hopdeck, std::size_t n)
    {
        return lv::plat::MainLoop::runUntil([&] { return hopdeck.reports().size() >= n; },
                                            lv::test::scaled(std::chrono::milliseconds{10000}));
    }
    // The host structure takes a plain function pointer, so this is static and gets the fixture
    // back from the context stored in m_host.
    static void terminate(void* context) { ++static_cast<PrintRelayRun*>(context)->m_terminated; }

    std::string m_manager;
    LvDestinationHost m_host{sizeof(LvDestinationHost), this, nullptr, &PrintRelayRun::terminate};
    int m_terminated = 0;
    int m_panelRuns = 0;
};

// A PDF page's size and whether its file holds the JPEG's bytes unchanged.
void expectConverted(const fs::path& pdf, const fs::path& jpeg, double w, double h)
{
    const std::unique_ptr<lv::plat::PdfPages> doc = lv::plat::PdfPages::open(pdf);
    // An ASSERT here leaves this helper only; the calling test goes on with its next statement.
    ASSERT_TRUE(doc && doc->pageCount() == 1) << pdf;
    const std::optional<QSizeF> size = doc->pageSize(0);
    ASSERT_TRUE(size.has_value()) << pdf;
    EXPECT_NEAR(w, size->width(), 0.01) << pdf;
    EXPECT_NEAR(h, size->height(), 0.01) << pdf;
    const std::vector<std::uint8_t> pdfBytes = lv::printtest::readBytes(pdf);
    const std::vector<std::uint8_t> jpegBytes = lv::printtest::readBytes(jpeg);
    // Finding the JPEG's bytes as one unbroken run shows that the picture was embedded as it was
    // and not compressed again.
    EXPECT_NE(pdfBytes.end(),
              std::search(pdfBytes.begin(), pdfBytes.end(), jpegBytes.begin(), jpegBytes.end()))
        << pdf << " holds the JPEG data unchanged";
}

void expectBox(const QRect& box, double left, double top, double right, double bottom)
{
    // points at 36 dpi: half a pixel each; a pixel of tolerance for edges
    EXPECT_NEAR(left / 2, box.left(), 1.5);
    EXPECT_NEAR(top / 2, box.top(), 1.5);
    // QRect's right() is the last pixel inside, so 1 is added to get the edge. A bottom edge of
    // 812.5 points is expected at 406.25 pixels.
    EXPECT_NEAR(right / 2, box.right() + 1, 1.5);
    EXPECT_NEAR(bottom / 2, box.bottom() + 1, 1.5);
}

TEST_F(PrintRelayRun, ThreeJpegsPrintInTheLayoutAndTheZarerArorsAnswerEndsPrintRelay)
{
    // Launch mode 2 is the one in which PrintRelay stays until its report is answered; the tests
    // with mode 1 see it end at once. Saving starts switched on, so that the click in the panel
    // switches it off.
    writeSetting(2, 1);
    lv::desttest::FakeHopdeck hopdeck(false, m_manager);
    ASSERT_TRUE(hopdeck.listening());
    const std::vector<std::string> jpegs = {(scans() / "a4.jpg").string(),
                                            (scans() / "wide.JPEG").string(),
                                            (scans() / "small.jpg").string()};
    // The sizes lead to the page sizes checked below: 2480 pixels at 300 dpi are 2480 x 72 / 300 =
    // 595.2 points, 3508 are 841.92, and 600 are 144. The marker on the wide page shows which way
    // it was turned.
    lv::printtest::writeJpeg(jpegs[0], 2480, 3508, 300, QColor(128, 128, 128));
    lv::printtest::writeJpeg(jpegs[1], 3508, 2480, 300, QColor(128, 128, 128), 400);
    lv::printtest::writeJpeg(jpegs[2], 600, 600, 300, QColor(128, 128, 128));
    auto run = parcel({{true, [&](QWidget* tab) {
                            // The converted files are checked from inside the panel because the
                            // temporary folder exists during the run and is gone once initial()
                            // returns.
                            const fs::path folder = tempFolder();
                            expectConverted(folder / "a4.pdf", jpegs[0], 595.2, 841.92);
                            expectConverted(folder / "wide.pdf", jpegs[1], 841.92, 595.2);
                            expectConverted(folder / "small.pdf", jpegs[2], 144, 144);
                            tab->findChild<QCheckBox*>("m_btnScale")->click();     // on
                            tab->findChild<QCheckBox*>("m_btnSaveFile")->click();  // off
                        }}});
    EXPECT_EQ(0, run->initial(jpegs, 1, false, nullptr));
    EXPECT_EQ(1, m_panelRuns);
    EXPECT_TRUE(m_alerts.requests().empty()) << m_alerts.requests()[0].message;

    const std::vector<QImage> pages = lv::printtest::renderPages(output(), 36);
    ASSERT_EQ(3u, pages.size());
    fs::create_directories(LV_ARTEFACT_DIR);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        (void)pages[i].save(QString(LV_ARTEFACT_DIR "/job-page-%1.png").arg(i + 1));
    }
    // The height limits the scale: 595.2 x 783 / 841.92 is about 553.5 points, which leaves about
    // 2.7 points free on each side of the 559 wide area.
    const double a4w = 595.2 * 783 / 841.92;  // 783/842 of the A4 page
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(QSize(298, 421), pages[static_cast<std::size_t>(i)].size());  // A4 paper
        // The turned landscape page has the same outline as the portrait one, so both share one
        // expectation. The bottom edge is 29.5 + 783 = 812.5.
        expectBox(lv::printtest::inkBox(pages[static_cast<std::size_t>(i)]), 18 + (559 - a4w) / 2,
                  29.5, 18 + (559 + a4w) / 2, 812.5);
    }
    // the landscape page is turned: its top-left marker is at the paper's bottom left
    const QImage gray = pages[1].convertToFormat(QImage::Format_Grayscale8);
    // The marker's 96 points shrink to about 89, or 45 pixels at 36 dpi. It thus covers roughly x
    // 10 to 55 and y 362 to 406, which includes (14, 400), while (14, 20) shows the gray fill.
    EXPECT_LT(qGray(gray.pixel(14, 400)), 60);
    EXPECT_GT(qGray(gray.pixel(14, 20)), 60);
    // The 144 point square keeps its size although scaling is on, and sits in the middle of the
    // imageable area: 18 + 559 / 2 = 297.5, less and plus 72, gives 225.5 and 369.5.
    expectBox(lv::printtest::inkBox(pages[2]), 225.5, 349, 369.5, 493);  // not enlarged

    // the choices are kept, the JPEGs and the temporary folder are gone
    Value own;
    ASSERT_EQ(
        0, lv::plist::readFile(lv::paths::preferencesDir() / lv::print::kPrintSettingsFile, &own));
    // The first value was changed by the click on m_btnScale; the next two are defaults that the
    // run left as they were.
    EXPECT_EQ(1, *own.find("STPMagnification")->asInt());
    EXPECT_EQ(1, *own.find("STPAutoRotate")->asInt());
    EXPECT_EQ(1, *own.find("STPCentering")->asInt());
    Value setting;
    ASSERT_EQ(0, lv::plist::readFile(lv::paths::preferencesDir() / lv::print::kDefaultSettingFile,
                                     &setting));
    // The save choice goes to the destination's setting file and not to the print settings, and
    // LaunchMode beside it is untouched.
    EXPECT_EQ(0, *setting.find("Lumivane Settings")->find("STPSaveFile")->asInt());
    EXPECT_EQ(2, *setting.find("LaunchMode")->asInt());
    for (const std::string& jpeg : jpegs) {
        // The scans are removed because saving was switched off in the panel; the setting file had
        // it on when the run began.
        EXPECT_FALSE(fs::exists(jpeg)) << jpeg;
    }
    EXPECT_FALSE(fs::exists(tempFolder()));

    ASSERT_TRUE(waitForReports(hopdeck, 1));
    // A report without a code becomes -1, which fails the comparison and does not throw.
    EXPECT_EQ(0, hopdeck.reports()[0].code.value_or(-1));
    EXPECT_EQ("jp.co.orv.Lumivane.STPApp", hopdeck.reports()[0].bundleId);
    EXPECT_EQ(0, m_terminated) << "PrintRelay waits for the Zarer Aror";
    ASSERT_TRUE(hopdeck.answer());
    // The answer arrives over the bus, so the main loop has to run before the terminate callback
    // can be called.
    ASSERT_TRUE(lv::plat::MainLoop::runUntil([&] { return m_terminated > 0; },
                                             lv::test::scaled(std::chrono::milliseconds{10000})));
    EXPECT_EQ(1, m_terminated);
}

TEST_F(PrintRelayRun, CancelAsksAndItsCancelReopensThePanel)
{
    writeSetting(1, 1);
    lv::desttest::FakeHopdeck hopdeck(false, m_manager);
    const std::string pdf = (scans() / "scan.pdf").string();
    lv::printtest::writeJpeg(scans() / "scan.jpg", 300, 300, 300, Qt::gray);
    // The scan is handed over as a PDF here, which is made from a JPEG with the destination's own
    // conversion.
    ASSERT_EQ(0, lv::print::convertSingleJPG(scans() / "scan.jpg", pdf));
    m_alerts.answerWith({3, 2});  // the question: Cancel, then No
    // The first cancel brings the question, whose Cancel reopens the panel; the second cancel
    // brings it again, and No ends the run. That makes two showings and two questions.
    auto run = parcel({{false, nullptr}, {false, nullptr}});
    // The call returns 0 although nothing was printed; the cancel shows in the reported code 1
    // below.
    EXPECT_EQ(0, run->initial({pdf}, 1, false, nullptr));
    EXPECT_EQ(2, m_panelRuns);
    ASSERT_EQ(2u, m_alerts.requests().size());
    EXPECT_EQ("The scanned files are in this folder:\n" + scans().string() +
                  "\nDo you want to delete the scanned files?",
              m_alerts.requests()[0].message);
    EXPECT_EQ((std::vector<std::string>{"Yes", "No", "Cancel"}), m_alerts.requests()[0].buttons);
    EXPECT_EQ("", lv::desttest::keysThatDelete(m_alerts.requests()[0], "Yes"));
    EXPECT_TRUE(fs::exists(pdf)) << "No keeps the files";
    ASSERT_TRUE(waitForReports(hopdeck, 1));
    EXPECT_EQ(1, hopdeck.reports()[0].code.value_or(-1));
    EXPECT_EQ(1, m_terminated) << "started by the manager: ends at once";
}

// Every failure reports and ends PrintRelay: 1, except a full disk, whose question settled what
// becomes of the scans (Yes deletes them), which reports 0 so that the Zarer Aror does not come
// back offering them.
TEST_F(PrintRelayRun, EveryFailureReportsItsCodeAndEndsPrintRelay)
{
    writeSetting(1, 1);
    lv::desttest::FakeHopdeck hopdeck(false, m_manager);
    lv::printtest::writeJpeg(scans() / "page.jpg", 300, 300, 300, Qt::gray);
    // The file exists so that its row is about the type and not about a missing file.
    std::ofstream(scans() / "page.tif") << "II*";
    lv::test::FixedVolume full(1024);
    // What initial() returns and what is reported are separate: the TIFF row returns 0 and reports
    // 1, while the full disk returns -13 and reports 0.
    const struct
    {
        const char* name;
        std::vector<std::string> files;
        bool fullDisk;
        int result;
        int reported;       // the "Return code" posted
        const char* alert;  // "" none
    } cases[] = {
        {"missing_file",
         {(scans() / "page.jpg").string(), (scans() / "gone.jpg").string()},
         false,
         -9,
         1,
         "\"%s/gone.jpg\" cannot be found."},
        {"no_files", {}, false, -1, 1, ""},
        {"tiff_is_not_printed", {(scans() / "page.tif").string()}, false, 0, 1, ""},
        {"full_disk_and_no",
         {(scans() / "page.jpg").string()},
         true,
         -13,
         0,
         "There is not enough free disk space to prepare the images.\nMake more space on the "
         "disk and scan again.\nDo you want to delete the scanned files?"},
    };
    // The fake, the alert port and the terminate counter serve all rows, so each row compares with
    // the count before it and not with fixed numbers.
    std::size_t reports = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t alertsBefore = m_alerts.requests().size();
        m_alerts.answerWith({2});  // "No" where a question comes
        lv::plat::setVolumeInfoForTesting(c.fullDisk ? &full : nullptr);
        const int terminatedBefore = m_terminated;
        // The script is empty because no row should get as far as the panel, which the run count
        // of 0 confirms.
        auto run = parcel({});
        EXPECT_EQ(c.result, run->initial(c.files, 1, false, nullptr));
        // Taken back before the checks, since a failing ASSERT would leave the test with the
        // global still pointing at the local volume.
        lv::plat::setVolumeInfoForTesting(nullptr);
        EXPECT_EQ(0, m_panelRuns);
        const std::vector<std::string> texts = shown();
        if (*c.alert == '\0') {
            EXPECT_EQ(alertsBefore, texts.size());
        } else {
            ASSERT_EQ(alertsBefore + 1, texts.size());
            std::string expected = c.alert;
            // The table cannot know the temporary folder, so its place is held by %s and filled in
            // here.
            if (auto at = expected.find("%s"); at != std::string::npos) {
                expected.replace(at, 2, scans().string());
            }
            EXPECT_EQ(expected, texts.back());
            if (c.fullDisk) {
                EXPECT_EQ("", lv::desttest::keysThatDelete(m_alerts.requests().back(), "Yes"));
            }
        }
        ASSERT_TRUE(waitForReports(hopdeck, ++reports));
        EXPECT_EQ(c.reported, hopdeck.reports().back().code.value_or(-1));
        EXPECT_EQ(terminatedBefore + 1, m_terminated);
        EXPECT_TRUE(fs::exists(scans() / "page.jpg")) << "nothing is deleted";
        EXPECT_FALSE(fs::exists(tempFolder()));
    }
}

TEST_F(PrintRelayRun, JpegsOfTheSameNameInTwoFoldersPrintAsTwoPages)
{
    writeSetting(1, 1);
    lv::desttest::FakeHopdeck hopdeck(false, m_manager);
    // Both files would convert to "1.pdf" in one temporary folder, so one could overwrite the
    // other. The two grays tell whether each page shows its own picture.
    lv::printtest::writeJpeg(scans() / "a/1.jpg", 300, 300, 300, QColor(40, 40, 40));
    lv::printtest::writeJpeg(scans() / "b/1.jpg", 300, 300, 300, QColor(150, 150, 150));
    auto run = parcel({{true, nullptr}});
    EXPECT_EQ(0, run->initial({(scans() / "a/1.jpg").string(), (scans() / "b/1.jpg").string()}, 1,
                              false, nullptr));
    const std::vector<QImage> pages = lv::printtest::renderPages(output(), 36);
    ASSERT_EQ(2u, pages.size());
    // The middle of a 298 x 421 pixel page. The 300 pixel pictures are one inch, 36 pixels at this
    // resolution, and centred, so the point is well inside them.
    const QPoint centre(149, 210);
    // JPEG compression and rendering may shift a gray slightly; 12 levels allow for that and are
    // far less than the 110 between the two pictures.
    EXPECT_NEAR(40, qGray(pages[0].pixel(centre)), 12);
    EXPECT_NEAR(150, qGray(pages[1].pixel(centre)), 12);
    EXPECT_TRUE(fs::exists(scans() / "a/1.jpg")) << "left as the settings say";
    // the run's report is taken and answered here, so none is left for a later test to receive
    ASSERT_TRUE(waitForReports(hopdeck, 1));
    EXPECT_EQ(0, hopdeck.reports()[0].code.value_or(-1));
    ASSERT_TRUE(hopdeck.answer());
    ASSERT_TRUE(lv::plat::MainLoop::runUntil([&] { return m_terminated > 0; },
                                             lv::test::scaled(std::chrono::milliseconds{10000})));
}

}  // namespace
