// Helper programs that work for this process over a socket of their own: started with an
// argument vector, never outliving the thread that started them, killed and reaped by their
// owner. The worker's side is at the end of this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lv::plat {

/// The descriptor on which a worker program finds its socket.
inline constexpr int kWorkerSocket = 3;

/// One worker program. Not thread-safe: one owner thread starts it, talks to it and ends it.
class WorkerProcess
{
public:
    WorkerProcess() = default;
    /// Kills and reaps the worker when it still runs.
    ~WorkerProcess();
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    /// Starts `program` (a full path) with `args` after it, and with `environment` entries
    /// ("NAME=value") set over this process's. Its standard input is empty, its standard
    /// output and error are this process's, descriptor kWorkerSocket is its end of the
    /// socket, and it ends when the calling thread does. 0, -43 missing program, -54 not
    /// executable, -108 no socket, -4960 other failure.
    [[nodiscard]] std::int32_t start(const std::filesystem::path& program,
                                     const std::vector<std::string>& args,
                                     const std::vector<std::string>& environment);
    bool running() const { return m_pid > 0; }
    long processId() const { return m_pid; }

    /// Sends every byte; false when the worker is gone (never a signal).
    bool send(const void* data, std::size_t size);
    /// Appends what the worker has sent, without waiting. False once the worker has closed
    /// its socket or ended (after the bytes it sent before are appended).
    bool receive(std::string* inbox);

    /// Ends the worker at once and reaps it. Its exit status (128 + signal number), -1 when
    /// none ran.
    int kill();
    /// Closes the socket, so that a worker reading it sees its end, and gives the worker up
    /// to `ms` milliseconds to end by itself before killing it. Its exit status as kill().
    int finish(int ms);

private:
    friend std::vector<std::size_t> waitForWorkers(const std::vector<WorkerProcess*>&, int);
    int reap();
    long m_pid = 0;
    int m_socket = -1;
};

/// Waits up to `ms` milliseconds (-1: without limit) until a worker has something to read
/// or has closed its socket. The indexes of those, in order; empty when the time ran out.
std::vector<std::size_t> waitForWorkers(const std::vector<WorkerProcess*>& workers, int ms);

/// Processors this process may run on (at least 1).
int usableProcessors();

// ---- in the worker program ----

/// Ends this process when the thread that started it ends; a worker program calls it first.
/// False when it was not started by WorkerProcess::start or its parent has already gone.
bool endWithParent();
/// Reads exactly `size` bytes from the worker socket. False at its end or on an error.
bool readFromParent(void* data, std::size_t size);
/// Writes every byte to the worker socket. False when the parent is gone.
bool writeToParent(const void* data, std::size_t size);

}  // namespace lv::plat
