#pragma once

#include "Feedback/FeedbackFacts.h"

#include <QMap>
#include <QString>

class Accessibility;
class Clock;
class MachineInfoSource;
class ServerRegistry;
class SettingsController;
class ShotStore;

// The feedback report's facts, read from the application's objects when they are asked for.
class AppFeedbackFacts final : public FeedbackFacts {
public:
    struct Parts {
        const ServerRegistry& registry;
        const ShotStore& shots;
        const SettingsController& settings;
        const Accessibility& accessibility;
        const MachineInfoSource& machine;
        // Tells which day is today.
        const Clock& clock;
    };

    explicit AppFeedbackFacts(Parts parts);

    QJsonObject environmentSummary() const override;
    int serverCount() const override;
    std::optional<Shot> latestShot() const override;

    // The summary's lines by key: the program, the system, the machine, the servers and
    // today's shots, the paste mode, typing allowed.
    QMap<QString, QString> summaryLines() const;

private:
    Parts p_;
};
