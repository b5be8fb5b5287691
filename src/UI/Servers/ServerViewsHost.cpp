/*
 * Turns one removal result into host calls by trying its three types in turn; only the unconfirmed
 * case builds a ParkedRemoval from server and purge flag.
 */
#include "UI/Servers/ServerViewsHost.h"

void ServerViewsHost::settleRemoval(const RemoveResult& result)
{
    if (const auto* done = result.as<RemoveResult::Done>()) {
        showToast(done->text);
    } else if (const auto* parked = result.as<RemoveResult::NeedsPassword>()) {
        setPendingRemoval(*parked);
    } else if (const auto* unconfirmed = result.as<RemoveResult::Unconfirmed>()) {
        showToast(unconfirmed->text);
        Q_EMIT removalLeftOver(ParkedRemoval{unconfirmed->server, unconfirmed->purge});
    }
}
