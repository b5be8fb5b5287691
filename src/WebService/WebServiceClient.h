#pragma once

#include "WebService/ServiceReply.h"
#include "WebService/WebServiceFailure.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <variant>

// The client of the maker's web service: the base address, the User-Agent, and the reading of
// replies into records or a Failure (the session that sends is WebServiceSession). It knows
// no paths or bodies; each caller builds its own request.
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

} // namespace WebServiceClient
