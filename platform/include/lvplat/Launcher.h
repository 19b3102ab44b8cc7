// Starting other programs with an argument vector (never through a shell), and watching the
// ones started for other applications so their launch and termination can be reported.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lv::plat {

struct LaunchRequest
{
    /// argv[0] is the program: a path, or a bare name looked up in PATH. Every element
    /// reaches the program as one argument, exactly as given.
    std::vector<std::string> argv;
    std::string identity;   // reported with the events (an application's bundle id)
    std::string reference;  // the launcher's reference value, reported with the events
    std::string location;   // the application's folder or desktop entry, reported as well
    /// The program's environment names this process (kLauncherPidVariable), so that it can
    /// tell that it was started from here and whether this process is still there.
    bool namesLauncher = false;
};

/// The environment variable through which a program started with namesLauncher learns the
/// process number of the program that started it.
inline constexpr const char* kLauncherPidVariable = "LUMIVANE_LAUNCHER_PID";

/// Whether this process was started with namesLauncher by a program that is still there:
/// kLauncherPidVariable names this process's parent. False for a program started any other
/// way (by hand, by a program that did not name itself, or by a child that inherited the
/// variable), and once the program that started it has ended (the process then has another
/// parent). Thread-safe.
[[nodiscard]] bool startedByLauncherStillThere();

struct ProcessEvent
{
    enum class Kind
    {
        Launched,
        Terminated,
    };
    Kind kind = Kind::Launched;
    int pid = 0;
    std::string identity;
    std::string reference;
    std::string location;
    int exitStatus = 0;  // Terminated: the exit code, or 128 + signal number
};

using ProcessEventHandler = std::function<void(const ProcessEvent&)>;

/// Where launch and termination are reported; null stops the reports. Launched is reported
/// on the launching thread before launchWatched returns, Terminated on a watcher thread:
/// the handler posts to the main loop itself when it needs the main thread. Thread-safe.
void setProcessEventHandler(ProcessEventHandler handler);

/// Starts the program and watches it. 0 with *pid set, -50 empty argv, -43 missing program,
/// -54 not executable, -4960 other failure. The child starts with default signal handling
/// and an empty signal mask, whatever this process uses.
[[nodiscard]] std::int32_t launchWatched(const LaunchRequest& request, int* pid);

/// Whether a program started by launchWatched for the application at `location` (its folder
/// or desktop entry, as the request named it) still runs. Thread-safe.
[[nodiscard]] bool launchedApplicationRunning(const std::string& location);

/// Starts the program and waits for it (a helper that ends by itself). 0 with its exit status
/// (or 128 + signal) in *exitStatus, or the codes of launchWatched.
[[nodiscard]] std::int32_t runAndWait(const std::vector<std::string>& argv, int* exitStatus);

/// Starts the program without waiting for it (a helper such as xdg-open, which may keep a
/// browser in the foreground until the user closes it). A thread of its own reaps it and then
/// calls `ended` there with its exit status (128 + signal, -1 when it could not be waited).
/// 0, or the codes of launchWatched when it could not be started (`ended` is not called).
[[nodiscard]] std::int32_t launchDetached(const std::vector<std::string>& argv,
                                          std::function<void(int exitStatus)> ended);

/// The end of a helper started by startHelper, set once by its watcher thread. Thread-safe.
class HelperExit
{
public:
    explicit HelperExit(int pid = 0) : m_pid(pid) {}
    bool exited() const;
    /// The exit code, or 128 + signal number; -1 while it runs.
    int exitStatus() const;
    /// Waits at most `limit` for the end; true once it has ended.
    bool waitFor(std::chrono::milliseconds limit) const;
    /// Asks a helper that still runs to end (SIGTERM); nothing once it has ended.
    void terminate() const;
    /// Recorded by the watcher thread: the helper has ended but is not reaped yet (its
    /// process number cannot be reused), then its status once reaped.
    void setEnding();
    void setEnded(int status);

private:
    int m_pid;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_ended;
    bool m_ending = false;  // guarded by m_mutex
    bool m_exited = false;  // guarded by m_mutex
    int m_status = -1;      // guarded by m_mutex
};

/// Starts a helper that may hand over to a program running in its foreground (xdg-email
/// keeps a mail client's first window open until the client quits), so nobody waits for it
/// here: a watcher thread records its end in *exit. 0, or the codes of launchWatched.
[[nodiscard]] std::int32_t startHelper(const std::vector<std::string>& argv,
                                       std::shared_ptr<const HelperExit>* exit);

}  // namespace lv::plat
