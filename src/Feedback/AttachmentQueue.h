#pragma once

#include "Feedback/Attachment.h"
#include "Storage/Shot.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

class FeedbackModel;
class QMimeData;

// Everything that becomes an attachment passes through here: chosen files, drops, pastes and
// the newest shot. Each source is decoded and re-encoded off the main thread, one at a time,
// and admitted to the model on the main thread in the order the sources arrived, the six
// limit tested at each admission. A source that yields no image is dropped without a word.
class AttachmentQueue : public QObject {
    Q_OBJECT
public:
    // `shotsFolder`: the data folder's shots, the only place a newest shot is read from.
    AttachmentQueue(FeedbackModel& model, QString shotsFolder, QObject* parent = nullptr);

    // Image files, in this order.
    void addFiles(const QStringList& paths);
    // An image already decoded, or the bytes of an encoded one.
    void addImage(const QImage& image);
    void addBytes(const QByteArray& bytes);
    // A drop or a paste: its image when it carries one (taken before any file address), else
    // its local files. True when it carried either, whatever is admitted afterwards.
    bool addMime(const QMimeData& mime);
    // The newest shot's file, when it is one of the shot store's own files.
    void addShot(const Shot& shot);

    // Whether the content of a drag or a paste is for the queue: an image or a local file.
    static bool accepts(const QMimeData& mime);

    // True while sources wait or one is being decoded.
    bool busy() const { return running_ || !pending_.isEmpty(); }

Q_SIGNALS:
    // Every source so far has been decoded and admitted or dropped.
    void drained();

private:
    using Source = std::variant<QString, QImage, QByteArray>;
    void enqueue(Source source);
    void next();

    FeedbackModel& model_;
    QString shotsFolder_;
    QQueue<Source> pending_;
    bool running_ = false;
};
