#pragma once

#include <QByteArray>

#include <optional>

// The web service's answer to a feedback upload. Both keys may be absent or null; a key of the
// wrong type fails the answer.
struct OKReply {
    std::optional<bool> ok;
    std::optional<qint64> id;

    bool operator==(const OKReply&) const = default;

    static std::optional<OKReply> fromJson(const QByteArray& bytes);
};
