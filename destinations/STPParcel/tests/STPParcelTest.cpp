// The print destination of the older systems offscreen: PrintRelay under an emulated 10.4
// loads the built STPParcel.bundle, which opens the built STPOutput.plugin, and the system's
// print dialog carries the plug-in's pane in place of its own copies and pages; the print
// view's pages and the final print settings; the plug-in's factory contract.
#include "PrintDialogFixture.h"

#include "lvcore/SystemVersion.h"
#include "lvdest/PrintDialogExtensionApi.h"
#include "lvdesttest/FakeHopdeck.h"
#include "lvlauncher/Launcher.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/MainLoop.h"
#include "lvplat/PdfPages.h"
#include "lvprint/PlugInIds.h"
#include "lvprint/STPPlugSetting.h"
#include "lvstpparcel/ParcelPrintEngine.h"
#include "lvstpparcel/STPPDFImageView.h"
#include "lvtest/TimeScale.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>

namespace {

namespace fs = std::filesystem;
using lv::print::STPPlugSetting;

// A PDF of `pages` A4 pages, each filled with `fill`.
void writePdf(const fs::path& file, int pages, QColor fill)
{
    // The writer is declared before the painter, so the painter is destroyed first and finishes
    // the PDF while its device still exists; the file is complete on return.
    QPdfWriter writer(QString::fromStdString(file.string()));
    writer.setPageSize(QPageSize(QPageSize::A4));
    // Without margins the fill reaches the page's edges, which the ink measurements rely on.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        if (i > 0) {
            // The writer starts with a page of its own, so two pages need a single newPage.
            writer.newPage();
        }
        painter.fillRect(QRect(0, 0, writer.width(), writer.height()), fill);
    }
}

// A one-page scan of `points` drawn by `draw` over the whole page (device pixels).
void writeScan(const fs::path& file, QSizeF points,
               const std::function<void(QPainter&, const QRectF&)>& draw)
{
    QPdfWriter writer(QString::fromStdString(file.string()));
    // QPageSize matches loosely by default: a size within a few points of a standard one becomes
    // that standard size. A test that needs the exact page should measure the file and not the
    // numbers passed in.
    writer.setPageSize(QPageSize(points, QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    draw(painter, QRectF(0, 0, writer.width(), writer.height()));
}

// copy_file throws when its target exists, so a bundle can be staged once in a suite folder.
void copyBundle(const fs::path& to, const char* module, const char* executable,
                const char* resources)
{
    fs::create_directories(to / "Contents/MacOS");
    fs::create_directories(to / "Contents/Resources");
    fs::copy_file(module, to / "Contents/MacOS" / executable);
    fs::copy_file(std::string(resources) + "/Info.plist", to / "Contents/Info.plist");
    fs::copy(std::string(resources) + "/English.lproj", to / "Contents/Resources/English.lproj",
             fs::copy_options::recursive);
}

// Stages the print bundle under an emulated older system, but leaves the plug-in to the tests,
// since one of them needs it absent. Tests set m_answer to act as the user in the print dialog,
// run the launcher, and read the outcome from the fake hopdeck's reports and the printed file.
class OlderSystemPrint : public lv::printtest::PrintDialogFixture
{
protected:
    OlderSystemPrint()
    {
        // The version is global state. It has to be set before a launcher is made, since that
        // picks the bundle to load, and the destructor puts it back to 0 for the tests that
        // follow.
        lv::core::setEmulatedSystemVersionForTesting(0x1049);
        copyBundle(suite() / "Bundles/STPParcel.bundle", LV_STPPARCEL_MODULE, "STPParcel",
                   LV_STPPARCEL_RESOURCES);
        fs::create_directories(suite() / "Relaydesk/PrintRelay.app/Contents");
    }
    ~OlderSystemPrint() override { lv::core::setEmulatedSystemVersionForTesting(0); }

    // Call this once in a test, before the launcher opens documents.
    void stagePlugIn()
    {
        copyBundle(suite() / "Bundles/STPOutput.plugin", LV_STPOUTPUT_MODULE, "STPOutput",
                   LV_STPOUTPUT_RESOURCES);
    }

    /// PrintRelay prints `scan` into `printed` with the pane's fit to paper and centring set
    /// as given; `look` sees the dialog as it opens. The run must end with 0.
    void printScan(const fs::path& scan, const fs::path& printed, bool fit, bool centre,
                   const std::function<void(QPrintDialog*)>& look = {})
    {
        // A new one for each call, so the first report read below belongs to this run. It is made
        // before the launcher so that it is there to take the report.
        lv::desttest::FakeHopdeck hopdeck(false, m_manager);
        // The lambda refers to this call's arguments and locals, so m_answer must not be used once
        // printScan has returned; the next call replaces it.
        m_answer = [&](QPrintDialog* dialog) {
            auto* fitBox = dialog->findChild<QCheckBox*>("3008");
            auto* centreBox = dialog->findChild<QCheckBox*>("3011");
            ASSERT_TRUE(fitBox != nullptr && centreBox != nullptr) << "the pane";
            // Comes before the boxes are touched, so look sees the state in which the dialog
            // opened.
            if (look) {
                look(dialog);
            }
            // click toggles, hence the comparison first. It is used rather than setChecked because
            // it emits clicked, as a user's click does.
            if (fitBox->isChecked() != fit) {
                fitBox->click();
            }
            if (centreBox->isChecked() != centre) {
                centreBox->click();
            }
            // Qt's own field for the output file; setting it sends the print into a PDF the test
            // can measure.
            if (auto* file = dialog->findChild<QLineEdit*>("filename")) {
                file->setText(QString::fromStdString(printed.string()));
            }
            dialog->accept();
        };
        lv::launcher::LauncherApp launcher(lv::launcher::kPrintRelay,
                                           suite() / "Relaydesk/PrintRelay.app", services());
        launcher.openDocuments({scan.string()});
        // A failed ASSERT leaves printScan alone, not the calling test, which then goes on to look
        // for the printed file.
        ASSERT_TRUE(reported(hopdeck));
        // A report without a code becomes -1, which fails the comparison instead of throwing.
        EXPECT_EQ(0, hopdeck.reports()[0].code.value_or(-1));
    }
};

// Files of 2, 1 and 4 pages: the pane's to field shows 7 and takes nothing above it; centred,
// a page of the paper's size covers its sheet: the print record's margins move nothing.
TEST_F(OlderSystemPrint, PrintRelayUnder104PrintsEveryPageThroughThePlugInsPane)
{
    stagePlugIn();
    lv::desttest::FakeHopdeck hopdeck(false, m_manager);
    ASSERT_TRUE(hopdeck.listening());
    const QColor fills[] = {Qt::darkRed, Qt::darkGreen, Qt::darkBlue};
    // The files differ in length and colour; their sum, 2 + 1 + 4 = 7, is what the pane and the
    // printed file must show.
    const int pages[] = {2, 1, 4};
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) {
        files.push_back((scans() / ("scan" + std::to_string(i) + ".pdf")).string());
        writePdf(files.back(), pages[i], fills[i]);
    }
    const fs::path printed = m_home.root() / "printed.pdf";
    QString toText;
    QString afterEight;
    m_answer = [&](QPrintDialog* dialog) {
        auto* to = dialog->findChild<QLineEdit*>("3007");
        auto* centre = dialog->findChild<QCheckBox*>("3011");
        // Inside a lambda ASSERT returns from the lambda and not from the test.
        ASSERT_TRUE(to != nullptr && centre != nullptr) << "the plug-in's pane is in the dialog";
        // Read before anything is typed, so this is the number the pane was given and not one the
        // test put there.
        toText = to->text();
        // Chooses the page range, as a user would before typing in its fields.
        dialog->findChild<QAbstractButton*>("From")->click();
        // With the whole text selected a key replaces it: if 8 were taken the field would read 8.
        // Without the selection the key would be added to the 7 and the check would say nothing
        // about 8 itself.
        to->selectAll();
        QTest::keyClicks(to, "8");
        afterEight = to->text();
        to->selectAll();
        // Puts the full range back whatever became of the 8, so the count of printed pages does
        // not hang on that step.
        QTest::keyClicks(to, "7");
        if (!centre->isChecked()) {
            centre->click();
        }
        // The picture is for people to look at; whether it could be saved has no bearing on the
        // result.
        if (auto* tab = dialog->findChild<QWidget*>("STPOutputPane")) {
            fs::create_directories(LV_ARTEFACT_DIR);
            (void)tab->grab().save(LV_ARTEFACT_DIR "/parcel-option-tab.png");
        }
        if (auto* file = dialog->findChild<QLineEdit*>("filename")) {
            file->setText(QString::fromStdString(printed.string()));
        }
        dialog->accept();
    };
    lv::launcher::LauncherApp launcher(lv::launcher::kPrintRelay,
                                       suite() / "Relaydesk/PrintRelay.app", services());
    // Shows that the emulated version was in force when the launcher chose its bundle.
    EXPECT_EQ("STPParcel.bundle", launcher.bundlePath().filename());
    launcher.openDocuments(files);
    ASSERT_TRUE(launcher.hasBundleInstance());
    ASSERT_TRUE(reported(hopdeck));
    EXPECT_EQ(0, hopdeck.reports()[0].code.value_or(-1));
    EXPECT_EQ("7", toText) << "setPrintSettings got the page count as the to page";
    EXPECT_EQ("7", afterEight) << "8 is above the page count";
    const std::unique_ptr<lv::plat::PdfPages> doc = lv::plat::PdfPages::open(printed);
    ASSERT_TRUE(doc != nullptr);
    ASSERT_EQ(7, doc->pageCount());
    // At 72 dpi a pixel is a point, so the tolerances below are in points.
    const std::vector<QImage> sheets = lv::printtest::renderPages(printed, 72);
    ASSERT_EQ(7u, sheets.size());
    // One sheet from each file: index 0 is the first file's first page, index 2 the second file's
    // single page, and index 6 the last page of the third.
    for (const std::size_t n : {std::size_t{0}, std::size_t{2}, std::size_t{6}}) {
        const QRect ink = lv::printtest::inkBox(sheets[n]);
        EXPECT_NEAR(0, ink.left(), 1) << n;
        EXPECT_NEAR(0, ink.top(), 1) << n;
        // QRect's right and bottom name the last pixel inside, so a full sheet ends at its width
        // less one.
        EXPECT_NEAR(sheets[n].width() - 1, ink.right(), 1) << n;
        EXPECT_NEAR(sheets[n].height() - 1, ink.bottom(), 1) << n;
    }
    // front is evaluated only when the check fails, and then the list has an entry, so an empty
    // list is never read.
    EXPECT_TRUE(m_alertTexts.empty()) << m_alertTexts.front();
}

// Cancelled, then back to printing from the question: the files are loaded again and the pane
// shows the choices made before.
TEST_F(OlderSystemPrint, BackToPrintingAfterACancelShowsThePaneAsItWasLeft)
{
    stagePlugIn();
    lv::desttest::FakeHopdeck hopdeck(false, m_manager);
    writePdf(scans() / "scan.pdf", 3, Qt::darkGray);
    const fs::path printed = m_home.root() / "printed.pdf";
    // This answer to the question after a cancel leads back to printing, so the dialog comes up a
    // second time.
    m_questionAnswer = "Cancel";
    bool centredAgain = false;
    QString toAgain;
    // Called once for each dialog; m_dialogs tells the first from the second.
    m_answer = [&](QPrintDialog* dialog) {
        auto* centre = dialog->findChild<QCheckBox*>("3011");
        ASSERT_TRUE(centre != nullptr);
        if (m_dialogs == 1) {
            // Flips whatever the pane showed, so a second dialog that merely fell back to the
            // opening state would be caught.
            centre->setChecked(!centre->isChecked());
            centredAgain = centre->isChecked();  // what the second dialog must show
            dialog->reject();
            return;
        }
        // Changed so that a further question would not lead into the dialog yet again.
        m_questionAnswer = "No";
        // The variable changes its meaning here: until now it held the state to expect, from now
        // on whether the box agrees. Unticked both times gives true as well.
        centredAgain = centredAgain == centre->isChecked();
        toAgain = dialog->findChild<QLineEdit*>("3007")->text();
        if (auto* file = dialog->findChild<QLineEdit*>("filename")) {
            file->setText(QString::fromStdString(printed.string()));
        }
        dialog->accept();
    };
    lv::launcher::LauncherApp launcher(lv::launcher::kPrintRelay,
                                       suite() / "Relaydesk/PrintRelay.app", services());
    launcher.openDocuments({(scans() / "scan.pdf").string()});
    ASSERT_TRUE(reported(hopdeck));
    EXPECT_EQ(0, hopdeck.reports()[0].code.value_or(-1));
    // Two dialogs exactly: the cancelled one and the one that printed.
    EXPECT_EQ(2, m_dialogs);
    EXPECT_TRUE(centredAgain) << "the centring chosen before";
    // Holds the outcome of the comparison made in the second dialog, not the state of the box.
    EXPECT_EQ("3", toAgain);
    const std::unique_ptr<lv::plat::PdfPages> doc = lv::plat::PdfPages::open(printed);
    ASSERT_TRUE(doc != nullptr) << "the files were loaded again";
    EXPECT_EQ(3, doc->pageCount());
}

// The dialog shows one set of copies and page-range controls, the pane's: the dialog's own
// copies-and-pages tab is gone, and the pages the pane names are the ones printed.
TEST_F(OlderSystemPrint, TheDialogShowsOnlyThePanesCopiesAndPages)
{
    stagePlugIn();
    lv::desttest::FakeHopdeck hopdeck(false, m_manager);
    writePdf(scans() / "scan.pdf", 4, Qt::darkGray);
    const fs::path printed = m_home.root() / "printed.pdf";
    std::vector<std::string> tabsWithCopies;
    bool ownCopiesExist = false;
    m_answer = [&](QPrintDialog* dialog) {
        // Searches the whole dialog, including widgets that are no longer on a tab, while the loop
        // below sees just the pages still shown as tabs.
        ownCopiesExist = dialog->findChild<QSpinBox*>("copies") != nullptr;
        for (QTabWidget* tabs : dialog->findChildren<QTabWidget*>()) {
            for (int i = 0; i < tabs->count(); ++i) {
                QWidget* page = tabs->widget(i);
                // A page counts when it has the dialog's copies box or the pane's field 3002, so a
                // leftover page of the dialog's own would add a second name to the list.
                if (page->findChild<QSpinBox*>("copies") != nullptr ||
                    page->findChild<QLineEdit*>("3002") != nullptr) {
                    tabsWithCopies.push_back(page->objectName().toStdString());
                }
            }
        }
        auto* range = dialog->findChild<QAbstractButton*>("From");
        auto* from = dialog->findChild<QLineEdit*>("3005");
        auto* to = dialog->findChild<QLineEdit*>("3007");
        auto* file = dialog->findChild<QLineEdit*>("filename");
        if (range == nullptr || from == nullptr || to == nullptr || file == nullptr) {
            // ADD_FAILURE does not return, so the dialog can still be rejected and the run can
            // end.
            ADD_FAILURE() << "the pane's range fields and the file field";
            dialog->reject();
            return;
        }
        // The range has to be chosen first, or the job would cover all pages whatever the two
        // fields say.
        range->click();
        to->selectAll();
        QTest::keyClicks(to, "3");
        from->selectAll();
        QTest::keyClicks(from, "2");
        file->setText(QString::fromStdString(printed.string()));
        dialog->accept();
    };
    lv::launcher::LauncherApp launcher(lv::launcher::kPrintRelay,
                                       suite() / "Relaydesk/PrintRelay.app", services());
    launcher.openDocuments({(scans() / "scan.pdf").string()});
    ASSERT_TRUE(reported(hopdeck));
    EXPECT_EQ(0, hopdeck.reports()[0].code.value_or(-1));
    EXPECT_TRUE(ownCopiesExist) << "the dialog still makes its own, out of sight";
    // Compares the whole list, so both a second tab with copies and a missing pane fail.
    EXPECT_EQ(std::vector<std::string>{"STPOutputPane"}, tabsWithCopies);
    const std::unique_ptr<lv::plat::PdfPages> doc = lv::plat::PdfPages::open(printed);
    ASSERT_TRUE(doc != nullptr);
    // 3 - 2 + 1 = 2 of the scan's 4 pages; printing the full range would give 4.
    EXPECT_EQ(2, doc->pageCount()) << "pages 2 to 3, as the pane says";
}

// What the pane shows is what prints: the dialog opens with the pane's page range and fit to
// paper in view, fit to paper off as the settings have it; a scan is printed at its own size,
// and fit to paper only ever reduces a page larger than the paper. Measured on the printed
// file, with the pages at the paper's top left (centring off).
TEST_F(OlderSystemPrint, ScansPrintAtTheirOwnSizeUnlessTheyMustBeFitted)
{
    stagePlugIn();
    struct Case
    {
        const char* name;
        QSizeF page;  // the scan's page, points
        bool fit;
    };
    // The first two cases share a page smaller than the paper, so ticking the box must make no
    // difference between them. The third is about twice an A4 sheet each way and has to shrink to
    // roughly half.
    const Case cases[] = {
        {"own_size", {360, 504}, false},
        {"fit_never_enlarges", {360, 504}, true},
        {"fit_reduces_a_larger_page", {1190, 1684}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path scan = scans() / (std::string(c.name) + ".pdf");
        writeScan(scan, c.page, [](QPainter& painter, const QRectF& all) {
            painter.fillRect(all, Qt::darkGray);
        });
        const fs::path printed = m_home.root() / (std::string(c.name) + "-printed.pdf");
        // Both start at the value that fails, so a look callback that never ran cannot pass
        // unnoticed.
        bool shown = false;
        bool fitAtFirst = true;
        printScan(scan, printed, c.fit, false, [&](QPrintDialog* dialog) {
            auto* fit = dialog->findChild<QCheckBox*>("3008");
            auto* to = dialog->findChild<QLineEdit*>("3007");
            ASSERT_TRUE(to != nullptr) << "the pane";
            // shown as the dialog opens, without the user looking for them
            shown = fit->isVisible() && to->isVisible();
            fitAtFirst = fit->isChecked();
            // The loop variable is a reference into the array, so this address test is true for
            // the first case alone, and one picture is saved.
            if (&c == cases) {
                fs::create_directories(LV_ARTEFACT_DIR);
                (void)dialog->grab().save(LV_ARTEFACT_DIR "/parcel-print-dialog.png");
            }
        });
        EXPECT_TRUE(shown) << "the pane's page range and fit to paper show as the dialog opens";
        // Asked of the first case only: a later one may open with the fit chosen in the run before
        // it.
        if (&c == cases) {
            EXPECT_FALSE(fitAtFirst) << "fit to paper is off, as the settings have it";
        }
        const std::unique_ptr<lv::plat::PdfPages> doc = lv::plat::PdfPages::open(printed);
        ASSERT_TRUE(doc != nullptr);
        ASSERT_EQ(1, doc->pageCount());
        ASSERT_TRUE(doc->pageSize(0).has_value());
        // The paper is read from the printed file, so the expected sizes hold whatever paper the
        // printer starts with.
        const QSizeF paper = *doc->pageSize(0);
        const std::vector<QImage> sheets = lv::printtest::renderPages(printed, 72);
        ASSERT_EQ(1u, sheets.size());
        const QRect ink = lv::printtest::inkBox(sheets[0]);
        // the scan's size, reduced only to fit the paper when asked
        const double scale =
            c.fit
                ? std::min({1.0, paper.width() / c.page.width(), paper.height() / c.page.height()})
                : 1.0;
        // Ink cannot reach beyond the sheet, so the expected size is capped by the paper.
        const double w = std::min(c.page.width() * scale, paper.width());
        const double h = std::min(c.page.height() * scale, paper.height());
        // The tolerance is 1 % of the expected width, 3.6 pixels for a 360-point page.
        EXPECT_NEAR(w, ink.width(), w / 100) << "paper " << paper.width() << "x" << paper.height();
        EXPECT_NEAR(h, ink.height(), h / 100);
        EXPECT_EQ(0, ink.left()) << "at the paper's top left";
        EXPECT_EQ(0, ink.top());
        // Clears the scan before the next case; fs::remove does not throw when the file is already
        // gone.
        fs::remove(scan);
    }
}

// The box of the pixels darker than `level` on a page rendered in gray; empty when none is.
QRect boxDarkerThan(const QImage& page, int level)
{
    // A default QRect is null, and uniting with a null rectangle gives the other one, so the first
    // dark pixel starts the box and later ones widen it.
    QRect box;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            // The comparison is strict: a pixel exactly at the level is left out.
            if (qGray(page.pixel(x, y)) < level) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

// Centred, as the settings have it, a scan prints in the middle of the paper at its own size,
// or reduced to the paper when fit to paper is on. The printed file is measured against the
// scan, rendered alike: the same size within 1 % and the same place within 1 mm, for a text
// page, a full-page photo and a smaller page. A photo covers its paper whatever its size, so
// its two dark spots are measured as well.
TEST_F(OlderSystemPrint, CentredScansPrintInTheMiddleOfThePaperAtTheirOwnSize)
{
    stagePlugIn();
    struct Case
    {
        const char* name;
        QSizeF page;  // the scan's page, points
        bool photo;   // shades over the whole page with two dark spots, else lines of text
        bool fit;
    };
    // The second and third cases differ in fit alone: a page of the paper's size should print
    // alike either way. The last is larger than A4 and shows the reduction with centring.
    const Case cases[] = {
        {"text_page", {595.2, 841.92}, false, false},
        {"full_page_photo", {595.2, 841.92}, true, false},
        {"full_page_photo_fitted", {595.2, 841.92}, true, true},
        {"smaller_page", {419.5, 595.2}, false, false},
        {"larger_page_fitted", {841.92, 1190.5}, true, true},
    };
    constexpr int kDpi = 150;  // 1 % of the smallest box measured is several pixels
    // 150 / 25.4 makes about 5.9 pixels, the distance a box may be off its place.
    constexpr double kMillimetre = kDpi / 25.4;
    constexpr int kInk = 200;  // darker than paper
    // By qGray the gradient runs from about 114 at one corner to 155 at the other: under kInk, so
    // the whole photo counts as ink, and over kDark, so just the black spots remain. Change the
    // colours and these levels together.
    constexpr int kDark = 60;  // the photo's spots and the text, none of the photo's shades
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path scan = scans() / (std::string(c.name) + ".pdf");
        writeScan(scan, c.page, [&c](QPainter& painter, const QRectF& all) {
            if (c.photo) {
                QLinearGradient shades(all.topLeft(), all.bottomRight());
                shades.setColorAt(0, QColor(90, 120, 150));
                shades.setColorAt(1, QColor(150, 170, 120));
                painter.fillRect(all, shades);
                const double spot = all.width() * 0.04;
                // The two spots lie near opposite corners, so the box around them shows both scale
                // and position, even when the photo's edges coincide with the sheet's.
                painter.fillRect(QRectF(all.width() * 0.1, all.height() * 0.15, spot, spot),
                                 Qt::black);
                painter.fillRect(QRectF(all.width() * 0.8, all.height() * 0.85, spot, spot),
                                 Qt::black);
            } else {
                QFont font("DejaVu Sans");
                // Sizes are shares of the page's height, so the text looks the same whatever the
                // writer's resolution.
                font.setPixelSize(static_cast<int>(all.height() / 60));
                painter.setFont(font);
                const double line = all.height() / 40;
                for (int i = 4; i < 36; ++i) {
                    painter.drawText(
                        QPointF(all.width() * 0.12, i * line),
                        QString("Line %1 of the scanned letter, as it was typed.").arg(i));
                }
            }
        });
        const fs::path printed = m_home.root() / (std::string(c.name) + "-printed.pdf");
        // The check runs before printScan sets the box, so it sees how the dialog opened; later
        // cases open after runs that left centring on.
        printScan(scan, printed, c.fit, true, [](QPrintDialog* dialog) {
            EXPECT_TRUE(dialog->findChild<QCheckBox*>("3011")->isChecked())
                << "centred, as the settings have it";
        });

        // Scan and print go through the same renderer at the same resolution, so their boxes can
        // be compared in pixels.
        const std::vector<QImage> scanned = lv::printtest::renderPages(scan, kDpi);
        const std::vector<QImage> sheets = lv::printtest::renderPages(printed, kDpi);
        ASSERT_EQ(1u, scanned.size());
        ASSERT_EQ(1u, sheets.size());
        const QSizeF paper = sheets[0].size();
        // Taken from the rendered scan and not from c.page, as the written size may have been
        // matched to a standard one.
        const QSizeF page = scanned[0].size();
        const double scale =
            c.fit ? std::min({1.0, paper.width() / page.width(), paper.height() / page.height()})
                  : 1.0;
        // where a box of the scan lands on the paper: the page scaled and centred on it
        const QPointF corner((paper.width() - page.width() * scale) / 2,
                             (paper.height() - page.height() * scale) / 2);
        // The lighter level measures everything printed and the darker one the spots or the text.
        for (const int level : {kInk, kDark}) {
            SCOPED_TRACE(level);
            const QRectF box = boxDarkerThan(scanned[0], level);
            ASSERT_FALSE(box.isEmpty());
            // A point of the scan is scaled and then moved by the centring offset. On a sheet 1240
            // pixels wide, an 874-pixel page at its own size starts at (1240 - 874) / 2 = 183, and
            // its box moves right by that much. What would fall off the sheet is cut away.
            const QRectF expected = QRectF(corner + box.topLeft() * scale, box.size() * scale)
                                        .intersected(QRectF(QPointF(0, 0), paper));
            const QRect got = boxDarkerThan(sheets[0], level);
            EXPECT_NEAR(expected.width(), got.width(), expected.width() / 100);
            EXPECT_NEAR(expected.height(), got.height(), expected.height() / 100);
            EXPECT_NEAR(expected.left(), got.left(), kMillimetre);
            EXPECT_NEAR(expected.top(), got.top(), kMillimetre);
        }
        fs::remove(scan);
    }
}

TEST_F(OlderSystemPrint, WithoutThePlugInThePanelClosesWithOneAndNothingPrints)
{
    // The plug-in is deliberately not staged in this test.
    lv::desttest::FakeHopdeck hopdeck(false, m_manager);
    writePdf(scans() / "scan.pdf", 2, Qt::darkGray);
    // Set in case a dialog should come up after all, so that it would close and the run could end;
    // the count of 0 below shows that none did.
    m_answer = [](QPrintDialog* dialog) { dialog->accept(); };
    lv::launcher::LauncherApp launcher(lv::launcher::kPrintRelay,
                                       suite() / "Relaydesk/PrintRelay.app", services());
    launcher.openDocuments({(scans() / "scan.pdf").string()});
    ASSERT_TRUE(reported(hopdeck));
    EXPECT_EQ(1, hopdeck.reports()[0].code.value_or(-1));
    EXPECT_EQ(0, m_dialogs);
    // With nothing printed the scan must still be in its folder.
    EXPECT_TRUE(fs::exists(scans() / "scan.pdf"));
}

TEST_F(OlderSystemPrint, ThePlugInsFactoryAndInterfacesKeepTheirContract)
{
    stagePlugIn();
    void* library =
        lv::plat::openLibrary(suite() / "Bundles/STPOutput.plugin/Contents/MacOS/STPOutput",
                              lv::plat::kOpenNow | lv::plat::kOpenLocal);
    ASSERT_TRUE(library != nullptr) << lv::plat::lastLoaderError();
    // Looked up by its exported name, the way the host finds it through Info.plist, so renaming
    // the function breaks both.
    const auto factory = lv::plat::findFunction<LvPlugInFactoryFn>(library, "STPCFPlugInFactory");
    ASSERT_TRUE(factory != nullptr);
    ASSERT_TRUE(lv::plat::findSymbol(library, "setPrintSettings") != nullptr);
    const LvUUIDBytes type = *lv::print::uuidFromString(LV_PDE_TYPE_ID);
    const LvUUIDBytes other = *lv::print::uuidFromString("11111111-2222-3333-4444-555555555555");
    // The factory is asked for a type it does not serve and must give null rather than an object
    // of the wrong kind.
    EXPECT_EQ(nullptr, factory(nullptr, &other)) << "not a print-dialog extension type";
    auto* unknown = static_cast<LvIUnknownObject*>(factory(nullptr, &type));
    ASSERT_TRUE(unknown != nullptr);
    // Kept as a reference to the table, so calls with null can still be made further down when the
    // object itself is gone.
    const LvIUnknownInterface& u = *unknown->vtable;
    EXPECT_EQ(nullptr, u.reserved);

    // Starts out non-null, so the check for null proves that a refused query clears it.
    void* out = &out;
    EXPECT_EQ(LV_E_NOINTERFACE, u.queryInterface(unknown, other, &out));
    EXPECT_EQ(nullptr, out);
    // Asking an object for its base interface must give the same address back; callers compare
    // identity that way.
    ASSERT_EQ(0, u.queryInterface(unknown, *lv::print::uuidFromString(LV_IUNKNOWN_ID), &out));
    EXPECT_EQ(static_cast<void*>(unknown), out);
    void* pdeOut = nullptr;
    ASSERT_EQ(0,
              u.queryInterface(unknown, *lv::print::uuidFromString(LV_PDE_INTERFACE_ID), &pdeOut));
    // The factory gave one reference and the base query a second, so this makes three. The query
    // for the dialog interface did not add to this count: that object keeps its own.
    EXPECT_EQ(3u, u.addRef(unknown));
    EXPECT_EQ(2u, u.release(unknown));
    EXPECT_EQ(1u, u.release(unknown));
    EXPECT_EQ(0u, u.release(unknown));  // freed once: the sanitizer sees any second free
    // Null is tolerated and the answers are fixed: 1 for addRef and 0 for release.
    EXPECT_EQ(1u, u.addRef(nullptr));
    EXPECT_EQ(0u, u.release(nullptr));

    // Used after the object it was asked from has been freed, which works because it holds its own
    // reference.
    auto* pde = static_cast<LvPDEObject*>(pdeOut);
    LvPDEAPIVersion version{};
    EXPECT_EQ(0, pde->vtable->getAPIVersion(pde, &version));
    EXPECT_EQ(1u, version.buildMajor);
    EXPECT_EQ(0u, version.buildMinor);
    EXPECT_EQ(1u, version.baseMajor);
    EXPECT_EQ(0u, version.baseMinor);
    // Raises the count to two, so the first release below leaves the object alive and clears just
    // the pointer it was given.
    EXPECT_EQ(0, pde->vtable->retain(pde));
    LvPDEObject* ref = pde;
    EXPECT_EQ(0, pde->vtable->release(&ref));
    EXPECT_EQ(nullptr, ref) << "the caller's reference is cleared";
    // Saved before the last release, which frees the object; reading the table through pde after
    // that would touch freed memory.
    const LvPDEInterface* table = pde->vtable;
    ref = pde;
    EXPECT_EQ(0, table->release(&ref));  // the last reference frees it
    // terminate must accept a null context.
    EXPECT_EQ(0, table->terminate(nullptr, 0));
}

TEST_F(OlderSystemPrint, TheViewCountsPagesUpToTheFirstUnreadableFileAndFindsEachPage)
{
    writePdf(scans() / "a.pdf", 3, Qt::darkRed);
    writePdf(scans() / "b.pdf", 2, Qt::darkBlue);
    lv::printtest::writeJpeg(scans() / "c.pdf", 50, 50, 72, Qt::black);  // not a PDF
    // A readable file after the bad one: if loading merely skipped the bad one, the last page
    // would be 3 + 2 + 4 = 9 and not 5.
    writePdf(scans() / "d.pdf", 4, Qt::darkGreen);
    lv::stpparcel::STPPDFImageView view;
    ASSERT_EQ(0, view.loadFromPath({(scans() / "a.pdf").string(), (scans() / "b.pdf").string(),
                                    (scans() / "c.pdf").string(), (scans() / "d.pdf").string()}));
    int first = 0;
    int last = 0;
    ASSERT_TRUE(view.knowsPageRange(&first, &last));
    EXPECT_EQ(1, first);
    EXPECT_EQ(5, last) << "the files after the unreadable one are not loaded";
    view.setPaperSize(QSizeF(595, 842));
    // The imageable area is the whole sheet, so the clip cuts nothing and the sampled pixel near
    // the middle lies well inside the page.
    view.setImageableRect({0, 0, 595, 842});
    const auto colourOf = [&view](int n) {
        QImage sheet(595, 842, QImage::Format_ARGB32);
        // White tells a page that was not drawn from the dark fills of the files.
        sheet.fill(Qt::white);
        QPainter painter(&sheet);
        view.drawPage(painter, n);
        // Ends the painting before the pixel is read, so what was drawn is in the image.
        painter.end();
        return QColor(sheet.pixel(300, 400));
    };
    // The last page of the first file: 3 is not above its count of 3, so the search must not move
    // on.
    EXPECT_EQ(QColor(Qt::darkRed), colourOf(3));
    EXPECT_EQ(QColor(Qt::darkBlue), colourOf(4)) << "page 4 is the second file's first";
    // 6 - 3 - 2 leaves 1 with no file remaining, so the sheet stays white.
    EXPECT_EQ(QColor(Qt::white), colourOf(6)) << "past the last page";
    view.releaseREP();
    EXPECT_EQ(QColor(Qt::white), colourOf(1)) << "nothing after releaseREP";
    // The empty path is refused even though a readable file stands before it.
    EXPECT_EQ(-1, view.loadFromPath({(scans() / "a.pdf").string(), ""}));
}

TEST_F(OlderSystemPrint, TheFinalPrintSettingsFollowTheRecord)
{
    writePdf(scans() / "a.pdf", 5, Qt::darkRed);
    lv::stpparcel::STPPDFImageView view;
    ASSERT_EQ(0, view.loadFromPath({(scans() / "a.pdf").string()}));
    struct Case
    {
        std::uint8_t centre;
        std::uint8_t mode;
        std::int32_t from;
        std::int32_t to;
        double left;
        double top;
        int viewFrom;
        int viewTo;
    };
    // The first case prints all pages with centring; the second asks for pages 2 to 9 of 5, which
    // must end at 5, without centring and so with no margins; the third takes a range inside the
    // document.
    for (const Case c : {Case{1, 1, 1, 5, 72, 90, 1, 5}, Case{0, 2, 2, 9, 0, 0, 2, 5},
                         Case{1, 2, 2, 3, 72, 90, 2, 3}}) {
        // The record is shared by the whole process, and finalWritePrintInfo is not given it as an
        // argument. The reference therefore has to be filled before that call.
        STPPlugSetting& s = lv::print::gPlugSetting();
        // Back to the defaults first, so nothing set for one case reaches the next.
        s = STPPlugSetting{};
        // Not a printer's usual single copy, so the check below shows that the record's number was
        // really written.
        s.copies = 3;
        s.collate = 0;
        s.pageRangeMode = c.mode;
        s.fromPage = c.from;
        s.toPage = c.to;
        s.centre = c.centre;
        s.fitToPaper = 1;
        QPrinter printer(QPrinter::HighResolution);
        // PDF output makes the test independent of the printers set up on the machine.
        printer.setOutputFormat(QPrinter::PdfFormat);
        lv::stpparcel::finalWritePrintInfo(printer, view);
        // Asked for in points, the unit of the expected 72 and 90.
        const QMarginsF m = printer.pageLayout().margins(QPageLayout::Point);
        // The cast prints a number in the message; streamed as it is, a std::uint8_t would come
        // out as a character.
        EXPECT_DOUBLE_EQ(c.left, m.left()) << int(c.centre);
        EXPECT_DOUBLE_EQ(c.top, m.top()) << int(c.centre);
        EXPECT_EQ(3, printer.copyCount());
        EXPECT_FALSE(printer.collateCopies());
        EXPECT_EQ(c.viewFrom, view.fromPageNum());
        EXPECT_EQ(c.viewTo, view.toPageNum()) << "a to page above the count prints to the last";
        EXPECT_EQ(c.centre == 1, view.isCenter());
        // Mode 1 stands for all pages and mode 2 for a range; the printer must be told which,
        // besides the view having its first and last page.
        EXPECT_EQ(c.mode == 1 ? QPrinter::AllPages : QPrinter::PageRange, printer.printRange());
    }
}

}  // namespace
