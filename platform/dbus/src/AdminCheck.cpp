// The administrator check through polkit's authority on the system bus, and service lookups
// on the session bus.
//
// Notes
//   (1) The subject is this process by id and start time, so polkit checks the process that
//       asks and not whoever runs it later under the same id.
//   (2) The action is polkit's own "run a program as another user" action, which every
//       installation defines and which asks for an administrator's authentication.
#include "lvplat/AdminCheck.h"

#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusVariant>

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

struct PolkitSubject
{
    QString kind;
    QVariantMap details;
};

QDBusArgument& operator<<(QDBusArgument& arg, const PolkitSubject& s)
{
    arg.beginStructure();
    arg << s.kind << s.details;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, PolkitSubject& s)
{
    arg.beginStructure();
    arg >> s.kind >> s.details;
    arg.endStructure();
    return arg;
}

using Details = QMap<QString, QString>;

// Field 22 of /proc/self/stat: the process's start time in clock ticks since boot.
quint64 processStartTime()
{
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    // the command name may hold spaces; the fields after it follow its closing bracket
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i == 22) {
            return std::stoull(field);
        }
    }
    return 0;
}

}  // namespace

Q_DECLARE_METATYPE(PolkitSubject)

namespace lv::plat {

std::int32_t checkAdminRight()
{
    if (::geteuid() == 0) {
        return kAdminGranted;
    }
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        return kAdminNoAuthority;
    }
    qDBusRegisterMetaType<PolkitSubject>();
    qDBusRegisterMetaType<Details>();
    PolkitSubject subject{
        QStringLiteral("unix-process"),
        {{QStringLiteral("pid"), QVariant::fromValue(quint32(::getpid()))},
         {QStringLiteral("start-time"), QVariant::fromValue(quint64(processStartTime()))}}};
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.PolicyKit1"),
                                       QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
                                       QStringLiteral("org.freedesktop.PolicyKit1.Authority"),
                                       QStringLiteral("CheckAuthorization"));
    constexpr quint32 kAllowUserInteraction = 1;
    call << QVariant::fromValue(subject) << QStringLiteral("org.freedesktop.policykit.exec")
         << QVariant::fromValue(Details()) << kAllowUserInteraction << QString();
    constexpr int kAnswerTimeoutMs = 10 * 60 * 1000;  // the user may take a while to answer
    const QDBusMessage reply = bus.call(call, QDBus::Block, kAnswerTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return kAdminNoAuthority;
    }
    const QDBusArgument result = reply.arguments().front().value<QDBusArgument>();
    bool authorized = false;
    bool challenge = false;
    Details details;
    result.beginStructure();
    result >> authorized >> challenge >> details;
    result.endStructure();
    return authorized ? kAdminGranted : kAdminDenied;
}

bool isServiceRunning(const std::string& serviceName)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    const QDBusReply<bool> owned =
        bus.interface()->isServiceRegistered(QString::fromStdString(serviceName));
    return owned.isValid() && owned.value();
}

}  // namespace lv::plat
