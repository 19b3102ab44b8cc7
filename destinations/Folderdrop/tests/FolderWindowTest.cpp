// The save-to-folder bundle run in process, offscreen: three scanned PDFs saved under serial
// or edited names into the chosen folder, the histories kept by the ten-entry rule, the code
// reported to the host at once or, when the Zarer Aror started the run, over the session bus
// first; Cancel's question; the page views' hand cursor and resize timer. The windows are
// saved as artefacts.
#include "FolderFixture.h"
#include "ViewerFixture.h"

#include "lvcore/SystemVersion.h"
#include "lvdesttest/DeleteQuestion.h"
#include "lvdesttest/FakeHopdeck.h"
#include "lvdesttest/HelpButtons.h"
#include "lvfolder/FolderRoutines.h"
#include "lvfolder/STFBundle.h"
#include "lvfolder/STFCopyEngine.h"
#include "lvfolder/ServerVolumes.h"
#include "lvplat/DistributedNotificationCenter.h"
#include "lvplat/FileAccess.h"
#include "lvplat/Paths.h"
#include "lvtest/TimeScale.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>

namespace {

namespace fs = std::filesystem;
using namespace lv::folder;
using lv::plist::Array;
using lv::plist::Dict;
using lv::plist::Value;

struct HostRecord
{
    std::string name;
    bool hasInfo = false;
    std::string xml;
};

// The loading program's side: what the bundle posts to it.
struct RecordingHost
{
    LvDestinationHost table{};
    std::vector<HostRecord> posted;
    RecordingHost()
    {
        table.size = sizeof table;
        table.context = this;
        table.postNotification = [](void* context, const char* name, const char* info,
                                    std::size_t length) {
            auto* self = static_cast<RecordingHost*>(context);
            self->posted.push_back(
                {name, info != nullptr, info != nullptr ? std::string(info, length) : ""});
        };
    }
};

std::optional<std::int32_t> codeOf(const HostRecord& r)
{
    Value v;
    std::int32_t code = 0;
    if (!r.hasInfo || lv::plist::parseXml(r.xml, &v) != 0 || v.find("Return code") == nullptr ||
        !v.find("Return code")->toInt32(&code)) {
        return std::nullopt;
    }
    return code;
}

// Stored passwords kept in memory: the window reads the online-disk account when it opens.
class MemorySecrets final : public lv::plat::SecretStore
{
public:
    std::int32_t add(std::string_view s, std::string_view a, std::string_view secret) override
    {
        return m_items.emplace(key(s, a), secret).second ? 0 : lv::plat::kSecretDuplicateItem;
    }
    std::int32_t replace(std::string_view s, std::string_view a, std::string_view secret) override
    {
        m_items[key(s, a)] = secret;
        return 0;
    }
    std::int32_t find(std::string_view s, std::string_view a, std::string* secret) override
    {
        const auto it = m_items.find(key(s, a));
        *secret = it != m_items.end() ? it->second : "";
        return it != m_items.end() ? 0 : lv::plat::kSecretItemNotFound;
    }
    std::int32_t remove(std::string_view s, std::string_view a) override
    {
        return m_items.erase(key(s, a)) != 0 ? 0 : lv::plat::kSecretItemNotFound;
    }

private:
    static std::string key(std::string_view s, std::string_view a)
    {
        return std::string(s) + '\n' + std::string(a);
    }
    std::map<std::string, std::string> m_items;
};

template <typename Done>
bool waitUntil(Done done)
{
    const auto limit =
        std::chrono::steady_clock::now() + lv::test::scaled(std::chrono::milliseconds{10000});
    while (!done() && std::chrono::steady_clock::now() < limit) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}

class FolderWindow : public lv::foldertest::FolderFixture
{
protected:
    FolderWindow()
    {
        lv::viewer::test::ensureApplication();
        fs::create_directories(scans());
        fs::create_directories(out());
        for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
            lv::viewer::test::writePdf(scans() / name, name[0] == 'b' ? 3 : 1);
        }
    }
    fs::path scans() const { return m_home.root() / "scans"; }
    fs::path out() const { return m_home.root() / "out"; }
    std::vector<std::string> scanPaths() const
    {
        return {(scans() / "a.pdf").string(), (scans() / "b.pdf").string(),
                (scans() / "c.pdf").string()};
    }
    EngineServices services()
    {
        EngineServices s;
        s.chooser = [this](const std::string&) { return std::optional(out().string()); };
        s.host = {kFolderRelayBundleId, suite() / "Relaydesk/FolderRelay.app"};
        s.secrets = &m_secrets;
        return s;
    }
    // FolderRelay's description and the setting file the Zarer Aror writes before a run.
    void launchedByZarerAror()
    {
        const fs::path app = suite() / "Relaydesk/FolderRelay.app/Contents";
        fs::create_directories(app);
        ASSERT_EQ(0,
                  lv::plist::writeFile(
                      app / "LumivaneInfo.plist",
                      Value(Dict{{"Application",
                                  Value(Dict{{"SettingFile", Value("folder.setting.plist")}})}})));
        fs::create_directories(lv::paths::preferencesDir());
        ASSERT_EQ(0, lv::plist::writeFile(lv::paths::preferencesDir() / "folder.setting.plist",
                                          Value(Dict{{"LaunchMode", Value(2)}})));
    }
    MemorySecrets m_secrets;
    std::vector<std::string> history(const char* key)
    {
        STFPlistInfo info;
        info.setPlistPath(settingsPath());
        info.readPlistConfig();
        return info.listForKey(key);
    }
};

TEST_F(FolderWindow, ThreeScansAreSavedUnderSerialNamesAndTheCodeGoesToTheHost)
{
    // nine older names and one that the run adds again
    STFPlistInfo before;
    before.setPlistPath(settingsPath());
    before.readPlistConfig();
    for (int i = 10; i >= 1; --i) {
        before.addObject("old" + std::to_string(i), kFileNameHistoryKey);
    }
    ASSERT_TRUE(before.savePlistConfig());

    RecordingHost host;
    STFBundle bundle(&host.table, services());
    ASSERT_EQ(0, bundle.initializeWithFiles(scanPaths()));
    ASSERT_EQ(0, bundle.runSettingWindow());
    STFWindowController& w = bundle.engine()->window();
    ASSERT_NE(nullptr, w.window());
    EXPECT_TRUE(w.window()->isVisible());
    ASSERT_EQ(3, w.fileTable()->rowCount());
    EXPECT_EQ("b", w.fileTable()->item(1, 1)->text().toStdString());
    EXPECT_EQ("1/1", w.pageIndex()->text().toStdString());
    EXPECT_FALSE(w.pageButton(2)->isEnabled());
    w.selectRow(1);  // b.pdf has three pages
    EXPECT_EQ("1/3", w.pageIndex()->text().toStdString());
    EXPECT_TRUE(w.pageButton(2)->isEnabled());
    w.bottomPage();
    EXPECT_EQ("3/3", w.pageIndex()->text().toStdString());
    EXPECT_FALSE(w.pageButton(3)->isEnabled());
    EXPECT_TRUE(w.sendMail()->isEnabled());  // the mail after saving is offered, off
    EXPECT_FALSE(w.sendMail()->isChecked());

    w.browseLocalFolder();
    EXPECT_EQ(out().string(), w.localFolder()->text().toStdString());
    for (int tab = 0; tab < 3; ++tab) {
        w.tabs()->setCurrentIndex(tab);
        lv::viewer::test::processEvents();
        lv::viewer::test::saveArtefact(w.window(),
                                       ("folderdrop-tab" + std::to_string(tab) + ".png").c_str());
    }
    w.tabs()->setCurrentIndex(0);

    w.selectRow(0);
    w.showCountWindow();
    ASSERT_TRUE(w.counterWindow()->isVisible());
    w.counterHead()->setText("Scan");
    w.changeDigitCountIndex(2);
    EXPECT_EQ("Scan_001", w.counterExample(0)->text().toStdString());
    EXPECT_EQ("Scan_003", w.counterExample(1)->text().toStdString());
    lv::viewer::test::saveArtefact(w.counterWindow(), "folderdrop-serial-name.png");
    w.runCountWindowOK();
    EXPECT_FALSE(w.counterWindow()->isVisible());
    EXPECT_EQ("Scan_002", w.fileTable()->item(1, 1)->text().toStdString());
    QMenu* menu = w.fileNameHistory()->menu();
    ASSERT_NE(nullptr, menu);
    menu->popup(w.window()->mapToGlobal(QPoint(10, 10)));
    lv::viewer::test::processEvents();
    lv::viewer::test::saveArtefact(menu, "folderdrop-name-history.png");
    menu->hide();

    w.okButton()->click();
    ASSERT_EQ(1u, host.posted.size());
    EXPECT_EQ("Application return code", host.posted[0].name);
    EXPECT_EQ(0, codeOf(host.posted[0]).value_or(-1));
    EXPECT_NE(std::string::npos, host.posted[0].xml.find(kFolderRelayBundleId));
    EXPECT_EQ(0, bundle.getReturnCode());
    for (const char* n : {"Scan_001.pdf", "Scan_002.pdf", "Scan_003.pdf"}) {
        EXPECT_TRUE(fs::is_regular_file(out() / n)) << n;
    }
    EXPECT_TRUE(fs::is_empty(scans()));  // the copied scans are deleted
    EXPECT_TRUE(m_alerts.requests().empty());
    const auto names = history(kFileNameHistoryKey);
    ASSERT_EQ(10u, names.size());
    EXPECT_EQ("Scan", names.front());
    EXPECT_EQ("old9", names.back());
    EXPECT_EQ(std::vector<std::string>{out().string()}, history(kLocalFolderHistoryKey));
    EXPECT_FALSE(w.window()->isVisible());
}

TEST_F(FolderWindow, StartedByTheZarerArorTheCodeGoesOverTheBusAndThenToTheHost)
{
    launchedByZarerAror();
    lv::desttest::FakeHopdeck hopdeck(false, stageManagerName());
    ASSERT_TRUE(hopdeck.listening());
    RecordingHost host;
    STFBundle bundle(&host.table, services());
    ASSERT_EQ(0, bundle.initializeWithFiles(scanPaths()));
    ASSERT_EQ(0, bundle.runSettingWindow());
    STFWindowController& w = bundle.engine()->window();
    w.localFolder()->setText(QString::fromStdString(out().string()));
    w.editName(0, "Contract");
    w.editName(2, ".hidden");  // refused: the name stays
    EXPECT_EQ(message("SYE_FILE_CANT_BE_USED"), shown().back());
    w.okButton()->click();

    ASSERT_TRUE(waitUntil([&] { return !hopdeck.reports().empty(); }));
    EXPECT_EQ(0, hopdeck.reports()[0].code.value_or(-1));
    EXPECT_EQ(kFolderRelayBundleId, hopdeck.reports()[0].bundleId);
    EXPECT_EQ("", hopdeck.reports()[0].object);
    EXPECT_TRUE(host.posted.empty());  // the launcher waits for the answer
    // An answer from any other connection is not the Zarer Aror's; a marker sent after it on
    // the same connection shows it has been delivered.
    {
        QDBusConnection stranger =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, "stranger");
        bool marked = false;
        ASSERT_TRUE(lv::plat::DistributedNotificationCenter::defaultCenter().addObserver(
            &marked, "Marker", "", [&](const auto&) { marked = true; }));
        for (const char* name : {"Hopdeck return code", "Marker"}) {
            QDBusMessage post = QDBusMessage::createSignal(
                lv::plat::kDistributedNotificationPath, lv::plat::kDistributedNotificationInterface,
                lv::plat::kDistributedNotificationSignal);
            post << QString(name) << QString() << QByteArray();
            ASSERT_TRUE(stranger.send(post));
        }
        ASSERT_TRUE(waitUntil([&] { return marked; }));
        lv::plat::DistributedNotificationCenter::defaultCenter().removeObserver(&marked);
        QDBusConnection::disconnectFromBus("stranger");
    }
    EXPECT_TRUE(host.posted.empty());
    ASSERT_TRUE(hopdeck.answer());
    ASSERT_TRUE(waitUntil([&] { return !host.posted.empty(); }));
    EXPECT_EQ("Application return code", host.posted[0].name);
    EXPECT_FALSE(host.posted[0].hasInfo);
    EXPECT_TRUE(fs::is_regular_file(out() / "Contract.pdf"));
    EXPECT_TRUE(fs::is_regular_file(out() / "b.pdf"));
    EXPECT_TRUE(fs::is_regular_file(out() / "c.pdf"));
    EXPECT_EQ(std::vector<std::string>{"Contract"}, history(kFileNameHistoryKey));
}

TEST_F(FolderWindow, CancelAsksAboutTheScansUnlessTheZarerArorStartedTheRun)
{
    RecordingHost host;
    {
        STFBundle bundle(&host.table, services());
        ASSERT_EQ(0, bundle.initializeWithFiles(scanPaths()));
        ASSERT_EQ(0, bundle.runSettingWindow());
        m_alerts.answerWith({3});  // Cancel: the window stays
        bundle.engine()->window().cancelButton()->click();
        EXPECT_TRUE(host.posted.empty());
        EXPECT_TRUE(bundle.engine()->window().window()->isVisible());
        m_alerts.answerWith({2});  // No: the scans are kept
        bundle.engine()->window().cancelButton()->click();
        ASSERT_EQ(1u, host.posted.size());
        EXPECT_EQ(1, codeOf(host.posted[0]).value_or(-1));
        const auto texts = shown();
        ASSERT_EQ(2u, texts.size());
        EXPECT_EQ(message("DELETE_FILE_MSG", {scans().string()}), texts[1]);
        EXPECT_EQ("", lv::desttest::keysThatDelete(m_alerts.requests()[1], message("YES_BUTTON")));
    }
    EXPECT_EQ(3, std::distance(fs::directory_iterator(scans()), fs::directory_iterator()));

    launchedByZarerAror();
    lv::desttest::FakeHopdeck hopdeck(true, stageManagerName());
    STFBundle bundle(&host.table, services());
    ASSERT_EQ(0, bundle.initializeWithFiles(scanPaths()));
    ASSERT_EQ(0, bundle.runSettingWindow());
    bundle.engine()->window().cancelButton()->click();
    EXPECT_EQ(2u, shown().size());  // nothing asked
    ASSERT_TRUE(waitUntil([&] { return host.posted.size() == 2; }));
    ASSERT_EQ(1u, hopdeck.reports().size());
    EXPECT_EQ(1, hopdeck.reports()[0].code.value_or(-1));
}

// A save folder that is gone is named as missing, and nothing is copied or deleted.
TEST_F(FolderWindow, AMissingSaveFolderIsNamedAndTheScansStay)
{
    RecordingHost host;
    STFBundle bundle(&host.table, services());
    ASSERT_EQ(0, bundle.initializeWithFiles(scanPaths()));
    ASSERT_EQ(0, bundle.runSettingWindow());
    STFWindowController& w = bundle.engine()->window();
    const fs::path gone = m_home.root() / "gone";
    w.localFolder()->setText(QString::fromStdString(gone.string()));
    w.okButton()->click();
    EXPECT_EQ(message("FOLDER_MISSING", {gone.string()}), shown().back());
    EXPECT_TRUE(host.posted.empty());
    EXPECT_TRUE(w.window()->isVisible());
    EXPECT_EQ(3, std::distance(fs::directory_iterator(scans()), fs::directory_iterator()));
}

// A name the folder's file system does not take (a '"' on a server's share) is said for what it
// is, and the window opens that name for typing: the user renames it there and the next OK
// saves every scan.
TEST_F(FolderWindow, ANameTheFolderRefusesIsSaidAndOpenForRenaming)
{
    RecordingHost host;
    STFBundle bundle(&host.table, services());
    ASSERT_EQ(0, bundle.initializeWithFiles(scanPaths()));
    ASSERT_EQ(0, bundle.runSettingWindow());
    STFWindowController& w = bundle.engine()->window();
    w.localFolder()->setText(QString::fromStdString(out().string()));
    w.editName(0, "Budget \"Q1\"");
    lv::plat::setCreateRefusalForTesting([](const fs::path& p) {
        return p.filename().string().find('"') != std::string::npos ? EINVAL : 0;
    });
    w.okButton()->click();
    EXPECT_EQ(message("NAME_REFUSED_CHARACTER", {"Budget \"Q1\".pdf", "\""}), shown().back());
    EXPECT_TRUE(host.posted.empty());
    EXPECT_TRUE(w.window()->isVisible());
    EXPECT_EQ(0, w.fileTable()->currentRow());
    auto* editor =
        qobject_cast<QLineEdit*>(w.fileTable()->indexWidget(w.fileTable()->currentIndex()));
    ASSERT_NE(nullptr, editor) << "the refused name is open for typing";
    EXPECT_EQ("Budget \"Q1\"", editor->text().toStdString());
    editor->selectAll();
    QTest::keyClicks(editor, "Budget Q1");
    QTest::keyClick(editor, Qt::Key_Return);
    lv::viewer::test::processEvents();  // the table takes a typed name once the key is done
    EXPECT_EQ("Budget Q1", w.fileTable()->item(0, 1)->text().toStdString());
    w.okButton()->click();
    lv::plat::setCreateRefusalForTesting({});
    ASSERT_EQ(1u, host.posted.size());
    EXPECT_EQ(0, codeOf(host.posted[0]).value_or(-1));
    for (const char* n : {"Budget Q1.pdf", "b.pdf", "c.pdf"}) {
        EXPECT_TRUE(fs::is_regular_file(out() / n)) << n;
    }
    EXPECT_EQ(1u, shown().size()) << "nothing more was said";
}

// Opened without scanned files (the Zarer Aror's settings button), the window shows only
// where files go, proposes a folder that exists, and its OK keeps that choice for the next
// run without copying, deleting or reporting anything.
TEST_F(FolderWindow, OpenedWithoutScansItKeepsOnlyWhereFilesGo)
{
    fs::remove_all(lv::paths::userDir(lv::paths::UserDir::Documents));
    launchedByZarerAror();
    RecordingHost host;
    STFBundle bundle(&host.table, services());
    ASSERT_EQ(0, bundle.initializeWithFiles({}));
    ASSERT_EQ(0, bundle.runSettingWindow());
    STFWindowController& w = bundle.engine()->window();
    ASSERT_TRUE(w.window()->isVisible());
    EXPECT_TRUE(w.settingsOnly());
    EXPECT_FALSE(w.fileTable()->isVisible());
    EXPECT_FALSE(w.sendMail()->isVisible());
    EXPECT_EQ(lv::paths::home().string(), w.localFolder()->text().toStdString());
    // only as wide as its fields need (room for a folder path of some 60 characters), not
    // the width of the window that shows the scans' pages
    const int characters = w.window()->fontMetrics().averageCharWidth();
    EXPECT_LE(w.window()->width(), std::max(w.window()->sizeHint().width(), 60 * characters));
    EXPECT_LT(w.window()->width(), 960);
    EXPECT_GE(w.localFolder()->width(), 30 * characters) << "room for a folder path";
    lv::viewer::test::saveArtefact(w.window(), "folderdrop-settings-only.png");

    w.localFolder()->setText(QString::fromStdString((m_home.root() / "gone").string()));
    w.okButton()->click();  // refused: the folder is missing
    EXPECT_TRUE(w.window()->isVisible());
    w.browseLocalFolder();
    w.okButton()->click();
    EXPECT_FALSE(w.window()->isVisible());
    EXPECT_TRUE(host.posted.empty());
    EXPECT_EQ(0, bundle.getReturnCode());
    EXPECT_EQ(std::vector<std::string>{out().string()}, history(kLocalFolderHistoryKey));
    EXPECT_EQ(1u, shown().size());  // only the missing folder was told
    EXPECT_EQ(3, std::distance(fs::directory_iterator(scans()), fs::directory_iterator()));
}

TEST_F(FolderWindow, JpegPagesFollowTheRowsAndThePageViewShowsTheHandWhenLarger)
{
    std::vector<std::string> jpegs;
    for (int i = 1; i <= 3; ++i) {
        const fs::path p = scans() / ("p" + std::to_string(i) + ".jpg");
        lv::viewer::test::writeJpeg(p, QSize(850, 1100), i == 2 ? Qt::gray : Qt::white);
        jpegs.push_back(p.string());
    }
    RecordingHost host;
    STFBundle bundle(&host.table, services());
    ASSERT_EQ(0, bundle.initializeWithFiles(jpegs));
    ASSERT_EQ(0, bundle.runSettingWindow());
    STFWindowController& w = bundle.engine()->window();
    EXPECT_EQ("1/3", w.pageIndex()->text().toStdString());
    // the selected file's size and the total each stand beside their name
    const struct
    {
        QLabel* figure;
        const char* name;
    } sizes[] = {{w.fileSize(), "FILE_SIZE_LABEL"}, {w.totalFileSize(), "TOTAL_SIZE_LABEL"}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.name);
        EXPECT_TRUE(size.figure->text().endsWith(" MB")) << size.figure->text().toStdString();
        const QLabel* caption = nullptr;
        for (const QFormLayout* form : w.window()->findChildren<QFormLayout*>()) {
            if (QWidget* c = form->labelForField(size.figure); c != nullptr) {
                caption = qobject_cast<QLabel*>(c);
            }
        }
        ASSERT_NE(nullptr, caption);
        EXPECT_FALSE(caption->text().isEmpty());
        EXPECT_NE(size.name, caption->text().toStdString()) << "the strings table names it";
        EXPECT_EQ(lv::folder::localText(size.name), caption->text().toStdString());
    }
    w.nextPage();
    EXPECT_EQ(1, w.fileTable()->currentRow());  // page 2 is row 1
    w.selectRow(2);
    EXPECT_EQ("3/3", w.pageIndex()->text().toStdString());
    w.openThumbViewDrawer();
    EXPECT_TRUE(w.drawer()->isVisible());
    w.thumbView()->waitForDrawingForTesting();
    lv::viewer::test::processEvents();
    lv::viewer::test::saveArtefact(w.window(), "folderdrop-jpeg-drawer.png");

    STFMainView* view = w.mainView();
    view->setCurrentPage(view->getCurrentPage());  // fitted
    EXPECT_FALSE(view->isCursorChanged());
    view->scaleView(lv::viewer::kMaxScale);
    lv::viewer::test::processEvents();
    EXPECT_TRUE(view->isCursorChanged());
    // after a resize the mouse is checked until it has been inside ten times
    view->setMouseInsideForTesting(false);
    view->setTimerForWindowDidResize();
    for (int i = 0; i < 20; ++i) {
        view->myTimerFireMethod();
    }
    EXPECT_TRUE(view->resizeTimerRunning());
    EXPECT_FALSE(view->isEntered());
    view->setMouseInsideForTesting(true);
    for (int i = 0; i < lv::folder::kResizeTicks + 1; ++i) {
        view->myTimerFireMethod();
    }
    EXPECT_FALSE(view->resizeTimerRunning());
    EXPECT_TRUE(view->isEntered());
    EXPECT_EQ(Qt::OpenHandCursor, view->cursor().shape());
    lv::viewer::test::expectResizeAndShowRestartTheMouseCheck(view, w.window(),
                                                              lv::folder::kResizeTicks);
}

// Mounts answered by the test, the requests kept.
class FolderWindowMounter final : public lv::plat::ServerMounter
{
public:
    std::int32_t mount(const lv::plat::MountRequest& request, std::string* message) override
    {
        requests.push_back(request);
        if (message != nullptr) {
            *message = "refused";
        }
        return answer;
    }
    std::vector<lv::plat::MountRequest> requests;
    std::int32_t answer = 0;
};

// The folder checks of a machine where no server volume is mounted: every folder is local.
class NoServerVolumes final : public FolderChecks
{
public:
    int pathCheck(const fs::path&) override { return kVolumeLocal; }
    bool checkSavePath(const fs::path& folder) override { return m_system.checkSavePath(folder); }

private:
    SystemFolderChecks m_system;
};

// The online disk mounted through GVfs (a share folder under $XDG_RUNTIME_DIR/gvfs) is seen
// as connected when the window opens; the chosen folder shows as its service address, which
// the next chooser turns back into the folder to start in.
TEST_F(FolderWindow, TheOnlineDiskMountedThroughGvfsIsConnectedAndShownByItsAddress)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(nullptr, runtime);
    const fs::path scansFolder = fs::path(runtime) /
                                 "gvfs/dav:host=disk.lumivane.jp,ssl=true,user=jo,prefix=%2Fjo" /
                                 "Scans";
    fs::create_directories(scansFolder);
    std::vector<std::string> starts;
    EngineServices s = services();
    s.chooser = [&](const std::string& start) {
        starts.push_back(start);
        return std::optional(scansFolder.string());
    };
    RecordingHost host;
    STFBundle bundle(&host.table, s);
    ASSERT_EQ(0, bundle.initializeWithFiles(scanPaths()));
    ASSERT_EQ(0, bundle.runSettingWindow());
    STFWindowController& w = bundle.engine()->window();
    EXPECT_TRUE(w.isDotMacConnected());
    EXPECT_FALSE(w.dotMacUser()->isEnabled());
    EXPECT_FALSE(w.dotMacPassword()->isEnabled());

    w.browseDotMacFolder();
    EXPECT_EQ("davs://disk.lumivane.jp/jo/Scans", w.dotMacFolder()->text().toStdString());
    EXPECT_TRUE(shown().empty()) << shown().front();
    w.browseDotMacFolder();
    ASSERT_EQ(2u, starts.size());
    EXPECT_EQ(fs::canonical(scansFolder), fs::canonical(starts[1]));
}

// Connect and Login: which answers of the mount are told, and how.
TEST_F(FolderWindow, ConnectAndLoginTellTheMountsFailuresByTheirCodes)
{
    // the machine may have the online disk mounted already (a davfs kernel mount, or through
    // GVfs as here), which opens the window logged in: the test's own folder checks keep the
    // machine's mounts out of the answers
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(nullptr, runtime);
    fs::create_directories(fs::path(runtime) /
                           "gvfs/dav:host=disk.lumivane.jp,ssl=true,user=jo,prefix=%2Fjo");
    NoServerVolumes checks;
    FolderWindowMounter mounter;
    EngineServices s = services();
    s.mounter = &mounter;
    s.checks = &checks;
    RecordingHost host;
    STFBundle bundle(&host.table, s);
    ASSERT_EQ(0, bundle.initializeWithFiles(scanPaths()));
    ASSERT_EQ(0, bundle.runSettingWindow());
    STFWindowController& w = bundle.engine()->window();
    struct Case
    {
        std::int32_t answer;
        std::vector<std::string> connectAlerts;  // for "smb://H/docs"
        std::vector<std::string> loginAlerts;    // for user "jo"
    };
    const std::string address = "smb://H/docs";
    const std::vector<Case> cases{
        {lv::plat::kMountAlreadyMounted, {}, {}},
        {lv::plat::kMountUserCancelled, {}, {}},
        {lv::plat::kMountNotResponding,
         {message("SERVER_IS_NOT_RESPONDING", {address})},
         {message("SERVER_IS_NOT_RESPONDING", {onlineDiskPrefix()})}},
        {lv::plat::kMountFailed,
         {message("STF_ERROR_FAIL_TO_MOUNT_SERVER", {"-5000"})},
         {message("STF_ERROR_FAIL_TO_LOGIN_MAC", {"-5000"})}},
        {lv::plat::kMountBusy,
         {message("STF_ERROR_FAIL_TO_MOUNT_SERVER", {"-47"})},
         {message("STF_ERROR_FAIL_TO_LOGIN_MAC", {"-47"})}},
        {0, {}, {message("LOGIN_DOTMAC_SUCCESSFULLY")}},  // last: the login stays
    };
    std::size_t seen = shown().size();
    const auto newAlerts = [&] {
        const std::vector<std::string> all = shown();
        std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
        seen = all.size();
        return fresh;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        mounter.answer = c.answer;
        w.serverAddress()->setText(QString::fromStdString("  " + address + "  "));
        w.connectServer();
        EXPECT_EQ(c.connectAlerts, newAlerts());
        ASSERT_FALSE(mounter.requests.empty());
        EXPECT_EQ(address, mounter.requests.back().url);
        w.dotMacUser()->setText("jo");
        w.dotMacPassword()->setText("pw");
        w.loginDotMac();
        EXPECT_EQ(c.loginAlerts, newAlerts());
        EXPECT_EQ(c.answer == 0, w.isDotMacConnected());
        EXPECT_EQ(c.answer != 0, w.dotMacUser()->isEnabled());
    }
    // on 10.2 a volume still busy counts as mounted: Connect says nothing (Login still does)
    lv::core::setEmulatedSystemVersionForTesting(0x1028);
    mounter.answer = lv::plat::kMountBusy;
    w.serverAddress()->setText("afp://H/docs");
    w.connectServer();
    EXPECT_EQ(std::vector<std::string>{}, newAlerts());
    lv::core::setEmulatedSystemVersionForTesting(0);
    // an address that is not smb or afp is refused before anything is mounted
    const std::size_t mounts = mounter.requests.size();
    w.serverAddress()->setText("ftp://H/docs");
    w.connectServer();
    EXPECT_EQ(std::vector<std::string>{message("DIALOG_MSG_ERRORADDRESS_TITLE")}, newAlerts());
    EXPECT_EQ(mounts, mounter.requests.size());
}

// The window's and its serial-name window's Help buttons, pressed as a user presses them,
// open their pages of the installed help book.
TEST_F(FolderWindow, TheWindowsHelpButtonsOpenTheirPages)
{
    lv::desttest::HelpButtons help(m_home.root());
    RecordingHost host;
    STFBundle bundle(&host.table, services());
    ASSERT_EQ(0, bundle.initializeWithFiles(scanPaths()));
    ASSERT_EQ(0, bundle.runSettingWindow());
    STFWindowController& w = bundle.engine()->window();
    EXPECT_EQ("", help.press(w.window(), "folderdrop.html"));
    w.showCountWindow();
    lv::viewer::test::processEvents();
    EXPECT_EQ("", help.press(w.counterWindow(), "serialize.html"));
    w.counterWindow()->close();
}

// What the window does by system: 10.2 takes names and serial heads with a blank appended and
// shows its plain help buttons; 10.2 and 10.3 keep the name column at its built width, later
// systems let it take the table's width beside the number column.
TEST_F(FolderWindow, NamesHelpButtonsAndNameColumnFollowTheSystem)
{
    struct Case
    {
        const char* name;
        std::uint32_t system;
        const char* renamed;  // typed "Invoice"
        const char* serial;   // head "Scan", three digits, second file
        bool plain;
        bool builtColumn;
    };
    const Case cases[] = {
        {"10.2", 0x1028, "Invoice ", "Scan _002", true, true},
        {"10.3", 0x1039, "Invoice", "Scan_002", false, true},
        {"emulated", 0, "Invoice", "Scan_002", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lv::core::setEmulatedSystemVersionForTesting(c.system);
        RecordingHost host;
        STFBundle bundle(&host.table, services());
        ASSERT_EQ(0, bundle.initializeWithFiles(scanPaths()));
        ASSERT_EQ(0, bundle.runSettingWindow());
        STFWindowController& w = bundle.engine()->window();
        lv::viewer::test::processEvents();
        w.editName(1, "Invoice");
        EXPECT_EQ(c.renamed, w.fileTable()->item(1, 1)->text().toStdString());
        w.editName(0, std::string(100, 'n'));  // with the blank too long for 10.2
        EXPECT_EQ(c.plain ? "a" : std::string(100, 'n'),
                  w.fileTable()->item(0, 1)->text().toStdString());

        EXPECT_EQ(c.plain, w.mainHelpButton()->objectName().endsWith("For102"));
        EXPECT_EQ(c.plain, w.countWndHelpButton()->objectName().endsWith("For102"));
        for (QWidget* window : {w.window(), static_cast<QWidget*>(w.counterWindow())}) {
            int shown = 0;
            for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
                shown += b->objectName().contains("Help") && b->window() == window ? 1 : 0;
            }
            EXPECT_EQ(1, shown);
        }
        const QHeaderView* header = w.fileTable()->horizontalHeader();
        if (c.builtColumn) {
            EXPECT_EQ(220, header->sectionSize(1));
        } else {
            EXPECT_EQ(w.fileTable()->viewport()->width(),
                      header->sectionSize(0) + header->sectionSize(1));
        }

        w.selectRow(0);
        w.showCountWindow();
        w.counterHead()->setText("Scan");
        w.runCountWindowOK();
        EXPECT_EQ(c.serial, w.fileTable()->item(1, 1)->text().toStdString());
    }
    lv::core::setEmulatedSystemVersionForTesting(0);
}

}  // namespace
