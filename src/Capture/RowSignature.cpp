/*
 * Cuts a picture into upright bands, hashes the rows of each band that are not one flat colour,
 * and sorts the hashes. The comparison then looks up each side's hashes in the other's same band,
 * so a row's height does not matter.
 */
#include "Capture/RowSignature.h"

#include <QHashFunctions>

#include <algorithm>

RowSignature RowSignature::of(const QImage& image)
{
    RowSignature signature;
    if (image.isNull()
        || (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32_Premultiplied))
        return signature;
    const int width = image.width();
    for (int band = 0; band < bands; ++band) {
        // Multiplying before dividing spreads the remainder: a width of 100 gives edges 0, 12, 25,
        // 37 and so on up to 100. Below 8 pixels some bands are empty and skipped.
        const int left = width * band / bands;
        const int right = width * (band + 1) / bands;
        if (right <= left)
            continue;
        QList<quint64>& rows = signature.rows_[size_t(band)];
        for (int y = 0; y < image.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y)) + left;
            const auto* end = row + (right - left);
            // Background between lines of text would match anything.
            if (std::all_of(row + 1, end, [first = row[0]](QRgb pixel) { return pixel == first; }))
                continue;
            rows.append(quint64(qHashBits(row, size_t(right - left) * sizeof(QRgb), 0x5eed)));
        }
        // The binary search in mismatch needs this order.
        std::sort(rows.begin(), rows.end());
    }
    signature.valid_ = true;
    return signature;
}

double RowSignature::mismatch(const RowSignature& other) const
{
    qsizetype missing = 0;
    qsizetype total = 0;
    const auto lacking = [&missing](const QList<quint64>& mine, const QList<quint64>& theirs) {
        for (quint64 row : mine)
            if (!std::binary_search(theirs.begin(), theirs.end(), row))
                ++missing;
    };
    for (size_t band = 0; band < size_t(bands); ++band) {
        lacking(rows_[band], other.rows_[band]);
        lacking(other.rows_[band], rows_[band]);
        total += rows_[band].size() + other.rows_[band].size();
    }
    // One changed row among ten distinct ones is missing on both sides: 2 / 20 = 0.1.
    return total == 0 ? 0.0 : double(missing) / double(total);
}
