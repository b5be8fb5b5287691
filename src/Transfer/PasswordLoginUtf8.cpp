/*
 * Turns UTF-8 bytes into text piece by piece. decode() joins each piece to the bytes held back
 * before, and incompleteTail() decides how many at the end wait again, three at most. finish() has
 * to follow the last piece, or the bytes still waiting never reach the text.
 */
#include "Transfer/PasswordLoginUtf8.h"

namespace PasswordLogin {

namespace {

// The length of the sequence that a lead byte starts, 0 for a byte that cannot lead one.
int sequenceLength(unsigned char byte)
{
    if (byte >= 0xC2 && byte <= 0xDF)
        return 2;
    if (byte >= 0xE0 && byte <= 0xEF)
        return 3;
    if (byte >= 0xF0 && byte <= 0xF4)
        return 4;
    return 0;
}

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

} // namespace

int Utf8Stream::incompleteTail(const QByteArray& bytes)
{
    const int size = static_cast<int>(bytes.size());
    // With E4 B8 at the end, B8 is skipped and E4 needs 3 bytes but has 2, so 2 are held back;
    // once AD follows, 3 is not more than 3 and nothing waits.
    for (int back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if (isContinuation(byte))
            continue;
        const int need = sequenceLength(byte);
        return need > back ? back : 0;
    }
    return 0;
}

QString Utf8Stream::decode(const QByteArray& bytes)
{
    pending_.append(bytes);
    const int keep = incompleteTail(pending_);
    const QString text = QString::fromUtf8(pending_.constData(), pending_.size() - keep);
    pending_.remove(0, pending_.size() - keep);
    return text;
}

QString Utf8Stream::finish()
{
    const QString text = QString::fromUtf8(pending_);
    pending_.clear();
    return text;
}

} // namespace PasswordLogin
