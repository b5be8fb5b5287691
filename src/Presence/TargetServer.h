#pragma once

#include <QStringList>
#include <QUuid>

// A server as the paste target choice sees it.
struct TargetServer {
    QUuid id;
    bool enabled = false;  // enabled and its key installed (the caller decides)
    QStringList keywords;  // its title keywords, as stored
    QString host;          // its address's host, as stored

    bool operator==(const TargetServer&) const = default;
};
