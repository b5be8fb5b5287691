#include "Feedback/LogTail.h"

#include <QFile>
#include <QStringDecoder>

namespace LogTail {

int incompleteTail(const QByteArray& bytes)
{
    // A character is at most four bytes: look back over at most three for its lead byte.
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte
        int length = 1;
        if ((byte & 0xE0) == 0xC0)
            length = 2;
        else if ((byte & 0xF0) == 0xE0)
            length = 3;
        else if ((byte & 0xF8) == 0xF0)
            length = 4;
        return length > back ? static_cast<int>(back) : 0;
    }
    return 0;
}

QString fromBytes(const QByteArray& bytes, int lines)
{
    const QByteArrayView whole(bytes.constData(), bytes.size() - incompleteTail(bytes));
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = strict.decode(whole);
    if (strict.hasError())
        return {};
    if (lines <= 0)
        return {};
    // The k-th line feed before the text's end (a final one not counted) ends the line k
    // lines before the last.
    qsizetype from = text.size() - (text.endsWith(QLatin1Char('\n')) ? 2 : 1);
    for (int k = 1; k <= lines; ++k) {
        if (from < 0)
            return text;
        const qsizetype feed = text.lastIndexOf(QLatin1Char('\n'), from);
        if (feed < 0)
            return text;
        if (k == lines)
            return text.mid(feed + 1);
        from = feed - 1;
    }
    return text;
}

QString read(const QString& path, int lines)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return fromBytes(file.readAll(), lines);
}

} // namespace LogTail
