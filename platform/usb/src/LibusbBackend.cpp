// The USB bus through libusb-1.0: device list walk, hot-plug events forwarded to the main
// loop, and claimed bulk pipes with asynchronous time-out transfers that a stop cancels.
#include "lvplat/LibusbBackend.h"

#include "lvplat/SysLog.h"

#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <sys/time.h>
#include <thread>
#include <vector>

namespace lv::plat {

// Turns libusb-1.0 devices into the description, event and port interfaces of the USB layer. One
// context, made in the constructor, serves everything: the device list is walked afresh by
// devices() and open(), and open() wraps a claimed handle in a port that borrows the context, so
// ports must be gone before the backend is destroyed. Hot-plug callbacks run on a private event
// thread that only posts a copied description; the listener is called from the posted task. Bulk
// calls go through an asynchronous transfer driven by runUsbAsyncTransfer, which watches the
// port's cancel flag. Library errors leave as kUsb codes from backend calls and as UsbStatus from
// port calls.
std::uint32_t usbCodeFromLibusb(int libusbError)
{
    switch (libusbError) {
        case LIBUSB_SUCCESS:
            return kUsbOk;
        case LIBUSB_ERROR_TIMEOUT:
            return kUsbTimeout;
        case LIBUSB_ERROR_PIPE:
            return kUsbPipeStalled;
        case LIBUSB_ERROR_NO_DEVICE:
        case LIBUSB_ERROR_NOT_FOUND:
            return kUsbNoDevice;
        case LIBUSB_ERROR_ACCESS:
            return kUsbNotPermitted;
        case LIBUSB_ERROR_BUSY:
            return kUsbExclusive;
        default:
            return kUsbError;
    }
}

namespace {

// The port-side counterpart of usbCodeFromLibusb. Only LIBUSB_ERROR_NO_DEVICE becomes NoDevice
// here; LIBUSB_ERROR_NOT_FOUND falls to Io, although the code mapping above counts it as a missing
// device.
UsbStatus statusFromLibusb(int r)
{
    switch (r) {
        case LIBUSB_SUCCESS:
            return UsbStatus::Ok;
        case LIBUSB_ERROR_TIMEOUT:
            return UsbStatus::Timeout;
        case LIBUSB_ERROR_PIPE:
            return UsbStatus::Stall;
        case LIBUSB_ERROR_NO_DEVICE:
            return UsbStatus::NoDevice;
        default:
            return UsbStatus::Io;
    }
}

// Fills *out from the descriptor, port path and speed, without opening the device. False leaves
// *out untouched, and callers then skip the device.
bool describe(libusb_device* dev, UsbDeviceInfo* out)
{
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(dev, &d) != LIBUSB_SUCCESS) {
        return false;
    }
    std::uint8_t ports[8] = {};
    // A negative result is an error and counts as an empty path, leaving just the bus in the
    // location id. Bus 1 with ports 2 and 3 gives 0x01230000: the bus in the top byte, then 2 at
    // bit 20 and 3 at bit 16.
    const int n = libusb_get_port_numbers(dev, ports, sizeof ports);
    out->vendorId = d.idVendor;
    out->productId = d.idProduct;
    out->locationId = usbLocationId(libusb_get_bus_number(dev),
                                    std::span<const std::uint8_t>(ports, n > 0 ? n : 0));
    out->highSpeed = libusb_get_device_speed(dev) >= LIBUSB_SPEED_HIGH;
    return true;
}

// One bulk transfer submitted asynchronously, so that a stop can cancel it while it waits.
class LibusbAsyncBulk final : public UsbAsyncTransfer
{
public:
    LibusbAsyncBulk(libusb_context* ctx, libusb_device_handle* handle, std::uint8_t endpoint,
                    std::uint8_t* data, int length, unsigned timeoutMs)
        : m_ctx(ctx),
          m_handle(handle),
          m_endpoint(endpoint),
          m_data(data),
          m_length(length),
          m_timeoutMs(timeoutMs)
    {
    }
    // Freeing is only allowed once the transfer is no longer in flight. runUsbAsyncTransfer
    // ensures that by awaiting the completion even after a cancel.
    ~LibusbAsyncBulk() override
    {
        if (m_transfer) {
            libusb_free_transfer(m_transfer);
        }
    }
    LibusbAsyncBulk(const LibusbAsyncBulk&) = delete;
    LibusbAsyncBulk& operator=(const LibusbAsyncBulk&) = delete;

    UsbStatus submit() override
    {
        m_transfer = libusb_alloc_transfer(0);
        if (!m_transfer) {
            return UsbStatus::Io;
        }
        // The callback gets the address of m_completed, and libusb keeps the caller's data
        // pointer, so this object and the buffer must both stay in place until the completion
        // arrives. That is also why copying is deleted.
        libusb_fill_bulk_transfer(m_transfer, m_handle, m_endpoint, m_data, m_length, &done,
                                  &m_completed, m_timeoutMs);
        // When the submission fails no callback follows, so the returned status is the only
        // report; the destructor still frees the transfer.
        return statusFromLibusb(libusb_submit_transfer(m_transfer));
    }
    bool waitEvents(std::chrono::milliseconds wait) override
    {
        // timeval wants seconds and microseconds apart: 1500 ms is 1500000 us, hence {1, 500000}.
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(wait).count();
        timeval tv{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
        // The completion may be handled by the backend's event thread instead of this one. Passing
        // &m_completed lets libusb check the flag under its own locking and return early, so a
        // completion seen by the other thread does not cost a full wait.
        libusb_handle_events_timeout_completed(m_ctx, &tv, &m_completed);
        return m_completed != 0;
    }
    // The result can be ignored: if the transfer has already finished, its completion is delivered
    // all the same and result() reports how it really ended.
    void cancel() override { (void)libusb_cancel_transfer(m_transfer); }
    UsbTransfer result() const override
    {
        // The byte count is kept for every outcome, so a timed-out or cancelled transfer still
        // tells how much moved before it ended.
        const std::size_t moved =
            m_transfer->actual_length > 0 ? static_cast<std::size_t>(m_transfer->actual_length) : 0;
        switch (m_transfer->status) {
            case LIBUSB_TRANSFER_COMPLETED:
                return {UsbStatus::Ok, moved};
            case LIBUSB_TRANSFER_TIMED_OUT:
                return {UsbStatus::Timeout, moved};
            case LIBUSB_TRANSFER_CANCELLED:
                return {UsbStatus::Cancelled, moved};
            case LIBUSB_TRANSFER_STALL:
                return {UsbStatus::Stall, moved};
            case LIBUSB_TRANSFER_NO_DEVICE:
                return {UsbStatus::NoDevice, moved};
            default:
                return {UsbStatus::Io, moved};
        }
    }

private:
    // libusb calls this on the thread that handles its events, which then sees the flag
    static void LIBUSB_CALL done(libusb_transfer* transfer)
    {
        *static_cast<int*>(transfer->user_data) = 1;
    }

    libusb_context* m_ctx;
    libusb_device_handle* m_handle;
    std::uint8_t m_endpoint;
    std::uint8_t* m_data;
    int m_length;
    unsigned m_timeoutMs;
    libusb_transfer* m_transfer = nullptr;
    int m_completed = 0;
};

class LibusbPort final : public UsbPort
{
public:
    LibusbPort(libusb_context* ctx, libusb_device_handle* handle, int interfaceNumber,
               UsbBulkPipes pipes)
        : m_ctx(ctx), m_handle(handle), m_interface(interfaceNumber), m_pipes(pipes)
    {
    }
    // The port owns the handle. The interface is released first, while the handle is still valid;
    // with automatic driver detaching switched on in open(), the release also gives the interface
    // back to the kernel driver.
    ~LibusbPort() override
    {
        libusb_release_interface(m_handle, m_interface);
        libusb_close(m_handle);
    }
    LibusbPort(const LibusbPort&) = delete;
    LibusbPort& operator=(const LibusbPort&) = delete;

    UsbTransfer bulkWrite(std::span<const std::uint8_t> bytes, unsigned timeoutMs) override
    {
        // libusb takes a non-const buffer for both directions; an OUT transfer never writes it.
        return transfer(m_pipes.out, const_cast<std::uint8_t*>(bytes.data()), bytes.size(),
                        timeoutMs);
    }
    UsbTransfer bulkRead(std::span<std::uint8_t> buffer, unsigned timeoutMs) override
    {
        return transfer(m_pipes.in, buffer.data(), buffer.size(), timeoutMs);
    }
    UsbStatus clearHalt(bool in) override
    {
        // This is a blocking control request that does not look at m_cancelled, so
        // cancelTransfers() does not shorten it.
        const int r = libusb_clear_halt(m_handle, in ? m_pipes.in : m_pipes.out);
        return r == LIBUSB_ERROR_NO_DEVICE ? UsbStatus::NoDevice
                                           : (r == LIBUSB_SUCCESS ? UsbStatus::Ok : UsbStatus::Io);
    }
    // The flag stays set until resumeTransfers(), so it also affects transfers started later. It
    // is atomic because another thread may be inside transfer() at the time.
    void cancelTransfers() override { m_cancelled = true; }
    void resumeTransfers() override { m_cancelled = false; }

private:
    UsbTransfer transfer(std::uint8_t endpoint, std::uint8_t* data, std::size_t size,
                         unsigned timeoutMs)
    {
        // libusb takes an int length: larger buffers move in pieces of one transfer each.
        UsbTransfer total{UsbStatus::Ok, 0};
        // The body runs at least once, so an empty buffer still submits one zero-length transfer.
        do {
            // 1 << 30 fits an int. A buffer of 1.5 GiB moves as one piece of 1 GiB and one of 512
            // MiB.
            const std::size_t chunk = std::min<std::size_t>(size - total.transferred, 1u << 30);
            LibusbAsyncBulk piece(m_ctx, m_handle, endpoint, data + total.transferred,
                                  static_cast<int>(chunk), timeoutMs);
            const UsbTransfer t = runUsbAsyncTransfer(piece, m_cancelled);
            total.transferred += t.transferred;
            total.status = t.status;
            // A short piece means the other side had no more to give, so going on would wait for
            // data of a different transfer. The status is that of the last piece, while the count
            // covers all pieces.
            if (t.status != UsbStatus::Ok || t.transferred < chunk) {
                break;
            }
        } while (total.transferred < size);
        return total;
    }

    libusb_context* m_ctx;
    libusb_device_handle* m_handle;
    int m_interface;
    UsbBulkPipes m_pipes;
    std::atomic<bool> m_cancelled{false};
};

}  // namespace

class LibusbBackend::Impl
{
public:
    // Null when libusb_init failed; the backend's methods test it before they call into the
    // library.
    libusb_context* ctx = nullptr;
    int initError = LIBUSB_SUCCESS;

    // Taken before listenerMutex where both are needed. The event thread takes neither, which lets
    // unwatch() join it while holding this one.
    std::mutex watchMutex;  // guards hotplug and eventThread
    std::mutex listenerMutex;
    Listener listener;  // guarded by listenerMutex
    // Weak, so an event task still queued does not keep the state alive and does nothing once the
    // backend is gone.
    std::weak_ptr<Impl> self;
    UsbEventPoster post;  // set at construction
    libusb_hotplug_callback_handle hotplug{};
    bool hotplugRegistered = false;
    std::thread eventThread;
    std::atomic<bool> stopEvents{false};

    // Runs on whichever thread is handling libusb events. The task carries a copied description,
    // because the device pointer is not referenced beyond this call. Returning 0 keeps the
    // callback registered; 1 would remove it.
    static int LIBUSB_CALL onHotplug(libusb_context*, libusb_device* dev,
                                     libusb_hotplug_event event, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        UsbDeviceInfo info;
        if (!describe(dev, &info)) {
            return 0;
        }
        const bool arrived = event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED;
        // The listener is looked up when the event comes round on the poster's thread, so an
        // unwatch() before that drops it.
        (void)self->post([weak = self->self, info, arrived] {
            if (auto impl = weak.lock()) {
                Listener current;
                {
                    std::lock_guard lock(impl->listenerMutex);
                    current = impl->listener;
                }
                // Called on a copy with listenerMutex released, so the listener may itself call
                // watch() or unwatch() without deadlocking.
                if (current) {
                    current(info, arrived);
                }
            }
        });
        return 0;
    }

    void eventLoop()
    {
        while (!stopEvents.load()) {
            // Waits at most 100 ms a round, so stopEvents is looked at again even if no event
            // arrives.
            timeval tv{0, 100000};
            libusb_handle_events_timeout_completed(ctx, &tv, nullptr);
        }
    }
};

LibusbBackend::LibusbBackend(UsbEventPoster post) : m_impl(std::make_shared<Impl>())
{
    m_impl->self = m_impl;
    m_impl->post = std::move(post);
    m_impl->initError = libusb_init(&m_impl->ctx);
    if (m_impl->initError != LIBUSB_SUCCESS) {
        console().write(SysLogPriority::Error,
                        std::string("libusb_init: ") + libusb_error_name(m_impl->initError));
        m_impl->ctx = nullptr;
    }
}

// The event thread must be joined before libusb_exit, since it uses the context until it ends.
LibusbBackend::~LibusbBackend()
{
    unwatch();
    if (m_impl->ctx) {
        libusb_exit(m_impl->ctx);
    }
}

std::uint32_t LibusbBackend::initResult() const { return usbCodeFromLibusb(m_impl->initError); }

std::vector<UsbDeviceInfo> LibusbBackend::devices()
{
    std::vector<UsbDeviceInfo> found;
    if (!m_impl->ctx) {
        return found;
    }
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(m_impl->ctx, &list);
    // A negative n is an error and skips the loop, giving an empty result.
    for (ssize_t i = 0; i < n; ++i) {
        UsbDeviceInfo info;
        if (describe(list[i], &info)) {
            found.push_back(info);
        }
    }
    if (list) {
        // The 1 also drops the list's reference on each device; the descriptions collected above
        // are plain copies and stay valid.
        libusb_free_device_list(list, 1);
    }
    return found;
}

std::uint32_t LibusbBackend::watch(Listener listener)
{
    if (!m_impl->ctx) {
        return usbCodeFromLibusb(m_impl->initError);
    }
    // Has to come before the lock below, as unwatch() takes the same non-recursive mutex. It also
    // means that a failed watch() leaves no listener, not the previous one.
    unwatch();
    std::lock_guard lock(m_impl->watchMutex);
    if (!libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
        return kUsbError;
    }
    {
        // Stored before the callback is registered, so the first event already finds it.
        std::lock_guard guard(m_impl->listenerMutex);
        m_impl->listener = std::move(listener);
    }
    // With no flags set, libusb does not report the devices already present, as watch() promises.
    const int r = libusb_hotplug_register_callback(
        m_impl->ctx,
        static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                          LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
        static_cast<libusb_hotplug_flag>(0), LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
        LIBUSB_HOTPLUG_MATCH_ANY, &Impl::onHotplug, m_impl.get(), &m_impl->hotplug);
    if (r != LIBUSB_SUCCESS) {
        std::lock_guard guard(m_impl->listenerMutex);
        m_impl->listener = nullptr;
        return usbCodeFromLibusb(r);
    }
    m_impl->hotplugRegistered = true;
    // An earlier unwatch() leaves this true; without the reset the new thread would end at once.
    m_impl->stopEvents = false;
    m_impl->eventThread = std::thread([impl = m_impl.get()] { impl->eventLoop(); });
    return kUsbOk;
}

// The listener is cleared first, so queued events find nothing to call, even when no callback was
// registered. The stop flag is set before the wake-up, so the woken loop sees it and the join is
// short.
void LibusbBackend::unwatch()
{
    std::lock_guard lock(m_impl->watchMutex);
    {
        std::lock_guard guard(m_impl->listenerMutex);
        m_impl->listener = nullptr;
    }
    if (!m_impl->hotplugRegistered) {
        return;
    }
    m_impl->stopEvents = true;
    libusb_hotplug_deregister_callback(m_impl->ctx, m_impl->hotplug);  // wakes the event loop
    libusb_interrupt_event_handler(m_impl->ctx);
    if (m_impl->eventThread.joinable()) {
        m_impl->eventThread.join();
    }
    m_impl->hotplugRegistered = false;
}

std::uint32_t LibusbBackend::open(const UsbDeviceInfo& device, std::unique_ptr<UsbPort>* out)
{
    out->reset();
    if (!m_impl->ctx) {
        return kUsbNoDevice;
    }
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(m_impl->ctx, &list);
    libusb_device* match = nullptr;
    for (ssize_t i = 0; i < n && !match; ++i) {
        UsbDeviceInfo info;
        // Vendor and product are compared as well as the location, so another device since plugged
        // into the same port is not opened by mistake.
        if (describe(list[i], &info) && info.locationId == device.locationId &&
            info.vendorId == device.vendorId && info.productId == device.productId) {
            match = list[i];
        }
    }
    std::uint32_t code = kUsbNoDevice;
    libusb_device_handle* handle = nullptr;
    if (match) {
        // Opened before the list is freed, because the list's reference keeps the match alive
        // until the handle holds its own.
        code = usbCodeFromLibusb(libusb_open(match, &handle));
    }
    if (list) {
        libusb_free_device_list(list, 1);
    }
    if (code != kUsbOk) {
        return code;
    }
    libusb_set_auto_detach_kernel_driver(handle, 1);
    // Setting the configuration again would reset a device already in it.
    int current = 0;
    int r = libusb_get_configuration(handle, &current);
    if (r == LIBUSB_SUCCESS && current != 1) {
        r = libusb_set_configuration(handle, 1);
    }
    libusb_config_descriptor* config = nullptr;
    if (r == LIBUSB_SUCCESS) {
        // Read after the configuration is settled, so the endpoints below belong to configuration
        // 1.
        r = libusb_get_active_config_descriptor(libusb_get_device(handle), &config);
    }
    if (r != LIBUSB_SUCCESS) {
        libusb_close(handle);
        return usbCodeFromLibusb(r);
    }
    code = kUsbNoDevice;  // no interface at all
    UsbBulkPipes pipes;
    int interfaceNumber = 0;
    if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
        const libusb_interface_descriptor& alt = config->interface[0].altsetting[0];
        interfaceNumber = alt.bInterfaceNumber;
        std::vector<UsbEndpoint> endpoints;
        for (int i = 0; i < alt.bNumEndpoints; ++i) {
            // The low two bits of bmAttributes are the transfer type, so 0x02 gives 2,
            // kUsbTransferBulk.
            endpoints.push_back({alt.endpoint[i].bEndpointAddress,
                                 static_cast<std::uint8_t>(alt.endpoint[i].bmAttributes & 3)});
        }
        code = pickBulkPipes(endpoints, &pipes);
    }
    libusb_free_config_descriptor(config);
    // Claimed only after both pipes were found, so an unsuitable interface is left alone.
    if (code == kUsbOk) {
        code = usbCodeFromLibusb(libusb_claim_interface(handle, interfaceNumber));
    }
    // Until a port takes over the handle, each failure path has to close it here.
    if (code != kUsbOk) {
        libusb_close(handle);
        return code;
    }
    *out = std::make_unique<LibusbPort>(m_impl->ctx, handle, interfaceNumber, pipes);
    return kUsbOk;
}

}  // namespace lv::plat
