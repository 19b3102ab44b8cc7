// posix_spawn with an argument vector, and one watcher thread per launched child.
#include "lvplat/Launcher.h"

#include "Spawn.h"

#include "lvplat/OsErrors.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace lv::plat {

using detail::spawnProcess;
using detail::waitForExit;

namespace {

// What the watcher threads share. The threads are not joined and may still be reaping a
// child while the process exits, so this is made once and never destroyed: exit handlers
// must not free it under a watcher that is about to report.
struct WatchState
{
    std::mutex handlerMutex;
    ProcessEventHandler handler;  // guarded by handlerMutex
    std::mutex runningMutex;
    std::multiset<std::string> running;  // locations of watched children still running
};

WatchState& watchState()
{
    static WatchState* const state = new WatchState;
    return *state;
}

void report(const ProcessEvent& event)
{
    ProcessEventHandler handler;
    {
        std::lock_guard lock(watchState().handlerMutex);
        handler = watchState().handler;
    }
    if (handler) {
        handler(event);
    }
}

// One spelling per place: "a/./b.app/" and "a/b.app" are the same application.
std::string locationKey(const std::string& location)
{
    std::string key = std::filesystem::path(location).lexically_normal().string();
    while (key.size() > 1 && key.back() == '/') {
        key.pop_back();
    }
    return key;
}

// Reaps a child started without waiting on a thread of its own, which lives as long as the
// child (not joined: a helper may run as long as the user keeps its window open, however
// long the caller stays interested). The end is noted in `state` before reaping, so
// HelperExit::terminate() never signals a reused process number; then the status is
// recorded and handed to `ended` on that thread.
void watchUntilEnd(pid_t child, std::shared_ptr<HelperExit> state,
                   std::function<void(int exitStatus)> ended)
{
    std::thread([child, state = std::move(state), ended = std::move(ended)] {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0 &&
               errno == EINTR) {
        }
        state->setEnding();
        const int status = waitForExit(child);
        state->setEnded(status);
        if (ended) {
            ended(status);
        }
    }).detach();
}

// This process's environment with kLauncherPidVariable naming this process (an inherited
// value replaced).
std::vector<std::string> environmentNamingThisProcess()
{
    const std::string prefix = std::string(kLauncherPidVariable) + "=";
    std::vector<std::string> environment;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) {
            environment.emplace_back(*e);
        }
    }
    environment.push_back(prefix + std::to_string(::getpid()));
    return environment;
}

}  // namespace

bool startedByLauncherStillThere()
{
    const char* value = std::getenv(kLauncherPidVariable);
    if (value == nullptr) {
        return false;
    }
    long pid = 0;
    const char* end = value + std::strlen(value);
    const auto [rest, ec] = std::from_chars(value, end, pid);
    // a process started by hand, or whose launcher has gone, has another parent (init, a
    // session's reaper); so has a child of ours that inherited the variable
    return ec == std::errc() && rest == end && pid > 1 && pid == static_cast<long>(::getppid());
}

bool launchedApplicationRunning(const std::string& location)
{
    if (location.empty()) {
        return false;
    }
    WatchState& state = watchState();
    std::lock_guard lock(state.runningMutex);
    return state.running.count(locationKey(location)) > 0;
}

void setProcessEventHandler(ProcessEventHandler handler)
{
    WatchState& state = watchState();
    std::lock_guard lock(state.handlerMutex);
    state.handler = std::move(handler);
}

std::int32_t launchWatched(const LaunchRequest& request, int* pid)
{
    if (pid) {
        *pid = 0;
    }
    pid_t child = 0;
    const std::vector<std::string> environment =
        request.namesLauncher ? environmentNamingThisProcess() : std::vector<std::string>{};
    const std::int32_t rc =
        spawnProcess(request.argv, nullptr, &child, request.namesLauncher ? &environment : nullptr);
    if (rc != os::noErr) {
        return rc;
    }
    if (pid) {
        *pid = child;
    }
    const std::string key =
        request.location.empty() ? std::string() : locationKey(request.location);
    if (!key.empty()) {
        WatchState& state = watchState();
        std::lock_guard lock(state.runningMutex);
        state.running.insert(key);
    }
    ProcessEvent event;
    event.kind = ProcessEvent::Kind::Launched;
    event.pid = child;
    event.identity = request.identity;
    event.reference = request.reference;
    event.location = request.location;
    report(event);

    // The watcher owns its copy of the event; it lives until the child ends, however long
    // that is, so it is not joined.
    event.kind = ProcessEvent::Kind::Terminated;
    std::thread([event, key]() mutable {
        event.exitStatus = waitForExit(event.pid);
        if (!key.empty()) {
            WatchState& state = watchState();
            std::lock_guard lock(state.runningMutex);
            const auto it = state.running.find(key);
            if (it != state.running.end()) {
                state.running.erase(it);
            }
        }
        report(event);
    }).detach();
    return os::noErr;
}

std::int32_t runAndWait(const std::vector<std::string>& argv, int* exitStatus)
{
    if (exitStatus) {
        *exitStatus = -1;
    }
    pid_t child = 0;
    const std::int32_t rc = spawnProcess(argv, nullptr, &child);
    if (rc != os::noErr) {
        return rc;
    }
    const int status = waitForExit(child);
    if (exitStatus) {
        *exitStatus = status;
    }
    return os::noErr;
}

std::int32_t launchDetached(const std::vector<std::string>& argv,
                            std::function<void(int exitStatus)> ended)
{
    pid_t child = 0;
    const std::int32_t rc = spawnProcess(argv, nullptr, &child);
    if (rc != os::noErr) {
        return rc;
    }
    watchUntilEnd(child, std::make_shared<HelperExit>(child), std::move(ended));
    return os::noErr;
}

bool HelperExit::exited() const
{
    std::lock_guard lock(m_mutex);
    return m_exited;
}

int HelperExit::exitStatus() const
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

bool HelperExit::waitFor(std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    return m_ended.wait_for(lock, limit, [this] { return m_exited; });
}

void HelperExit::terminate() const
{
    std::lock_guard lock(m_mutex);
    // not reaped yet while not ending: the number is still this helper's
    if (!m_ending && m_pid > 0) {
        (void)::kill(m_pid, SIGTERM);
    }
}

void HelperExit::setEnding()
{
    std::lock_guard lock(m_mutex);
    m_ending = true;
}

void HelperExit::setEnded(int status)
{
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
        m_status = status;
        m_exited = true;
    }
    m_ended.notify_all();
}

std::int32_t startHelper(const std::vector<std::string>& argv,
                         std::shared_ptr<const HelperExit>* exit)
{
    if (exit) {
        *exit = std::make_shared<HelperExit>();
    }
    pid_t child = 0;
    const std::int32_t rc = spawnProcess(argv, nullptr, &child);
    if (rc != os::noErr) {
        return rc;
    }
    auto state = std::make_shared<HelperExit>(child);
    if (exit) {
        *exit = state;
    }
    watchUntilEnd(child, std::move(state), nullptr);
    return os::noErr;
}

}  // namespace lv::plat
