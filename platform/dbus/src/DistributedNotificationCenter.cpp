// Distributed notifications as broadcast signals on the session bus. Each signal is looked
// at (sender's user, signature, sizes, user info) before an observer sees it.
#include "lvplat/DistributedNotificationCenter.h"

#include "lvplat/Errors.h"
#include "lvplat/SysLog.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusReply>

#include <algorithm>
#include <map>
#include <set>
#include <unistd.h>
#include <utility>

namespace lv::plat {

namespace {

// Posts notifications as broadcast signals with a name, an object and an optional XML dictionary,
// and hands incoming ones to matching observers. The first addObserver() connects to the bus; from
// then on a signal goes through SignalReceiver to deliver(), which checks it step by step before
// it walks the registrations. post() applies the same size limits before sending. The
// registrations and the sender cache have no lock, so adding and removing observers belongs on the
// thread where the signals arrive.
const QString kPath = QString::fromLatin1(kDistributedNotificationPath);
const QString kInterface = QString::fromLatin1(kDistributedNotificationInterface);
const QString kSignal = QString::fromLatin1(kDistributedNotificationSignal);

struct Registration
{
    // Serves as an identity for removeObserver() and is not dereferenced here.
    const void* observer;
    std::string name;
    std::string object;  // "": any object
    DistributedNotificationCenter::Handler handler;
    // Set when the entry leaves the list, so that a deliver() already walking its own copy of the
    // list skips it.
    bool removed = false;
};

// QtDBus connects a signal to a named slot of a QObject. This class supplies that slot and passes
// the message on, so Impl need not be a QObject.
class SignalReceiver final : public QObject
{
    Q_OBJECT

public:
    explicit SignalReceiver(DistributedNotificationCenter::Impl& center) : m_center(center) {}

public slots:
    void receive(const QDBusMessage& message);

private:
    DistributedNotificationCenter::Impl& m_center;
};

}  // namespace

struct DistributedNotificationCenter::Impl
{
    std::unique_ptr<SignalReceiver> receiver;
    bool connected = false;
    std::vector<std::shared_ptr<Registration>> registrations;
    // Unique bus names are not reused while the bus runs, so a cached answer stays right.
    std::map<QString, int> sameUser;  // unique bus names of this user, with their process ids
    std::set<std::string> reported;

    // Repeated calls return at once after the first success. After a failure nothing is kept, so
    // the next addObserver() tries again.
    bool connect()
    {
        if (connected) {
            return true;
        }
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            return false;
        }
        receiver = std::make_unique<SignalReceiver>(*this);
        // The empty service name accepts the signal from any sender, which is why deliver() has to
        // check who sent it.
        connected = bus.connect(QString(), kPath, kInterface, kSignal, receiver.get(),
                                SLOT(receive(QDBusMessage)));
        if (!connected) {
            receiver.reset();
            return false;
        }
        // The match rule goes to the bus without waiting for its answer. The bus reads what
        // a connection sends in order, so the answer to a call sent after it shows the rule
        // in force: a notification posted once addObserver() has returned (by a process this
        // one then tells, say) reaches this process.
        if (QDBusConnectionInterface* daemon = bus.interface()) {
            (void)daemon->isServiceRegistered(bus.baseService());
        }
        return true;
    }

    void drop(const std::string& cause)
    {
        // Each distinct cause is logged once per center, so a sender that repeats a bad signal
        // cannot flood the log.
        if (reported.insert(cause).second) {
            sysLog().write(SysLogPriority::Warning, "Distributed notification dropped: " + cause);
        }
    }

    // Writes *pid just when it returns true. A new sender costs two blocking calls to the bus;
    // refusals are not cached and are looked up again for the next signal.
    bool fromThisUser(const QString& sender, int* pid)
    {
        if (const auto it = sameUser.find(sender); it != sameUser.end()) {
            *pid = it->second;
            return true;
        }
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        if (bus == nullptr) {
            return false;
        }
        const QDBusReply<uint> uid = bus->serviceUid(sender);
        if (!uid.isValid() || uid.value() != static_cast<uint>(::getuid())) {
            return false;
        }
        // The process may be unknown although the user matched. The sender is still accepted, with
        // process id 0.
        const QDBusReply<uint> owner = bus->servicePid(sender);
        *pid = owner.isValid() ? static_cast<int>(owner.value()) : 0;
        sameUser.emplace(sender, *pid);
        return true;
    }

    void deliver(const QDBusMessage& message)
    {
        // Must come first: it guarantees two strings and a byte array, so args[0] to args[2] exist
        // below.
        if (message.signature() != QLatin1String("ssay")) {
            drop("signature " + message.signature().toStdString());
            return;
        }
        int pid = 0;
        if (!fromThisUser(message.service(), &pid)) {
            drop("sender of another user");
            return;
        }
        const QList<QVariant> args = message.arguments();
        DistributedNotification n;
        n.senderPid = pid;
        // The limit counts UTF-8 bytes, not characters: a name of ten "é" has length 20.
        const QByteArray name = args[0].toString().toUtf8();
        if (name.isEmpty() || static_cast<std::size_t>(name.size()) > kMaxDistributedNameBytes) {
            drop("name length");
            return;
        }
        n.name.assign(name.constData(), static_cast<std::size_t>(name.size()));
        n.object = args[1].toString().toStdString();
        n.sender = message.service().toStdString();
        const QByteArray info = args[2].toByteArray();
        if (static_cast<std::size_t>(info.size()) > kMaxDistributedUserInfoBytes) {
            drop("user info size");
            return;
        }
        // Empty bytes mean that no user info was sent, and n.userInfo stays null. Anything else
        // must parse as XML with a dictionary at the top.
        if (!info.isEmpty()) {
            plist::Value value;
            if (plist::parseXml(
                    std::string_view(info.constData(), static_cast<std::size_t>(info.size())),
                    &value) != 0 ||
                !value.isDict()) {
                drop("user info is no dictionary");
                return;
            }
            // One read-only dictionary is shared by the handlers, so one of them can keep it
            // without a copy.
            n.userInfo = std::make_shared<const plist::Dict>(std::move(*value.asDict()));
        }
        // Handlers may add or remove observers: walk a copy, skip what was removed meanwhile.
        const std::vector<std::shared_ptr<Registration>> targets = registrations;
        // The copied pointers keep a registration and its running handler alive even if that
        // handler removes itself. Observers added meanwhile first see the next notification. An
        // entry with object "" matches any object, one with "a" just "a".
        for (const auto& r : targets) {
            if (!r->removed && r->name == n.name && (r->object.empty() || r->object == n.object)) {
                lv::guardVoid("DistributedNotificationCenter handler", [&] { r->handler(n); });
            }
        }
    }
};

void SignalReceiver::receive(const QDBusMessage& message) { m_center.deliver(message); }

DistributedNotificationCenter::DistributedNotificationCenter() : m_impl(std::make_unique<Impl>()) {}

DistributedNotificationCenter::~DistributedNotificationCenter() = default;

DistributedNotificationCenter& DistributedNotificationCenter::defaultCenter()
{
    // Kept for the life of the process: the bus may deliver until the very end.
    static DistributedNotificationCenter* center = new DistributedNotificationCenter;
    return *center;
}

bool DistributedNotificationCenter::addObserver(const void* observer, std::string name,
                                                std::string object, Handler handler)
{
    // Connecting comes first, so a failure leaves no registration behind. Adding the same observer
    // twice makes two entries, and its handler then runs twice.
    if (!m_impl->connect()) {
        return false;
    }
    auto r = std::make_shared<Registration>();
    r->observer = observer;
    r->name = std::move(name);
    r->object = std::move(object);
    r->handler = std::move(handler);
    m_impl->registrations.push_back(std::move(r));
    return true;
}

void DistributedNotificationCenter::removeObserver(const void* observer, std::string_view name)
{
    // An empty name removes the observer's entries under whatever name. The predicate also marks
    // each hit, because a delivery in progress may still hold it.
    std::erase_if(m_impl->registrations, [&](const std::shared_ptr<Registration>& r) {
        const bool hit = r->observer == observer && (name.empty() || r->name == name);
        if (hit) {
            r->removed = true;
        }
        return hit;
    });
}

bool DistributedNotificationCenter::post(const std::string& name, const std::string& object,
                                         const plist::Dict* userInfo)
{
    // A name or user info beyond these limits would be dropped by deliver() in the receivers, so
    // it is refused here, where the caller can see it.
    if (name.empty() || name.size() > kMaxDistributedNameBytes) {
        return false;
    }
    std::string xml;
    if (userInfo != nullptr && (plist::toXml(plist::Value(*userInfo), &xml) != 0 ||
                                xml.size() > kMaxDistributedUserInfoBytes)) {
        return false;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, kSignal);
    signal << QString::fromStdString(name) << QString::fromStdString(object)
           << QByteArray(xml.data(), static_cast<qsizetype>(xml.size()));
    // True means the signal was queued; a broadcast gives no sign of whether anyone received it.
    return bus.send(signal);
}

bool postedByOwnerOf(const DistributedNotification& notification, const std::string& service)
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (bus == nullptr || service.empty() || notification.sender.empty()) {
        return false;
    }
    // Compares unique names at the time of this call. If the sender was ":1.42" and the service
    // has since passed to ":1.57", the answer is false.
    const QDBusReply<QString> owner = bus->serviceOwner(QString::fromStdString(service));
    return owner.isValid() && owner.value().toStdString() == notification.sender;
}

}  // namespace lv::plat

#include "DistributedNotificationCenter.moc"
