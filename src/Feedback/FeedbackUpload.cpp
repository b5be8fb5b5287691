/*
 * Turns a draft into a POST request and the reply into a report number or a failure. send() joins
 * the pieces: envJson() and the multipart body going out, outcome() on the way back before `done`
 * is called.
 */
#include "Feedback/FeedbackUpload.h"

#include "Feedback/FeedbackMultipart.h"
#include "Feedback/FeedbackReply.h"
#include "WebService/WebServiceClient.h"
#include "WebService/WebServiceSession.h"
#include "Storage/Json.h"

#include <QJsonDocument>

namespace FeedbackUpload {

QByteArray envJson(const QJsonObject& env)
{
    const QByteArray json = QJsonDocument(env).toJson(QJsonDocument::Compact);
    // Keeps the env part a JSON object even if the serializer gives no bytes.
    return json.isEmpty() ? QByteArray("{}") : json;
}

QNetworkRequest request(const QUrl& base, const QString& boundary)
{
    QNetworkRequest request(WebServiceClient::endpoint(base, QStringLiteral("api/feedback")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, FeedbackMultipart::contentType(boundary));
    request.setTransferTimeout(timeoutMs);
    return request;
}

QString refusedText()
{
    return QStringLiteral("服务器没有收下这条反馈，请稍后再试");
}

std::variant<qint64, WebServiceClient::Failure> outcome(const ServiceReply& reply)
{
    // A failure found by the client is handed on unchanged; only a reply that parsed is judged
    // further.
    auto read = WebServiceClient::read<FeedbackReply>(reply);
    if (auto* failure = std::get_if<WebServiceClient::Failure>(&read))
        return *failure;
    const FeedbackReply& ok = std::get<FeedbackReply>(read);
    // An absent "ok" compares unequal to false, so a reply that holds only an id counts as sent.
    if (ok.ok == false) {
        // The service said no: not a sent report, whatever number came with it.
        QString message = refusedText();
        if (const auto object = Json::decodeObject(reply.body)) {
            // A blank "error" keeps the standard text. The trimming serves the test only: the
            // message is shown as the service wrote it.
            if (const auto text = Json::toString(object->value(QLatin1String("error"))); text && !text->trimmed().isEmpty())
                message = *text;
        }
        return WebServiceClient::Failure{message, reply.status, false};
    }
    return ok.id.value_or(0);
}

QString logLine(qint64 id, int images, bool withLog)
{
    // For id 57 with 2 images and a log: "反馈：已发送 #57（2 张图 + 日志）".
    return QStringLiteral("反馈：已发送 #%1（%2 张图%3）")
        .arg(id)
        .arg(images)
        .arg(withLog ? QStringLiteral(" + 日志") : QString());
}

void send(WebServiceSession& session, const Draft& draft, const QUrl& base, QObject* context,
          std::function<void(std::variant<qint64, WebServiceClient::Failure>)> done)
{
    // One boundary for both the body and the request header; two calls would give two different
    // ones and the form could not be split.
    const QString boundary = FeedbackMultipart::newBoundary();
    const QByteArray body =
        FeedbackMultipart::body(boundary, draft.text, envJson(draft.env), draft.jpegs, draft.log);
    session.send(request(base, boundary), "POST", body, context,
                   std::function<void(const ServiceReply&)>(
                       [done = std::move(done)](const ServiceReply& reply) { done(outcome(reply)); }));
}

} // namespace FeedbackUpload
