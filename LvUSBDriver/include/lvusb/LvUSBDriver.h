// The USB driver: finds the supported scanners, reports their attach and detach, opens the
// current one's bulk pipes for raw reads and writes, and owns the cross-process device lock.
#pragma once

#include "lvplat/UsbBackend.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lv::plat {
class UsbDeviceLock;
}

namespace lv::usb {

/// Whether the driver reports and opens a product id: the model table's ids.
bool isSupportedProductId(std::uint16_t productId);

/// Time-outs of one raw transfer: command-block models (hardware type below 20) and the
/// ESC-command models.
inline constexpr unsigned kCommandBlockTimeoutMs = 20000;
inline constexpr unsigned kEscTimeoutMs = 60000;
/// A read that waits this long for the scanner without its time-out having passed tells the
/// silence observer, so the user learns that the scanner is not answering while the read
/// waits on.
inline constexpr unsigned kSilenceNoticeMs = 10000;

/// Base name of the device-lock semaphore (made per user by lv::paths::sharedName).
inline constexpr const char* kDeviceLockName = "lvusbd.devicelock0001";

/// What the driver reads of the scan controller. Any thread may call.
class ControllerState
{
public:
    virtual ~ControllerState() = default;
    /// USB location of the connected scanner, 0 when none.
    virtual std::uint32_t connectingDeviceLocationID() const = 0;
    /// Device type of the connected scanner (picks the transfer time-outs).
    virtual std::uint8_t hardwareType() const = 0;
    /// The start-up default device type (picks the product id opened before any attach).
    virtual std::uint8_t defaultDeviceType() const = 0;
};

}  // namespace lv::usb

/// The one driver object of a process.
///
/// Threads: construct, Initialize, the attach/detach callback (which runs where the backend
/// delivers events: the main loop for the system bus) and destruction on the main thread.
/// OpenDevice, CloseDevice, RawWriteData and RawReadData run on the main thread or device
/// threads and are serialised by the callers holding the device lock. LockDevice and
/// UnlockDevice from any thread. The accessors may be read from any thread.
class LvUSBDriver
{
public:
    using Callback = void (*)(bool);

    /// The system's USB bus (libusb), whose attach and detach events reach the driver through
    /// `post` (the program's main loop). A program that may run against the simulator chooses
    /// its bus itself and passes it to the other constructor. A null callback is accepted
    /// (logged), but then nothing is reported.
    LvUSBDriver(Callback callback, lv::plat::UsbEventPoster post);
    /// The given bus (not owned; it must outlive the driver) and scan controller (may be
    /// null: no scanner counts as connected, hardware type 0, default type 30).
    LvUSBDriver(Callback callback, lv::plat::UsbBackend& backend,
                const lv::usb::ControllerState* controller);
    ~LvUSBDriver();
    LvUSBDriver(const LvUSBDriver&) = delete;
    LvUSBDriver& operator=(const LvUSBDriver&) = delete;

    /// Starts watching the bus and reports the supported scanners already present.
    /// 0, 0xe0020001 without the semaphore, or the last error when it is neither 0,
    /// "no device" nor "not responding".
    [[nodiscard]] std::uint32_t Initialize();
    /// Initialize's work on g_Driver.
    static void SetUSBNotification();
    /// Runs the attach path over every device present now (on g_Driver).
    static void AddDeviceForController();

    /// Opens the current scanner with the scanners' vendor id and the product id field.
    [[nodiscard]] std::uint32_t OpenDevice();
    /// Opens the first matching scanner at the current location. 0 or 0xf0000001.
    [[nodiscard]] std::uint32_t OpenDevice(long vendorId, long productId);
    /// Releases what OpenDevice acquired; pipes, product id and location are kept.
    void CloseDevice();
    /// One bulk-out transfer of the whole buffer. 0, 0xe0010001 not open, 0xf0000001.
    /// A transfer that stalls clears the pipe's halt before returning (last error: stalled).
    [[nodiscard]] std::uint32_t RawWriteData(const void* data, unsigned long length);
    /// One bulk-in transfer of at most length bytes; *count receives the bytes read (also
    /// on failure). 0, 0xe0010001 not open, 0xf0000001.
    [[nodiscard]] std::uint32_t RawReadData(void* buffer, unsigned long length,
                                            unsigned long* count);
    /// Any thread, also while another one transfers: a raw read or write that waits for the
    /// scanner, now or until ResumeTransfers(), ends at once with 0xf0000001 and the last
    /// error 0xe00002eb (aborted); one the scanner answers at once is not cut short. A stop
    /// uses it, so that a scanner that stopped answering does not hold the scan thread for
    /// its transfer time-outs. Nothing happens while no scanner is open.
    void CancelTransfers();
    /// Any thread: transfers wait their whole time-outs again.
    void ResumeTransfers();
    /// Told, on the device thread, true when a read has waited kSilenceNoticeMs for the
    /// scanner and waits on, or a device's wait has gone that long on answers that bring
    /// nothing (noteSilentWait); false once neither goes on. Set before the scanner is
    /// opened (main thread); may be empty.
    void setSilenceObserver(std::function<void(bool)> observer);
    /// A device waiting on the scanner: true once a wait of polls and reads that bring
    /// nothing (busy, an unlisted condition, empty reads) has lasted kSilenceNoticeMs, false
    /// when it moves on or ends. Any thread.
    void noteSilentWait(bool silent);
    /// Takes the device lock without waiting. 0, 0xe0020002 busy, 0xe0020001, 0xf0000001.
    [[nodiscard]] std::uint32_t LockDevice();
    /// 0, 0xe0020001, 0xf0000001.
    [[nodiscard]] std::uint32_t UnlockDevice();

    bool isValid() const { return bValid.load(); }
    /// The backend's code of the last failed call; 0 after a successful open.
    std::uint32_t lastError() const { return m_ulLastError.load(); }
    std::uint16_t productId() const { return m_usProductId.load(); }
    /// Location of the most recently attached supported scanner; 0 after its detach.
    std::uint32_t locationId() const { return m_ulLocationId.load(); }
    /// 0x0200 when the open scanner runs at high speed, else 0x0101.
    std::uint16_t usbReleaseNumber() const { return m_usReleaseNumber.load(); }
    /// True while a detach is being handled (the callback runs inside it).
    bool isRemoving() const { return m_bRemoving.load(); }
    /// Without the device lock: the file or folder that kept it from being made or opened
    /// (named for the user), else empty. Set by the constructor.
    const std::string& lockProblemPath() const { return m_lockProblemPath; }

private:
    void construct(Callback callback);
    void armNotification();
    [[nodiscard]] std::uint32_t DealWithDevice(const lv::plat::UsbDeviceInfo& device);
    void DeviceAdded(const std::vector<lv::plat::UsbDeviceInfo>& devices);
    void DeviceNotification(const lv::plat::UsbDeviceInfo& device);
    void onBusEvent(const lv::plat::UsbDeviceInfo& device, bool arrived);
    [[nodiscard]] std::uint32_t transfer(bool write, void* data, unsigned long length,
                                         unsigned long* count);
    /// One bulk read of up to `length` bytes within `timeout`, telling the silence observer.
    lv::plat::UsbTransfer readTelling(std::uint8_t* bytes, unsigned long length, unsigned timeout);
    std::uint32_t connectingLocation() const;
    void clearPipes(const char* fn, std::initializer_list<bool> inPipes);

    std::atomic<std::uint32_t> m_ulLastError{0};
    std::atomic<bool> bValid{false};
    // the open scanner's first bulk-in and bulk-out pipes, while bValid; set and reset under
    // m_portMutex, which the cancel calls of other threads take (transfers need not: the
    // callers never close the scanner while one of them transfers)
    std::unique_ptr<lv::plat::UsbPort> m_pPort;
    std::mutex m_portMutex;
    std::unique_ptr<lv::plat::UsbDeviceLock> m_pLock;
    bool m_bSemValid = false;
    std::string m_lockProblemPath;
    /// Sets one source of silence and tells the observer when the whole changes.
    void setSilent(bool read, bool silent);

    std::function<void(bool)> m_silenceObserver;
    std::mutex m_silenceMutex;
    bool m_readSilent = false;  // guarded by m_silenceMutex
    bool m_waitSilent = false;  // guarded by m_silenceMutex
    Callback m_pCallback = nullptr;
    bool m_bWatching = false;
    std::atomic<std::uint16_t> m_usReleaseNumber{0x0101};
    std::atomic<std::uint16_t> m_usProductId{0};
    std::atomic<std::uint32_t> m_ulLocationId{0};
    std::mutex m_locationMutex;
    std::vector<std::uint32_t> m_locationList;  // guarded by m_locationMutex; attach order
    std::atomic<bool> m_bRemoving{false};

    std::unique_ptr<lv::plat::UsbBackend> m_ownedBackend;  // the system bus, when none was given
    lv::plat::UsbBackend* m_pBackend = nullptr;
    const lv::usb::ControllerState* m_pController = nullptr;
};

/// The most recently constructed driver (null once it is destroyed).
extern std::atomic<LvUSBDriver*> g_Driver;
