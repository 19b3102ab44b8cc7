// The application's object on the session bus: a virtual object, so that every call is
// looked at (sender's user, class and id) before any handler runs.
#include "lvplat/DBusRequests.h"

#include "lvplat/MainLoop.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusReply>
#include <QtDBus/QDBusVirtualObject>

#include <map>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace lv::plat {

namespace {

// Receives Activate and HandleEvent calls on the session bus and sends the same two calls to
// another process. A call enters through handleMessage(), which posts it to the main loop;
// answer() then checks the sender's user, copies the matching handler out of the state shared with
// the setters, runs it and replies. Handlers are looked up when a call is answered, so they may be
// set before or after registerOnSessionBus(). On the sending side, sendDBusEvent() waits for the
// result, while requestActivate() queues its call and returns.
constexpr const char* kAccessDenied = "org.freedesktop.DBus.Error.AccessDenied";
constexpr const char* kUnknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";
constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";

QByteArray toBytes(const std::vector<std::uint8_t>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

}  // namespace

struct DBusRequestServer::Impl final : QDBusVirtualObject
{
    // The setters may run on another thread than answer(). The lock is held just long enough to
    // copy or change a handler, not while one runs.
    std::mutex mutex;
    ActivateHandler activate;                                                // guarded by mutex
    // Keyed by (eventClass, eventId), so class 3 with id 7 and class 7 with id 3 are separate
    // entries. No entry holds an empty handler, because setEventHandler() erases it instead.
    std::map<std::pair<std::uint32_t, std::uint32_t>, EventHandler> events;  // guarded by mutex
    bool registered = false;

    QString introspect(const QString&) const override
    {
        // This text is not derived from the code: a change to the members or signatures that
        // answer() accepts has to be repeated here. HandleEvent appears twice because its third
        // argument is optional.
        return QStringLiteral(
            "<interface name=\"jp.co.orv.Lumivane.Manager\">"
            "<method name=\"Activate\"/>"
            "<method name=\"HandleEvent\"><arg name=\"eventClass\" type=\"u\" direction=\"in\"/>"
            "<arg name=\"eventId\" type=\"u\" direction=\"in\"/>"
            "<arg name=\"result\" type=\"i\" direction=\"out\"/></method>"
            "<method name=\"HandleEvent\"><arg name=\"eventClass\" type=\"u\" direction=\"in\"/>"
            "<arg name=\"eventId\" type=\"u\" direction=\"in\"/>"
            "<arg name=\"param\" type=\"ay\" direction=\"in\"/>"
            "<arg name=\"result\" type=\"i\" direction=\"out\"/></method>"
            "</interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // D-Bus lets a caller leave out the interface, so an empty one is accepted. For a foreign
        // interface, returning false makes QtDBus send the error reply.
        if (message.interface() != QLatin1String(kManagerInterface) &&
            !message.interface().isEmpty()) {
            return false;
        }
        // Answered from the main thread, whichever thread the bus hands the call to.
        message.setDelayedReply(true);
        // The lambda needs its own copy of the connection handle, since the reference passed in
        // need not last until the main loop runs it.
        QDBusConnection bus = connection;
        const bool posted =
            MainLoop::post([this, message, bus]() mutable { answer(message, bus); });
        // The delayed reply has switched off the automatic one, so a caller whose request could
        // not be queued gets its error here instead of waiting for its timeout.
        if (!posted) {
            bus.send(message.createErrorReply(QString::fromLatin1(kUnknownMethod),
                                              QStringLiteral("not ready")));
        }
        return true;
    }

    // Main thread.
    void answer(const QDBusMessage& message, QDBusConnection& bus)
    {
        // For a received message, service() is the sender's unique bus name, and the bus itself
        // reports the user behind it. A sender that has already left the bus gives an invalid
        // reply and is refused too.
        const QDBusReply<uint> uid = bus.interface()->serviceUid(message.service());
        if (!uid.isValid() || uid.value() != static_cast<uint>(::getuid())) {
            bus.send(message.createErrorReply(QString::fromLatin1(kAccessDenied),
                                              QStringLiteral("caller of another user")));
            return;
        }
        const QList<QVariant> args = message.arguments();
        // Activate with arguments does not match here and ends in the unknown-method reply below.
        if (message.member() == QLatin1String("Activate") && args.isEmpty()) {
            ActivateHandler handler;
            {
                // Copied under the lock but run outside it: a handler that calls one of the
                // setters would otherwise deadlock on this non-recursive mutex.
                std::lock_guard lock(mutex);
                handler = activate;
            }
            if (handler) {
                handler();
            }
            // Sent after the handler has returned, and also when none is set, so a caller cannot
            // tell from the reply whether one ran.
            bus.send(message.createReply());
            return;
        }
        if (message.member() != QLatin1String("HandleEvent")) {
            bus.send(
                message.createErrorReply(QString::fromLatin1(kUnknownMethod), message.member()));
            return;
        }
        const QString signature = message.signature();
        // This check is what makes the indexing below valid: "uu" gives two arguments and "uuay"
        // three, with the types already known.
        if (signature != QLatin1String("uu") && signature != QLatin1String("uuay")) {
            bus.send(message.createErrorReply(QString::fromLatin1(kInvalidArgs),
                                              QStringLiteral("expected (uu) or (uuay)")));
            return;
        }
        const auto key = std::make_pair(args[0].toUInt(), args[1].toUInt());
        EventHandler handler;
        {
            std::lock_guard lock(mutex);
            const auto it = events.find(key);
            if (it != events.end()) {
                handler = it->second;
            }
        }
        if (!handler) {
            bus.send(message.createErrorReply(QString::fromLatin1(kUnknownMethod),
                                              QStringLiteral("no handler for the event")));
            return;
        }
        std::optional<std::vector<std::uint8_t>> param;
        // "No parameter" and "empty parameter" stay distinct: (3, 7) passes an empty optional,
        // while (3, 7, zero bytes) passes an optional holding an empty vector.
        if (args.size() == 3) {
            const QByteArray bytes = args[2].toByteArray();
            param.emplace(bytes.begin(), bytes.end());
        }
        const std::int32_t result = handler(param);
        bus.send(message.createReply(QVariant::fromValue(static_cast<int>(result))));
    }
};

DBusRequestServer::DBusRequestServer() : m_impl(std::make_unique<Impl>()) {}

DBusRequestServer::~DBusRequestServer()
{
    // Done before m_impl is destroyed, so the bus does not keep a path that leads to a dead
    // object.
    if (m_impl->registered) {
        QDBusConnection::sessionBus().unregisterObject(QString::fromLatin1(kManagerObjectPath));
    }
}

bool DBusRequestServer::registerOnSessionBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    m_impl->registered =
        bus.registerVirtualObject(QString::fromLatin1(kManagerObjectPath), m_impl.get());
    return m_impl->registered;
}

void DBusRequestServer::setActivateHandler(ActivateHandler handler)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->activate = std::move(handler);
}

void DBusRequestServer::setEventHandler(std::uint32_t eventClass, std::uint32_t eventId,
                                        EventHandler handler)
{
    std::lock_guard lock(m_impl->mutex);
    const auto key = std::make_pair(eventClass, eventId);
    // An empty handler removes the entry; a second handler for the same key replaces the first.
    if (handler) {
        m_impl->events[key] = std::move(handler);
    } else {
        m_impl->events.erase(key);
    }
}

// Blocks the calling thread until the reply or the bus timeout. *result is written on success and
// *error on failure; either pointer may be null.
bool sendDBusEvent(const std::string& serviceName, std::uint32_t eventClass, std::uint32_t eventId,
                   const std::optional<std::vector<std::uint8_t>>& param, std::int32_t* result,
                   std::string* error)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (error) {
            *error = "no session bus";
        }
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromStdString(serviceName), QString::fromLatin1(kManagerObjectPath),
        QString::fromLatin1(kManagerInterface), QStringLiteral("HandleEvent"));
    QList<QVariant> args{QVariant::fromValue(static_cast<uint>(eventClass)),
                         QVariant::fromValue(static_cast<uint>(eventId))};
    // Leaving the argument out yields the signature "uu", adding it "uuay", the two forms answer()
    // accepts.
    if (param) {
        args.append(QVariant::fromValue(toBytes(*param)));
    }
    call.setArguments(args);
    const QDBusMessage reply = bus.call(call);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
        if (error) {
            *error = reply.errorName().toStdString() + ": " + reply.errorMessage().toStdString();
        }
        return false;
    }
    if (result) {
        *result = reply.arguments().front().toInt();
    }
    return true;
}

bool requestActivate(const std::string& serviceName, int pid)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || serviceName.empty()) {
        return false;
    }
    const QString name = QString::fromStdString(serviceName);
    // With a positive pid the name must currently belong to that process; zero or a negative pid
    // skips the comparison.
    if (pid > 0) {
        const QDBusReply<uint> owner = bus.interface()->servicePid(name);
        if (!owner.isValid() || owner.value() != static_cast<uint>(pid)) {
            return false;
        }
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(
        name, QString::fromLatin1(kManagerObjectPath), QString::fromLatin1(kManagerInterface),
        QStringLiteral("Activate"));
    // True means that the call was queued, not that the other process received it or acted on it.
    return bus.send(call);
}

}  // namespace lv::plat
