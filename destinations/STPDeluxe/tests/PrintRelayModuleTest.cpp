// PrintRelay's launcher with the built STPDeluxe.bundle staged in a temporary suite, offscreen:
// the bundle is loaded by its principal class, shows the system's print dialog with its own
// tab and its summary tab, and the dialog, filled as a user would (print to a file), prints
// every page; a cancelled dialog asks about the scanned files and reports 1; a program ending
// under the dialog (SIGTERM) ends the run without reopening it.
#include "PrintDialogFixture.h"

#include "lvdesttest/FakeHopdeck.h"
#include "lvlauncher/Launcher.h"
#include "lvplat/MainLoop.h"
#include "lvplat/Paths.h"
#include "lvplat/PdfPages.h"
#include "lvplat/PropertyList.h"
#include "lvtest/TimeScale.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <functional>

namespace {

namespace fs = std::filesystem;

class PrintRelayModule : public lv::printtest::PrintDialogFixture
{
protected:
    PrintRelayModule()
    {
        const fs::path bundle = suite() / "Bundles/STPDeluxe.bundle/Contents";
        fs::create_directories(bundle / "MacOS");
        fs::copy_file(LV_STPDELUXE_MODULE, bundle / "MacOS/STPDeluxe");
        fs::copy_file(LV_STPDELUXE_RESOURCES "/Info.plist", bundle / "Info.plist");
        fs::create_directories(suite() / "Relaydesk/PrintRelay.app/Contents");
    }
};

void writeTwoPagePdf(const fs::path& file)
{
    lv::printtest::writeJpeg(file.parent_path() / "p.jpg", 200, 300, 100, Qt::darkGray);
    QPdfWriter writer(QString::fromStdString(file.string()));
    QPainter painter(&writer);
    painter.fillRect(QRect(0, 0, 2000, 2000), Qt::darkGray);
    writer.newPage();
    painter.fillRect(QRect(0, 0, 2000, 2000), Qt::darkGray);
}

TEST_F(PrintRelayModule, TheBundlesPrintDialogPrintsEveryPageToTheChosenFile)
{
    lv::desttest::FakeHopdeck hopdeck(false, m_manager);
    ASSERT_TRUE(hopdeck.listening());
    writeTwoPagePdf(scans() / "result.pdf");
    const fs::path printed = m_home.root() / "printed.pdf";
    bool hadTab = false;
    m_answer = [&](QPrintDialog* dialog) {
        hadTab = dialog->findChild<QCheckBox*>("m_btnScale") != nullptr;
        auto* file = dialog->findChild<QLineEdit*>("filename");
        if (file != nullptr) {
            file->setText(QString::fromStdString(printed.string()));
        }
        dialog->accept();
    };
    lv::launcher::LauncherApp launcher(lv::launcher::kPrintRelay,
                                       suite() / "Relaydesk/PrintRelay.app", services());
    launcher.openDocuments({(scans() / "result.pdf").string()});
    ASSERT_TRUE(launcher.hasBundleInstance());
    ASSERT_TRUE(reported(hopdeck));
    EXPECT_EQ(0, hopdeck.reports()[0].code.value_or(-1));
    EXPECT_TRUE(hadTab) << "the destination's tab is in the dialog";
    const std::unique_ptr<lv::plat::PdfPages> doc = lv::plat::PdfPages::open(printed);
    ASSERT_TRUE(doc != nullptr);
    EXPECT_EQ(2, doc->pageCount());
    EXPECT_TRUE(m_alertTexts.empty()) << m_alertTexts.front();
    EXPECT_TRUE(fs::exists(scans() / "result.pdf")) << "left, as the defaults say";
}

// Three Letter pages, each a different gray with a black square of 216 points (3 inches)
// in its middle.
void writeThreeGrayPages(const fs::path& file)
{
    QPdfWriter writer(QString::fromStdString(file.string()));
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            writer.newPage();
        }
        painter.fillRect(QRect(0, 0, 612, 792), QColor(40 + 80 * i, 40 + 80 * i, 40 + 80 * i));
        painter.fillRect(QRect(198, 288, 216, 216), Qt::black);
    }
}

// How wide the black run through the middle of a page is, in pixels.
int blackWidth(const QImage& page)
{
    int n = 0;
    for (int x = 0; x < page.width(); ++x) {
        n += qGray(page.pixel(x, page.height() / 2)) < 20 ? 1 : 0;
    }
    return n;
}

// The dialog is told the job's pages, takes a typed page list within them, and prints
// exactly those pages, in page order, on paper of the scan's own size (nothing scaled).
TEST_F(PrintRelayModule, TheDialogOffersTheJobsPagesAndPrintsExactlyTheListedOnes)
{
    lv::desttest::FakeHopdeck hopdeck(false, m_manager);
    ASSERT_TRUE(hopdeck.listening());
    writeThreeGrayPages(scans() / "result.pdf");
    const fs::path printed = m_home.root() / "printed.pdf";
    int offered = 0;
    m_answer = [&](QPrintDialog* dialog) {
        offered = dialog->maxPage();
        auto* file = dialog->findChild<QLineEdit*>("filename");
        auto* pages = dialog->findChild<QRadioButton*>("pagesRadioButton");
        auto* list = dialog->findChild<QLineEdit*>("pagesLineEdit");
        ASSERT_TRUE(file != nullptr && pages != nullptr && list != nullptr);
        file->setText(QString::fromStdString(printed.string()));
        pages->setChecked(true);
        list->setText("3,1");
        dialog->accept();
    };
    lv::launcher::LauncherApp launcher(lv::launcher::kPrintRelay,
                                       suite() / "Relaydesk/PrintRelay.app", services());
    launcher.openDocuments({(scans() / "result.pdf").string()});
    ASSERT_TRUE(reported(hopdeck));
    EXPECT_EQ(0, hopdeck.reports()[0].code.value_or(-1));
    EXPECT_EQ(3, offered);
    const std::unique_ptr<lv::plat::PdfPages> doc = lv::plat::PdfPages::open(printed);
    ASSERT_TRUE(doc != nullptr);
    ASSERT_EQ(2, doc->pageCount());
    const std::vector<QImage> pages = lv::printtest::renderPages(printed, 36);
    ASSERT_EQ(2u, pages.size());
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(QSizeF(612, 792), doc->pageSize(i));  // the scan's Letter paper
        const QImage& page = pages[static_cast<std::size_t>(i)];
        // which page: its gray beside the square; page 1, then page 3
        EXPECT_NEAR(i == 0 ? 40 : 200, qGray(page.pixel(page.width() / 4, page.height() / 2)), 12);
        // at 100 %: the 3-inch square is 108 pixels wide at 36 dpi
        EXPECT_NEAR(108, blackWidth(page), 3);
    }
}

TEST_F(PrintRelayModule, ACancelledDialogReportsOne)
{
    lv::desttest::FakeHopdeck hopdeck(false, m_manager);
    writeTwoPagePdf(scans() / "result.pdf");
    m_answer = [](QPrintDialog* dialog) { dialog->reject(); };
    lv::launcher::LauncherApp launcher(lv::launcher::kPrintRelay,
                                       suite() / "Relaydesk/PrintRelay.app", services());
    launcher.openDocuments({(scans() / "result.pdf").string()});
    ASSERT_TRUE(reported(hopdeck));
    EXPECT_EQ(1, hopdeck.reports()[0].code.value_or(-1));
    ASSERT_EQ(1u, m_alertTexts.size()) << "asked whether to delete the scans";
    EXPECT_NE(std::string::npos, m_alertTexts[0].find(scans().string()));
    EXPECT_TRUE(fs::exists(scans() / "result.pdf"));
}

// A SIGTERM while the dialog is open ends PrintRelay's loop (what the signal's handler does):
// the dialog closes unanswered, and the run ends with 1 keeping the scans, without a question
// nobody could answer and without the dialog again, which an ending program could never show.
TEST_F(PrintRelayModule, AProgramEndingUnderTheDialogEndsTheRunKeepingTheScans)
{
    lv::desttest::FakeHopdeck hopdeck(false, m_manager);
    writeTwoPagePdf(scans() / "result.pdf");
    m_answer = [](QPrintDialog*) { lv::plat::MainLoop::quit(0); };
    {
        lv::launcher::LauncherApp launcher(lv::launcher::kPrintRelay,
                                           suite() / "Relaydesk/PrintRelay.app", services());
        launcher.openDocuments({(scans() / "result.pdf").string()});
        ASSERT_TRUE(reported(hopdeck));
        EXPECT_EQ(1, hopdeck.reports()[0].code.value_or(-1));
        EXPECT_EQ(1, m_dialogs);
        EXPECT_TRUE(m_alertTexts.empty()) << m_alertTexts.front();
        EXPECT_TRUE(fs::exists(scans() / "result.pdf"));
    }
    // the event loops of this process take work again, as a new run() of the loop gives them
    (void)lv::plat::MainLoop::post([] { QCoreApplication::exit(0); });
    (void)lv::plat::MainLoop::run();
}

// The summary tab of the dialog lists the destination's four choices as they stand, and again
// after a click in the destination's tab.
TEST_F(PrintRelayModule, TheDialogsSummaryTabListsTheChoicesAsTheyStand)
{
    lv::desttest::FakeHopdeck hopdeck(false, m_manager);
    writeTwoPagePdf(scans() / "result.pdf");
    using Lines = std::vector<std::pair<std::string, std::string>>;
    std::vector<Lines> seen;
    QString tabTitle;
    bool summaryShown = false;
    m_answer = [&](QPrintDialog* dialog) {
        auto* summary = dialog->findChild<QWidget*>("Summary");
        auto* lines = dialog->findChild<QTreeWidget*>("SummaryLines");
        auto* rotate = dialog->findChild<QCheckBox*>("m_btnAutoRotate");
        QTabWidget* tabs = nullptr;
        for (QWidget* w = summary; w != nullptr && tabs == nullptr; w = w->parentWidget()) {
            tabs = qobject_cast<QTabWidget*>(w);
        }
        if (lines == nullptr || rotate == nullptr || tabs == nullptr) {
            ADD_FAILURE() << "the summary is a tab of the dialog beside the destination's";
            dialog->reject();
            return;
        }
        tabTitle = tabs->tabText(tabs->indexOf(summary));
        const auto read = [&] {
            Lines l;
            for (int i = 0; i < lines->topLevelItemCount(); ++i) {
                l.emplace_back(lines->topLevelItem(i)->text(0).toStdString(),
                               lines->topLevelItem(i)->text(1).toStdString());
            }
            seen.push_back(l);
        };
        for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
            if (b->text().contains("Options") && !tabs->isVisible()) {
                b->click();  // the dialog's options, where its tabs are
            }
        }
        tabs->setCurrentWidget(summary);
        read();
        summaryShown = summary->isVisible();
        rotate->click();
        read();
        dialog->reject();
    };
    lv::launcher::LauncherApp launcher(lv::launcher::kPrintRelay,
                                       suite() / "Relaydesk/PrintRelay.app", services());
    launcher.openDocuments({(scans() / "result.pdf").string()});
    ASSERT_TRUE(reported(hopdeck));
    EXPECT_EQ("Summary", tabTitle);
    EXPECT_TRUE(summaryShown);
    const auto lines = [](const char* scale, const char* rotate) {
        return Lines{{"Scale to fit the paper", scale},
                     {"Rotate automatically", rotate},
                     {"Center on the paper", "On"},
                     {"Keep the scanned files", "On"}};
    };
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ(lines("Off", "On"), seen[0]) << "the settings' choices";
    EXPECT_EQ(lines("Off", "Off"), seen[1]) << "after the click";
}

}  // namespace
