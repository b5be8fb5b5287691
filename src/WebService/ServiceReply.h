#pragma once

#include <QByteArray>

// One request's outcome as it came off the wire, before its body is read.
struct ServiceReply {
    // False when no whole HTTP reply arrived: no connection, a time-out, a cut-off body.
    bool delivered = false;
    // The HTTP status; 0 when there was none.
    int status = 0;
    QByteArray body;
};
