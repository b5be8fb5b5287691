#pragma once

#include "Storage/Settings.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

struct Server;

// What the settings window shows and stores, as plain functions over the settings record:
// the editors' lists, the two checked fields, the steppers, the pickers and the texts that
// carry values. QtCore only.
namespace SettingsViewModel {

// An editor's text as a list: split at every line break (CRLF counts once), blanks cut from
// each line, empty lines dropped; order and repeats kept.
QStringList lines(const QString& text);
// The list shown in an editor.
QString joined(const QStringList& entries);

// The token format to store, or nothing when its rule refuses it (SettingsRules::token).
// Never trimmed: the default ends in a blank.
std::optional<QString> committedToken(const QString& buffer);
// The remote directory to store (blanks cut from both ends), or nothing when the server
// scripts' own check refuses it.
std::optional<QString> committedRemoteDir(const QString& buffer);
// Why a field's text was not stored, shown under the field.
QString tokenRefusal(const QString& buffer);
QString remoteDirRefusal();

// --- steppers
enum class Stepper { shotBytes, dailyLimit, keepHours, dirBytes };
inline constexpr Stepper steppers[] = {Stepper::shotBytes, Stepper::dailyLimit, Stepper::keepHours, Stepper::dirBytes};

qint64 value(const Settings& settings, Stepper stepper);
void setValue(Settings& settings, Stepper stepper, qint64 value);
qint64 minimum(Stepper stepper);
qint64 maximum(Stepper stepper);
// The value one step up (+1) or down (-1), stopped at the range's ends; nothing when the
// step would not move the value that way (already at or beyond the end).
std::optional<qint64> stepped(Stepper stepper, qint64 current, int direction);
QString text(Stepper stepper, qint64 value);

// --- long side picker: its options in order, and the index of a value (-1: none matches)
struct Option {
    int value;
    QString text;
    bool operator==(const Option&) const = default;
};
// The page's four options; a value in force that is none of them (settings.json edited by
// hand) is listed too, in its place by size, so the picker shows what applies. Any value of 0
// or less is "不压缩".
QList<Option> longSideOptions(int maxLongSide);
int longSideIndex(const QList<Option>& options, int maxLongSide);

// --- default server picker: "列表第一台" (the null id, no default) then every server
struct ServerEntry {
    QUuid id;
    QString name;
    bool operator==(const ServerEntry&) const = default;
};
QList<ServerEntry> serverEntries(const QList<Server>& servers);
// The entry shown for a stored default: the null id when none is stored.
QUuid shownServer(const std::optional<QUuid>& stored);
// What choosing an entry stores.
std::optional<QUuid> storedServer(const QUuid& chosen);

QString pasteModeText(PasteMode mode);
QString whitelistCaption(const Settings& settings);

} // namespace SettingsViewModel
