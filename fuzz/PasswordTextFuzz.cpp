// The password login's handling of what the terminal prints: UTF-8 arriving in pieces, and the
// bounded transcript that keeps the head and the tail of a flood.
#include "FuzzCheck.h"

#include "Transfer/PasswordLoginTranscript.h"
#include "Transfer/PasswordLoginUtf8.h"

#include <QList>

#include <algorithm>

namespace {

// The input cut into pieces at lengths taken from its first bytes.
QList<QByteArray> pieces(const QByteArray& input)
{
    if (input.isEmpty())
        return {};
    const int cuts = static_cast<unsigned char>(input.at(0)) % 8;
    qsizetype at = 1 + cuts;
    QList<QByteArray> result;
    for (int i = 0; i < cuts && 1 + i < input.size(); ++i) {
        const qsizetype length = static_cast<unsigned char>(input.at(1 + i)) % 16;
        result.append(input.mid(at, length));
        at += length;
    }
    result.append(input.mid(at));
    return result;
}

void checkStream(const QList<QByteArray>& parts, const QByteArray& whole)
{
    PasswordLogin::Utf8Stream stream;
    QString text;
    for (const QByteArray& part : parts) {
        const int tail = PasswordLogin::Utf8Stream::incompleteTail(part);
        FUZZ_CHECK(tail >= 0 && tail <= 3 && tail <= part.size(), part.toHex());
        text += stream.decode(part);
    }
    text += stream.finish();
    // Pieces or not, the same text.
    FUZZ_CHECK(text == QString::fromUtf8(whole), whole.toHex() + " -> " + text.toUtf8().toHex());
}

void checkTranscript(const QList<QByteArray>& parts, qsizetype keep)
{
    PasswordLogin::Transcript transcript(keep);
    QString all;
    for (const QByteArray& part : parts) {
        const QString piece = QString::fromUtf8(part);
        transcript.append(piece);
        all += piece;
    }
    const QString text = transcript.text();
    if (text == all) {
        FUZZ_CHECK(transcript.dropped() == 0, all);
        return;
    }
    // Otherwise: a head the input began with, the note, a tail the input ended with, and the
    // counted characters between them; no surrogate pair cut in two.
    const QString noteStart = QStringLiteral("\n…（中间 ");
    const QString noteEnd = QStringLiteral(" 个字符未保留）…\n");
    bool found = false;
    for (qsizetype h = 0; h <= std::min(keep, all.size()) && !found; ++h) {
        const QString head = all.left(h);
        if (!text.startsWith(head + noteStart))
            continue;
        const qsizetype numberAt = head.size() + noteStart.size();
        const qsizetype numberEnd = text.indexOf(noteEnd, numberAt);
        if (numberEnd < 0)
            continue;
        bool isNumber = false;
        const qsizetype left = text.mid(numberAt, numberEnd - numberAt).toLongLong(&isNumber);
        const QString tail = text.mid(numberEnd + noteEnd.size());
        if (!isNumber || !all.endsWith(tail) || head.size() + left + tail.size() != all.size())
            continue;
        FUZZ_CHECK(tail.size() <= keep + 1, all);
        FUZZ_CHECK(head.isEmpty() || !head.back().isHighSurrogate(), all);
        FUZZ_CHECK(tail.isEmpty() || !tail.front().isLowSurrogate(), all);
        found = true;
    }
    FUZZ_CHECK(found, all + QStringLiteral("\n-- kept as --\n") + text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
    const QList<QByteArray> parts = pieces(input);
    QByteArray whole;
    for (const QByteArray& part : parts)
        whole += part;
    checkStream(parts, whole);
    const qsizetype keep = size > 0 ? 1 + bytes[size - 1] % 12 : 4;
    checkTranscript(parts, keep);
    return 0;
}
