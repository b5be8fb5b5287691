#pragma once

#include <QByteArray>
#include <QString>

namespace PasswordLogin {

// Decodes output that arrives in pieces. Invalid bytes become U+FFFD at once, so one bad byte
// hides nothing after it; only an incomplete sequence at the very end of a piece waits for
// the next piece (or for finish()).
class Utf8Stream {
public:
    QString decode(const QByteArray& bytes);
    // Whatever is still held back, decoded with replacement characters.
    QString finish();
    // True while the start of a character waits for the rest of it.
    bool holdsBack() const { return !pending_.isEmpty(); }

    // How many bytes at the end of `bytes` form the start of a multi-byte sequence that the
    // next piece may complete (0 to 3).
    static int incompleteTail(const QByteArray& bytes);

private:
    QByteArray pending_;
};

} // namespace PasswordLogin
