#pragma once

#include <QList>
#include <QString>

// What the tray item shows: its title and the entries of its menu, built afresh at each
// opening so every label is that moment's.
namespace TrayIconModel {

enum class Action { none, separator, openMain, togglePause, clearAll, openDir, openSettings, openFeedback, checkUpdates, quit };

struct Entry {
    QString label;
    Action action = Action::none;
    QString shortcut; // as QKeySequence reads it, "" for none
    bool enabled = true;
    bool operator==(const Entry&) const = default;
};

// The mark ("📎", "⏸" while paused) and the number of shots done on some server when above 0.
QString title(bool paused, int doneCount);
QList<Entry> menu(const QString& version, bool testData, bool paused);

} // namespace TrayIconModel
