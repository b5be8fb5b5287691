#include "Capture/AreaScaler.h"

#include <QColorSpace>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

namespace {

constexpr int rowUnit = 256;      // a row's shares add up to this
constexpr int columnUnit = 16384; // a column's weights add up to this
constexpr int shift = 22;         // rowUnit x columnUnit = 1 << shift
// The sums of a row (up to 255 x 256) are read as signed 16-bit numbers less this, which the
// columns' weights (adding up to columnUnit) turn into this many times columnUnit.
constexpr int bias = 32768;

// Units covered up to `pos` of a span of `span` units, in `unit`ths, rounded: consecutive
// differences of it add up to exactly `unit` over the span.
qint64 share(qint64 pos, qint64 span, qint64 unit)
{
    return (pos * unit + span / 2) / span;
}

} // namespace

AreaScaler::AreaScaler(QSize from, QSize to, Layout layout, QImage& out)
    : from_(from), to_(to), layout_(layout), bits_(out.bits()), bytesPerLine_(out.bytesPerLine())
{
    const qint64 w = from.width();
    const qint64 h = from.height();
    const qint64 outW = to.width();
    const qint64 outH = to.height();

    // Source row i covers [i * outH, (i + 1) * outH), output row j [j * h, (j + 1) * h): with
    // outH <= h a source row reaches into two output rows at most.
    rows_.resize(size_t(h));
    for (qint64 i = 0; i < h; ++i) {
        const qint64 j = i * outH / h;
        const qint64 start = i * outH - j * h;
        const qint64 end = (i + 1) * outH - j * h;
        RowShare& s = rows_[size_t(i)];
        s.out = int(j);
        s.here = uint16_t(share(std::min(end, h), h, rowUnit) - share(start, h, rowUnit));
        s.next = uint16_t(end > h ? share(end - h, h, rowUnit) : 0);
    }

    // Columns likewise, the weights taken two columns at a time.
    firstColumn_.resize(size_t(outW));
    int taps = 0;
    for (qint64 x = 0; x < outW; ++x) {
        const qint64 first = x * w / outW;
        const qint64 last = ((x + 1) * w + outW - 1) / outW - 1;
        taps = std::max(taps, int(last - first + 1));
    }
    pairs_ = (taps + 1) / 2;
    columnWeights_.assign(size_t(outW) * size_t(pairs_) * 2, 0);
    for (qint64 x = 0; x < outW; ++x) {
        const qint64 first = x * w / outW;
        firstColumn_[size_t(x)] = int(first);
        for (int t = 0; t < 2 * pairs_ && first + t < w; ++t) {
            const qint64 i = first + t;
            const qint64 start = std::max(i * outW, x * w) - x * w;
            const qint64 end = std::min((i + 1) * outW, (x + 1) * w) - x * w;
            if (end > start)
                columnWeights_[size_t(x) * size_t(pairs_) * 2 + size_t(t)] =
                    int16_t(share(end, w, columnUnit) - share(start, w, columnUnit));
        }
    }

    // Room for the columns that the last pairs reach past the last one, whose weights are 0.
    const size_t sums = size_t(w + 2 * pairs_ + 4) * 4;
    current_.assign(sums, 0);
    following_.assign(sums, 0);
}

namespace {

// sums[k] += share * row[k] for k < n, modulo 65536; sums[k] = share * row[k] for the first
// row of an output row.
template <bool first>
void accumulate(uint16_t* sums, const uchar* row, size_t n, uint16_t rowShare)
{
    size_t k = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i factor = _mm_set1_epi16(int16_t(rowShare));
    for (; k + 16 <= n; k += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + k));
        auto* out = reinterpret_cast<__m128i*>(sums + k);
        __m128i low = _mm_mullo_epi16(_mm_unpacklo_epi8(bytes, zero), factor);
        __m128i high = _mm_mullo_epi16(_mm_unpackhi_epi8(bytes, zero), factor);
        if constexpr (!first) {
            low = _mm_add_epi16(_mm_loadu_si128(out), low);
            high = _mm_add_epi16(_mm_loadu_si128(out + 1), high);
        }
        _mm_storeu_si128(out, low);
        _mm_storeu_si128(out + 1, high);
    }
#endif
    for (; k < n; ++k)
        sums[k] = uint16_t((first ? 0 : sums[k]) + rowShare * row[k]);
}

void accumulate(uint16_t* sums, const uchar* row, size_t n, uint16_t rowShare, bool first)
{
    if (first)
        accumulate<true>(sums, row, n, rowShare);
    else
        accumulate<false>(sums, row, n, rowShare);
}

} // namespace

void AreaScaler::addRow(const uchar* row)
{
    if (done())
        return;
    const RowShare s = rows_[size_t(next_)];
    const size_t n = size_t(from_.width()) * 4;
    // The sums past n (the pairs' reach beyond the last column) stay 0 from the start.
    const bool firstOfRow = next_ == 0 || rows_[size_t(next_) - 1].out != s.out;
    accumulate(current_.data(), row, n, s.here, firstOfRow && !carried_);
    if (s.next != 0)
        accumulate(following_.data(), row, n, s.next, true);
    carried_ = s.next != 0;
    ++next_;
    if (done() || rows_[size_t(next_)].out != s.out) {
        emitRow(current_, s.out);
        current_.swap(following_);
    }
}

void AreaScaler::emitRow(const std::vector<uint16_t>& sums, int y)
{
    uchar* line = bits_ + qsizetype(y) * bytesPerLine_;
    const int16_t* weights = columnWeights_.data();
    const bool swapRedBlue = layout_ == Layout::rgba;
    for (int x = 0; x < to_.width(); ++x) {
        const uint16_t* in = sums.data() + size_t(firstColumn_[size_t(x)]) * 4;
#if defined(__SSE2__)
        const __m128i flip = _mm_set1_epi16(int16_t(0x8000));
        __m128i total = _mm_set1_epi32((1 << (shift - 1)) + bias * columnUnit);
        for (int p = 0; p < pairs_; ++p, in += 8, weights += 2) {
            // Two columns' four sums, less the bias, paired channel by channel.
            const __m128i two = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), flip);
            const __m128i paired = _mm_unpacklo_epi16(two, _mm_srli_si128(two, 8));
            int32_t pair;
            std::memcpy(&pair, weights, 4);
            total = _mm_add_epi32(total, _mm_madd_epi16(paired, _mm_set1_epi32(pair)));
        }
        total = _mm_srai_epi32(total, shift);
        if (swapRedBlue)
            total = _mm_shuffle_epi32(total, _MM_SHUFFLE(3, 0, 1, 2));
        const __m128i words = _mm_packs_epi32(total, total);
        const int32_t pixel = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
        std::memcpy(line + size_t(x) * 4, &pixel, 4);
#else
        int32_t total[4] = {1 << (shift - 1), 1 << (shift - 1), 1 << (shift - 1), 1 << (shift - 1)};
        for (int t = 0; t < 2 * pairs_; ++t, in += 4, ++weights)
            for (int c = 0; c < 4; ++c)
                total[c] += int32_t(*weights) * int32_t(in[c]);
        uchar* out = line + size_t(x) * 4;
        if (swapRedBlue) {
            const QRgb pixel = qRgba(total[0] >> shift, total[1] >> shift, total[2] >> shift, total[3] >> shift);
            std::memcpy(out, &pixel, 4);
        } else {
            for (int c = 0; c < 4; ++c)
                out[c] = uchar(total[c] >> shift);
        }
#endif
    }
}

bool AreaScaler::suits(QSize from, QSize to)
{
    return !to.isEmpty() && to.width() <= from.width() && to.height() <= from.height()
        && qint64(from.width()) <= qint64(maxRatio) * to.width() && qint64(from.height()) <= qint64(maxRatio) * to.height();
}

QImage AreaScaler::scaled(const QImage& image, QSize to)
{
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32_Premultiplied)
        return {};
    if (!suits(image.size(), to))
        return {};
    QImage out(to, image.format());
    if (out.isNull())
        return {};
    AreaScaler scaler(image.size(), to, Layout::qrgb, out);
    for (int y = 0; y < image.height(); ++y)
        scaler.addRow(image.constScanLine(y));
    keepMetadata(image, out);
    return out;
}

void AreaScaler::keepMetadata(const QImage& from, QImage& to)
{
    to.setColorSpace(from.colorSpace());
    to.setDotsPerMeterX(from.dotsPerMeterX());
    to.setDotsPerMeterY(from.dotsPerMeterY());
    to.setOffset(from.offset());
    to.setDevicePixelRatio(from.devicePixelRatio());
    const QStringList keys = from.textKeys();
    for (const QString& key : keys)
        to.setText(key, from.text(key));
}
