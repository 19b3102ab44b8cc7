// Power and login-session messages from logind, on a thread of their own.
#include "lvplat/Logind.h"

#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QThread>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusReply>
#include <QtDBus/QDBusUnixFileDescriptor>

#include <unistd.h>

namespace lv::plat {

namespace {

// Turns logind's sleep and session signals into handler calls on a dedicated thread, and holds a
// delay inhibitor so that the power handler can finish before the system sleeps. start() creates
// the receiver, moves it to the thread and waits there for the bus connection; stop() ends the
// thread, which also deletes the receiver. Apart from that, inhibitIdleSleep() gives its caller an
// independent lock against idling.
const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManagerIface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSessionIface = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

class LogindReceiver final : public QObject
{
    Q_OBJECT

public:
    // Both handlers are set before the thread starts and are then used on it, so they need no
    // lock.
    LogindWatcher::PowerHandler power;
    LogindWatcher::SessionHandler session;

    // Power thread.
    bool connectBus()
    {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) {
            return false;
        }
        // Without this signal the watcher is useless, so failure ends the start. The session
        // lookup below is optional: a process outside a login session still gets power messages.
        if (!bus.connect(kLogind, kManagerPath, kManagerIface, QStringLiteral("PrepareForSleep"),
                         this, SLOT(prepareForSleep(bool)))) {
            return false;
        }
        QDBusMessage find = QDBusMessage::createMethodCall(kLogind, kManagerPath, kManagerIface,
                                                           QStringLiteral("GetSessionByPID"));
        find.setArguments({QVariant::fromValue(static_cast<uint>(::getpid()))});
        const QDBusReply<QDBusObjectPath> path = bus.call(find);
        if (path.isValid()) {
            bus.connect(kLogind, path.value().path(), kProperties,
                        QStringLiteral("PropertiesChanged"), this,
                        SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
        }
        // Taken after the signal is connected, so that sleep is not delayed before there is a slot
        // that can release the lock.
        takeInhibitor();
        return true;
    }

    void takeInhibitor()
    {
        QDBusMessage call = QDBusMessage::createMethodCall(kLogind, kManagerPath, kManagerIface,
                                                           QStringLiteral("Inhibit"));
        call.setArguments({QStringLiteral("sleep"), QStringLiteral("Lumivane Manager"),
                           QStringLiteral("Releasing the scanner"), QStringLiteral("delay")});
        const QDBusReply<QDBusUnixFileDescriptor> fd = QDBusConnection::systemBus().call(call);
        // On failure an empty descriptor is stored: sleep is then not delayed, but the signals
        // still arrive.
        m_inhibitor = fd.isValid() ? fd.value() : QDBusUnixFileDescriptor();
    }

public slots:
    void prepareForSleep(bool sleeping)
    {
        if (!power) {
            return;
        }
        if (sleeping) {
            if (!power(PowerMessage::CanSystemSleep)) {
                // logind cannot be refused; the scanner is released as for a forced sleep
            }
            // The handler must return before the next line, because closing the descriptor lets
            // logind go on with the sleep. A delay lock holds only up to logind's own time limit.
            power(PowerMessage::SystemWillSleep);
            m_inhibitor = QDBusUnixFileDescriptor();  // allow the sleep
        } else {
            power(PowerMessage::SystemHasPoweredOn);
            // The lock was given up before the sleep, so the next one needs a new lock.
            takeInhibitor();
        }
    }

    void propertiesChanged(const QString& iface, const QVariantMap& changed, const QStringList&)
    {
        // The signal covers the properties of any interface on the session object, so others are
        // filtered out. Changes are reported, not the state at the start.
        if (iface != kSessionIface || !session) {
            return;
        }
        const auto it = changed.find(QStringLiteral("Active"));
        if (it != changed.end()) {
            session(it->toBool());
        }
    }

private:
    QDBusUnixFileDescriptor m_inhibitor;
};

}  // namespace

struct LogindWatcher::Impl
{
    QThread thread;
    // Non-null also marks the watcher as started, which start() and stop() test.
    LogindReceiver* receiver = nullptr;  // lives on the thread
};

LogindWatcher::LogindWatcher() : m_impl(std::make_unique<Impl>()) {}

LogindWatcher::~LogindWatcher() { stop(); }

bool LogindWatcher::start(PowerHandler power, SessionHandler session)
{
    if (m_impl->receiver) {
        return false;
    }
    auto* receiver = new LogindReceiver;
    receiver->power = std::move(power);
    receiver->session = std::move(session);
    receiver->moveToThread(&m_impl->thread);
    // The receiver is deleted on its own thread as that thread finishes, which also closes an
    // inhibitor still held.
    QObject::connect(&m_impl->thread, &QThread::finished, receiver, &QObject::deleteLater);
    m_impl->thread.setObjectName(QStringLiteral("power"));
    m_impl->thread.start();
    bool connected = false;
    // Blocking until connectBus() has run keeps the reference to the local variable valid and
    // shows that the event loop is running.
    QMetaObject::invokeMethod(
        receiver, [receiver, &connected] { connected = receiver->connectBus(); },
        Qt::BlockingQueuedConnection);
    // Set before the check, since stop() does nothing while it is null.
    m_impl->receiver = receiver;
    if (!connected) {
        stop();
    }
    return connected;
}

void LogindWatcher::stop()
{
    if (!m_impl->receiver) {
        return;
    }
    m_impl->thread.quit();
    // After this no handler runs any more. A thread cannot wait for itself, so stop() must not be
    // called from a handler.
    m_impl->thread.wait();
    m_impl->receiver = nullptr;
}

// The lock lasts until the last copy of the returned pointer is gone; null means logind did not
// grant it.
std::shared_ptr<void> inhibitIdleSleep(const std::string& who, const std::string& why)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kLogind, kManagerPath, kManagerIface,
                                                       QStringLiteral("Inhibit"));
    call.setArguments({QStringLiteral("idle"), QString::fromStdString(who),
                       QString::fromStdString(why), QStringLiteral("block")});
    const QDBusReply<QDBusUnixFileDescriptor> fd = QDBusConnection::systemBus().call(call);
    if (!fd.isValid()) {
        return nullptr;
    }
    // closing the descriptor (when the holder goes) ends the inhibitor
    return std::make_shared<QDBusUnixFileDescriptor>(fd.value());
}

}  // namespace lv::plat

#include "Logind.moc"
