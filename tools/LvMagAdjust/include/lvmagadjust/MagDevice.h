// The magnification tool's device objects: open and release a scanner under the device
// lock and reach its EEPROM table. They carry no scan threads, images or properties.
#pragma once

#include "lvmagadjust/EepromAccess.h"

#include <cstdint>
#include <memory>

class LvUSBDriver;

namespace lv::magadjust {

inline constexpr std::uint32_t kNoDriver = 0xd0010001;
inline constexpr std::uint32_t kAlreadyOpen = 0xd0010002;
inline constexpr std::uint32_t kCannotOpenUsb = 0xd0010004;
inline constexpr std::uint32_t kFirmwareFailed = 0x10009;
inline constexpr std::uint32_t kDeviceLockBusy = 0xe0020002;

/// Hardware type of a product id (0 for ids outside the family).
std::uint8_t hardwareTypeOf(std::uint16_t productId);

/// Main thread only.
class MagDevice
{
public:
    explicit MagDevice(LvUSBDriver& driver) : m_driver(driver) {}
    virtual ~MagDevice();
    MagDevice(const MagDevice&) = delete;
    MagDevice& operator=(const MagDevice&) = delete;

    /// Opens the current scanner, takes the device lock (retried every 3 ms while another
    /// process holds it), checks the scanner and releases the lock. 0, kAlreadyOpen,
    /// kCannotOpenUsb (the driver's error kept as lastDriverError), or the model's code
    /// (the device closed again).
    [[nodiscard]] std::uint32_t CreateDevice();
    /// 0, or 0xd0010003 when not open.
    [[nodiscard]] std::uint32_t ReleaseDevice();
    bool isOpen() const { return m_bDeviceOpen; }
    std::uint32_t lastDriverError() const { return m_ulLastDriverError; }
    virtual EepromAccess& eeprom() = 0;

protected:
    /// The model's check of the opened scanner, under the device lock.
    virtual std::uint32_t DoCreateDevice() = 0;
    LvUSBDriver& driver() const { return m_driver; }

private:
    LvUSBDriver& m_driver;
    bool m_bDeviceOpen = false;
    std::uint32_t m_ulLastDriverError = 0;
};

/// The device object of a product id: the command-block models (8830, K250/K260, K270) and
/// the ESC-command models (K230, K6400, K6200); null for any other id.
std::unique_ptr<MagDevice> makeMagDevice(std::uint16_t productId, LvUSBDriver& driver);

}  // namespace lv::magadjust
