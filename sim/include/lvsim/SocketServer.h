// The simulator's Unix socket: a server that lends one Device to one host at a time, and
// the matching client (used by tests; the host's simulator USB backend speaks the same
// frames, see lvplat/SimSocketProtocol.h).
#pragma once

#include "lvsim/Device.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

namespace lv::sim {

/// Serves a device on its own thread until stopped or destroyed. The device must outlive
/// the server.
class SocketServer
{
public:
    /// Binds (mode 0600) and listens at `path`. A stale socket file there is replaced;
    /// any other existing file is left alone and the start fails. Null with a message on
    /// failure.
    static std::unique_ptr<SocketServer> start(Device& device, const std::filesystem::path& path,
                                               std::string* error);
    ~SocketServer();
    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;

    /// Ends the connection and the thread, removes the socket file. Idempotent.
    void stop();

    /// Hosts turned away because they run as another user.
    std::size_t refusedPeers() const { return m_refused.load(); }
    /// Connections ended because of a malformed frame.
    std::size_t badFrames() const { return m_badFrames.load(); }

private:
    SocketServer(Device& device, int listenFd, int wakeRead, int wakeWrite,
                 std::filesystem::path path);
    void run();
    void serve(int fd);

    Device& m_device;
    const int m_listenFd;
    const int m_wakeRead;
    const int m_wakeWrite;
    const std::filesystem::path m_path;
    std::atomic<bool> m_stopping{false};
    std::mutex m_clientMutex;
    int m_clientFd = -1;  // guarded by m_clientMutex
    std::atomic<std::size_t> m_refused{0};
    std::atomic<std::size_t> m_badFrames{0};
    std::once_flag m_stopOnce;
    std::thread m_thread;
};

/// The host end of the socket. Not thread-safe: one thread talks to it at a time.
class SocketClient
{
public:
    static std::unique_ptr<SocketClient> connect(const std::filesystem::path& path,
                                                 std::string* error);
    ~SocketClient();
    SocketClient(const SocketClient&) = delete;
    SocketClient& operator=(const SocketClient&) = delete;

    /// As Device; a broken connection answers NoDevice from then on.
    UsbTransfer bulkOut(std::span<const std::uint8_t> bytes, unsigned timeoutMs);
    UsbTransfer bulkIn(std::span<std::uint8_t> buffer, unsigned timeoutMs);
    UsbStatus clearStall(Pipe pipe);

    /// Takes in the events that arrive within timeoutMs (0: only those already waiting).
    /// False when the connection is gone.
    bool pollEvents(int timeoutMs);

    bool attached() const { return m_attached; }
    std::uint16_t vendorId() const { return m_vendorId; }
    std::uint16_t productId() const { return m_productId; }
    std::uint32_t locationId() const { return m_locationId; }
    /// Detach events seen so far.
    std::size_t detachCount() const { return m_detaches; }

private:
    explicit SocketClient(int fd);
    bool request(std::uint8_t type, const std::vector<std::uint8_t>& payload,
                 std::uint8_t replyType, std::vector<std::uint8_t>* reply);
    bool readFrame(std::uint8_t* type, std::vector<std::uint8_t>* payload);
    void takeEvent(std::uint8_t type, const std::vector<std::uint8_t>& payload);
    void broken();

    int m_fd;
    bool m_attached = false;
    std::uint16_t m_vendorId = 0;
    std::uint16_t m_productId = 0;
    std::uint32_t m_locationId = 0;
    std::size_t m_detaches = 0;
};

}  // namespace lv::sim
