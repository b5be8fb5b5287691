// The log tail of a feedback report from any bytes: empty, or at most 300 lines of valid text
// that end the log (apart from one cut last character).
#include "Feedback/LogTail.h"

#include <QStringDecoder>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Small limits reach the line counting with small inputs too.
    const int lines = size > 0 ? 1 + data[0] % 8 : 1;
    const QString tail = LogTail::fromBytes(bytes, lines);
    const int cut = LogTail::incompleteTail(bytes);
    if (cut < 0 || cut > 3 || cut > bytes.size())
        std::abort();
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString whole = strict.decode(QByteArrayView(bytes.constData(), bytes.size() - cut));
    if (strict.hasError()) {
        if (!tail.isEmpty())
            std::abort();
        return 0;
    }
    if (!whole.endsWith(tail) || (tail.isEmpty() && !whole.isEmpty()))
        std::abort();
    qsizetype feeds = tail.count(QLatin1Char('\n'));
    if (tail.endsWith(QLatin1Char('\n')))
        --feeds;
    if (feeds + 1 > lines && !tail.isEmpty())
        std::abort();
    // Whole lines only: the tail starts the text or follows a line feed.
    if (tail.size() < whole.size() && whole.at(whole.size() - tail.size() - 1) != QLatin1Char('\n'))
        std::abort();
    return 0;
}
