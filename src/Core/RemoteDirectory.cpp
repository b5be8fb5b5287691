/*
 * Accepts a directory only when it starts with "~/" or "/" and its components use ASCII letters,
 * digits, dots, underscores and hyphens. Both checks strip the prefix and share one component
 * rule.
 */
#include "Core/RemoteDirectory.h"

#include <QList>
#include <QStringView>

namespace RemoteDirectory {
namespace {

bool isComponentChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.'
        || u == '_' || u == '-';
}

// The part after "~/" or "/": one or more components separated by single slashes.
bool componentsAreSimple(QStringView rest)
{
    if (rest.isEmpty())
        return false;
    // split() keeps empty parts, so "a//b" and "a/" each yield an empty component and fail; "."
    // and ".." are refused, while "..a" passes.
    for (QStringView component : rest.split(u'/')) {
        if (component.isEmpty() || component == u"." || component == u"..")
            return false;
        for (QChar c : component) {
            if (!isComponentChar(c))
                return false;
        }
    }
    return true;
}

} // namespace

bool isValid(const QString& directory)
{
    if (directory.startsWith(QStringLiteral("~/")))
        return componentsAreSimple(QStringView(directory).mid(2));
    return isValidAbsolute(directory);
}

bool isValidAbsolute(const QString& directory)
{
    return directory.startsWith(u'/') && componentsAreSimple(QStringView(directory).mid(1));
}

} // namespace RemoteDirectory
