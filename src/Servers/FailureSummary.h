#pragma once

#include <QString>

// How a failed login-name probe is told to the user.
struct FailureSummary {
    QString message;
    // The server refused the keys: offer the login-name and password form.
    bool needsCredentials = false;

    bool operator==(const FailureSummary&) const = default;
};
