#pragma once

#include "Servers/ServerRegistry.h"
#include "Storage/Server.h"
#include "Storage/Settings.h"
#include "Storage/Shot.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// What the shots tab shows: the empty state, and for each shot its card (path, status row,
// badge, selection). Plain functions over the records, the settings and the live status; the
// widgets only bind them. A shot is told apart by its file name, never by its number, which
// restarts each day.
namespace ShotsTabModel {

using Status = ServerRegistry::Status;

enum class Tone { orange, green, red, secondary };
enum class Badge { none, selected, latest };

// One server's entry in a card's status row.
struct ServerEntry {
    QString text;    // "<name> <symbol>"
    Tone tone = Tone::secondary;
    QString toolTip; // the failure message, else the server's name
    bool operator==(const ServerEntry&) const = default;
};

struct Card {
    QString numberText;  // "截图<n>: "
    QString displayPath;
    QString time;        // "HH:mm:ss"
    QString size;        // "<w>×<h>"
    QList<ServerEntry> servers;
    std::optional<QString> pasted;  // "📝 粘过 <n> 次"
    std::optional<QString> updated; // "🔁 更新 <n> 次"
    bool selected = false;
    Badge badge = Badge::none;
    QString imageToolTip;
    QString selectLabel;
    bool operator==(const Card&) const = default;
};

struct EmptyState {
    QString title;
    QString hint;
    // With a connected server the line with the paste hotkey; else the button to the servers tab.
    std::optional<QString> connectedLine;
    bool operator==(const EmptyState&) const = default;
};

// Servers that are enabled, have the key, are connected now and whose last upload did not fail.
int connectedCount(const QList<Server>& servers, const QHash<QUuid, Status>& status);
EmptyState emptyState(int connectedCount, const Settings& settings);

// The path a card shows and copies: the default server's (or the first ready one's) remote
// path once its absolute directory is known, else the local path.
std::optional<Server> chosenServer(const QList<Server>& servers, const Settings& settings);
QString displayPath(const Shot& shot, const QList<Server>& servers, const Settings& settings);
// One entry per server with the key installed, in list order, enabled or not.
QList<ServerEntry> serverEntries(const Shot& shot, const QList<Server>& servers);

bool isSelected(const Shot& shot, const std::optional<QString>& selectedName);
// A click on a card's image or its first button: the card's shot, or nothing when it was selected.
std::optional<QString> toggled(const std::optional<QString>& selectedName, const QString& name);
// The newest shot of the list (its last); nothing for an empty list.
std::optional<QString> latestName(const QList<Shot>& shots);
// Selected wins over newest; one card each at most.
Badge badge(bool selected, bool latest);
// Newest first.
QList<Shot> displayOrder(const QList<Shot>& shots);

Card card(const Shot& shot, const QList<Server>& servers, const Settings& settings,
          const std::optional<QString>& selectedName, const std::optional<QString>& latest);

QString badgeText(Badge badge);
QString viewLabel();
QString copyLabel();
QString reuploadLabel();
QString reuploadToolTip();
QString deleteLabel();
QString serversButtonLabel();

} // namespace ShotsTabModel
