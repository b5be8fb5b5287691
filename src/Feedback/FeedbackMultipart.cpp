/*
 * Builds the multipart form of an upload. newBoundary() is called once for each upload, and its
 * result goes to both contentType() and body(), since a reader splits the body by the boundary the
 * header names.
 */
#include "Feedback/FeedbackMultipart.h"

#include <QUuid>

namespace FeedbackMultipart {

QString newBoundary()
{
    // toUpper() applies to the UUID alone; the prefix stays lower case.
    return QStringLiteral("yendar-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QByteArray contentType(const QString& boundary)
{
    return "multipart/form-data; boundary=" + boundary.toLatin1();
}

QByteArray body(const QString& boundary, const QString& text, const QByteArray& env, const QList<QByteArray>& images,
                const QString& log)
{
    const QByteArray dashes = "--" + boundary.toLatin1();
    QByteArray out;
    // Names and file names go in unescaped, so they must hold no quote or line break.
    const auto field = [&](const QByteArray& name, const QByteArray& content, const QByteArray& filename,
                           const QByteArray& type) {
        out += dashes + "\r\n";
        out += "Content-Disposition: form-data; name=\"" + name + '"';
        if (!filename.isEmpty())
            out += "; filename=\"" + filename + '"';
        out += "\r\n";
        if (!type.isEmpty())
            out += "Content-Type: " + type + "\r\n";
        out += "\r\n";
        out += content;
        out += "\r\n";
    };
    field("text", text.toUtf8(), {}, {});
    field("env", env, {}, {});
    // The text and env parts are written even when empty; only the log part is left out.
    if (!log.isEmpty())
        field("log", log.toUtf8(), {}, {});
    for (qsizetype i = 0; i < images.size(); ++i)
        field("images", images[i], "screenshot-" + QByteArray::number(i + 1) + ".jpg", "image/jpeg");
    out += dashes + "--\r\n";
    return out;
}

} // namespace FeedbackMultipart
