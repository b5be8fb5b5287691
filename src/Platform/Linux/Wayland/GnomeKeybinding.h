#pragma once

#include "Core/HotkeySpec.h"

#include <QString>
#include <QStringList>

#include <optional>

class CommandRunner;
struct CommandResult;

// Our custom keybinding in GNOME's settings, read and written with gsettings through the
// command runner (an argument vector, never a shell): a relocatable entry under a path of our
// own that runs the paste action, listed in custom-keybindings beside the user's own, which
// stay as they are. gsettings runs in a UTF-8 locale (the runner's children get LC_ALL=C, in
// which gsettings prints every other character as "?"), and a list that shows signs of a
// conversion all the same is not written back. Blocking: never on the main thread.
class GnomeKeybinding {
public:
    static constexpr const char* program = "/usr/bin/gsettings";
    // gsettings is started through env, which sets its locale.
    static constexpr const char* launcher = "/usr/bin/env";
    static constexpr const char* locale = "LC_ALL=C.UTF-8";
    static constexpr const char* listSchema = "org.gnome.settings-daemon.plugins.media-keys";
    static constexpr const char* entrySchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
    static constexpr const char* entryPath = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/yendar-paste/";

    struct Outcome {
        bool ok = false;
        // Our entry's binding in GNOME's form; empty when none is listed.
        QString binding;
        // Why it failed: gsettings' own words, or ours when its answer did not read.
        QString reason;
    };

    explicit GnomeKeybinding(CommandRunner& runner);

    // Our entry's binding when it is listed.
    Outcome read();
    // Sets our entry to the paste action on this hotkey and lists it once.
    Outcome write(const HotkeySpec& paste);

    // gsettings' text of a string array ("@as []", "['/a/', \"/b'/\"]"); nothing for anything else.
    static std::optional<QStringList> parseStrings(const QString& text);
    // gsettings' text of one string ("'<Alt>3'"); nothing for anything else.
    static std::optional<QString> parseString(const QString& text);
    // A string array in the text gsettings takes.
    static QString printStrings(const QStringList& items);

    // How a gsettings run begins, as the runner records it: "/usr/bin/env LC_ALL=C.UTF-8 /usr/bin/gsettings".
    static QString commandLine();

private:
    CommandResult gsettings(const QStringList& arguments);
    struct Listed {
        QStringList paths;
        QString reason; // set when the list did not read
    };
    Listed list();
    std::optional<QString> set(const QString& schema, const QString& key, const QString& value);

    CommandRunner& runner_;
};
