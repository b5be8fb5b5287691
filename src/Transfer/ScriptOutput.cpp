#include "Transfer/ScriptOutput.h"

namespace ScriptOutput {
namespace {

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\r':
    case u'\v':
    case u'\f':
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

} // namespace

QStringList lines(const QString& text)
{
    // CRLF as one break only matters for counting breaks; empty lines are dropped anyway.
    QStringList result;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isLineBreak(text.at(i))) {
            if (i > start)
                result.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    return result;
}

QStringList fields(const QString& line)
{
    return line.split(u' ', Qt::SkipEmptyParts);
}

std::optional<long long> integer(const QString& word)
{
    qsizetype i = 0;
    if (word.startsWith(u'+') || word.startsWith(u'-'))
        i = 1;
    if (i == word.size())
        return std::nullopt;
    for (qsizetype j = i; j < word.size(); ++j) {
        if (word.at(j) < u'0' || word.at(j) > u'9')
            return std::nullopt;
    }
    bool ok = false;
    // QString::toLongLong would also accept blanks around the digits; they were ruled out above.
    const long long value = (word.startsWith(u'+') ? word.mid(1) : word).toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace ScriptOutput
