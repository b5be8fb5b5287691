#pragma once

#include <QByteArray>

#include <optional>

// The web service's answer to a feedback upload. Both keys may be absent or null; a key of the
// wrong type fails the answer.
struct FeedbackReply {
    std::optional<bool> ok;
    std::optional<qint64> id;

    bool operator==(const FeedbackReply&) const = default;

    static std::optional<FeedbackReply> fromJson(const QByteArray& bytes);
};
