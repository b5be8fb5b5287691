/*
 * Shrinks an image to a small grid of grey levels and compares two such grids by their mean
 * absolute difference, so what compute returns for two images goes straight into similar.
 */
#include "Capture/Fingerprint.h"

#include <QImage>

#include <cmath>

namespace Fingerprint {

QList<float> compute(const QImage& image)
{
    if (image.isNull())
        return {};
    // Premultiplied colour is the colour drawn over black, which is what a zero-filled grey
    // bitmap without alpha sees.
    QImage source = image;
    // Only these two layouts pass unconverted: the loop below reads rows as QRgb, which needs 32
    // bits a pixel.
    if (source.format() != QImage::Format_RGB32 && source.format() != QImage::Format_ARGB32_Premultiplied)
        source = source.convertToFormat(source.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                  : QImage::Format_RGB32);
    const QImage small = source.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (small.isNull())
        return {};
    QList<float> values;
    values.reserve(side * side);
    for (int y = 0; y < side; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(small.constScanLine(y));
        for (int x = 0; x < side; ++x) {
            const QRgb pixel = row[x];
            const int grey = qGray(qRed(pixel), qGreen(pixel), qBlue(pixel));
            values.append(static_cast<float>(grey) / 255.0f);
        }
    }
    return values;
}

bool similar(const QList<float>& a, const QList<float>& b, float threshold)
{
    if (a.isEmpty() || a.size() != b.size())
        return false;
    float sum = 0.0f;
    // Values 0.5, 0.5 against 0.5, 0.7 sum to 0.2, a mean of 0.1. The comparison is strict, so a
    // threshold of 0 rejects even identical lists.
    for (qsizetype i = 0; i < a.size(); ++i)
        sum += std::fabs(a[i] - b[i]);
    return sum / static_cast<float>(a.size()) < threshold;
}

} // namespace Fingerprint
