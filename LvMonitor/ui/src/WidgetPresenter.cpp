// The windows with a display, and the tray icon or its stand-in window.
#include "lvui/WidgetPresenter.h"

#include "lvmonitor/Common.h"
#include "lvplat/SysLog.h"
#include "lvplat/TrayIcon.h"
#include "lvplat/WidgetAlertPort.h"
#include "lvui/DockBadge.h"
#include "lvui/LvAboutWndController.h"
#include "lvui/LvErrorMessageWndController.h"
#include "lvui/LvManipulateWndController.h"
#include "lvui/LvMenuController.h"
#include "lvui/LvMultiFeedWndController.h"
#include "lvui/LvStatusWindow.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>

namespace lv::ui {

namespace {

using lv::coord::ErrorWindowContent;
using lv::coord::WindowId;

}  // namespace

WidgetPresenter::WidgetPresenter(lv::plat::TrayIcon& tray) : m_tray(tray) {}

WidgetPresenter::~WidgetPresenter()
{
    m_tray.setActivationHandler({});
    m_tray.setMenu(nullptr);
    m_tray.setVisible(false);
}

void WidgetPresenter::attach(lv::coord::MonitorPort& port)
{
    m_port = &port;
    m_menus = std::make_unique<LvMenuController>(port);
    m_errorWindow = std::make_unique<LvErrorMessageWndController>(port);
    m_consumablesWindow = std::make_unique<LvManipulateWndController>(port);
    m_aboutWindow = std::make_unique<LvAboutWndController>(port);
    m_tray.setActivationHandler([this] { activated(); });
    if (m_tray.isAvailable()) {
        m_tray.setMenu(m_menus->getDockMenu(port.state().deviceType));
        m_tray.setVisible(true);
        return;
    }
    // A desktop without a tray (a stock GNOME one has none) would leave the manager without
    // any visible sign: a small window takes the icon's place.
    const std::string line =
        "lumivane-manager: the desktop has no system tray; the status window stands in for "
        "the tray icon";
    lv::plat::console().write(lv::plat::SysLogPriority::Notice, line);
    lv::plat::sysLog().write(lv::plat::SysLogPriority::Notice, line);
    m_statusWindow = std::make_unique<LvStatusWindow>(
        [this] { activated(); },
        [this]() -> QMenu* { return m_menus->getDockMenu(m_port->state().deviceType); });
    if (m_statusWindow->openWindow() == 0) {
        m_statusWindow->setImage(m_dockImage);
        m_statusWindow->showState(port.state());
        (void)port.observe([this](const lv::coord::MonitorState& state) {
            if (m_statusWindow) {
                m_statusWindow->showState(state);
            }
        });
    }
}

bool WidgetPresenter::exists(WindowId id) const
{
    // the error window also asks the continue-scan question until that window is built
    return id == WindowId::Error || id == WindowId::ContinueScan || id == WindowId::MultiFeed ||
           id == WindowId::Consumables || id == WindowId::About;
}

bool WidgetPresenter::errorWindowOpenAs(WindowId role) const
{
    return m_errorWindow && m_errorWindow->isWindowOpenning() && m_errorWindow->role() == role;
}

bool WidgetPresenter::isOpen(WindowId id) const
{
    switch (id) {
        case WindowId::Error:
        case WindowId::ContinueScan:
            return errorWindowOpenAs(id);
        case WindowId::MultiFeed:
            return m_multiFeedWindow && m_multiFeedWindow->isWindowOpenning();
        case WindowId::Consumables:
            return m_consumablesWindow && m_consumablesWindow->isWindowOpenning();
        case WindowId::About:
            return m_aboutWindow && m_aboutWindow->isWindowOpenning();
        default:
            return false;
    }
}

std::int32_t WidgetPresenter::open(WindowId id)
{
    if (id == WindowId::MultiFeed && m_port) {
        // a fresh review each time; the one before may still be on its way out of a call
        if (m_multiFeedWindow && m_multiFeedWindow->isWindowOpenning()) {
            m_multiFeedWindow->closeWindow();
        }
        m_oldMultiFeedWindow = std::move(m_multiFeedWindow);
        m_multiFeedWindow = std::make_unique<LvMultiFeedWndController>(*m_port);
        return m_multiFeedWindow->openWnd(0);
    }
    if (id == WindowId::Consumables && m_consumablesWindow) {
        return m_consumablesWindow->openWindow();
    }
    if (id == WindowId::About) {
        return openAboutWindow({});
    }
    return lv::coord::kWindowMissing;
}

void WidgetPresenter::close(WindowId id)
{
    if (!isOpen(id)) {
        return;
    }
    switch (id) {
        case WindowId::MultiFeed:
            m_multiFeedWindow->closeWindow();
            break;
        case WindowId::Consumables:
            m_consumablesWindow->closeWindow();
            break;
        case WindowId::About:
            m_aboutWindow->closeWindow();
            break;
        default:
            m_errorWindow->closeWindow();
            break;
    }
}

std::int32_t WidgetPresenter::openAboutWindow(const lv::coord::AboutWindowContent& content)
{
    return m_aboutWindow ? m_aboutWindow->openWnd(content) : lv::coord::kWindowMissing;
}

void WidgetPresenter::setAboutDeviceType(std::uint8_t deviceType)
{
    if (m_aboutWindow && m_aboutWindow->isWindowOpenning()) {
        m_aboutWindow->setDeviceType(deviceType);
    }
}

void WidgetPresenter::continueFromMultiFeedWindow()
{
    if (isOpen(WindowId::MultiFeed)) {
        m_multiFeedWindow->continueScanAction();
    }
}

std::int32_t WidgetPresenter::showErrorWindow(const ErrorWindowContent& content, WindowId role)
{
    if (!m_errorWindow) {
        return lv::coord::kWindowMissing;
    }
    if (m_errorWindow->isWindowOpenning() && m_errorWindow->role() != role) {
        m_errorWindow->closeWindow();
    }
    m_errorWindow->setErrorWindowMembers(content.uiError, content.pages, content.sheets,
                                         content.code, content.thumbnail);
    m_errorWindow->setScanContext(content.deviceType, content.longPageScan, role);
    return content.caution ? m_errorWindow->openCautionWindow() : m_errorWindow->openErrorWindow();
}

std::int32_t WidgetPresenter::openErrorWindow(const ErrorWindowContent& content)
{
    return showErrorWindow(content, WindowId::Error);
}

bool WidgetPresenter::errorWindowCanContinue() const
{
    return errorWindowOpenAs(WindowId::Error) && m_errorWindow->canContinueScan();
}

void WidgetPresenter::continueFromErrorWindow()
{
    if (errorWindowOpenAs(WindowId::Error)) {
        m_errorWindow->continueScan();
    }
}

std::int32_t WidgetPresenter::openContinueScanWindow(const ErrorWindowContent& content)
{
    return showErrorWindow(content, WindowId::ContinueScan);
}

void WidgetPresenter::continueFromContinueScanWindow()
{
    if (errorWindowOpenAs(WindowId::ContinueScan)) {
        m_errorWindow->continueScan();
    }
}

void WidgetPresenter::finishFromContinueScanWindow()
{
    if (errorWindowOpenAs(WindowId::ContinueScan)) {
        m_errorWindow->stopAction();
    }
}

std::int32_t WidgetPresenter::openScanWindow(std::uint32_t) { return lv::coord::kWindowMissing; }

void WidgetPresenter::showDockIcon(const std::filesystem::path& picture, std::uint32_t badge)
{
    // the pictures are PNG data, whatever their names say
    QFile file(QString::fromStdString(picture.string()));
    QImage image;
    if (file.open(QIODevice::ReadOnly)) {
        image = QImage::fromData(file.readAll());
    }
    if (!image.isNull() && badge != 0) {
        drawPageBadge(&image, badge);
    }
    m_dockImage = image;
    m_tray.setImage(image);
    if (m_statusWindow) {
        m_statusWindow->setImage(image);
    }
}

void WidgetPresenter::updateMenus()
{
    if (!m_menus || !m_port) {
        return;
    }
    lv::app::DockMenu* menu = m_menus->getDockMenu(m_port->state().deviceType);
    if (!m_statusWindow) {
        m_tray.setMenu(menu);
    }
    m_menus->updateDockMenu();
}

lv::app::LvMenuControllerPort& WidgetPresenter::menus() { return *m_menus; }

bool WidgetPresenter::isFrontProcess()
{
    // a click on the tray icon makes the application the front one, as a click on its Dock
    // icon does, while the click is handled
    return m_trayActivation || QApplication::activeWindow() != nullptr;
}

void WidgetPresenter::bringToFront()
{
    QWidget* w = nullptr;
    if (m_errorWindow && m_errorWindow->isWindowOpenning()) {
        w = m_errorWindow->window();
    } else if (isOpen(WindowId::MultiFeed)) {
        w = m_multiFeedWindow->window();
    } else if (m_statusWindow) {
        w = m_statusWindow->window();
    }
    lv::plat::bringToFront(w);
}

void WidgetPresenter::closeAllSheets()
{
    // a sheet is a window-modal dialog over its window; ending it answers nothing
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* sheet = qobject_cast<QDialog*>(w);
        if (sheet != nullptr && sheet->isVisible() && sheet->windowModality() == Qt::WindowModal) {
            sheet->reject();
        }
    }
}

std::int32_t WidgetPresenter::launch(const std::filesystem::path& app,
                                     const std::vector<std::filesystem::path>* files, bool wait)
{
    if (files == nullptr) {
        return LauchAppSetting(app, nullptr, wait);
    }
    return LauchApplication(app, files, nullptr, wait);
}

void WidgetPresenter::activated()
{
    if (!m_port) {
        return;
    }
    m_trayActivation = true;
    m_port->trayActivated();
    m_trayActivation = false;
    // the pop window and the click menu are not built yet: the click shows the menu, so it
    // is never lost
    if (!m_port->canOpen(WindowId::QMPop) && !m_port->canOpen(WindowId::ClickMenu)) {
        popUpMenu();
    }
}

void WidgetPresenter::popUpMenu()
{
    if (!m_menus || !m_port) {
        return;
    }
    QMenu* menu = m_menus->getDockMenu(m_port->state().deviceType);
    QPoint at = QCursor::pos();
    const QRect icon = m_tray.geometry();
    if (icon.isValid()) {
        // under the icon, or above it when the tray sits at the bottom of the screen
        at = QPoint(icon.left(), icon.bottom() + 1);
        const QScreen* screen = QGuiApplication::screenAt(icon.center());
        const QSize size = menu->sizeHint();
        if (screen != nullptr && at.y() + size.height() > screen->availableGeometry().bottom()) {
            at = QPoint(icon.left(), icon.top() - size.height());
        }
    } else if (m_statusWindow && m_statusWindow->window()) {
        const QWidget* w = m_statusWindow->window();
        at = w->mapToGlobal(QPoint(0, w->height()));
    }
    menu->popup(at);
}

}  // namespace lv::ui
