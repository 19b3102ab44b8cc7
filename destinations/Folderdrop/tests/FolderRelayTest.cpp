// FolderRelay with the installed Folderdrop.bundle, in process and offscreen: the launcher
// opens three scanned PDFs, the bundle's window is driven as a user would (folder typed,
// names numbered or edited, OK), the files land in the folder under those names, the copied
// scans are gone, and the launcher ends once the code has come back: at once, or over the
// session bus through the Zarer Aror's end when the Zarer Aror started the run.
#include "FolderFixture.h"
#include "ViewerFixture.h"

#include "lvdesttest/FakeHopdeck.h"
#include "lvlauncher/Launcher.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvtest/TimeScale.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <QTimer>

#include <chrono>

namespace {

namespace fs = std::filesystem;
using lv::plist::Dict;
using lv::plist::Value;

// Waits by running the Qt event loop on this thread, because the window, the timers and the
// launcher live on it and a plain sleep would stall them. The condition is tested before the first
// round, and once more at the end, so one that comes true in the last round still counts.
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

QWidget* folderWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // A window that is closed but not yet deleted counts as gone, which is what waiting for
        // nullptr relies on.
        if (w->objectName() == "FolderdropWindow" && w->isVisible()) {
            return w;
        }
    }
    return nullptr;
}

class FolderRelay : public lv::foldertest::FolderFixture
{
protected:
    // Runs after the base constructor, so the suite and its strings are already there and only the
    // module, the launcher's folder and the scans are added. The application comes first, since
    // the timer and the windows need it.
    FolderRelay()
    {
        lv::viewer::test::ensureApplication();
        const fs::path bundle = suite() / "Bundles/Folderdrop.bundle/Contents";
        fs::create_directories(bundle / "MacOS");
        fs::copy_file(LV_FOLDERDROP_MODULE, bundle / "MacOS/Folderdrop");
        fs::copy_file(LV_FOLDERDROP_RESOURCES "/Info.plist", bundle / "Info.plist");
        fs::create_directories(app() / "Contents");
        fs::create_directories(scans());
        fs::create_directories(out());
        for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
            lv::viewer::test::writePdf(scans() / name, 2);
        }
        // an alert nobody expects would wait for a click: answer it and keep its text
        QObject::connect(&m_alertWatch, &QTimer::timeout, [this] {
            // Only message boxes are answered; another modal dialog is left to the test that
            // opened it. The timer also fires inside a box's own event loop, so a blocking alert
            // cannot hang the test.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                m_unexpectedAlerts.push_back(box->text().toStdString());
                box->done(0);
            }
        });
        m_alertWatch.start(50);
    }
    fs::path app() const { return suite() / "Relaydesk/FolderRelay.app"; }
    fs::path scans() const { return m_home.root() / "scans"; }
    fs::path out() const { return m_home.root() / "out"; }
    std::vector<std::string> items() const
    {
        // The second scan is given as a file URL and the others as plain paths, so one run covers
        // both forms.
        return {(scans() / "a.pdf").string(), "file://" + (scans() / "b.pdf").string(),
                (scans() / "c.pdf").string()};
    }
    lv::launcher::LauncherServices services()
    {
        lv::launcher::LauncherServices s;
        // Counts the request instead of ending the process, which here is the test program itself.
        // It captures the fixture, so a launcher must not outlive it.
        s.terminate = [this] { ++m_terminated; };
        s.alerts = &m_alerts;
        return s;
    }
    QTimer m_alertWatch;
    std::vector<std::string> m_unexpectedAlerts;
    int m_terminated = 0;
};

TEST_F(FolderRelay, ThreeScansGoIntoTheFolderUnderSerialNamesAndTheLauncherEnds)
{
    lv::launcher::LauncherApp launcher(lv::launcher::kFolderRelay, app(), services());
    launcher.openDocuments(items());
    ASSERT_TRUE(launcher.hasBundleInstance());
    QWidget* window = folderWindow();
    ASSERT_NE(nullptr, window);
    window->findChild<QLineEdit*>("LocalFolder")->setText(QString::fromStdString(out().string()));
    window->findChild<QPushButton*>("Serialize")->click();
    auto* serial = window->findChild<QDialog*>("SerializeWindow");
    ASSERT_TRUE(serial != nullptr && serial->isVisible());
    serial->findChild<QLineEdit*>()->setText("Scan");
    // The button is found by being the dialog's default one, not by its label, so the texts can
    // change without touching the test.
    for (QPushButton* b : serial->findChildren<QPushButton*>()) {
        if (b->isDefault()) {
            b->click();
        }
    }
    auto* table = window->findChild<QTableWidget*>("FileList");
    // Row 2 is the third scan. The numbers start at 001 with three digits, and the cell shows the
    // name without its extension, which is back in the file name Scan_003.pdf checked below.
    EXPECT_EQ("Scan_003", table->item(2, 1)->text().toStdString());
    for (QPushButton* b : window->findChildren<QPushButton*>()) {
        // The search also reaches into child dialogs such as SerializeWindow, which has a default
        // button of its own. Comparing window() keeps the click to the folder window's button.
        if (b->isDefault() && b->window() == window) {
            b->click();
        }
    }
    ASSERT_TRUE(waitUntil([&] { return m_terminated > 0; }));
    // Ending and letting go of the bundle's instance are waited for separately, as the first does
    // not show that the second has happened.
    ASSERT_TRUE(waitUntil([&] { return !launcher.hasBundleInstance(); }));
    for (const char* n : {"Scan_001.pdf", "Scan_002.pdf", "Scan_003.pdf"}) {
        EXPECT_TRUE(fs::is_regular_file(out() / n)) << n;
    }
    EXPECT_TRUE(fs::is_empty(scans()));
    // The streamed text is evaluated only when the expectation fails, that is when the list has a
    // first element.
    EXPECT_TRUE(m_unexpectedAlerts.empty()) << m_unexpectedAlerts.front();
    Value settings;
    ASSERT_EQ(
        0, lv::plist::readFile(lv::paths::preferencesDir() / "jp.co.orv.Lumivane.Folderdrop.plist",
                               &settings));
    ASSERT_NE(nullptr, settings.find("STFFlieNameHistory"));
    // The history keeps the typed base name once, not the three numbered names made from it.
    EXPECT_EQ(Value(lv::plist::Array{Value("Scan")}), *settings.find("STFFlieNameHistory"));
}

// The manager's settings window opens FolderRelay's settings through the function its
// description names (without one it started FolderRelay, which showed nothing): the folder
// window on where the files go alone, which stays the bundle's; each closing lets the next
// opening start afresh.
TEST_F(FolderRelay, TheManagersSettingsFunctionOpensTheWindowOnWhereFilesGoAlone)
{
    Value description;
    ASSERT_EQ(0, lv::plist::readFile(LV_FOLDERRELAY_DESCRIPTION, &description));
    const Value* application = description.find("Application");
    // The function is looked up under the name read from the description, so the test fails if the
    // description and the module's exported function drift apart.
    const Value* function = application != nullptr ? application->find("BundleSetting") : nullptr;
    ASSERT_TRUE(function != nullptr && function->asString() != nullptr);
    void* library =
        lv::plat::openLibrary(suite() / "Bundles/Folderdrop.bundle/Contents/MacOS/Folderdrop",
                              lv::plat::kOpenNow | lv::plat::kOpenLocal);
    ASSERT_NE(nullptr, library);
    using SettingsFunction = int (*)(void**);
    const auto open =
        lv::plat::findFunction<SettingsFunction>(library, function->asString()->c_str());
    ASSERT_NE(nullptr, open);
    // Both ways of closing run against the same loaded library, so the second round also shows
    // that the window can be opened again after the first.
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "close box");
        // Starts out non-null so that the check after the call proves the function itself cleared
        // it; the address serves only as a recognisable value.
        void* slot = &description;
        ASSERT_EQ(0, open(&slot));
        EXPECT_EQ(nullptr, slot) << "the manager neither waits for the window nor deletes it";
        QWidget* window = folderWindow();
        ASSERT_NE(nullptr, window);
        // The list still exists in this mode and is merely hidden, so it can be looked up and
        // asked.
        EXPECT_FALSE(window->findChild<QTableWidget*>("FileList")->isVisible());
        void* again = nullptr;
        ASSERT_EQ(0, open(&again));  // a second click while it is up brings the same window
        EXPECT_EQ(window, folderWindow());
        if (ok) {
            window->findChild<QLineEdit*>("LocalFolder")
                ->setText(QString::fromStdString(out().string()));
            for (QPushButton* b : window->findChildren<QPushButton*>()) {
                if (b->isDefault() && b->window() == window) {
                    b->click();
                }
            }
        } else {
            window->close();
        }
        // The old window has to be gone before the next round, or that round's call would bring it
        // up again instead of opening a fresh one.
        ASSERT_TRUE(waitUntil([] { return folderWindow() == nullptr; }));
        lv::viewer::test::processEvents();
    }
    EXPECT_EQ(0, m_terminated);
    EXPECT_TRUE(m_unexpectedAlerts.empty()) << m_unexpectedAlerts.front();
}

TEST_F(FolderRelay, StartedByTheZarerArorTheCodeGoesOverTheBusBeforeTheLauncherEnds)
{
    // The launcher's description names the setting file, and that file carries the launch mode.
    // Both are written before the launcher is constructed, so that it finds the run marked as
    // started by the Zarer Aror.
    ASSERT_EQ(
        0, lv::plist::writeFile(
               app() / "Contents/LumivaneInfo.plist",
               Value(Dict{{"Application",
                           Value(Dict{{"SettingFile",
                                       Value("jp.co.orv.Lumivane.FolderRelaySetting.plist")}})}})));
    fs::create_directories(lv::paths::preferencesDir());
    ASSERT_EQ(0, lv::plist::writeFile(
                     lv::paths::preferencesDir() / "jp.co.orv.Lumivane.FolderRelaySetting.plist",
                     Value(Dict{{"LaunchMode", Value(2)}})));
    // Listens under the name that stageManagerName has just written into the suite's main bundle,
    // so the report comes here and not to a real manager on the same bus.
    lv::desttest::FakeHopdeck hopdeck(false, stageManagerName());
    ASSERT_TRUE(hopdeck.listening());
    lv::launcher::LauncherApp launcher(lv::launcher::kFolderRelay, app(), services());
    launcher.openDocuments(items());
    QWidget* window = folderWindow();
    ASSERT_NE(nullptr, window);
    window->findChild<QLineEdit*>("LocalFolder")->setText(QString::fromStdString(out().string()));
    auto* table = window->findChild<QTableWidget*>("FileList");
    // Only the middle row is changed. The other two keep their names, so the folder should end up
    // with a.pdf, Invoice.pdf and c.pdf.
    table->item(1, 1)->setText("Invoice");  // as a finished edit of the row
    for (QPushButton* b : window->findChildren<QPushButton*>()) {
        if (b->isDefault() && b->window() == window) {
            b->click();
        }
    }
    ASSERT_TRUE(waitUntil([&] { return !hopdeck.reports().empty(); }));
    // A report without a code turns into -1, so it cannot pass for the success code 0.
    EXPECT_EQ(0, hopdeck.reports()[0].code.value_or(-1));
    EXPECT_EQ("jp.co.orv.Lumivane.FolderRelay", hopdeck.reports()[0].bundleId);
    // This has to be checked before answer() is called: the report is out, but the launcher may
    // end only after the reply. Once answered, the count is expected to rise.
    EXPECT_EQ(0, m_terminated);  // still waiting for the Zarer Aror
    ASSERT_TRUE(hopdeck.answer());
    ASSERT_TRUE(waitUntil([&] { return m_terminated > 0; }));
    for (const char* n : {"a.pdf", "Invoice.pdf", "c.pdf"}) {
        EXPECT_TRUE(fs::is_regular_file(out() / n)) << n;
    }
    EXPECT_TRUE(fs::is_empty(scans()));
    EXPECT_TRUE(m_unexpectedAlerts.empty());
    // the setting file the Zarer Aror wrote is written back as it was
    Value setting;
    ASSERT_EQ(0, lv::plist::readFile(
                     lv::paths::preferencesDir() / "jp.co.orv.Lumivane.FolderRelaySetting.plist",
                     &setting));
    EXPECT_EQ(2, *setting.find("LaunchMode")->asInt());
}

}  // namespace
