#pragma once

#include <QByteArray>

// A child's output cut into lines as it comes: each line without its newline, a line past the
// cap in pieces of the cap, so that no line held grows without end.
class OutputLines {
public:
    static constexpr qsizetype lineCap = 64 * 1024;

    void append(const char* bytes, qsizetype size) { buffer_.append(bytes, size); }
    // Bytes held that no line was taken from yet.
    qsizetype held() const { return buffer_.size(); }
    // The next whole line (or a piece of the cap), if one is in.
    bool take(QByteArray* line);
    // What is left once the output ended: the last line, which had no newline.
    bool takeRest(QByteArray* line);

private:
    QByteArray buffer_;
    // How far the buffer is known to hold no newline.
    qsizetype scanned_ = 0;
};
