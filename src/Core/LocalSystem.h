#pragma once

#include <QString>

#include <functional>

// Who runs the program and on which machine. Main reads it once from the account database and
// the kernel and hands it to whoever needs it; tests give their own.
struct LocalSystem {
    QString loginName;
    // The account's home folder: where ssh looks for ~/.ssh, whatever $HOME says.
    QString homeDirectory;
    // Asked at each use: the machine may have been renamed since the start.
    std::function<QString()> hostName;
};
