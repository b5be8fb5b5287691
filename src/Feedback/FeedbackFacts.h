#pragma once

#include "Storage/Shot.h"

#include <QJsonObject>

#include <optional>

// What a feedback report and its window tell about this installation, read at the moment
// they are needed. Main thread.
class FeedbackFacts {
public:
    virtual ~FeedbackFacts() = default;

    // The seven texts that describe this installation ("app", "os", "model", "memory",
    // "servers", "paste", "accessibility").
    virtual QJsonObject environmentSummary() const = 0;
    // How many servers are configured, enabled or not.
    virtual int serverCount() const = 0;
    // The newest shot of the shot store, if there is one.
    virtual std::optional<Shot> latestShot() const = 0;
};
