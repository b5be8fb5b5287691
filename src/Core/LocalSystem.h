#pragma once

#include <QString>

#include <functional>

// Who runs the program and on which machine. Only the platform layer asks the operating
// system; it installs its readers once at start, before any other thread runs. Until then
// the environment answers ($LOGNAME or $USER, $HOME, "localhost").
namespace LocalSystem {

struct Readers {
    std::function<QString()> loginName;
    // The account's home folder: where ssh looks for ~/.ssh, whatever $HOME says.
    std::function<QString()> homeDirectory;
    // Asked at each call: the machine may have been renamed since the start.
    std::function<QString()> hostName;
};

void install(Readers readers);
const Readers& installed();

QString loginName();
QString homeDirectory();
QString hostName();

} // namespace LocalSystem
