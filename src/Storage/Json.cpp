/*
 * Writes JSON text in a fixed layout and reads JSON values strictly. encode() walks the object
 * recursively through write(), which leaves strings, numbers and other scalars to their own
 * writers. For reading, decodeObject() parses the bytes, and the to... functions then take single
 * values out, answering nothing for a wrong type where Qt's own getters would give a default.
 * Dates and UUIDs arrive as strings and pass through parseDate() and parseUuid(), which accept a
 * narrower form than Qt does.
 */
#include "Storage/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace Json {

namespace {

void writeString(QByteArray& out, const QString& text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    // Goes through the UTF-8 bytes, not the characters: bytes of 0x80 and above belong to longer
    // sequences and are copied unchanged.
    for (const char c : text.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (u < 0x20) {
                out += "\\u00";
                out += hex[u >> 4];
                out += hex[u & 0xf];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void writeNumber(QByteArray& out, double value)
{
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // Whole numbers as integers, the rest in the shortest form that reads back exactly.
    if (std::trunc(value) == value && std::fabs(value) < 9007199254740992.0)
        out += QByteArray::number(static_cast<qint64>(value));
    else
        out += QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

void writeScalar(QByteArray& out, const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool: out += value.toBool() ? "true" : "false"; break;
    case QJsonValue::Double: writeNumber(out, value.toDouble()); break;
    case QJsonValue::String: writeString(out, value.toString()); break;
    default: out += "null"; break;
    }
}

bool isFlatNumberArray(const QJsonArray& array)
{
    // One element of another type is enough to put the whole array on several lines. An empty
    // array passes.
    for (const QJsonValue& element : array) {
        if (!element.isDouble())
            return false;
    }
    return true;
}

// Indented with sorted keys (QJsonObject keeps them sorted), except that an array of numbers
// (a fingerprint) stays on one line: it keeps state.json about half the size.
void write(QByteArray& out, const QJsonValue& value, int depth)
{
    // Four spaces for each level: members stand one level deeper than the closing bracket, which
    // lines up with the line that opened it.
    const QByteArray inner(4 * (depth + 1), ' ');
    const QByteArray outer(4 * depth, ' ');
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        if (object.isEmpty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        for (auto it = object.begin(); it != object.end(); ++it) {
            out += inner;
            writeString(out, it.key());
            out += ": ";
            write(out, it.value(), depth + 1);
            // The last member gets no comma, which JSON forbids there.
            out += std::next(it) == object.end() ? "\n" : ",\n";
        }
        out += outer + '}';
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        if (array.isEmpty() || isFlatNumberArray(array)) {
            out += '[';
            for (qsizetype i = 0; i < array.size(); ++i) {
                if (i > 0)
                    out += ',';
                writeNumber(out, array.at(i).toDouble());
            }
            out += ']';
            return;
        }
        out += "[\n";
        for (qsizetype i = 0; i < array.size(); ++i) {
            out += inner;
            write(out, array.at(i), depth + 1);
            out += i + 1 == array.size() ? "\n" : ",\n";
        }
        out += outer + ']';
    } else {
        writeScalar(out, value);
    }
}

} // namespace

QByteArray encode(const QJsonObject& object)
{
    QByteArray out;
    write(out, object, 0);
    // Ends the text with a line feed, as is usual for text files.
    out += '\n';
    return out;
}

std::optional<QJsonObject> decodeObject(const QByteArray& bytes, QString* error)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("JSON 格式错误（位置 %1）：%2").arg(parseError.offset).arg(parseError.errorString());
        return std::nullopt;
    }
    // Valid JSON with an array at the top is refused here, as callers get an object or nothing.
    if (!document.isObject()) {
        if (error)
            *error = QStringLiteral("内容不是 JSON 对象");
        return std::nullopt;
    }
    return document.object();
}

// Reads a date with a time and a required zone, either Z or an offset, and returns it in UTC. A
// fraction of a second is accepted but dropped, since no group captures it.
std::optional<QDateTime> parseDate(QStringView text)
{
    // ASCII digits only; anchoredPattern so that a trailing line feed does not slip through.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
        "([0-9]{4})-([0-9]{2})-([0-9]{2})[Tt]([0-9]{2}):([0-9]{2}):([0-9]{2})(?:\\.[0-9]+)?"
        "(?:([Zz])|([+-])([0-9]{2}):([0-9]{2}))")));
    const QRegularExpressionMatch m = pattern.match(text.toString());
    if (!m.hasMatch())
        return std::nullopt;
    const auto number = [&](int group) { return m.capturedView(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6));
    // The pattern checks only the number of digits; this refuses values such as month 13, 30
    // February or hour 24.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    // Group 7 is the Z. Without it the pattern guarantees a sign and an offset in groups 8 to 10.
    if (!m.hasCaptured(7)) {
        const int hours = number(9);
        const int minutes = number(10);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 60 + minutes) * 60;
        if (m.capturedView(8) == QLatin1String("-"))
            offsetSeconds = -offsetSeconds;
    }
    // The local clock reading is first taken as if it were UTC, then the offset is subtracted:
    // 07:30 at +08:00 less 28800 seconds is 23:30 UTC on the day before.
    QDateTime result(date, time, Qt::UTC);
    result = result.addSecs(-offsetSeconds);
    // Only what formatDate writes back in a form that reads again: years 1 to 9999 in UTC.
    if (!result.isValid() || result.date().year() < 1 || result.date().year() > 9999)
        return std::nullopt;
    return result;
}

QString formatDate(const QDateTime& date)
{
    QDateTime utc = date.toUTC();
    utc.setTime(QTime(utc.time().hour(), utc.time().minute(), utc.time().second()));
    return utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

bool isUuid(QStringView text)
{
    // The fixed length comes first, so the loop only has to check that dashes stand at the four
    // places of the 8-4-4-4-12 form and hex digits elsewhere. Braces are refused.
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    return true;
}

std::optional<QUuid> parseUuid(QStringView text)
{
    if (!isUuid(text))
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    // fromString() answers a null id for text it cannot read, but also for the all-zero UUID,
    // which is a valid value. Only the text tells the two apart.
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

QString uuidText(const QUuid& id)
{
    // Written in upper case, though parseUuid() reads both cases; text compared with this result
    // must be in upper case too.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// An absent key gives an undefined value, which fails like a null or a wrong type. This and the
// readers below do not tell the caller which it was.
std::optional<bool> toBool(const QJsonValue& value)
{
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

std::optional<qint64> toInt64(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // toInteger() answers its default unless the number is whole and fits: ask with two defaults.
    const qint64 a = value.toInteger(0);
    const qint64 b = value.toInteger(1);
    // For 2.5 the two answers are 0 and 1, so they differ and the value is refused; for 7 both are
    // 7. With one default, a refused value would look like a real 0.
    if (a != b)
        return std::nullopt;
    return a;
}

std::optional<int> toInt(const QJsonValue& value)
{
    const std::optional<qint64> wide = toInt64(value);
    // Checked before the cast, which would otherwise change the number: 2147483648 is refused, not
    // wrapped to a negative int.
    if (!wide || *wide < std::numeric_limits<int>::min() || *wide > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*wide);
}

std::optional<double> toDouble(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

std::optional<QString> toString(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<QStringList> toStringList(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    const QJsonArray array = value.toArray();
    list.reserve(array.size());
    for (const QJsonValue& element : array) {
        // One element of another type fails the whole list instead of being skipped, so a returned
        // list has the array's length and order. An empty array gives an empty list, not a
        // failure.
        if (!element.isString())
            return std::nullopt;
        list.append(element.toString());
    }
    return list;
}

std::optional<QList<double>> toDoubleList(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<double> list;
    const QJsonArray array = value.toArray();
    list.reserve(array.size());
    for (const QJsonValue& element : array) {
        // As with strings, one wrong element fails the list; null, which writeNumber() puts for a
        // non-finite number, counts as wrong.
        if (!element.isDouble())
            return std::nullopt;
        list.append(element.toDouble());
    }
    return list;
}

std::optional<QDateTime> toDate(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    return parseDate(value.toString());
}

std::optional<QUuid> toUuid(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    return parseUuid(value.toString());
}

} // namespace Json
