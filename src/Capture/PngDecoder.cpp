#include "Capture/PngDecoder.h"

#include "Capture/AreaScaler.h"
#include "Capture/ImageStore.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QThread>
#include <QtEndian>

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace PngDecoder {
namespace {

constexpr uchar signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Bytes past the end of each row buffer and of the ring: the unfilter reads and writes whole
// 4-byte pixels, one byte beyond a row of 3-byte ones.
constexpr size_t slack = 16;

quint32 crc32Of(const uchar* data, size_t size)
{
    return crc32_gzip_refl(0, data, size);
}

struct Chunk {
    const uchar* type = nullptr;
    const uchar* data = nullptr;
    quint32 length = 0;
    bool is(const char* name) const { return std::memcmp(type, name, 4) == 0; }
};

struct Header {
    quint32 width = 0;
    quint32 height = 0;
    int channels = 0; // 3 (RGB) or 4 (RGBA)
};

struct Span {
    const uchar* data;
    size_t size;
};

// The chunks of a file up to IEND, each checked against its CRC: the header, where the image
// data lie, and the other chunks before and after the image data, kept whole for the
// one-pixel copy that Qt reads for the colour space, resolution and texts.
struct Chunks {
    Header header;
    std::vector<Span> idat;
    QByteArray before;
    QByteArray after;
};

QByteArray chunkBytes(const char* type, const QByteArray& data)
{
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), out.data());
    out.append(type, 4);
    out.append(data);
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(crc32Of(reinterpret_cast<const uchar*>(out.constData()) + 4, size_t(out.size() - 4)),
                          crc.data());
    return out + crc;
}

// IHDR's 13 bytes: compression and filter method 0, no interlacing, 8 bits of RGB or RGBA.
std::optional<Header> readHeader(const uchar* h)
{
    Header header;
    header.width = qFromBigEndian<quint32>(h);
    header.height = qFromBigEndian<quint32>(h + 4);
    const int depth = h[8];
    const int colorType = h[9];
    if (depth != 8 || (colorType != 2 && colorType != 6) || h[10] != 0 || h[11] != 0 || h[12] != 0)
        return std::nullopt;
    header.channels = colorType == 6 ? 4 : 3;
    return header;
}

std::optional<Chunks> readChunks(const uchar* p, size_t size)
{
    Chunks chunks;
    bool seenHeader = false;
    bool seenData = false;
    bool seenEnd = false;
    for (size_t at = 8; at + 12 <= size;) {
        Chunk chunk;
        chunk.length = qFromBigEndian<quint32>(p + at);
        if (chunk.length > 0x7fffffffu || chunk.length > size - at - 12)
            return std::nullopt;
        chunk.type = p + at + 4;
        chunk.data = p + at + 8;
        const quint32 crc = qFromBigEndian<quint32>(chunk.data + chunk.length);
        if (crc32Of(chunk.type, size_t(chunk.length) + 4) != crc)
            return std::nullopt;
        const char* whole = reinterpret_cast<const char*>(p + at);
        const qsizetype wholeSize = qsizetype(chunk.length) + 12;
        at += size_t(chunk.length) + 12;
        if (!seenHeader) {
            if (!chunk.is("IHDR") || chunk.length != 13)
                return std::nullopt;
            const std::optional<Header> header = readHeader(chunk.data);
            if (!header)
                return std::nullopt;
            chunks.header = *header;
            seenHeader = true;
            continue;
        }
        if (chunk.is("IDAT")) {
            if (seenData && !chunks.after.isEmpty())
                return std::nullopt; // image data in two runs
            seenData = true;
            if (chunk.length > 0)
                chunks.idat.push_back({chunk.data, chunk.length});
            continue;
        }
        if (chunk.is("IEND")) {
            seenEnd = true;
            break;
        }
        // A transparency key or a palette changes the pixels; a critical chunk we do not know
        // means a file Qt must judge.
        if (chunk.is("tRNS") || chunk.is("PLTE") || !(chunk.type[0] & 0x20))
            return std::nullopt;
        (seenData ? chunks.after : chunks.before).append(whole, wholeSize);
    }
    if (!seenHeader || !seenData || !seenEnd || chunks.header.width == 0 || chunks.header.height == 0)
        return std::nullopt;
    return chunks;
}

// --- inflating -----------------------------------------------------------------------------

// The zlib stream of the image data, inflated piece by piece as the rows are wanted.
class Inflater {
public:
    explicit Inflater(const std::vector<Span>& input) : input_(input), state_(std::make_unique<inflate_state>())
    {
        isal_inflate_init(state_.get());
        state_->crc_flag = ISAL_ZLIB; // header read, Adler-32 checked
        feed();
    }

    // Exactly `size` bytes into `out`; false when the stream is broken or ends before.
    bool fill(uchar* out, size_t size)
    {
        while (size > 0) {
            const uint32_t piece = uint32_t(std::min<size_t>(size, 1u << 30));
            state_->next_out = out;
            state_->avail_out = piece;
            if (!step())
                return false;
            const size_t got = piece - state_->avail_out;
            out += got;
            size -= got;
            if (state_->avail_out != 0 && !more())
                return false;
        }
        return true;
    }

    // True when the stream ends here, its checksum right; bytes after it are ignored, as Qt does.
    bool finish()
    {
        uchar extra = 0;
        for (;;) {
            state_->next_out = &extra;
            state_->avail_out = 1;
            if (!step() || state_->avail_out == 0)
                return false;
            if (state_->block_state == ISAL_BLOCK_FINISH)
                return true;
            if (!more())
                return false;
        }
    }

private:
    bool step() { return isal_inflate(state_.get()) == ISAL_DECOMP_OK; }

    // After a step that left room in the output: the next piece of input, if there is one and the
    // stream has not ended.
    bool more()
    {
        if (state_->block_state == ISAL_BLOCK_FINISH || state_->avail_in != 0)
            return false;
        return feed();
    }

    bool feed()
    {
        if (next_ >= input_.size())
            return false;
        state_->next_in = const_cast<uchar*>(input_[next_].data);
        state_->avail_in = uint32_t(input_[next_].size);
        ++next_;
        return true;
    }

    const std::vector<Span>& input_;
    std::unique_ptr<inflate_state> state_;
    size_t next_ = 0;
};

// --- unfiltering ---------------------------------------------------------------------------

// Each row is unfiltered into four bytes a pixel, R, G, B, A in PNG's order (A 255 for an RGB
// picture): the layout the scaler takes and one shift away from Qt's. The row above is in the
// same layout; PNG's filters work byte by byte, a channel's bytes in order, so they do the same
// on four bytes a pixel.

#if defined(__SSE2__)
// A pixel's bytes in 16-bit lanes.
inline __m128i loadPixel(const uchar* p)
{
    int v;
    std::memcpy(&v, p, 4);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), _mm_setzero_si128());
}

inline void storePixel(uchar* p, __m128i v)
{
    const int packed = _mm_cvtsi128_si32(_mm_packus_epi16(v, v));
    std::memcpy(p, &packed, 4);
}

inline __m128i select(__m128i mask, __m128i yes, __m128i no)
{
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// d plus the Paeth predictor of each lane: the nearest of a, b, c to a + b - c, ties to a,
// then b. The pieces that do not depend on the left pixel a stay off the chain from a pixel to
// the next.
inline __m128i paethSum(__m128i a, __m128i b, __m128i c, __m128i d)
{
    const __m128i g = _mm_sub_epi16(b, c);
    const __m128i pa = _mm_max_epi16(g, _mm_sub_epi16(_mm_setzero_si128(), g));
    const __m128i e = _mm_sub_epi16(a, c);
    const __m128i negE = _mm_sub_epi16(c, a);
    const __m128i pb = _mm_max_epi16(e, negE);
    const __m128i pc = _mm_max_epi16(_mm_add_epi16(e, g), _mm_sub_epi16(negE, g));
    const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    const __m128i bOrC = select(_mm_cmpgt_epi16(pb, pc), _mm_add_epi16(d, c), _mm_add_epi16(d, b));
    return select(notA, bOrC, _mm_add_epi16(d, a));
}

// One pixel at a time, its channels side by side: the chain from a pixel to the next is what
// bounds the speed.
template <int bpp, int filter>
void unfilterPixels(const uchar* in, const uchar* prev, uchar* out, size_t width)
{
    const __m128i low = _mm_set1_epi16(0xff);
    // An RGB picture's fourth lane holds the next pixel's first byte: it comes out as 255.
    const __m128i opaque = bpp == 3 ? _mm_set_epi16(0, 0, 0, 0, 0xff, 0, 0, 0) : _mm_setzero_si128();
    __m128i a = _mm_setzero_si128();
    __m128i c = _mm_setzero_si128();
    for (size_t x = 0; x < width; ++x) {
        const __m128i d = loadPixel(in + x * bpp);
        __m128i sum;
        if constexpr (filter == 0) {
            sum = d;
        } else if constexpr (filter == 1) {
            sum = _mm_add_epi16(d, a);
        } else {
            const __m128i b = loadPixel(prev + x * 4);
            if constexpr (filter == 2) {
                sum = _mm_add_epi16(d, b);
            } else if constexpr (filter == 3) {
                sum = _mm_add_epi16(d, _mm_srli_epi16(_mm_add_epi16(a, b), 1));
            } else {
                sum = paethSum(a, b, c, d);
                c = b;
            }
        }
        a = _mm_or_si128(_mm_and_si128(sum, low), opaque);
        storePixel(out + x * 4, a);
    }
}

// Two Paeth rows at once, the lower one pixel behind: the upper half of each vector is the
// lower row, whose pixel above is the upper row's pixel of the step before. Two chains in one
// vector take the time of one. `bottom` may be the buffer of `prev`: it is written one pixel
// behind what is read of `prev`.
template <int bpp>
void unpaethPair(const uchar* inTop, const uchar* inBottom, const uchar* prev, uchar* top, uchar* bottom,
                 size_t width)
{
    const __m128i low = _mm_set1_epi16(0xff);
    const __m128i opaque = bpp == 3 ? _mm_set_epi16(0xff, 0, 0, 0, 0xff, 0, 0, 0) : _mm_setzero_si128();
    const __m128i upperHalf = _mm_set_epi32(-1, -1, 0, 0);
    __m128i result = _mm_setzero_si128(); // [top x - 1 | bottom x - 2]
    __m128i above = _mm_setzero_si128();  // [prev x - 1 | top x - 2]
    for (size_t x = 0; x <= width; ++x) {
        const __m128i b = _mm_unpacklo_epi64(loadPixel(prev + x * 4), result);
        const __m128i d = _mm_unpacklo_epi64(loadPixel(inTop + x * bpp),
                                             x > 0 ? loadPixel(inBottom + (x - 1) * bpp) : _mm_setzero_si128());
        __m128i next = _mm_or_si128(_mm_and_si128(paethSum(result, b, above, d), low), opaque);
        if (x == 0)
            next = _mm_andnot_si128(upperHalf, next); // the lower row's left of its first pixel
        above = b;
        result = next;
        const __m128i packed = _mm_packus_epi16(next, next);
        if (x < width) {
            const int pixel = _mm_cvtsi128_si32(packed);
            std::memcpy(top + x * 4, &pixel, 4);
        }
        if (x > 0) {
            const int pixel = _mm_cvtsi128_si32(_mm_srli_si128(packed, 4));
            std::memcpy(bottom + (x - 1) * 4, &pixel, 4);
        }
    }
}

template <int bpp>
bool unfilterAs(int filter, const uchar* in, const uchar* prev, uchar* out, size_t width)
{
    switch (filter) {
    case 0: unfilterPixels<bpp, 0>(in, prev, out, width); return true;
    case 1: unfilterPixels<bpp, 1>(in, prev, out, width); return true;
    case 2: unfilterPixels<bpp, 2>(in, prev, out, width); return true;
    case 3: unfilterPixels<bpp, 3>(in, prev, out, width); return true;
    case 4: unfilterPixels<bpp, 4>(in, prev, out, width); return true;
    default: return false;
    }
}
#else
// Ties go to the left, then the upper pixel, as PNG defines.
inline int paeth(int a, int b, int c)
{
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

template <int bpp>
bool unfilterAs(int filter, const uchar* in, const uchar* prev, uchar* out, size_t width)
{
    if (filter > 4)
        return false;
    for (size_t x = 0; x < width; ++x) {
        for (int k = 0; k < bpp; ++k) {
            const int d = in[x * bpp + k];
            const int a = x > 0 ? out[(x - 1) * 4 + k] : 0;
            const int b = prev[x * 4 + k];
            const int c = x > 0 ? prev[(x - 1) * 4 + k] : 0;
            int predicted = 0;
            switch (filter) {
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            case 3: predicted = (a + b) >> 1; break;
            case 4: predicted = paeth(a, b, c); break;
            default: break;
            }
            out[x * 4 + k] = uchar(d + predicted);
        }
        if (bpp == 3)
            out[x * 4 + 3] = 0xff;
    }
    return true;
}
#endif

#if defined(__SSE2__)
// Rows y and y + 1, both Paeth-filtered; see unfilterRow.
void unpaethRows(const uchar* inTop, const uchar* inBottom, const uchar* prev, uchar* top, uchar* bottom,
                 size_t width, int bpp)
{
    if (bpp == 3)
        unpaethPair<3>(inTop, inBottom, prev, top, bottom, width);
    else
        unpaethPair<4>(inTop, inBottom, prev, top, bottom, width);
}
#else
void unpaethRows(const uchar* inTop, const uchar* inBottom, const uchar* prev, uchar* top, uchar* bottom,
                 size_t width, int bpp)
{
    const auto one = bpp == 3 ? unfilterAs<3> : unfilterAs<4>;
    one(4, inTop, prev, top, width);
    one(4, inBottom, top, bottom, width);
}
#endif

// One row of `width` pixels from the filtered `in` (`bpp` bytes a pixel, readable 4 bytes past
// its end) into `out`, with `prev` the row above unfiltered (zeros above the first); `out` and
// `prev` four bytes a pixel. False for a filter type PNG does not have.
bool unfilterRow(int filter, const uchar* in, const uchar* prev, uchar* out, size_t width, int bpp)
{
    return bpp == 3 ? unfilterAs<3>(filter, in, prev, out, width) : unfilterAs<4>(filter, in, prev, out, width);
}

// --- where the rows go ---------------------------------------------------------------------

// Each unfiltered row, in order, to the full-size image in Qt's layout or to the scaler.
class RowSink {
public:
    RowSink(const Header& header, QImage& image, std::optional<QSize> scaledTo)
        : width_(header.width), withAlpha_(header.channels == 4)
    {
        if (scaledTo) {
            scaler_.emplace(QSize(int(header.width), int(header.height)), *scaledTo, AreaScaler::Layout::rgba, image);
            if (header.channels == 4)
                premultiplied_.resize(size_t(header.width) * 4 + slack);
        }
        bits_ = image.bits();
        bytesPerLine_ = size_t(image.bytesPerLine());
    }

    // Row y, four bytes a pixel, readable `slack` bytes past its end.
    void take(size_t y, const uchar* row)
    {
        const size_t w = width_;
        if (!scaler_) {
            auto* out = reinterpret_cast<QRgb*>(bits_ + y * bytesPerLine_);
            for (size_t x = 0; x < w; ++x, row += 4)
                out[x] = (quint32(row[3]) << 24) | (quint32(row[0]) << 16) | (quint32(row[1]) << 8) | row[2];
            return;
        }
        if (!withAlpha_) {
            scaler_->addRow(row);
            return;
        }
        // The scaler averages premultiplied colour; an opaque row is its own.
        uchar alpha = 0xff;
        for (size_t x = 0; x < w; ++x)
            alpha &= row[x * 4 + 3];
        if (alpha == 0xff) {
            scaler_->addRow(row);
            return;
        }
        allOpaque_ = false;
        uchar* out = premultiplied_.data();
        for (size_t x = 0; x < w; ++x) {
            const QRgb p = qPremultiply(qRgba(row[x * 4], row[x * 4 + 1], row[x * 4 + 2], row[x * 4 + 3]));
            out[x * 4] = uchar(qRed(p));
            out[x * 4 + 1] = uchar(qGreen(p));
            out[x * 4 + 2] = uchar(qBlue(p));
            out[x * 4 + 3] = uchar(qAlpha(p));
        }
        scaler_->addRow(out);
    }

    bool allOpaque() const { return allOpaque_; }

private:
    size_t width_;
    bool withAlpha_;
    uchar* bits_ = nullptr;
    size_t bytesPerLine_ = 0;
    std::optional<AreaScaler> scaler_;
    std::vector<uchar> premultiplied_;
    bool allOpaque_ = true;
};

// --- the rows' road ------------------------------------------------------------------------

// Inflated rows pass through a ring of a few segments: the inflater fills a segment once the
// rows that were in it have been taken, the unfilter takes rows once their segment is full.
// For a large image the two run on two threads (the inflate on its own), each waiting only
// when the other is a whole ring behind or ahead; else one after the other on the caller's.
class RowRoad {
public:
    RowRoad(const Chunks& chunks, RowSink& sink)
        : header_(chunks.header), inflater_(chunks.idat), sink_(sink),
          stride_(size_t(header_.width) * size_t(header_.channels)), rowBytes_(stride_ + 1)
    {
        segmentRows_ = std::max<size_t>(16, (size_t(1) << 16) / rowBytes_);
        ringRows_ = segmentRows_ * 4;
        ring_.assign(ringRows_ * rowBytes_ + slack, 0);
        for (auto& row : rows_)
            row.assign(size_t(header_.width) * 4 + slack, 0);
    }

    bool run()
    {
        const size_t height = header_.height;
        // Two threads pay off once the inflate takes a few milliseconds.
        const bool twoThreads = size_t(height) * rowBytes_ > (size_t(4) << 20) && QThread::idealThreadCount() > 1;
        if (twoThreads) {
            try {
                std::thread inflating([this] { produce(); });
                consume();
                inflating.join();
                return !failed_.load();
            } catch (const std::system_error&) {
                // No thread to be had: one after the other.
            }
        }
        for (size_t y = 0; y < height && !failed_.load(); y += segmentRows_) {
            if (!fillSegment(y))
                return false;
            takeRows(y, std::min(height, y + segmentRows_));
        }
        return !failed_.load() && inflater_.finish();
    }

private:
    uchar* ringRow(size_t y) { return ring_.data() + (y % ringRows_) * rowBytes_; }

    bool fillSegment(size_t y)
    {
        const size_t rows = std::min<size_t>(segmentRows_, header_.height - y);
        if (!inflater_.fill(ringRow(y), rows * rowBytes_)) {
            failed_.store(true);
            return false;
        }
        return true;
    }

    // Rows [from, to), their segment full.
    void takeRows(size_t from, size_t to)
    {
        for (size_t y = from; y < to; ++y) {
            const uchar* in = ringRow(y);
            uchar* out = rows_[y % 2].data();
            const uchar* prev = y == 0 ? zeros() : rows_[(y + 1) % 2].data();
            // Screenshots are mostly runs of Paeth rows, the costliest filter: two at a time.
            if (in[0] == 4 && y + 1 < to && ringRow(y + 1)[0] == 4) {
                uchar* below = rows_[(y + 1) % 2].data();
                unpaethRows(in + 1, ringRow(y + 1) + 1, prev, out, below, header_.width, header_.channels);
                sink_.take(y, out);
                sink_.take(++y, below);
                continue;
            }
            if (!unfilterRow(in[0], in + 1, prev, out, header_.width, header_.channels)) {
                failed_.store(true);
                return;
            }
            sink_.take(y, out);
        }
    }

    const uchar* zeros()
    {
        if (zeros_.empty())
            zeros_.assign(size_t(header_.width) * 4 + slack, 0);
        return zeros_.data();
    }

    void produce()
    {
        const size_t height = header_.height;
        for (size_t y = 0; y < height; y += segmentRows_) {
            // Wait until the rows that were in this segment's place have been taken.
            for (size_t taken = taken_.load(std::memory_order_acquire); taken + ringRows_ < y + segmentRows_;
                 taken = taken_.load(std::memory_order_acquire)) {
                if (failed_.load())
                    return;
                taken_.wait(taken, std::memory_order_acquire);
            }
            if (failed_.load())
                return;
            if (!fillSegment(y)) {
                publish(height);
                return;
            }
            publish(std::min(height, y + segmentRows_));
        }
        if (!inflater_.finish())
            failed_.store(true);
    }

    void consume()
    {
        const size_t height = header_.height;
        for (size_t y = 0; y < height && !failed_.load(); y += segmentRows_) {
            const size_t end = std::min(height, y + segmentRows_);
            for (size_t ready = ready_.load(std::memory_order_acquire); ready < end;
                 ready = ready_.load(std::memory_order_acquire))
                ready_.wait(ready, std::memory_order_acquire);
            if (failed_.load())
                break;
            takeRows(y, end);
            taken_.store(end, std::memory_order_release);
            taken_.notify_one();
        }
        // A consumer that stopped early lets the inflater go.
        taken_.store(height + ringRows_, std::memory_order_release);
        taken_.notify_one();
    }

    void publish(size_t rows)
    {
        ready_.store(rows, std::memory_order_release);
        ready_.notify_one();
    }

    Header header_;
    Inflater inflater_;
    RowSink& sink_;
    size_t stride_;
    size_t rowBytes_;
    size_t segmentRows_ = 0;
    size_t ringRows_ = 0;
    std::vector<uchar> ring_;
    std::vector<uchar> rows_[2];
    std::vector<uchar> zeros_;
    std::atomic<size_t> ready_{0};
    std::atomic<size_t> taken_{0};
    std::atomic<bool> failed_{false};
};

// What Qt reads besides the pixels (colour space, resolution, offset, texts), from the same
// chunks around a one-pixel image, set on `image`. False when Qt reads that copy as another
// kind of image.
bool takeMetadata(QImage& image, const uchar* ihdrData, const Chunks& chunks)
{
    QByteArray stub(reinterpret_cast<const char*>(signature), 8);
    QByteArray ihdr(13, '\0');
    std::memcpy(ihdr.data(), ihdrData, 13);
    qToBigEndian<quint32>(1, ihdr.data());
    qToBigEndian<quint32>(1, ihdr.data() + 4);
    stub += chunkBytes("IHDR", ihdr);
    stub += chunks.before;
    const QByteArray pixel(1 + chunks.header.channels, '\0');
    uLongf packedSize = compressBound(uLong(pixel.size()));
    QByteArray packed(qsizetype(packedSize), '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(pixel.constData()),
                  uLong(pixel.size()), 1)
        != Z_OK)
        return false;
    packed.resize(qsizetype(packedSize));
    stub += chunkBytes("IDAT", packed);
    stub += chunks.after;
    stub += chunkBytes("IEND", QByteArray());
    QBuffer buffer(&stub);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(false);
    const QImage meta = reader.read();
    const QImage::Format expected = chunks.header.channels == 4 ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    if (meta.isNull() || meta.format() != expected)
        return false;
    AreaScaler::keepMetadata(meta, image);
    return true;
}

} // namespace

std::optional<QImage> decode(const QByteArray& bytes, qint64 limitBytes, int maxLongSide)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const size_t size = size_t(bytes.size());
    if (size < 8 || std::memcmp(p, signature, 8) != 0)
        return std::nullopt;
    const std::optional<Chunks> chunks = readChunks(p, size);
    if (!chunks)
        return std::nullopt;
    const Header header = chunks->header;
    const qint64 pixels = qint64(header.width) * qint64(header.height);
    if (header.width > 0x7fffffff / 4 || header.height > 0x7fffffff || pixels * 4 > limitBytes)
        return std::nullopt;

    const QSize full(int(header.width), int(header.height));
    std::optional<QSize> scaledTo;
    if (maxLongSide > 0 && std::max(full.width(), full.height()) > maxLongSide) {
        scaledTo = ImageStore::scaledSize(full, maxLongSide);
        // A reduction the scaler does not take is made from the whole image, as resized() makes it.
        if (!AreaScaler::suits(full, *scaledTo)) {
            std::optional<QImage> whole = decode(bytes, limitBytes);
            if (!whole)
                return std::nullopt;
            QImage scaled = ImageStore::resized(*whole, maxLongSide);
            if (scaled.isNull())
                return std::nullopt;
            return scaled;
        }
    }
    QImage image;
    if (scaledTo)
        image = QImage(*scaledTo, header.channels == 4 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    else
        image = QImage(full, header.channels == 4 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;

    RowSink sink(header, image, scaledTo);
    if (!RowRoad(*chunks, sink).run())
        return std::nullopt;
    if (scaledTo && sink.allOpaque())
        image.reinterpretAsFormat(QImage::Format_RGB32);
    if (!takeMetadata(image, p + 16, *chunks))
        return std::nullopt;
    return image;
}

} // namespace PngDecoder
