// posix_spawn with an argument vector, and one watcher thread per launched child.
#include "lvplat/Launcher.h"

#include "Spawn.h"

#include "lvplat/OsErrors.h"

#include <mutex>
#include <thread>

namespace lv::plat {

using detail::spawnProcess;
using detail::waitForExit;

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
    const std::int32_t rc = spawnProcess(request.argv, nullptr, &child);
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

}  // namespace lv::plat
