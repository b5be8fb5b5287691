#pragma once

#include <QString>

namespace WebServiceClient {

// Why a request to the web service failed. `message` is what the user reads; `status` is the
// HTTP status (0 without an HTTP reply); `offline` means the service was out of reach or
// failed on its side (no reply, or a status of 500 and above).
struct Failure {
    QString message;
    int status = 0;
    bool offline = false;

    QString errorDescription() const { return message; }
    bool operator==(const Failure&) const = default;
};

} // namespace WebServiceClient
