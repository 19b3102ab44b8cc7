// Whole runs of the online document destination in process, offscreen, against the test
// server over TLS: JPEG pages converted and uploaded with the PDF, the login window and a
// refused login, the service's refusals, a missing file, recognition through the scripted
// library, cancel in the middle of a file, the stored account on a private keyring, and the
// settings window. Screenshots of the windows are kept as artefacts.
#include "DocsFixture.h"

#include "lvdestcommon/DestRoutines.h"
#include "lvdestcommon/JpegPdf.h"
#include "lvdestocrtest/ScriptedOcrHub.h"
#include "lvdesttest/DeleteQuestion.h"
#include "lvdesttest/FakeHopdeck.h"
#include "lvdocs/DocsKeychain.h"
#include "lvdocs/DocsWindows.h"
#include "lvdocs/STGDBundle.h"
#include "lvdocstest/DocsTestServer.h"
#include "lvplat/DocsService.h"
#include "lvplat/MainLoop.h"
#include "lvplat/NotificationCenter.h"
#include "lvplat/Paths.h"
#include "lvplat/Volume.h"
#include "lvtest/FixedVolume.h"
#include "lvtest/PrivateKeyring.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <functional>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using lv::docs::STGDBundle;
using lv::docstest::DocsTestServer;
using lv::plist::Dict;

constexpr const char* kAccount = "jürgen@docs.orv.co.jp";
constexpr const char* kPassword = "pässwort ✓";

void screenshot(QWidget* window, const std::string& name)
{
    ASSERT_NE(nullptr, window);
    const fs::path folder = LV_ARTEFACT_DIR;
    fs::create_directories(folder);
    EXPECT_TRUE(window->grab().save(QString::fromStdString((folder / (name + ".png")).string())));
}

bool contains(const std::string& hay, const std::string& needle)
{
    return hay.find(needle) != std::string::npos;
}

/// What the user does in the login window, one entry per time it opens.
struct LoginStep
{
    std::string user;  // empty: Cancel
    std::string password;
    bool save = false;
};

class DocsRunTest : public lv::docstest::DocsFixture
{
protected:
    DocsRunTest()
    {
        m_server.setAccount(kAccount, kPassword);
        writeOwnPreferences({{"CloseUploadWindow", 1},
                             {"ServiceURL", m_server.baseUrl()},
                             {"ServiceCAFile", m_server.caFile().string()}});
        fs::create_directories(scans());
    }

    fs::path scans() const { return m_home.home() / "Scans"; }

    fs::path jpeg(const std::string& name, std::uint32_t w, std::uint32_t h, std::uint16_t dpi,
                  const std::string& comment, bool decoy = false)
    {
        std::vector<std::uint8_t> bytes = lv::docstest::makeJpeg(w, h, dpi, comment);
        if (decoy) {
            // an application segment holding a comment marker whose length runs past the end
            const std::uint8_t segment[] = {0xFF, 0xEF, 0x00, 0x06, 0xFF, 0xFE, 0xFF, 0xFF};
            bytes.insert(bytes.begin() + 2, std::begin(segment), std::end(segment));
        }
        const fs::path file = scans() / name;
        lv::docstest::writeBytes(file, std::string(bytes.begin(), bytes.end()));
        return file;
    }

    fs::path pdf(const std::string& name)
    {
        const fs::path file = scans() / name;
        lv::docstest::writeBytes(
            file, "%PDF-1.4\n% " + name + "\n" + std::string(5000, 'p') + "\n%%EOF\n");
        return file;
    }

    /// Runs the destination with the files until it ends; the login window follows `steps`.
    class WaitingWatch final : public QObject
    {
    public:
        WaitingWatch(DocsRunTest& test, STGDBundle& bundle) : m_test(test), m_bundle(bundle) {}
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Show && !m_test.m_waitingShot &&
                watched == m_bundle.waitingWindow().window()) {
                m_test.m_waitingShot = true;
                screenshot(m_bundle.waitingWindow().window(), "waiting");
            }
            return false;
        }

    private:
        DocsRunTest& m_test;
        STGDBundle& m_bundle;
    };

    int run(const std::vector<fs::path>& files, std::vector<LoginStep> steps = {},
            const std::function<void(STGDBundle&)>& whileRunning = {})
    {
        STGDBundle::Services services;
        services.clock = &m_clock;
        services.host.size = sizeof(LvDestinationHost);
        services.host.context = this;
        services.host.terminate = [](void* context) {
            static_cast<DocsRunTest*>(context)->m_terminated = true;
        };
        m_terminated = false;
        m_loginModes.clear();
        STGDBundle bundle(services);
        QTimer driver;
        std::size_t step = 0;
        QObject::connect(&driver, &QTimer::timeout, [&] {
            lv::docs::STGDLoginWindowController* login = bundle.loginWindow();
            if (login != nullptr && login->dialog()->isVisible()) {
                auto* refused = login->window()->findChild<QLabel*>("m_txtNotFirstLogin");
                m_loginModes.push_back(refused->isVisible() ? 1 : 0);
                if (m_loginModes.size() == 1) {
                    screenshot(login->window(), "login");
                }
                const LoginStep s = step < steps.size() ? steps[step] : LoginStep{};
                ++step;
                if (s.user.empty()) {
                    login->clickCancel();
                    return;
                }
                login->window()
                    ->findChild<QLineEdit*>("m_txtUserName")
                    ->setText(QString::fromStdString(s.user));
                login->window()
                    ->findChild<QLineEdit*>("m_txtPassword")
                    ->setText(QString::fromStdString(s.password));
                login->setIsSaveKeychain(s.save ? 1 : 0);
                login->clickLogin();
                return;
            }
            if (whileRunning) {
                whileRunning(bundle);
            }
        });
        driver.start(5);
        // the waiting window is caught as it shows: a short conversion may end between two
        // ticks of the driver
        WaitingWatch watch(*this, bundle);
        qApp->installEventFilter(&watch);
        std::vector<std::string> paths;
        for (const fs::path& f : files) {
            paths.push_back(f.string());
        }
        m_initial = bundle.initial(paths, 1, nullptr);
        EXPECT_TRUE(
            lv::plat::MainLoop::runUntil([&] { return m_terminated; }, std::chrono::seconds(120)));
        driver.stop();
        return bundle.returnCode();
    }

    /// Whether every temporary folder of the runs is gone.
    static bool temporaryFoldersGone()
    {
        fs::path base;
        if (lv::dest::GetTempFolder(&base, "Deva2VIoc") != 0) {
            return false;
        }
        return fs::is_empty(base);
    }

    DocsTestServer m_server{m_home.root() / "pki"};
    bool m_terminated = false;
    bool m_waitingShot = false;
    std::uint32_t m_initial = 0;
    std::vector<int> m_loginModes;
};

// Two JPEG pages and a PDF: the pages become one-page PDF files showing the JPEG bytes on a
// page sized from the resolution, with the comment as their creator; all three reach the
// server exactly as they were written, and the scanned files and the run's folders go.
TEST_F(DocsRunTest, jpegPagesAndPdfReachTheServer)
{
    const fs::path a = jpeg("a.jpg", 2480, 3508, 300, "Lumivane Manager #K6400");
    const std::string jpegBytes = lv::docstest::readBytes(a);
    const fs::path b = jpeg("b.jpg", 64, 48, 200, "", true);
    const fs::path c = pdf("c.pdf");
    const std::string pdfBytes = lv::docstest::readBytes(c);
    writeSettings({}, {{"OCR", 0}});
    m_server.holdUploads(true);
    std::vector<std::string> local;
    const int code = run({a, b, c}, {{" jürgen ", kPassword, false}}, [&](STGDBundle& bundle) {
        if (local.empty() && bundle.uploadWindow() != nullptr && m_server.uploads().empty() &&
            bundle.uploadWindow()->window()->isVisible()) {
            // the first file is held by the server: every local file is still there
            for (const fs::path& f : bundle.finalFiles()) {
                local.push_back(lv::docstest::readBytes(f));
            }
            screenshot(bundle.uploadWindow()->window(), "upload");
            m_server.release();
        }
    });
    EXPECT_EQ(0U, m_initial);
    EXPECT_EQ(0, code);
    EXPECT_EQ(std::vector<int>{0}, m_loginModes);
    EXPECT_TRUE(m_waitingShot);
    const auto uploads = m_server.uploads();
    ASSERT_EQ(3U, uploads.size());
    ASSERT_EQ(3U, local.size());
    const char* names[] = {"a.pdf", "b.pdf", "c.pdf"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(names[i], uploads[i].slug);
        EXPECT_EQ(kAccount, uploads[i].user);
        EXPECT_EQ("application/pdf", uploads[i].contentType);
        EXPECT_EQ("convert=false&ocr=false", uploads[i].query);
        EXPECT_TRUE(uploads[i].bytes == local[i]) << names[i];
    }
    EXPECT_TRUE(contains(uploads[0].bytes, jpegBytes));
    EXPECT_TRUE(contains(uploads[0].bytes, "/Creator (Lumivane Manager #K6400)"));
    EXPECT_TRUE(contains(uploads[0].bytes, "595.2 841.92"));
    EXPECT_FALSE(contains(uploads[1].bytes, "/Creator"));
    EXPECT_TRUE(uploads[2].bytes == pdfBytes);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(c));
    EXPECT_TRUE(temporaryFoldersGone());
    EXPECT_TRUE(shown().empty());
}

// The room the conversion asks for is on the volume of its working folder (the temporary
// folder, a volume of its own here): short there while "/" has room, the run ends with the
// disk's message, nothing is uploaded and the scan stays; short on "/" alone, the page is
// converted and uploaded.
TEST_F(DocsRunTest, theConversionAsksForRoomWhereItWrites)
{
    fs::path temporary;
    ASSERT_EQ(0, lv::paths::privateTempDir(&temporary));
    writeSettings({}, {{"OCR", 0}});
    struct Case
    {
        const char* name;
        bool shortWhereItWrites;
        int code;
        std::size_t uploads;
    };
    const Case cases[] = {
        {"short_where_it_writes", true, 1, 0},
        {"short_on_root_only", false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path page = jpeg("page.jpg", 400, 400, 200, "");
        const std::uint64_t twice = 2 * fs::file_size(page);
        const std::uint64_t plenty = std::uint64_t{1} << 30;
        lv::test::FolderVolume volumes(temporary, c.shortWhereItWrites ? twice - 1 : plenty,
                                       c.shortWhereItWrites ? plenty : 0);
        lv::plat::setVolumeInfoForTesting(&volumes);
        const int code = run({page}, {{kAccount, kPassword, false}});
        lv::plat::setVolumeInfoForTesting(nullptr);
        EXPECT_EQ(c.code, code);
        EXPECT_EQ(c.uploads, m_server.uploads().size());
        if (c.shortWhereItWrites) {
            EXPECT_EQ(std::vector<std::string>{message("DISK_VOLUME_TOO_LITTLE")}, shown());
            EXPECT_TRUE(fs::exists(page));
        } else {
            EXPECT_EQ(1U, shown().size()) << "nothing more was said";
            EXPECT_FALSE(fs::exists(page));
        }
        EXPECT_TRUE(temporaryFoldersGone());
    }
}

TEST_F(DocsRunTest, refusedLoginReopensTheWindowAfterARefusal)
{
    const fs::path c = pdf("c.pdf");
    writeSettings({}, {{"OCR", 0}});
    EXPECT_EQ(1, run({c}, {{kAccount, "wrong", false}}));
    EXPECT_EQ((std::vector<int>{0, 1}), m_loginModes);
    EXPECT_EQ(1, m_server.logins());
    EXPECT_TRUE(m_server.uploads().empty());
    EXPECT_TRUE(fs::exists(c));  // nothing is deleted after a cancel
}

TEST_F(DocsRunTest, failuresShowTheirMessage)
{
    const fs::path missing = scans() / "gone.pdf";
    EXPECT_EQ(1, run({pdf("c.pdf"), missing}));
    EXPECT_EQ(lv::docs::kInitialFailed, m_initial);
    // named by the file's name, before any traffic
    EXPECT_EQ(std::vector<std::string>{message("FILE_NOT_EXIST", {"gone.pdf"})}, shown());
    EXPECT_EQ(0, m_server.logins());
}

// A cancel in the middle of a file ends the transfer and the run.
TEST_F(DocsRunTest, cancelEndsTheUploadInTheMiddleOfAFile)
{
    const fs::path big = scans() / "big.pdf";
    lv::docstest::writeBytes(big, "%PDF-1.4\n" + std::string(8U << 20, 'x'));
    writeSettings({}, {{"OCR", 0}});
    m_server.holdUploads(true);
    bool pressed = false;
    const int code = run({big}, {{kAccount, kPassword, false}}, [&](STGDBundle& bundle) {
        if (!pressed && bundle.uploadWindow() != nullptr && m_server.waitUntilHeld()) {
            pressed = true;
            bundle.uploadWindow()->clickCancel();
        }
    });
    EXPECT_EQ(1, code);
    m_server.release();
    ASSERT_TRUE(lv::plat::MainLoop::runUntil([&] { return m_server.uploads().size() == 1; },
                                             std::chrono::seconds(60)));
    EXPECT_FALSE(m_server.uploads()[0].complete);
    EXPECT_TRUE(fs::exists(big));
}

// Recognition through the scripted library: its progress window, its Cancel button telling
// the library to stop, and the recognised files uploaded from their own folder.
TEST_F(DocsRunTest, recognisedFilesAreUploaded)
{
    lv::desttest::ScriptedOcrHub hub;
    hub.setWaitForStop(true);
    const fs::path c = pdf("c.pdf");
    const fs::path d = pdf("d.pdf");
    writeSettings({{"PDFPages", 2}}, {{"OCR", 1}, {"PDFLagOCR", 12}});
    bool cancelled = false;
    const int code = run({c, d}, {{kAccount, kPassword, false}}, [&](STGDBundle& bundle) {
        QWidget* progress = bundle.ocrWindow().window();
        if (!cancelled && progress != nullptr && progress->isVisible()) {
            cancelled = true;
            screenshot(progress, "progress");
            bundle.ocrWindow().cancelWindow();
        }
    });
    EXPECT_EQ(0, code);
    const std::vector<std::string> calls = hub.calls();
    EXPECT_NE(
        calls.end(),
        std::find(calls.begin(), calls.end(),
                  "ExecSearchPDFWithFileURLs files=2 firstPageOnly=0 language=12 pages=2 first=1"));
    EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "SetExecPDF 0"));
    ASSERT_EQ(2U, m_server.uploads().size());
    EXPECT_EQ("c.pdf", m_server.uploads()[0].slug);
    EXPECT_TRUE(temporaryFoldersGone());
}

// Pages the recognition found no words on (a photo, a pattern) are named once the files are
// uploaded all the same, as pages without text rather than pages that failed to be read; an
// upload the service refuses says only that.
TEST_F(DocsRunTest, pagesLeftWithoutTextAreNamedAfterTheUpload)
{
    lv::desttest::ScriptedOcrHub hub;
    hub.setPageSteps({1, 4, 2});
    const std::vector<fs::path> files{pdf("c.pdf"), pdf("d.pdf"), pdf("e.pdf")};
    writeSettings({{"PDFPages", 3}}, {{"OCR", 1}, {"DeleteFile", 1}});
    EXPECT_EQ(0, run(files, {{kAccount, kPassword, false}}));
    EXPECT_EQ(3U, m_server.uploads().size());
    const std::string pages = message("OCR_UNREAD_PAGE", {"1", "c.pdf"}) + ", " +
                              message("OCR_UNREAD_PAGE", {"1", "e.pdf"});
    EXPECT_EQ(std::vector<std::string>{message("OCR_PAGES_UNREAD", {pages})}, shown());
    EXPECT_EQ(std::string::npos, shown()[0].find("could not")) << shown()[0];
    EXPECT_TRUE(temporaryFoldersGone());

    m_server.setUploadStatus(400);
    EXPECT_EQ(1, run(files, {{kAccount, kPassword, false}}));
    ASSERT_EQ(2U, shown().size());
    EXPECT_EQ(message("WEB_SIZE_EXCEED_ERROR", {"c.pdf"}), shown()[1]);
    EXPECT_TRUE(temporaryFoldersGone());
}

// A setting file that is there but cannot be read deletes nothing: the run uploads with the
// defaults, says why, keeps the scans, and the file written in its place (the damaged one
// kept beside it) keeps them too.
TEST_F(DocsRunTest, unreadableSettingsKeepTheScans)
{
    lv::desttest::ScriptedOcrHub hub;
    const fs::path c = pdf("c.pdf");
    const fs::path settings = lv::paths::preferencesDir() / lv::docs::kDefaultSettingFile;
    const std::string damaged = "<?xml version=\"1.0\"?><plist><dict><key>Lumivane";
    lv::docstest::writeBytes(settings, damaged);
    EXPECT_EQ(0, run({c}, {{kAccount, kPassword, false}}));
    EXPECT_EQ(1U, m_server.uploads().size());
    EXPECT_TRUE(fs::exists(c));
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(message("SETTINGS_UNREADABLE", {settings.string()}), shown()[0]);
    const lv::plist::Value written = readSettings();
    const lv::plist::Value* own = written.find("Lumivane Settings");
    ASSERT_NE(nullptr, own);
    ASSERT_NE(nullptr, own->find("DeleteFile"));
    EXPECT_EQ(lv::plist::Value(1), *own->find("DeleteFile"));
    fs::path kept = settings;
    kept += ".bak";
    EXPECT_EQ(damaged, lv::docstest::readBytes(kept));
}

// Started by the manager, a cancelled run asks whether to delete the scanned files; started
// by the Zarer Aror it reports its code and ends only on the manager's answer.
TEST_F(DocsRunTest, theEndFollowsWhoStartedTheRun)
{
    const fs::path c = pdf("c.pdf");
    writeSettings({}, {{"OCR", 0}}, 1);
    m_alerts.answerWith({2});  // No
    EXPECT_EQ(1, run({c}));
    EXPECT_EQ(std::vector<std::string>{message("DELETE_FILE_MSG", {scans().string()})}, shown());
    EXPECT_EQ(2, m_alerts.requests().back().escapeButton);  // Escape answers No
    EXPECT_EQ("", lv::desttest::keysThatDelete(m_alerts.requests().back(), message("YES_BUTTON")));
    EXPECT_TRUE(fs::exists(c));

    const fs::path contents = lv::paths::mainBundle() / "Contents";
    const std::string manager = "jp.co.orv.Lumivane.T" + std::to_string(getpid());
    ASSERT_EQ(0, lv::plist::writeFile(contents / "Info.plist",
                                      lv::plist::Value(Dict{{"CFBundleIdentifier", manager}})));
    lv::desttest::FakeHopdeck hopdeck(true, manager);
    ASSERT_TRUE(hopdeck.listening());
    writeSettings({}, {{"OCR", 0}}, 2);
    EXPECT_EQ(1, run({c}));
    ASSERT_EQ(1U, hopdeck.reports().size());
    EXPECT_EQ("jp.co.orv.Lumivane.ScantoGDoc", hopdeck.reports()[0].bundleId);
    EXPECT_EQ(1, hopdeck.reports()[0].code);
    EXPECT_EQ(1, hopdeck.answersSent());
    EXPECT_EQ(1U, shown().size());  // no question this time
}

// A service that stops reading an upload, or never answers the login, ends the run within
// the stall limit with its own message; the scanned files stay (here the user keeps them).
TEST_F(DocsRunTest, aServiceThatStallsEndsTheRunWithItsMessageAndTheScansStay)
{
    lv::plat::setDocsStallLimitForTesting(std::chrono::seconds(1));
    const fs::path c = pdf("c.pdf");
    writeSettings({}, {{"OCR", 0}}, 1);
    struct Stall
    {
        const char* name;
        void (DocsTestServer::*hold)(bool);
    };
    for (const Stall& stall : {Stall{"upload", &DocsTestServer::holdUploads},
                               Stall{"login", &DocsTestServer::holdLogins}}) {
        SCOPED_TRACE(stall.name);
        const std::size_t before = shown().size();
        (m_server.*stall.hold)(true);
        m_alerts.answerWith({1, 2});  // OK, then No: keep the scans
        EXPECT_EQ(1, run({c}, {{kAccount, kPassword, false}}));
        (m_server.*stall.hold)(false);
        const std::vector<std::string> texts = shown();
        ASSERT_EQ(before + 2, texts.size());
        EXPECT_EQ(message("SERVICE_STALLED"), texts[before]);
        EXPECT_TRUE(fs::exists(c));
        EXPECT_TRUE(temporaryFoldersGone());
    }
    lv::plat::setDocsStallLimitForTesting(std::chrono::seconds(0));
}

// A service that takes the login and does not answer: the wait is on the screen with Cancel as
// soon as the login went out (the service holds the request by then), its Cancel ends the run
// at once, and the scans stay (here the user keeps them).
TEST_F(DocsRunTest, theLoginsWaitShowsAtOnceAndItsCancelEndsTheRun)
{
    const fs::path c = pdf("c.pdf");
    writeSettings({}, {{"OCR", 0}}, 1);
    m_server.holdLogins(true);
    m_alerts.answerWith({2});  // No: keep the scans
    bool waitShown = false;
    const int code = run({c}, {{kAccount, kPassword, false}}, [&](STGDBundle& bundle) {
        if (!waitShown && m_server.logins() == 1) {
            waitShown = true;
            QWidget* wait = bundle.loginWait().window();
            ASSERT_NE(nullptr, wait);
            EXPECT_TRUE(wait->isVisible());
            screenshot(wait, "login-wait");
            bundle.loginWait().clickCancel();
            EXPECT_FALSE(wait->isVisible());
        }
    });
    m_server.holdLogins(false);
    m_server.release();
    EXPECT_TRUE(waitShown);
    EXPECT_EQ(1, code);
    EXPECT_EQ(std::vector<std::string>{message("DELETE_FILE_MSG", {scans().string()})}, shown());
    EXPECT_TRUE(m_server.uploads().empty());
    EXPECT_TRUE(fs::exists(c));
}

// Without a service set up (no "ServiceURL"), or with an address that cannot be used, Log In
// says so and where the address is set, before any traffic, rather than blaming the network.
TEST_F(DocsRunTest, logInWithoutAUsableServiceSaysWhereToSetItUp)
{
    const fs::path c = pdf("c.pdf");
    writeSettings({}, {{"OCR", 0}});
    const std::string own = (lv::paths::preferencesDir() / lv::docs::kOwnPreferencesFile).string();
    struct Case
    {
        const char* name;
        Dict preferences;
        std::string text;
    };
    const Case cases[] = {
        {"none", Dict{{"CloseUploadWindow", 1}}, message("NO_SERVICE_SET_UP", {own})},
        {"plain_http_elsewhere",
         Dict{{"CloseUploadWindow", 1}, {"ServiceURL", "http://docs.example.net/api"}},
         message("SERVICE_ADDRESS_REFUSED", {"http://docs.example.net/api", own})},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        writeOwnPreferences(k.preferences);
        const std::size_t before = shown().size();
        EXPECT_EQ(1, run({c}, {{kAccount, kPassword, false}}));
        const std::vector<std::string> texts = shown();
        ASSERT_EQ(before + 1, texts.size());
        EXPECT_EQ(k.text, texts[before]);
        EXPECT_NE(std::string::npos, k.text.find("ServiceURL"));
        EXPECT_EQ(0, m_server.logins());
        EXPECT_TRUE(fs::exists(c));
    }
}

// A log-in that fails says what happened: the service sent the user on, failed itself or
// answered otherwise, showed a certificate this system does not trust, or took no
// connection; the certificate is checked all the same.
TEST_F(DocsRunTest, aLogInThatFailsSaysWhatHappened)
{
    const fs::path c = pdf("c.pdf");
    writeSettings({}, {{"OCR", 0}});
    const std::string own = (lv::paths::preferencesDir() / lv::docs::kOwnPreferencesFile).string();
    const std::string address = m_server.baseUrl();
    const Dict trusted{{"CloseUploadWindow", 1},
                       {"ServiceURL", address},
                       {"ServiceCAFile", m_server.caFile().string()}};
    Dict untrusted = trusted;
    untrusted.insert_or_assign("ServiceCAFile", m_server.otherCaFile().string());
    struct Case
    {
        const char* name;
        std::optional<int> status;  // the service's answer to the log-in
        Dict preferences;
        std::string text;
        int logins;  // that reached the service
    };
    const Case cases[] = {
        {"redirect", 302, trusted, message("SERVICE_REDIRECTED", {address, "302", own}), 1},
        {"server_failure", 500, trusted, message("SERVICE_FAILED", {address, "500"}), 1},
        {"other_status", 404, trusted, message("SERVICE_STATUS", {address, "404"}), 1},
        {"untrusted_certificate", std::nullopt, untrusted,
         message("SERVICE_CERTIFICATE_UNTRUSTED", {address, own}), 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        writeOwnPreferences(k.preferences);
        m_server.setLoginStatus(k.status);
        const int before = m_server.logins();
        const std::size_t shownBefore = shown().size();
        EXPECT_EQ(1, run({c}, {{kAccount, kPassword, false}}));
        const std::vector<std::string> texts = shown();
        ASSERT_EQ(shownBefore + 1, texts.size());
        EXPECT_EQ(k.text, texts[shownBefore]);
        EXPECT_EQ(k.logins, m_server.logins() - before);
        EXPECT_TRUE(m_server.uploads().empty());
        EXPECT_TRUE(fs::exists(c));
    }

    writeOwnPreferences(trusted);
    m_server.setLoginStatus(std::nullopt);
    m_server.stop();  // nothing takes the connection any more
    EXPECT_EQ(1, run({c}, {{kAccount, kPassword, false}}));
    EXPECT_EQ(message("SERVICE_NOT_CONNECTED", {address, own}), shown().back());

    // a host name that does not resolve (asked of no name server here)
    const lv::docs::LoginFailureMessage notFound = lv::docs::loginFailureMessage(
        {lv::plat::kDocsTransportDomain, lv::plat::kDocsHostNotFound}, address, own);
    EXPECT_STREQ("SERVICE_HOST_NOT_FOUND", notFound.key);
    EXPECT_EQ((std::vector<std::string>{address, own}), notFound.args);
    EXPECT_STREQ(
        "NET_ERROR",
        lv::docs::loginFailureMessage({lv::plat::kDocsTransportDomain, 35}, address, own).key);
}

// The library finds a file over its size limit: Yes to the size question uploads the files
// as they were, without a text layer.
TEST_F(DocsRunTest, yesToTheSizeQuestionUploadsTheFilesUnrecognised)
{
    lv::desttest::ScriptedOcrHub hub;
    hub.setResult("ExecSearchPDFWithFileURLs", 12);
    const fs::path a = jpeg("a.jpg", 32, 32, 100, "comment");
    writeSettings({{"PDFPages", 1}}, {{"OCR", 1}});
    m_alerts.answerWith({1});  // Yes
    EXPECT_EQ(0, run({a}, {{kAccount, kPassword, false}}));
    EXPECT_EQ(std::vector<std::string>{message("FILE_SIZE_EXCEED_OCR_MAX_SIZE")}, shown());
    EXPECT_EQ(2, m_alerts.requests().back().escapeButton);  // Escape answers No
    ASSERT_EQ(1U, m_server.uploads().size());
    EXPECT_EQ("a.pdf", m_server.uploads()[0].slug);
    EXPECT_TRUE(contains(m_server.uploads()[0].bytes, "/Creator (comment)"));
    EXPECT_TRUE(temporaryFoldersGone());
}

class DocsKeyringTest : public DocsRunTest
{
protected:
    lv::test::PrivateKeyring m_keyring;
};

// A stored account logs in without the window; the service's refusals and a stopped
// server show their messages naming the received file.
TEST_F(DocsKeyringTest, storedAccountAndServiceFailures)
{
    ASSERT_TRUE(m_keyring.ready());
    lv::plat::SecretStore& store = lv::plat::systemSecretStore();
    lv::docs::STGDKeychain keychain(store);
    keychain.setKeychain("Deva2VI_260101120000000");
    ASSERT_EQ(0, keychain.saveUserNameAndPwd(kAccount, kPassword));
    writeSettings({}, {{"OCR", 0}, {"KeyChain", "Deva2VI_260101120000000"}});

    m_server.setUploadStatus(400);
    EXPECT_EQ(1, run({jpeg("x.jpg", 32, 32, 100, "c")}));
    EXPECT_TRUE(m_loginModes.empty());
    EXPECT_EQ(std::vector<std::string>{message("WEB_SIZE_EXCEED_ERROR", {"x.jpg"})}, shown());
    EXPECT_TRUE(temporaryFoldersGone());

    m_server.stop();
    EXPECT_EQ(1, run({pdf("c.pdf")}));
    EXPECT_EQ(message("SERVICE_NOT_CONNECTED",
                      {m_server.baseUrl(),
                       (lv::paths::preferencesDir() / lv::docs::kOwnPreferencesFile).string()}),
              shown().back());
}

TEST_F(DocsKeyringTest, accountRoundTripsAndUnusedItemsGo)
{
    ASSERT_TRUE(m_keyring.ready());
    lv::plat::SecretStore& store = lv::plat::systemSecretStore();
    lv::docs::STGDKeychain kept(store);
    kept.setKeychain("Deva2VI_1");
    ASSERT_EQ(0, kept.saveUserNameAndPwd("Jürgen Ü", "pä:ss 鍵"));
    lv::docs::STGDKeychain other(store);
    other.setKeychain("Deva2VI_2");
    ASSERT_EQ(0, other.saveUserNameAndPwd("x", "y"));
    std::string user;
    std::string password;
    ASSERT_EQ(0, kept.getNameAndPwd(&user, &password));
    EXPECT_EQ("Jürgen Ü", user);
    EXPECT_EQ("pä:ss 鍵", password);
    lv::docs::STGDKeychain::delKeychain(store, "Deva2VI_1");
    EXPECT_EQ(std::vector<std::string>{"Deva2VI_1"},
              lv::docs::STGDKeychain::getAllKeychainName(store));
}

// The settings window as the Zarer Aror opens it: OK stores the account under a new item and
// names it in the setting file; closing tells the Zarer Aror with the label.
TEST_F(DocsKeyringTest, settingsWindowStoresTheAccount)
{
    ASSERT_TRUE(m_keyring.ready());
    lv::desttest::ScriptedOcrHub hub;
    writeSettings({}, {{"OCR", 1}, {"Other", 5}});
    std::vector<std::string> posted;
    STGDBundle::Services services;
    services.clock = &m_clock;
    services.host.size = sizeof(LvDestinationHost);
    services.host.context = &posted;
    services.host.postNotification = [](void* context, const char* name, const char* info,
                                        std::size_t length) {
        lv::plist::Value value;
        const bool read = info != nullptr && lv::plist::parseXml({info, length}, &value) == 0;
        const lv::plist::Value* object = read ? value.find("object") : nullptr;
        static_cast<std::vector<std::string>*>(context)->push_back(
            std::string(name) + " " + (object != nullptr ? *object->asString() : ""));
    };
    STGDBundle bundle(services);
    void* window = nullptr;
    ASSERT_EQ(0U, bundle.initial({}, 0, &window));
    ASSERT_NE(nullptr, window);
    lv::docs::STGDConfigWndController* config = bundle.configWindow();
    config->setAccountFields(" ann@docs.test ", "secret");
    config->setIsDelFiles(true);
    // where the user decides, the window says that the scans go once they are uploaded
    const auto* note = config->window()->findChild<QLabel*>("m_txtDeleteNote");
    ASSERT_NE(nullptr, note);
    EXPECT_EQ(lv::docs::localText("CONFIG_DELETE_NOTE"), note->text().toStdString());
    screenshot(config->window(), "settings");
    config->actOK();
    lv::plat::MainLoop::runUntil([] { return false; }, std::chrono::milliseconds(0));
    EXPECT_EQ(std::vector<std::string>{"NotificationFromSettingToHopdeck Docs Relay"}, posted);
    const lv::plist::Value root = readSettings();
    const lv::plist::Value* lumivane = root.find("Lumivane Settings");
    ASSERT_NE(nullptr, lumivane);
    EXPECT_EQ(lv::plist::Value(5), *lumivane->find("Other"));
    EXPECT_EQ(lv::plist::Value(1), *lumivane->find("DeleteFile"));
    const lv::plist::Value* name = lumivane->find("KeyChain");
    ASSERT_NE(nullptr, name);
    lv::docs::STGDKeychain keychain(lv::plat::systemSecretStore());
    keychain.setKeychain(*name->asString());
    std::string user;
    std::string password;
    ASSERT_EQ(0, keychain.getNameAndPwd(&user, &password));
    EXPECT_EQ("ann@docs.test", user);
    EXPECT_EQ("secret", password);
}

// Opened by the manager: emptying the account drops its name from the settings but keeps the
// item (the manager's profiles may still name it), and closing tells the manager.
TEST_F(DocsKeyringTest, settingsWindowOfTheManagerKeepsTheItem)
{
    ASSERT_TRUE(m_keyring.ready());
    lv::plat::SecretStore& store = lv::plat::systemSecretStore();
    lv::docs::STGDKeychain keychain(store);
    keychain.setKeychain("Deva2VI_7");
    ASSERT_EQ(0, keychain.saveUserNameAndPwd("ann", "pw"));
    writeSettings({}, {{"KeyChain", "Deva2VI_7"}});
    int closed = 0;
    lv::plat::NotificationCenter::defaultCenter().addObserver(
        this, "NotificationFromSetting", nullptr, [&](const lv::plat::Notification&) { ++closed; });
    STGDBundle::Services services;
    services.clock = &m_clock;
    STGDBundle bundle(services);
    void* window = nullptr;
    ASSERT_EQ(0U, bundle.openSettingsForManager(&window));
    lv::docs::STGDConfigWndController* config = bundle.configWindow();
    EXPECT_EQ("ann",
              config->window()->findChild<QLineEdit*>("m_txtUsername")->text().toStdString());
    config->setAccountFields("", "");
    config->actOK();
    lv::plat::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(1, closed);
    EXPECT_EQ(nullptr, readSettings().find("Lumivane Settings")->find("KeyChain"));
    std::string user;
    std::string password;
    EXPECT_EQ(0, keychain.getNameAndPwd(&user, &password));
}

}  // namespace
