/*
 * Holds the stateless parts around a request: building its address and User-Agent beforehand, and
 * wording the Failure afterwards. The program's own address and User-Agent are computed on first
 * use and then kept.
 */
#include "WebService/WebServiceClient.h"

#include "Platform/AppInfo.h"
#include "WebService/ServiceConfig.h"
#include "Storage/Json.h"

namespace WebServiceClient {

QUrl defaultURL()
{
    static const QUrl url(ServiceConfig::serviceAddress(), QUrl::StrictMode);
    return url;
}

QUrl endpoint(const QUrl& base, const QString& path)
{
    QUrl url = base;
    url.setQuery(QString());
    url.setFragment(QString());
    // The encoded form keeps a "%2F" in the base an escape; decoded, it would turn into a path
    // separator.
    QString joined = url.path(QUrl::FullyEncoded);
    if (!joined.endsWith(QLatin1Char('/')))
        joined += QLatin1Char('/');
    QString tail = path;
    while (tail.startsWith(QLatin1Char('/')))
        tail.remove(0, 1);
    url.setPath(joined + tail, QUrl::TolerantMode);
    return url;
}

QString userAgentFor(const QString& version, const QString& build)
{
    return QStringLiteral("Yendar/") + version + QStringLiteral(" (") + build + QLatin1Char(')');
}

QString userAgent()
{
    static const QString value = userAgentFor(AppInfo::version(), AppInfo::build());
    return value;
}

Failure unreachable()
{
    return Failure{QStringLiteral("连不上 Yendar 服务器，请检查本机网络后再试"), 0, true};
}

Failure unreadable(int status)
{
    // Not offline, since the service did answer.
    return Failure{QStringLiteral("服务器返回的内容看不懂，请更新 Yendar 后再试"), status, false};
}

Failure errorReply(int status, const QByteArray& body)
{
    std::optional<QString> message;
    // A body that is no JSON object, such as a proxy's HTML page, falls through to the general
    // text with the status in it.
    if (const std::optional<QJsonObject> object = Json::decodeObject(body)) {
        const QJsonValue error = object->value(QLatin1String("error"));
        if (error.isString())
            message = error.toString();
        // A present "error" of another type makes the body unreadable: no message from it.
    }
    if (!message)
        message = QStringLiteral("服务器出错（%1），请稍后再试").arg(status);
    // A 404 is thus not offline, while a 503 is.
    return Failure{*message, status, status == 0 || status >= 500};
}

} // namespace WebServiceClient
