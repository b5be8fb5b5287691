#pragma once

#include "WebService/ServiceReply.h"
#include "WebService/WebServiceFailure.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <functional>
#include <variant>

class QNetworkAccessManager;
class QObject;

// The client of the maker's web service: the base address, one HTTP session on the main
// thread with the program's User-Agent, and the reading of replies into records or a
// Failure. It knows no paths or bodies; each caller builds its own request.
namespace WebServiceClient {

// The base address fixed at build time (ServiceConfig), read once.
QUrl defaultURL();

// `base` with `path` appended as path segments, joined by exactly one slash; the base's query
// and fragment are dropped. ("https://h" + "api/update" → "https://h/api/update".)
QUrl endpoint(const QUrl& base, const QString& path);

// "Yendar/<version> (<build>)".
QString userAgentFor(const QString& version, const QString& build);
// The User-Agent of the running program, computed once.
QString userAgent();

// The session's time-outs: `idleMs` without any data (used when a request sets no transfer
// time-out of its own) and `wholeMs` for a whole request. 20 s and 120 s unless changed.
void setTimeouts(int idleMs, int wholeMs);
int idleTimeoutMs();
int wholeTimeoutMs();

// The one session (main thread only), created on first use and owned by the application.
QNetworkAccessManager* session();

// Performs the request (the User-Agent added, nothing else changed) and hands the outcome to
// `done` on the main thread, unless `context` is gone by then.
void send(QNetworkRequest request, const QByteArray& method, const QByteArray& body, QObject* context,
          std::function<void(const ServiceReply&)> done);

// The pieces of reading a reply.
Failure unreachable();
Failure unreadable(int status);
Failure errorReply(int status, const QByteArray& body);

// Reads a reply into T (anything with a static `std::optional<T> fromJson(const QByteArray&)`)
// or the one Failure that describes it.
template <typename T>
std::variant<T, Failure> read(const ServiceReply& reply)
{
    if (!reply.delivered)
        return unreachable();
    if (reply.status >= 200 && reply.status <= 299) {
        if (auto value = T::fromJson(reply.body))
            return std::move(*value);
        return unreadable(reply.status);
    }
    return errorReply(reply.status, reply.body);
}

// send() followed by read<T>().
template <typename T>
void send(const QNetworkRequest& request, const QByteArray& method, const QByteArray& body, QObject* context,
          std::function<void(std::variant<T, Failure>)> done)
{
    send(request, method, body, context,
         std::function<void(const ServiceReply&)>(
             [done = std::move(done)](const ServiceReply& reply) { done(read<T>(reply)); }));
}

} // namespace WebServiceClient
