// The built destination bundles' settings windows opened from the Zarer Aror's settings
// buttons, on an X server of the test's own with a window manager, at 1280 x 800 at Qt's scale
// 1.0 and 1.25: whichever way a settings window closes (Esc, Cancel, OK, its close box), the
// Zarer Aror answers clicks again, on its destinations and on its Help; and the questions and
// windows it opens show over the window they belong to (the customize window's question) or
// centred on the screen (the e-mail settings), not in a corner.
#include "WindowHarness.h"

#include "lvdest/DestinationBundleApi.h"
#include "lvhopdeck/HostBridge.h"
#include "lvhopdeck/QMCustomize.h"
#include "lvplat/AlertPort.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/MainLoop.h"
#include "lvplat/WidgetAlertPort.h"
#include "lvtest/HelpBook.h"
#include "lvtest/OwnDisplay.h"
#include "lvtest/TimeScale.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lv::plat::MainLoop;
using lv::plist::Array;
using lv::plist::Dict;
using lv::plist::Value;

std::string g_settingsNoDisplay;
const auto kShown = lv::test::scaled(std::chrono::milliseconds{10000});
constexpr int kCentreSlack = 4;  // points: the scale's rounding and a frame's halves
// A window that opens while no window of its program has a frame is placed before the window
// manager's frame is known: off centre by up to half its title bar.
constexpr int kUnframedSlack = 14;

// A built-in destination of the Zarer Aror with its built bundle.
struct BuiltIn
{
    const char* label;   // the Zarer Aror's label
    const char* app;     // in Relaydesk
    const char* id;      // the application's bundle id
    const char* bundle;  // the folder in Bundles
    const char* module;  // the built library
    const char* resources;
    bool tracked;  // the Zarer Aror covers its buttons while the window is open
};

const BuiltIn kBuiltIns[] = {
    {"MailRelay", "MailRelay.app", "jp.co.orv.Lumivane.STMApp", "STMParcel.bundle",
     LV_STMPARCEL_MODULE, LV_STMPARCEL_RESOURCES, true},
    {"PrintRelay", "PrintRelay.app", "jp.co.orv.Lumivane.STPApp", "STPParcel.bundle",
     LV_STPPARCEL_MODULE, LV_STPPARCEL_RESOURCES, true},
    {"FolderRelay", "FolderRelay.app", "jp.co.orv.Lumivane.FolderRelay", "Folderdrop.bundle",
     LV_FOLDERDROP_MODULE, LV_FOLDERDROP_RESOURCES, false},
    {"NoteRelay (Document)", "NoteRelay.app", "jp.co.orv.Lumivane.NoteRelay", "STNB2.bundle",
     LV_STNB2_MODULE, LV_STNB2_RESOURCES, true},
    {"Docs Relay", "DocsRelay.app", "jp.co.orv.Lumivane.ScantoGDoc", "Docsdrop.bundle",
     LV_DOCSDROP_MODULE, LV_DOCSDROP_RESOURCES, true},
};

enum class Way
{
    Escape,
    Cancel,
    OK,
    CloseBox,
};
const char* nameOf(Way way)
{
    switch (way) {
        case Way::Escape:
            return "Esc";
        case Way::Cancel:
            return "Cancel";
        case Way::OK:
            return "OK";
        case Way::CloseBox:
            return "close box";
    }
    return "";
}

// The Zarer Aror's alerts as the manager shows them: message boxes, each answered with its
// default button by the test once it has looked at it.
std::int32_t showAlert(void*, const QMAlert* alert)
{
    lv::plat::AlertRequest request;
    request.title = alert->title != nullptr ? alert->title : "";
    request.message = alert->message != nullptr ? alert->message : "";
    std::vector<std::int32_t> roles;
    const char* const buttons[] = {alert->defaultButton, alert->alternateButton,
                                   alert->otherButton};
    for (int i = 0; i < 3; ++i) {
        if (buttons[i] != nullptr) {
            request.buttons.emplace_back(buttons[i]);
            roles.push_back(i == 0 ? 1 : i == 1 ? 0 : -1);
        }
    }
    const int index = lv::plat::WidgetAlertPort().run(request);
    return index >= 1 && static_cast<std::size_t>(index) <= roles.size()
               ? roles[static_cast<std::size_t>(index - 1)]
               : 1;
}

// A message box that showed: its text and where it showed once framed.
struct SeenBox
{
    std::string text;
    QRect frame;
};

template <int Width, int Height, int ScalePercent>
class SettingsWindowsOn : public lv::test::WindowHarness
{
protected:
    // before the harness makes the program's QApplication
    static void SetUpTestSuite()
    {
        g_settingsNoDisplay = lv::test::ownDisplay(Width, Height, ScalePercent / 100.0, true);
    }
    SettingsWindowsOn()
        : m_book(lv::test::stageHelpBook(lv::paths::mainBundle())), m_xdg(m_home.root())
    {
    }
    void SetUp() override
    {
        if (!g_settingsNoDisplay.empty()) {
            GTEST_SKIP() << g_settingsNoDisplay;
        }
        setenv("LV_LANG", "English", 1);
        m_store.table().runAlert = &showAlert;
        lv::hopdeck::setHostServices(&m_store.table());  // the bundle keeps a copy
        // every message box (the Zarer Aror's and the bundles') is noted where it shows, once
        // the window manager has framed it, and answered as a user who keeps things: No where
        // it has one, else its first button
        QObject::connect(&m_modals, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible() || !shownFramed(box)) {
                return;
            }
            m_boxes.push_back(
                {box->text().toStdString() + " " + box->informativeText().toStdString(),
                 frameOf(box)});
            QAbstractButton* no = buttonTitled(box, "No");
            (no != nullptr ? no : box->buttons().front())->click();
        });
        m_modals.start(50);
    }
    void TearDown() override
    {
        m_modals.stop();
        unsetenv("LV_LANG");
    }

    void stage(const BuiltIn& d)
    {
        const fs::path contents = root() / "Bundles" / d.bundle / "Contents";
        fs::create_directories(contents / "MacOS");
        fs::create_directories(contents / "Resources");
        Value info;
        ASSERT_EQ(0, lv::plist::readFile(fs::path(d.resources) / "Info.plist", &info));
        const Value* executable = info.find("CFBundleExecutable");
        ASSERT_NE(nullptr, executable);
        fs::copy_file(d.module, contents / "MacOS" / *executable->asString(),
                      fs::copy_options::overwrite_existing);
        fs::copy_file(fs::path(d.resources) / "Info.plist", contents / "Info.plist",
                      fs::copy_options::overwrite_existing);
        if (fs::exists(fs::path(d.resources) / "English.lproj")) {
            fs::copy(fs::path(d.resources) / "English.lproj", contents / "Resources/English.lproj",
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        }
    }

    // Every built-in destination with its settings, listed in the Zarer Aror in this order.
    void listBuiltIns()
    {
        Array list;
        for (const BuiltIn& d : kBuiltIns) {
            stage(d);
            Dict application{{"AppSetting", 1},
                             {"Bundle", (root() / "Bundles" / d.bundle).string()}};
            const fs::path app = lv::test::makeApp(root() / "Relaydesk" / d.app, d.id, "1.0",
                                                   lv::test::destination(d.label, application));
            list.push_back(lv::test::listEntry(d.id, app));
        }
        m_store.values.insert_or_assign("Extension App List", Value(list));
    }

    const lv::hopdeck::ButtonInfo* cellOf(const BuiltIn& d)
    {
        for (const auto& [index, info] : window().buttons().buttonsInfo()) {
            if (info.appName == std::optional<std::string>(d.label)) {
                return &info;
            }
        }
        return nullptr;
    }

    // A click of the mouse in the middle of `target`, through the Zarer Aror's window as the
    // window system delivers it: whatever lies on top there takes it.
    void click(QWidget* target)
    {
        QWidget* top = window().mainWindow();
        const QPoint at = top->mapFromGlobal(target->mapToGlobal(target->rect().center()));
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, at);
        QApplication::processEvents();
    }

    // The settings window of `d` once it shows (none when none came).
    QWidget* settingsWindowOf(const BuiltIn& d)
    {
        QWidget* found = nullptr;
        (void)MainLoop::runUntil(
            [&] {
                if (d.tracked) {
                    QWidget* w = window().buttons().settingWindow();
                    found = w != nullptr && w->window()->isVisible() ? w->window() : nullptr;
                } else {
                    for (QWidget* w : QApplication::topLevelWidgets()) {
                        found = w->isVisible() && w->objectName() == "FolderdropWindow" ? w : found;
                    }
                }
                return found != nullptr;
            },
            kShown);
        return found;
    }

    static QAbstractButton* buttonTitled(QWidget* window, const QString& title)
    {
        for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
            if (b->isVisible() && b->text() == title) {
                return b;
            }
        }
        return nullptr;
    }

    void closeBy(QWidget* settings, Way way)
    {
        switch (way) {
            case Way::Escape:
                ASSERT_TRUE(QTest::qWaitForWindowExposed(settings, lv::test::scaledMs(20000)));
                QTest::keyClick(settings->windowHandle(), Qt::Key_Escape);
                break;
            case Way::Cancel:
            case Way::OK: {
                QAbstractButton* b = buttonTitled(settings, way == Way::OK ? "OK" : "Cancel");
                ASSERT_NE(nullptr, b) << "no button " << nameOf(way);
                QTest::mouseClick(b, Qt::LeftButton);
                break;
            }
            case Way::CloseBox:
                ASSERT_TRUE(settings->windowHandle()->close() || !settings->isVisible());
                break;
        }
        QApplication::processEvents();
    }

    // Every destination's settings opened with a click and closed each way; after each the
    // Zarer Aror takes clicks again, which the next opening shows; its Help does too.
    void everyWayOfClosingLeavesTheZarerArorAnswering()
    {
        listBuiltIns();
        ASSERT_EQ(0u, startRun());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window().mainWindow(), lv::test::scaledMs(20000)));
        for (const Way way : {Way::Escape, Way::Cancel, Way::OK, Way::CloseBox}) {
            for (const BuiltIn& d : kBuiltIns) {
                SCOPED_TRACE(std::string(d.label) + ", closed by " + nameOf(way));
                const lv::hopdeck::ButtonInfo* cell = cellOf(d);
                ASSERT_NE(nullptr, cell);
                ASSERT_NE(nullptr, cell->buttonSetting);
                click(cell->buttonSetting);
                QPointer<QWidget> settings = settingsWindowOf(d);
                ASSERT_NE(nullptr, settings) << "the click opened no settings window";
                EXPECT_EQ(d.tracked, window().isCovered());
                closeBy(settings, way);
                ASSERT_TRUE(
                    MainLoop::runUntil([&] { return !settings || !settings->isVisible(); }, kShown))
                    << "the settings window stays";
                ASSERT_TRUE(MainLoop::runUntil([&] { return !window().isCovered(); }, kShown))
                    << "the Zarer Aror's destinations stay covered";
            }
        }
        (void)m_xdg.takeTargets();
        QAbstractButton* help = window().helpView()->helpButton();
        ASSERT_NE(nullptr, help);
        click(help);
        std::string page;
        EXPECT_EQ("", lv::test::oneInstalledPageOpened(m_xdg, m_book, &page));
        EXPECT_EQ("hopdeck.html", page);
    }

    // Whether `frame` lies centred over `over`.
    static void expectCentred(const QRect& frame, const QRect& over, const char* what,
                              int slack = kCentreSlack)
    {
        const QPoint off = frame.center() - over.center();
        EXPECT_LE(std::abs(off.x()), slack)
            << what << " at " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
            << frame.height() << ", over " << over.x() << "," << over.y() << " " << over.width()
            << "x" << over.height();
        EXPECT_LE(std::abs(off.y()), slack)
            << what << " at " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
            << frame.height() << ", over " << over.x() << "," << over.y() << " " << over.width()
            << "x" << over.height();
    }

    // Whether the window is on the screen (mapped, so placed where it stays) in its frame.
    static bool shownFramed(const QWidget* w)
    {
        return w->isVisible() && w->windowHandle() != nullptr && w->windowHandle()->isExposed() &&
               frameOf(w).top() < w->geometry().top();
    }

    // The window's frame on the screen, as the window system tells it now.
    static QRect frameOf(const QWidget* w)
    {
        return w->windowHandle() != nullptr
                   ? w->geometry().marginsAdded(w->windowHandle()->frameMargins())
                   : w->geometry();
    }

    static bool framed(QWidget* w)
    {
        return MainLoop::runUntil([w] { return shownFramed(w); }, kShown);
    }

    // The customize window's "Default Setting" question over the customize window, and the
    // e-mail settings in the middle of the screen, the first time they open.
    void questionsAndSettingsOpenWhereTheyBelong()
    {
        listBuiltIns();
        ASSERT_EQ(0u, startRun());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window().mainWindow(), lv::test::scaledMs(20000)));

        window().showCustomizeWnd();
        lv::hopdeck::QMCustomizeSettingWndController* customize = window().customizeController();
        ASSERT_NE(nullptr, customize);
        QWidget* customizeWindow = customize->window();
        ASSERT_TRUE(framed(customizeWindow));
        customizeWindow->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(customizeWindow, lv::test::scaledMs(20000)));
        m_boxes.clear();
        QPushButton* defaults = nullptr;
        for (QPushButton* b : customizeWindow->findChildren<QPushButton*>()) {
            defaults = b->text() == "Default Setting" ? b : defaults;
        }
        ASSERT_NE(nullptr, defaults);
        QTest::mouseClick(defaults, Qt::LeftButton);
        ASSERT_EQ(1u, m_boxes.size()) << "the Default Setting question";
        expectCentred(m_boxes[0].frame, frameOf(customizeWindow), "the Default Setting question");
        customize->cancelAction();

        const BuiltIn& mail = kBuiltIns[0];
        const lv::hopdeck::ButtonInfo* cell = cellOf(mail);
        ASSERT_NE(nullptr, cell);
        click(cell->buttonSetting);
        QWidget* settings = settingsWindowOf(mail);
        ASSERT_NE(nullptr, settings);
        ASSERT_TRUE(framed(settings));
        expectCentred(frameOf(settings), settings->screen()->availableGeometry(),
                      "the e-mail settings", kUnframedSlack);
        closeBy(settings, Way::Cancel);

        // FolderRelay's question whether to replace a file of the same name, over its window
        const fs::path scan = m_home.root() / "scans/Scan.pdf";
        const fs::path out = m_home.root() / "out";
        fs::create_directories(out);
        fs::copy_file(m_files[0], scan, fs::copy_options::overwrite_existing);
        fs::copy_file(m_files[0], out / "Scan.pdf", fs::copy_options::overwrite_existing);
        void* library =
            lv::plat::openLibrary(root() / "Bundles/Folderdrop.bundle/Contents/MacOS/Folderdrop",
                                  lv::plat::kOpenNow | lv::plat::kOpenLocal);
        ASSERT_NE(nullptr, library);
        const auto create =
            lv::plat::findFunction<LvDestinationBundleCreateFn>(library, "STFBundleCreate");
        ASSERT_NE(nullptr, create);
        LvDestinationHost host{sizeof(LvDestinationHost), nullptr, nullptr, nullptr};
        LvDestinationBundleRef folder = create(&host);
        ASSERT_NE(nullptr, folder);
        const std::string path = scan.string();
        const char* const paths[] = {path.c_str()};
        const LvPathList files{paths, 1};
        (void)folder->isa->initializeWithFiles(folder, &files);
        (void)folder->isa->runSettingWindow(folder);
        QWidget* folderWindow = nullptr;
        ASSERT_TRUE(MainLoop::runUntil(
            [&] {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    folderWindow =
                        w->isVisible() && w->objectName() == "FolderdropWindow" ? w : folderWindow;
                }
                return folderWindow != nullptr && framed(folderWindow);
            },
            kShown));
        auto* where = folderWindow->findChild<QLineEdit*>("LocalFolder");
        ASSERT_NE(nullptr, where);
        where->setText(QString::fromStdString(out.string()));
        m_boxes.clear();
        QPushButton* ok = nullptr;
        for (QPushButton* b : folderWindow->findChildren<QPushButton*>()) {
            ok = b->isDefault() && b->window() == folderWindow ? b : ok;
        }
        ASSERT_NE(nullptr, ok);
        QTest::mouseClick(ok, Qt::LeftButton);
        ASSERT_TRUE(MainLoop::runUntil([&] { return !m_boxes.empty(); }, kShown));
        EXPECT_NE(std::string::npos, m_boxes[0].text.find("already exists")) << m_boxes[0].text;
        expectCentred(m_boxes[0].frame, frameOf(folderWindow),
                      "the replace question, the first time");
        folder->isa->release(folder);
    }

    fs::path m_book;
    lv::test::RecordingXdgOpen m_xdg;
    QTimer m_modals;
    std::vector<SeenBox> m_boxes;
};

using SettingsWindowsOn1280x800At100 = SettingsWindowsOn<1280, 800, 100>;
using SettingsWindowsOn1280x800At125 = SettingsWindowsOn<1280, 800, 125>;

TEST_F(SettingsWindowsOn1280x800At100, EveryWayOfClosingLeavesTheZarerArorAnswering)
{
    everyWayOfClosingLeavesTheZarerArorAnswering();
}

TEST_F(SettingsWindowsOn1280x800At125, EveryWayOfClosingLeavesTheZarerArorAnswering)
{
    everyWayOfClosingLeavesTheZarerArorAnswering();
}

TEST_F(SettingsWindowsOn1280x800At100, QuestionsAndSettingsOpenWhereTheyBelong)
{
    questionsAndSettingsOpenWhereTheyBelong();
}

TEST_F(SettingsWindowsOn1280x800At125, QuestionsAndSettingsOpenWhereTheyBelong)
{
    questionsAndSettingsOpenWhereTheyBelong();
}

}  // namespace
