// The main loop over the Qt event loop of the application object.
//
// Tasks wait in a queue of our own; Qt only carries a plain wake-up event per task to an
// object on the main thread. The hand-over between threads therefore happens under our
// mutex, whatever Qt does inside, and no functor object is shared between threads.
#include "lvplat/MainLoop.h"

#include "lvplat/Errors.h"
#include "lvplat/SysLog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace lv::plat {

namespace {

constexpr std::chrono::milliseconds kRunUntilPoll{10};

struct TaskQueue
{
    std::mutex mutex;
    std::deque<MainLoop::Task> tasks;  // guarded by mutex
    QObject* waker = nullptr;          // guarded by mutex; lives on the main thread
};

TaskQueue& taskQueue()
{
    static TaskQueue queue;
    return queue;
}

// Each wake-up runs the oldest task, so tasks keep the order they were posted in.
void runNextTask()
{
    MainLoop::Task task;
    {
        TaskQueue& queue = taskQueue();
        std::lock_guard lock(queue.mutex);
        if (queue.tasks.empty()) {
            return;
        }
        task = std::move(queue.tasks.front());
        queue.tasks.pop_front();
    }
    lv::guardVoid("MainLoop task", task);
}

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Receives the wake-ups on the main thread.
class Waker final : public QObject
{
public:
    bool event(QEvent* e) override
    {
        if (e->type() != kWakeEvent) {
            return QObject::event(e);
        }
        runNextTask();
        return true;
    }
};

void reportNoApplication()
{
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true)) {
        console().write(SysLogPriority::Warning, "MainLoop: no application object; task dropped");
    }
}

// Kept as a property of the application object, which every library loaded into the process
// shares, rather than in a variable of this library, of which each loaded bundle has a copy.
constexpr const char* kEndingProperty = "lvMainLoopEnding";

void endLoop(int code)
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->setProperty(kEndingProperty, true);
    }
    QCoreApplication::exit(code);
}

}  // namespace

int MainLoop::run()
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->setProperty(kEndingProperty, false);
    }
    return QCoreApplication::exec();
}

void MainLoop::quit(int code)
{
    if (isMainThread()) {
        endLoop(code);
        return;
    }
    post([code] { endLoop(code); });
}

bool MainLoop::ending()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && isMainThread() && app->property(kEndingProperty).toBool();
}

bool MainLoop::isMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

bool MainLoop::post(Task task)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        reportNoApplication();
        return false;
    }
    QObject* waker = nullptr;
    {
        TaskQueue& queue = taskQueue();
        std::lock_guard lock(queue.mutex);
        if (queue.waker == nullptr) {
            // Made by whichever thread posts first and handed to the main thread. It stays
            // for the life of the process, as the queue does.
            queue.waker = new Waker;
            queue.waker->moveToThread(app->thread());
        }
        waker = queue.waker;
        queue.tasks.push_back(std::move(task));
    }
    QCoreApplication::postEvent(waker, new QEvent(kWakeEvent));
    return true;
}

bool MainLoop::postAndWait(Task task)
{
    if (isMainThread()) {
        lv::guardVoid("MainLoop task", task);
        return true;
    }
    struct Done
    {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;  // guarded by mutex
    };
    auto done = std::make_shared<Done>();
    const bool posted = post([done, task = std::move(task)] {
        lv::guardVoid("MainLoop task", task);
        std::lock_guard lock(done->mutex);
        done->done = true;
        done->cv.notify_all();
    });
    if (!posted) {
        return false;
    }
    std::unique_lock lock(done->mutex);
    done->cv.wait(lock, [&] { return done->done; });
    return true;
}

bool MainLoop::callAfter(std::chrono::milliseconds delay, Task task)
{
    // The timer is made on the main thread, so it fires there; the application owns it until
    // it has fired, so a timer still waiting at shut-down goes with the application.
    return post([delay, task = std::move(task)]() mutable {
        auto* timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, task = std::move(task)] {
            timer->deleteLater();
            lv::guardVoid("MainLoop delayed call", task);
        });
        timer->start(delay);
    });
}

bool MainLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    if (!isMainThread()) {
        return false;
    }
    const QDeadlineTimer deadline(limit);
    // Wakes the wait below now and then, so a condition another thread makes true without
    // posting anything is still seen, and the limit is kept when no event arrives.
    QTimer wake;
    wake.start(std::min(limit, kRunUntilPoll));
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace lv::plat
