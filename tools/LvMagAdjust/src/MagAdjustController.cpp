// The magnification tool's controller.
//
// Contents
//   start()          refusals, driver start, the model check and the EEPROM read
//   deviceChange()   attach: the device object of the product id opened; detach: the end
//   doOK()           the confirmation, then byte 56 written and stored
//   switchHandler()  the device let go while another login session is active
//
// Notes
//   (0) A scanner is opened through the manager's device classes and their CreateDevice, so
//       that an ESC-command scanner switched on since the manager last ran gets its firmware
//       here as it would there.
//   (1) Every path but the confirmation's cancel and the manager alert's try-again ends
//       the tool; quit is asked for once.
//   (2) m_iAppState keeps a detach or a session switch from releasing the device while a
//       read or write is under way.
#include "lvmagadjust/MagAdjustController.h"

#include "lvcore/ScannerModels.h"
#include "lvcore/SystemVersion.h"
#include "lvdevctl/LvDevCtl.h"
#include "lvdevfactory/DeviceObjects.h"
#include "lvplat/Clock.h"
#include "lvplat/SysLog.h"
#include "lvusb/LvUSBDriver.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace lv::magadjust {

LvMagAdjustController* g_pScanController = nullptr;
bool g_bRunAlertOnce = false;

namespace {

constexpr std::uint32_t kGeneralFailure = 0xf0000001;
constexpr std::uint32_t kAlreadyOpen = 0xd0010002;
constexpr std::uint32_t kCannotOpenUsb = 0xd0010004;
constexpr std::uint32_t kFirmwareFailed = 0x10009;
constexpr std::uint32_t kUsbNoDevice = 0xe00002c0;
constexpr std::uint32_t kUsbNotResponding = 0xe00002ed;
constexpr std::uint32_t kUsbExclusive = 0xe00002be;  // as the scanners' codes name it

void consoleLog(const char* text)
{
    lv::plat::console().write(lv::plat::SysLogPriority::Warning,
                              std::string("LvMagAdjust: ") + text);
}

std::uint8_t hardwareTypeOf(std::uint16_t productId)
{
    const lv::models::ScannerModel* row = lv::models::modelForProductId(productId);
    return row ? row->deviceType : 0;
}

void driverCallback(bool attached)
{
    if (g_pScanController) {
        g_pScanController->deviceChange(attached);
    }
}

bool noDeviceOrSilent(std::uint32_t e) { return e == kUsbNoDevice || e == kUsbNotResponding; }

}  // namespace

LvMagAdjustController::LvMagAdjustController(MagAdjustPorts ports,
                                             const lv::plat::StringsTable& texts)
    : m_ports(std::move(ports)), m_texts(texts)
{
    LvDevCtl::UseEepromToolBuild();
    if (!m_ports.wait) {
        m_ports.wait = [](std::chrono::milliseconds d) { lv::clock().sleepFor(d); };
    }
}

LvMagAdjustController::~LvMagAdjustController()
{
    releaseDevice();
    m_usbDriver.reset();
}

std::string LvMagAdjustController::getLocalString(std::string_view key) const
{
    return m_texts.lookup(key).value_or("Unkonw String");
}

bool LvMagAdjustController::alert(const char* key)
{
    lv::plat::AlertRequest request;
    request.style = lv::plat::AlertStyle::Caution;
    request.title = getLocalString("AlertPanelTitle");
    request.message = getLocalString(key);
    request.buttons = {getLocalString("AlertOKBtn")};
    (void)runAlert(request);
    exitApp();
    return false;
}

int LvMagAdjustController::runAlert(const lv::plat::AlertRequest& request)
{
    // a session switch while the alert is up is not acted on (the alert ends the tool or
    // asks again)
    const bool outer = g_bRunAlertOnce;
    g_bRunAlertOnce = true;
    const int answer = m_ports.alerts->run(request);
    g_bRunAlertOnce = outer;
    return answer;
}

void LvMagAdjustController::exitApp()
{
    if (m_bQuitting) {
        return;
    }
    m_bQuitting = true;
    releaseDevice();
    m_eeprom.reset();
    if (m_ports.quit) {
        m_ports.quit();
    }
}

void LvMagAdjustController::releaseDevice()
{
    for (auto& [deviceClass, device] : m_devices) {
        if (device->isDeviceOpen()) {
            (void)device->ReleaseDevice();
        }
    }
    m_devices.clear();
    m_DeviceCtl = nullptr;
    m_IsDeviceConnected = false;
    if (g_pScanController == this) {
        g_pScanController = nullptr;  // no report reaches the controller any more
    }
    // the driver itself lives until the controller goes: this may run inside its report
}

bool LvMagAdjustController::start()
{
    if ((lv::core::emulatedSystemVersion() & ~0xFu) <= 0x103F) {
        return alert("AlertOSUnsupportMsg");  // the tool needs 10.4 or later
    }
    if (m_ports.checkAdminRight() != 0) {
        return alert("AlertUserUnaccessMsg");
    }
    if (m_ports.anotherInstanceRuns()) {
        return alert("AlertLaunchingMsg");
    }
    while (m_ports.managerRuns()) {
        lv::plat::AlertRequest request;
        request.style = lv::plat::AlertStyle::Caution;
        request.title = getLocalString("AlertPanelTitle");
        request.message = getLocalString("AlertManagerLaunchedMsg");
        request.buttons = {getLocalString("AlertTryAgainBtn"), getLocalString("AlertCancelBtn")};
        request.escapeButton = 2;
        if (runAlert(request) != 1) {
            exitApp();
            return false;
        }
    }
    g_pScanController = this;
    m_usbDriver = std::make_unique<LvUSBDriver>(driverCallback, *m_ports.usb, &m_driverState);
    (void)m_usbDriver->Initialize();  // an attached scanner is reported before it returns
    if (m_bQuitting) {
        return false;  // an alert of the attach ended the tool
    }
    if (!m_DeviceCtl || !m_DeviceCtl->isDeviceOpen()) {
        return alert("AlertConnectFailedMsg");
    }
    m_bIsUSBInit = true;
    const std::uint16_t product = m_usbDriver->productId();
    const lv::models::ScannerModel* model = lv::models::modelForProductId(product);
    if (model == nullptr || !model->feedMagnificationAdjustable) {
        return alert("AlertDeviceUnsupportMsg");
    }
    m_iAppState = 1;
    const std::uint32_t r = readROMInfo();
    m_iAppState = 0;
    if (r != 0) {
        return alert("AlertReadEEPROMFailedMsg");
    }
    return true;
}

void LvMagAdjustController::setMagAdjust(float value)
{
    // through the one-decimal text the window shows, and back
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(value));
    m_fAdjust = std::strtof(text, nullptr);
}

std::uint32_t LvMagAdjustController::readROMInfo()
{
    if (!m_DeviceCtl) {
        consoleLog("g_pobjActiveDeviceCtl is NULL");
        return kGeneralFailure;
    }
    std::array<std::uint8_t, kEepromTableSize> table{};
    unsigned long count = 0;
    const std::uint32_t r = m_DeviceCtl->GetEEPROMInfo(table.data(), table.size(), &count);
    if (r != 0) {
        consoleLog("read EEPROM failed");
        return r;
    }
    m_eeprom = std::make_unique<std::array<std::uint8_t, kEepromTableSize>>(table);
    if (count <= kMagAdjustOffset) {
        consoleLog("can't get MagAdjust value");
        return kGeneralFailure;
    }
    setMagAdjust(decodeMagAdjust(table[kMagAdjustOffset]));
    return 0;
}

std::uint32_t LvMagAdjustController::writeROMInfo(std::uint8_t value)
{
    if (!m_DeviceCtl || !m_eeprom) {
        return kGeneralFailure;
    }
    m_iAppState = 2;
    (*m_eeprom)[kMagAdjustOffset] = value;
    const std::uint32_t r = m_DeviceCtl->WriteEEPROMInfo(m_eeprom->data(), 1, kMagAdjustOffset);
    m_iAppState = 0;
    return r;
}

void LvMagAdjustController::doOK(float entered)
{
    lv::plat::AlertRequest request;
    request.style = lv::plat::AlertStyle::Plain;
    request.title = getLocalString("AlertPanelTitle");
    request.message = getLocalString("AlertConfirmMsg");
    request.buttons = {getLocalString("AlertYESBtn"), getLocalString("AlertCancelBtn")};
    request.escapeButton = 2;
    if (m_ports.alerts->run(request) != 1) {
        return;  // back to the window, nothing written
    }
    if (writeROMInfo(encodeMagAdjust(entered)) != 0) {
        consoleLog("write EEPROM failed");
        alert("AlertWriteEEPROMFailedMsg");
        return;
    }
    exitApp();
}

void LvMagAdjustController::doCancel() { exitApp(); }

std::uint32_t LvMagAdjustController::openDevice()
{
    std::uint32_t r = m_DeviceCtl->CreateDevice();
    if (r == kCannotOpenUsb) {
        const std::uint32_t e = m_DeviceCtl->lastUsbError();
        if (noDeviceOrSilent(e) || e == kUsbExclusive || e == lv::plat::kUsbExclusive) {
            return 0;  // gone, not answering or in use elsewhere: nothing to tell
        }
        m_ports.wait(std::chrono::milliseconds(500));
        r = m_DeviceCtl->CreateDevice();
        if (r != 0) {
            alert("AlertFailedCreateDeviceMsg");
            return r;
        }
    } else if (r == kFirmwareFailed) {
        const std::uint32_t e = m_DeviceCtl->lastUsbError();
        alert(e == 0 || noDeviceOrSilent(e) ? "AlertFailedGetDeviceListMsg"
                                            : "AlertFailedCreateDeviceMsg");
        return r;
    } else if (r == kAlreadyOpen) {
        alert("AlertManyScannerMsg");
        return r;
    } else if (r != 0 && noDeviceOrSilent(m_DeviceCtl->lastUsbError())) {
        alert("AlertFailedLockDeviceMsg");
        return r;
    }
    if (r == 0) {
        m_IsDeviceConnected = true;
        m_ucHardWareType = hardwareTypeOf(m_usbDriver->productId());
        m_driverState.location = m_usbDriver->locationId();
    }
    return r;
}

void LvMagAdjustController::attach()
{
    if (m_DeviceCtl && m_DeviceCtl->isDeviceOpen()) {
        alert("AlertManyScannerMsg");
        return;
    }
    const std::uint16_t product = m_usbDriver->productId();
    const lv::models::ScannerModel* model = lv::models::modelForProductId(product);
    std::unique_ptr<LvDevCtl> device =
        model ? lv::devctl::makeBuiltInDeviceObject(model->deviceClass) : nullptr;
    if (!device || device->Initialize(m_usbDriver.get()) != 0) {
        alert("AlertFailedSTICreateInstanceMsg");
        return;
    }
    std::unique_ptr<LvDevCtl>& slot = m_devices[model->deviceClass];
    if (m_DeviceCtl == slot.get()) {
        m_DeviceCtl = nullptr;
    }
    slot = std::move(device);  // replaces the object of its class
    m_DeviceCtl = slot.get();
    m_driverState.type = hardwareTypeOf(product);
    (void)openDevice();
}

void LvMagAdjustController::detach()
{
    if (m_DeviceCtl && m_DeviceCtl->isDeviceOpen()) {
        (void)m_DeviceCtl->ReleaseDevice();
    }
    m_IsDeviceConnected = false;
    m_driverState.location = 0;
    alert("AlertConnectFailedMsg");
}

void LvMagAdjustController::deviceChange(bool attached)
{
    if (m_bQuitting || !m_usbDriver) {
        return;
    }
    m_bRealDeviceConnected = attached;
    if (!m_bCurrentUser) {
        if (!attached && m_iAppState == 0 && m_DeviceCtl && m_DeviceCtl->isDeviceOpen()) {
            (void)m_DeviceCtl->ReleaseDevice();
            m_IsDeviceConnected = false;
        }
        return;
    }
    if (attached) {
        attach();
    } else {
        detach();
    }
}

void LvMagAdjustController::switchHandler(bool active)
{
    if (!m_bIsUSBInit || m_bQuitting || g_bRunAlertOnce) {
        return;
    }
    if (!active) {
        m_bCurrentUser = false;
        if (m_iAppState == 0 && m_DeviceCtl && m_DeviceCtl->isDeviceOpen()) {
            (void)m_DeviceCtl->ReleaseDevice();
            m_IsDeviceConnected = false;
        }
        return;
    }
    m_bCurrentUser = true;
    if (m_bRealDeviceConnected) {
        m_ports.wait(std::chrono::seconds(1));
        attach();
    } else {
        detach();
    }
}

}  // namespace lv::magadjust
