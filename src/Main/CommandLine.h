#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The command line, answered before any window or QApplication exists, so "yendar --version"
// works without a display. Only the first argument counts.
namespace CommandLine {

// The text printed for the arguments (without the program path), without its final line
// feed; none when the program is to start.
std::optional<QString> answer(const QStringList& arguments, const QString& version, const QString& build);

// The help text, several lines, no final line feed.
QString helpText();

// Prints the answer with AppInfo's version and build and one line feed to standard output in
// one write; true when the process is to end.
bool handle(const QStringList& arguments);

} // namespace CommandLine
