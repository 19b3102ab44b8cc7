// The socket transport: a whole session between a host thread and the server thread, plug
// events, malformed frames and the peer check.
#include "Host.h"

#include "lvplat/SimSocketProtocol.h"
#include "lvsim/SocketServer.h"
#include "lvtest/ManualClock.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX has the program declare this itself. It is handed to posix_spawn below so that the
// simulator process inherits the test's environment.
extern char** environ;

namespace {

using namespace lv::sim;
using namespace lv::sim::test;
using namespace std::chrono_literals;

constexpr int kEventWaitMs = 10000;  // an upper bound only: events arrive at once

// Lets scanStack and transact, which are written against Pipes, run over a socket connection. The
// client is borrowed, so it must outlive this object.
class ClientPipes final : public Pipes
{
public:
    explicit ClientPipes(SocketClient& c) : m_client(c) {}
    UsbTransfer bulkOut(const Bytes& bytes) override { return m_client.bulkOut(bytes, 20000); }
    UsbTransfer bulkIn(std::uint8_t* buffer, std::size_t size) override
    {
        return m_client.bulkIn({buffer, size}, 20000);
    }

private:
    SocketClient& m_client;
};

// The member order matters: destruction runs in reverse, so the server goes before the device it
// refers to, and the temporary directory holding the socket goes last.
struct Served
{
    lv::test::TempHome home;
    std::unique_ptr<Device> device;
    std::unique_ptr<SocketServer> server;
    std::filesystem::path path;

    explicit Served(std::uint16_t product)
    {
        DeviceConfig config;
        config.productId = product;
        config.locationId = 0x14200000;
        device = Device::create(config);
        path = home.root() / "usb-sim.sock";
        std::string error;
        server = SocketServer::start(*device, path, &error);
        // The ASSERT macros return from the function, which a constructor does not allow. A failed
        // start is therefore only recorded here, and the test body runs on with a null server.
        EXPECT_TRUE(server) << error;
    }
};

TEST(SimSocket, SessionScansAStackEndToEnd)
{
    lv::test::ManualClock clock;
    lv::test::ScopedClock scoped(clock);
    Served s(0x11A2);
    Image front;
    Image back;
    ASSERT_TRUE(makePattern("text", 640, 880, &front, nullptr));
    ASSERT_TRUE(makePattern("gradient", 640, 880, &back, nullptr));
    // The second sheet has the faces of the first swapped, so the checks on page 1 below fail if
    // sheets are mixed up as well as if front and back are.
    s.device->addSheet(Sheet{front, back});
    s.device->addSheet(Sheet{back, front});
    std::string error;
    auto client = SocketClient::connect(s.path, &error);
    ASSERT_TRUE(client) << error;
    // The device's state reaches the client as an event, so one has to be taken in before
    // attached() and the ids are read.
    ASSERT_TRUE(client->pollEvents(kEventWaitMs));
    EXPECT_TRUE(client->attached());
    EXPECT_EQ(s.device->vendorId(), client->vendorId());
    EXPECT_EQ(0x11A2, client->productId());
    EXPECT_EQ(0x14200000u, client->locationId());

    ClientPipes pipes(*client);
    const ScanResult r = scanStack(pipes, Family::K270, 3, 200);
    EXPECT_TRUE(r.sense.empty());
    ASSERT_EQ(2u, r.pages.size());
    Image decoded;
    ASSERT_TRUE(decodeJpeg(r.pages[1].front, &decoded));
    // JPEG is lossy, so the decoded page is held to a small mean difference from the source and
    // not to equal pixels.
    EXPECT_LT(meanDifference(decoded, back), 3.0);
    ASSERT_TRUE(decodeJpeg(r.pages[1].back, &decoded));
    EXPECT_LT(meanDifference(decoded, front), 3.0);
    EXPECT_EQ(0u, s.device->violationCount()) << ::testing::PrintToString(s.device->violations());
}

TEST(SimSocket, PlugEventsReachTheHost)
{
    Served s(0x1096);
    auto client = SocketClient::connect(s.path, nullptr);
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->pollEvents(kEventWaitMs));
    ASSERT_TRUE(client->attached());

    s.device->detach();
    ASSERT_TRUE(client->pollEvents(kEventWaitMs));
    EXPECT_FALSE(client->attached());
    EXPECT_EQ(1u, client->detachCount());
    std::uint8_t buffer[13];
    // Once the detach event has been taken in, transfers in both directions and the stall request
    // all have to answer NoDevice, though the socket itself is still connected.
    EXPECT_EQ(UsbStatus::NoDevice, client->bulkOut(commandBlock({0, 0, 0, 0, 0, 0}), 100).status);
    EXPECT_EQ(UsbStatus::NoDevice, client->bulkIn(buffer, 100).status);
    EXPECT_EQ(UsbStatus::NoDevice, client->clearStall(Pipe::BulkIn));

    // The same client is used again without a new connect: plugging in and out must not cost the
    // host its connection.
    s.device->attach();
    ASSERT_TRUE(client->pollEvents(kEventWaitMs));
    EXPECT_TRUE(client->attached());
    ClientPipes pipes(*client);
    EXPECT_EQ(UsbStatus::Ok, transact(pipes, {0, 0, 0, 0, 0, 0}).usb);
}

// Connects without SocketClient, so that a test can send bytes of its own choosing. The caller
// owns the descriptor returned and closes it; -1 means that no connection was made.
int rawConnect(const std::filesystem::path& path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads until the server closes the connection; false if it stays open past the frames.
bool closedByServer(int fd)
{
    std::uint8_t buf[256];
    // Whatever the server sent before closing is read and dropped. Only the end of the stream or a
    // reset counts as closed; another recv error gives false.
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            return n == 0 || errno == ECONNRESET;  // reset: it closed with our bytes unread
        }
    }
}

TEST(SimSocket, MalformedFramesEndTheConnectionOnly)
{
    namespace wire = lv::plat::simwire;
    using wire::FrameType;
    // Each frame starts with eight bytes: the type first, and the payload length in the last four,
    // high byte first. So 0, 0, 0, 7 announces the seven bytes that follow, and 0x10, 0, 0, 0
    // announces 0x10000000 bytes, 256 MiB. That frame carries no payload at all, so the server has
    // to refuse it on the length alone.
    const Bytes kFrames[] = {
        {0x7E, 0, 0, 0, 0, 0, 0, 0},                             // unknown type
        {0x01, 0, 1, 0, 0, 0, 0, 4, 0, 0, 0, 0},                 // reserved byte set
        {0x02, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0},        // bulk-in request of 7 bytes
        {0x02, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0x7F, 0, 0, 0},  // bulk-in of 2 GiB
        {0x03, 0, 0, 0, 0, 0, 0, 1, 0x05},                       // no such endpoint
        {0x01, 0, 0, 0, 0x10, 0, 0, 0},                          // 256 MiB announced
        {0x83, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0},              // a reply sent by the host
    };
    Served s(0x1096);
    std::size_t expectedBad = 0;
    for (const Bytes& frame : kFrames) {
        SCOPED_TRACE(::testing::PrintToString(frame));
        const int fd = rawConnect(s.path);
        ASSERT_GE(fd, 0);
        // MSG_NOSIGNAL turns a write to a connection already closed into an error return; a
        // SIGPIPE would end the whole test program.
        ASSERT_EQ(static_cast<ssize_t>(frame.size()),
                  ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL));
        EXPECT_TRUE(closedByServer(fd));
        ::close(fd);
        ++expectedBad;
    }
    // the server goes on serving the next host
    auto client = SocketClient::connect(s.path, nullptr);
    ASSERT_TRUE(client);
    ClientPipes pipes(*client);
    EXPECT_EQ(0, transact(pipes, {0, 0, 0, 0, 0, 0}).status);
    // One count for each of the seven frames, and none added by the well-behaved host that came
    // after them.
    EXPECT_EQ(expectedBad, s.server->badFrames());
}

// The simulator process: its socket accepts a host as soon as the file is there, and a
// malformed frame a host sent counts as a protocol violation in its report and exit status.
TEST(SimProcess, ConnectsOnceTheSocketIsThereAndReportsAMalformedFrame)
{
    lv::test::TempHome home;
    const auto script = home.root() / "one.txt";
    std::ofstream(script) << "model 0x1096\n";
    const auto log = home.root() / "sim.log";
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        // A new name for each run, so the wait below cannot be satisfied by a socket file from the
        // run before.
        const auto path = home.root() / ("sim" + std::to_string(run) + ".sock");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 2 is the child's stderr. O_TRUNC empties the log at each run, so the report
        // read later holds this run's lines only.
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        const std::string exe = LVSIM_EXE;
        char* argv[] = {const_cast<char*>(exe.c_str()),    const_cast<char*>("--socket"),
                        const_cast<char*>(path.c_str()),   const_cast<char*>("--script"),
                        const_cast<char*>(script.c_str()), nullptr};
        pid_t child = 0;
        ASSERT_EQ(0, posix_spawn(&child, exe.c_str(), &actions, nullptr, argv, environ));
        posix_spawn_file_actions_destroy(&actions);
        // polls in real time: the simulator is a process of its own
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // Polling every millisecond makes the connect follow closely on the file's appearance,
        // which would expose a gap between creating the file and listening. If the deadline
        // passes, the connect below fails and reports it.
        while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        const int fd = rawConnect(path);
        // EXPECT and not ASSERT: returning here would leave the child running and never waited
        // for.
        EXPECT_GE(fd, 0) << "the socket file was there before the simulator listened";
        if (fd >= 0) {
            const Bytes unknownType = {0x7E, 0, 0, 0, 0, 0, 0, 0};
            EXPECT_EQ(8, ::send(fd, unknownType.data(), unknownType.size(), MSG_NOSIGNAL));
            EXPECT_TRUE(closedByServer(fd));
            ::close(fd);
        }
        ::kill(child, SIGTERM);
        int status = 0;
        ASSERT_EQ(child, ::waitpid(child, &status, 0));
        // SIGTERM must lead to an ordinary exit, not death by the signal, or there would be no
        // exit status to check. The log is read only after the wait, when the child has finished
        // writing.
        ASSERT_TRUE(WIFEXITED(status));
        std::stringstream report;
        report << std::ifstream(log).rdbuf();
        EXPECT_EQ(fd >= 0 ? 1 : 0, WEXITSTATUS(status)) << report.str();
        if (fd >= 0) {
            EXPECT_NE(std::string::npos, report.str().find("protocol violation: malformed"))
                << report.str();
            // The leading space keeps a count such as 11 from matching.
            EXPECT_NE(std::string::npos, report.str().find(" 1 protocol violations"))
                << report.str();
        }
    }
}

TEST(SimSocket, OtherUsersAreRefused)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    Served s(0x1096);
    ASSERT_EQ(0, ::chmod(s.path.c_str(), 0777));  // let the socket file itself through
    // The other user also needs search permission on the directory. Without it the connect would
    // fail in the file system and never reach the server's peer check.
    ASSERT_EQ(0, ::chmod(s.home.root().c_str(), 0755));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is changed first, because after setuid the process no longer has the right to
        // change it. The child leaves through _exit, so it does not run the parent's destructors
        // or the rest of the tests, and each exit code names the step that failed.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(3);
        }
        const int fd = rawConnect(s.path);
        if (fd < 0) {
            ::_exit(4);
        }
        std::uint8_t b;
        ::_exit(::recv(fd, &b, 1, 0) == 0 ? 0 : 5);  // closed without an Attached frame
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    // The counter is read in the parent, where the server thread runs; the child has only a copy
    // of the object.
    EXPECT_EQ(1u, s.server->refusedPeers());
}

TEST(SimSocket, OnlyStaleSocketFilesAreReplaced)
{
    lv::test::TempHome home;
    auto device = Device::create(DeviceConfig{});
    const auto plain = home.root() / "not-a-socket";
    std::ofstream(plain) << "keep me";
    std::string error;
    EXPECT_FALSE(SocketServer::start(*device, plain, &error));
    EXPECT_TRUE(std::filesystem::exists(plain));

    const auto path = home.root() / "sim.sock";
    SocketServer::start(*device, path, &error).reset();  // stop() removes its file
    EXPECT_FALSE(std::filesystem::exists(path));
    {
        // bind creates the file and close does not remove it, which leaves a socket file that
        // nobody listens on.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);  // a socket left by a crashed run
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        ASSERT_EQ(0, ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr));
        ::close(fd);
    }
    auto server = SocketServer::start(*device, path, &error);
    ASSERT_TRUE(server) << error;
    struct stat st
    {
    };
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    // The mask drops the file type bits. What remains must be read and write for the owner alone.
    EXPECT_EQ(0600u, st.st_mode & 0777);
}

}  // namespace
