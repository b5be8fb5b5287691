/*
 * Turns typed text into a registry entry and keeps the two results a view shows: an error or a
 * highlighted server. submit parses first, so bad text never reaches the registry. Both setters
 * signal only on a real change.
 */
#include "Servers/AddServerBox.h"

#include "Core/ServerAddress.h"
#include "Servers/ServerRegistry.h"

#include <algorithm>

AddServerBox::AddServerBox(ServerRegistry& registry, QObject* parent) : QObject(parent), registry_(registry)
{
    // A removed server is no longer highlighted.
    connect(&registry_, &ServerRegistry::serversChanged, this, [this] {
        // serversChanged also fires for other changes, so the highlight goes only when its id no
        // longer resolves.
        if (highlighted_ && !registry_.server(*highlighted_))
            setHighlighted(std::nullopt);
    });
}

void AddServerBox::setInputError(std::optional<QString> message)
{
    if (inputError_ == message)
        return;
    inputError_ = std::move(message);
    Q_EMIT inputErrorChanged();
}

void AddServerBox::setHighlighted(std::optional<QUuid> id)
{
    if (highlighted_ == id)
        return;
    highlighted_ = id;
    Q_EMIT highlightedChanged();
}

std::optional<Server> AddServerBox::submit(const QString& input)
{
    const ServerAddress::ParseResult parsed = ServerAddress::parse(input);
    if (!parsed.ok()) {
        setInputError(parsed.error.value_or(ServerAddress::ParseError()).errorDescription());
        return std::nullopt;
    }
    setInputError(std::nullopt);
    // Taken before add: afterwards the returned id could not tell a new server from one listed
    // earlier.
    const QList<Server> before = registry_.servers();
    const Server server = registry_.add(*parsed.address);
    // Only a server that was listed already is pointed out; a new one is simply there.
    const bool listed = std::any_of(before.cbegin(), before.cend(), [&](const Server& s) { return s.id == server.id; });
    // A new server also clears the highlight left by an earlier submit.
    setHighlighted(listed ? std::optional<QUuid>(server.id) : std::nullopt);
    return server;
}
