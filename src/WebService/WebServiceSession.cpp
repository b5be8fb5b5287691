#include "WebService/WebServiceSession.h"

#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

namespace {

// True when Qt's error means the reply did not arrive whole (a network-layer, proxy or
// protocol failure, a time-out, an abort), as opposed to an error Qt derives from the HTTP
// status it received: those are replies like any other. Qt gives 400 and 418 the code it also
// uses for an invalid operation, and 407 its proxy-authentication code.
bool transferBroken(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::NoError:
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return false;
    default:
        return true;
    }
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
