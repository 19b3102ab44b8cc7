// The install tree as scripts/run stages it, moved to another folder and started from a third
// with a fresh home, on a private session bus and without a display: after a scan from the
// simulator the Zarer Aror's Help opens a page of the moved tree, each destination's settings
// button opens its settings from the moved tree's bundle (the launchers' descriptions still
// name the folder the tree was installed into), and a destination takes the scanned file as
// the settings made through that button say.
#include "lvcore/MonitorNotification.h"
#include "lvdesttest/FakeMailClient.h"
#include "lvplat/DBusRequests.h"
#include "lvplat/MainLoop.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvtest/HelpBook.h"
#include "lvtest/StagedInstall.h"
#include "lvtest/TempHome.h"
#include "lvtest/TimeScale.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lv::plist::Dict;
using lv::plist::Value;

const std::chrono::milliseconds kStepLimit = lv::test::scaled(std::chrono::milliseconds{120000});

// A four-character code as the manager's headless events take it: its value's bytes.
std::string codeBytes(std::uint32_t code)
{
    return std::string(reinterpret_cast<const char*>(&code), sizeof code);
}

std::string fileText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class MovedTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "lvmanager_moved_tree_tests";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
        // a bus of its own: the installed manager claims the product's own name on it
        m_bus.start("dbus-daemon", {"--session", "--print-address", "--nofork"});
        ASSERT_TRUE(m_bus.waitForReadyRead(lv::test::scaledMs(10000)));
        const QByteArray address = m_bus.readLine().trimmed();
        ASSERT_FALSE(address.isEmpty());
        const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        m_oldBus = old ? old : "";
        setenv("DBUS_SESSION_BUS_ADDRESS", address.constData(), 1);

        // installed as scripts/run installs it, then moved: nothing of the first folder is left
        m_stage =
            std::make_unique<lv::test::StagedInstall>(LV_CMAKE_COMMAND, LV_BINARY_DIR, "moved");
        ASSERT_TRUE(m_stage->ok()) << m_stage->log();
        m_root = m_home.root() / "moved tree";
        fs::rename(m_stage->root(), m_root);
        m_elsewhere = m_home.root() / "elsewhere";
        fs::create_directories(m_elsewhere);
        fs::create_directories(lv::paths::preferencesDir());
        for (const lv::paths::UserDir d :
             {lv::paths::UserDir::Desktop, lv::paths::UserDir::Documents,
              lv::paths::UserDir::Pictures}) {
            fs::create_directories(lv::paths::userDir(d));
        }
        m_events = m_home.root() / "events.txt";
        m_socket = m_home.root() / "scanner.sock";
    }

    void TearDown() override
    {
        for (QProcess* p : {&m_manager, &m_sim}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(lv::test::scaledMs(20000))) {
                    p->kill();
                    p->waitForFinished(lv::test::scaledMs(5000));
                }
            }
        }
        if (m_bus.state() != QProcess::NotRunning) {
            m_bus.kill();
            m_bus.waitForFinished(lv::test::scaledMs(5000));
        }
        if (m_oldBus.empty()) {
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        } else {
            setenv("DBUS_SESSION_BUS_ADDRESS", m_oldBus.c_str(), 1);
        }
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

    // The moved tree's programs, started in the other folder.
    void start(QProcess& p, const fs::path& program, const QStringList& args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LUMIVANE_ROOT", QString::fromStdString(m_root.string()));
        env.insert("LUMIVANE_USB_SIM", QString::fromStdString(m_socket.string()));
        env.insert("LUMIVANE_HEADLESS_EVENTS", QString::fromStdString(m_events.string()));
        env.insert("LUMIVANE_HEADLESS_CONTROL", "1");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(QString::fromStdString(m_elsewhere.string()));
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QString::fromStdString(program.string()), args);
        ASSERT_TRUE(p.waitForStarted(lv::test::scaledMs(10000))) << program;
    }

    bool recorded(const std::string& line)
    {
        return lv::plat::MainLoop::runUntil(
            [&] {
                const std::string text = fileText(m_events);
                const std::size_t at = text.find(line);
                return at != std::string::npos && (at == 0 || text[at - 1] == '\n');
            },
            kStepLimit);
    }

    std::int32_t send(const char (&event)[5], const std::string& param)
    {
        std::int32_t result = -1;
        std::string error;
        const std::vector<std::uint8_t> bytes(param.begin(), param.end());
        EXPECT_TRUE(lv::plat::sendDBusEvent(kService, MonitorFourCharCode("lvhd"),
                                            MonitorFourCharCode(event), bytes, &result, &error))
            << error;
        return result;
    }

    std::int32_t press(const std::string& windowAndButton) { return send("pres", windowAndButton); }

    // The settings files, for a failure's message.
    static std::string settingsFiles()
    {
        std::string all;
        for (const auto& e : fs::directory_iterator(lv::paths::preferencesDir())) {
            all += "\n" + e.path().filename().string() + ":\n" + fileText(e.path());
        }
        return all;
    }

    // The object names of the manager's shown windows.
    std::string shownWindows()
    {
        const std::size_t before = fileText(m_events).size();
        EXPECT_EQ(0, send("wins", "?"));
        const std::string text = fileText(m_events).substr(before);
        const std::size_t at = text.find("windows");
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    }

    static constexpr const char* kService = "jp.co.orv.Lumivane.V10L10";
    lv::test::TempHome m_home;
    std::unique_ptr<lv::test::StagedInstall> m_stage;
    fs::path m_root;
    fs::path m_elsewhere;
    fs::path m_events;
    fs::path m_socket;
    std::string m_oldBus;
    QProcess m_bus;
    QProcess m_sim;
    QProcess m_manager;
};

TEST_F(MovedTree, StartedElsewhereItsHelpSettingsAndDestinationsComeFromTheMovedTree)
{
    // the description names its bundle by the absolute folder the tree was installed into
    Value description;
    ASSERT_EQ(0, lv::plist::readFile(m_root / "Relaydesk/MailRelay.app/Contents/LumivaneInfo.plist",
                                     &description));
    const Value* bundle = description.find("Application")->find("Bundle");
    ASSERT_TRUE(bundle != nullptr && bundle->isString());
    EXPECT_EQ(m_stage->root() / "Bundles/STMParcel.bundle", fs::path(*bundle->asString()));
    EXPECT_FALSE(fs::exists(*bundle->asString())) << "moved away";

    lv::test::RecordingXdgOpen xdg(m_home.root());
    lv::desttest::FakeMailClient mail(m_home.root());

    const fs::path stack = m_home.root() / "stack.txt";
    std::ofstream(stack) << "model 0x1096\ncycle 100\nwarmup 100\n"
                            "hosei 0 0 0 0 0 0 10000 0 0 0 0 0 0 10000\noffsets 0 0 2656 2656\n"
                            "sheet pattern:text:1328x1754 -\n";
    ASSERT_NO_FATAL_FAILURE(start(m_sim, m_root / "bin/lumivane-scanner-sim",
                                  {"--socket", QString::fromStdString(m_socket.string()),
                                   "--script", QString::fromStdString(stack.string())}));
    ASSERT_TRUE(lv::plat::MainLoop::runUntil([&] { return fs::exists(m_socket); }, kStepLimit));
    ASSERT_NO_FATAL_FAILURE(start(m_manager, m_root / "bin/lumivane-manager", {}));
    ASSERT_TRUE(recorded("deviceChange 0")) << fileText(m_events);

    // a fresh home's first scanner switches the Zarer Aror on: it shows after the scan
    EXPECT_EQ(0, send("menu", codeBytes(MonitorFourCharCode("Sisc"))));
    ASSERT_TRUE(recorded("hopdeck 0 0 0")) << fileText(m_events);
    const std::vector<fs::path> scanned = [] {
        std::vector<fs::path> files;
        for (const auto& e :
             fs::directory_iterator(lv::paths::userDir(lv::paths::UserDir::Pictures))) {
            files.push_back(e.path());
        }
        return files;
    }();
    ASSERT_EQ(1u, scanned.size());

    // Help: a page of the moved tree's help book
    ASSERT_EQ(0, press("QMMainMenu/helpButton")) << shownWindows();
    // the manager hands the page over without waiting for the browser
    ASSERT_TRUE(lv::plat::MainLoop::runUntil([&] { return xdg.anyTarget(); }, kStepLimit));
    std::string page;
    EXPECT_EQ(
        "", lv::test::oneInstalledPageOpened(
                xdg, m_root / "Lumivane Manager.app/Contents/Resources/English.lproj/OrvLvMonHelp",
                &page));
    EXPECT_EQ("hopdeck.html", page);

    // Settings: every destination's settings button opens its window from the moved tree's
    // bundle, never the alert of a bundle that cannot be found; in MailRelay's the window
    // before sending is switched off and kept, the others are cancelled
    const std::string base = shownWindows();
    int mailRelay = -1;
    int opened = 0;
    for (int n = 0; n < 10; ++n) {
        if (press("QMMainMenu/QMButtonSetting" + std::to_string(n)) != 0) {
            break;
        }
        const std::string windows = shownWindows();
        ASSERT_EQ(std::string::npos, fileText(m_events).find("\nalert ")) << fileText(m_events);
        ASSERT_NE(base, windows) << "setting button " << n << " opened no window";
        ++opened;
        if (windows.find(" STMConfigWindow") != std::string::npos) {
            mailRelay = n;
            EXPECT_EQ(0, press("STMConfigWindow/ShowPreview"));
            EXPECT_EQ(0, press("STMConfigWindow/OK"));
        } else {
            // the one new window, closed as the user closes it
            std::istringstream names(windows.substr(std::string("windows").size()));
            for (std::string name; names >> name;) {
                if (base.find(" " + name) == std::string::npos) {
                    EXPECT_EQ(0, press(name + "/Cancel")) << name;
                }
            }
        }
        ASSERT_EQ(base, shownWindows()) << "the settings window closed";
    }
    EXPECT_GE(opened, 3) << fileText(m_events);
    ASSERT_LE(0, mailRelay) << "no settings button opened MailRelay's settings\n"
                            << fileText(m_events);

    // a destination: MailRelay, without the window it was told to leave out, hands the
    // scanned PDF to the mail client and the run ends with 0
    const char click[5] = {'d', 's', 't', static_cast<char>('0' + mailRelay), 0};
    EXPECT_EQ(0, send("qmwd", codeBytes(MonitorFourCharCode(click))));
    ASSERT_TRUE(recorded("QMCLOSE 0")) << fileText(m_events) << settingsFiles();
    ASSERT_TRUE(
        lv::plat::MainLoop::runUntil([&] { return !mail.attachments().empty(); }, kStepLimit));
    EXPECT_EQ(scanned[0].filename(), fs::path(mail.attachments().front()).filename());

    m_manager.terminate();
    ASSERT_TRUE(m_manager.waitForFinished(lv::test::scaledMs(20000)));
    EXPECT_EQ(0, m_manager.exitCode());
}

}  // namespace
