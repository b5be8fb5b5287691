#pragma once

#include <QString>

#include <optional>

// One ssh session the user has open from this machine, read from a running ssh client's
// arguments. Equal when user, host and port are all equal; strings compare exactly.
struct SSHSession {
    std::optional<QString> user;
    QString host;
    std::optional<int> port;

    // The session as an address the add-server box accepts: [user@]host[:port], the port only
    // when it is not 22. An IPv6 host with a port is bracketed, else the port would read as
    // part of the host.
    QString address() const;

    friend bool operator==(const SSHSession&, const SSHSession&) = default;
};

size_t qHash(const SSHSession& session, size_t seed = 0) noexcept;
