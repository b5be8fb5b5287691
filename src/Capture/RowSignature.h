#pragma once

#include <QImage>
#include <QList>

#include <array>

// The rows of a screenshot, for telling a re-take of the same window (a cursor blink, a line
// added, the text scrolled by a line) from another window of the same look (other text in the
// same terminal), which the 16 x 16 grey fingerprint cannot. The picture is cut into 8 upright
// bands; each band's rows that are not one flat colour are kept as hashes of their pixels, so
// a row found again anywhere in its band, moved up or down, counts as the same.
class RowSignature {
public:
    static constexpr int bands = 8;

    // Of a 32-bit image (RGB32 or premultiplied ARGB, as the capture works on them); empty for
    // any other format.
    static RowSignature of(const QImage& image);

    // The share of the two pictures' rows that the other one lacks, band by band: 0 for the
    // same picture, near 1 for other text. Two pictures without any row that is not flat are
    // the same.
    double mismatch(const RowSignature& other) const;

    bool isEmpty() const { return !valid_; }
    bool operator==(const RowSignature&) const = default;

private:
    bool valid_ = false;
    // Sorted, repeats kept.
    std::array<QList<quint64>, bands> rows_;
};
