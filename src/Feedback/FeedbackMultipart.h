#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The body of a feedback upload, a multipart form built byte for byte (the service reads
// exactly this form): the parts "text", "env", "log" (only when there is a log tail) and one
// "images" part a JPEG, named screenshot-1.jpg, screenshot-2.jpg, ...
namespace FeedbackMultipart {

// "yendar-" and a new random UUID in upper case: 43 characters, new for every upload.
QString newBoundary();

// "multipart/form-data; boundary=" and the boundary.
QByteArray contentType(const QString& boundary);

// Each part: "--" boundary CRLF, the Content-Disposition line, a Content-Type line for the
// images, an empty line, the content and CRLF. After the last part "--" boundary "--" CRLF.
// `text` is sent as given (the caller trims it); `env` is the JSON already serialized.
QByteArray body(const QString& boundary, const QString& text, const QByteArray& env, const QList<QByteArray>& images,
                const QString& log);

} // namespace FeedbackMultipart
