// The simulator's Unix socket: server thread, peer check, frame handling, and the client.
#include "lvsim/SocketServer.h"

#include "lvplat/SimSocketProtocol.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace lv::sim {

namespace wire = lv::plat::simwire;

// Carries a simulated scanner's USB transfers over a Unix stream socket, with the server and the
// client side both here. The server's thread takes one client at a time: run accepts and checks
// it, then serve reads a request, performs it on the Device and writes the reply, with plug events
// sent between replies. A pipe wakes that thread when the device is attached or detached and when
// stop is called. The client sends a request and reads until its reply comes, taking in the events
// that arrive first. Either side ends the connection on a malformed or unexpected frame.
static_assert(kBulkInEndpoint == wire::kBulkInEndpoint &&
                  kBulkOutEndpoint == wire::kBulkOutEndpoint,
              "the socket names the scanner's own pipes");

namespace {

// Mapped case by case, so the wire values do not depend on the order of UsbStatus; a value outside
// the list goes out as Io.
std::uint8_t statusByte(UsbStatus s)
{
    switch (s) {
        case UsbStatus::Ok:
            return wire::statusByte(wire::WireStatus::Ok);
        case UsbStatus::Timeout:
            return wire::statusByte(wire::WireStatus::Timeout);
        case UsbStatus::Stall:
            return wire::statusByte(wire::WireStatus::Stall);
        case UsbStatus::NoDevice:
            return wire::statusByte(wire::WireStatus::NoDevice);
        case UsbStatus::Io:
            break;
    }
    return wire::statusByte(wire::WireStatus::Io);
}

// An unknown byte returns false and leaves *s untouched.
bool statusFromByte(std::uint8_t b, UsbStatus* s)
{
    wire::WireStatus w{};
    if (!wire::statusFromByte(b, &w)) {
        return false;
    }
    switch (w) {
        case wire::WireStatus::Ok:
            *s = UsbStatus::Ok;
            break;
        case wire::WireStatus::Timeout:
            *s = UsbStatus::Timeout;
            break;
        case wire::WireStatus::Stall:
            *s = UsbStatus::Stall;
            break;
        case wire::WireStatus::NoDevice:
            *s = UsbStatus::NoDevice;
            break;
        case wire::WireStatus::Io:
            *s = UsbStatus::Io;
            break;
    }
    return true;
}

using Bytes = std::vector<std::uint8_t>;

bool makeAddress(const std::filesystem::path& path, sockaddr_un* addr)
{
    const std::string p = path.string();
    // A path as long as sun_path is refused too, since the copy below includes the terminating
    // zero.
    if (p.empty() || p.size() >= sizeof(addr->sun_path)) {
        return false;
    }
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    std::memcpy(addr->sun_path, p.c_str(), p.size() + 1);
    return true;
}

bool writeAll(int fd, const Bytes& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished peer
        // into an error return; otherwise SIGPIPE would end the process.
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool readAll(int fd, std::uint8_t* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::recv(fd, data + done, size - done, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero means the peer closed, so a frame cut short fails just like a socket error.
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// One whole frame with its checks; false for a closed connection or a malformed frame.
bool readFrame(int fd, wire::FrameType* type, Bytes* payload, bool* malformed)
{
    std::uint8_t header[wire::kHeaderSize];
    *malformed = false;
    // A connection that ends here or within the payload is not marked malformed, so the server
    // does not count it as a bad frame.
    if (!readAll(fd, header, sizeof header)) {
        return false;
    }
    std::uint32_t length = 0;
    // The header is checked before its length is used to size the payload.
    if (!wire::parseHeader(std::span<const std::uint8_t, wire::kHeaderSize>(header), type,
                           &length)) {
        *malformed = true;
        return false;
    }
    payload->resize(length);
    if (!readAll(fd, payload->data(), length)) {
        return false;
    }
    // Callers read fields at fixed offsets without looking at the size, so they depend on this
    // check.
    if (!wire::payloadValid(*type, *payload)) {
        *malformed = true;
        return false;
    }
    return true;
}

void drain(int fd)
{
    std::uint8_t buf[64];
    // Ends when the pipe is empty only because its read end is non-blocking. Several wake bytes
    // collapse into one wake.
    while (::read(fd, buf, sizeof buf) > 0) {
    }
}

}  // namespace

// ---- server --------------------------------------------------------------------------

std::unique_ptr<SocketServer> SocketServer::start(Device& device, const std::filesystem::path& path,
                                                  std::string* error)
{
    auto fail = [&](const std::string& what) {
        if (error != nullptr) {
            *error = what + (errno ? std::string(": ") + std::strerror(errno) : std::string());
        }
        return nullptr;
    };
    // fail appends the text of errno when it is set; clearing it keeps an older error out of
    // messages that have no system cause.
    errno = 0;
    sockaddr_un addr{};
    if (!makeAddress(path, &addr)) {
        return fail("socket path empty or too long");
    }
    struct stat st
    {
    };
    // lstat looks at a symbolic link itself, so a link is refused like any other file that is not
    // a socket. Only an existing socket is replaced.
    if (::lstat(addr.sun_path, &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            errno = EEXIST;
            return fail("not replacing " + path.string());
        }
        ::unlink(addr.sun_path);
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return fail("socket");
    }
    // The socket is bound under a private name and renamed into place once it listens, so
    // a host that sees the file can always connect.
    std::filesystem::path staging = path;
    // The staging name stays in the same directory so the rename is atomic: sim.sock in process 42
    // is bound as .sim.sock.42. Being longer, it can exceed the limit even when the final path
    // fits.
    staging.replace_filename("." + path.filename().string() + "." + std::to_string(::getpid()));
    sockaddr_un stagingAddr{};
    if (!makeAddress(staging, &stagingAddr)) {
        ::close(fd);
        return fail("socket path empty or too long");
    }
    ::unlink(stagingAddr.sun_path);
    // the socket file is born private: only this user may connect
    const mode_t oldMask = ::umask(0077);
    // The umask belongs to the whole process, so it is narrowed for the bind alone and restored
    // before the result is examined.
    const int bound =
        ::bind(fd, reinterpret_cast<const sockaddr*>(&stagingAddr), sizeof stagingAddr);
    ::umask(oldMask);
    if (bound != 0 || ::chmod(stagingAddr.sun_path, 0600) != 0 || ::listen(fd, 1) != 0 ||
        ::rename(stagingAddr.sun_path, addr.sun_path) != 0) {
        // close and unlink may overwrite errno before fail reads it.
        const int err = errno;
        ::close(fd);
        ::unlink(stagingAddr.sun_path);
        errno = err;
        return fail("bind/listen " + path.string());
    }
    int wake[2];
    // Non-blocking at both ends: a writer never hangs on a full pipe, and drain can read until
    // nothing is left.
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(fd);
        ::unlink(addr.sun_path);
        return fail("pipe");
    }
    // From here the server owns the three descriptors, and stop closes them.
    std::unique_ptr<SocketServer> s(new SocketServer(device, fd, wake[0], wake[1], path));
    const int wakeWrite = wake[1];
    // The listener only wakes the thread, which then asks the device for its state itself. A byte
    // lost to a full pipe does no harm, as a wake is already waiting there.
    device.setAttachListener([wakeWrite](bool) {
        const std::uint8_t b = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeWrite, &b, 1);
    });
    s->m_thread = std::thread([raw = s.get()] { raw->run(); });
    return s;
}

SocketServer::SocketServer(Device& device, int listenFd, int wakeRead, int wakeWrite,
                           std::filesystem::path path)
    : m_device(device),
      m_listenFd(listenFd),
      m_wakeRead(wakeRead),
      m_wakeWrite(wakeWrite),
      m_path(std::move(path))
{
}

SocketServer::~SocketServer() { stop(); }

void SocketServer::stop()
{
    // An explicit stop followed by the destructor must not join or close twice.
    std::call_once(m_stopOnce, [this] {
        // Set before the wake byte, so the woken thread finds it.
        m_stopping = true;
        const std::uint8_t b = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeWrite, &b, 1);
        {
            // The shutdown ends a blocked read or write in serve. The lock keeps run from closing
            // the descriptor, and its number from being reused, in the meantime.
            std::lock_guard lock(m_clientMutex);
            if (m_clientFd >= 0) {
                ::shutdown(m_clientFd, SHUT_RDWR);
            }
        }
        if (m_thread.joinable()) {
            m_thread.join();
        }
        // The listener writes to the pipe, so it goes before the pipe is closed.
        m_device.setAttachListener(nullptr);
        ::close(m_listenFd);
        ::close(m_wakeRead);
        ::close(m_wakeWrite);
        std::error_code ec;
        // The error_code form does not throw when the file is already gone.
        std::filesystem::remove(m_path, ec);
    });
}

void SocketServer::run()
{
    while (!m_stopping) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // A plug change with no client connected needs no more than draining: serve tells each new
        // client the current state.
        if (fds[1].revents != 0) {
            drain(m_wakeRead);
            continue;
        }
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        ucred peer{};
        socklen_t len = sizeof peer;
        // The kernel reports the peer's user, which must be the one this process runs as.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || len != sizeof peer ||
            peer.uid != ::geteuid()) {
            ++m_refused;
            ::close(fd);
            continue;
        }
        {
            std::lock_guard lock(m_clientMutex);
            m_clientFd = fd;
            // stop may have run before m_clientFd was set and found nothing to shut down; this
            // second look closes that gap.
            if (m_stopping) {
                ::shutdown(fd, SHUT_RDWR);
            }
        }
        serve(fd);
        // Held to the end of the loop body, so stop cannot shut down a number that has just been
        // closed.
        std::lock_guard lock(m_clientMutex);
        m_clientFd = -1;
        ::close(fd);
    }
}

void SocketServer::serve(int fd)
{
    // Starting at false, an attached device is announced at once and a detached one sends nothing.
    bool reported = false;  // what the host was last told about the plug state
    auto event = [&]() {
        const bool now = m_device.attached();
        // States are compared, not wakes counted: an unplug and replug between two checks sends no
        // event.
        if (now == reported) {
            return true;
        }
        reported = now;
        Bytes p;
        if (now) {
            wire::putU16(p, m_device.vendorId());
            wire::putU16(p, m_device.productId());
            wire::putU32(p, m_device.locationId());
            return writeAll(fd, wire::encode(wire::FrameType::Attached, p));
        }
        wire::putU32(p, m_device.locationId());
        return writeAll(fd, wire::encode(wire::FrameType::Detached, p));
    };
    if (!event()) {
        return;
    }
    Bytes payload;
    Bytes buffer;
    while (!m_stopping) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents != 0) {
            drain(m_wakeRead);
            if (!event()) {
                return;
            }
            continue;
        }
        wire::FrameType type{};
        bool malformed = false;
        if (!readFrame(fd, &type, &payload, &malformed)) {
            m_badFrames += malformed ? 1 : 0;
            return;
        }
        Bytes reply;
        wire::FrameType replyType{};
        switch (type) {
            case wire::FrameType::BulkOut: {
                // The payload is a four-byte timeout followed by the data to write.
                const UsbTransfer t =
                    m_device.bulkOut(std::span(payload).subspan(4), wire::getU32(payload.data()));
                reply.push_back(statusByte(t.status));
                wire::putU32(reply, static_cast<std::uint32_t>(t.transferred));
                replyType = wire::FrameType::BulkOutReply;
                break;
            }
            case wire::FrameType::BulkIn: {
                // The timeout comes first and the wanted length at offset 4. The reply carries a
                // status byte, a four-byte count and just the bytes transferred, so 512 bytes read
                // make a payload of 517.
                buffer.resize(wire::getU32(&payload[4]));
                const UsbTransfer t = m_device.bulkIn(buffer, wire::getU32(payload.data()));
                reply.push_back(statusByte(t.status));
                wire::putU32(reply, static_cast<std::uint32_t>(t.transferred));
                reply.insert(reply.end(), buffer.begin(),
                             buffer.begin() + static_cast<long>(t.transferred));
                replyType = wire::FrameType::BulkInReply;
                break;
            }
            case wire::FrameType::ClearStall:
                reply.push_back(statusByte(m_device.clearStall(
                    payload[0] == kBulkInEndpoint ? Pipe::BulkIn : Pipe::BulkOut)));
                replyType = wire::FrameType::ClearStallReply;
                break;
            default:  // the host sent one of the simulator's own frames
                ++m_badFrames;
                return;
        }
        // A plug change during the request is told after its reply; the wake byte still in the
        // pipe then finds nothing new to report.
        if (!writeAll(fd, wire::encode(replyType, reply)) || !event()) {
            return;
        }
    }
}

// ---- client --------------------------------------------------------------------------

std::unique_ptr<SocketClient> SocketClient::connect(const std::filesystem::path& path,
                                                    std::string* error)
{
    sockaddr_un addr{};
    if (!makeAddress(path, &addr)) {
        if (error != nullptr) {
            *error = "socket path empty or too long";
        }
        return nullptr;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (error != nullptr) {
            *error = std::string("connect: ") + std::strerror(errno);
        }
        if (fd >= 0) {
            ::close(fd);
        }
        return nullptr;
    }
    // Nothing has been read yet: the first pollEvents or request takes in the server's Attached
    // frame.
    return std::unique_ptr<SocketClient>(new SocketClient(fd));
}

SocketClient::SocketClient(int fd) : m_fd(fd) {}

SocketClient::~SocketClient()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

// With m_fd at -1 later calls fail at once. The loss of the connection is not counted in
// m_detaches.
void SocketClient::broken()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_attached = false;
}

bool SocketClient::readFrame(std::uint8_t* type, std::vector<std::uint8_t>* payload)
{
    wire::FrameType t{};
    bool malformed = false;
    if (m_fd < 0 || !lv::sim::readFrame(m_fd, &t, payload, &malformed)) {
        broken();
        return false;
    }
    *type = static_cast<std::uint8_t>(t);
    return true;
}

void SocketClient::takeEvent(std::uint8_t type, const std::vector<std::uint8_t>& p)
{
    // Anything but Attached is taken as a detach, so callers check the type first.
    if (type == static_cast<std::uint8_t>(wire::FrameType::Attached)) {
        m_attached = true;
        m_vendorId = wire::getU16(&p[0]);
        m_productId = wire::getU16(&p[2]);
        m_locationId = wire::getU32(&p[4]);
    } else {
        m_attached = false;
        ++m_detaches;
    }
}

bool SocketClient::request(std::uint8_t type, const std::vector<std::uint8_t>& payload,
                           std::uint8_t replyType, std::vector<std::uint8_t>* reply)
{
    if (m_fd < 0 || !writeAll(m_fd, wire::encode(static_cast<wire::FrameType>(type), payload))) {
        broken();
        return false;
    }
    for (;;) {
        std::uint8_t got = 0;
        // reply also receives the payloads of events read on the way; it holds the answer only
        // when this returns true.
        if (!readFrame(&got, reply)) {
            return false;
        }
        if (got == replyType) {
            return true;
        }
        if (got != static_cast<std::uint8_t>(wire::FrameType::Attached) &&
            got != static_cast<std::uint8_t>(wire::FrameType::Detached)) {
            broken();  // a reply to a request we did not make
            return false;
        }
        takeEvent(got, *reply);
    }
}

UsbTransfer SocketClient::bulkOut(std::span<const std::uint8_t> bytes, unsigned timeoutMs)
{
    // Refused before anything is sent, which leaves the connection usable.
    if (bytes.size() > wire::kMaxTransfer) {
        return {UsbStatus::Io, 0};
    }
    std::vector<std::uint8_t> p;
    wire::putU32(p, timeoutMs);
    p.insert(p.end(), bytes.begin(), bytes.end());
    std::vector<std::uint8_t> r;
    UsbStatus s{};
    if (!request(0x01, p, 0x83, &r) || !statusFromByte(r[0], &s)) {
        // A lost connection looks to the caller like an unplugged scanner.
        return {UsbStatus::NoDevice, 0};
    }
    // The count is capped at what was offered, so a caller advancing by it stays within its data.
    return {s, std::min<std::size_t>(wire::getU32(&r[1]), bytes.size())};
}

UsbTransfer SocketClient::bulkIn(std::span<std::uint8_t> buffer, unsigned timeoutMs)
{
    if (buffer.size() > wire::kMaxTransfer) {
        return {UsbStatus::Io, 0};
    }
    std::vector<std::uint8_t> p;
    wire::putU32(p, timeoutMs);
    wire::putU32(p, static_cast<std::uint32_t>(buffer.size()));
    std::vector<std::uint8_t> r;
    UsbStatus s{};
    // The five bytes are the status and the count. The data's length is taken from the frame
    // itself and checked against the buffer before the copy.
    if (!request(0x02, p, 0x84, &r) || !statusFromByte(r[0], &s) || r.size() - 5 > buffer.size()) {
        return {UsbStatus::NoDevice, 0};
    }
    std::copy(r.begin() + 5, r.end(), buffer.begin());
    return {s, r.size() - 5};
}

UsbStatus SocketClient::clearStall(Pipe pipe)
{
    std::vector<std::uint8_t> r;
    UsbStatus s{};
    const std::uint8_t ep = pipe == Pipe::BulkIn ? kBulkInEndpoint : kBulkOutEndpoint;
    if (!request(0x03, {ep}, 0x85, &r) || !statusFromByte(r[0], &s)) {
        return UsbStatus::NoDevice;
    }
    return s;
}

// True means the connection still stands, whether or not an event came; a negative timeout waits
// without limit for the first one.
bool SocketClient::pollEvents(int timeoutMs)
{
    for (;;) {
        if (m_fd < 0) {
            return false;
        }
        pollfd fd = {m_fd, POLLIN, 0};
        const int n = ::poll(&fd, 1, timeoutMs);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // Zero is a timeout with the connection intact, a negative value a poll error.
            return n == 0;
        }
        std::uint8_t type = 0;
        std::vector<std::uint8_t> p;
        if (!readFrame(&type, &p)) {
            return false;
        }
        // No request is outstanding here, so a reply has no place.
        if (type != static_cast<std::uint8_t>(wire::FrameType::Attached) &&
            type != static_cast<std::uint8_t>(wire::FrameType::Detached)) {
            broken();
            return false;
        }
        takeEvent(type, p);
        timeoutMs = 0;  // one event waited for; take the rest already there
    }
}

}  // namespace lv::sim
