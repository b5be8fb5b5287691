#pragma once

#include "Storage/Shot.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// What the feedback window needs from the rest of the program, handed in by whoever builds it.
// Every hook may be left empty; the comment says what stands in for it then.
struct FeedbackHooks {
    // The web service's base address. Empty: the built-in one.
    QUrl serviceBase;
    // The program log whose tail a report carries. Empty: the log in the data directory.
    std::function<QString()> logPath;
    // The seven texts that describe this installation ("app", "os", "model", "memory",
    // "servers", "paste", "accessibility"). Empty: an empty object.
    std::function<QJsonObject()> environmentSummary;
    // How many servers are configured, enabled or not. Empty: 0.
    std::function<int()> serverCount;
    // The newest shot of the shot store. Empty: there is none.
    std::function<std::optional<Shot>()> latestShot;
};
