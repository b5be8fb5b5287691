#pragma once

#include <QString>

#include <optional>

// The steps of a server's connect, as the server card shows them. The connect flow itself
// lives in the same namespace.
namespace ConnectFlow {

enum class Stage {
    probing,    // looking for a login name that works
    installing, // program key and server side
    checking,   // ssh configuration and receiver self-test
};

// The text shown for a stage; it is also the stage's stored form.
QString stageText(Stage stage);
// Exactly one of the three texts gives its stage; any other text gives none.
std::optional<Stage> stageFromText(const QString& text);

} // namespace ConnectFlow
