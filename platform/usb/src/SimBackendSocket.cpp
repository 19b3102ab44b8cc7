// Client side of the scanner simulator's socket: framed requests and replies, attach and
// detach events, and bulk pipes over them.
#include "lvplat/SimBackendSocket.h"

#include "lvplat/Clock.h"
#include "lvplat/SimSocketProtocol.h"
#include "lvplat/SysLog.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace lv::plat {

namespace wire = lv::plat::simwire;
using wire::FrameType;

namespace {

// A clear-halt request is a control transfer: it gets the time-out such requests get.
constexpr unsigned kControlTimeoutMs = 5000;

UsbStatus fromWire(std::uint8_t b, bool* valid)
{
    wire::WireStatus s{};
    *valid = wire::statusFromByte(b, &s);
    switch (s) {
        case wire::WireStatus::Ok:
            return UsbStatus::Ok;
        case wire::WireStatus::Timeout:
            return UsbStatus::Timeout;
        case wire::WireStatus::Stall:
            return UsbStatus::Stall;
        case wire::WireStatus::NoDevice:
            return UsbStatus::NoDevice;
        case wire::WireStatus::Io:
            break;
    }
    return UsbStatus::Io;
}

bool readExact(int fd, std::uint8_t* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            return false;
        }
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

bool writeAll(int fd, const std::vector<std::uint8_t>& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t r = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(r);
    }
    return true;
}

}  // namespace

class SimBackendSocket::Impl
{
public:
    int fd = -1;
    std::thread reader;

    std::mutex requestMutex;  // one request on the wire at a time

    std::mutex mutex;  // guards everything below
    std::condition_variable replied;
    std::optional<wire::Frame> reply;
    bool closed = false;
    std::optional<UsbDeviceInfo> device;
    Listener listener;
    std::uint64_t generation = 0;  // moves on with every watch() and unwatch()
    std::weak_ptr<Impl> self;
    UsbEventPoster post;  // set at construction

    void readLoop()
    {
        for (;;) {
            std::uint8_t header[wire::kHeaderSize];
            FrameType type{};
            std::uint32_t length = 0;
            if (!readExact(fd, header, sizeof header) ||
                !wire::parseHeader(std::span<const std::uint8_t, wire::kHeaderSize>(header), &type,
                                   &length)) {
                break;
            }
            wire::Frame frame{type, std::vector<std::uint8_t>(length)};
            if (!readExact(fd, frame.payload.data(), length) ||
                !wire::payloadValid(type, frame.payload)) {
                break;
            }
            if (type == FrameType::Attached) {
                const std::uint8_t* p = frame.payload.data();
                UsbDeviceInfo info{wire::getU16(p), wire::getU16(p + 2), wire::getU32(p + 4), true};
                event(info, true);
            } else if (type == FrameType::Detached) {
                detached();
            } else {
                std::lock_guard lock(mutex);
                if (lost > 0) {
                    --lost;  // the late reply of a request that gave up waiting
                } else {
                    reply = std::move(frame);
                    replied.notify_all();
                }
            }
        }
        {
            std::lock_guard lock(mutex);
            closed = true;
            replied.notify_all();
        }
        detached();  // without the simulator there is no scanner
    }

    void detached()
    {
        std::optional<UsbDeviceInfo> gone;
        {
            std::lock_guard lock(mutex);
            gone = std::exchange(device, std::nullopt);
        }
        if (gone) {
            event(*gone, false);
        }
    }

    void event(const UsbDeviceInfo& info, bool arrived)
    {
        std::uint64_t seen = 0;
        {
            std::lock_guard lock(mutex);
            if (arrived) {
                device = info;
            }
            seen = generation;
        }
        // The listener is looked up when the event comes round on the poster's thread: an
        // event from before the current watch() (or after an unwatch()) is dropped.
        (void)post([weak = self, info, arrived, seen] {
            if (auto impl = weak.lock()) {
                Listener current;
                {
                    std::lock_guard lock(impl->mutex);
                    if (impl->generation == seen) {
                        current = impl->listener;
                    }
                }
                if (current) {
                    current(info, arrived);
                }
            }
        });
    }

    /// Sends one request and waits for its reply; false when the connection is gone or the
    /// reply is not the one the request asks for. *late (when given) is set when no reply
    /// came within waitMs, or, when the request is cancellable, within kCancelGrace of a
    /// cancelTransfers() of the port: the request then counts as lost and its reply, should
    /// it still come, is dropped, so the next request reads its own.
    bool request(FrameType type, const std::vector<std::uint8_t>& payload, FrameType replyType,
                 wire::Frame* out, unsigned waitMs, bool* late = nullptr, bool cancellable = false)
    {
        std::lock_guard one(requestMutex);
        {
            std::lock_guard lock(mutex);
            if (closed) {
                return false;
            }
            reply.reset();
        }
        if (!writeAll(fd, wire::encode(type, payload))) {
            return false;
        }
        std::unique_lock lock(mutex);
        if (!waitReply(lock, std::chrono::milliseconds(waitMs), cancellable)) {
            ++lost;
            if (late != nullptr) {
                *late = true;
            }
            return false;
        }
        if (!reply || reply->type != replyType) {
            return false;
        }
        *out = std::move(*reply);
        reply.reset();
        return true;
    }

    /// Waits (lock held) until a reply or the end of the connection; false when `wait` has
    /// passed without either. The simulator is a process of its own that answers in real
    /// time, so the first part of the wait is real time (at most kRealWait), and the rest
    /// runs on lv::clock(): a scanner that stays silent costs a test with a manual clock at
    /// most kRealWait, never a reply that is merely slow. A cancellable wait also ends once
    /// the port's transfers are cancelled and no reply came within kCancelGrace (real time)
    /// of that: a scanner that answers does so at once.
    bool waitReply(std::unique_lock<std::mutex>& lock, std::chrono::nanoseconds wait,
                   bool cancellable)
    {
        auto answered = [&] { return reply.has_value() || closed; };
        auto woken = [&] { return answered() || (cancellable && cancelled.load()); };
        auto graceAfterCancel = [&] { return replied.wait_for(lock, kCancelGrace, answered); };
        const auto clockStart = lv::clock().monotonicNow();
        const auto realPart = std::min<std::chrono::nanoseconds>(wait, kRealWait);
        if (replied.wait_for(lock, realPart, woken)) {
            return answered() || graceAfterCancel();
        }
        for (;;) {
            const auto spent = std::max(lv::clock().monotonicNow() - clockStart, realPart);
            if (answered()) {
                return true;
            }
            if (cancellable && cancelled.load()) {
                return graceAfterCancel();
            }
            if (spent >= wait) {
                return false;
            }
            lv::clock().waitFor(replied, lock, wait - spent);
        }
    }

    /// Cancels (true) or resumes the transfers of the port open on this connection.
    void setCancelled(bool on)
    {
        std::lock_guard lock(mutex);
        cancelled = on;
        replied.notify_all();
    }

    /// The part of a transfer's time-out after which one that moves nothing gives up.
    unsigned shortened(unsigned timeoutMs) const
    {
        return timeoutDivisor > 1 ? std::max(1u, timeoutMs / timeoutDivisor) : timeoutMs;
    }

    unsigned timeoutDivisor = 1;  // set before the first port opens
    static constexpr std::chrono::milliseconds kRealWait{1000};
    static constexpr std::chrono::milliseconds kCancelGrace{100};
    std::atomic<bool> cancelled{false};  // written under mutex, so a waiter misses no change
    std::uint64_t lost = 0;              // guarded by mutex: requests whose replies are still owed
};

namespace {

class SocketPort final : public UsbPort
{
public:
    explicit SocketPort(std::shared_ptr<SimBackendSocket::Impl> impl) : m_impl(std::move(impl)) {}

    UsbTransfer bulkWrite(std::span<const std::uint8_t> bytes, unsigned timeoutMs) override
    {
        UsbTransfer total{UsbStatus::Ok, 0};
        do {
            const std::size_t n =
                std::min<std::size_t>(bytes.size() - total.transferred, wire::kMaxTransfer);
            const auto piece = bytes.subspan(total.transferred, n);
            const unsigned limitMs = m_impl->shortened(timeoutMs);
            const UsbTransfer t = usbTransferWithin(
                limitMs,
                [&] {
                    std::vector<std::uint8_t> payload;
                    wire::putU32(payload, limitMs);
                    payload.insert(payload.end(), piece.begin(), piece.end());
                    wire::Frame r;
                    bool late = false;
                    if (!m_impl->request(FrameType::BulkOut, payload, FrameType::BulkOutReply, &r,
                                         timeoutMs, &late, true)) {
                        return UsbTransfer{failure(late), 0};
                    }
                    bool valid = false;
                    const UsbStatus s = fromWire(r.payload[0], &valid);
                    const std::size_t moved = wire::getU32(&r.payload[1]);
                    if (!valid || moved > n) {
                        return UsbTransfer{UsbStatus::Io, 0};
                    }
                    return UsbTransfer{s, moved};
                },
                &m_impl->cancelled);
            total.status = t.status;
            total.transferred += t.transferred;
            if (t.status != UsbStatus::Ok || t.transferred < n) {
                break;
            }
        } while (total.transferred < bytes.size());
        return total;
    }

    // A read larger than one frame carries goes on piece by piece, as a bulk transfer on the
    // bus does, until the buffer is full or a piece comes back short (the scanner sent all
    // it had).
    UsbTransfer bulkRead(std::span<std::uint8_t> buffer, unsigned timeoutMs) override
    {
        UsbTransfer total{UsbStatus::Ok, 0};
        do {
            const auto piece = buffer.subspan(
                total.transferred,
                std::min<std::size_t>(buffer.size() - total.transferred, wire::kMaxTransfer));
            const UsbTransfer t = bulkReadPiece(piece, timeoutMs);
            total.status = t.status;
            total.transferred += t.transferred;
            if (t.status != UsbStatus::Ok || t.transferred < piece.size()) {
                break;
            }
        } while (total.transferred < buffer.size());
        return total;
    }

    UsbStatus clearHalt(bool in) override
    {
        wire::Frame r;
        bool late = false;
        if (!m_impl->request(FrameType::ClearStall,
                             {in ? wire::kBulkInEndpoint : wire::kBulkOutEndpoint},
                             FrameType::ClearStallReply, &r, kControlTimeoutMs, &late)) {
            return late ? UsbStatus::Io : UsbStatus::NoDevice;
        }
        bool valid = false;
        const UsbStatus s = fromWire(r.payload[0], &valid);
        return valid ? s : UsbStatus::Io;
    }

    void cancelTransfers() override { m_impl->setCancelled(true); }
    void resumeTransfers() override { m_impl->setCancelled(false); }

private:
    UsbTransfer bulkReadPiece(std::span<std::uint8_t> buffer, unsigned timeoutMs)
    {
        const auto n = static_cast<std::uint32_t>(buffer.size());
        const unsigned limitMs = m_impl->shortened(timeoutMs);
        return usbTransferWithin(
            limitMs,
            [&] {
                std::vector<std::uint8_t> payload;
                wire::putU32(payload, limitMs);
                wire::putU32(payload, n);
                wire::Frame r;
                bool late = false;
                if (!m_impl->request(FrameType::BulkIn, payload, FrameType::BulkInReply, &r,
                                     timeoutMs, &late, true)) {
                    return UsbTransfer{failure(late), 0};
                }
                bool valid = false;
                const UsbStatus s = fromWire(r.payload[0], &valid);
                const std::uint32_t got = wire::getU32(&r.payload[1]);
                // the simulator never sends more than asked; a reply that does is refused
                if (!valid || got > n || r.payload.size() != 5u + got) {
                    return UsbTransfer{UsbStatus::Io, 0};
                }
                std::memcpy(buffer.data(), r.payload.data() + 5, got);
                return UsbTransfer{s, got};
            },
            &m_impl->cancelled);
    }

    // A request without its reply: the connection is gone, or the reply did not come in time
    // or after a cancel.
    UsbStatus failure(bool late) const
    {
        if (!late) {
            return UsbStatus::NoDevice;
        }
        return m_impl->cancelled.load() ? UsbStatus::Cancelled : UsbStatus::Timeout;
    }

    std::shared_ptr<SimBackendSocket::Impl> m_impl;
};

}  // namespace

SimBackendSocket::SimBackendSocket(const std::filesystem::path& socketPath, UsbEventPoster post,
                                   unsigned timeoutDivisor)
    : m_impl(std::make_shared<Impl>())
{
    m_impl->self = m_impl;
    m_impl->timeoutDivisor = timeoutDivisor;
    m_impl->post = std::move(post);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = socketPath.string();
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        console().write(SysLogPriority::Error, "scanner simulator socket path unusable");
        return;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        console().write(SysLogPriority::Error,
                        std::string("cannot reach the scanner simulator: ") + std::strerror(errno));
        ::close(fd);
        return;
    }
    m_impl->fd = fd;
    m_impl->reader = std::thread([impl = m_impl.get()] { impl->readLoop(); });
    // The simulator announces a plugged scanner right after the connection, before any
    // reply; one request's round trip therefore settles devices(). Clearing the bulk-in
    // pipe is what a host does first anyway.
    wire::Frame r;
    (void)m_impl->request(FrameType::ClearStall, {wire::kBulkInEndpoint},
                          FrameType::ClearStallReply, &r, kControlTimeoutMs);
}

SimBackendSocket::~SimBackendSocket()
{
    unwatch();
    if (m_impl->fd >= 0) {
        ::shutdown(m_impl->fd, SHUT_RDWR);
        if (m_impl->reader.joinable()) {
            m_impl->reader.join();
        }
        ::close(m_impl->fd);
        m_impl->fd = -1;
    }
}

void SimBackendSocket::interrupt()
{
    if (m_impl->fd >= 0) {
        ::shutdown(m_impl->fd, SHUT_RDWR);  // the reader sees the end and wakes every waiter
    }
}

std::uint32_t SimBackendSocket::connectResult() const
{
    return m_impl->fd >= 0 ? kUsbOk : kUsbNoDevice;
}

std::vector<UsbDeviceInfo> SimBackendSocket::devices()
{
    std::lock_guard lock(m_impl->mutex);
    std::vector<UsbDeviceInfo> out;
    if (m_impl->device) {
        out.push_back(*m_impl->device);
    }
    return out;
}

std::uint32_t SimBackendSocket::watch(Listener listener)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->listener = std::move(listener);
    ++m_impl->generation;
    return m_impl->fd >= 0 ? kUsbOk : kUsbNoDevice;
}

void SimBackendSocket::unwatch()
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->listener = nullptr;
    ++m_impl->generation;
}

std::uint32_t SimBackendSocket::open(const UsbDeviceInfo& device, std::unique_ptr<UsbPort>* out)
{
    out->reset();
    {
        std::lock_guard lock(m_impl->mutex);
        const auto& d = m_impl->device;
        if (!d || d->locationId != device.locationId || d->vendorId != device.vendorId ||
            d->productId != device.productId) {
            return kUsbNoDevice;
        }
    }
    m_impl->setCancelled(false);  // a new port's transfers wait their time-outs
    *out = std::make_unique<SocketPort>(m_impl);
    return kUsbOk;
}

}  // namespace lv::plat
