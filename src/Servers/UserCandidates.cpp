/*
 * Decides which login names are tried on a server and in what order. configured reduces what ssh
 * printed to a usable name or nothing, the form in which ordered takes its configUser.
 */
#include "Servers/UserCandidates.h"

#include "Core/ServerAddress.h"

namespace UserCandidates {

QStringList defaults()
{
    return {QStringLiteral("ubuntu"), QStringLiteral("root"),   QStringLiteral("ec2-user"),
            QStringLiteral("admin"),  QStringLiteral("debian"), QStringLiteral("centos"),
            QStringLiteral("rocky"),  QStringLiteral("opc"),    QStringLiteral("azureuser")};
}

std::optional<QString> configured(const std::optional<QString>& printedBySsh, const QString& localUser)
{
    // validateUser gives a value that tests true for a name it refuses, so true here means
    // rejection.
    if (!printedBySsh || printedBySsh->isEmpty() || *printedBySsh == localUser
        || ServerAddress::validateUser(*printedBySsh))
        return std::nullopt;
    return printedBySsh;
}

QStringList ordered(const std::optional<QString>& explicitUser, const std::optional<QString>& configUser,
                    const QString& localUser, const QStringList& defaultNames)
{
    // An explicit name of spaces only counts as none and falls through to the list.
    if (explicitUser) {
        const QString name = explicitUser->trimmed();
        if (!name.isEmpty())
            return {name};
    }
    QStringList result;
    auto add = [&](const QString& raw) {
        const QString name = raw.trimmed();
        if (!name.isEmpty() && !result.contains(name))
            result.append(name);
    };
    // With "root" configured and "me" as local name the order is root, ubuntu, ec2-user and so on,
    // with me last; root is not repeated.
    if (configUser)
        add(*configUser);
    for (const QString& name : defaultNames)
        add(name);
    add(localUser);
    return result;
}

} // namespace UserCandidates
