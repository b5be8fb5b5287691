#include "WebService/WebServiceClient.h"

#include "Platform/AppInfo.h"
#include "WebService/ServiceConfig.h"
#include "Storage/Json.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <atomic>

namespace WebServiceClient {
namespace {

std::atomic<int> idleMs{20000};
std::atomic<int> wholeMs{120000};

// True when Qt's error means the reply did not arrive whole (a network-layer, proxy or
// protocol failure, a time-out, an abort), as opposed to an HTTP error status.
bool transferBroken(QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::NoError)
        return false;
    const int code = static_cast<int>(error);
    const bool httpStatusError = (code >= 201 && code <= 299) || (code >= 401 && code <= 499);
    return !httpStatusError;
}

} // namespace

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

void setTimeouts(int idle, int whole)
{
    idleMs = idle;
    wholeMs = whole;
}

int idleTimeoutMs()
{
    return idleMs;
}

int wholeTimeoutMs()
{
    return wholeMs;
}

QNetworkAccessManager* session()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        // Nothing of the session is written to disk: no cache, and cookies stay in memory.
        manager->setCache(nullptr);
    }
    return manager;
}

void send(QNetworkRequest request, const QByteArray& method, const QByteArray& body, QObject* context,
          std::function<void(const ServiceReply&)> done)
{
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    if (request.transferTimeout() <= 0)
        request.setTransferTimeout(idleMs);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    QNetworkReply* reply = body.isEmpty() && method == "GET"
        ? session()->get(request)
        : session()->sendCustomRequest(request, method, body);

    auto* whole = new QTimer(reply);
    whole->setSingleShot(true);
    QObject::connect(whole, &QTimer::timeout, reply, &QNetworkReply::abort);
    whole->start(wholeMs);

    QPointer<QObject> guard(context);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, guard, done = std::move(done)] {
        reply->deleteLater();
        ServiceReply outcome;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // The HTTP status decides, not Qt's error: Qt reports a 404 as an error too.
        outcome.status = status.isValid() ? status.toInt() : 0;
        outcome.body = reply->readAll();
        outcome.delivered = status.isValid() && !transferBroken(reply->error());
        if (!outcome.delivered)
            outcome.status = 0;
        if (guard)
            done(outcome);
    });
}

Failure unreachable()
{
    return Failure{QStringLiteral("连不上 Yendar 服务器，请检查本机网络后再试"), 0, true};
}

Failure unreadable(int status)
{
    return Failure{QStringLiteral("服务器返回的内容看不懂，请更新 Yendar 后再试"), status, false};
}

Failure errorReply(int status, const QByteArray& body)
{
    std::optional<QString> message;
    if (const std::optional<QJsonObject> object = Json::decodeObject(body)) {
        const QJsonValue error = object->value(QLatin1String("error"));
        if (error.isString())
            message = error.toString();
        // A present "error" of another type makes the body unreadable: no message from it.
    }
    if (!message)
        message = QStringLiteral("服务器出错（%1），请稍后再试").arg(status);
    return Failure{*message, status, status == 0 || status >= 500};
}

} // namespace WebServiceClient
