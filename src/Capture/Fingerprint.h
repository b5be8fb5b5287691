#pragma once

#include <QList>

class QImage;

// A 16 x 16 grey signature of an image, for recognising a near-identical screenshot.
// 256 values between 0 and 1 in row order; an empty list means no fingerprint.
namespace Fingerprint {

// 16 x 16 grey cells: small enough to ignore a moved cursor or a blinking caret, fine enough
// to tell two different windows apart.
constexpr int side = 16;

// Transparent areas count as black.
QList<float> compute(const QImage& image);

// True when the mean absolute difference is below threshold. An empty first list, or lists
// of different lengths, are never similar.
bool similar(const QList<float>& a, const QList<float>& b, float threshold);

} // namespace Fingerprint
