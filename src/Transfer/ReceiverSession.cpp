/*
 * Sends uploads one after another over a single running child process. open() starts the child;
 * put() writes a request line and the bytes, then reads the answer, and until the greeting has
 * been seen it reads that first. greeted_ and broken_ carry the state between calls: a failure or
 * a refused serve sets broken_ for good, after which put() sends nothing more and reusable() is
 * false.
 */
#include "Transfer/ReceiverSession.h"

namespace {

// Lines that are neither "ok" nor "err" (a login script's greeting) are passed over, up to
// this many.
constexpr int maxOtherLines = 64;

} // namespace

ReceiverSession::ReceiverSession(std::unique_ptr<ChildSession> child) : child_(std::move(child)) {}

std::unique_ptr<ReceiverSession> ReceiverSession::open(const QString& sshExecutable, const QStringList& arguments,
                                                       QString* failure)
{
    std::unique_ptr<ChildSession> child = ChildSession::start(sshExecutable, arguments, failure);
    if (!child)
        return nullptr;
    return std::unique_ptr<ReceiverSession>(new ReceiverSession(std::move(child)));
}

ReceiverSession::Answer ReceiverSession::nextAnswer(ChildSession::Clock::time_point deadline,
                                                    const CancelToken& cancel)
{
    QByteArray line;
    // The loop reads 65 lines at most: 64 are passed over, and a 65th that is no reply ends the
    // search. The deadline is one fixed point in time, so such lines do not extend the wait.
    for (int others = 0; others <= maxOtherLines; ++others) {
        const ChildSession::Next next = child_->nextLine(&line, deadline, cancel);
        if (next != ChildSession::Next::line)
            return {std::nullopt, next};
        ReceiverProtocol::Reply reply = ReceiverProtocol::parse(QString::fromUtf8(line));
        if (reply.kind != ReceiverProtocol::Reply::Kind::other)
            return {std::move(reply), next};
    }
    // Next::line together with an `other` reply makes failedBy() report that no proper reply came.
    return {ReceiverProtocol::Reply::other(QString()), ChildSession::Next::line};
}

ReceiverSession::PutResult ReceiverSession::failedBy(const Answer& answer)
{
    // After a failure it is no longer known which answer comes next, so a later put could take an
    // old answer for its own.
    broken_ = true;
    PutResult result;
    switch (answer.next) {
    case ChildSession::Next::line:
        if (answer.reply->kind == ReceiverProtocol::Reply::Kind::err) {
            result.failure = ReceiverFailure::receiver(answer.reply->code, ReceiverProtocol::describe(answer.reply->code));
        } else {
            // An "ok" gets here only as the first answer of a session, when it is not followed by
            // "serve".
            result.failure = ReceiverFailure::of(ReceiverFailure::Kind::other,
                                                 answer.reply->kind == ReceiverProtocol::Reply::Kind::ok
                                                     ? ReceiverProtocol::malformedReplyMessage()
                                                     : ReceiverProtocol::noReplyMessage());
        }
        break;
    case ChildSession::Next::ended:
        result.failure = ReceiverProtocol::transportFailure(false, child_->stdErr(), child_->status());
        result.unanswered = true;
        break;
    case ChildSession::Next::timedOut:
    case ChildSession::Next::cancelled:
        // Nothing more is waited for: the channel goes now.
        child_->finish(std::chrono::milliseconds(0));
        // Either flag makes transportFailure() return before it looks at standard error or the
        // status.
        result.failure = ReceiverProtocol::transportFailure(answer.next == ChildSession::Next::timedOut, child_->stdErr(),
                                                            child_->status(), answer.next == ChildSession::Next::cancelled);
        break;
    }
    return result;
}

ReceiverSession::PutResult ReceiverSession::put(const QString& name, const QByteArray& data,
                                                ChildSession::Clock::time_point deadline, const CancelToken& cancel)
{
    if (broken_)
        return {PutResult::Kind::failed, ReceiverFailure::of(ReceiverFailure::Kind::other, ReceiverProtocol::noReplyMessage()),
                true};
    child_->send(ReceiverProtocol::serveLine(ReceiverProtocol::putCommand(name, data.size())));
    // Request and bytes go out before the greeting is read, so the first put needs no extra round
    // trip.
    child_->send(data);
    Answer answer = nextAnswer(deadline, cancel);
    if (!greeted_ && answer.reply) {
        if (ReceiverProtocol::isServeRefused(*answer.reply)) {
            broken_ = true;
            return {PutResult::Kind::notServed, std::nullopt, false};
        }
        if (!ReceiverProtocol::isServeGreeting(*answer.reply))
            return failedBy(answer);
        greeted_ = true;
        // The first answer was only the greeting; the upload's own answer follows it, as in "ok
        // serve" and then "ok".
        answer = nextAnswer(deadline, cancel);
    }
    if (answer.reply && answer.reply->kind == ReceiverProtocol::Reply::Kind::ok)
        return {PutResult::Kind::stored, std::nullopt, false};
    return failedBy(answer);
}

bool ReceiverSession::reusable()
{
    // greeted_ is set only by a put that read the greeting, so a session that was just opened is
    // not reusable yet.
    return greeted_ && !broken_ && child_->running();
}

void ReceiverSession::close()
{
    child_->finish(std::chrono::seconds(1));
}
