// MailRelay's launcher library with the built STMParcel.bundle staged in the suite, in
// process and offscreen: the launcher hands its files to the bundle, which (STMPreview 0)
// hands copies to the recording client and ends the launcher.
#include "MailFixture.h"
#include "ViewerFixture.h"

#include "lvlauncher/Launcher.h"
#include "lvmail/STMMainController.h"

#include <QApplication>
#include <QMessageBox>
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

}  // namespace
