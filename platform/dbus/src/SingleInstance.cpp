// One instance per user through a well-known name on the session bus.
#include "lvplat/SingleInstance.h"

#include "lvplat/DBusRequests.h"
#include "lvplat/MainLoop.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <signal.h>
#include <thread>

namespace lv::plat {

InstanceClaim claimSingleInstance(const std::string& serviceName)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return InstanceClaim::NoSessionBus;
    }
    const QString name = QString::fromStdString(serviceName);
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        return InstanceClaim::First;
    }
    if (!reply.isValid()) {
        return InstanceClaim::NoSessionBus;
    }
    // Another instance: bring it forward; its answer does not change what this one does.
    const QDBusMessage call = QDBusMessage::createMethodCall(
        name, QString::fromLatin1(kManagerObjectPath), QString::fromLatin1(kManagerInterface),
        QStringLiteral("Activate"));
    (void)bus.call(call, QDBus::Block, 5000);
    return InstanceClaim::OtherRunning;
}

void releaseSingleInstance(const std::string& serviceName)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        (void)bus.unregisterService(QString::fromStdString(serviceName));
    }
}

}  // namespace lv::plat

namespace lv::plat {

namespace {

// How long the main loop may take to pick up a termination signal.
constexpr std::chrono::milliseconds kTerminationGrace{700};

}  // namespace

void handleTerminationSignals(std::function<void()> onSignal)
{
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::thread([stopSignals, onSignal = std::move(onSignal)] {
        struct Picked
        {
            std::mutex mutex;
            std::condition_variable cv;
            bool picked = false;  // guarded by mutex
        };
        for (;;) {
            int signal = 0;
            if (sigwait(&stopSignals, &signal) != 0) {
                continue;
            }
            auto picked = std::make_shared<Picked>();
            const bool posted = MainLoop::post([picked, onSignal] {
                {
                    std::lock_guard lock(picked->mutex);
                    picked->picked = true;
                }
                picked->cv.notify_all();
                onSignal();
            });
            // A main thread that does not serve its loop (still starting, or held by a call
            // that does not return) would never end the process: it ends here instead.
            // Every file the process writes is put in place atomically, so nothing is left
            // half-written.
            std::unique_lock lock(picked->mutex);
            if (!posted || !picked->cv.wait_for(lock, kTerminationGrace,
                                                [&picked] { return picked->picked; })) {
                std::_Exit(0);
            }
        }
    }).detach();
}

}  // namespace lv::plat
