#pragma once

#include "Servers/ServerRegistry.h"
#include "Storage/Server.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

// The texts of the panel's header.
namespace PanelViewModel {

enum class Tone { gray, green, yellow };

// Enabled servers with their key installed whose live status is connected.
int connectedCount(const QList<Server>& servers, const QHash<QUuid, ServerRegistry::Status>& status);
QString statusText(bool paused, int connected);
Tone statusTone(bool paused, int connected);
QString shotsSegment(int todayCount);
QString serversSegment(int serverCount);
QString serversSummary(int connected, int serverCount);
// The paste hotkey as people read it on Linux, then " 粘 ".
QString hotkeyHint(const QString& hotkeyPaste);
// "最新一张", or "截图<n>" for the selected shot.
QString hintTarget(const std::optional<int>& selected);

} // namespace PanelViewModel
