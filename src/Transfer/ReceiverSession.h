#pragma once

#include "Core/CancelToken.h"
#include "Transfer/ChildSession.h"
#include "Transfer/ReceiverFailure.h"
#include "Transfer/ReceiverProtocol.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// One receiver serve over ssh: puts one after another through one ssh channel and one
// receiver, so that an upload over a warm connection costs neither a new channel nor a new
// receiver. The first put goes out with the serve command, before the greeting is in. Not
// thread-safe: one put at a time (ReceiverSessions hands each to one caller).
class ReceiverSession {
public:
    struct PutResult {
        enum class Kind {
            stored,
            failed,
            notServed, // the receiver predates serves: nothing was stored, put it alone
        };
        Kind kind = Kind::failed;
        std::optional<ReceiverFailure> failure; // failed
        // Failed without any answer to the put (the channel ended first): safe to put again.
        bool unanswered = false;
    };

    // `arguments`: the ssh arguments that run the serve command (SSHConfig::arguments with
    // ReceiverProtocol::serveCommand()). Nothing when ssh could not be started (`failure`).
    static std::unique_ptr<ReceiverSession> open(const QString& sshExecutable, const QStringList& arguments,
                                                 QString* failure = nullptr);

    PutResult put(const QString& name, const QByteArray& data, ChildSession::Clock::time_point deadline,
                  const CancelToken& cancel = {});

    // Has answered, is not broken and its channel still runs: it may take another put.
    bool reusable();
    // Ends the serve: its input closed, the receiver and ssh given a second to end.
    void close();

private:
    explicit ReceiverSession(std::unique_ptr<ChildSession> child);

    struct Answer {
        std::optional<ReceiverProtocol::Reply> reply;
        ChildSession::Next next = ChildSession::Next::line;
    };
    Answer nextAnswer(ChildSession::Clock::time_point deadline, const CancelToken& cancel);
    PutResult failedBy(const Answer& answer);

    std::unique_ptr<ChildSession> child_;
    bool greeted_ = false;
    bool broken_ = false;
};
