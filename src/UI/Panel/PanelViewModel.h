#pragma once

#include "Servers/ServerRegistry.h"
#include "Storage/Server.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

// The texts of the panel's header.
namespace PanelViewModel {

enum class Tone { gray, green, yellow, red };

// A connected server whose last upload failed, and the reason it gave.
struct UploadFailure {
    QString server;
    QString reason;
    bool operator==(const UploadFailure&) const = default;
};

// Enabled servers with their key installed whose live status is connected and whose last
// upload did not fail.
int connectedCount(const QList<Server>& servers, const QHash<QUuid, ServerRegistry::Status>& status);
// Enabled servers with their key installed whose last upload failed, in list order.
QList<UploadFailure> uploadFailures(const QList<Server>& servers, const QHash<QUuid, ServerRegistry::Status>& status);
// Failing servers come first: one is named with its reason, several are counted.
QString statusText(bool paused, int connected, const QList<UploadFailure>& failures = {});
Tone statusTone(bool paused, int connected, int failing = 0);
QString shotsSegment(int todayCount);
QString serversSegment(int serverCount);
QString serversSummary(int connected, int serverCount, int failing = 0);
// The paste hotkey as people read it on Linux, then " 粘 ".
QString hotkeyHint(const QString& hotkeyPaste);
// "最新一张", or "截图<n>" for the selected shot.
QString hintTarget(const std::optional<int>& selected);
// Where no key of the program reaches a native window: what the paste hotkey does instead.
QString copyOnlyLine(const QString& hotkeyPaste);

} // namespace PanelViewModel
