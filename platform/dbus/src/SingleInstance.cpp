// One instance per user through a well-known name on the session bus.
#include "lvplat/SingleInstance.h"

#include "lvplat/DBusRequests.h"
#include "lvplat/MainLoop.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>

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

void handleTerminationSignals(std::function<void()> onSignal)
{
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::thread([stopSignals, onSignal = std::move(onSignal)] {
        for (;;) {
            int signal = 0;
            if (sigwait(&stopSignals, &signal) == 0) {
                (void)MainLoop::post(onSignal);
            }
        }
    }).detach();
}

}  // namespace lv::plat
