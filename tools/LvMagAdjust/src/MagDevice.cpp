// The magnification tool's device objects.
//
// Notes
//   (1) The ESC-command scanners answer EEPROM commands only from their downloaded
//       firmware. The manager downloads it when it opens the scanner and it runs until the
//       scanner is switched off; this tool does not carry the firmware download, so a
//       scanner still in its loader ends the open with the download's failure code.
#include "lvmagadjust/MagDevice.h"

#include "lvcmdblock/CommandBlock.h"
#include "lvcore/ScannerModels.h"
#include "lvesc/EscRecords.h"
#include "lvplat/Clock.h"
#include "lvusb/LvUSBDriver.h"

#include <chrono>

namespace lv::magadjust {

namespace {

class CommandBlockDevice final : public MagDevice, public lv::cmdblock::CommandBlockTransport
{
public:
    explicit CommandBlockDevice(LvUSBDriver& d)
        : MagDevice(d), m_eeprom(*this, d, [this] { return isOpen(); })
    {
    }
    EepromAccess& eeprom() override { return m_eeprom; }

protected:
    std::uint32_t DoCreateDevice() override { return 0; }
    LvUSBDriver* commandDriver() const override { return &driver(); }
    bool isDeviceCreated() const override { return isOpen(); }
    bool isScanRunning() const override { return false; }
    bool isStopRequested() const override { return false; }

private:
    CommandBlockEeprom m_eeprom;
};

class EscDevice final : public MagDevice, public lv::esc::EscCommands
{
public:
    explicit EscDevice(LvUSBDriver& d) : MagDevice(d), m_eeprom(*this) {}
    EepromAccess& eeprom() override { return m_eeprom; }

protected:
    std::uint32_t DoCreateDevice() override
    {
        K230_DEVICE_STATUS status;
        if (GetHardwareStatus(&status) != 0 || !status.bFirmwareRunning) {
            return kFirmwareFailed;
        }
        return 0;
    }
    LvUSBDriver* escDriver() const override { return &driver(); }
    bool escDeviceCreated() const override { return isOpen(); }
    bool escScanning() const override { return false; }
    const char* escClassName() const override { return "LvMagAdjust"; }
    std::uint8_t escUsbPower() const override { return 0; }

private:
    EscEeprom m_eeprom;
};

}  // namespace

std::uint8_t hardwareTypeOf(std::uint16_t productId)
{
    const lv::models::ScannerModel* row = lv::models::modelForProductId(productId);
    return row ? row->deviceType : 0;
}

MagDevice::~MagDevice()
{
    if (m_bDeviceOpen) {
        m_driver.CloseDevice();
    }
}

std::uint32_t MagDevice::CreateDevice()
{
    if (m_bDeviceOpen) {
        return kAlreadyOpen;
    }
    if (m_driver.OpenDevice() != 0) {
        m_ulLastDriverError = m_driver.lastError();
        return kCannotOpenUsb;
    }
    m_bDeviceOpen = true;
    std::uint32_t r = 0;
    while ((r = m_driver.LockDevice()) == kDeviceLockBusy) {
        lv::clock().sleepFor(std::chrono::milliseconds(3));  // the manager's command ends soon
    }
    if (r == 0) {
        r = DoCreateDevice();
        (void)m_driver.UnlockDevice();
    }
    if (r != 0) {
        m_driver.CloseDevice();
        m_bDeviceOpen = false;
        m_ulLastDriverError = m_driver.lastError();
    }
    return r;
}

std::uint32_t MagDevice::ReleaseDevice()
{
    if (!m_bDeviceOpen) {
        return kDeviceNotCreated;
    }
    m_driver.CloseDevice();
    m_bDeviceOpen = false;
    return 0;
}

std::unique_ptr<MagDevice> makeMagDevice(std::uint16_t productId, LvUSBDriver& driver)
{
    const lv::models::ScannerModel* row = lv::models::modelForProductId(productId);
    if (!row) {
        return nullptr;
    }
    if (row->protocol == lv::models::Protocol::Esc) {
        return std::make_unique<EscDevice>(driver);
    }
    return std::make_unique<CommandBlockDevice>(driver);
}

}  // namespace lv::magadjust
