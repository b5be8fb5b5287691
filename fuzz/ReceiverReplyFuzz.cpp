// The receiver's reply lines and ssh's error output: the reply a request gets, the ping and
// purge answers, the restriction test, and the message for a failure without a reply.
#include "FuzzCheck.h"

#include "Transfer/ScriptOutput.h"
#include "Transfer/ReceiverProtocol.h"

#include <QTextBoundaryFinder>

namespace {

bool hasLineBreak(const QString& text)
{
    return ScriptOutput::lines(text).size() > 1 || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

qsizetype graphemes(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

} // namespace

// Input: standard output, U+001F, standard error, U+001F, the exit status in decimal.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const QString whole = QString::fromUtf8(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
    const QStringList parts = whole.split(QChar(0x1f));
    const QString out = parts.value(0);
    const QString err = parts.value(1);
    const int status = parts.value(2).toInt();

    for (const QString& text : {out, err, whole}) {
        const ReceiverProtocol::Reply reply = ReceiverProtocol::parse(text);
        switch (reply.kind) {
        case ReceiverProtocol::Reply::Kind::ok:
            for (const QString& word : reply.words)
                FUZZ_CHECK(!word.isEmpty() && !word.contains(QLatin1Char(' ')) && !hasLineBreak(word), text);
            break;
        case ReceiverProtocol::Reply::Kind::err:
            FUZZ_CHECK(!reply.code.isEmpty() && !reply.code.contains(QLatin1Char(' ')) && !hasLineBreak(reply.code), text);
            FUZZ_CHECK(!ReceiverProtocol::describe(reply.code).isEmpty(), text);
            break;
        case ReceiverProtocol::Reply::Kind::other:
            // Cut to 80 characters, except a line of blanks only, which comes whole.
            FUZZ_CHECK(!hasLineBreak(reply.line), text);
            FUZZ_CHECK(graphemes(reply.line) <= 80 || ScriptOutput::fields(reply.line).isEmpty(), text);
            break;
        }

        if (const auto ping = ReceiverProtocol::parsePing(text)) {
            FUZZ_CHECK(reply.kind == ReceiverProtocol::Reply::Kind::ok && reply.words.size() >= 4, text);
            FUZZ_CHECK(ping->dir.startsWith(QLatin1Char('/')) && !hasLineBreak(ping->dir), text);
        }
        if (const auto purged = ReceiverProtocol::parsePurge(text))
            FUZZ_CHECK(reply.kind == ReceiverProtocol::Reply::Kind::ok && reply.words.size() == 2, text);

        const bool restricted = ReceiverProtocol::isRestricted(text, status);
        if (restricted) {
            FUZZ_CHECK(!text.contains(ReceiverProtocol::shellLeakMarker()) && status == 2, text);
            FUZZ_CHECK(reply.kind == ReceiverProtocol::Reply::Kind::err && reply.code == QLatin1String("bad-request"), text);
        }
    }

    for (bool timedOut : {false, true}) {
        const ReceiverFailure failure = ReceiverProtocol::transportFailure(timedOut, err, status);
        const QString& message = failure.message;
        FUZZ_CHECK(!message.isEmpty() && !hasLineBreak(message) && graphemes(message) <= 120, err);
        // Callers act on the kind, and the message tells the same.
        switch (failure.kind) {
        case ReceiverFailure::Kind::timeOut:
            FUZZ_CHECK(timedOut && message == ReceiverProtocol::timeoutMessage(), err);
            break;
        case ReceiverFailure::Kind::keyRefused:
            FUZZ_CHECK(message == ReceiverProtocol::keyRejectedMessage() && err.contains(u"denied", Qt::CaseInsensitive), err);
            break;
        case ReceiverFailure::Kind::hostKey:
            FUZZ_CHECK(message == ReceiverProtocol::hostKeyChangedMessage(), err);
            break;
        case ReceiverFailure::Kind::receiver:
            FUZZ_CHECK(false, err);
            break;
        case ReceiverFailure::Kind::other:
            FUZZ_CHECK(!timedOut, err);
            break;
        }
    }
    for (const QString& line : ScriptOutput::lines(err))
        ReceiverProtocol::isSshNotice(line);
    return 0;
}
