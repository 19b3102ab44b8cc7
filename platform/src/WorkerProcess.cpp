// Worker programs over a Unix socket pair.
//
// Notes
//   (1) Both ends of the pair are close-on-exec, so no other child of this process holds a
//       worker's socket open: a worker that ends is seen at once as the end of its socket.
//   (2) The worker asks the kernel to kill it when the thread that started it ends
//       (PR_SET_PDEATHSIG), and checks that this thread had not ended before it asked: a
//       parent killed outright leaves no worker behind.
//   (3) Writes to a socket whose reader is gone fail with EPIPE instead of raising SIGPIPE,
//       which would end the whole parent.
#include "lvplat/WorkerProcess.h"

#include "Spawn.h"

#include "lvplat/OsErrors.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lv::plat {

namespace {

// Carries the parent's process id from start() to endWithParent() in the worker.
constexpr const char* kParentVariable = "LV_WORKER_PARENT";

// Setting the descriptor to -1 makes a second call harmless; otherwise it could close a number
// that has been given out again.
void closeQuietly(int& fd)
{
    if (fd >= 0) {
        (void)::close(fd);
        fd = -1;
    }
}

// This process's environment with `overrides` set over it.
std::vector<std::string> environmentWith(const std::vector<std::string>& overrides)
{
    // An entry without `=` is all name, since substr then takes the whole string.
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> out;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string entry(*e);
        bool replaced = false;
        for (const std::string& o : overrides) {
            // Inherited entries are dropped, not just followed by the new ones, because getenv
            // returns the first match.
            replaced = replaced || nameOf(o) == nameOf(entry);
        }
        if (!replaced) {
            out.push_back(entry);
        }
    }
    out.insert(out.end(), overrides.begin(), overrides.end());
    return out;
}

// Goes on after partial sends and signals until all is sent. After false, part of the data may
// already have gone out. A size of 0 succeeds without a call.
bool sendAll(int fd, const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// Kills a worker that still runs and waits for it, so none is left behind as a zombie.
WorkerProcess::~WorkerProcess() { (void)kill(); }

// The members are set at the very end, so a failed start leaves the object as it was. Each early
// return closes the descriptors opened up to there.
std::int32_t WorkerProcess::start(const std::filesystem::path& program,
                                  const std::vector<std::string>& args,
                                  const std::vector<std::string>& environment)
{
    if (running() || program.empty()) {
        return os::paramErr;
    }
    int pair[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        return os::memFullErr;
    }
    int child = pair[1];
    if (child == kWorkerSocket) {
        // duplicating a descriptor onto itself would keep its close-on-exec flag
        const int moved = ::fcntl(child, F_DUPFD_CLOEXEC, kWorkerSocket + 1);
        closeQuietly(child);
        child = moved;
    }
    if (child < 0) {
        closeQuietly(pair[0]);
        return os::memFullErr;
    }
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        closeQuietly(pair[0]);
        closeQuietly(child);
        return os::genericFailure;
    }
    (void)posix_spawn_file_actions_adddup2(&actions, child, kWorkerSocket);
    (void)posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> overrides = environment;
    // getpid is called here, before the spawn, so it names this process; the worker compares it
    // with its own parent id.
    overrides.push_back(std::string(kParentVariable) + "=" + std::to_string(::getpid()));
    const std::vector<std::string> env = environmentWith(overrides);
    pid_t pid = 0;
    const std::int32_t rc = detail::spawnProcess(argv, &actions, &pid, &env);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its copy of the worker's end: while it stayed open, the end of the
    // worker would not show on pair[0].
    closeQuietly(child);
    if (rc != os::noErr) {
        closeQuietly(pair[0]);
        return rc;
    }
    m_pid = pid;
    m_socket = pair[0];
    return os::noErr;
}

bool WorkerProcess::send(const void* data, std::size_t size)
{
    return m_socket >= 0 && sendAll(m_socket, data, size);
}

// Takes all that has arrived without waiting. True means the socket is still open, false that it
// ended or failed; bytes read before the end are in `inbox` even then.
bool WorkerProcess::receive(std::string* inbox)
{
    if (m_socket < 0) {
        return false;
    }
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::recv(m_socket, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            inbox->append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// Waits without a limit, so the worker has to be ending already. The members are reset even when
// waitpid fails, which gives -1. An exit code of 3 returns 3, and death by SIGKILL returns 128 + 9
// = 137.
int WorkerProcess::reap()
{
    int status = 0;
    pid_t r = 0;
    do {
        r = ::waitpid(static_cast<pid_t>(m_pid), &status, 0);
    } while (r < 0 && errno == EINTR);
    m_pid = 0;
    closeQuietly(m_socket);
    if (r < 0) {
        return -1;
    }
    return WIFEXITED(status)     ? WEXITSTATUS(status)
           : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                 : -1;
}

int WorkerProcess::kill()
{
    if (!running()) {
        closeQuietly(m_socket);
        return -1;
    }
    (void)::kill(static_cast<pid_t>(m_pid), SIGKILL);
    // SIGKILL can't be caught or ignored, so this wait comes to an end.
    return reap();
}

// Shutting down the sending side lets a worker in readFromParent see the end of its input while
// its last output can still arrive. One that hasn't closed its socket after `ms` milliseconds is
// killed.
int WorkerProcess::finish(int ms)
{
    if (!running()) {
        return -1;
    }
    (void)::shutdown(m_socket, SHUT_WR);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::string rest;
    // Output is read and dropped, because a worker blocked on a full socket would never get to its
    // end.
    while (receive(&rest)) {
        rest.clear();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return kill();
        }
        // The result doesn't matter: after data, a signal or a timeout the loop reads again and
        // works out the time left.
        pollfd p{m_socket, POLLIN, 0};
        (void)::poll(&p, 1, static_cast<int>(left.count()));
    }
    return reap();  // its socket closed: it has ended or is ending
}

// Returns the indices of the workers with something to read. An entry that is null or has no
// socket gets descriptor -1, which poll skips, so positions still match: of {A, null, C} with C
// ready the result is {2}. A timeout gives an empty list.
std::vector<std::size_t> waitForWorkers(const std::vector<WorkerProcess*>& workers, int ms)
{
    std::vector<pollfd> fds;
    fds.reserve(workers.size());
    for (const WorkerProcess* w : workers) {
        fds.push_back(pollfd{w != nullptr ? w->m_socket : -1, POLLIN, 0});
    }
    int n = 0;
    do {
        n = ::poll(fds.data(), fds.size(), ms);
    } while (n < 0 && errno == EINTR);
    std::vector<std::size_t> ready;
    for (std::size_t i = 0; n > 0 && i < fds.size(); ++i) {
        // A hang-up or an error counts as ready too, so that the caller's next receive() finds out
        // that the worker has ended.
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            ready.push_back(i);
        }
    }
    return ready;
}

// The affinity mask comes first: a process held to 2 of 8 processors gets 2. The call fails where
// the system has more processors than cpu_set_t can hold; then the number online serves, and at
// least 1.
int usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return CPU_COUNT(&set);
    }
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

// The order matters: a parent that ends after the request takes the worker with it, and one that
// ended before it shows as a different getppid. A missing or unreadable variable gives 0 and so
// false.
bool endWithParent()
{
    (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const char* parent = std::getenv(kParentVariable);
    const long id = parent != nullptr ? std::strtol(parent, nullptr, 10) : 0;
    return id > 0 && ::getppid() == static_cast<pid_t>(id);
}

// Blocks until exactly `size` bytes are there. The end of the socket gives false even in the
// middle of a record, with the buffer partly filled.
bool readFromParent(void* data, std::size_t size)
{
    auto* p = static_cast<std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::read(kWorkerSocket, p, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool writeToParent(const void* data, std::size_t size)
{
    return sendAll(kWorkerSocket, data, size);
}

}  // namespace lv::plat
