// A receiver serve's output as it arrives over ssh: cut into lines in chunks of any size, each
// line read as a reply, the greeting and an old receiver's refusal told apart.
#include "FuzzCheck.h"

#include "Transfer/OutputLines.h"
#include "Transfer/ReceiverProtocol.h"

// Input: one byte giving the chunk size, then the output.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype chunk = 1 + bytes[0] * 509;
    const QByteArray output(reinterpret_cast<const char*>(bytes) + 1, static_cast<qsizetype>(size) - 1);

    OutputLines lines;
    QByteArray joined;
    QByteArray line;
    auto check = [&](const QByteArray& taken) {
        FUZZ_CHECK(!taken.contains('\n') && taken.size() <= OutputLines::lineCap, QString::fromUtf8(taken));
        joined += taken;
        const ReceiverProtocol::Reply reply = ReceiverProtocol::parse(QString::fromUtf8(taken));
        const bool greeting = ReceiverProtocol::isServeGreeting(reply);
        const bool refused = ReceiverProtocol::isServeRefused(reply);
        FUZZ_CHECK(!(greeting && refused), QString::fromUtf8(taken));
        FUZZ_CHECK(!greeting || reply.kind == ReceiverProtocol::Reply::Kind::ok, QString::fromUtf8(taken));
        FUZZ_CHECK(!refused || reply.kind == ReceiverProtocol::Reply::Kind::err, QString::fromUtf8(taken));
    };
    for (qsizetype at = 0; at < output.size(); at += chunk) {
        lines.append(output.constData() + at, std::min(chunk, output.size() - at));
        while (lines.take(&line))
            check(line);
    }
    while (lines.takeRest(&line))
        check(line);
    // Nothing lost, nothing made up: only the newlines that end lines are gone.
    FUZZ_CHECK(joined == QByteArray(output).replace('\n', QByteArray()), QString());
    return 0;
}
