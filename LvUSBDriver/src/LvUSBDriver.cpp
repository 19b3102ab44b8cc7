// The USB driver: attach/detach filtering, opening the current scanner, raw transfers with
// the models' time-outs, and the device lock.
#include "lvusb/LvUSBDriver.h"

#include "lvcore/ScannerModels.h"
#include "lvcore/SysLogEvents.h"
#include "lvcore/TraceLog.h"
#include "lvplat/LibusbBackend.h"
#include "lvplat/Paths.h"
#include "lvplat/SysLog.h"
#include "lvplat/UsbDeviceLock.h"
#include "lvusb/UsbDriverErrors.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

// Tracks the supported scanners on the USB bus, moves raw bytes to and from the current one, and
// guards it with a lock shared between processes. Construction opens the lock and publishes the
// driver in g_Driver; Initialize then arms the bus watch and runs the devices already present
// through the same attach path as later bus events. That path records the product id and location
// which OpenDevice uses to choose the scanner, so an attach must have been seen before an open can
// succeed. Reads and writes share one transfer routine that needs the port left by OpenDevice.
// Failures usually return a driver code, while m_ulLastError keeps the more detailed cause.
std::atomic<LvUSBDriver*> g_Driver{nullptr};

namespace lv::usb {

bool isSupportedProductId(std::uint16_t productId)
{
    return lv::models::modelForProductId(productId) != nullptr;
}

}  // namespace lv::usb

namespace {

using namespace lv::usb;
using lv::plat::UsbDeviceInfo;

// Sends one failure to both the console log and the trace. The callers pass __LINE__, which is cut
// to 16 bits here.
void console(int line, const char* function, std::uint32_t code, const char* text)
{
    ConsoleLogPrint(static_cast<std::uint16_t>(line), "LvUSBDriver", function,
                    static_cast<std::int32_t>(code), text);
    LvTraceFailure(function, 2, static_cast<std::int32_t>(code), text);
}

// "Device 0x... added." or "... removed.", a note for the console log, never the terminal.
void noteDevice(std::uint32_t locationId, const char* what)
{
    char text[64];
    // The text fits with room to spare: "Device 0x14100000 removed." has 26 characters.
    std::snprintf(text, sizeof text, "Device 0x%08x %s.", static_cast<unsigned>(locationId), what);
    lv::plat::console().write(lv::plat::SysLogPriority::Info, text);
}

void trace(std::uint16_t level, const char* function, std::uint32_t code, const char* text)
{
    // The mask is tested before WriteLog is called, so a disabled trace costs one load. Relaxed
    // order is enough because the flag only gates logging and publishes no other data.
    if (dwTrcOnOffFlg.load(std::memory_order_relaxed) & kTraceMaskWriteLog) {
        WriteLog(level, function, 2, static_cast<std::int32_t>(code), text);
    }
}

// Trace lines around a member function, under its qualified name.
class Scope
{
public:
    // Only the pointer is kept, so the name must outlive the scope; the callers pass string
    // literals or static constants. The destructor writes the exit line on every return path.
    explicit Scope(const char* function) : m_function(function) { LvTraceEnter(m_function); }
    ~Scope() { LvTraceExit(m_function); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    const char* m_function;
};

}  // namespace

// The owned backend must exist before construct runs. No controller is set here, so the fallbacks
// for a null m_pController apply for this driver's whole life.
LvUSBDriver::LvUSBDriver(Callback callback, lv::plat::UsbEventPoster post)
{
    m_ownedBackend = std::make_unique<lv::plat::LibusbBackend>(std::move(post));
    m_pBackend = m_ownedBackend.get();
    construct(callback);
}

LvUSBDriver::LvUSBDriver(Callback callback, lv::plat::UsbBackend& backend,
                         const ControllerState* controller)
    : m_pBackend(&backend), m_pController(controller)
{
    construct(callback);
}

// Shared tail of both constructors. A lock that cannot be opened does not fail construction: it
// leaves m_bSemValid false, and Initialize, LockDevice and UnlockDevice then answer kNoSemaphore.
void LvUSBDriver::construct(Callback callback)
{
    static constexpr const char* kFn = "LvUSBDriver::LvUSBDriver";
    Scope scope(kFn);
    // A second driver replaces the first here, and the static methods then act on the newer one.
    g_Driver.store(this);
    m_pCallback = callback;
    if (!callback) {
        console(__LINE__, kFn, 0, "Parameter is null. (invalid parameter)");
    }

    // The lock is shared with every live process of this user that uses it; a lock left
    // behind by a crashed one is renewed by the lock itself, never taken from a live user.
    // It lives in the private runtime folder, where no other user can make it first.
    const std::string name = lv::paths::sharedName(kDeviceLockName);
    std::filesystem::path folder;
    // A folder failure is turned into EACCES so that it takes the same error branch below as a
    // failed open of the lock.
    int err = lv::paths::privateTempDir(&folder) == 0 ? 0 : EACCES;
    if (err == 0) {
        m_pLock = std::make_unique<lv::plat::UsbDeviceLock>();
        const std::filesystem::path users = folder / (name.substr(1) + ".users");
        err = m_pLock->open(name, users);
        if (err != 0) {
            m_lockProblemPath = lv::plat::UsbDeviceLock::semaphoreFile(name, users).string();
        }
    } else {
        // someone else's folder, or one open to others, stands where it belongs
        m_lockProblemPath = lv::paths::privateTempDirName().string();
    }
    if (err != 0) {
        m_ulLastError = static_cast<std::uint32_t>(err);
        console(__LINE__, kFn, static_cast<std::uint32_t>(err),
                ("Error in sem_open: " + m_lockProblemPath).c_str());
        m_pLock.reset();
    }
    m_bSemValid = m_pLock != nullptr;
    // A starting value only: DeviceAdded overwrites it with the id of each supported scanner it
    // meets.
    m_usProductId = lv::models::defaultProductIdForDeviceType(
        m_pController ? m_pController->defaultDeviceType() : 30);
}

LvUSBDriver::~LvUSBDriver()
{
    static constexpr const char* kFn = "LvUSBDriver::~LvUSBDriver";
    Scope scope(kFn);
    // The port is released here, while the backend still lives. Left to member destruction it
    // would go after m_ownedBackend, which is declared later and so destroyed earlier.
    CloseDevice();
    // The watch handler captures this, so it has to be withdrawn before the members go. A watch
    // that was never armed is not withdrawn.
    if (m_bWatching) {
        m_pBackend->unwatch();
    }
    if (m_pLock) {
        if (const int err = m_pLock->close(); err != 0) {
            m_ulLastError = static_cast<std::uint32_t>(err);
            trace(2, kFn, static_cast<std::uint32_t>(err), "Error in sem_unlink");
        }
    }
    LvUSBDriver* self = this;
    // Clears the pointer only if it still names this driver; a driver constructed later stays
    // published.
    g_Driver.compare_exchange_strong(self, nullptr);
}

// Without a controller the answer is 0, so a scanner at any other location counts as not
// connected: its attach is reported, but its removal brings no callback.
std::uint32_t LvUSBDriver::connectingLocation() const
{
    return m_pController ? m_pController->connectingDeviceLocationID() : 0;
}

std::uint32_t LvUSBDriver::Initialize()
{
    static constexpr const char* kFn = "LvUSBDriver::Initialize";
    Scope scope(kFn);
    if (!m_bSemValid) {
        console(__LINE__, kFn, kNoSemaphore, "Device is not locked");
        return kNoSemaphore;
    }
    armNotification();
    const std::uint32_t last = m_ulLastError.load();
    // The attach callbacks have already run inside armNotification, so the code may come from an
    // open they tried. An absent or silent scanner is no reason to fail the start, since one can
    // be attached later.
    if (last != 0 && last != lv::plat::kUsbNoDevice && last != lv::plat::kUsbNotResponding) {
        console(__LINE__, kFn, last, "Last errors are no device and responding");
        return last;
    }
    return 0;
}

void LvUSBDriver::SetUSBNotification()
{
    if (LvUSBDriver* driver = g_Driver.load()) {
        driver->armNotification();
    }
}

// May be reached through Initialize or through g_Driver. If the watch fails, the devices present
// are not reported either.
void LvUSBDriver::armNotification()
{
    static constexpr const char* kFn = "LvUSBDriver::SetUSBNotification";
    Scope scope(kFn);
    // Watching starts before the present devices are listed, so a scanner plugged in between the
    // two steps is not missed. One seen by both is stored once in m_locationList.
    const std::uint32_t code = m_pBackend->watch(
        [this](const UsbDeviceInfo& device, bool arrived) { onBusEvent(device, arrived); });
    if (code != lv::plat::kUsbOk) {
        m_ulLastError = code;
        console(__LINE__, kFn, code, "Could not set up a notification");
        return;
    }
    m_bWatching = true;
    DeviceAdded(m_pBackend->devices());
}

void LvUSBDriver::AddDeviceForController()
{
    if (LvUSBDriver* driver = g_Driver.load()) {
        Scope scope("LvUSBDriver::AddDeviceForController");
        driver->DeviceAdded(driver->m_pBackend->devices());
    }
}

void LvUSBDriver::onBusEvent(const UsbDeviceInfo& device, bool arrived)
{
    if (arrived) {
        // A single arrival is wrapped in a list so that it passes the same filters as the devices
        // found at start.
        DeviceAdded({device});
    } else {
        DeviceNotification(device);
    }
}

// Filters by vendor, then by product id, then by whether the scanner is already connected. With
// several new scanners the callback runs once for each, and the last one in the list remains the
// current location.
void LvUSBDriver::DeviceAdded(const std::vector<UsbDeviceInfo>& devices)
{
    static constexpr const char* kFn = "LvUSBDriver::DeviceAdded";
    Scope scope(kFn);
    const std::uint16_t vendor = lv::plat::usbVendorId();
    for (const UsbDeviceInfo& d : devices) {
        if (d.vendorId != vendor) {
            continue;
        }
        noteDevice(d.locationId, "added");
        if (!isSupportedProductId(d.productId)) {
            continue;
        }
        // Set before the check for the connected scanner, so a rescan refreshes the product id
        // even when it reports nothing.
        m_usProductId = d.productId;
        if (d.locationId == connectingLocation()) {
            trace(3, kFn, 0, "same device return error");
            continue;
        }
        m_ulLocationId = d.locationId;
        {
            std::lock_guard lock(m_locationMutex);
            // A rescan can meet a location again. Keeping it once matters because
            // DeviceNotification erases a single entry; the callback below runs for the repeat all
            // the same.
            if (std::find(m_locationList.begin(), m_locationList.end(), d.locationId) ==
                m_locationList.end()) {
                m_locationList.push_back(d.locationId);
            }
        }
        if (m_pCallback) {
            m_pCallback(true);
        }
    }
}

void LvUSBDriver::DeviceNotification(const UsbDeviceInfo& device)
{
    static constexpr const char* kFn = "LvUSBDriver::DeviceNotification";
    Scope scope(kFn);
    {
        // only the scanners the attach path accepted are watched for their removal
        std::lock_guard lock(m_locationMutex);
        // The lock covers only this lookup and erase and is released before the callback, so the
        // callback can lead back into code that takes m_locationMutex.
        auto it = std::find(m_locationList.begin(), m_locationList.end(), device.locationId);
        if (it == m_locationList.end()) {
            return;
        }
        m_locationList.erase(it);
    }
    noteDevice(device.locationId, "removed");
    m_bRemoving = true;
    // Only the loss of the connected scanner is reported; another listed scanner just leaves the
    // list.
    if (device.locationId == connectingLocation()) {
        if (m_pCallback) {
            m_pCallback(false);
        }
        m_bRemoving = false;
        // Cleared after the callback, which can therefore still read the old location through
        // locationId().
        m_ulLocationId = 0;
    } else {
        m_bRemoving = false;
    }
}

std::uint32_t LvUSBDriver::OpenDevice()
{
    return OpenDevice(lv::plat::usbVendorId(), m_usProductId.load());
}

// Tries each device with matching ids until one opens. With two equal scanners attached,
// DealWithDevice refuses the one that is not at m_ulLocationId and the loop goes on to the other.
// If none opens, the last error is that of the last one tried.
std::uint32_t LvUSBDriver::OpenDevice(long vendorId, long productId)
{
    static constexpr const char* kFn = "LvUSBDriver::OpenDevice";
    Scope scope(kFn);
    bool matched = false;
    for (const UsbDeviceInfo& d : m_pBackend->devices()) {
        if (d.vendorId != vendorId || d.productId != productId) {
            continue;
        }
        matched = true;
        if (DealWithDevice(d) == 0) {
            // Raised only after DealWithDevice has stored the port, so a transfer that sees bValid
            // also finds a port.
            bValid = true;
            return 0;
        }
    }
    if (!matched) {
        m_ulLastError = lv::plat::kUsbNoDevice;
        trace(3, kFn, lv::plat::kUsbNoDevice, "device not found");
    }
    return kGeneralFailure;
}

std::uint32_t LvUSBDriver::DealWithDevice(const UsbDeviceInfo& device)
{
    static constexpr const char* kFn = "LvUSBDriver::DealWithDevice";
    Scope scope(kFn);
    // Only the most recently attached scanner is ever opened.
    if (device.locationId != m_ulLocationId.load()) {
        m_ulLastError = lv::plat::kUsbNoDevice;
        console(__LINE__, kFn, kNotCurrentDevice, "Not Current device connecting");
        return kNotCurrentDevice;
    }
    char location[16];
    std::snprintf(location, sizeof location, "0x%.8lx",
                  static_cast<unsigned long>(device.locationId));
    DeviceRegistInfo(2, location);
    m_usReleaseNumber = device.highSpeed ? 0x0200 : 0x0101;
    std::unique_ptr<lv::plat::UsbPort> port;
    const std::uint32_t code = m_pBackend->open(device, &port);
    if (code != lv::plat::kUsbOk) {
        m_ulLastError = code;
        console(__LINE__, kFn, code, "Unable to open device");
        return kGeneralFailure;
    }
    // A halt another host (or an earlier run) left on either pipe outlives the connection
    // and would refuse this host's first command: start with both pipes cleared.
    for (const bool in : {true, false}) {
        const lv::plat::UsbStatus cleared = port->clearHalt(in);
        if (cleared != lv::plat::UsbStatus::Ok) {
            // the transfers will tell whether the scanner is usable
            console(__LINE__, kFn, lv::plat::usbStatusCode(cleared), "unable to clear stall");
        }
    }
    {
        // Taken only for the hand-over: opening the device and clearing its pipes happen on the
        // local port, so a cancel from another thread does not wait for them.
        std::lock_guard lock(m_portMutex);
        m_pPort = std::move(port);
    }
    m_ulLastError = 0;
    return 0;
}

void LvUSBDriver::CloseDevice()
{
    Scope scope("LvUSBDriver::CloseDevice");
    // The exchange makes a repeated close, such as the destructor's after an explicit one, return
    // without touching the port.
    if (!bValid.exchange(false)) {
        return;
    }
    std::lock_guard lock(m_portMutex);
    m_pPort.reset();
}

void LvUSBDriver::CancelTransfers()
{
    Scope scope("LvUSBDriver::CancelTransfers");
    // Holding the mutex keeps CloseDevice from destroying the port during the call. The transfer
    // itself does not hold it; otherwise a cancel would wait for the very read it is meant to end.
    std::lock_guard lock(m_portMutex);
    if (m_pPort) {
        m_pPort->cancelTransfers();
    }
}

void LvUSBDriver::ResumeTransfers()
{
    Scope scope("LvUSBDriver::ResumeTransfers");
    std::lock_guard lock(m_portMutex);
    if (m_pPort) {
        m_pPort->resumeTransfers();
    }
}

// Common path of RawWriteData and RawReadData: checks the state, picks the time-out by hardware
// type, runs the transfer and brings the pipes back into order after a stall or a cancel. A plain
// time-out clears no pipe.
std::uint32_t LvUSBDriver::transfer(bool write, void* data, unsigned long length,
                                    unsigned long* count)
{
    const char* fn = write ? "LvUSBDriver::RawWriteData" : "LvUSBDriver::RawReadData";
    Scope scope(fn);
    // Zeroed first, so the early returns below also leave a defined count.
    if (count) {
        *count = 0;
    }
    if (!bValid.load() || !m_pPort) {
        console(__LINE__, fn, kNoScannerOpen, "bValid is null");
        return kNoScannerOpen;
    }
    // A null buffer is accepted with length 0, where no byte would be touched.
    if (!data && length > 0) {
        console(__LINE__, fn, kGeneralFailure, "Parameter is null. (invalid parameter)");
        return kGeneralFailure;
    }
    const std::uint8_t type = m_pController ? m_pController->hardwareType() : 0;
    const unsigned timeout = lv::models::escModel(type) ? kEscTimeoutMs : kCommandBlockTimeoutMs;
    auto* bytes = static_cast<std::uint8_t*>(data);
    const lv::plat::UsbTransfer t =
        write ? m_pPort->bulkWrite({bytes, length}, timeout) : readTelling(bytes, length, timeout);
    if (count) {
        *count = t.transferred;
    }
    if (t.status != lv::plat::UsbStatus::Ok) {
        const std::uint32_t code = lv::plat::usbStatusCode(t.status);
        m_ulLastError = code;
        console(__LINE__, fn, code, write ? "unable to write data" : "unable to read data");
        if (t.status == lv::plat::UsbStatus::Stall) {
            // The scanner halts a pipe while it still holds data or status of the command;
            // clearing the halt drops them, so the next command block starts a clean
            // transaction. The stall stays the last error for the callers that count them.
            clearPipes(fn, {!write});
        } else if (t.status == lv::plat::UsbStatus::Cancelled) {
            // A cancelled transfer leaves the scanner in the middle of a command: clearing
            // both pipes drops what it still holds or expects, so a command after the stop
            // starts a clean transaction.
            clearPipes(fn, {true, false});
        }
        return kGeneralFailure;
    }
    return 0;
}

lv::plat::UsbTransfer LvUSBDriver::readTelling(std::uint8_t* bytes, unsigned long length,
                                               unsigned timeout)
{
    // Without an observer, or with a time-out no longer than the notice period, there is nothing
    // to tell midway and one read serves.
    if (!m_silenceObserver || timeout <= kSilenceNoticeMs) {
        return m_pPort->bulkRead({bytes, length}, timeout);
    }
    // The read waits in parts: a part that ends by its time-out hands on what moved, and the
    // next part takes up the rest of the same bulk stream, so the scanner sees one read.
    lv::plat::UsbTransfer t;
    unsigned long got = 0;
    unsigned waited = 0;
    bool told = false;
    for (;;) {
        // A time-out of 20000 gives two parts of 10000, and 60000 gives six. The observer hears of
        // the silence after the first part.
        const unsigned part = std::min(timeout - waited, kSilenceNoticeMs);
        t = m_pPort->bulkRead({bytes + got, length - got}, part);
        // If 512 bytes are wanted and the first part times out after 200, the next one asks for
        // 312 and stores them from offset 200.
        got += static_cast<unsigned long>(t.transferred);
        waited += part;
        // Only a time-out leads to another part. Success ends the read even when fewer bytes came
        // than were asked for, and a stall or cancel goes back to transfer at once.
        if (t.status != lv::plat::UsbStatus::Timeout || waited >= timeout || got >= length) {
            break;
        }
        if (!told) {
            told = true;
            setSilent(true, true);
        }
    }
    if (told) {
        setSilent(true, false);
    }
    // The last part knows only its own bytes, so the caller is given the sum of all parts.
    t.transferred = got;
    return t;
}

void LvUSBDriver::setSilenceObserver(std::function<void(bool)> observer)
{
    m_silenceObserver = std::move(observer);
}

void LvUSBDriver::noteSilentWait(bool silent) { setSilent(false, silent); }

// Merges two sources, the raw read and the device's wait, into one state. If both fall silent and
// the read then recovers, the observer hears true once, and false only when the wait ends too.
void LvUSBDriver::setSilent(bool read, bool silent)
{
    std::lock_guard lock(m_silenceMutex);
    const bool before = m_readSilent || m_waitSilent;
    (read ? m_readSilent : m_waitSilent) = silent;
    const bool now = m_readSilent || m_waitSilent;
    if (now == before || !m_silenceObserver) {
        return;
    }
    if (now) {
        trace(1, read ? "LvUSBDriver::RawReadData" : "LvUSBDriver::noteSilentWait", 0,
              "the scanner is not answering");
    }
    // Called with m_silenceMutex held, which keeps the notices in order across threads. The
    // observer must not call noteSilentWait or start a raw read, since either could lock the same
    // mutex again.
    m_silenceObserver(now);
}

// Failures are logged but do not touch m_ulLastError, which keeps the status of the transfer
// itself. In the list, true stands for the bulk-in pipe and false for bulk-out.
void LvUSBDriver::clearPipes(const char* fn, std::initializer_list<bool> inPipes)
{
    for (const bool in : inPipes) {
        const lv::plat::UsbStatus cleared = m_pPort->clearHalt(in);
        if (cleared != lv::plat::UsbStatus::Ok) {
            console(__LINE__, fn, lv::plat::usbStatusCode(cleared), "unable to clear stall");
        }
    }
}

std::uint32_t LvUSBDriver::RawWriteData(const void* data, unsigned long length)
{
    // the bytes are only read: the write direction never stores into them
    return transfer(true, const_cast<void*>(data), length, nullptr);
}

std::uint32_t LvUSBDriver::RawReadData(void* buffer, unsigned long length, unsigned long* count)
{
    return transfer(false, buffer, length, count);
}

std::uint32_t LvUSBDriver::LockDevice()
{
    static constexpr const char* kFn = "LvUSBDriver::LockDevice";
    if (!m_bSemValid) {
        console(__LINE__, kFn, kNoSemaphore, "No semaphore could be used.");
        return kNoSemaphore;
    }
    int err = 0;
    // A busy lock is an ordinary answer and leaves m_ulLastError alone; only a real failure falls
    // through to the code below and records its cause.
    switch (m_pLock->tryLock(&err)) {
        case lv::plat::UsbDeviceLock::Try::Taken:
            return 0;
        case lv::plat::UsbDeviceLock::Try::Busy:
            trace(1, kFn, kDeviceLockBusy, "Error in sem_trywait");
            return kDeviceLockBusy;
        case lv::plat::UsbDeviceLock::Try::Failed:
            break;
    }
    m_ulLastError = static_cast<std::uint32_t>(err);
    console(__LINE__, kFn, static_cast<std::uint32_t>(err), "Error in sem_trywait");
    return kGeneralFailure;
}

// Call it only after LockDevice returned 0, as it releases the lock without checking here who
// holds it.
std::uint32_t LvUSBDriver::UnlockDevice()
{
    static constexpr const char* kFn = "LvUSBDriver::UnlockDevice";
    if (!m_bSemValid) {
        console(__LINE__, kFn, kNoSemaphore, "No semaphore could be used.");
        return kNoSemaphore;
    }
    if (const int err = m_pLock->unlock(); err != 0) {
        m_ulLastError = static_cast<std::uint32_t>(err);
        console(__LINE__, kFn, static_cast<std::uint32_t>(err), "Error in sem_post");
        return kGeneralFailure;
    }
    return 0;
}
