/*
 * Reads and writes the desktop's clipboard through Qt, leaving the X11 primary selection alone.
 * Qt's dataChanged drives both the change count and changed(). Nothing is cached, so each read
 * asks for the current content.
 */
#include "Platform/Linux/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

QtClipboard::QtClipboard(QObject* parent) : Clipboard(parent)
{
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
        // Counted before the signal, so a slot that runs on changed() meets the new count.
        ++count_;
        Q_EMIT changed();
    });
}

std::optional<Clipboard::EncodedImage> QtClipboard::image() const
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (data == nullptr)
        return std::nullopt;
    // Only the two formats screenshot tools put there; JPEG, PDF or file lists are not shots.
    static const std::pair<QLatin1String, QByteArray> types[] = {
        {QLatin1String("image/png"), QByteArrayLiteral("png")},
        {QLatin1String("image/tiff"), QByteArrayLiteral("tiff")},
    };
    const QStringList formats = data->formats();
    // PNG is tried first. A format that is announced but delivers no bytes is passed over, so TIFF
    // can still answer.
    for (const auto& [mime, format] : types) {
        if (!formats.contains(mime))
            continue;
        QByteArray bytes = data->data(mime);
        if (!bytes.isEmpty())
            return EncodedImage{std::move(bytes), format};
    }
    return std::nullopt;
}

std::optional<QString> QtClipboard::text() const
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    // Clipboard content without text gives none, not an empty string.
    if (data == nullptr || !data->hasText())
        return std::nullopt;
    return data->text();
}

void QtClipboard::writeText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void QtClipboard::writeImage(const QImage& image)
{
    QGuiApplication::clipboard()->setImage(image, QClipboard::Clipboard);
}
