/*
 * Answers each query through a replaceable function from one shared set; install() swaps the whole
 * set, and results are not cached, so a later query sees the change.
 */
#include "Core/LocalSystem.h"

#include <QDir>

#include <cstdlib>

namespace LocalSystem {
namespace {

QString fromEnvironment()
{
    // LOGNAME wins over USER; an empty value counts as unset, and with neither the name is empty.
    for (const char* variable : {"LOGNAME", "USER"}) {
        if (const char* value = std::getenv(variable); value != nullptr && *value != '\0')
            return QString::fromLocal8Bit(value);
    }
    return {};
}

Readers& current()
{
    static Readers readers{fromEnvironment, [] { return QDir::homePath(); },
                           [] { return QStringLiteral("localhost"); }};
    return readers;
}

} // namespace

void install(Readers readers)
{
    current() = std::move(readers);
}

const Readers& installed()
{
    return current();
}

QString loginName()
{
    return current().loginName();
}

QString homeDirectory()
{
    return current().homeDirectory();
}

QString hostName()
{
    return current().hostName();
}

} // namespace LocalSystem
