#pragma once

#include "WebService/WebServiceClient.h"
#include "WebService/WebServiceTimeouts.h"

#include <QNetworkAccessManager>
#include <QObject>

// The program's one HTTP session with the web service and the archive host (main thread
// only): no cache, cookies in memory, the program's User-Agent on every request, and two
// time-outs fixed when it is made.
class WebServiceSession : public QObject {
    Q_OBJECT
public:
    explicit WebServiceSession(WebServiceTimeouts timeouts = {}, QObject* parent = nullptr);

    QNetworkAccessManager* manager() { return &manager_; }

    // Performs the request (the User-Agent added, nothing else changed) and hands the outcome
    // to `done` on the main thread, unless `context` is gone by then.
    void send(QNetworkRequest request, const QByteArray& method, const QByteArray& body, QObject* context,
              std::function<void(const ServiceReply&)> done);

    // send() followed by WebServiceClient::read<T>().
    template <typename T>
    void send(const QNetworkRequest& request, const QByteArray& method, const QByteArray& body, QObject* context,
              std::function<void(std::variant<T, WebServiceClient::Failure>)> done)
    {
        send(request, method, body, context,
             std::function<void(const ServiceReply&)>([done = std::move(done)](const ServiceReply& reply) {
                 done(WebServiceClient::read<T>(reply));
             }));
    }

private:
    WebServiceTimeouts timeouts_;
    QNetworkAccessManager manager_;
};
