#pragma once

#include <QString>

#include <cstddef>

namespace PasswordLogin {

// The output of a login, bounded: a server that floods the terminal costs at most the first
// and the last `keep` characters; what lies between is counted and left out. The script
// parsers look at the first failure line and the last success line, which both survive.
class Transcript {
public:
    static constexpr qsizetype defaultKeep = 1024 * 1024;

    explicit Transcript(qsizetype keep = defaultKeep) : keep_(keep) {}

    void append(const QString& text);
    void clear();

    // Head, a note on what was left out (only when something was), and tail.
    QString text() const;
    qsizetype dropped() const { return dropped_; }

private:
    qsizetype keep_;
    QString head_;
    QString tail_;
    // Set once text has gone past the head: the head may stop short of its bound (never inside
    // a surrogate pair), and later text must not fill it up ahead of what is in the tail.
    bool headClosed_ = false;
    qsizetype dropped_ = 0;
};

} // namespace PasswordLogin
