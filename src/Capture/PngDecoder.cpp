#include "Capture/PngDecoder.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>
#include <QtEndian>

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>


namespace PngDecoder {
namespace {

// A 6K screenshot's rows; larger images get a buffer of their own.
constexpr size_t reusableBytes = size_t(6144) * 3456 * 4 + 3456;

std::atomic<qint64> keptTotal{0};

// The rows a thread keeps between captures, counted in keptTotal until freed or the thread ends.
struct KeptRows {
    std::vector<uchar> bytes;
    ~KeptRows() { release(); }
    uchar* atLeast(size_t size)
    {
        if (bytes.size() < size) {
            keptTotal -= qint64(bytes.size());
            bytes.resize(size);
            keptTotal += qint64(bytes.size());
        }
        return bytes.data();
    }
    void release()
    {
        keptTotal -= qint64(bytes.size());
        std::vector<uchar>().swap(bytes);
    }
};
thread_local KeptRows keptRows;

constexpr uchar signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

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

QByteArray chunkBytes(const char* type, const QByteArray& data)
{
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), out.data());
    out.append(type, 4);
    out.append(data);
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(libdeflate_crc32(0, out.constData() + 4, size_t(out.size() - 4)), crc.data());
    return out + crc;
}

// --- unfiltering -------------------------------------------------------------------------

// Ties go to the left, then the upper pixel, as PNG defines; written without branches, which
// photos would mispredict.
inline uchar paeth(int a, int b, int c)
{
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    int nearest = pb <= pc ? b : c;
    nearest = (pa <= pb && pa <= pc) ? a : nearest;
    return uchar(nearest);
}

// Bytes [from, to) of one row, whose bytes before `from` are already unfiltered.
void unfilter(int filter, uchar* row, const uchar* prev, size_t from, size_t to, size_t bpp)
{
    size_t x = from;
    switch (filter) {
    case 1:
        for (x = std::max(x, bpp); x < to; ++x)
            row[x] = uchar(row[x] + row[x - bpp]);
        break;
    case 2:
        for (; x < to; ++x)
            row[x] = uchar(row[x] + prev[x]);
        break;
    case 3:
        for (; x < std::min(to, bpp); ++x)
            row[x] = uchar(row[x] + (prev[x] >> 1));
        for (; x < to; ++x)
            row[x] = uchar(row[x] + ((row[x - bpp] + prev[x]) >> 1));
        break;
    case 4:
        for (; x < std::min(to, bpp); ++x)
            row[x] = uchar(row[x] + prev[x]);
        for (; x < to; ++x)
            row[x] = uchar(row[x] + paeth(row[x - bpp], prev[x], prev[x - bpp]));
        break;
    default:
        break;
    }
}

// Pixels [from, to) of an unfiltered row into Qt's 32-bit layout: RGB32 (0xffRRGGBB) or
// ARGB32 (0xAARRGGBB).
void convert(const uchar* in, QRgb* out, int channels, size_t from, size_t to)
{
    in += from * size_t(channels);
    if (channels == 3) {
        for (size_t x = from; x < to; ++x, in += 3)
            out[x] = 0xff000000u | (quint32(in[0]) << 16) | (quint32(in[1]) << 8) | in[2];
    } else {
        for (size_t x = from; x < to; ++x, in += 4)
            out[x] = (quint32(in[3]) << 24) | (quint32(in[0]) << 16) | (quint32(in[1]) << 8) | in[2];
    }
}

// The rows are unfiltered by a few threads in a wave: each row waits, piece by piece, only
// for the row above to be done that far. Rows are taken in order by whichever thread is free,
// so every row a thread waits for belongs to a thread that is already running: the wave
// moves on with any number of threads, one included.
class Unfilterer {
public:
    // The image's rows are written through one pointer taken here: QImage's own accessors
    // are not for several threads at once.
    Unfilterer(uchar* raw, size_t width, size_t height, int channels, QImage& image)
        : raw_(raw), width_(width), height_(height), channels_(channels), stride_(width * size_t(channels)),
          bits_(image.bits()), bytesPerLine_(size_t(image.bytesPerLine())), done_(height), zeros_(stride_, 0)
    {
        for (auto& d : done_)
            d.store(0, std::memory_order_relaxed);
    }

    void run()
    {
        // More threads than this gain little on a 5K image and lose much on a busy machine.
        const int threads = std::clamp(QThread::idealThreadCount(), 1, 4);
        QList<int> workers;
        for (int i = 0; i < threads; ++i)
            workers.append(i);
        QtConcurrent::blockingMap(workers, [this](int) { work(); });
    }

    bool ok() const { return !bad_.load(); }

private:
    static constexpr size_t piece = 512; // pixels

    void work()
    {
        for (;;) {
            const size_t y = next_.fetch_add(1);
            if (y >= height_)
                return;
            uchar* row = raw_ + y * (stride_ + 1);
            int filter = row[0];
            if (filter > 4) {
                bad_.store(true);
                filter = 0;
            }
            const uchar* prev = y == 0 ? zeros_.data() : raw_ + (y - 1) * (stride_ + 1) + 1;
            auto* out = reinterpret_cast<QRgb*>(bits_ + y * bytesPerLine_);
            for (size_t x = 0; x < width_; x += piece) {
                const size_t end = std::min(width_, x + piece);
                if (y > 0 && filter >= 2)
                    waitFor(y - 1, end);
                unfilter(filter, row + 1, prev, x * size_t(channels_), end * size_t(channels_), size_t(channels_));
                convert(row + 1, out, channels_, x, end);
                done_[y].store(end, std::memory_order_release);
                done_[y].notify_all();
            }
        }
    }

    // A short spin, then sleep until the row above moves: a waiting thread must not take the
    // core of the thread it waits for.
    void waitFor(size_t y, size_t pixels)
    {
        for (int spins = 0; spins < 200; ++spins)
            if (done_[y].load(std::memory_order_acquire) >= pixels)
                return;
        for (size_t seen = done_[y].load(std::memory_order_acquire); seen < pixels;
             seen = done_[y].load(std::memory_order_acquire))
            done_[y].wait(seen, std::memory_order_acquire);
    }

    uchar* raw_;
    size_t width_;
    size_t height_;
    int channels_;
    size_t stride_;
    uchar* bits_;
    size_t bytesPerLine_;
    std::vector<std::atomic<size_t>> done_;
    std::vector<uchar> zeros_;
    std::atomic<size_t> next_{0};
    std::atomic<bool> bad_{false};
};

// The chunks of a file up to IEND, each checked against its CRC: the header, the image data
// gathered, and the other chunks before and after the image data, kept whole for the
// one-pixel copy that Qt reads for the colour space, resolution and texts.
struct Chunks {
    Header header;
    QByteArray idat;
    QByteArray before;
    QByteArray after;
};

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
        if (libdeflate_crc32(0, chunk.type, chunk.length + 4) != crc)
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
            chunks.idat.append(reinterpret_cast<const char*>(chunk.data), qsizetype(chunk.length));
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

// Where the inflated rows go: a buffer the thread keeps between captures, since tens of MB of
// fresh pages for every screenshot cost the kernel more time than the inflate itself; a
// larger image gets `once`. Nothing when that cannot be had.
uchar* rowsBuffer(size_t rawSize, std::unique_ptr<uchar[]>& once)
{
    if (rawSize <= reusableBytes)
        return keptRows.atLeast(rawSize);
    once.reset(new (std::nothrow) uchar[rawSize]);
    return once.get();
}

// True when the image data inflates to exactly rawSize bytes.
bool inflateRows(const QByteArray& idat, uchar* rows, size_t rawSize)
{
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    if (inflater == nullptr)
        return false;
    size_t produced = 0;
    const libdeflate_result result =
        libdeflate_zlib_decompress(inflater, idat.constData(), size_t(idat.size()), rows, rawSize, &produced);
    libdeflate_free_decompressor(inflater);
    return result == LIBDEFLATE_SUCCESS && produced == rawSize;
}

// What Qt reads besides the pixels (colour space, resolution, offset, texts), from the same
// chunks around a one-pixel image, set on `image`. False when Qt reads that copy differently.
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
    libdeflate_compressor* deflater = libdeflate_alloc_compressor(1);
    if (deflater == nullptr)
        return false;
    QByteArray packed(qsizetype(libdeflate_zlib_compress_bound(deflater, size_t(pixel.size()))), '\0');
    packed.resize(qsizetype(libdeflate_zlib_compress(deflater, pixel.constData(), size_t(pixel.size()),
                                                     packed.data(), size_t(packed.size()))));
    libdeflate_free_compressor(deflater);
    stub += chunkBytes("IDAT", packed);
    stub += chunks.after;
    stub += chunkBytes("IEND", QByteArray());
    QBuffer buffer(&stub);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(false);
    const QImage meta = reader.read();
    if (meta.isNull() || meta.format() != image.format())
        return false;
    image.setColorSpace(meta.colorSpace());
    image.setDotsPerMeterX(meta.dotsPerMeterX());
    image.setDotsPerMeterY(meta.dotsPerMeterY());
    image.setOffset(meta.offset());
    const QStringList keys = meta.textKeys();
    for (const QString& key : keys)
        image.setText(key, meta.text(key));
    return true;
}

} // namespace

std::optional<QImage> decode(const QByteArray& bytes, qint64 limitBytes)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const size_t size = size_t(bytes.size());
    if (size < 8 || std::memcmp(p, signature, 8) != 0)
        return std::nullopt;
    std::optional<Chunks> chunks = readChunks(p, size);
    if (!chunks)
        return std::nullopt;
    const Header header = chunks->header;
    const qint64 pixels = qint64(header.width) * qint64(header.height);
    if (header.width > 0x7fffffff / 4 || header.height > 0x7fffffff || pixels * 4 > limitBytes)
        return std::nullopt;

    const size_t rawSize = (size_t(header.width) * size_t(header.channels) + 1) * header.height;
    std::unique_ptr<uchar[]> once;
    uchar* rows = rowsBuffer(rawSize, once);
    if (rows == nullptr || !inflateRows(chunks->idat, rows, rawSize))
        return std::nullopt;
    chunks->idat = QByteArray();

    QImage image(int(header.width), int(header.height),
                 header.channels == 4 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;
    Unfilterer unfilterer(rows, header.width, header.height, header.channels, image);
    unfilterer.run();
    if (!unfilterer.ok())
        return std::nullopt;
    once.reset();
    if (!takeMetadata(image, p + 16, *chunks))
        return std::nullopt;
    return image;
}

void releaseBuffer()
{
    keptRows.release();
}

qint64 keptBytes()
{
    return keptTotal.load();
}

} // namespace PngDecoder
