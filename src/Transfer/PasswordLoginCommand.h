#pragma once

#include <QString>
#include <QStringList>

namespace PasswordLogin {

// What one login runs: ssh and its arguments, and whose password prompt it answers (the
// login name at one of the names ssh prints for the destination).
struct Command {
    QString program;
    QStringList arguments;
    QString user;
    QStringList hostNames;
};

} // namespace PasswordLogin
