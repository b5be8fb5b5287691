/*
 * Hands out buffered bytes line by line, remembering how far it has searched so a partial line
 * isn't scanned again.
 */
#include "Transfer/OutputLines.h"

#include <algorithm>
#include <utility>

bool OutputLines::take(QByteArray* line)
{
    const qsizetype end = buffer_.indexOf('\n', scanned_);
    if (end < 0 && buffer_.size() < lineCap) {
        scanned_ = buffer_.size();
        return false;
    }
    scanned_ = 0;
    // A newline at index 65536 still ends a whole line; at 65537, a 65536-byte piece goes first.
    const bool whole = end >= 0 && end <= lineCap;
    const qsizetype length = whole ? end : lineCap;
    *line = buffer_.left(length);
    buffer_.remove(0, whole ? end + 1 : length);
    return true;
}

bool OutputLines::takeRest(QByteArray* line)
{
    if (take(line))
        return true;
    if (buffer_.isEmpty())
        return false;
    *line = std::exchange(buffer_, {});
    scanned_ = 0;
    return true;
}
