#pragma once

#include <QUuid>

// Where the paste hotkey's token goes. Equal by kind and, for a server, its identifier.
struct PasteTarget {
    enum class Kind {
        server,      // the shot's remote path on that server
        notTerminal, // the front application is not a listed terminal: nothing is sent
        local,       // a local title pattern matched: the shot's local path
        noServer,    // no server at all: the shot's local path
    };

    Kind kind = Kind::noServer;
    QUuid server; // only for Kind::server

    static PasteTarget toServer(const QUuid& id) { return {Kind::server, id}; }
    static PasteTarget notTerminal() { return {Kind::notTerminal, {}}; }
    static PasteTarget local() { return {Kind::local, {}}; }
    static PasteTarget noServer() { return {Kind::noServer, {}}; }

    bool operator==(const PasteTarget&) const = default;
};
