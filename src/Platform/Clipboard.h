#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>

#include <optional>

// The system clipboard as the capture road sees it: a change count that moves with every new
// content, the image on it, and the program's own writes.
class Clipboard : public QObject {
    Q_OBJECT
public:
    // Encoded image bytes as the clipboard offers them.
    struct EncodedImage {
        QByteArray bytes;
        QByteArray format; // "png" or "tiff"
    };

    using QObject::QObject;
    ~Clipboard() override = default;

    // Moves whenever the clipboard gets new content, the program's own writes included.
    virtual int changeCount() const = 0;
    // Whether the clipboard offers a PNG or TIFF image, asked without reading it.
    virtual bool offersImage() const = 0;
    // The PNG (preferred) or TIFF image on the clipboard; nothing for text, file references,
    // or images only in other formats.
    virtual std::optional<EncodedImage> image() const = 0;
    // The plain text on the clipboard; nothing when it offers none.
    virtual std::optional<QString> text() const = 0;
    virtual void writeText(const QString& text) = 0;
    virtual void writeImage(const QImage& image) = 0;

Q_SIGNALS:
    // Emitted after changeCount() moved.
    void changed();
};
