#include "WebService/WebServiceSession.h"

#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

namespace {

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

WebServiceSession::WebServiceSession(WebServiceTimeouts timeouts, QObject* parent)
    : QObject(parent), timeouts_(timeouts), manager_(this)
{
    // Nothing of the session is written to disk: no cache, and cookies stay in memory.
    manager_.setCache(nullptr);
}

void WebServiceSession::send(QNetworkRequest request, const QByteArray& method, const QByteArray& body,
                             QObject* context, std::function<void(const ServiceReply&)> done)
{
    request.setHeader(QNetworkRequest::UserAgentHeader, WebServiceClient::userAgent());
    if (request.transferTimeout() <= 0)
        request.setTransferTimeout(timeouts_.idleMs);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    QNetworkReply* reply = body.isEmpty() && method == "GET" ? manager_.get(request)
                                                             : manager_.sendCustomRequest(request, method, body);

    auto* whole = new QTimer(reply);
    whole->setSingleShot(true);
    QObject::connect(whole, &QTimer::timeout, reply, &QNetworkReply::abort);
    whole->start(timeouts_.wholeMs);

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
