#pragma once

#include "Feedback/FeedbackFacts.h"

class AppState;

// The feedback report's facts, read from the application state when they are asked for.
class AppFeedbackFacts final : public FeedbackFacts {
public:
    explicit AppFeedbackFacts(AppState& state);

    QJsonObject environmentSummary() const override;
    int serverCount() const override;
    std::optional<Shot> latestShot() const override;

private:
    AppState& state_;
};
