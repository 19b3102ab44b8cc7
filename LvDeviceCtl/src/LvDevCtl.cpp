// Device-control base: object, properties, the open, release and start sequences, waits
// on the device lock and the mutexes, and the button-detector thread.
#include "lvdevctl/LvDevCtl.h"

#include "DevCtlInternal.h"
#include "PageQueue.h"

#include "lvcore/MonitorNotification.h"
#include "lvcore/SysLogEvents.h"
#include "lvcore/TraceLog.h"
#include "lvdevctl/DevCtlErrors.h"
#include "lvimg/CABitmap.h"
#include "lvplat/Clock.h"
#include "lvplat/Paths.h"
#include "lvusb/UsbDriverErrors.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

using namespace lv::devctl;
using detail::fail;
using detail::Scope;

// Opens a scanner over the USB driver, keeps its property block, and runs two threads on it: one
// polls the button, the other scans. Initialize supplies the driver, CreateDevice opens the device
// and starts polling, Start launches a scan, and ReleaseDevice joins both threads before it closes
// the port. Commands to the scanner go out under the driver's device lock, while atomic flags
// carry stop and pause requests between threads. Virtual-style Do... hooks supply the
// model-specific steps, and lists of noted faces are collected during a run and handed over
// sorted.
class LvDevCtl::DataLock final : public DeviceDataLock
{
public:
    explicit DataLock(std::mutex& m) : m_mutex(m) {}
    void lock() override { m_mutex.lock(); }
    void unlock() override { m_mutex.unlock(); }

private:
    std::mutex& m_mutex;
};

LvDevCtl::LvDevCtl()
    : m_dataLock(std::make_unique<DataLock>(m_deviceDataMutex)),
      m_queue(std::make_unique<PageQueue>()),
      m_threads(std::make_unique<Threads>())
{
}

// Raises the stop flags before joining, because destroying a std::thread that is still joinable
// ends the process. The driver can be reached from here through cancelRunTransfers, so it has to
// outlive this object.
LvDevCtl::~LvDevCtl()
{
    // Threads never outlive the object: stop and join whatever still runs.
    m_bReleasing = true;
    // Both loops look at their flag between steps, so the flags must be up before the joins, or a
    // join could wait on a thread that was never told to end.
    m_bButtonStop = true;
    m_bStopRequested = true;
    cancelRunTransfers();
    if (m_threads->button.joinable()) {
        m_threads->button.join();
    }
    if (m_threads->scan.joinable()) {
        m_threads->scan.join();
    }
    DisposeCW(m_colorWorld);
}

DeviceDataLock& LvDevCtl::deviceDataLock() { return *m_dataLock; }

std::size_t LvDevCtl::maxQueuedPages() const { return m_queue->maxQueued(); }

void LvDevCtl::sleepStep(std::chrono::milliseconds d)
{
    lv::clock().sleepFor(d);
    std::this_thread::yield();  // a manual clock returns at once; let the others run
}

// Polls with try_lock instead of blocking, so that the wait can end by time. On 0 the caller owns
// the mutex and must unlock it; on any other result it does not.
std::uint32_t LvDevCtl::WaitForImageProcessArray(std::mutex* mutex, long intervalUs, long timeoutMs)
{
    if (!mutex) {
        return kGeneralFailure;
    }
    // An interval of 0 stands for the default of 100000 microseconds, a tenth of a second between
    // tries.
    const auto interval =
        intervalUs == 0 ? std::chrono::microseconds(100000) : std::chrono::microseconds(intervalUs);
    // compared as an unsigned number of milliseconds: -1 never gives up
    const std::uint64_t limit = static_cast<std::uint64_t>(static_cast<std::int64_t>(timeoutMs));
    const auto start = lv::clock().monotonicNow();
    for (;;) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            lv::clock().monotonicNow() - start);
        // The limit is tested before the lock is tried, so a timeout of 0 returns kWaitTimeout
        // without one attempt. A timeout of -1 converts to 2^64 - 1 milliseconds, which the
        // elapsed time does not reach.
        if (static_cast<std::uint64_t>(elapsed.count()) >= limit) {
            fail(__LINE__, "LvDevCtl::WaitForImageProcessArray", kWaitTimeout, "Timeout");
            return kWaitTimeout;
        }
        if (mutex->try_lock()) {
            return 0;
        }
        lv::clock().sleepFor(interval);
        std::this_thread::yield();
    }
}

// Returns 0 with the device lock held, and the caller must then call UnlockDevice. Any other value
// means the lock is not held: either the driver failed for a reason other than busy, or it was
// still busy when the stop flag rose or kLockWaitLimit ran out. At least one attempt is made, even
// with the stop flag already set.
std::uint32_t LvDevCtl::lockDeviceWaiting(std::chrono::milliseconds retry,
                                          const std::atomic<bool>* stop)
{
    const auto start = lv::clock().monotonicNow();
    for (;;) {
        const std::uint32_t r = m_pobjLvUSBDriver->LockDevice();
        // Busy is the one result worth another try; success and other errors go straight back to
        // the caller.
        if (r != lv::usb::kDeviceLockBusy) {
            return r;
        }
        // A scanner held by another process is waited for, but not without end.
        if ((stop && stop->load()) || lv::clock().monotonicNow() - start >= kLockWaitLimit) {
            return r;
        }
        sleepStep(retry);
    }
}

namespace {

// Shared by all device objects in the process. It changes what Initialize and CreateDevice do, so
// it has to be set before they are called.
std::atomic<bool> g_eepromToolBuild{false};

}  // namespace

void LvDevCtl::UseEepromToolBuild()
{
    g_eepromToolBuild = true;
    // the tool keeps no trace of its own, and the manager's log is not its to write
    dwTrcOnOffFlg = 0;
    StopSysLogEvents();
}

bool LvDevCtl::eepromToolBuild() { return g_eepromToolBuild.load(); }

std::uint32_t LvDevCtl::Initialize(LvUSBDriver* driver)
{
    static constexpr const char* kFn = "LvDevCtl::Initialize";
    Scope scope(kFn);
    // Stored ahead of the early return below, since CreateDevice needs the driver in the tool
    // build too.
    m_pobjLvUSBDriver = driver;
    if (eepromToolBuild()) {
        return 0;  // the tool neither scans nor matches colours
    }
    std::string name;
    // The hook fills in the file name of the colour profile, which is then looked up in the main
    // bundle's Contents/Resources folder.
    if (const std::uint32_t r = DoInitailize(&name); r != 0) {
        fail(__LINE__, kFn, r, "The DoInitailize() function returns an error");
        return r;
    }
    const auto profile = lv::paths::mainBundle() / "Contents" / "Resources" / name;
    DisposeCW(m_colorWorld);
    // Cleared before the new one is created, so that a failed creation does not leave the disposed
    // colour world for the destructor to dispose of again.
    m_colorWorld = nullptr;
    if (CreateCWfromDevClrProfile(&m_colorWorld, profile.c_str()) != 0) {
        fail(__LINE__, kFn, kGeneralFailure,
             "The CreateCWfromDevClrProfile() function returns an error");
        return kGeneralFailure;
    }
    return 0;
}

// With a null controller the button thread skips its polls, and DoSingleFaceImageProcess disposes
// of a face without handing it on.
void LvDevCtl::SetScanController(ScanControllerPort* controller) { m_pController = controller; }

void LvDevCtl::SetA3Attach(__CFBundle* bundle, _A3AttachInterfaceStruct** plugin)
{
    m_pPluginBundle = bundle;
    m_pPluginInterface = plugin;
}

std::uint32_t LvDevCtl::JobEnd() { return 0; }

// Opens the port, takes the device lock and runs three checks in order, each skipped once r is
// nonzero. A failure in these steps falls through to one shared block that unlocks, records the
// USB error and closes the port. The button thread starts after the lock is released, because it
// needs that lock for its own polls.
std::uint32_t LvDevCtl::CreateDevice()
{
    static constexpr const char* kFn = "LvDevCtl::CreateDevice";
    Scope scope(kFn);
    if (!m_pobjLvUSBDriver) {
        fail(__LINE__, kFn, kNoDriver, "m_pobjLvUSBDriver is NULL");
        return kNoDriver;
    }
    if (m_bDeviceOpen) {
        fail(__LINE__, kFn, kAlreadyOpen, "Device already opened");
        return kAlreadyOpen;
    }
    if (m_pobjLvUSBDriver->OpenDevice() != 0) {
        m_ulLastUsbError = m_pobjLvUSBDriver->lastError();
        fail(__LINE__, kFn, kCannotOpenUsb, "Can not open the first matched device on USB bus");
        return kCannotOpenUsb;
    }
    m_bDeviceOpen = true;
    std::uint32_t r = lockDeviceWaiting(std::chrono::milliseconds(3));
    // Remembered separately because r is reused by the later checks: the failure path must unlock
    // only if the lock was really taken.
    bool locked = r == 0;
    bool createFailed = false;
    if (r == 0) {
        r = DoCheckDeviceCondition();
        if (r != 0) {
            fail(__LINE__, kFn, r, "Getting firmware version failed");
        }
    }
    if (r == 0) {
        r = DoCheckScanReady();
        if (r != 0) {
            fail(__LINE__, kFn, r, "Not ready for scanning");
        }
    }
    if (r == 0) {
        r = DoCreateDevice();
        // Tells a failure of DoCreateDevice from one of the earlier checks, since the USB error is
        // recorded differently for it below.
        createFailed = r != 0;
        if (dwTrcOnOffFlg.load(std::memory_order_relaxed) & 0x00100501) {
            const std::uint32_t record[2] = {r, 0};
            WriteTraceLog(0x501, sizeof record, record, nullptr);
        }
    }
    if (r != 0) {
        // checkError passes the code to a model hook, which runs while the device lock is still
        // held. If the lock was never obtained, the code is returned as it is.
        const std::uint32_t code = locked ? checkError(r, kFn) : r;
        if (locked) {
            (void)m_pobjLvUSBDriver->UnlockDevice();
        }
        // Read before CloseDevice, so that the recorded error is the one left by the failed step
        // and not by the closing.
        std::uint32_t usb = m_pobjLvUSBDriver->lastError();
        // A stalled pipe during DoCreateDevice is recorded as a missing device; the same stall in
        // an earlier check keeps its own code.
        if (createFailed && usb == lv::plat::kUsbPipeStalled) {
            usb = lv::plat::kUsbNoDevice;
        }
        m_ulLastUsbError = usb;
        m_pobjLvUSBDriver->CloseDevice();
        m_bDeviceOpen = false;
        return code;
    }
    (void)m_pobjLvUSBDriver->UnlockDevice();
    if (eepromToolBuild()) {
        return 0;  // the tool reads no button
    }
    // ReleaseDevice leaves both flags set. They must be cleared before the thread exists, or a
    // reopened device would get a button thread that ends on its first look.
    m_bButtonStop = false;
    m_bReleasing = false;
    // The std::thread constructor reports failure by throwing, which is turned into an error code
    // here.
    try {
        m_threads->button = std::thread(&LvDevCtl::ThreadButtonDetector, this);
    } catch (...) {
        fail(__LINE__, kFn, kThreadFailure, "Create thread");
        return kThreadFailure;
    }
    m_bButtonThreadStarted = true;
    return 0;
}

// The order matters: flags first, then the cancel that wakes a blocked transfer, then the joins,
// and the port is closed last, when neither thread can use it any more. A failing DoReleaseDevice
// is returned to the caller but does not keep the port open.
std::uint32_t LvDevCtl::ReleaseDevice()
{
    static constexpr const char* kFn = "LvDevCtl::ReleaseDevice";
    Scope scope(kFn);
    if (!m_bDeviceOpen) {
        fail(__LINE__, kFn, kNotOpen, "Device is not open");
        return kNotOpen;
    }
    // No thread is cancelled: each one sees the flags between its polls, lets go of the
    // device lock and ends; then it is joined.
    m_bReleasing = true;
    m_bButtonStop = true;
    // a thread waiting for a scanner that stopped answering ends its transfer now, not at
    // its time-out; the port and its cancel go with CloseDevice below
    m_pobjLvUSBDriver->CancelTransfers();
    if (m_threads->button.joinable()) {
        m_threads->button.join();
    }
    m_bButtonThreadStarted = false;
    m_bButtonCheckRunning = false;
    // A scan thread that has finished its run stays joinable until someone joins it, so this
    // branch is also taken when no scan is active.
    if (m_threads->scan.joinable()) {
        m_bStopRequested = true;
        m_threads->scan.join();
    }
    const std::uint32_t r = DoReleaseDevice();
    if (r != 0) {
        fail(__LINE__, kFn, r, "The DoRealseDevice() function returns an error");
    }
    m_pobjLvUSBDriver->CloseDevice();
    m_bDeviceOpen = false;
    return r;
}

namespace {

// Copies as many bytes as the field is wide from the start of the value, in the machine's byte
// order. On a little-endian machine a 16-bit field given the bytes 2C 01 becomes 300. memcpy
// avoids any alignment demand on the byte array.
template <typename T>
void storeValue(T* field, const LV_PROPVALUE& value)
{
    std::memcpy(field, value.bytes, sizeof(T));
}

// The reverse of storeValue. Bytes of the value beyond the field's width are left as they were, so
// the reader must use the width that belongs to the id.
template <typename T>
void loadValue(const T& field, LV_PROPVALUE* value)
{
    std::memcpy(value->bytes, &field, sizeof(T));
}

// Calls fn with a pointer to the block field of id; false for ids without a field.
template <typename Block, typename Fn>
bool withField(Block& b, std::uint16_t id, Fn&& fn)
{
    // One table serves both directions: WriteProps passes a function that stores and ReadProps one
    // that loads. An id added here becomes readable and writable together, and fn has to accept a
    // pointer to the new field's type.
    switch (id) {
        case SCAN_FACE:
            fn(&b.SCAN_FACE);
            return true;
        case SCAN_RES_X:
            fn(&b.SCAN_RES_X);
            return true;
        case SCAN_RES_Y:
            fn(&b.SCAN_RES_Y);
            return true;
        case CUST_PAGE_WIDTH:
            fn(&b.CUST_PAGE_WIDTH);
            return true;
        case CUST_PAGE_LENGTH:
            fn(&b.CUST_PAGE_LENGTH);
            return true;
        case CUST_PAGE_SIZE_UNIT:
            fn(&b.CUST_PAGE_SIZE_UNIT);
            return true;
        case MIXEDPAPERSIZE_SUPPORT:
            fn(&b.MIXEDPAPERSIZE_SUPPORT);
            return true;
        case COLOR_MODE:
            fn(&b.COLOR_MODE);
            return true;
        case MONO_LEVEL:
            fn(&b.MONO_LEVEL);
            return true;
        case GAMMA_CONV_TYPE:
            fn(&b.GAMMA_CONV_TYPE);
            return true;
        case BLANK_SKIP:
            fn(&b.BLANK_SKIP);
            return true;
        case DIRECTION_ADJUST:
            fn(&b.DIRECTION_ADJUST);
            return true;
        case INCLINATION_ADJUST:
            fn(&b.INCLINATION_ADJUST);
            return true;
        case FILE_FORMAT:
            fn(&b.FILE_FORMAT);
            return true;
        case PAGES_PER_FILE:
            fn(&b.PAGES_PER_FILE);
            return true;
        case COMPRESS_TYPE:
            fn(&b.COMPRESS_TYPE);
            return true;
        case COMPRESS_LEVEL:
            fn(&b.COMPRESS_LEVEL);
            return true;
        case DOCUMENT_MODE:
            fn(&b.DOCUMENT_MODE);
            return true;
        case RESO_MODE:
            fn(&b.RESO_MODE);
            return true;
        case IMFR_MODE:
            fn(&b.IMFR_MODE);
            return true;
        case BIZCARD_COMPRESS_LEVEL:
            fn(&b.BIZCARD_COMPRESS_LEVEL);
            return true;
        case VENDRICK_APP:
            fn(&b.VENDRICK_APP);
            return true;
        // The caller goes on to its other cases, such as the counters or the model's custom
        // properties.
        default:
            return false;
    }
}

}  // namespace

// Applies the properties in list order. Most land in the block in memory, while clearing a counter
// and custom properties go through the model hooks. Null or an empty list is refused with
// kEmptyPropList.
std::uint32_t LvDevCtl::WriteProps(const LV_PROP* props, std::uint8_t count)
{
    static constexpr const char* kFn = "LvDevCtl::WriteProps";
    Scope scope(kFn);
    if (!props) {
        fail(__LINE__, kFn, kEmptyPropList, "The value of pPropsIn is null");
        return kEmptyPropList;
    }
    if (count == 0) {
        fail(__LINE__, kFn, kEmptyPropList, "The value of nPropsCnt is zero");
        return kEmptyPropList;
    }
    std::uint32_t result = 0;
    for (std::uint8_t i = 0; i < count; ++i) {
        const LV_PROP& p = props[i];
        // Handled apart from the table because it travels as a 16-bit value whatever the type of
        // the field; ReadProps narrows it in the same way.
        if (p.id == PAGES_SIZE_CODE) {
            std::uint16_t code = 0;
            storeValue(&code, p.value);
            m_props.PAGES_SIZE_CODE = code;
        } else if (withField(m_props, p.id, [&](auto* f) { storeValue(f, p.value); })) {
        } else if (p.id == CONSUME_COUNT2 || p.id == CONSUME_COUNT3) {
            // The hook numbers the counters from 1: CONSUME_COUNT2 gives 1 and CONSUME_COUNT3
            // gives 2. CONSUME_COUNT1 is not cleared here and goes on to the custom properties.
            const std::uint8_t which = p.id == CONSUME_COUNT2 ? 1 : 2;
            std::uint32_t r = lockDeviceWaiting(std::chrono::milliseconds(3));
            if (r == 0) {
                r = DoClearCount(which);
                (void)m_pobjLvUSBDriver->UnlockDevice();
            }
            if (r != 0) {
                fail(__LINE__, kFn, r, "The DoClearCount() function returns an error");
                // Ends the list at once: properties before this one stay applied, those after it
                // are not looked at. The copy in the block is zeroed only after the device has
                // accepted the clear.
                return r;
            }
            (which == 1 ? m_props.CONSUME_COUNT2 : m_props.CONSUME_COUNT3) = 0;
        } else {
            result = DoWriteCustProp(p.id, p.value);
            if (result != 0) {
                fail(__LINE__, kFn, result, "The DoWriteCustProp() function returns an error");
            }
        }
    }
    return result;
}

// Answers from the block in memory where it can. The USB release number is asked of the driver,
// the counters of the scanner, and an id unknown here goes to DoReadCustProps.
std::uint32_t LvDevCtl::ReadProps(std::uint16_t id, LV_PROPVALUE* value)
{
    static constexpr const char* kFn = "LvDevCtl::ReadProps";
    Scope scope(kFn);
    if (!value) {
        fail(__LINE__, kFn, kGeneralFailure, "The value of pPropValue is null");
        return kGeneralFailure;
    }
    if (id == PAGES_SIZE_CODE) {
        loadValue(static_cast<std::uint16_t>(m_props.PAGES_SIZE_CODE), value);
        return 0;
    }
    if (id == FIRMWARE_REVISION) {
        std::memcpy(value->bytes, m_props.FIRMWARE_REVISION, sizeof m_props.FIRMWARE_REVISION);
        return 0;
    }
    if (id == USB_RELEASE_NUMBER) {
        // Refreshed on each read; without a driver the answer is 0 and still counts as success.
        m_props.USB_RELEASE_NUMBER = m_pobjLvUSBDriver ? m_pobjLvUSBDriver->usbReleaseNumber() : 0;
        loadValue(m_props.USB_RELEASE_NUMBER, value);
        return 0;
    }
    if (id == USBPower) {
        loadValue(m_props.USBPower, value);
        return 0;
    }
    if (id == CONSUME_COUNT1 || id == CONSUME_COUNT2 || id == CONSUME_COUNT3) {
        if (!m_pobjLvUSBDriver) {
            return kNoDriver;
        }
        // One request delivers all three counters, so the block is refreshed for all of them even
        // though the caller asked for one.
        unsigned long c1 = 0, c2 = 0, c3 = 0;
        std::uint32_t r = lockDeviceWaiting(std::chrono::milliseconds(3));
        if (r == 0) {
            r = DoGetCount(&c1, &c2, &c3);
            (void)m_pobjLvUSBDriver->UnlockDevice();
        }
        if (r != 0) {
            fail(__LINE__, kFn, r, "The DoGetCount() function returns an error");
            return r;
        }
        m_props.CONSUME_COUNT1 = static_cast<std::uint32_t>(c1);
        m_props.CONSUME_COUNT2 = static_cast<std::uint32_t>(c2);
        m_props.CONSUME_COUNT3 = static_cast<std::uint32_t>(c3);
        const std::uint32_t v = id == CONSUME_COUNT1   ? m_props.CONSUME_COUNT1
                                : id == CONSUME_COUNT2 ? m_props.CONSUME_COUNT2
                                                       : m_props.CONSUME_COUNT3;
        loadValue(v, value);
        return 0;
    }
    if (withField(m_props, id, [&](auto* f) { loadValue(*f, value); })) {
        return 0;
    }
    const std::uint32_t r = DoReadCustProps(id, value);
    if (r != 0) {
        fail(__LINE__, kFn, r, "The DoReadCustProps() function returns an error");
    }
    return r;
}

// The sleeping side is waitWhileScanning, which tests the flag under the same mutex.
void LvDevCtl::setScanInProgress(bool on)
{
    // the flag is set under the lock so that a waiter between its look and its sleep cannot
    // miss the end
    std::lock_guard lock(m_scanEndMutex);
    m_bScanInProgress = on;
    if (!on) {
        m_scanEnded.notify_all();
    }
}

void LvDevCtl::waitWhileScanning()
{
    std::unique_lock lock(m_scanEndMutex);
    // Returns at once if no scan is running. The predicate is tested again after each wake-up, so
    // a spurious one does not end the wait.
    m_scanEnded.wait(lock, [this] { return !m_bScanInProgress.load(); });
}

// Returns as soon as the scan thread is launched, with the in-progress flag still set. Each
// failure path clears the flag through setScanInProgress, because a thread in waitWhileScanning
// would otherwise sleep on.
std::uint32_t LvDevCtl::Start()
{
    static constexpr const char* kFn = "LvDevCtl::Start";
    Scope scope(kFn);
    m_bScanInProgress = true;
    // Sleep and wake are short; a flag that stays set longer than the lock wait means the
    // button thread is gone, and the scan is refused instead of waiting without end.
    const auto start = lv::clock().monotonicNow();
    while (m_bButtonPollingPaused || m_bWokeFromSleep) {
        if (lv::clock().monotonicNow() - start >= kLockWaitLimit) {
            setScanInProgress(false);
            fail(__LINE__, kFn, kGeneralFailure, "The device did not wake up");
            return kGeneralFailure;
        }
        sleepStep(std::chrono::milliseconds(100));
    }
    if (const std::uint32_t r = DoCheckPropList(); r != 0) {
        setScanInProgress(false);
        fail(__LINE__, kFn, r, "The DoCheckPropList() function returns an error");
        return r;
    }
    // State of the previous run is cleared before the thread is created, so the new thread cannot
    // see an old stop request or old error codes.
    m_bStopRequested = false;
    m_bCropFailureNoted = false;
    m_ulProcessingError = 0;
    m_ulDeviceError = 0;
    g_bCheckMemory = 0;
    const std::uint32_t r = CreateMainScanThread();
    if (r != 0) {
        setScanInProgress(false);
        fail(__LINE__, kFn, r, "The CreateMainScanThread() returns an error");
    }
    return r;
}

namespace {

// In sheet order, fronts first: the two faces of a sheet may be processed side by side.
std::vector<LvDevCtl::SheetFace> inSheetOrder(std::vector<LvDevCtl::SheetFace> faces)
{
    // Sheets ascend, and within a sheet the front sorts first: 2 front, 1 back, 1 front becomes 1
    // front, 1 back, 2 front. Two equal entries compare false both ways, as std::sort requires.
    std::sort(faces.begin(), faces.end(),
              [](const LvDevCtl::SheetFace& a, const LvDevCtl::SheetFace& b) {
                  return a.sheet != b.sheet ? a.sheet < b.sheet : a.front && !b.front;
              });
    return faces;
}

}  // namespace

void LvDevCtl::noteFaceLeftAsFed(std::uint32_t sheet, bool front)
{
    const std::lock_guard lock(m_faceListsMutex);
    m_facesLeftAsFed.push_back({sheet, front});
}

// Empties the list as it reads it, so a second call returns just what was noted since. The swap
// keeps the lock short, and the sorting runs outside it.
std::vector<LvDevCtl::FaceLeftAsFed> LvDevCtl::takeFacesLeftAsFed()
{
    std::vector<FaceLeftAsFed> faces;
    {
        const std::lock_guard lock(m_faceListsMutex);
        faces.swap(m_facesLeftAsFed);
    }
    return inSheetOrder(std::move(faces));
}

// First of two stages: the face waits in the unsaved list until noteFaceSaved moves it to the list
// that takeFacesUncut reports.
void LvDevCtl::noteFaceUncut(std::uint32_t sheet, bool front)
{
    const std::lock_guard lock(m_faceListsMutex);
    m_facesUncutUnsaved.push_back({sheet, front});
}

void LvDevCtl::noteFaceSaved(std::uint32_t sheet, bool front)
{
    const std::lock_guard lock(m_faceListsMutex);
    // A face that was not noted as uncut has no entry, and the call then changes nothing. One call
    // moves one entry.
    const auto it =
        std::find_if(m_facesUncutUnsaved.begin(), m_facesUncutUnsaved.end(),
                     [&](const SheetFace& f) { return f.sheet == sheet && f.front == front; });
    if (it != m_facesUncutUnsaved.end()) {
        // Copied before the erase, which makes the iterator invalid.
        m_facesUncut.push_back(*it);
        m_facesUncutUnsaved.erase(it);
    }
}

std::vector<LvDevCtl::SheetFace> LvDevCtl::takeFacesUncut()
{
    std::vector<SheetFace> faces;
    {
        const std::lock_guard lock(m_faceListsMutex);
        faces.swap(m_facesUncut);
        // Faces that were noted but not saved by now are dropped, so they do not turn up in the
        // next report.
        m_facesUncutUnsaved.clear();
    }
    return inSheetOrder(std::move(faces));
}

std::uint32_t LvDevCtl::StopScan()
{
    // The exchange sets the flag and reads the old value in one step, so of two callers at the
    // same moment one goes on and the other gets kStopTwice. Start clears the flag for the next
    // run.
    if (m_bStopRequested.exchange(true)) {
        fail(__LINE__, "LvDevCtl::StopScan", kStopTwice, "Stop scan");
        return kStopTwice;
    }
    // the scan threads see the flag between transfers; a transfer that waits for a scanner
    // that stopped answering ends now instead of at its time-out
    cancelRunTransfers();
    return 0;
}

void LvDevCtl::cancelRunTransfers()
{
    // Held across both the test and the cancel, so code that changes m_bRunCancellable under this
    // mutex cannot slip in between them.
    std::lock_guard lock(m_runCancelMutex);
    if (m_bRunCancellable && m_pobjLvUSBDriver != nullptr) {
        m_pobjLvUSBDriver->CancelTransfers();
    }
}

void LvDevCtl::ResetK6200A3Flag(LvDevCtl* device)
{
    if (device != nullptr) {
        device->clearA3Pending();
    }
}

void LvDevCtl::ResetK6200A3FlagWhenStopScan(LvDevCtl* device)
{
    if (device != nullptr) {
        device->dropA3HalfWhenStopScan();
    }
}

std::uint32_t LvDevCtl::LaunchScanThread(void (*entry)(LvDevCtl*))
{
    // Assigning to a std::thread that is still joinable ends the process, so the finished thread
    // of the last run is joined first.
    if (m_threads->scan.joinable()) {
        m_threads->scan.join();  // the previous run has ended (Start follows it)
    }
    try {
        m_threads->scan = std::thread(entry, this);
    } catch (...) {
        fail(__LINE__, "LvDevCtl::CreateMainScanThread", kThreadFailure, "Create thread");
        return kThreadFailure;
    }
    return 0;
}

std::uint32_t LvDevCtl::checkError(std::uint32_t code, const char* function)
{
    const std::uint32_t r = DoCheckReturnError(code);
    if (r != 0) {
        fail(__LINE__, function, r, "Check error");
    }
    return r;
}

// Polls about every 100 ms, taking the device lock for one check at a time so that other users of
// the scanner get their turn. The loop ends on m_bButtonStop or after too many stalled polls in a
// row.
void LvDevCtl::ThreadButtonDetector(LvDevCtl* self)
{
    lv::guardVoid("LvDevCtl::ThreadButtonDetector", [self] {
        LvUSBDriver* driver = self->m_pobjLvUSBDriver;
        self->m_buttonStallCount = 0;
        while (!self->m_bButtonStop) {
            sleepStep(std::chrono::milliseconds(100));
            // The flag may have risen during the sleep; looking again avoids one more use of the
            // device while ReleaseDevice waits to join.
            if (self->m_bButtonStop) {
                break;
            }
            if (self->m_bButtonPollingPaused || !self->m_pController || !self->m_bDeviceOpen) {
                continue;
            }
            self->m_bButtonCheckRunning = true;
            // Passing the stop flag lets a wait for a busy scanner end early; otherwise
            // ReleaseDevice could be held in its join for up to kLockWaitLimit.
            if (self->lockDeviceWaiting(std::chrono::milliseconds(100), &self->m_bButtonStop) !=
                0) {
                self->m_bButtonCheckRunning = false;
                continue;  // busy for long, or asked to stop: the next pass decides
            }
            // Start waits for this flag to clear, so a scan asked for after a wake-up goes ahead
            // once this thread has obtained the device lock.
            self->m_bWokeFromSleep = false;
            const std::uint32_t r = self->DoButtonDectect();
            bool give_up = false;
            if (self->m_pController->checkManagerStatusCanExecUSBError()) {
                // Counts as a stall only if the hook returned one of these three codes and the
                // driver's last error is a stalled pipe. The error is read before UnlockDevice,
                // while it still belongs to this poll.
                const bool stalled = (r == 0xd0020001 || r == 0xd0020004 || r == 0xd0020002) &&
                                     driver->lastError() == lv::plat::kUsbPipeStalled;
                if (!stalled) {
                    // The count covers consecutive stalls, so a poll that did not stall starts it
                    // again from zero.
                    self->m_buttonStallCount = 0;
                } else if (self->m_buttonStallCount >= self->m_pController->usbErrorTimes()) {
                    // With usbErrorTimes() at 3, three stalls in a row raise the count to 3 and
                    // the fourth gives up.
                    give_up = true;
                } else {
                    ++self->m_buttonStallCount;
                }
            }
            (void)driver->UnlockDevice();
            self->m_bButtonCheckRunning = false;
            // Acted on after the lock is released, so the monitor is not notified while this
            // thread holds the scanner. The thread then ends but stays joinable for ReleaseDevice.
            if (give_up) {
                (void)SendNotificationQueueToMonitor(MonitorCommandID::TerminateAppWhenUSBError, 0);
                break;
            }
        }
    });
}
