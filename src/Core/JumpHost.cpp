/*
 * Sorts a stored jump host into none, valid or invalid; an absent value and one of blanks alone
 * both count as none, not as errors.
 */
#include "Core/JumpHost.h"

#include "Core/Blanks.h"

JumpHost JumpHost::read(const std::optional<QString>& stored)
{
    if (!stored)
        return {};
    const QString trimmed = Blanks::trim(*stored);
    if (trimmed.isEmpty())
        return {};
    const ServerAddress::ParseResult parsed = ServerAddress::parse(trimmed);
    if (!parsed.ok())
        return {Kind::invalid, {}, parsed.error.value_or(ServerAddress::ParseError())};
    return {Kind::valid, parsed.address->normalized(), std::nullopt};
}
