// Every window of the Zarer Aror and of the destinations it hosts on the screens they must fit,
// each on an X server of the test's own with a window manager framing the windows: 1280 x 800
// at Qt's scale 1.25 (1024 x 640 points) and 1024 x 768 at 1.0. The Zarer Aror's window and its
// customize window, then each built destination bundle as its launcher and the Zarer Aror load it:
// its run with a scanned file and its settings window (the older print bundle under 10.4). Each
// window, the modal ones included, must lie in the screen's free area.
#include "WindowHarness.h"

#include "lvcore/SystemVersion.h"
#include "lvdest/DestinationBundleApi.h"
#include "lvhopdeck/QMCustomize.h"
#include "lvplat/AlertPort.h"
#include "lvplat/DynamicLibrary.h"
#include "lvtest/OwnDisplay.h"
#include "lvtest/WindowCensus.h"

#include <QAbstractButton>
#include <QDialog>
#include <QMessageBox>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string g_fitNoDisplay;

struct Destination
{
    const char* name;       // the bundle's folder name and program
    const char* principal;  // its principal class
    const char* module;     // the built library
    const char* resources;  // its Info.plist and English.lproj
    std::uint32_t system;   // the emulated system it runs under (0: the default)
};

// The older print bundle comes last: run before the recognition destinations (Docsdrop,
// STNB2) in one sanitized process, the print-dialog extension it loads fails in its static
// destructors at the process's exit.
const Destination kDestinations[] = {
    {"Folderdrop", "STFBundle", LV_FOLDERDROP_MODULE, LV_FOLDERDROP_RESOURCES, 0},
    {"STMParcel", "STMParcel", LV_STMPARCEL_MODULE, LV_STMPARCEL_RESOURCES, 0},
    {"STPDeluxe", "STPParcel", LV_STPDELUXE_MODULE, LV_STPDELUXE_RESOURCES, 0},
    {"Docsdrop", "STGDBundle", LV_DOCSDROP_MODULE, LV_DOCSDROP_RESOURCES, 0},
    {"STNB2", "STNB2Bundle", LV_STNB2_MODULE, LV_STNB2_RESOURCES, 0},
    {"STPParcel", "STPParcel", LV_STPPARCEL_MODULE, LV_STPPARCEL_RESOURCES, 0x1049},
};

// Answers every alert as a user who keeps things as they are and ends the run: "No" where a
// question has it (the print bundles' "Delete the scanned files?" would go back to the
// dialog on Cancel), else the button an unanswered alert takes.
class KeepingAlertPort final : public lv::plat::AlertPort
{
public:
    int run(const lv::plat::AlertRequest& request) override
    {
        for (std::size_t i = 0; i < request.buttons.size(); ++i) {
            if (request.buttons[i] == "No") {
                return static_cast<int>(i) + 1;
            }
        }
        return lv::plat::unansweredButton(request);
    }
};

template <int Width, int Height, int ScalePercent>
class ZarerArorWindowsOn : public lv::test::WindowHarness
{
protected:
    // before the harness makes the program's QApplication
    static void SetUpTestSuite()
    {
        g_fitNoDisplay = lv::test::ownDisplay(Width, Height, ScalePercent / 100.0, true);
    }
    void SetUp() override
    {
        if (!g_fitNoDisplay.empty()) {
            GTEST_SKIP() << g_fitNoDisplay;
        }
        setenv("LV_LANG", "English", 1);
        lv::plat::setAlertPort(&m_alerts);
        m_census = std::make_unique<lv::test::WindowCensus>(true);
        // a modal window (a print dialog, a bundle's message box) is checked as it shows, and
        // answered as a user who keeps the files and ends the run
        QObject::connect(&m_modals, &QTimer::timeout, [this] {
            auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (modal == nullptr) {
                return;
            }
            fits(m_step.c_str());
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                for (QAbstractButton* b : box->buttons()) {
                    if (b->text() == "No") {
                        b->click();
                        return;
                    }
                }
            }
            modal->reject();
        });
        m_modals.start(50);
    }
    void TearDown() override
    {
        if (g_fitNoDisplay.empty()) {
            m_modals.stop();
            m_census.reset();
            lv::plat::setAlertPort(nullptr);
            unsetenv("LV_LANG");
            lv::core::setEmulatedSystemVersionForTesting(0);
        }
    }

    // The windows shown now fit their screen; `what` names the step.
    void fits(const char* what)
    {
        for (const std::string& misfit : m_census->misfits()) {
            ADD_FAILURE() << what << ": " << misfit;
        }
    }

    // Keeps a picture of each window shown now, named by the screen and the step.
    void shoot() const
    {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible()) {
                std::string name = "fit-" + std::to_string(Width) + "x" + std::to_string(Height) +
                                   "-" + std::to_string(ScalePercent) + "-" + m_step + "-" +
                                   std::to_string(n++) + ".png";
                std::replace(name.begin(), name.end(), ' ', '-');
                lv::test::saveArtefact(w, name);
            }
        }
    }

    // Hides the windows shown now, as their closing would.
    static void hideAll()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible()) {
                w->hide();
            }
        }
        QApplication::processEvents();
    }

    void stage(const Destination& d, const char* kind = ".bundle")
    {
        const fs::path contents = root() / "Bundles" / (std::string(d.name) + kind + "/Contents");
        fs::create_directories(contents / "MacOS");
        fs::create_directories(contents / "Resources");
        fs::copy_file(d.module, contents / "MacOS" / d.name, fs::copy_options::overwrite_existing);
        fs::copy_file(fs::path(d.resources) / "Info.plist", contents / "Info.plist",
                      fs::copy_options::overwrite_existing);
        if (fs::exists(fs::path(d.resources) / "English.lproj")) {
            fs::copy(fs::path(d.resources) / "English.lproj", contents / "Resources/English.lproj",
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        }
    }

    // The destination loaded as its launcher loads it: a run with a scanned file, then its
    // settings window alone.
    void openDestination(const Destination& d, const fs::path& scan)
    {
        lv::core::setEmulatedSystemVersionForTesting(d.system);
        stage(d);
        // the older print bundle's dialog carries the print-dialog extension's pane
        stage({"STPOutput", "", LV_STPOUTPUT_MODULE, LV_STPOUTPUT_RESOURCES, 0}, ".plugin");
        void* library = lv::plat::openLibrary(
            root() / "Bundles" / (std::string(d.name) + ".bundle/Contents/MacOS") / d.name,
            lv::plat::kOpenNow | lv::plat::kOpenLocal);
        ASSERT_NE(nullptr, library) << d.name;
        const auto create = lv::plat::findFunction<LvDestinationBundleCreateFn>(
            library, (std::string(d.principal) + "Create").c_str());
        ASSERT_NE(nullptr, create) << d.name;
        LvDestinationHost host{sizeof(LvDestinationHost), nullptr, nullptr, nullptr};
        const std::string first = scan.string();
        const std::string second = (scan.parent_path() / "Scan2.pdf").string();
        fs::copy_file(first, second, fs::copy_options::overwrite_existing);
        const char* const paths[] = {first.c_str(), second.c_str()};
        const LvPathList files{paths, 2};
        for (const bool run : {true, false}) {
            m_step = std::string(d.name) + (run ? " run" : " settings");
            LvDestinationBundleRef bundle = create(&host);
            ASSERT_NE(nullptr, bundle) << m_step;
            if (bundle->isa->initializeWithFiles != nullptr) {
                (void)bundle->isa->initializeWithFiles(bundle, run ? &files : nullptr);
                (void)bundle->isa->runSettingWindow(bundle);
            } else {
                void* window = nullptr;
                (void)bundle->isa->initial(bundle, run ? &files : nullptr, run ? 1 : 0, nullptr,
                                           &window);
            }
            fits(m_step.c_str());
            shoot();
            // the window a run's window opens of its own: the serial names of the files
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* serialize =
                    w->isVisible() ? w->findChild<QPushButton*>("Serialize") : nullptr;
                if (serialize != nullptr && serialize->isVisible()) {
                    serialize->click();
                    fits((m_step + ", serial names").c_str());
                    break;
                }
            }
            hideAll();
            bundle->isa->release(bundle);
        }
        lv::core::setEmulatedSystemVersionForTesting(0);
    }

    void openEveryWindow()
    {
        listDestinations(4);
        m_step = "the Zarer Aror";
        ASSERT_EQ(0u, startRun());
        fits(m_step.c_str());
        m_step = "customize";
        window().showCustomizeWnd();
        ASSERT_NE(nullptr, window().customizeController());
        fits(m_step.c_str());
        window().customizeController()->cancelAction();
        hideAll();

        const fs::path scan = m_home.root() / "scans/Scan.pdf";
        {
            QPdfWriter writer(QString::fromStdString(scan.string()));
            QPainter painter(&writer);
            painter.drawText(100, 100, "Scanned page");
        }
        for (const Destination& d : kDestinations) {
            SCOPED_TRACE(d.name);
            openDestination(d, scan);
        }
        for (const std::string& name : m_census->seen()) {
            std::cout << "  " << name << "\n";
        }
        EXPECT_GE(m_census->seen().size(), 10u) << "the windows this test opens";
    }

    KeepingAlertPort m_alerts;
    std::unique_ptr<lv::test::WindowCensus> m_census;
    QTimer m_modals;
    std::string m_step;
};

using ZarerArorWindowsOn1280x800At125 = ZarerArorWindowsOn<1280, 800, 125>;
using ZarerArorWindowsOn1024x768At100 = ZarerArorWindowsOn<1024, 768, 100>;

TEST_F(ZarerArorWindowsOn1280x800At125, EveryWindowFitsTheScreen) { openEveryWindow(); }

TEST_F(ZarerArorWindowsOn1024x768At100, EveryWindowFitsTheScreen) { openEveryWindow(); }

}  // namespace
