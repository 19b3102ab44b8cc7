// posix_spawn with an argument vector, and one watcher thread per launched child.
#include "lvplat/Launcher.h"

#include "lvplat/OsErrors.h"

#include <cerrno>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace lv::plat {

namespace {

std::mutex g_handlerMutex;
ProcessEventHandler g_handler;  // guarded by g_handlerMutex

void report(const ProcessEvent& event)
{
    ProcessEventHandler handler;
    {
        std::lock_guard lock(g_handlerMutex);
        handler = g_handler;
    }
    if (handler) {
        handler(event);
    }
}

std::int32_t spawnCode(int err)
{
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            return os::fnfErr;
        case EACCES:
        case EPERM:
        case ENOEXEC:
            return os::permErr;
        default:
            return os::genericFailure;
    }
}

std::int32_t spawn(const std::vector<std::string>& args, pid_t* pid)
{
    if (args.empty() || args[0].empty()) {
        return os::paramErr;
    }
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) {
        return os::genericFailure;
    }
    // A child must not inherit what this process ignores or blocks (test limits, Qt).
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const bool searchPath = args[0].find('/') == std::string::npos;
    const int rc = searchPath ? posix_spawnp(pid, argv[0], nullptr, &attr, argv.data(), environ)
                              : posix_spawn(pid, argv[0], nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? os::noErr : spawnCode(rc);
}

int waitForExit(pid_t pid)
{
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        return -1;
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

}  // namespace

void setProcessEventHandler(ProcessEventHandler handler)
{
    std::lock_guard lock(g_handlerMutex);
    g_handler = std::move(handler);
}

std::int32_t launchWatched(const LaunchRequest& request, int* pid)
{
    if (pid) {
        *pid = 0;
    }
    pid_t child = 0;
    const std::int32_t rc = spawn(request.argv, &child);
    if (rc != os::noErr) {
        return rc;
    }
    if (pid) {
        *pid = child;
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
    std::thread([event]() mutable {
        event.exitStatus = waitForExit(event.pid);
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
    const std::int32_t rc = spawn(argv, &child);
    if (rc != os::noErr) {
        return rc;
    }
    const int status = waitForExit(child);
    if (exitStatus) {
        *exitStatus = status;
    }
    return os::noErr;
}

}  // namespace lv::plat
