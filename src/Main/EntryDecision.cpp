#include "Main/EntryDecision.h"

#include "App/LaunchManager.h"

#include <QCryptographicHash>

namespace EntryDecision {

Action decide(bool bundle, bool override, bool others, bool agent, bool fresh)
{
    if (!bundle || !others)
        return Action::start;
    if (override)
        return Action::showMainWindow;
    return agent || fresh ? Action::handOff : Action::showMainWindow;
}

QString instanceScope(bool override, const QString& dataDirectory)
{
    if (!override)
        return {};
    const QByteArray digest = QCryptographicHash::hash(dataDirectory.toUtf8(), QCryptographicHash::Sha256);
    return QLatin1Char('d') + QString::fromLatin1(digest.left(8).toHex());
}

bool markerFresh(const std::optional<QDateTime>& modified, const QDateTime& now)
{
    return modified && modified->isValid() && LaunchManager::isFresh(*modified, now);
}

} // namespace EntryDecision
