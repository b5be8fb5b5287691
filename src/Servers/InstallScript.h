#pragma once

#include <QString>
#include <optional>

// Renders install.sh and uninstall.sh from their templates and reads their result lines.
// Every value is checked before it goes in (the remote directory through RemoteDirectory);
// the scripts read each value from a quoted here-document and check it again.
namespace InstallScript {

struct Params {
    QString base;       // the remote directory as configured, "~/..." or "/..."
    QString publicLine; // the program key's public line, ending in " " + comment
    QString comment;    // "yendar@<host word>"
};

struct Result {
    long long protocolVersion = 0;
    QString base; // absolute
    QString mode;
    long long keyLines = 0;

    bool operator==(const Result&) const = default;
};

struct UninstallResult {
    long long removedKeyLines = 0;
    bool purged = false;

    bool operator==(const UninstallResult&) const = default;
};

struct RenderError {
    enum class Kind { badParams, missingTemplate, missingReceiver };
    Kind kind = Kind::badParams;
    QString detail; // for BadParams

    // The user-facing message.
    QString description() const;

    bool operator==(const RenderError&) const = default;
};

// A rendered script, or why it could not be rendered.
struct Rendered {
    QString text;
    std::optional<RenderError> error;

    bool ok() const { return !error.has_value(); }
};

Rendered render(const Params& params, const std::optional<QString>& templateText,
                const std::optional<QString>& receiver);

// The key lines are found by the public key's blob, so the public line is needed, not only
// its comment: a renamed machine, or two machines with the same comment, stay apart.
Rendered renderUninstall(const QString& base, const QString& publicLine, bool purge,
                         const std::optional<QString>& templateText);

std::optional<Result> parseResult(const QString& output);
// The reason of the first YENDAR_INSTALL_FAIL / YENDAR_UNINSTALL_FAIL line (all three scripts).
std::optional<QString> parseFailure(const QString& output);
std::optional<UninstallResult> parseUninstall(const QString& output);

// The checks behind render, shared with the rules script.
bool isPublicLine(const QString& publicLine);
bool isKeyComment(const QString& comment);

} // namespace InstallScript
