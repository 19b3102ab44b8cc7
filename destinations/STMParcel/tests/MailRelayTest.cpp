// The built STMParcel.bundle staged in the suite, in process and offscreen: MailRelay's
// launcher library hands its files to it, and it (STMPreview 0) hands copies to the
// recording client and ends the launcher; loaded as the Zarer Aror loads it, it hands out
// its settings window and announces the window's closing through the host's table.
#include "MailFixture.h"
#include "ViewerFixture.h"

#include "lvdest/DestinationBundleApi.h"
#include "lvlauncher/Launcher.h"
#include "lvmail/STMMainController.h"
#include "lvmail/STMPlistInfo.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/PropertyList.h"
#include "lvtest/TimeScale.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

namespace fs = std::filesystem;
using lv::mailtest::MailFixture;

class MailRelayTest : public MailFixture
{
protected:
    MailRelayTest()
    {
        lv::viewer::test::ensureApplication();
        const fs::path bundle = suite() / "Bundles/STMParcel.bundle/Contents";
        fs::create_directories(bundle / "MacOS");
        fs::copy_file(LV_STMPARCEL_MODULE, bundle / "MacOS/STMParcel");
        fs::copy_file(LV_MAIL_RESOURCES "/Info.plist", bundle / "Info.plist");
        // an alert nobody expects would wait for a click: answer it and keep its text
        QObject::connect(&m_alertWatch, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                m_unexpectedAlerts.push_back(box->informativeText().toStdString());
                box->done(0);
            }
        });
        m_alertWatch.start(50);
    }
    QTimer m_alertWatch;
    std::vector<std::string> m_unexpectedAlerts;
};

TEST_F(MailRelayTest, TheLaunchersFilesReachTheClientAsCopiesAndTheLauncherEnds)
{
    writeSettingFile(1, 0, 1, 10);
    const std::vector<std::string> files = makeScans(3);
    lv::launcher::LauncherServices services;
    services.terminate = [this] { ++m_terminated; };
    services.alerts = &m_alerts;
    lv::launcher::LauncherApp launcher(lv::launcher::kMailRelay, mailRelay(), services);
    launcher.openDocuments(files);
    ASSERT_TRUE(launcher.hasBundleInstance());
    const std::vector<std::string> sent = attachments();
    ASSERT_EQ(3u, sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(lv::mail::copiesFolder(), fs::path(sent[i]).parent_path().parent_path());
        EXPECT_EQ(fs::path(files[i]).filename(), fs::path(sent[i]).filename());
        EXPECT_TRUE(fs::exists(sent[i]));
    }
    EXPECT_GE(m_terminated, 1);
    EXPECT_TRUE(m_unexpectedAlerts.empty()) << m_unexpectedAlerts.front();
}

// MailRelay run without a desktop (over ssh, from a script): its bundle's alerts go to
// standard error, a question nobody can answer keeps the scans, and the run ends on its own.
TEST_F(MailRelayTest, WithoutADesktopTheAlertsGoToStandardErrorAndTheRunEnds)
{
    const fs::path program = mailRelay() / "Contents/MacOS/MailRelay";
    fs::create_directories(program.parent_path());
    fs::copy_file(LV_MAILRELAY_BIN, program);
    ASSERT_EQ(0, lv::plist::writeFile(mailRelay() / "Contents/Info.plist",
                                      lv::plist::Value(lv::plist::Dict{
                                          {"CFBundleIdentifier", "jp.co.orv.Lumivane.STMApp"},
                                          {"CFBundleExecutable", "MailRelay"}})));
    writeSettingFile(1, 0, 1, 10);
    const std::vector<std::string> files = makeScans(1);
    setenv("FAKE_MAIL_EXIT", "3", 1);  // xdg-email finds no mail program
    QProcess relay;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.insert("LUMIVANE_ROOT", QString::fromStdString(suite().string()));
    relay.setProcessEnvironment(env);
    relay.start(QString::fromStdString(program.string()), {QString::fromStdString(files[0])});
    unsetenv("FAKE_MAIL_EXIT");
    if (!relay.waitForFinished(lv::test::scaledMs(60000))) {
        relay.kill();
        relay.waitForFinished();
        FAIL() << "MailRelay waits for nobody; it said: "
               << relay.readAllStandardError().toStdString();
    }
    EXPECT_EQ(0, relay.exitCode());
    const std::string said = relay.readAllStandardError().toStdString();
    EXPECT_NE(std::string::npos, said.find(message("STM_MSG_SEND_ERR", {"-3"}))) << said;
    EXPECT_TRUE(fs::exists(files[0]));  // the delete question was not answered with Yes
}

TEST_F(MailRelayTest, TheZarerArorGetsTheSettingsWindowAndHearsItClose)
{
    void* library =
        lv::plat::openLibrary(suite() / "Bundles/STMParcel.bundle/Contents/MacOS/STMParcel",
                              lv::plat::kOpenNow | lv::plat::kOpenLocal);
    ASSERT_NE(nullptr, library);
    const auto create =
        lv::plat::findFunction<LvDestinationBundleCreateFn>(library, "STMParcelCreate");
    ASSERT_NE(nullptr, create);
    struct Record
    {
        std::vector<std::string> posted;
    } record;
    LvDestinationHost host{};
    host.size = sizeof host;
    host.context = &record;
    host.postNotification = [](void* context, const char* name, const char* info,
                               std::size_t length) {
        std::string text = name;
        lv::plist::Value v;
        if (info != nullptr && lv::plist::parseXml(std::string_view(info, length), &v) == 0 &&
            v.find("object") != nullptr && v.find("object")->asString() != nullptr) {
            text += " " + *v.find("object")->asString();
        }
        static_cast<Record*>(context)->posted.push_back(text);
    };
    LvDestinationBundleRef bundle = create(&host);
    ASSERT_NE(nullptr, bundle);
    void* window = nullptr;
    EXPECT_EQ(0u, bundle->isa->initial(bundle, nullptr, 0, "STMConfigMenu", &window));
    ASSERT_NE(nullptr, window);
    auto* settings = static_cast<QWidget*>(window);
    EXPECT_TRUE(settings->isVisible());
    QTest::keyClick(settings, Qt::Key_Escape);
    EXPECT_FALSE(settings->isVisible());
    EXPECT_EQ((std::vector<std::string>{"NotificationFromSettingToHopdeck MailRelay"}),
              record.posted);
    bundle->isa->release(bundle);
    EXPECT_TRUE(m_unexpectedAlerts.empty());
}

// The manager's settings window opens ours through the exported function: the window reads
// MailRelay's own settings even in another program, and the manager may delete the window it
// got once it has closed.
TEST_F(MailRelayTest, TheManagersSettingsFunctionOpensTheWindowOnMailRelaysSettings)
{
    ASSERT_EQ(0, lv::plist::writeFile(lv::mail::ownSettingsPath(true),
                                      lv::plist::Value(lv::plist::Dict{{"STMMaxFileSize", 6}})));
    ASSERT_EQ(0, lv::plist::writeFile(lv::mail::ownSettingsPath(false),
                                      lv::plist::Value(lv::plist::Dict{{"STMMaxFileSize", 3}})));
    void* library =
        lv::plat::openLibrary(suite() / "Bundles/STMParcel.bundle/Contents/MacOS/STMParcel",
                              lv::plat::kOpenNow | lv::plat::kOpenLocal);
    ASSERT_NE(nullptr, library);
    using SettingsFunction = int (*)(void**);
    const auto open = lv::plat::findFunction<SettingsFunction>(library, "runSTMConfigForCarbon");
    ASSERT_NE(nullptr, open);
    void* slot = nullptr;
    ASSERT_EQ(0, open(&slot));
    auto* window = static_cast<QWidget*>(slot);
    ASSERT_NE(nullptr, window);
    EXPECT_TRUE(window->isVisible());
    auto* field = window->findChild<QLineEdit*>("MaxFileSize");
    ASSERT_NE(nullptr, field);
    EXPECT_EQ("6", field->text().toStdString());
    window->findChild<QPushButton*>("Cancel")->click();
    EXPECT_FALSE(window->isVisible());
    delete window;  // as the manager does when it hears the closing
    lv::viewer::test::processEvents();
    EXPECT_TRUE(m_unexpectedAlerts.empty());
}

}  // namespace
