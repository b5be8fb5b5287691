#pragma once

#include <QString>

#include <optional>

// SHA-256 of a file, read in blocks of 4 MiB so that the file never lies in memory whole.
namespace FileSha256 {

// 64 lower-case hexadecimal digits, or nothing with the error's description in `error`.
std::optional<QString> ofFile(const QString& path, QString* error = nullptr);
// The same over an open descriptor, read from its current position to its end.
std::optional<QString> ofDescriptor(int fd, QString* error = nullptr);

} // namespace FileSha256
