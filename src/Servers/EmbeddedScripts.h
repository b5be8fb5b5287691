#pragma once

#include <QString>
#include <optional>

// The server-side scripts the program carries, compiled in under ":/resources/", or the same
// names in a folder that the owner names at construction (a test's own versions).
class EmbeddedScripts {
public:
    // The compiled-in scripts.
    EmbeddedScripts() = default;
    // The scripts of `folder` instead.
    explicit EmbeddedScripts(QString folder);

    // The text of the named script ("install.sh", "yendar-receiver", ...), or nothing when it
    // is missing or not UTF-8. Only plain file names are looked up. A line "# include <name>"
    // stands for that script's text (one level), so scripts that share code still go out whole.
    std::optional<QString> text(const QString& name) const;

    // The compiled-in script of that name.
    static std::optional<QString> load(const QString& name);

private:
    std::optional<QString> read(const QString& name) const;

    QString folder_;
};
