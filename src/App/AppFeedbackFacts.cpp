#include "App/AppFeedbackFacts.h"

#include "App/AppState.h"
#include "Capture/ShotStore.h"
#include "Servers/ServerRegistry.h"

AppFeedbackFacts::AppFeedbackFacts(AppState& state) : state_(state) {}

QJsonObject AppFeedbackFacts::environmentSummary() const
{
    QJsonObject summary;
    const QMap<QString, QString> texts = state_.environmentSummary();
    for (auto it = texts.begin(); it != texts.end(); ++it)
        summary.insert(it.key(), it.value());
    return summary;
}

int AppFeedbackFacts::serverCount() const
{
    return int(state_.registry().servers().size());
}

std::optional<Shot> AppFeedbackFacts::latestShot() const
{
    const QList<Shot>& shots = state_.shots().shots();
    return shots.isEmpty() ? std::nullopt : std::optional<Shot>(shots.last());
}
