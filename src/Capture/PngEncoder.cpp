#include "Capture/PngEncoder.h"

#include <QColorSpace>
#include <QImage>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

namespace PngEncoder {
namespace {

// A band of rows compresses on its own; below this many rows the split costs more than it saves.
constexpr int minRowsPerBand = 64;

void appendBigEndian(QByteArray& out, quint32 value)
{
    const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    out.append(bytes, 4);
}

void appendChunk(QByteArray& out, const char* type, const char* data, qsizetype size)
{
    appendBigEndian(out, static_cast<quint32>(size));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data, size);
    const uLong crc = ::crc32(0L, reinterpret_cast<const Bytef*>(out.constData() + start),
                              static_cast<uInt>(size + 4));
    appendBigEndian(out, static_cast<quint32>(crc));
}

// The image's colour space, which Qt's writer also keeps: "sRGB" for sRGB, else the ICC profile
// in "iCCP"; nothing for an image that has none. Without it a wide-gamut shot's colours change.
void appendColourSpace(QByteArray& out, const QColorSpace& space)
{
    if (!space.isValid())
        return;
    if (space == QColorSpace(QColorSpace::SRgb)) {
        const char perceptual = 0;
        appendChunk(out, "sRGB", &perceptual, 1);
        return;
    }
    const QByteArray profile = space.iccProfile();
    if (profile.isEmpty())
        return;
    // Profile name, its terminator, compression method 0 (zlib), then the compressed profile.
    const QByteArray head("ICC profile\0\0", 13);
    uLongf size = ::compressBound(static_cast<uLong>(profile.size()));
    QByteArray body(head.size() + static_cast<qsizetype>(size), Qt::Uninitialized);
    std::memcpy(body.data(), head.constData(), static_cast<size_t>(head.size()));
    if (::compress2(reinterpret_cast<Bytef*>(body.data() + head.size()), &size,
                    reinterpret_cast<const Bytef*>(profile.constData()), static_cast<uLong>(profile.size()),
                    Z_DEFAULT_COMPRESSION)
        != Z_OK)
        return;
    body.resize(head.size() + static_cast<qsizetype>(size));
    appendChunk(out, "iCCP", body.constData(), body.size());
}

// The row as RGB bytes with the filter that suits it: "Up" when the row above is close,
// else "Sub". One pass each; screenshots are mostly runs and repeated rows.
void filterRow(const QRgb* row, const QRgb* above, int width, uchar* out, std::vector<uchar>& up,
               std::vector<uchar>& sub)
{
    const size_t n = static_cast<size_t>(width) * 3;
    uchar* u = up.data();
    uchar* s = sub.data();
    unsigned sumUp = 0;
    unsigned sumSub = 0;
    uchar prevR = 0, prevG = 0, prevB = 0;
    for (int x = 0; x < width; ++x) {
        const QRgb p = row[x];
        const uchar r = static_cast<uchar>(qRed(p));
        const uchar g = static_cast<uchar>(qGreen(p));
        const uchar b = static_cast<uchar>(qBlue(p));
        if (above != nullptr) {
            const QRgb a = above[x];
            u[0] = static_cast<uchar>(r - qRed(a));
            u[1] = static_cast<uchar>(g - qGreen(a));
            u[2] = static_cast<uchar>(b - qBlue(a));
        } else {
            u[0] = r;
            u[1] = g;
            u[2] = b;
        }
        s[0] = static_cast<uchar>(r - prevR);
        s[1] = static_cast<uchar>(g - prevG);
        s[2] = static_cast<uchar>(b - prevB);
        // libpng's heuristic: bytes as signed, sum of magnitudes.
        sumUp += static_cast<unsigned>(std::abs(static_cast<signed char>(u[0])) + std::abs(static_cast<signed char>(u[1]))
                                       + std::abs(static_cast<signed char>(u[2])));
        sumSub += static_cast<unsigned>(std::abs(static_cast<signed char>(s[0])) + std::abs(static_cast<signed char>(s[1]))
                                        + std::abs(static_cast<signed char>(s[2])));
        prevR = r;
        prevG = g;
        prevB = b;
        u += 3;
        s += 3;
    }
    const bool useUp = above != nullptr && sumUp <= sumSub;
    out[0] = useUp ? 2 : 1;
    std::memcpy(out + 1, useUp ? up.data() : sub.data(), n);
}

// zlib's levels up to this one deflate with ISA-L at its level 2: on screenshots within 3 % of
// zlib's level 3 in size at an eighth of its time (bench/capture.cpp, BM_PngLevel).
constexpr int fastUpToLevel = 3;

struct Band {
    int firstRow = 0;
    int rows = 0;
    bool last = false;
    QByteArray deflated;
    uLong adler = 1;
    uLong rawSize = 0;
    bool ok = false;
};

// The band's filtered rows deflated by ISA-L, ended as compressBand ends them.
void deflateFast(const std::vector<uchar>& raw, Band& band)
{
    std::vector<uint8_t> levelBuffer(ISAL_DEF_LVL2_DEFAULT);
    isal_zstream stream;
    isal_deflate_init(&stream);
    stream.level = 2;
    stream.level_buf = levelBuffer.data();
    stream.level_buf_size = static_cast<uint32_t>(levelBuffer.size());
    stream.end_of_stream = band.last ? 1 : 0;
    stream.flush = band.last ? NO_FLUSH : SYNC_FLUSH;
    // Room for rows that do not shrink: stored blocks add a few bytes every 64 KiB.
    band.deflated.resize(static_cast<qsizetype>(raw.size() + raw.size() / 8 + 1024));
    stream.next_in = const_cast<uint8_t*>(raw.data());
    stream.avail_in = static_cast<uint32_t>(raw.size());
    stream.next_out = reinterpret_cast<uint8_t*>(band.deflated.data());
    stream.avail_out = static_cast<uint32_t>(band.deflated.size());
    const int result = isal_deflate(&stream);
    band.ok = result == COMP_OK && stream.avail_in == 0
              && (!band.last || stream.internal_state.state == ZSTATE_END);
    band.deflated.resize(static_cast<qsizetype>(stream.total_out));
}

void compressBand(const QImage& image, int level, Band& band)
{
    const int width = image.width();
    const size_t rowBytes = static_cast<size_t>(width) * 3 + 1;
    std::vector<uchar> raw(rowBytes * static_cast<size_t>(band.rows));
    std::vector<uchar> up(rowBytes), sub(rowBytes);
    for (int i = 0; i < band.rows; ++i) {
        const int y = band.firstRow + i;
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        const auto* above = y > 0 ? reinterpret_cast<const QRgb*>(image.constScanLine(y - 1)) : nullptr;
        filterRow(row, above, width, raw.data() + rowBytes * static_cast<size_t>(i), up, sub);
    }
    band.rawSize = static_cast<uLong>(raw.size());
    band.adler = ::adler32(1L, raw.data(), static_cast<uInt>(raw.size()));
    if (level <= fastUpToLevel) {
        deflateFast(raw, band);
        return;
    }

    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    band.deflated.resize(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(raw.size())) + 16));
    stream.next_in = raw.data();
    stream.avail_in = static_cast<uInt>(raw.size());
    stream.next_out = reinterpret_cast<Bytef*>(band.deflated.data());
    stream.avail_out = static_cast<uInt>(band.deflated.size());
    // Every band but the last ends on a byte boundary without the final-block bit, so the
    // bands concatenate into one deflate stream.
    const int result = deflate(&stream, band.last ? Z_FINISH : Z_SYNC_FLUSH);
    band.ok = band.last ? result == Z_STREAM_END : (result == Z_OK && stream.avail_in == 0);
    band.deflated.resize(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
}

} // namespace

QByteArray encodeOpaque(const QImage& image, int level)
{
    if (image.format() != QImage::Format_RGB32 || image.isNull())
        return {};
    const int height = image.height();
    const int bandCount = std::clamp(height / minRowsPerBand, 1, std::max(1, QThread::idealThreadCount()) * 2);
    std::vector<Band> bands(static_cast<size_t>(bandCount));
    for (int i = 0; i < bandCount; ++i) {
        Band& band = bands[static_cast<size_t>(i)];
        band.firstRow = static_cast<int>(static_cast<qint64>(height) * i / bandCount);
        band.rows = static_cast<int>(static_cast<qint64>(height) * (i + 1) / bandCount) - band.firstRow;
        band.last = i == bandCount - 1;
    }
    QtConcurrent::blockingMap(bands, [&](Band& band) { compressBand(image, level, band); });

    QByteArray idat;
    idat.reserve(std::accumulate(bands.begin(), bands.end(), qsizetype(6),
                                 [](qsizetype sum, const Band& b) { return sum + b.deflated.size(); }));
    idat.append("\x78\x01", 2); // zlib header: deflate, 32 KiB window, no dictionary
    uLong adler = 1;
    for (const Band& band : bands) {
        if (!band.ok)
            return {};
        idat.append(band.deflated);
        adler = ::adler32_combine(adler, band.adler, static_cast<z_off_t>(band.rawSize));
    }
    appendBigEndian(idat, static_cast<quint32>(adler));

    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendBigEndian(header, static_cast<quint32>(image.width()));
    appendBigEndian(header, static_cast<quint32>(height));
    header.append("\x08\x02\x00\x00\x00", 5); // 8-bit RGB, deflate, adaptive filters, no interlace
    appendChunk(out, "IHDR", header.constData(), header.size());
    appendColourSpace(out, image.colorSpace());
    appendChunk(out, "IDAT", idat.constData(), idat.size());
    appendChunk(out, "IEND", nullptr, 0);
    return out;
}

} // namespace PngEncoder
