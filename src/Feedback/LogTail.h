#pragma once

#include <QByteArray>
#include <QString>

// The end of the program log that a feedback report carries.
namespace LogTail {

inline constexpr int lineCount = 300;

// The last `lines` lines of the log's bytes, each with its line feed (the line feed that ends
// the text closes the last line; it does not start an empty one); shorter logs whole. A
// character cut off at the very end (the log is appended to while it is read) is dropped
// first; then the bytes must be valid UTF-8, else the tail is empty.
QString fromBytes(const QByteArray& bytes, int lines = lineCount);

// fromBytes() of the file; empty when it cannot be read.
QString read(const QString& path, int lines = lineCount);

// How many bytes at the end form the start of a UTF-8 character whose remaining bytes are
// missing (0 to 3). Only the lead byte's length is looked at; whether the bytes are valid is
// left to the decoder.
int incompleteTail(const QByteArray& bytes);

} // namespace LogTail
