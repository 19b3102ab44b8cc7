// One instance per user through a well-known name on the session bus.
#include "lvplat/SingleInstance.h"

#include "lvplat/DBusRequests.h"
#include "lvplat/MainLoop.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusServiceWatcher>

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

struct InstanceOwnerWatch::Impl
{
    std::unique_ptr<QDBusServiceWatcher> watcher;
    std::function<void()> ended;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    void end()
    {
        if (ended) {
            std::function<void()> call = std::move(ended);
            ended = nullptr;
            call();
        }
    }
};

InstanceOwnerWatch::InstanceOwnerWatch(const std::string& serviceName, std::function<void()> ended)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->ended = std::move(ended);
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString name = QString::fromStdString(serviceName);
    if (bus.isConnected()) {
        // watched before the owner is asked, so that no change falls between the two
        m_impl->watcher = std::make_unique<QDBusServiceWatcher>(
            name, bus, QDBusServiceWatcher::WatchForOwnerChange);
        QObject::connect(
            m_impl->watcher.get(), &QDBusServiceWatcher::serviceOwnerChanged,
            [impl = m_impl.get(), this](const QString&, const QString& oldOwner, const QString&) {
                if (!m_owner.empty() && oldOwner.toStdString() == m_owner) {
                    impl->end();
                }
            });
        const QDBusReply<QString> owner = bus.interface()->serviceOwner(name);
        if (owner.isValid()) {
            m_owner = owner.value().toStdString();
        }
    }
    if (m_owner.empty()) {
        (void)MainLoop::post([impl = m_impl.get(), alive = std::weak_ptr<bool>(m_impl->alive)] {
            if (alive.lock()) {
                impl->end();
            }
        });
    }
}

InstanceOwnerWatch::~InstanceOwnerWatch() { *m_impl->alive = false; }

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
