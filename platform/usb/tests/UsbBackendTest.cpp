// USB backends: pipe choice, location ids, the vendor setting, the simulator's socket and
// the libusb device-list walk.
#include "lvplat/UsbBackend.h"

#include "lvplat/LibusbBackend.h"
#include "lvplat/MainLoop.h"
#include "lvplat/SimBackendSocket.h"
#include "lvplat/SimSocketProtocol.h"
#include "lvsim/Device.h"
#include "lvsim/SocketServer.h"
#include "lvtest/ManualClock.h"
#include "lvtest/TempHome.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace lv::plat;
using namespace std::chrono_literals;

// One row of the pipe test. `pipes` is checked in the failing rows too, because pickBulkPipes()
// fills its output whatever it returns.
struct PipeCase
{
    const char* name;
    std::vector<UsbEndpoint> endpoints;
    std::uint32_t code;
    UsbBulkPipes pipes;
};

TEST(UsbBackend, PickBulkPipesTakesTheFirstBulkPairOrFails)
{
    const std::uint8_t interrupt = 3;
    // With one endpoint the list is not searched, so even the IN pipe stays 0; with two IN
    // endpoints the first is reported although the call fails. In "lowest_wins" the order of the
    // list decides: 0x83 and 0x03 come first and are kept.
    const PipeCase cases[] = {
        {"pair", {{0x81, 2}, {0x02, 2}}, kUsbOk, {0x81, 0x02}},
        {"lowest_wins", {{0x03, 2}, {0x83, 2}, {0x81, 2}, {0x02, 2}}, kUsbOk, {0x83, 0x03}},
        {"interrupt_skipped", {{0x81, interrupt}, {0x82, 2}, {0x01, 2}}, kUsbOk, {0x82, 0x01}},
        {"one_endpoint", {{0x81, 2}}, kUsbError, {0, 0}},
        {"no_out", {{0x81, 2}, {0x82, 2}}, kUsbError, {0x81, 0}},
        {"no_bulk_in", {{0x81, interrupt}, {0x02, 2}}, kUsbError, {0, 0x02}},
    };
    for (const PipeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The 9s are no valid answer for any row, so a call that left the output untouched would
        // fail here instead of passing with old zeros.
        UsbBulkPipes pipes{9, 9};
        EXPECT_EQ(c.code, pickBulkPipes(c.endpoints, &pipes));
        EXPECT_EQ(c.pipes.in, pipes.in);
        EXPECT_EQ(c.pipes.out, pipes.out);
    }
}

TEST(UsbBackend, LocationIdPacksBusAndPortPath)
{
    // The bus fills the top byte, then the ports go to shifts 20, 16 and 12: 0x14, 1, 4, 2 and
    // three empty digits.
    const std::uint8_t path[] = {1, 4, 2};
    EXPECT_EQ(0x14142000u, usbLocationId(0x14, path));
    // Seven ports for six digits: the shift drops below 0 after the sixth, so the 7 does not
    // appear in the id.
    const std::uint8_t deep[] = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(0x03123456u, usbLocationId(3, deep));
    EXPECT_EQ(0x02000000u, usbLocationId(2, {}));
}

TEST(UsbBackend, VendorIdComesFromTheSettingWhenItIsANumber)
{
    struct Case
    {
        const char* value;  // null: unset
        std::uint16_t expected;
    };
    const std::uint16_t fallback = lv::sim::kDefaultVendorId;  // the two defaults agree
    // 4660 is 0x1234 in decimal. 0 and 0x10000 lie just outside the accepted range on either side,
    // and "-1" is parsed by strtoul without an error, so only the range check turns it away.
    const Case cases[] = {
        {nullptr, fallback}, {"0x1234", 0x1234},    {"4660", 4660},     {"", fallback},
        {"0", fallback},     {"0x10000", fallback}, {"12ab", fallback}, {"-1", fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value) {
            setenv("LUMIVANE_USB_VENDOR", c.value, 1);
        } else {
            unsetenv("LUMIVANE_USB_VENDOR");
        }
        EXPECT_EQ(c.expected, usbVendorId());
    }
    // The environment belongs to the whole process; leaving the last value set would change the
    // vendor id for tests that run later and call usbVendorId().
    unsetenv("LUMIVANE_USB_VENDOR");
}

std::unique_ptr<lv::sim::Device> makeScanner(std::uint32_t location = 0x14100000)
{
    lv::sim::DeviceConfig config;
    config.locationId = location;
    return lv::sim::Device::create(config);
}

class SocketBackendTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (QCoreApplication::instance() == nullptr) {
            // QCoreApplication keeps using argc and argv for as long as it lives, so they are
            // static and outlast this function.
            static int argc = 1;
            static char arg0[] = "lvplat_usb_tests";
            static char* argv[] = {arg0, nullptr};
            new QCoreApplication(argc, argv);  // kept for the whole test program
        }
    }

    /// A simulated scanner on a socket of its own that takes its first READ in and then
    /// answers nothing more.
    struct SilentScanner
    {
        std::unique_ptr<lv::sim::Device> device;
        // Members are destroyed in reverse order, so declaring the server after the device it was
        // started on is what makes it go first. Swapping the two would leave the server with a
        // dead device for a moment.
        std::unique_ptr<lv::sim::SocketServer> server;  // ends before the device
        std::filesystem::path socketPath;
    };
    SilentScanner silentAfterFirstRead()
    {
        lv::sim::DeviceConfig config;
        // The same operation code that the tests later send with commandBlock(0x28); occurrence 1
        // makes the very first one trigger the silence, while commands before it are answered.
        config.silentCommand = 0x28;
        config.silentOccurrence = 1;
        SilentScanner s{lv::sim::Device::create(config), nullptr, m_home.root() / "sim.sock"};
        std::string error;
        s.server = lv::sim::SocketServer::start(*s.device, s.socketPath, &error);
        // An ASSERT needs a function returning void, so a failed start is only recorded here and
        // the caller has to check `server` before it uses the result.
        EXPECT_TRUE(s.server) << error;
        return s;
    }

    lv::test::TempHome m_home;
};

TEST_F(SocketBackendTest, SeesTheSimulatorsScannerTransfersAndReportsItsDetachOnTheMainLoop)
{
    // A location other than makeScanner()'s default, so the check on devices() shows that the id
    // came from this scanner's configuration.
    auto scanner = makeScanner(0x14200000);
    std::string error;
    const auto socketPath = m_home.root() / "sim.sock";
    auto server = lv::sim::SocketServer::start(*scanner, socketPath, &error);
    ASSERT_TRUE(server) << error;

    SimBackendSocket bus(socketPath, &MainLoop::post);
    ASSERT_EQ(kUsbOk, bus.connectResult());
    const auto present = bus.devices();
    ASSERT_EQ(1u, present.size());
    EXPECT_EQ(0x14200000u, present[0].locationId);
    EXPECT_EQ(scanner->productId(), present[0].productId);

    // Filled by the callback and read by runUntil() below without a lock. That works only because
    // both happen on the main thread, which the callback checks for itself.
    std::vector<bool> events;
    ASSERT_EQ(kUsbOk, bus.watch([&](const UsbDeviceInfo&, bool arrived) {
        EXPECT_TRUE(MainLoop::isMainThread());
        events.push_back(arrived);
    }));
    std::unique_ptr<UsbPort> port;
    ASSERT_EQ(kUsbOk, bus.open(present[0], &port));
    {
        // The 500 ms are counted on the manual clock, so the read's time-out is checked without
        // really waiting for it. The inner block limits the replaced clock to this one read.
        lv::test::ManualClock clock;
        lv::test::ScopedClock scoped(clock);
        std::uint8_t buffer[13];
        const auto before = clock.monotonicNow();
        EXPECT_EQ(UsbStatus::Timeout, port->bulkRead(buffer, 500).status);
        EXPECT_GE(clock.monotonicNow() - before, 500ms);
    }
    scanner->detach();
    EXPECT_TRUE(MainLoop::runUntil([&] { return !events.empty(); }, 10s));
    // Exactly one event, a departure: the scanner was already there when the watch began and must
    // not be reported as an arrival.
    EXPECT_EQ(std::vector<bool>{false}, events);
    EXPECT_TRUE(bus.devices().empty());
    server->stop();
}

// A shading window of the simulated K6200 at 600 dpi: `lines` lines of 31,808 bytes.
std::vector<std::uint8_t> shadingWindow(std::uint32_t lines)
{
    // Values of several bytes are stored high byte first here: 600 is 0x0258, so d[10] is 0x02 and
    // d[11] is 0x58. The loop does the same over four bytes, which puts 80 lines into d[29] with
    // zeros in d[26] to d[28].
    std::vector<std::uint8_t> d(72, 0);
    d[7] = 64;
    d[10] = 600 >> 8;
    d[11] = 600 & 0xFF;
    d[12] = 800 >> 8;
    d[13] = 800 & 0xFF;
    for (int i = 0; i < 4; ++i) {
        d[22 + i] = static_cast<std::uint8_t>(5360u >> (8 * (3 - i)));
        d[26 + i] = static_cast<std::uint8_t>(lines >> (8 * (3 - i)));
    }
    d[33] = 5;
    d[34] = 16;
    // One byte only, so a window of more than 255 lines would not match the four-byte count
    // written at d[26].
    d[52] = static_cast<std::uint8_t>(lines);
    // The resolution a second time, now low byte first: d[58] is 0x58 and d[59] is 0x02, the
    // reverse of d[10] and d[11].
    d[58] = 600 & 0xFF;
    d[59] = 600 >> 8;
    return d;
}

// A read larger than one socket frame carries (the K6200's 80 white lines at 600 dpi) arrives
// whole, as one bulk transfer on the bus does, and leaves nothing behind in the scanner.
TEST_F(SocketBackendTest, AReadLargerThanOneFrameArrivesWhole)
{
    lv::sim::DeviceConfig config;
    config.productId = 0x1200;
    config.esc.firmwareRunning = true;
    auto scanner = lv::sim::Device::create(config);
    std::string error;
    const auto socketPath = m_home.root() / "sim.sock";
    auto server = lv::sim::SocketServer::start(*scanner, socketPath, &error);
    ASSERT_TRUE(server) << error;
    SimBackendSocket bus(socketPath, &MainLoop::post);
    ASSERT_EQ(kUsbOk, bus.connectResult());
    std::unique_ptr<UsbPort> port;
    ASSERT_EQ(kUsbOk, bus.open(bus.devices().at(0), &port));
    const auto send = [&port](std::vector<std::uint8_t> bytes) {
        return port->bulkWrite(bytes, 5000).transferred == bytes.size();
    };
    // Takes exactly one byte and wants 0x06. Each step of the exchange has to read its answer, or
    // that byte would still be waiting when the next read begins.
    const auto acked = [&port] {
        std::uint8_t answer = 0;
        return port->bulkRead({&answer, 1}, 5000).transferred == 1 && answer == 0x06;
    };
    constexpr std::uint32_t kLines = 80;
    // The && chain stops at the first step that fails, so the window is sent only after its
    // command was acknowledged, and its own answer is read before the scan is started.
    ASSERT_TRUE(send({0x1B, 0xD1}) && acked() && send(shadingWindow(kLines)) && acked());
    ASSERT_TRUE(send({0x1B, 0xD2}) && acked());
    // 80 lines of 31,808 bytes and 8 more behind them, 2,544,648 bytes in all. The comparison of
    // the last line therefore steps back over those 8 bytes first.
    std::vector<std::uint8_t> lines(kLines * 31808 + 8);
    // Guards the test itself: should kMaxTransfer grow until the read fits into one or two pieces,
    // the test would no longer exercise what it is there for.
    ASSERT_GT(lines.size(), 2 * simwire::kMaxTransfer);
    const UsbTransfer t = port->bulkRead(lines, 5000);
    EXPECT_EQ(UsbStatus::Ok, t.status);
    EXPECT_EQ(lines.size(), t.transferred);
    // every line of the window is the same: the last one arrived in its place
    EXPECT_TRUE(std::equal(lines.begin(), lines.begin() + 31808, lines.end() - 8 - 31808));
    ASSERT_TRUE(send({0x1B, 0x65}) && acked());  // the next command finds the scanner idle
    EXPECT_EQ(0u, scanner->violationCount());
    server->stop();
}

// A scanner end of the socket that announces a scanner, answers the clear-halt request a
// host sends when it connects, and then leaves the first transfer unanswered: its reply
// comes only after the second request, just before the second reply.
class SilentPeer
{
public:
    explicit SilentPeer(const std::filesystem::path& path)
    {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The structure starts zeroed and one byte is held back, so the path stays terminated even
        // if strncpy has to cut it.
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(m_listen, 1) != 0) {
            ADD_FAILURE() << "cannot listen at " << path;
            return;
        }
        // Started last, once the socket is listening: a host can connect as soon as the
        // constructor returns, even if serve() has not reached accept4() yet.
        m_thread = std::thread([this] { serve(); });
    }
    ~SilentPeer()
    {
        ::shutdown(m_listen, SHUT_RDWR);
        if (m_fd >= 0) {
            ::shutdown(m_fd, SHUT_RDWR);
        }
        // The descriptors are closed only after the join, so serve() cannot use a number that was
        // already closed and perhaps given to another file.
        if (m_thread.joinable()) {
            m_thread.join();
        }
        ::close(m_listen);
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }

private:
    bool send(simwire::FrameType type, const std::vector<std::uint8_t>& payload)
    {
        const auto frame = simwire::encode(type, payload);
        // MSG_NOSIGNAL turns a host that has hung up into a failed send; otherwise SIGPIPE would
        // end the whole test program.
        return ::send(m_fd, frame.data(), frame.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(frame.size());
    }
    bool receive(simwire::FrameType* type)
    {
        std::uint8_t header[simwire::kHeaderSize];
        std::uint32_t length = 0;
        if (::recv(m_fd, header, sizeof header, MSG_WAITALL) != sizeof header ||
            !simwire::parseHeader(header, type, &length)) {
            return false;
        }
        // The payload is read and thrown away, which leaves the stream at the next header. A frame
        // without payload returns before recv(), as there is nothing to wait for.
        std::vector<std::uint8_t> payload(length);
        return length == 0 ||
               ::recv(m_fd, payload.data(), length, MSG_WAITALL) == static_cast<ssize_t>(length);
    }
    static std::vector<std::uint8_t> bulkInReply(std::uint8_t fill)
    {
        // The status comes first, then the length in four bytes with the high byte first, then the
        // data. The fill letter tells the tests which of the two replies they were given.
        return {0, 0, 0, 0, 3, fill, fill, fill};  // Ok, three bytes
    }
    void serve()
    {
        m_fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        std::vector<std::uint8_t> attached;
        simwire::putU16(attached, usbVendorId());
        simwire::putU16(attached, 0x1096);
        simwire::putU32(attached, 0x14100000);
        simwire::FrameType type{};
        if (m_fd < 0 || !send(simwire::FrameType::Attached, attached) || !receive(&type) ||
            !send(simwire::FrameType::ClearStallReply, {0})) {
            return;
        }
        if (!receive(&type)) {
            return;
        }
        // Set between the two requests, so a test thread waiting on it acts while the first
        // transfer is still unanswered.
        m_firstRequest.set_value();
        // The second request releases both replies, 'A' for the first and 'B' for the second. A
        // host that matched replies to whichever transfer is running would hand 'A' to the second
        // one.
        if (receive(&type)) {
            (void)send(simwire::FrameType::BulkInReply, bulkInReply('A'));  // late
            (void)send(simwire::FrameType::BulkInReply, bulkInReply('B'));
        }
    }

    int m_listen = -1;
    int m_fd = -1;
    // A promise gives out its future once, so firstRequest() can be called a single time per peer;
    // a second call throws.
    std::promise<void> m_firstRequest;
    std::thread m_thread;

public:
    /// Waits until the first transfer's request has arrived (and stays unanswered).
    std::future<void> firstRequest() { return m_firstRequest.get_future(); }
};

TEST_F(SocketBackendTest, ATransferWhoseReplyNeverComesEndsAtItsTimeOutAndItsLateReplyIsDropped)
{
    const auto socketPath = m_home.root() / "silent.sock";
    SilentPeer peer(socketPath);
    SimBackendSocket bus(socketPath, &MainLoop::post);
    ASSERT_EQ(kUsbOk, bus.connectResult());
    const auto present = bus.devices();
    ASSERT_EQ(1u, present.size());
    std::unique_ptr<UsbPort> port;
    ASSERT_EQ(kUsbOk, bus.open(present[0], &port));

    // Installed after connecting and opening, so that only the two reads run on it. The first then
    // uses up its 20 s without a real wait.
    lv::test::ManualClock clock;
    lv::test::ScopedClock scoped(clock);
    std::uint8_t buffer[13] = {};
    const auto before = clock.monotonicNow();
    const UsbTransfer silent = port->bulkRead(buffer, 20000);
    EXPECT_EQ(UsbStatus::Timeout, silent.status);
    EXPECT_EQ(0u, silent.transferred);
    EXPECT_GE(clock.monotonicNow() - before, 20s);

    // This request makes the peer send the reply owed to the first read, followed by its own. The
    // port has to drop the first and go on waiting for the second.
    const UsbTransfer next = port->bulkRead(buffer, 20000);
    ASSERT_EQ(UsbStatus::Ok, next.status);
    ASSERT_EQ(3u, next.transferred);
    EXPECT_EQ('B', buffer[0]) << "the reply owed to the first read was taken for the second";
}

TEST_F(SocketBackendTest, AnInterruptEndsATransferWaitingOnASilentSimulatorAtOnce)
{
    const auto socketPath = m_home.root() / "silent.sock";
    SilentPeer peer(socketPath);
    SimBackendSocket bus(socketPath, &MainLoop::post);
    ASSERT_EQ(kUsbOk, bus.connectResult());
    std::unique_ptr<UsbPort> port;
    ASSERT_EQ(kUsbOk, bus.open(bus.devices().at(0), &port));
    std::uint8_t buffer[13] = {};
    // the system clock: without the interrupt the read would wait its whole minute
    const auto before = std::chrono::steady_clock::now();
    // The future is fetched in the capture, before the read starts; the thread then interrupts
    // only once the peer holds the request, so the read is stopped while it waits and not before.
    std::thread stopper([&bus, arrived = peer.firstRequest()]() mutable {
        arrived.wait();
        bus.interrupt();
    });
    const UsbTransfer t = port->bulkRead(buffer, 60000);
    stopper.join();
    // An interrupt ends in NoDevice, not Cancelled, and it lasts: the write below fails in the
    // same way.
    EXPECT_EQ(UsbStatus::NoDevice, t.status);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);
    EXPECT_EQ(UsbStatus::NoDevice, port->bulkWrite(buffer, 60000).status);
}

std::vector<std::uint8_t> commandBlock(std::uint8_t op)
{
    // Byte 0 marks a command and byte 19 holds the operation code; the rest stays zero. The status
    // block that answers it starts with 'S'.
    std::vector<std::uint8_t> block(lv::sim::kCommandBlockSize, 0);
    block[0] = 'C';
    block[19] = op;
    return block;
}

TEST_F(SocketBackendTest, ACancelEndsTransfersWaitingOnASilentScannerButNoneItAnswersAtOnce)
{
    // the scanner takes its first READ in and then answers nothing more
    SilentScanner silent = silentAfterFirstRead();
    ASSERT_TRUE(silent.server);
    auto& scanner = silent.device;
    auto& server = silent.server;
    SimBackendSocket bus(silent.socketPath, &MainLoop::post);
    std::unique_ptr<UsbPort> port;
    ASSERT_EQ(kUsbOk, bus.open(bus.devices().at(0), &port));

    // Raised before any transfer. The command and its status must still go through, since the
    // scanner answers both at once and a cancel only ends transfers that have to wait.
    port->cancelTransfers();
    std::uint8_t status[lv::sim::kStatusBlockSize] = {};
    const UsbTransfer command = port->bulkWrite(commandBlock(0x00), 20000);  // TEST UNIT READY
    EXPECT_EQ(UsbStatus::Ok, command.status);
    EXPECT_EQ(lv::sim::kCommandBlockSize, command.transferred);
    const UsbTransfer answer = port->bulkRead(status, 20000);
    EXPECT_EQ(UsbStatus::Ok, answer.status) << "a transfer answered at once was cut short";
    EXPECT_EQ(sizeof status, answer.transferred);
    EXPECT_EQ('S', status[0]);

    // The first READ. The scanner accepts the command block itself and is silent from then on, so
    // each read after this one has to wait.
    EXPECT_EQ(UsbStatus::Ok, port->bulkWrite(commandBlock(0x28), 20000).status);
    // cancelled before it started
    EXPECT_EQ(UsbStatus::Cancelled, port->bulkRead(status, 60000).status);

    // cancelled while it waits: without the cancel this read would wait its whole minute
    port->resumeTransfers();
    // Switched on only now, so the stopper sees no transfers from before. An IN transfer recorded
    // as timed out tells it that the read below has reached the scanner and found no answer.
    scanner->recordTraffic(true);
    std::thread stopper([&] {
        for (bool waiting = false; !waiting;) {
            std::this_thread::sleep_for(1ms);
            for (const lv::sim::Transfer& t : scanner->takeTraffic()) {
                waiting = waiting || (!t.out && t.status == lv::sim::UsbStatus::Timeout);
            }
        }
        port->cancelTransfers();
    });
    const UsbTransfer cut = port->bulkRead(status, 60000);
    stopper.join();
    EXPECT_EQ(UsbStatus::Cancelled, cut.status);
    EXPECT_EQ(0u, cut.transferred);
    // The cancel stays in force until resumeTransfers(), so a new transfer that would have to wait
    // ends the same way.
    EXPECT_EQ(UsbStatus::Cancelled, port->bulkWrite(commandBlock(0x00), 60000).status);

    // resumed, a transfer waits its time-out again
    port->resumeTransfers();
    {
        lv::test::ManualClock clock;
        lv::test::ScopedClock scoped(clock);
        const auto before = clock.monotonicNow();
        EXPECT_EQ(UsbStatus::Timeout, port->bulkRead(status, 500).status);
        EXPECT_GE(clock.monotonicNow() - before, 500ms);
    }
    // The message is evaluated only when the check fails, so front() is not reached with a count
    // of zero.
    EXPECT_EQ(0u, scanner->violationCount()) << scanner->violations().front();
    server->stop();
}

TEST_F(SocketBackendTest, WithATimeOutDivisorATransferToASilentScannerGivesUpSooner)
{
    SilentScanner silent = silentAfterFirstRead();
    ASSERT_TRUE(silent.server);
    // The last argument divides the time-outs: 20000 ms by 20 leaves 1000 ms, which is why both
    // transfers below must end after 1 s and before 2 s.
    SimBackendSocket bus(silent.socketPath, &MainLoop::post, 20);
    std::unique_ptr<UsbPort> port;
    ASSERT_EQ(kUsbOk, bus.open(bus.devices().at(0), &port));
    std::uint8_t status[lv::sim::kStatusBlockSize] = {};
    ASSERT_EQ(UsbStatus::Ok, port->bulkWrite(commandBlock(0x00), 20000).status);
    ASSERT_EQ(UsbStatus::Ok, port->bulkRead(status, 20000).status);  // answered at once
    EXPECT_EQ('S', status[0]);
    ASSERT_EQ(UsbStatus::Ok, port->bulkWrite(commandBlock(0x28), 20000).status);

    lv::test::ManualClock clock;
    lv::test::ScopedClock scoped(clock);
    // Both directions are tried because a silent scanner takes no further commands either, and the
    // divisor has to shorten writes as well as reads.
    for (const bool in : {true, false}) {
        SCOPED_TRACE(in ? "read" : "write");
        const auto before = clock.monotonicNow();
        const UsbTransfer t =
            in ? port->bulkRead(status, 20000) : port->bulkWrite(commandBlock(0x00), 20000);
        EXPECT_EQ(UsbStatus::Timeout, t.status);
        EXPECT_EQ(0u, t.transferred);
        EXPECT_GE(clock.monotonicNow() - before, 1s);
        EXPECT_LT(clock.monotonicNow() - before, 2s);
    }
    silent.server->stop();
}

TEST_F(SocketBackendTest, ACancelEndsATransferWhoseReplyNeverComesAndItsLateReplyIsDropped)
{
    const auto socketPath = m_home.root() / "silent.sock";
    SilentPeer peer(socketPath);
    SimBackendSocket bus(socketPath, &MainLoop::post);
    std::unique_ptr<UsbPort> port;
    ASSERT_EQ(kUsbOk, bus.open(bus.devices().at(0), &port));
    std::uint8_t buffer[13] = {};
    // Cancels only after the peer has the request, so a reply is really owed when the read ends.
    // That reply comes with the next read and must not be taken for its data.
    std::thread stopper([&port, arrived = peer.firstRequest()]() mutable {
        arrived.wait();
        port->cancelTransfers();
    });
    const UsbTransfer t = port->bulkRead(buffer, 60000);  // the system clock: a minute
    stopper.join();
    EXPECT_EQ(UsbStatus::Cancelled, t.status);
    // Unlike an interrupt, a cancel can be lifted, and the port is usable again. Without this call
    // the next read would end as Cancelled while it waits.
    port->resumeTransfers();
    const UsbTransfer next = port->bulkRead(buffer, 20000);
    ASSERT_EQ(UsbStatus::Ok, next.status);
    EXPECT_EQ('B', buffer[0]) << "the reply owed to the cancelled read was taken for the next";
}

// One asynchronous transfer of a USB library as the test plays it: it completes at the
// completeAt-th wait for events (0: only when cancelled), and the cancel flag is raised at
// the cancelAt-th wait (0: never), as a stop arriving from another thread would.
class ScriptedAsyncTransfer final : public UsbAsyncTransfer
{
public:
    ScriptedAsyncTransfer(std::atomic<bool>& cancelFlag, UsbStatus submitStatus, int completeAt,
                          UsbTransfer outcome, int cancelAt)
        : m_flag(cancelFlag),
          m_submitStatus(submitStatus),
          m_completeAt(completeAt),
          m_outcome(outcome),
          m_cancelAt(cancelAt)
    {
    }
    UsbStatus submit() override { return m_submitStatus; }
    bool waitEvents(std::chrono::milliseconds wait) override
    {
        ++waits;
        // Moves the test's clock by one step, which is what lets runUsbAsyncTransfer() see that
        // the transfer has waited long enough to be cancelled.
        lv::clock().sleepFor(wait);
        // The flag goes up inside this wait, but the caller looks at it only after the wait
        // returns; cancel() follows then, and the transfer ends in the wait after that.
        if (waits == m_cancelAt) {
            m_flag = true;
        }
        if (cancels > 0 && !m_done) {
            m_done = true;  // the library ends a cancelled transfer with its next events
            // Only the status changes. The bytes already moved stay in the outcome, so a cancelled
            // transfer can still report 512.
            m_outcome.status = UsbStatus::Cancelled;
        }
        // The count is at least 1 by now, so a completeAt of 0 never matches and only a cancel can
        // end the transfer.
        if (waits == m_completeAt) {
            m_done = true;
        }
        return m_done;
    }
    void cancel() override { ++cancels; }
    UsbTransfer result() const override { return m_outcome; }

    int waits = 0;
    int cancels = 0;

private:
    // The very flag that the test also passes to runUsbAsyncTransfer(), so raising it here looks
    // to that function like a stop from outside.
    std::atomic<bool>& m_flag;
    UsbStatus m_submitStatus;
    int m_completeAt;
    UsbTransfer m_outcome;
    int m_cancelAt;
    bool m_done = false;
};

TEST(UsbAsyncTransfer, AStopCancelsOnlyATransferThatWaitsAndAwaitsItsEnd)
{
    struct Case
    {
        const char* name;
        bool cancelledBefore;
        UsbStatus submitStatus;
        int completeAt;
        UsbTransfer outcome;
        int cancelAt;
        UsbTransfer expected;
        int cancels;
        int waits;
    };
    // In "cancelled_before_it_waits" the first wait uses up one step, cancel() follows, and the
    // second wait ends it: one cancel, two waits. In the next row the flag rises in wait 5 and
    // wait 6 ends the transfer. "not_started" fails in submit(), so nothing is waited for or
    // cancelled and the submit status comes back, not the cancel.
    const Case cases[] = {
        {"answered_at_once_while_cancelled",
         true,
         UsbStatus::Ok,
         1,
         {UsbStatus::Ok, 13},
         0,
         {UsbStatus::Ok, 13},
         0,
         1},
        {"cancelled_before_it_waits",
         true,
         UsbStatus::Ok,
         0,
         {UsbStatus::Ok, 0},
         0,
         {UsbStatus::Cancelled, 0},
         1,
         2},
        {"stop_while_it_waits_keeps_the_bytes_moved",
         false,
         UsbStatus::Ok,
         0,
         {UsbStatus::Ok, 512},
         5,
         {UsbStatus::Cancelled, 512},
         1,
         6},
        {"no_stop_runs_to_the_library_time_out",
         false,
         UsbStatus::Ok,
         40,
         {UsbStatus::Timeout, 0},
         0,
         {UsbStatus::Timeout, 0},
         0,
         40},
        {"not_started",
         true,
         UsbStatus::NoDevice,
         0,
         {UsbStatus::Ok, 0},
         0,
         {UsbStatus::NoDevice, 0},
         0,
         0},
    };
    lv::test::ManualClock clock;
    lv::test::ScopedClock scoped(clock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new flag for each row, as a scripted transfer may raise it and the next row must start
        // from its own setting.
        std::atomic<bool> cancelled{c.cancelledBefore};
        ScriptedAsyncTransfer transfer(cancelled, c.submitStatus, c.completeAt, c.outcome,
                                       c.cancelAt);
        const UsbTransfer t = runUsbAsyncTransfer(transfer, cancelled);
        EXPECT_EQ(c.expected.status, t.status);
        EXPECT_EQ(c.expected.transferred, t.transferred);
        EXPECT_EQ(c.cancels, transfer.cancels);
        EXPECT_EQ(c.waits, transfer.waits);
    }
}

TEST(SocketBackend, ANoSimulatorPathGivesNoDevice)
{
    lv::test::TempHome home;
    // Construction does not fail without a simulator; the outcome is kept for connectResult(), and
    // the device list is simply empty.
    SimBackendSocket bus(home.root() / "absent.sock", &MainLoop::post);
    EXPECT_EQ(kUsbNoDevice, bus.connectResult());
    EXPECT_TRUE(bus.devices().empty());
}

TEST(LibusbBackend, WalksTheDeviceListWithoutFindingAScannerHere)
{
    LibusbBackend bus(&MainLoop::post);
    const std::uint16_t vendor = usbVendorId();
    for (const UsbDeviceInfo& d : bus.devices()) {
        // The test relies on a machine without a scanner attached; the message says so, since a
        // failure here points to the set-up of the machine.
        EXPECT_NE(vendor, d.vendorId) << "a scanner is plugged into this machine";
    }
    std::unique_ptr<UsbPort> port;
    // The description is made up rather than taken from devices(), so open() has to find out for
    // itself that nothing matches, and must leave `port` empty.
    EXPECT_EQ(kUsbNoDevice, bus.open({vendor, 0x1096, 0x14100000, true}, &port));
    EXPECT_FALSE(port);
}

}  // namespace
