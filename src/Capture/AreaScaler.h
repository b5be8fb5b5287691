#pragma once

#include <QImage>
#include <QSize>

#include <cstdint>
#include <vector>

// Scales a picture down by up to maxRatio, fed one source row at a time: each output pixel is
// the mean of the source area it covers (a box filter with fractional edges), each channel on its
// own, in integers: a row's part in an output row is counted in 256ths, a column's in 16384ths,
// each adding up exactly, so a flat colour stays itself and halving gives the rounded mean of
// four pixels; other ratios come within 2 of the exact mean. Its rows are taken as they come
// from a decoder, so a screenshot never has to be held at full size. Premultiplied or opaque
// pixels only: a mean of straight colours would bleed the colour of transparent pixels.
class AreaScaler {
public:
    // How the source rows' four bytes a pixel are laid out.
    enum class Layout {
        rgba, // R, G, B, A: PNG's order, premultiplied (A 255 for an opaque picture)
        qrgb, // a 32-bit QImage's (RGB32 or premultiplied ARGB): QRgb in memory order
    };

    // More source rows or columns to one output pixel would each count too coarsely.
    static constexpr int maxRatio = 4;
    // Whether `from` scales to `to` here: not larger, not empty, by maxRatio at most.
    static bool suits(QSize from, QSize to);

    // suits(from, to). The output rows go into
    // `out`, which must be `to` large and 32 bits a pixel (RGB32 or premultiplied ARGB).
    AreaScaler(QSize from, QSize to, Layout layout, QImage& out);

    // The next source row: from.width() pixels in the layout, readable 16 bytes past its end.
    // Rows past the last are ignored.
    void addRow(const uchar* row);
    // All source rows taken.
    bool done() const { return next_ >= from_.height(); }

    // A 32-bit image (RGB32 or premultiplied ARGB) scaled to `to` in the same format, with its
    // colour space, resolution and texts; a null image unless suits(image.size(), to).
    static QImage scaled(const QImage& image, QSize to);
    // What Qt's own scaling keeps of an image besides its pixels: colour space, resolution,
    // offset, device pixel ratio, texts.
    static void keepMetadata(const QImage& from, QImage& to);

private:
    // One source row's share of an output row, in 256ths: the rows of one output row add up to
    // 256, so a sum of bytes stays below 65536.
    struct RowShare {
        int out = 0;
        uint16_t here = 0; // in output row `out`
        uint16_t next = 0; // in output row `out + 1`
    };

    void emitRow(const std::vector<uint16_t>& sums, int y);

    QSize from_;
    QSize to_;
    Layout layout_;
    uchar* bits_;
    qsizetype bytesPerLine_;
    int next_ = 0;
    // The last row reached into the next output row, whose sums it started.
    bool carried_ = false;
    std::vector<RowShare> rows_;
    // Per output column: its first source column, and the share of it and of each column after
    // it in 16384ths, pairs_ pairs (zeros past the last column it covers).
    int pairs_ = 0;
    std::vector<int> firstColumn_;
    std::vector<int16_t> columnWeights_;
    // Weighted sums of the source rows so far, per byte, for the current output row and the one
    // after it.
    std::vector<uint16_t> current_;
    std::vector<uint16_t> following_;
};
