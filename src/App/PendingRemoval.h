#pragma once

#include "Storage/Server.h"

// A server removal that waits for the login password: the removed record and whether its
// remote folder goes too. Set by a server card, shown and cleared by the servers tab.
struct PendingRemoval {
    Server server;
    bool purge = false;

    bool operator==(const PendingRemoval&) const = default;
};
