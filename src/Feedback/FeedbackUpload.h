#pragma once

#include "WebService/ServiceReply.h"
#include "WebService/WebServiceFailure.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <functional>
#include <variant>

class QObject;
class WebServiceSession;

// One feedback upload: a POST of the multipart form to "api/feedback" through the web-service
// client, and the reading of its reply into the report's number or a failure.
namespace FeedbackUpload {

// What one upload sends, taken from the draft when it starts.
struct Draft {
    QString text; // already trimmed
    QJsonObject env;
    QList<QByteArray> jpegs;
    QString log; // empty: no log part
};

// The environment summary as a compact JSON object.
QByteArray envJson(const QJsonObject& env);

// POST target and headers: the service's "api/feedback", the multipart content type with the
// boundary, 120 s without data before it gives up.
QNetworkRequest request(const QUrl& base, const QString& boundary);
inline constexpr int timeoutMs = 120000;

// The report's number (0 when the reply has none), or the failure to show. A reply whose "ok"
// is false is a failure too, with the service's "error" text when it gives one.
std::variant<qint64, WebServiceClient::Failure> outcome(const ServiceReply& reply);
// The failure text of a reply whose "ok" is false and that says nothing itself.
QString refusedText();

// The program-log line of a sent report: "反馈：已发送 #<id>（<n> 张图[ + 日志]）".
QString logLine(qint64 id, int images, bool withLog);

// Sends the draft with a new boundary and hands the outcome to `done` on the main thread,
// unless `context` is gone by then.
void send(WebServiceSession& session, const Draft& draft, const QUrl& base, QObject* context,
          std::function<void(std::variant<qint64, WebServiceClient::Failure>)> done);

} // namespace FeedbackUpload
