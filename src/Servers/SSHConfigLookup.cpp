/*
 * Turns the text of an ssh client configuration into blocks, then answers which user, host name
 * and port they give one host. load() decodes the file for fromText(), which splits each line with
 * splitKeyValue() and stores its value in the block being built. resolve() walks the finished
 * blocks in file order, tests their patterns with wildcardMatch() and takes each field from the
 * first matching block that has it.
 */
#include "Servers/SSHConfigLookup.h"

#include "Core/Blanks.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

// Takes one optional sign and the digits 0 to 9: "+22" gives 22, while "22x", a lone "-" or a
// number beyond 64 bits gives nothing. No port range is applied, so 70000 comes back as it is and
// the caller must check it.
std::optional<long long> parsePort(const QString& word)
{
    if (word.isEmpty())
        return std::nullopt;
    QString digits = word;
    bool negative = false;
    if (digits.startsWith(u'+') || digits.startsWith(u'-')) {
        negative = digits.startsWith(u'-');
        digits.remove(0, 1);
    }
    if (digits.isEmpty())
        return std::nullopt;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    // Parsing the sign together with the digits keeps the full 64-bit range, minimum included.
    const long long value = (negative ? QStringLiteral("-") + digits : digits).toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

// Words after the first are ignored. A value without words leaves the field unset, so a later line
// in the same block can still fill it.
std::optional<QString> firstWord(const QString& value)
{
    const QStringList words = SSHConfigLookup::splitArgs(value);
    if (words.isEmpty())
        return std::nullopt;
    return words.first();
}

} // namespace

SSHConfigLookup SSHConfigLookup::load(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return fromText(QString());
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    // One malformed byte drops the whole file, so no block is built from half-decoded text.
    if (decoder.hasError())
        return fromText(QString());
    return fromText(text);
}

SSHConfigLookup SSHConfigLookup::fromText(const QString& text)
{
    SSHConfigLookup lookup;
    Block current;
    // Settings above the first Host or Match line apply to every host, so they gather in a "*"
    // block.
    current.patterns = QStringList{QStringLiteral("*")};

    // Lines end at LF or CRLF; a lone CR stays part of the line.
    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        line = Blanks::trim(line);
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const auto [key, value] = splitKeyValue(line);
        if (key.isEmpty())
            continue;
        if (key == QStringLiteral("host")) {
            lookup.blocks.push_back(current);
            current = Block{};
            current.patterns = splitArgs(value);
        } else if (key == QStringLiteral("match")) {
            // Match gets a block of its own, otherwise its settings would land in the Host block
            // before it.
            lookup.blocks.push_back(current);
            current = Block{};
            current.isMatch = true;
        } else if (key == QStringLiteral("user")) {
            if (!current.user)
                current.user = firstWord(value);
        } else if (key == QStringLiteral("hostname")) {
            if (!current.hostName)
                current.hostName = firstWord(value);
        } else if (key == QStringLiteral("port")) {
            if (!current.port) {
                if (const auto word = firstWord(value))
                    current.port = parsePort(*word);
            }
        }
    }
    lookup.blocks.push_back(current);
    return lookup;
}

SSHConfigLookup::Resolved SSHConfigLookup::resolve(const QString& host) const
{
    Resolved result;
    for (const Block& block : blocks) {
        if (block.isMatch || block.patterns.isEmpty())
            continue;
        bool matched = false;
        bool excluded = false;
        for (const QString& pattern : block.patterns) {
            if (pattern.startsWith(u'!')) {
                // A negated match rules the block out wherever it stands: "* !db" and "!db *" both
                // skip db.
                if (wildcardMatch(pattern.mid(1), host)) {
                    excluded = true;
                    break;
                }
            } else if (wildcardMatch(pattern, host)) {
                matched = true;
            }
        }
        if (!matched || excluded)
            continue;
        // "Host web" with Port 2222, followed by "Host *" with Port 22 and User bob, gives web
        // port 2222 and user bob.
        if (!result.user)
            result.user = block.user;
        if (!result.hostName)
            result.hostName = block.hostName;
        if (!result.port)
            result.port = block.port;
    }
    return result;
}

bool SSHConfigLookup::wildcardMatch(const QString& pattern, const QString& host)
{
    const QString p = pattern.toLower();
    const QString h = host.toLower();
    const qsizetype rows = p.size() + 1;
    const qsizetype cols = h.size() + 1;
    // at(i, j) tells whether the first i pattern characters match the first j host characters.
    std::vector<char> table(static_cast<size_t>(rows * cols), 0);
    auto at = [&](qsizetype i, qsizetype j) -> char& { return table[static_cast<size_t>(i * cols + j)]; };
    at(0, 0) = 1;
    for (qsizetype i = 1; i < rows && p.at(i - 1) == u'*'; ++i)
        at(i, 0) = 1;
    for (qsizetype i = 1; i < rows; ++i) {
        const QChar pc = p.at(i - 1);
        for (qsizetype j = 1; j < cols; ++j) {
            // A star either matches nothing (the row above) or takes one more host character (the
            // cell to the left).
            if (pc == u'*')
                at(i, j) = at(i - 1, j) || at(i, j - 1);
            else if (pc == u'?' || pc == h.at(j - 1))
                at(i, j) = at(i - 1, j - 1);
        }
    }
    return at(rows - 1, cols - 1) != 0;
}

std::pair<QString, QString> SSHConfigLookup::splitKeyValue(const QString& line)
{
    const QString trimmed = Blanks::trim(line);
    qsizetype cut = 0;
    // "Port = 2222" is cut at 4; the rest loses one "=", giving "port" and "2222".
    while (cut < trimmed.size() && !trimmed.at(cut).isSpace() && trimmed.at(cut) != u'=')
        ++cut;
    QString value = Blanks::trim(trimmed.mid(cut));
    if (value.startsWith(u'='))
        value = Blanks::trim(value.mid(1));
    return {trimmed.left(cut).toLower(), value};
}

QStringList SSHConfigLookup::splitArgs(const QString& value)
{
    QStringList words;
    QString word;
    bool quoted = false;
    bool started = false;
    for (QChar c : value) {
        // Quotes are dropped but keep blanks inside a word: a"b c" is the one word ab c. An empty
        // pair gives an empty word, and an unclosed quote runs to the end.
        if (c == u'"') {
            quoted = !quoted;
            started = true;
        } else if (c.isSpace() && !quoted) {
            if (started)
                words.append(word);
            word.clear();
            started = false;
        } else {
            word.append(c);
            started = true;
        }
    }
    if (started)
        words.append(word);
    return words;
}
