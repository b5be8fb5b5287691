#pragma once

#include <QString>

// The program's one append-only log, "logs/yendar.log" in the data directory. Lines are
// appended in call order on a background thread; write() never blocks on the disk and never
// fails towards the caller. Callers log events and file names only: never image contents,
// clipboard text, passwords or keys.
namespace Log {

void write(const QString& text);

// Waits until every line written so far has reached the file (tests, and at exit).
void flush();

// The path of the log file.
QString filePath();

} // namespace Log
