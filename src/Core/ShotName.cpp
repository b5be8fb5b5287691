#include "Core/ShotName.h"

#include <QRegularExpression>

namespace ShotName {

QString dayKey(const QDateTime& at)
{
    // QDateTime's format strings use the C locale: Gregorian calendar, ASCII digits.
    return at.toLocalTime().toString(QStringLiteral("yyyyMMdd"));
}

QString timeKey(const QDateTime& at)
{
    return at.toLocalTime().toString(QStringLiteral("HHmmss"));
}

QString make(int n, const QDateTime& at, const QString& ext)
{
    const QDateTime local = at.toLocalTime();
    return dayKey(local) + QLatin1Char('-') + timeKey(local) + QLatin1Char('-') + QString::number(n)
        + QLatin1Char('.') + ext;
}

std::optional<Parts> parse(const QString& name)
{
    // anchoredPattern: "$" alone would also accept a name followed by a line feed, which would
    // then reach a receiver command line.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9]{8})-([0-9]{6})-([0-9]{1,4})\\.(png|jpg)")));
    const QRegularExpressionMatch m = pattern.match(name);
    if (!m.hasMatch())
        return std::nullopt;
    const int n = m.captured(3).toInt();
    if (n <= 0)
        return std::nullopt;
    return Parts{m.captured(1), m.captured(2), n, m.captured(4)};
}

bool isValid(const QString& name)
{
    return parse(name).has_value();
}

} // namespace ShotName
