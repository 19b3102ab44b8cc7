// LvLogTool: collects the manager's trace dumps and the system log into a tar archive in a
// folder the user picks; in its advanced mode ("ExecuteMode" not 0 in its Info.plist) it also
// lists, decodes and dumps the trace, and dumps what is left when the manager ends. Watches
// the USB bus so that the connected model names the files; a second supported scanner ends
// the tool after an alert.
#include "lvlogtool/LogTexts.h"
#include "lvlogtool/LogWindows.h"
#include "lvlogtool/ScannerWatch.h"
#include "lvplat/AdminCheck.h"
#include "lvplat/AlertPort.h"
#include "lvplat/Launcher.h"
#include "lvplat/LibusbBackend.h"
#include "lvplat/MainLoop.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvplat/QtMessages.h"
#include "lvplat/SimBackendSocket.h"
#include "lvplat/WidgetAlertPort.h"

#include <QApplication>
#include <QFileDialog>
#include <QMetaObject>
#include <QScreen>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;

std::unique_ptr<lv::plat::UsbBackend> makeUsbBackend()
{
    if (const char* sim = std::getenv("LUMIVANE_USB_SIM"); sim && *sim) {
        return std::make_unique<lv::plat::SimBackendSocket>(sim, &lv::plat::MainLoop::post);
    }
    return std::make_unique<lv::plat::LibusbBackend>(&lv::plat::MainLoop::post);
}

std::string managerServiceName()
{
    lv::plist::Value info;
    if (lv::plist::readFile(lv::paths::mainBundle() / "Contents/Info.plist", &info) == 0) {
        if (const lv::plist::Value* id = info.find("CFBundleIdentifier"); id && id->isString()) {
            return *id->asString();
        }
    }
    return "jp.co.orv.Lumivane.V10L10";
}

std::optional<fs::path> chooseFolder(const std::string& title, const std::string& prompt,
                                     const fs::path& start)
{
    QFileDialog panel(nullptr, QString::fromStdString(title), QString::fromStdString(start));
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly);
    panel.setLabelText(QFileDialog::Accept, QString::fromStdString(prompt));
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return fs::path(panel.selectedFiles().front().toStdString());
}

}  // namespace

int main(int argc, char** argv)
{
    lv::plat::sendQtMessagesToConsole();
    QApplication app(argc, argv);
    std::error_code ec;
    // <bundle>/Contents/MacOS/LvLogTool: texts and Info.plist lie beside it
    const fs::path contents = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path();
    lv::logtool::LogTexts texts;
    (void)texts.load(contents / "Resources");  // without a table every key is its own text

    lv::plat::WidgetAlertPort alerts;
    auto usb = makeUsbBackend();
    bool secondScanner = false;
    lv::logtool::ScannerWatch watch(*usb, [&] {
        // on the main thread, whichever thread the bus reports on
        QMetaObject::invokeMethod(
            &app,
            [&] {
                if (secondScanner) {
                    return;
                }
                secondScanner = true;
                lv::plat::AlertRequest alert;
                alert.style = lv::plat::AlertStyle::Caution;
                alert.title = texts.text("LVLOG_TITLE");
                alert.message = texts.text("MUTIL_DEVICE_WARNING");
                alert.buttons = {"OK"};
                alerts.run(alert);
                QApplication::exit(0);
            },
            Qt::QueuedConnection);
    });
    (void)watch.start();            // without a bus the files are named for the K230M
    QApplication::processEvents();  // an alert about the scanners present comes first
    if (secondScanner) {
        return app.exec();
    }

    lv::logtool::LogWindowPorts ports;
    ports.chooseFolder = chooseFolder;
    const std::string manager = managerServiceName();
    ports.managerRuns = [manager] { return lv::plat::isServiceRunning(manager); };
    ports.openText = [](const fs::path& text) {
        lv::plat::LaunchRequest request;
        request.argv = {"xdg-open", text.string()};
        int pid = 0;
        (void)lv::plat::launchWatched(request, &pid);
    };
    std::unique_ptr<lv::logtool::LogWndController> window =
        lv::logtool::makeLogWindow(contents / "Info.plist", texts, ports);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        window->move(screen->availableGeometry().center() - window->rect().center());
    }
    window->show();
    const int rc = app.exec();
    window.reset();
    return rc;
}
