/*
 * Turns pasted text into an optional user, a host and an optional port, or into one error whose
 * detail is shown to the user. parse() first strips what surrounds the address, then cuts the
 * remainder at "@", brackets and colon, and hands each piece to its validate function; the first
 * failure ends the parse. The validate functions keep no state and can be called alone.
 * normalized() joins the pieces again.
 */
#include "Core/ServerAddress.h"

#include "Core/Blanks.h"

#include <QStringList>
#include <QTextBoundaryFinder>

#include <cstring>

namespace {

using Kind = ServerAddress::ParseError::Kind;

ServerAddress::ParseError error(Kind kind, const char* detail)
{
    return {kind, QString::fromUtf8(detail)};
}

// User-perceived characters, so a letter with a combining mark counts once.
qsizetype graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

bool isAsciiAlnum(char32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// True for an empty text, so callers test for emptiness first.
bool allScalarsIn(const QString& text, const char* extra)
{
    for (const char32_t c : text.toUcs4()) {
        if (isAsciiAlnum(c))
            continue;
        // The range test comes before the cast, which would otherwise cut U+012E down to '.'.
        // strchr() also finds the string's closing zero, so a NUL character needs its own refusal.
        if (c > 0x7f || std::strchr(extra, static_cast<char>(c)) == nullptr || c == 0)
            return false;
    }
    return true;
}

bool isAsciiDigits(const QString& text)
{
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

QString ServerAddress::ParseError::errorDescription() const
{
    switch (kind) {
    case Kind::badHost:
        return QStringLiteral("地址不对：") + detail;
    case Kind::badPort:
        return QStringLiteral("端口不对：") + detail;
    case Kind::badUser:
        return QStringLiteral("用户名不对：") + detail;
    case Kind::empty:
        break;
    }
    return QStringLiteral("先粘上服务器地址");
}

ServerAddress::ParseResult ServerAddress::parse(const QString& input)
{
    auto fail = [](ParseError e) { return ParseResult{std::nullopt, std::move(e)}; };

    QString text = input.trimmed();
    // Lower case is used only for the comparison; the text keeps its own.
    if (text.toLower().startsWith(QLatin1String("ssh://")))
        text = text.mid(6);
    if (text.toLower().startsWith(QLatin1String("ssh ")))
        text = Blanks::trim(text.mid(4));
    if (const qsizetype slash = text.indexOf(QLatin1Char('/')); slash >= 0)
        text = text.left(slash);
    if (text.isEmpty())
        return fail({Kind::empty, {}});
    for (const QChar c : text) {
        if (c.isSpace())
            return fail(error(Kind::badHost, "中间不能有空格，只要 IP 或 用户@IP"));
    }

    ServerAddress address;
    QString rest = text;
    // Without an "@" the user stays unset, while "@host" has an empty user, which validateUser()
    // refuses.
    if (const qsizetype at = text.indexOf(QLatin1Char('@')); at >= 0) {
        const QString user = text.left(at);
        rest = text.mid(at + 1);
        if (rest.contains(QLatin1Char('@')))
            return fail(error(Kind::badUser, "只能有一个 @"));
        if (auto e = validateUser(user))
            return fail(*e);
        address.user = user;
    }

    // Unset means no port was given; set but empty means a colon with nothing after it, which is
    // an error.
    std::optional<QString> portText;
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return fail(error(Kind::badHost, "IPv6 地址要用 [ ] 包起来，如 [::1]:22"));
        // For "[::1]:22" the bracket closes at index 4, so the host is the three characters "::1"
        // and the port text is "22".
        address.host = rest.mid(1, close - 1);
        const QString after = rest.mid(close + 1);
        if (after.startsWith(QLatin1Char(':')))
            portText = after.mid(1);
        else if (!after.isEmpty())
            return fail(error(Kind::badHost, "] 后面只能跟 :端口"));
    } else if (rest.count(QLatin1Char(':')) == 1) {
        // Just one colon can only separate host and port. With two or more, the branch below takes
        // the whole text as a host, so an unbracketed IPv6 address never carries a port.
        const qsizetype colon = rest.indexOf(QLatin1Char(':'));
        address.host = rest.left(colon);
        portText = rest.mid(colon + 1);
    } else {
        address.host = rest;
    }

    if (auto e = validateHost(address.host))
        return fail(*e);

    if (portText) {
        if (portText->isEmpty())
            return fail(error(Kind::badPort, "冒号后面要跟端口数字"));
        bool fits = false;
        const qlonglong value = portText->toLongLong(&fits);
        // toLongLong() accepts a sign, so "-22" is caught by the digit test and gets this message
        // instead of the range one. A number too large for 64 bits leaves fits false.
        if (!isAsciiDigits(*portText) || !fits)
            return fail(error(Kind::badPort, "只能是数字，如 2222"));
        if (auto e = validatePort(value))
            return fail(*e);
        // The range check above makes the narrowing lossless.
        address.port = static_cast<int>(value);
    }
    return {address, std::nullopt};
}

std::optional<ServerAddress::ParseError> ServerAddress::validateUser(const QString& user)
{
    if (user.isEmpty())
        return error(Kind::badUser, "@ 前面的用户名是空的");
    if (graphemeCount(user) > 64)
        return error(Kind::badUser, "太长了");
    // The character set below allows '-', but ssh would read a leading one as an option.
    if (user.startsWith(QLatin1Char('-')))
        return error(Kind::badUser, "不能以 - 开头");
    if (!allScalarsIn(user, "._-"))
        return error(Kind::badUser, "只能是字母、数字、. _ -");
    return std::nullopt;
}

std::optional<ServerAddress::ParseError> ServerAddress::validatePort(qlonglong port)
{
    if (port < 1 || port > 65535)
        return error(Kind::badPort, "要在 1～65535 之间");
    return std::nullopt;
}

std::optional<ServerAddress::ParseError> ServerAddress::validateHost(const QString& host)
{
    if (host.isEmpty())
        return error(Kind::badHost, "主机不能为空");
    if (graphemeCount(host) > 253)
        return error(Kind::badHost, "太长了");
    if (host.startsWith(QLatin1Char('-')))
        return error(Kind::badHost, "不能以 - 开头");
    // Must come before the character test, whose set has no colon.
    if (isIPv6(host))
        return std::nullopt;
    if (!allScalarsIn(host, ".-_"))
        return error(Kind::badHost, "只能是 IP、域名或 ssh 别名（字母、数字、. - _）");
    if (host.startsWith(QLatin1Char('.')) || host.endsWith(QLatin1Char('.')) || host.contains(QLatin1String("..")))
        return error(Kind::badHost, "点的位置不对");
    bool numeric = true;
    for (const QChar c : host)
        numeric = numeric && (c == QLatin1Char('.') || (c >= QLatin1Char('0') && c <= QLatin1Char('9')));
    if (numeric && !isIPv4(host))
        return error(Kind::badHost, "IPv4 要像 203.0.113.7 这样四段，每段 0～255");
    return std::nullopt;
}

bool ServerAddress::isIPv4(const QString& text)
{
    const QStringList pieces = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (pieces.size() != 4)
        return false;
    for (const QString& piece : pieces) {
        // Empty parts are kept by the split, so "1..2.3" has four pieces and fails here. Three
        // digits at most keep toInt() from overflowing.
        if (piece.isEmpty() || piece.size() > 3 || !isAsciiDigits(piece) || piece.toInt() > 255)
            return false;
    }
    return true;
}

bool ServerAddress::isIPv6(const QString& text)
{
    // Looks at the characters, not at their grouping. Two colons tell an address from "host:port",
    // and '%' admits a zone as in "fe80::1%eth0".
    if (text.count(QLatin1Char(':')) < 2)
        return false;
    for (const char32_t c : text.toUcs4()) {
        if (c == ':' || c == '.' || c == '%')
            continue;
        if (!QChar::isLetterOrNumber(c) && !QChar::isMark(c))
            return false;
    }
    return true;
}

QString ServerAddress::normalized() const
{
    QString text;
    if (user)
        text += *user + QLatin1Char('@');
    // validateHost() lets a colon through only in IPv6 hosts. The brackets keep the address apart
    // from the port: "::1" with 22 gives "[::1]:22".
    text += host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    if (port)
        text += QLatin1Char(':') + QString::number(*port);
    return text;
}
