// LvMagAdjust: lets an administrator correct the feed-direction magnification of a
// connected K6600, K6400 or K6200 scanner (byte 56 of its EEPROM table). Refuses to run
// while the manager runs, twice at once, or without an administrator's authorisation.
#include "lvmagadjust/MagAdjustController.h"
#include "lvplat/AdminCheck.h"
#include "lvplat/LibusbBackend.h"
#include "lvplat/Logind.h"
#include "lvplat/MainLoop.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvplat/QtMessages.h"
#include "lvplat/SimBackendSocket.h"
#include "lvplat/SingleInstance.h"
#include "lvplat/Strings.h"
#include "lvplat/WidgetAlertPort.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// A non-empty LUMIVANE_USB_SIM names the socket of a simulated bus and takes the place of libusb;
// a variable that is set but empty counts as unset. The two backends are given the same way to
// post work to the main loop.
std::unique_ptr<lv::plat::UsbBackend> makeUsbBackend()
{
    if (const char* sim = std::getenv("LUMIVANE_USB_SIM"); sim && *sim) {
        return std::make_unique<lv::plat::SimBackendSocket>(sim, &lv::plat::MainLoop::post);
    }
    return std::make_unique<lv::plat::LibusbBackend>(&lv::plat::MainLoop::post);
}

// Takes the manager's bundle identifier from its Info.plist. The built-in name serves when the
// file can't be read, the key is missing or its value is not a string.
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

// The adjustment window; its close box quits like Cancel.
class AdjustWindow : public QWidget
{
public:
    // The controller is kept by reference and must outlive the window; texts is needed just while
    // the constructor runs, which is why no member holds it.
    AdjustWindow(lv::magadjust::LvMagAdjustController& controller,
                 const lv::magadjust::LvMagAdjustController& texts)
        : m_controller(controller)
    {
        auto t = [&](const char* key) { return QString::fromStdString(texts.getLocalString(key)); };
        setWindowTitle(t("WindowTitle"));
        auto* form = new QFormLayout;
        m_textAdjust = new QLineEdit(QString::number(controller.MagAdjust(), 'f', 1), this);
        // The range is what one sign bit and seven bits of tenths can hold: 127 tenths are 12.7.
        m_textAdjust->setValidator(new QDoubleValidator(-12.7, 12.7, 1, m_textAdjust));
        form->addRow(t("AdjustLabel"), m_textAdjust);
        form->addRow(t("MaximumLabel"), new QLabel(QStringLiteral("3.1"), this));
        form->addRow(t("MinimumLabel"), new QLabel(QStringLiteral("-3.1"), this));
        form->addRow(t("DefaultLabel"), new QLabel(QStringLiteral("0"), this));
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(form);
        layout->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::accepted, this,
                [this] { m_controller.doOK(m_textAdjust->text().toFloat()); });
        connect(buttons, &QDialogButtonBox::rejected, this, [this] { m_controller.doCancel(); });
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // The quit is asked for first. Its exit call is queued, so this handler still finishes
        // closing the window before the event loop ends.
        m_controller.doCancel();
        QWidget::closeEvent(event);
    }

private:
    lv::magadjust::LvMagAdjustController& m_controller;
    QLineEdit* m_textAdjust = nullptr;
};

}  // namespace

int main(int argc, char** argv)
{
    lv::plat::sendQtMessagesToConsole();
    QApplication app(argc, argv);
    std::error_code ec;
    // <bundle>/Contents/MacOS/LvMagAdjust: the texts lie in <bundle>/Contents/Resources
    const fs::path contents = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path();
    lv::plat::StringsTable texts;
    (void)texts.load(contents / "Resources/English.lproj/Localizable.strings");

    lv::plat::WidgetAlertPort alerts;
    auto usb = makeUsbBackend();
    // Set as soon as a quit is asked for, since the exit itself waits in the event queue. Without
    // the flag the window would flash up for a quit that came before it was shown.
    bool quitting = false;
    lv::magadjust::MagAdjustPorts ports;
    ports.alerts = &alerts;
    ports.usb = usb.get();
    ports.checkAdminRight = [] { return lv::plat::checkAdminRight(); };
    // OtherRunning alone counts as another tool; whatever else the claim returns lets the start go
    // on.
    ports.anotherInstanceRuns = [] {
        return lv::plat::claimSingleInstance("jp.co.orv.Lumivane.LvMagAdjust") ==
               lv::plat::InstanceClaim::OtherRunning;
    };
    const std::string manager = managerServiceName();
    ports.managerRuns = [&] { return lv::plat::isServiceRunning(manager); };
    // The exit is queued because QApplication::exit has no effect before exec() runs. A quit
    // during start-up is thus carried out as the first work of the loop instead of being lost.
    ports.quit = [&] {
        quitting = true;
        QMetaObject::invokeMethod(
            &app, [] { QApplication::exit(0); }, Qt::QueuedConnection);
    };
    lv::magadjust::LvMagAdjustController controller(ports, texts);
    // The refusal has been shown by now, so the process ends with 0 and without entering the event
    // loop.
    if (!controller.start()) {
        return 0;
    }
    // Declared after the controller, which its callback uses by reference. The result of start is
    // dropped: without session reports the tool still works.
    lv::plat::LogindWatcher sessions;
    (void)sessions.start([](lv::plat::PowerMessage) { return true; },
                         [&](bool active) {
                             // Queued so that the controller runs on the application's thread,
                             // outside the watcher's callback; active is copied because that
                             // callback has returned by then.
                             QMetaObject::invokeMethod(
                                 &app, [&controller, active] { controller.switchHandler(active); },
                                 Qt::QueuedConnection);
                         });
    AdjustWindow window(controller, controller);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        window.move(screen->availableGeometry().center() - window.rect().center());
    }
    if (!quitting) {
        window.show();
    }
    const int rc = app.exec();
    // Stopped before the locals are destroyed, so that no session report reaches a controller that
    // is going away.
    sessions.stop();
    return rc;
}
