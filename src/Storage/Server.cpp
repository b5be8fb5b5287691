/*
 * Turns a server record into JSON and back, filling gaps from defaults while reading. The order of
 * reading matters, because the name and keywords are derived from fields read before them. A bad
 * login name is dropped during reading, while a bad host or port is kept and reported by
 * addressFault(), which the caller has to ask separately.
 */
#include "Storage/Server.h"

#include "Core/ServerAddress.h"
#include "Storage/Json.h"

#include <QJsonArray>

QString Server::idText() const
{
    return Json::uuidText(id);
}

// Host "box", user "ann" and host name "box.lan" give "box", "ann@" and "box.lan"; a host name of
// "box" would add nothing.
QStringList Server::defaultKeywords(const QString& host, const std::optional<QString>& user,
                                    const std::optional<QString>& hostname)
{
    QStringList keywords{host};
    if (user && !user->isEmpty())
        keywords.append(*user + QLatin1Char('@'));
    if (hostname && !hostname->isEmpty() && *hostname != host)
        keywords.append(*hostname);
    return keywords;
}

Server Server::fromJson(const QJsonObject& o, QStringList* losses)
{
    Server s;
    using namespace Json;
    take(o, QLatin1String("id"), s.id, toUuid);
    take(o, QLatin1String("host"), s.host, toString);
    // Set before the stored name is taken, so that a missing or mistyped name leaves the host in
    // its place.
    s.name = s.host;
    take(o, QLatin1String("name"), s.name, toString);
    take(o, QLatin1String("port"), s.port, toInt);
    take(o, QLatin1String("user"), s.user, toString);
    QStringList dropped;
    // validateUser() gives a value when it finds a fault, so a true result here means the name is
    // refused.
    if (s.user && ServerAddress::validateUser(*s.user)) {
        // No login name: the next connect finds one with the probe.
        s.user.reset();
        dropped.append(QStringLiteral("登录名"));
    }
    take(o, QLatin1String("proxyJump"), s.proxyJump, toString);
    take(o, QLatin1String("enabled"), s.enabled, toBool);
    // Built after the login name was checked, so a dropped name leaves no "user@" keyword behind.
    // A stored list, even an empty one, then replaces these defaults whole.
    s.matchKeywords = defaultKeywords(s.host, s.user);
    take(o, QLatin1String("matchKeywords"), s.matchKeywords, toStringList);
    take(o, QLatin1String("smartOnly"), s.smartOnly, toBool);
    take(o, QLatin1String("remoteDir"), s.remoteDir, toString);
    if (const QJsonValue setup = o.value(QLatin1String("setup")); setup.isObject())
        s.setup = SetupState::fromJson(setup.toObject(), &dropped);
    take(o, QLatin1String("addedAt"), s.addedAt, toDate);
    // Reported at the end, when the login name and the setup have both added their losses; the
    // text names the record by the id read above, or by the new one if it had none.
    if (losses) {
        for (const QString& what : std::as_const(dropped))
            losses->append(QStringLiteral("服务器 %1 的%2（不合规）").arg(s.idText(), what));
    }
    return s;
}

std::optional<QString> Server::addressFault() const
{
    if (ServerAddress::validateHost(host))
        return QStringLiteral("主机");
    if (ServerAddress::validatePort(port))
        return QStringLiteral("端口");
    return std::nullopt;
}

QJsonObject Server::toJson() const
{
    QJsonObject o{
        {QStringLiteral("id"), idText()},
        {QStringLiteral("name"), name},
        {QStringLiteral("host"), host},
        {QStringLiteral("port"), port},
        {QStringLiteral("enabled"), enabled},
        {QStringLiteral("matchKeywords"), QJsonArray::fromStringList(matchKeywords)},
        {QStringLiteral("smartOnly"), smartOnly},
        {QStringLiteral("remoteDir"), remoteDir},
        {QStringLiteral("setup"), setup.toJson()},
        {QStringLiteral("addedAt"), Json::formatDate(addedAt)},
    };
    if (user)
        o.insert(QStringLiteral("user"), *user);
    if (proxyJump)
        o.insert(QStringLiteral("proxyJump"), *proxyJump);
    return o;
}
