#pragma once

#include <QString>

// The program's one append-only log, DataLayout::logFile of the data folder, which main opens
// before anything logs. Lines are appended in call order on a background thread; write() never
// blocks on the disk and never fails towards the caller. Callers log events and file names
// only: never image contents, clipboard text, passwords or keys. Text from outside goes in as
// it is: write() escapes every control character, so one call is one line and no text can
// forge another.
namespace Log {

// Where the lines go from now on. Lines written before the log is opened go nowhere.
void open(const QString& file);

void write(const QString& text);

// The text with each control character (C0, DEL, C1) written as an escape: "\n", "\r", "\t",
// else "\x" and two hex digits.
QString escaped(const QString& text);

// Waits until every line written so far has reached the file (tests, and at exit).
void flush();

} // namespace Log
