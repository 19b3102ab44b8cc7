// The main thread's event loop: running it, handing work to it and delayed calls.
#pragma once

#include <chrono>
#include <functional>

namespace lv::plat {

/// The process's main loop. It is the event loop of the application object, which the
/// program's main() (or a test) creates before any other thread posts; the thread that
/// created it is the main thread. Every task runs on the main thread, one at a time, in
/// the order posted; an exception leaving a task is reported and swallowed.
class MainLoop
{
public:
    using Task = std::function<void()>;

    MainLoop() = delete;

    /// Runs the loop until quit(); returns quit()'s code. Main thread only.
    static int run();
    /// Makes run() return code. Any thread. Windows and questions still open end without an
    /// answer, and loops started from now on return at once, until run() runs again.
    static void quit(int code = 0);
    /// Whether quit() was called since run() last started: the program is ending, and code
    /// that goes on after a window closed unanswered should not open another one. Every
    /// library of the process sees the same answer (it is kept with the application object).
    /// Main thread only.
    static bool ending();
    /// True on the main thread; false on every thread while no application object exists.
    static bool isMainThread();

    /// Queues task behind the events already waiting and returns at once, also on the main
    /// thread. Any thread. False (task dropped, reported once) without an application object.
    static bool post(Task task);
    /// Runs task on the main thread and returns once it has run: inline on the main thread,
    /// otherwise the caller waits, so the main loop must be turning. Any thread.
    static bool postAndWait(Task task);
    /// Runs task on the main thread once delay has passed. A zero delay runs it once the
    /// waiting events have been handled. Any thread.
    static bool callAfter(std::chrono::milliseconds delay, Task task);

    /// Handles events until done() is true or limit has passed; true when done() became
    /// true. Main thread only (false elsewhere). For waits that must keep the loop turning.
    static bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
};

}  // namespace lv::plat
