#pragma once

#include "Transfer/ReceiverFailure.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The line protocol of the server-side receiver, without any I/O: the command words of each
// request, the reading of the one reply line, and every message the user sees for a refusal
// or a transport failure. ReceiverClient runs ssh and maps its outcome through these.
class ReceiverProtocol {
public:
    // The protocol version this program speaks (the receiver reports it in the ping).
    static constexpr int version = 1;

    // The parsed reply.
    struct Reply {
        enum class Kind { ok, err, other };
        Kind kind = Kind::other;
        // Ok: the words after "ok", in order (possibly none).
        QStringList words;
        // Err: the second word, or "unknown".
        QString code;
        // Other: the first non-empty line (cut to 80 characters), or "".
        QString line;

        static Reply ok(const QStringList& words) { return {Kind::ok, words, {}, {}}; }
        static Reply err(const QString& code) { return {Kind::err, {}, code, {}}; }
        static Reply other(const QString& line) { return {Kind::other, {}, {}, line}; }
        bool operator==(const Reply&) const = default;
    };

    // The answer to ping.
    struct Ping {
        int version = 0;
        QString dir; // absolute "<base>/shots" on the server
        qint64 usedBytes = 0;
        qint64 freeBytes = 0;
        bool operator==(const Ping&) const = default;
    };

    // The answer to purge.
    struct Purged {
        int files = 0;
        qint64 bytes = 0;
        bool operator==(const Purged&) const = default;
    };

    // Command words, sent as one line joined by single blanks.
    static QStringList pingCommand();
    static QStringList putCommand(const QString& name, qint64 size);
    static QStringList removeCommand(const QString& name);
    static QStringList purgeCommand(qint64 hours, qint64 maxBytes);
    // A serve: the receiver greets with "ok serve" (further words ignored), then takes request lines (a put's words
    // joined by blanks, then its bytes) one after another, each answered as that request alone
    // is; a refusal ends it. A receiver from before serves refuses the command itself with
    // "err bad-request".
    static QStringList serveCommand();
    static QByteArray serveLine(const QStringList& command);
    static bool isServeGreeting(const Reply& reply);
    static bool isServeRefused(const Reply& reply);
    // The restriction test: a shell's name as the command, a shell line as its input. A key
    // that is bound to the receiver gets "err bad-request" and exit status 2; an unbound key
    // runs the shell, which prints the marker.
    static QStringList restrictionTestCommand();
    static QByteArray restrictionTestInput();
    static QString shellLeakMarker();

    // The reply is the first line whose first word is "ok" or "err", so a login script that
    // prints a greeting cannot hide it; otherwise `other` with the first non-empty line.
    static Reply parse(const QString& stdOut);
    // "ok <version> </dir> <used> <free>", further words ignored.
    static std::optional<Ping> parsePing(const QString& stdOut);
    // "ok <files> <bytes>", exactly two words.
    static std::optional<Purged> parsePurge(const QString& stdOut);
    // True only when the key provably cannot open a shell: the marker nowhere in the output,
    // the reply "err bad-request" and exit status exactly 2.
    static bool isRestricted(const QString& stdOut, int exitStatus);

    // The message for a receiver's error code.
    static QString describe(const QString& code);
    // The failure for an outcome without a reply line, from what ssh left behind. A cancelled
    // run says so first: it may never have started, and then has no exit status to tell.
    static ReceiverFailure transportFailure(bool timedOut, const QString& stdErr, int exitStatus,
                                            bool cancelled = false);
    // ssh's notices about shared connections and newly known hosts, which say nothing about
    // why a request failed.
    static bool isSshNotice(const QString& line);

    // Fixed texts.
    static QString timeoutMessage();        // "连接超时"
    static QString cancelledMessage();      // "已取消"
    static QString keyRejectedMessage();
    static QString hostKeyChangedMessage();
    static QString noReplyMessage();        // exit 0, nothing said
    static QString malformedReplyMessage(); // an "ok" that does not read
    static QString exitStatusMessage(int status);
};
