/*
 * Reads and writes the clipboard through Qt and counts its changes. Each read asks QClipboard for
 * the current data anew and treats missing data as nothing there. The image formats stand in one
 * table that both image queries walk, so its order is the order of preference.
 */
#include "Platform/Linux/X11/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

QtClipboard::QtClipboard(QObject* parent) : Clipboard(parent)
{
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
        // The count rises before the signal, so a slot called directly by changed() already reads
        // the new number.
        ++count_;
        Q_EMIT changed();
    });
}

namespace {

// Only the two formats screenshot tools put there; JPEG, PDF or file lists are not shots.
const std::pair<QLatin1String, QByteArray> imageTypes[] = {
    {QLatin1String("image/png"), QByteArrayLiteral("png")},
    {QLatin1String("image/tiff"), QByteArrayLiteral("tiff")},
};

} // namespace

bool QtClipboard::offersImage() const
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (data == nullptr)
        return false;
    // The list of targets only: the bytes stay with their owner.
    const QStringList formats = data->formats();
    for (const auto& type : imageTypes)
        if (formats.contains(type.first))
            return true;
    return false;
}

std::optional<Clipboard::EncodedImage> QtClipboard::image() const
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (data == nullptr)
        return std::nullopt;
    const QStringList formats = data->formats();
    for (const auto& [mime, format] : imageTypes) {
        if (!formats.contains(mime))
            continue;
        QByteArray bytes = data->data(mime);
        // An offered format may still deliver no bytes; the loop then tries the next one. With
        // both on offer and an empty PNG, the TIFF is returned.
        if (!bytes.isEmpty())
            return EncodedImage{std::move(bytes), format};
    }
    return std::nullopt;
}

std::optional<QString> QtClipboard::text() const
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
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
