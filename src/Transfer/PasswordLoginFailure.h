#pragma once

#include <QString>

namespace PasswordLogin {

// Why a password login did not run its script. description() is the final user-facing text.
class Failure {
public:
    enum class Kind {
        noPrompt,      // ended before the script started, for no recognised cause (detail)
        spawn,         // the pseudo-terminal or the child could not be created (detail)
        network,       // ssh did not reach the server (detail)
        wrongPassword, // the server refused the password
        timeout,       // the deadline passed
        hostKey,       // the server's host key did not verify
        otherPrompt,   // a prompt that is not the destination's password prompt (the prompt)
        cancelled,     // the caller cancelled the login
    };

    static Failure noPrompt(const QString& detail) { return {Kind::noPrompt, detail}; }
    static Failure spawn(const QString& detail) { return {Kind::spawn, detail}; }
    static Failure network(const QString& detail) { return {Kind::network, detail}; }
    static Failure wrongPassword() { return {Kind::wrongPassword, {}}; }
    static Failure timeout() { return {Kind::timeout, {}}; }
    static Failure hostKey() { return {Kind::hostKey, {}}; }
    static Failure otherPrompt(const QString& prompt) { return {Kind::otherPrompt, prompt}; }
    static Failure cancelled() { return {Kind::cancelled, {}}; }

    Kind kind() const { return kind_; }
    const QString& detail() const { return detail_; }
    QString description() const;

    bool operator==(const Failure&) const = default;

private:
    Failure(Kind kind, const QString& detail) : kind_(kind), detail_(detail) {}

    Kind kind_;
    QString detail_;
};

} // namespace PasswordLogin
