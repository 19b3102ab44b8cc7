// A click on a destination of the Zarer Aror, run by the principal class against a host
// harness: the scanned files reach a scripted destination process, whose report on the
// private session bus and whose end decide how the run ends; the format and card questions,
// the photo destination's page images and the folder destination's watchdog. Then the
// settings buttons: a settings window of a bundle loaded into this process, a setting
// application started as a process with its setting file backed up and restored.
#include "WindowHarness.h"

#include "lvcore/TempFiles.h"
#include "lvhopdeck/DestinationList.h"
#include "lvhopdeck/HostBridge.h"
#include "lvhopdeck/Routines.h"
#include "lvhopdeckhost/HopdeckHost.h"
#include "lvplat/DBusRequests.h"
#include "lvplat/DistributedNotificationCenter.h"
#include "lvplat/Launcher.h"
#include "lvplat/MainLoop.h"
#include "lvplat/PdfDocument.h"
#include "lvplat/PdfWriter.h"
#include "lvplat/WidgetAlertPort.h"
#include "lvtest/TimeScale.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lv::hopdeck::ButtonInfo;
using lv::hopdeck::QMButtonController;
using lv::plat::DistributedNotification;
using lv::plat::DistributedNotificationCenter;
using lv::plat::MainLoop;
using lv::test::Array;
using lv::test::Dict;
using lv::test::Value;

const std::chrono::milliseconds kLimit = lv::test::scaled(std::chrono::milliseconds{20000});
constexpr const char* kMailId = "jp.co.orv.Lumivane.STMApp";

std::vector<std::string> linesOf(const fs::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool hasLine(const fs::path& file, const std::string& line)
{
    const std::vector<std::string> lines = linesOf(file);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class QMLaunchTest;
QMLaunchTest* g_test = nullptr;  // the test the launcher's reports are for

class QMLaunchTest : public lv::test::WindowHarness
{
protected:
    QMLaunchTest()
    {
        g_test = this;
        const fs::path pdf2image = root() / "Bundles/LvPDF2Image.bundle";
        lv::test::writePlist(pdf2image / "Contents/Info.plist",
                             Value(Dict{{"CFBundleExecutable", "Pdf2Image"}}));
        fs::create_directories(pdf2image / "Contents/MacOS");
        fs::copy_file(LV_FAKE_PDF2IMAGE, pdf2image / "Contents/MacOS/Pdf2Image");
        // What the bundle's exports do for the host: launches and ends reach the run.
        lv::plat::setProcessEventHandler([](const lv::plat::ProcessEvent& event) {
            (void)MainLoop::post([event] {
                if (g_test == nullptr || !g_test->m_bundle) {
                    return;
                }
                const QMProcessSerialNumber psn{0, static_cast<std::uint32_t>(event.pid)};
                if (event.kind == lv::plat::ProcessEvent::Kind::Launched) {
                    g_test->m_launched.push_back(event.pid);
                    g_test->m_bundle->dealApplicationDidLaunched(&psn, event.location.c_str());
                } else if (!g_test->m_dropEnds) {
                    g_test->m_bundle->dealApplicationTerminated(&psn);
                }
            });
        });
        // Every test program of a run shares the session bus: only the reports of this test's
        // destinations (or its own) and the answers of this process's Zarer Aror are counted.
        (void)DistributedNotificationCenter::defaultCenter().addObserver(
            this, "Application return code", "", [this](const DistributedNotification& n) {
                if (n.senderPid == ::getpid() || std::find(m_launched.begin(), m_launched.end(),
                                                           n.senderPid) != m_launched.end()) {
                    ++m_reportsSeen;
                }
            });
        (void)DistributedNotificationCenter::defaultCenter().addObserver(
            this, "Hopdeck return code", "", [this](const DistributedNotification& n) {
                if (n.senderPid == ::getpid()) {
                    ++m_answersSeen;
                }
            });
        // Alerts as the manager shows them, answered by the script; a shot of each named one.
        m_store.table().runAlert = [](void*, const QMAlert* alert) -> std::int32_t {
            return g_test->answerAlert(*alert);
        };
        lv::hopdeck::setHostServices(&m_store.table());
        // The main application's settings for the e-mail destination.
        m_store.values.insert_or_assign(
            "Hopdeck Settings",
            Value(Dict{{"Extension App Settings", Dict{{kMailId, Dict{{"Before", 1}}}}}}));
    }

    ~QMLaunchTest() override
    {
        lv::plat::setProcessEventHandler(nullptr);
        DistributedNotificationCenter::defaultCenter().removeObserver(this);
        QMButtonController::setWatchdogPeriodsForTesting(std::chrono::milliseconds(1000),
                                                         std::chrono::milliseconds(60000));
        QMButtonController::setTerminateHostForTesting(nullptr);
        unsetenv("LV_FAKE_DESTINATION");
        unsetenv("LV_FAKE_DESTINATION_SETTINGS");
        m_bundle.reset();
        g_test = nullptr;
    }

    std::int32_t answerAlert(const QMAlert& alert)
    {
        m_alertMessages.emplace_back(alert.message ? alert.message : "");
        const auto text = [](const char* s) { return std::string(s ? s : ""); };
        m_alertButtons.push_back(text(alert.defaultButton) + "|" + text(alert.alternateButton) +
                                 "|" + text(alert.otherButton) + "|" +
                                 std::to_string(alert.escapeButton));
        lv::plat::AlertRequest request;
        request.title = alert.title ? alert.title : "";
        request.message = alert.message ? alert.message : "";
        // As the host shows it: the buttons given, each answering for its role.
        std::vector<std::int32_t> roles;
        const char* const buttons[] = {alert.defaultButton, alert.alternateButton,
                                       alert.otherButton};
        for (int i = 0; i < 3; ++i) {
            if (buttons[i] != nullptr) {
                request.buttons.emplace_back(buttons[i]);
                roles.push_back(i == 0 ? 1 : i == 1 ? 0 : -1);
            }
        }
        std::size_t wanted = 0;
        for (std::size_t i = 0; i < roles.size(); ++i) {
            if (roles[i] == m_answer) {
                wanted = i;
            }
        }
        const QString title = QString::fromStdString(request.buttons[wanted]);
        std::string shot = m_shot;
        m_shot.clear();
        QTimer::singleShot(0, [title, shot] {
            QWidget* box = QApplication::activeModalWidget();
            if (box == nullptr) {
                return;
            }
            if (!shot.empty()) {
                lv::test::saveArtefact(box, shot);
            }
            for (QAbstractButton* b : box->findChildren<QAbstractButton*>()) {
                if (b->text() == title) {
                    b->click();
                    return;
                }
            }
        });
        const int index = lv::plat::WidgetAlertPort().run(request);
        return index >= 1 && static_cast<std::size_t>(index) <= roles.size()
                   ? roles[static_cast<std::size_t>(index - 1)]
                   : 1;
    }

    /// A destination application whose program is the scripted destination.
    fs::path scriptedApp(const fs::path& app, const std::string& bundleId, const Dict& description)
    {
        lv::test::makeApp(app, bundleId, "1.0", description);
        fs::copy_file(LV_FAKE_DESTINATION_APP, app / "Contents/MacOS/Recorder",
                      fs::copy_options::overwrite_existing);
        return app;
    }

    void listOnly(const std::string& bundleId, const fs::path& app)
    {
        m_store.values.insert_or_assign("Extension App List",
                                        Value(Array{lv::test::listEntry(bundleId, app)}));
    }

    std::uint32_t startRunAt(int resolution)
    {
        m_bundle = std::make_unique<lv::hopdeck::QMBundle>();
        EXPECT_EQ(0u, m_bundle->loadNibFile());
        EXPECT_EQ(0u, m_bundle->sendFileURLs(&m_files));
        QMParam param{};
        param.bShowNextTime = 1;
        param.nResolution = resolution;
        return m_bundle->runQMBundle(&param);
    }

    const ButtonInfo& only()
    {
        const auto& info = window().buttons().buttonsInfo();
        EXPECT_EQ(1u, info.size());
        return info.begin()->second;
    }

    bool closed() const
    {
        return std::find(m_store.posted.begin(), m_store.posted.end(), "QMCLOSE") !=
               m_store.posted.end();
    }

    std::optional<Dict> mailCopiedBack()
    {
        const Value& hop = m_store.values.at("Hopdeck Settings");
        const Value* ext = hop.find("Extension App Settings");
        const Value* entry = ext ? ext->find(kMailId) : nullptr;
        if (entry == nullptr || !entry->isDict()) {
            return std::nullopt;
        }
        return *entry->asDict();
    }

    fs::path steps() const { return m_home.home() / "destination-steps.txt"; }

    int m_answer = 1;
    std::string m_shot;  // artefact of the next alert
    std::vector<std::string> m_alertMessages;
    std::vector<std::string> m_alertButtons;  // "default|alternate|other|escape button"
    bool m_dropEnds = false;
    std::vector<int> m_launched;  // the processes the Zarer Aror started
    int m_reportsSeen = 0;
    int m_answersSeen = 0;
};

enum class Twist
{
    None,
    ForeignReport,  // the test posts the destination's report from its own process
    KillAfterReport,
};

TEST_F(QMLaunchTest, ADestinationsReportAndEndDecideHowTheRunEnds)
{
    struct Case
    {
        const char* name;
        const char* script;
        Twist twist;
        std::optional<int> closeCode;  // none: the window is back
        bool copiedBack;
        bool answered;
    };
    const std::string mail = kMailId;
    const Case cases[] = {
        {"report_0", "report 0 jp.co.orv.Lumivane.STMApp", Twist::None, 0, true, true},
        {"report_1_other_case", "report 1 JP.CO.ORV.LUMIVANE.stmapp", Twist::None, std::nullopt,
         true, true},
        {"report_5", "report 5 jp.co.orv.Lumivane.STMApp", Twist::None, 0, false, true},
        {"wrong_id", "stay 0 com.example.other", Twist::KillAfterReport, 0, false, false},
        {"never_quits_until_killed", "stay 0 jp.co.orv.Lumivane.STMApp", Twist::KillAfterReport, 0,
         true, true},
        {"another_process_reports", "wait", Twist::ForeignReport, 0, false, false},
        {"crash", "crash", Twist::None, 0, false, false},
        {"no_report", "quiet", Twist::None, 0, false, false},
    };
    const fs::path mailApp =
        scriptedApp(root() / "Relaydesk/MailRelay.app", mail, lv::test::destination("MailRelay"));
    fs::create_directories(root() / "Bundles/STMParcel.bundle");
    const fs::path settingFile = prefs("jp.co.orv.Lumivane.MailRelaySetting.plist");
    setenv("LV_FAKE_DESTINATION_SETTINGS", settingFile.c_str(), 1);
    listOnly(mail, mailApp);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(steps());
        m_store.posted.clear();
        m_store.values.insert_or_assign(
            "Hopdeck Settings",
            Value(Dict{{"Extension App Settings", Dict{{kMailId, Dict{{"Before", 1}}}}}}));
        m_reportsSeen = 0;
        m_answersSeen = 0;
        setenv("LV_FAKE_DESTINATION", c.script, 1);
        ASSERT_EQ(0u, startRunAt(3));
        only().button->click();
        // Launched: the window waits out of sight; the destination got the files and
        // its setting file says it was started from here.
        EXPECT_FALSE(window().mainWindow()->isVisible());
        EXPECT_FALSE(closed());
        const auto setting = lv::test::readPlist(settingFile);
        ASSERT_TRUE(setting);
        EXPECT_EQ(Value(2), setting->at("LaunchMode"));
        ASSERT_TRUE(MainLoop::runUntil(
            [&] { return window().buttons().watchedProcess() != 0 || closed(); }, kLimit));
        const int pid = window().buttons().watchedProcess();
        if (c.twist == Twist::ForeignReport) {
            ASSERT_TRUE(MainLoop::runUntil([&] { return hasLine(steps(), "waiting"); }, kLimit));
            const Dict report{{"Return code", 0}, {"bundleID", mail}};
            ASSERT_TRUE(DistributedNotificationCenter::defaultCenter().post(
                "Application return code", "", &report));
            ASSERT_TRUE(MainLoop::runUntil([&] { return m_reportsSeen == 1; }, kLimit));
            EXPECT_FALSE(window().buttons().isAppNotifyReceived());
            ASSERT_TRUE(
                DistributedNotificationCenter::defaultCenter().post("Fake quit", "", nullptr));
        }
        if (c.twist == Twist::KillAfterReport) {
            ASSERT_TRUE(MainLoop::runUntil([&] { return m_reportsSeen == 1; }, kLimit));
            if (c.answered) {
                ASSERT_TRUE(
                    MainLoop::runUntil([&] { return hasLine(steps(), "answered"); }, kLimit));
            }
            // The report alone ends nothing: the run waits for the end of the process.
            EXPECT_FALSE(closed());
            ASSERT_GT(pid, 0);
            ::kill(pid, SIGKILL);
        }
        if (c.closeCode) {
            ASSERT_TRUE(MainLoop::runUntil([&] { return closed(); }, kLimit));
            EXPECT_EQ(*c.closeCode, m_bundle->getRetCode());
        } else {
            ASSERT_TRUE(MainLoop::runUntil(
                [&] { return window().mainWindow()->isVisible() || closed(); }, kLimit));
            EXPECT_FALSE(closed());
            const QRect g = window().mainWindow()->geometry();
            const QRect screen = QGuiApplication::primaryScreen()->geometry();
            EXPECT_NEAR(screen.center().x(), g.center().x(), 1);
            EXPECT_NEAR(screen.center().y(), g.center().y(), 1);
        }
        EXPECT_EQ(c.answered, hasLine(steps(), "answered"));
        EXPECT_EQ(c.answered ? 1 : 0, m_answersSeen);
        const std::optional<Dict> back = mailCopiedBack();
        ASSERT_TRUE(back);
        const Dict expected =
            c.copiedBack ? Dict{{"ChangedBy", "destination"}} : Dict{{"Before", 1}};
        EXPECT_EQ(expected, *back);
        const std::vector<std::string> argv = linesOf(m_home.home() / "destination-argv.txt");
        std::vector<std::string> files;
        for (const fs::path& f : m_files) {
            files.push_back(f.string());
        }
        EXPECT_EQ(files, argv);
        for (const fs::path& f : m_files) {
            EXPECT_TRUE(fs::exists(f));  // handed over, never taken away
        }
        m_bundle.reset();
        QApplication::processEvents();
    }
}

TEST_F(QMLaunchTest, FormatCardAndPhotoRulesBeforeTheLaunch)
{
    // A PDF-only destination given JPEG files: Yes changes the format (34).
    m_files.clear();
    for (const char* name : {"p1.jpg", "p2.jpg"}) {
        const fs::path file = m_home.root() / "scans" / name;
        lv::test::writeText(file, "jpg");
        m_files.push_back(file);
    }
    Dict scanning{{"File Format", 1}};
    Dict print = lv::test::destination("PrintRelay");
    print.emplace("Scanning Settings", Array{Value(scanning)});
    fs::create_directories(root() / "Bundles/STPParcel.bundle");
    listOnly("jp.co.orv.Lumivane.STPApp",
             scriptedApp(root() / "Relaydesk/PrintRelay.app", "jp.co.orv.Lumivane.STPApp", print));
    ASSERT_EQ(0u, startRunAt(3));
    m_answer = 1;
    m_shot = "hopdeck-format-question.png";
    only().button->click();
    ASSERT_TRUE(MainLoop::runUntil([&] { return closed(); }, kLimit));
    EXPECT_EQ(34, m_bundle->getRetCode());
    ASSERT_EQ(1u, m_alertMessages.size());
    EXPECT_EQ(lv::hopdeck::localText("OPENPDFONLY"), m_alertMessages[0]);
    EXPECT_FALSE(fs::exists(m_home.home() / "destination-argv.txt"));  // nothing launched
    m_bundle.reset();

    // Card mode at 600 dpi: Yes changes the resolution (17); nothing is launched.
    m_store.posted.clear();
    m_alertMessages.clear();
    Dict card = lv::test::destination("Vendrick");
    card.emplace("Scanning Settings", Array{Value(Dict{{"Card Mode", 1}, {"File Format", 1}})});
    listOnly("com.tarnova.orv.Vendrick",
             scriptedApp(root() / "Apps/Vendrick.app", "com.tarnova.orv.Vendrick", card));
    ASSERT_EQ(0u, startRunAt(4));
    m_shot = "hopdeck-card-question.png";
    only().button->click();
    ASSERT_TRUE(MainLoop::runUntil([&] { return closed(); }, kLimit));
    EXPECT_EQ(17, m_bundle->getRetCode());
    ASSERT_EQ(1u, m_alertMessages.size());  // the card label takes no format question
    EXPECT_EQ(lv::hopdeck::localText("VENDRICKDPIEXCELENT"), m_alertMessages[0]);
    EXPECT_FALSE(fs::exists(m_home.home() / "destination-argv.txt"));
    for (const fs::path& f : m_files) {
        EXPECT_TRUE(fs::exists(f));
    }
    m_bundle.reset();
    fs::remove_all(root() / "Apps/Vendrick.app");

    // The photo destination gets one image per PDF page, and the run ends at once.
    m_store.posted.clear();
    m_alertMessages.clear();
    m_files.clear();
    for (const char* name : {"a.pdf", "b.pdf"}) {
        m_files.push_back(m_home.root() / "scans" / name);
    }
    m_store.values.insert_or_assign("Extension App List", Value(Array{}));
    setenv("LV_FAKE_DESTINATION", "quiet", 1);
    scriptedApp(root() / "Apps/iPhoto.app", lv::hopdeck::kIPhotoBundleId, Dict{});
    ASSERT_EQ(0u, startRunAt(3));
    ASSERT_EQ("iPhoto", *only().appName);
    only().button->click();
    ASSERT_TRUE(MainLoop::runUntil([&] { return closed(); }, kLimit));
    EXPECT_EQ(0, m_bundle->getRetCode());
    ASSERT_TRUE(MainLoop::runUntil([&] { return hasLine(steps(), "quit"); }, kLimit));
    EXPECT_EQ(
        (std::vector<std::string>{m_files[0].string() + ".jpg", m_files[1].string() + ".jpg"}),
        linesOf(m_home.home() / "destination-argv.txt"));
    EXPECT_TRUE(m_alertMessages.empty());
    m_bundle.reset();

    // The disk fills up while the pages are written: Yes ends the run deleting the files;
    // the question keeps them on Return (No is its default button) and on Esc.
    m_store.posted.clear();
    fs::remove(m_home.home() / "destination-argv.txt");
    const fs::path full = m_home.root() / "scans/full.pdf";
    lv::test::writeText(full, "%PDF-1.4\n");
    m_files = {full};
    ASSERT_EQ(0u, startRunAt(3));
    m_alertButtons.clear();
    m_answer = 0;  // Yes, the alternate button
    only().button->click();
    ASSERT_TRUE(MainLoop::runUntil([&] { return closed(); }, kLimit));
    EXPECT_EQ(static_cast<std::int32_t>(kQMRetClosedDeleteFiles), m_bundle->getRetCode());
    EXPECT_EQ(std::vector<std::string>{"No|Yes||1"}, m_alertButtons);
    ASSERT_EQ(1u, m_alertMessages.size());
    EXPECT_EQ(lv::hopdeck::localText("DISK_VOLUME_TOO_LITTLE") + "\n" +
                  lv::hopdeck::localText("ENSURE_VOLUME") + "\n" +
                  lv::hopdeck::localText("DELETEFILES"),
              m_alertMessages[0]);
    EXPECT_FALSE(fs::exists(m_home.home() / "destination-argv.txt"));
}

// On a desktop the photo library is a photo manager's desktop entry: its button starts that
// program with one image per PDF page, and the run ends at once.
TEST_F(QMLaunchTest, APhotoManagersDesktopEntryTakesThePhotoLibrarysPages)
{
    lv::test::writeText(fs::path(std::getenv("XDG_DATA_HOME")) / "applications/shotwell.desktop",
                        std::string("[Desktop Entry]\nType=Application\nName=Photos\nExec=") +
                            LV_FAKE_DESTINATION_APP + " %F\n");
    m_store.values.insert_or_assign("Extension App List", Value(Array{}));
    setenv("LV_FAKE_DESTINATION", "quiet", 1);
    ASSERT_EQ(0u, startRunAt(3));
    ASSERT_EQ("iPhoto", *only().appName);
    only().button->click();
    ASSERT_TRUE(MainLoop::runUntil([&] { return closed(); }, kLimit));
    EXPECT_EQ(0, m_bundle->getRetCode());
    ASSERT_TRUE(MainLoop::runUntil([&] { return hasLine(steps(), "quit"); }, kLimit));
    EXPECT_EQ(
        (std::vector<std::string>{m_files[0].string() + ".jpg", m_files[1].string() + ".jpg"}),
        linesOf(m_home.home() / "destination-argv.txt"));
    EXPECT_TRUE(m_alertMessages.empty());
}

TEST_F(QMLaunchTest, CardModeHandsOnePdfPerCardOnlyOnceEveryCardIsMade)
{
    // Two-sided, three card faces: the third has no back, so no card destination is started,
    // the card made first is removed again and the scanned files stay.
    Dict card = lv::test::destination("Vendrick");
    card.emplace("Scanning Settings", Array{Value(Dict{{"Card Mode", 1}})});
    listOnly("com.tarnova.orv.Vendrick",
             scriptedApp(root() / "Apps/Vendrick.app", "com.tarnova.orv.Vendrick", card));
    // The host's own card conversion.
    m_store.table().convertCard = [](void*, const char* front, const char* back, QMBytesSink sink,
                                     void* context) -> std::int32_t {
        fs::path made;
        const std::int32_t rc =
            lv::hopdeck::doBizConvertProcess(front, back != nullptr ? back : "", &made);
        if (rc == 0) {
            sink(context, made.c_str(), made.native().size());
        }
        return rc;
    };
    lv::hopdeck::setHostServices(&m_store.table());
    std::vector<std::string> faces;
    for (const char* name : {"f1.pdf", "b1.pdf", "f2.pdf"}) {
        const fs::path face = m_home.root() / "cards" / name;
        fs::create_directories(face.parent_path());
        lv::plat::PdfWriter pdf;
        ASSERT_EQ(0, pdf.open(face, ""));
        const std::uint8_t rows[8] = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};
        ASSERT_EQ(0, pdf.addBitonalPage(72, 72, rows, 8, 8, 1));
        ASSERT_EQ(0, pdf.close());
        faces.push_back(face.string());
    }
    // The first card alone is made the way the destination would receive it.
    fs::path first;
    ASSERT_EQ(0, lv::hopdeck::doBizConvertProcess(faces[0], faces[1], &first));
    lv::plat::PdfDocument joined;
    ASSERT_EQ(0, joined.open(first));
    EXPECT_EQ(2u, joined.pageCount());
    fs::remove(first);
    std::vector<const char*> pointers;
    for (const std::string& f : faces) {
        pointers.push_back(f.c_str());
    }
    const QMFileList cards{pointers.data(), static_cast<std::uint32_t>(pointers.size())};
    m_bundle = std::make_unique<lv::hopdeck::QMBundle>();
    ASSERT_EQ(0u, m_bundle->loadNibFile());
    ASSERT_EQ(0u, m_bundle->sendFileURLs(&m_files));
    QMParam param{};
    param.nResolution = 3;
    param.bDoubleScan = 1;
    param.arrBizTempFile = &cards;
    ASSERT_EQ(0u, m_bundle->runQMBundle(&param));
    only().button->click();
    ASSERT_TRUE(MainLoop::runUntil([&] { return closed(); }, kLimit));
    EXPECT_EQ(0, m_bundle->getRetCode());
    ASSERT_EQ(1u, m_alertMessages.size());
    EXPECT_EQ(lv::hopdeck::localText("DISKFULL"), m_alertMessages[0]);
    for (const fs::path& f : m_files) {
        EXPECT_TRUE(fs::exists(f));
    }
    EXPECT_FALSE(fs::exists(m_home.home() / "destination-argv.txt"));
    // the card made before the missing back is gone again
    std::string cardFolder;
    ASSERT_EQ(0, GetTempFolder(&cardFolder, "CardModeFiles"));
    EXPECT_TRUE(fs::is_empty(cardFolder));
}

TEST_F(QMLaunchTest, TheFolderWatchdogEndsTheRunWhenTheDestinationVanishedUnreported)
{
    QMButtonController::setWatchdogPeriodsForTesting(std::chrono::milliseconds(20),
                                                     std::chrono::milliseconds(50));
    bool terminated = false;
    QMButtonController::setTerminateHostForTesting([&] { terminated = true; });
    fs::create_directories(root() / "Bundles/Folderdrop.bundle");
    listOnly("jp.co.orv.Lumivane.FolderRelay",
             scriptedApp(root() / "Relaydesk/FolderRelay.app", "jp.co.orv.Lumivane.FolderRelay",
                         lv::test::destination("FolderRelay")));
    setenv("LV_FAKE_DESTINATION", "quiet", 1);
    m_dropEnds = true;  // its end is never reported
    ASSERT_EQ(0u, startRunAt(3));
    only().button->click();
    ASSERT_TRUE(MainLoop::runUntil([&] { return closed(); }, kLimit));
    EXPECT_EQ(0, m_bundle->getRetCode());
    EXPECT_TRUE(terminated);
    ASSERT_FALSE(m_alertMessages.empty());
    EXPECT_EQ(lv::hopdeck::localText("LAUNCHEDAPPNOTFOUND"), m_alertMessages.back());
}

// Activating the main application while a started destination runs asks that destination,
// and only its process, to come forward over the session bus.
TEST_F(QMLaunchTest, ActivatingTheManagerBringsTheRunningDestinationForward)
{
    const fs::path mailApp = scriptedApp(root() / "Relaydesk/MailRelay.app", kMailId,
                                         lv::test::destination("MailRelay"));
    fs::create_directories(root() / "Bundles/STMParcel.bundle");
    listOnly(kMailId, mailApp);
    setenv("LV_FAKE_DESTINATION", (std::string("wait 0 ") + kMailId).c_str(), 1);
    ASSERT_EQ(0u, startRunAt(3));
    only().button->click();
    ASSERT_TRUE(MainLoop::runUntil(
        [&] { return window().buttons().watchedProcess() != 0 && hasLine(steps(), "waiting"); },
        kLimit));
    EXPECT_FALSE(hasLine(steps(), "not on the bus"));
    const int pid = window().buttons().watchedProcess();
    EXPECT_FALSE(lv::plat::requestActivate(kMailId, pid + 1)) << "another process owns it";

    m_bundle->applicationWillBecomeActive();
    ASSERT_TRUE(
        MainLoop::runUntil([&] { return hasLine(steps(), "asked to come forward"); }, kLimit));

    ASSERT_TRUE(DistributedNotificationCenter::defaultCenter().post("Fake quit", "", nullptr));
    ASSERT_TRUE(MainLoop::runUntil([&] { return closed(); }, kLimit));
}

TEST_F(QMLaunchTest, ABuiltInDestinationThatCannotStartEndsTheRun)
{
    // The built-in destination's application folder is not an application any more.
    const fs::path mailApp = scriptedApp(root() / "Relaydesk/MailRelay.app", kMailId,
                                         lv::test::destination("MailRelay"));
    listOnly(kMailId, mailApp);
    ASSERT_EQ(0u, startRunAt(3));
    fs::remove(mailApp / "Contents/MacOS/Recorder");
    only().button->click();
    ASSERT_TRUE(MainLoop::runUntil([&] { return closed(); }, kLimit));
    EXPECT_EQ(0, m_bundle->getRetCode());
    ASSERT_EQ(1u, m_alertMessages.size());
    EXPECT_EQ(lv::hopdeck::localText("LAUNCH_APP_FAIL"), m_alertMessages[0]);
}

}  // namespace

namespace {

class QMSettingsTest : public QMLaunchTest
{
protected:
    /// Bundles/<name> holding the settings bundle.
    fs::path settingsBundle(const std::string& name, const std::string& principal)
    {
        const fs::path bundle = root() / "Bundles" / name;
        lv::test::writePlist(bundle / "Contents/Info.plist",
                             Value(Dict{{"CFBundleExecutable", "FakeSettingsBundle"},
                                        {"NSPrincipalClass", principal}}));
        fs::create_directories(bundle / "Contents/MacOS");
        fs::copy_file(LV_FAKE_SETTINGS_BUNDLE, bundle / "Contents/MacOS/FakeSettingsBundle",
                      fs::copy_options::overwrite_existing);
        return bundle;
    }

    /// A built-in destination whose settings come from its bundle.
    void builtIn(const std::string& label, const std::string& app, const std::string& id,
                 const std::string& bundleName, const std::string& principal)
    {
        const fs::path bundle = settingsBundle(bundleName, principal);
        Dict application{{"AppSetting", 1}, {"Bundle", bundle.string()}};
        listOnly(id, scriptedApp(root() / "Relaydesk" / app, id,
                                 lv::test::destination(label, application)));
    }

    std::vector<std::string> calls() { return linesOf(m_home.home() / "settings-calls.txt"); }
    void clickSettings() { window().buttons().buttonAction(only().buttonSetting); }
};

TEST_F(QMSettingsTest, ABundlesSettingsWindowComesBackByReferenceAndItsEndReenablesTheButtons)
{
    builtIn("MailRelay", "MailRelay.app", kMailId, "STMParcel.bundle", "STMParcel");
    ASSERT_EQ(0u, startRunAt(3));
    ASSERT_NE(nullptr, only().buttonSetting);
    clickSettings();
    QWidget* first = window().buttons().settingWindow();
    ASSERT_NE(nullptr, first);
    EXPECT_TRUE(window().buttons().isSettingWndOpened());
    EXPECT_TRUE(window().isCovered());  // the buttons wait for the settings
    // the Zarer Aror's window made active again puts the open settings in front of it
    ASSERT_TRUE(QTest::qWaitForWindowActive(first->window()));
    window().mainWindow()->activateWindow();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(first->window(), QApplication::activeWindow());
    // Opened again: the first object and window reference are let go before the new entry.
    clickSettings();
    QWidget* second = window().buttons().settingWindow();
    ASSERT_NE(nullptr, second);
    EXPECT_NE(first, second);
    const std::string entry = "initial MailRelay files=2 opWnd=0 config=" +
                              prefs("jp.co.orv.Lumivane.MailRelay.plist").string();
    EXPECT_EQ((std::vector<std::string>{entry, "release MailRelay", entry}), calls());
    // The settings window wrote its choice into the setting file; closing it copies that
    // back and gives the buttons back.
    const fs::path settingFile = prefs("jp.co.orv.Lumivane.MailRelaySetting.plist");
    std::optional<Dict> setting = lv::test::readPlist(settingFile);
    ASSERT_TRUE(setting);
    EXPECT_EQ((Dict{{"Before", 1}}), *setting->at("Lumivane Settings").asDict());
    setting->insert_or_assign("Lumivane Settings", Dict{{"Chosen", 2}});
    lv::test::writePlist(settingFile, Value(*setting));
    second->close();
    EXPECT_FALSE(window().isCovered());
    EXPECT_EQ(nullptr, window().buttons().settingWindow());
    EXPECT_EQ((Dict{{"Chosen", 2}}), *mailCopiedBack());
    EXPECT_FALSE(closed());
    first->close();
}

// Settings that cannot open are told; the run goes on with its window and files, so the
// scan can still be handed over.
TEST_F(QMSettingsTest, SettingsThatCannotOpenAreToldAndTheRunKeepsItsWindow)
{
    struct Case
    {
        const char* name;
        const char* label;
        const char* app;
        const char* id;
        const char* principal;
        const char* result;  // the entry's answer
        const char* remove;  // what is taken out of the bundle ("": nothing)
    };
    const Case cases[] = {
        {"entry_not_0", "Docs Relay", "DocsRelay.app", "jp.co.orv.Lumivane.ScantoGDoc",
         "STGDBundle", "5", ""},
        {"no_library", "NoteRelay (Document)", "NoteRelay.app", "jp.co.orv.Lumivane.NoteRelay",
         "STNB2Bundle", "0", "Contents/MacOS"},
        {"bundle_missing", "MailRelay", "MailRelay.app", kMailId, "STMParcel", "0", "."},
        {"folder_bundle_missing", "FolderRelay", "FolderRelay.app",
         "jp.co.orv.Lumivane.FolderRelay", "FakeFolder", "0", "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_store.posted.clear();
        m_alertMessages.clear();
        lv::test::writeText(m_home.home() / "settings-result.txt", c.result);
        const fs::path bundle = settingsBundle(std::string(c.app) + ".bundle", c.principal);
        if (*c.remove != 0) {
            fs::remove_all(std::string(c.remove) == "." ? bundle : bundle / c.remove);
        }
        Dict application{{"AppSetting", 1}, {"Bundle", bundle.string()}};
        listOnly(c.id, scriptedApp(root() / "Relaydesk" / c.app, c.id,
                                   lv::test::destination(c.label, application)));
        ASSERT_EQ(0u, startRunAt(3));
        clickSettings();
        ASSERT_EQ(1u, m_alertMessages.size());
        EXPECT_EQ(lv::hopdeck::localText("LAUNCH_APP_FAIL"), m_alertMessages[0]);
        EXPECT_FALSE(closed());
        EXPECT_TRUE(window().mainWindow()->isVisible());
        EXPECT_FALSE(window().isCovered());  // the buttons are usable again
        EXPECT_TRUE(only().button->isEnabled());
        EXPECT_EQ(nullptr, window().buttons().settingWindow());
        // Esc then No (the default) still ends the run the usual way, keeping the files.
        QTest::keyClick(window().mainWindow(), Qt::Key_Escape);
        ASSERT_TRUE(MainLoop::runUntil([&] { return closed(); }, kLimit));
        EXPECT_EQ(0x10007, m_bundle->getRetCode());
        m_bundle.reset();
    }
}

// The folder window opens on its settings alone: the scanned files stay with the run.
TEST_F(QMSettingsTest, TheFolderSettingsOpenWithoutTheScansAndLeaveTheButtonsUsable)
{
    builtIn("FolderRelay", "FolderRelay.app", "jp.co.orv.Lumivane.FolderRelay", "Folderdrop.bundle",
            "FakeFolder");
    ASSERT_EQ(0u, startRunAt(3));
    clickSettings();
    EXPECT_EQ((std::vector<std::string>{"initializeWithFiles 0", "runSettingWindow"}), calls());
    EXPECT_FALSE(window().isCovered());
    EXPECT_EQ(nullptr, window().buttons().settingWindow());
    EXPECT_FALSE(closed());
}

TEST_F(QMSettingsTest, ASettingApplicationRunsWithTheSettingFileItsBackupRestoredAfter)
{
    // A destination of another maker with a setting application of its own.
    const std::string id = "com.example.scanapp";
    const fs::path settingApp =
        scriptedApp(root() / "Apps/ScanAppSetup.app", "com.example.scanapp.setup", Dict{});
    Dict application{{"AppSetting", 1},
                     {"SettingExe", settingApp.string()},
                     {"SettingFile", "com.example.scanapp.plist"}};
    listOnly(id, scriptedApp(root() / "Apps/ScanApp.app", id,
                             lv::test::destination("ScanApp", application)));
    m_store.values.insert_or_assign(
        "Hopdeck Settings", Value(Dict{{"Extension App Settings", Dict{{id, Dict{{"Mine", 1}}}}}}));
    // An earlier run left its backup: that is the application's own file.
    const fs::path file = prefs("com.example.scanapp.plist");
    fs::path backup = file;
    backup += ".bak";
    lv::test::writePlist(file, Value(Dict{{"Left", "by an earlier run"}}));
    lv::test::writePlist(backup, Value(Dict{{"Own", "original"}}));
    setenv("LV_FAKE_DESTINATION", "settings", 1);
    setenv("LV_FAKE_DESTINATION_SETTINGS", file.c_str(), 1);
    ASSERT_EQ(0u, startRunAt(3));
    clickSettings();
    // Started with the Zarer Aror's settings in the file, the original kept beside it.
    EXPECT_EQ((Dict{{"Own", "original"}}), *lv::test::readPlist(backup));
    ASSERT_TRUE(MainLoop::runUntil([&] { return hasLine(steps(), "quit"); }, kLimit));
    ASSERT_TRUE(MainLoop::runUntil(
        [&] { return !fs::exists(backup) && !window().buttons().isLaunchSettingApp(); }, kLimit));
    EXPECT_EQ((Dict{{"Own", "original"}}), *lv::test::readPlist(file));
    const Value* ext = m_store.values.at("Hopdeck Settings").find("Extension App Settings");
    EXPECT_EQ(Value(Dict{{"ChangedBy", "destination"}}), *ext->find(id));
    EXPECT_TRUE(window().mainWindow()->isKeyDownEnable());
    EXPECT_FALSE(window().isCovered());
    EXPECT_FALSE(closed());
}

TEST_F(QMSettingsTest, NothingIsBackedUpWhenNoSettingsWindowWillOpen)
{
    // Settings named as a function of the bundle: nothing this window can open.
    const std::string id = "com.example.other";
    Dict application{{"AppSetting", 1},
                     {"Bundle", (root() / "Bundles/Other.bundle").string()},
                     {"BundleSetting", "runOtherConfig"},
                     {"SettingFile", "com.example.other.plist"}};
    listOnly(id, scriptedApp(root() / "Apps/Other.app", id,
                             lv::test::destination("Other", application)));
    const fs::path file = prefs("com.example.other.plist");
    lv::test::writePlist(file, Value(Dict{{"Own", 1}}));
    ASSERT_EQ(0u, startRunAt(3));
    clickSettings();
    ASSERT_EQ(1u, m_alertMessages.size());
    EXPECT_EQ(lv::hopdeck::localText("LAUNCH_APP_FAIL"), m_alertMessages[0]);
    EXPECT_FALSE(closed());
    EXPECT_EQ((Dict{{"Own", 1}}), *lv::test::readPlist(file));
    EXPECT_FALSE(fs::exists(prefs("com.example.other.plist.bak")));
}

}  // namespace
