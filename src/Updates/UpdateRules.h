#pragma once

#include "Updates/UpdateError.h"
#include "Updates/UpdateInfo.h"
#include "Updates/UpdateOffer.h"

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <array>
#include <optional>

// The updater's decisions and texts over plain values.
namespace UpdateRules {

// An optional "+" or "-", one or more ASCII digits and nothing else, within 64 bits.
std::optional<qint64> decimal(QStringView text);

// The address of the update check: <base>/api/update?channel=stable&build=<build>.
QUrl checkAddress(const QUrl& serviceBase, qint64 runningBuild);

// "13" → 13.0.0, "13.x.2" → 13.2.0 (parts that are no number dropped), "" → 0.0.0.
std::array<qint64, 3> versionTriple(const QString& text);
bool systemAtLeast(const QString& required, const std::array<qint64, 3>& running);

UpdateOffer judge(const UpdateInfo& info, qint64 runningBuild, const std::array<qint64, 3>& runningSystem);

// Whether the prompt for a staged build may show: the phase is ready, the prompt is not up, a
// build is staged, and it is not the postponed build while its postponement lasts.
bool promptAllowed(bool ready, bool showing, std::optional<qint64> stagedBuild, std::optional<qint64> snoozedBuild,
                   const QDateTime& snoozedUntil, const QDateTime& now);

// The archive address must be https, unless the service itself is reached over http.
bool archiveAddressAllowed(const QUrl& archive, const QUrl& serviceBase);
// incompleteInfo when the announcement has no parsable address, a refused scheme, no digest or
// a size that is not above 0.
std::optional<UpdateError> checkAnnouncement(const UpdateInfo& info, const QUrl& serviceBase);
// Where the archive's download stops: its announced size, else 1 GiB.
qint64 downloadLimit(const UpdateInfo& info);

// A build folder under updates/ that the start-up clean-up deletes: its name is a number not
// above the running build. Other names are never touched.
bool isStaleBuildFolder(const QString& name, qint64 runningBuild);

// Texts.
QString upToDate(const QString& runningVersion);
QString needsNewerSystem(const QString& version, const QString& minimumSystem);
QString checkFailed(const QString& description);
QString downloadFailed(const QString& description);
QString startFailed(const QString& description);
QString verifiedLogLine(const QString& version, qint64 build);
QString handoffLogLine(const QString& version, const QString& target);
QString programLogLine(const QString& targetName);

} // namespace UpdateRules
