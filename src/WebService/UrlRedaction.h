#pragma once

#include <QString>

// Error texts may quote an address, and a download address can carry a token in its query.
// Before such a text reaches a log or the user, every address in it loses its query, its
// fragment and any user name or password.
namespace UrlRedaction {

QString redact(const QString& text);

} // namespace UrlRedaction
