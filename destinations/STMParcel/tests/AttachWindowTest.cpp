// The e-mail attach window offscreen: renaming rows (the first file's extension, the text
// cut at a line break, the name rules), numbered names and the name history, duplicate
// names stopping OK, the preview's pages and drawer, OK handing the renamed copies to the
// recording client, and Cancel's deletion question. Screenshots of the window, the
// serial-name window and the size question are kept as artefacts.
#include "MailFixture.h"
#include "ViewerFixture.h"

#include "lvcore/SystemVersion.h"
#include "lvmail/MailTools.h"
#include "lvmail/STMMainController.h"
#include "lvmail/STMPlistInfo.h"
#include "lvplat/WidgetAlertPort.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

namespace {

namespace fs = std::filesystem;
using namespace lv::mail;
using lv::mailtest::MailFixture;
using lv::plist::Array;
using lv::plist::Dict;
using lv::plist::Value;

class AttachWindowTest : public MailFixture
{
protected:
    AttachWindowTest() { lv::viewer::test::ensureApplication(); }

    // The window for the scans, opened as MailRelay's entry opens it.
    STMMainController& open(const std::vector<std::string>& files)
    {
        m_parcel = std::make_unique<STMParcel>(host());
        EXPECT_EQ(kEntryWindowUp, m_parcel->initial(&files, 1));
        STMMainController* c = m_parcel->mainController();
        EXPECT_TRUE(c != nullptr && c->window() != nullptr && c->window()->isVisible());
        c->fileTable()->endEditing();  // the first name is being edited when it opens
        return *c;
    }
    static std::string nameShown(STMMainController& c, int row)
    {
        return c.fileTable()->item(row, 1)->text().toStdString();
    }

    std::unique_ptr<STMParcel> m_parcel;
};

struct RenameCase
{
    const char* name;
    std::string typed;
    std::string stored;   // "" when refused
    const char* refusal;  // message key
    const char* argument;
};

class AttachRename : public AttachWindowTest, public ::testing::WithParamInterface<RenameCase>
{
};

TEST_P(AttachRename, ARowsNameTakesTheFirstFilesExtensionOrIsRefused)
{
    const RenameCase& c = GetParam();
    writeSettingFile(1, 1, 1, 10);
    STMMainController& w = open(makeScans(2, 1000, "jpg"));
    w.fileTable()->item(1, 1)->setText(QString::fromStdString(c.typed));  // a finished edit
    if (c.refusal == nullptr) {
        EXPECT_EQ(c.stored, w.files()[1].fileName);
        EXPECT_EQ(0, w.ierr());
        EXPECT_TRUE(shown().empty());
    } else {
        EXPECT_EQ("scan2.jpg", w.files()[1].fileName) << "the old name stays";
        EXPECT_EQ("scan2", nameShown(w, 1));
        EXPECT_EQ(1, w.ierr());
        ASSERT_EQ(1u, shown().size());
        EXPECT_EQ(c.argument ? message(c.refusal, {c.argument}) : message(c.refusal), shown()[0]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, AttachRename,
    ::testing::Values(
        RenameCase{"Plain", "Invoice", "Invoice.jpg", nullptr, nullptr},
        RenameCase{"LineBreak", "Invoice\nsecond line", "Invoice.jpg", nullptr, nullptr},
        RenameCase{"DotInside", "a.b", "a.b.jpg", nullptr, nullptr},
        RenameCase{"Hundred", std::string(100, 'n'), std::string(100, 'n') + ".jpg", nullptr,
                   nullptr},
        RenameCase{"TooLong", std::string(101, 'n'), "", "STM_MSG_FILE_NAME_LENGTH_MAX", "100"},
        RenameCase{"Empty", "", "", "STM_MSG_FILE_NAME_INVALID", nullptr},
        RenameCase{"Colon", "a:b", "", "STM_MSG_SYSTEM_SYMBOL_CANT_BE_USED", nullptr},
        RenameCase{"LeadingDot", ".hidden", "", "STM_MSG_SYSTEM_SYMBOL_CANT_BE_USED", nullptr}),
    [](const auto& param) { return std::string(param.param.name); });

// What the window does by system: 10.2 takes names and serial heads with a blank appended and
// shows its plain help buttons; 10.2 and 10.3 keep the name column at its built width, later
// systems let it take the table's width beside the number column.
TEST_F(AttachWindowTest, NamesHelpButtonsAndNameColumnFollowTheSystem)
{
    struct Case
    {
        const char* name;
        std::uint32_t system;
        const char* renamed;     // typed "Invoice"
        const char* head;        // the serial window's head for "scan1"
        const char* serialName;  // head "Part", three digits, first file
        bool plainHelp;
        bool builtColumn;
    };
    const Case cases[] = {
        {"10.2", 0x1028, "Invoice .jpg", "scan1  ", "Part _001.jpg", true, true},
        {"10.3", 0x1039, "Invoice.jpg", "scan1", "Part_001.jpg", false, true},
        {"10.4", 0x1049, "Invoice.jpg", "scan1", "Part_001.jpg", false, false},
        {"emulated", 0, "Invoice.jpg", "scan1", "Part_001.jpg", false, false},
    };
    writeSettingFile(1, 1, 1, 10);
    const std::vector<std::string> files = makeScans(2, 1000, "jpg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lv::core::setEmulatedSystemVersionForTesting(c.system);
        STMMainController& w = open(files);
        lv::viewer::test::processEvents();
        w.fileTable()->item(1, 1)->setText("Invoice");
        EXPECT_EQ(c.renamed, w.files()[1].fileName);
        // a hundred characters and the blank are too long for 10.2
        w.fileTable()->item(0, 1)->setText(QString(100, 'n'));
        EXPECT_EQ(c.plainHelp ? "scan1.jpg" : std::string(100, 'n') + ".jpg",
                  w.files()[0].fileName);
        w.fileTable()->item(0, 1)->setText("scan1");

        for (const auto& [window, help] : {std::pair{w.window(), w.mainHelpButton()},
                                           std::pair{w.counterWindow(), w.counterHelpButton()}}) {
            ASSERT_NE(nullptr, help);
            EXPECT_EQ(c.plainHelp, help->objectName().endsWith("For102"));
            int shown = 0;
            for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
                shown += b->objectName().contains("Help") && b->window() == window ? 1 : 0;
            }
            EXPECT_EQ(1, shown) << "one help button in " << window->objectName().toStdString();
        }

        const QHeaderView* header = w.fileTable()->horizontalHeader();
        if (c.builtColumn) {
            EXPECT_EQ(220, header->sectionSize(1));
        } else {
            EXPECT_EQ(w.fileTable()->viewport()->width(),
                      header->sectionSize(0) + header->sectionSize(1));
        }

        w.counterWndAction();
        EXPECT_EQ(c.head, w.counterHead()->text().toStdString());
        w.counterHead()->setText("Part");
        w.counterOkAction();
        EXPECT_EQ(c.serialName, w.files()[0].fileName);
        m_parcel.reset();
    }
    lv::core::setEmulatedSystemVersionForTesting(0);
}

// Numbered names, then OK: the client gets one copy per file under its new name, the head
// goes into the name history; the window's screenshots are kept.
TEST_F(AttachWindowTest, SerialNamesBecomeTheAttachmentNamesAndTheHistory)
{
    writeSettingFile(1, 1, 1, 10);
    const std::vector<std::string> files = makeScans(3);
    for (const std::string& f : files) {
        fs::remove(f);
        lv::viewer::test::writePdf(f, 2);
    }
    STMMainController& w = open(files);
    EXPECT_TRUE(w.counterButton()->isVisible());
    w.toggleLeftDrawerAction();
    lv::viewer::test::processEvents();
    EXPECT_TRUE(w.drawer()->isVisible());
    EXPECT_EQ("1 / 2", w.pageNumber()->text().toStdString());
    w.nextAction();
    EXPECT_EQ("2 / 2", w.pageNumber()->text().toStdString());
    EXPECT_FALSE(w.pageButton(2)->isEnabled());
    EXPECT_TRUE(w.pageButton(0)->isEnabled());
    lv::viewer::test::saveArtefact(w.window(), "attach-window.png");

    w.counterButton()->click();
    ASSERT_TRUE(w.counterWindow()->isVisible());
    w.counterHead()->setText("Scan");
    w.counterTextDidChange();
    EXPECT_EQ("Scan_001", w.counterExample(0)->text().toStdString());
    EXPECT_EQ("Scan_003", w.counterExample(1)->text().toStdString());
    lv::viewer::test::saveArtefact(w.counterWindow(), "serial-name-window.png");
    w.counterOkAction();
    EXPECT_FALSE(w.counterWindow()->isVisible());
    EXPECT_EQ("Scan_003", nameShown(w, 2));

    w.okButton()->click();
    ASSERT_EQ(3u, attachments().size()) << (shown().empty() ? "" : shown().front());
    for (int i = 0; i < 3; ++i) {
        const fs::path copy = attachments()[static_cast<std::size_t>(i)];
        EXPECT_EQ("Scan_00" + std::to_string(i + 1) + ".pdf", copy.filename().string());
        EXPECT_TRUE(fs::exists(copy));
    }
    EXPECT_TRUE(w.isClosed());
    EXPECT_FALSE(w.window()->isVisible());
    STMPlistInfo history;
    ASSERT_TRUE(history.setPlistPath(historyPath()));
    ASSERT_TRUE(history.readPlistConfig());
    EXPECT_EQ(Value(Array{Value("Scan")}), history.getConfigForKey(kFileHistoryKey).value());
}

// Return in the numbering window is its OK, as in a dialog: the typed head numbers the names.
TEST_F(AttachWindowTest, ReturnInTheNumberingWindowIsItsOK)
{
    writeSettingFile(1, 1, 1, 10);
    STMMainController& w = open(makeScans(2));
    w.counterButton()->click();
    ASSERT_TRUE(w.counterWindow()->isVisible());
    w.counterHead()->setFocus();
    w.counterHead()->selectAll();
    QTest::keyClicks(w.counterHead(), "Part");
    QTest::keyClick(w.counterHead(), Qt::Key_Return);
    EXPECT_FALSE(w.counterWindow()->isVisible());
    EXPECT_TRUE(w.isSerialize());
    EXPECT_EQ("Part_002.pdf", w.files()[1].fileName);
}

// Cancel after a serial OK keeps the numbered names but not the flag: the run records each
// changed name instead of the head.
TEST_F(AttachWindowTest, CancelAfterASerialOKRecordsTheNamesOneByOne)
{
    writeSettingFile(1, 1, 1, 10);
    STMMainController& w = open(makeScans(2));
    w.counterWndAction();
    w.counterHead()->setText("Part");
    w.counterOkAction();
    ASSERT_TRUE(w.isSerialize());
    w.counterWndAction();
    w.counterCancelAction();
    EXPECT_FALSE(w.isSerialize());
    EXPECT_EQ("Part_002.pdf", w.files()[1].fileName);
    w.okButton()->click();
    ASSERT_EQ(2u, attachments().size());
    STMPlistInfo history;
    ASSERT_TRUE(history.setPlistPath(historyPath()));
    ASSERT_TRUE(history.readPlistConfig());
    EXPECT_EQ(Value(Array{Value("Part_002"), Value("Part_001")}),
              history.getConfigForKey(kFileHistoryKey).value());
}

// JPEG files are the pages of one document: rows and pages follow each other.
TEST_F(AttachWindowTest, JpegRowsAndPagesFollowEachOther)
{
    writeSettingFile(1, 1, 1, 10);
    std::vector<std::string> files;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        files.push_back((scans() / name).string());
        lv::viewer::test::writeJpeg(files.back(), QSize(200, 280), Qt::gray);
    }
    STMMainController& w = open(files);
    EXPECT_EQ("1 / 3", w.pageNumber()->text().toStdString());
    w.bottomAction();
    EXPECT_EQ("3 / 3", w.pageNumber()->text().toStdString());
    EXPECT_FALSE(w.pageButton(2)->isEnabled());
    EXPECT_FALSE(w.pageButton(3)->isEnabled());
    EXPECT_EQ(2, w.fileTable()->currentRow());
    w.fileTable()->selectRow(0);
    EXPECT_EQ(1, w.preview()->getCurrentPage());
    EXPECT_FALSE(w.pageButton(0)->isEnabled());
}

// Keys and clicks in the strip turn the page; the row, the page field and the buttons follow.
TEST_F(AttachWindowTest, TheStripKeepsRowPageFieldAndButtonsInStep)
{
    writeSettingFile(1, 1, 1, 10);
    std::vector<std::string> files;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        files.push_back((scans() / name).string());
        lv::viewer::test::writeJpeg(files.back(), QSize(200, 280), Qt::gray);
    }
    STMMainController& w = open(files);
    w.toggleLeftDrawerAction();
    w.thumbView()->waitForDrawingForTesting();
    lv::viewer::test::processEvents();
    struct Step
    {
        const char* what;
        std::function<void()> act;
        int page;
        bool back;
        bool forward;
    };
    STMThumbView* strip = w.thumbView();
    const auto key = [strip](Qt::Key k) { return [strip, k] { QTest::keyClick(strip, k); }; };
    const auto click = [strip](int page) {
        return [strip, page] {
            QTest::mouseClick(strip, Qt::LeftButton, {},
                              strip->rectForPage(page).center().toPoint());
        };
    };
    const std::vector<Step> steps{
        {"Down", key(Qt::Key_Down), 2, true, true},
        {"Down again", key(Qt::Key_Down), 3, true, false},
        {"Down at the end", key(Qt::Key_Down), 3, true, false},
        {"Up", key(Qt::Key_Up), 2, true, true},
        {"click the first", click(1), 1, false, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(step.page, w.preview()->getCurrentPage());
        EXPECT_EQ(step.page - 1, w.fileTable()->currentRow());
        EXPECT_EQ(QString("%1 / 3").arg(step.page), w.pageNumber()->text());
        EXPECT_EQ(step.back, w.pageButton(0)->isEnabled());
        EXPECT_EQ(step.back, w.pageButton(1)->isEnabled());
        EXPECT_EQ(step.forward, w.pageButton(2)->isEnabled());
        EXPECT_EQ(step.forward, w.pageButton(3)->isEnabled());
    }
}

// A page larger than the preview shows the open hand; resizing or showing the window again
// starts the mouse re-check.
TEST_F(AttachWindowTest, ThePreviewShowsTheHandWhenLargerAndRechecksAfterAResize)
{
    writeSettingFile(1, 1, 1, 10);
    const std::string file = (scans() / "a.jpg").string();
    lv::viewer::test::writeJpeg(file, QSize(200, 280), Qt::gray);
    STMMainController& w = open({file});
    DraggablePageView* view = w.preview();
    lv::viewer::test::processEvents();
    EXPECT_FALSE(view->isCursorChanged());
    EXPECT_NE(Qt::OpenHandCursor, view->cursor().shape());
    view->scaleView(lv::viewer::kMaxScale);
    lv::viewer::test::processEvents();
    EXPECT_TRUE(view->isCursorChanged());
    EXPECT_EQ(Qt::OpenHandCursor, view->cursor().shape());

    view->setMouseInsideForTesting(true);
    for (int i = 0; i < kResizeTicks + 1; ++i) {
        view->myTimerFireMethod();
    }
    lv::viewer::test::expectResizeAndShowRestartTheMouseCheck(view, w.window(), kResizeTicks);
}

// Two rows with one name stop OK with the name; nothing is copied. A remembered name that
// breaks the name rules is refused like a typed one.
TEST_F(AttachWindowTest, DuplicateAndForbiddenHistoryNamesStopBeforeAnythingIsCopied)
{
    writeSettingFile(1, 1, 1, 10);
    STMPlistInfo history;
    ASSERT_TRUE(history.setPlistPath(historyPath()));
    (void)history.readPlistConfig();
    history.setPlistConfig(Value(Array{Value("Invoice"), Value("../../x")}), kFileHistoryKey);
    ASSERT_TRUE(history.savePlistConfig());

    STMMainController& w = open(makeScans(2));
    w.chooseHistory(1);
    ASSERT_EQ(1u, shown().size());
    EXPECT_EQ(message("STM_MSG_SYSTEM_SYMBOL_CANT_BE_USED"), shown()[0]);
    EXPECT_EQ("scan1.pdf", w.files()[0].fileName);

    w.chooseHistory(0);
    EXPECT_EQ("Invoice.pdf", w.files()[0].fileName);
    w.fileTable()->item(1, 1)->setText("Invoice");
    w.okButton()->click();
    ASSERT_EQ(2u, shown().size());
    EXPECT_EQ(message("STM_MSG_FILE_NAME_SAMEFILE", {"Invoice"}), shown()[1]);
    EXPECT_TRUE(clientArguments().empty());
    EXPECT_FALSE(fs::exists(copiesFolder()) && !fs::is_empty(copiesFolder()));
    EXPECT_TRUE(w.window()->isVisible());
}

// Over the limit the question names it and the total; No leaves the window up, Yes sends.
// The question as the desktop shows it is kept as a screenshot.
TEST_F(AttachWindowTest, TheSizeQuestionKeepsTheWindowOnNo)
{
    writeSettingFile(1, 1, 1, 1);
    STMMainController& w = open(makeScans(2, 3355443));
    lv::plat::WidgetAlertPort desktop;
    lv::plat::setAlertPort(&desktop);
    QTimer answer;
    int asked = 0;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) {
            return;
        }
        ++asked;
        EXPECT_EQ(message("STM_MSG_ATTACHFIlEINFO", {"1", "3.20"}),
                  box->informativeText().toStdString());
        lv::viewer::test::saveArtefact(box, "size-question.png");
        const QList<QAbstractButton*> buttons = box->buttons();
        for (QAbstractButton* b : buttons) {
            if (b->text().toStdString() == getLocalString("NO_BUTTON")) {
                b->click();
            }
        }
    });
    answer.start(20);
    w.okButton()->click();
    answer.stop();
    lv::plat::setAlertPort(&m_alerts);
    EXPECT_EQ(1, asked);
    EXPECT_TRUE(clientArguments().empty());
    EXPECT_TRUE(w.window()->isVisible());

    m_alerts.answerWith({1});
    w.okButton()->click();
    EXPECT_EQ(2u, attachments().size());
    EXPECT_TRUE(w.isClosed());
}

// Cancel in a run the manager started asks about the scans: Yes deletes them and ends the
// run with the launcher.
TEST_F(AttachWindowTest, CancelWithYesDeletesTheScansAndEndsTheRun)
{
    writeSettingFile(1, 1, 1, 10);
    const std::vector<std::string> files = makeScans(2);
    STMMainController& w = open(files);
    m_alerts.answerWith({1});
    w.cancel();
    ASSERT_EQ(1u, shown().size());
    EXPECT_EQ(message("STM_MSG_FOLDERINFO", {scans().string()}), shown()[0]);
    for (const std::string& f : files) {
        EXPECT_FALSE(fs::exists(f));
    }
    EXPECT_TRUE(w.isClosed());
    EXPECT_EQ(1, m_terminated);
    EXPECT_TRUE(clientArguments().empty());
}

}  // namespace
