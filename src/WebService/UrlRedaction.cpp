/*
 * Copies the text piece by piece, replacing each address with a shortened form and leaving the
 * rest as it was.
 */
#include "WebService/UrlRedaction.h"

#include <QRegularExpression>

namespace UrlRedaction {

QString redact(const QString& text)
{
    // A scheme, "://", then everything up to white space or a quote.
    static const QRegularExpression address(QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://[^\\s\"'<>]+"));
    QString out;
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = address.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        QString url = m.captured();
        // Cutting first keeps a slash or "@" in the query out of the search below.
        const qsizetype cut = url.indexOf(QRegularExpression(QStringLiteral("[?#]")));
        if (cut >= 0)
            url.truncate(cut);
        // user:password@ between "://" and the host.
        const qsizetype authority = url.indexOf(QLatin1String("://")) + 3;
        const qsizetype slash = url.indexOf(QLatin1Char('/'), authority);
        const qsizetype at = url.lastIndexOf(QLatin1Char('@'), slash < 0 ? -1 : slash);
        if (at >= authority && (slash < 0 || at < slash))
            url.remove(authority, at + 1 - authority);
        out += url;
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

} // namespace UrlRedaction
