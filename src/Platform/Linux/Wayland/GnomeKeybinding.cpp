/*
 * Reads and writes one custom keybinding by running gsettings and parsing the text it prints. Both
 * read() and write() start from list(), and stop there if the list fails or does not parse.
 * write() then sets the entry's three keys and adds its path to the list if it is absent. The
 * parsers accept a complete, well-formed value or nothing, because the parsed list is what gets
 * written back.
 */
#include "Platform/Linux/Wayland/GnomeKeybinding.h"

#include "Platform/CommandRunner.h"
#include "Platform/HotkeyTriggers.h"

namespace {

constexpr double commandTimeout = 10.0;

// gsettings addresses a relocatable schema as schema:path, since the schema alone has no fixed
// place.
QString entrySchemaAtPath()
{
    return QLatin1String(GnomeKeybinding::entrySchema) + QLatin1Char(':') + QLatin1String(GnomeKeybinding::entryPath);
}

// One quoted string at `at` (single or double quotes, backslash escapes of the quote, the
// backslash and the usual control letters); `at` moves past it.
std::optional<QString> readQuoted(const QString& text, qsizetype& at)
{
    if (at >= text.size() || (text.at(at) != QLatin1Char('\'') && text.at(at) != QLatin1Char('"')))
        return std::nullopt;
    // Only the same kind of quote ends the string, so the apostrophe in "/b'/" is kept as content.
    const QChar quote = text.at(at++);
    QString value;
    while (at < text.size()) {
        const QChar c = text.at(at++);
        if (c == quote)
            return value;
        if (c != QLatin1Char('\\')) {
            value += c;
            continue;
        }
        if (at >= text.size())
            return std::nullopt;
        const QChar escaped = text.at(at++);
        switch (escaped.unicode()) {
        case '\\':
        case '\'':
        case '"':
            value += escaped;
            break;
        case 'n':
            value += QLatin1Char('\n');
            break;
        case 't':
            value += QLatin1Char('\t');
            break;
        default:
            // An escape not known here fails the whole parse; guessing would change a path that is
            // later written back.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void skipBlanks(const QString& text, qsizetype& at)
{
    while (at < text.size() && text.at(at).isSpace())
        ++at;
}

// The backslash is doubled first; done later, it would also double the backslashes added for the
// other escapes. The value a'b becomes 'a\'b'.
QString quoted(const QString& value)
{
    QString text = value;
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    text.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// The result is never empty, so callers can take an empty reason to mean success.
QString failure(const CommandResult& result)
{
    const QString said = result.stdErr.trimmed();
    if (!said.isEmpty())
        return said;
    return result.timedOut ? QStringLiteral("gsettings 没有及时结束") : QStringLiteral("gsettings 状态 %1").arg(result.status);
}

} // namespace

GnomeKeybinding::GnomeKeybinding(CommandRunner& runner) : runner_(runner) {}

std::optional<QStringList> GnomeKeybinding::parseStrings(const QString& text)
{
    qsizetype at = 0;
    skipBlanks(text, at);
    // GVariant text puts the type in front of an empty array, whose element type cannot be told
    // from its contents.
    if (text.mid(at).startsWith(QLatin1String("@as"))) {
        at += 3;
        skipBlanks(text, at);
    }
    if (at >= text.size() || text.at(at) != QLatin1Char('['))
        return std::nullopt;
    ++at;
    QStringList items;
    skipBlanks(text, at);
    if (at < text.size() && text.at(at) == QLatin1Char(']')) {
        ++at;
    } else {
        // A comma must be followed by another string, so "['/a/',]" is refused, while "['/a/',
        // '/b/']" gives two items.
        for (;;) {
            skipBlanks(text, at);
            const std::optional<QString> item = readQuoted(text, at);
            if (!item)
                return std::nullopt;
            items << *item;
            skipBlanks(text, at);
            if (at < text.size() && text.at(at) == QLatin1Char(',')) {
                ++at;
                continue;
            }
            if (at < text.size() && text.at(at) == QLatin1Char(']')) {
                ++at;
                break;
            }
            return std::nullopt;
        }
    }
    skipBlanks(text, at);
    // The newline that ends gsettings' output was skipped as a blank; any other text after the
    // bracket makes the answer unreadable.
    if (at != text.size())
        return std::nullopt;
    return items;
}

std::optional<QString> GnomeKeybinding::parseString(const QString& text)
{
    qsizetype at = 0;
    skipBlanks(text, at);
    std::optional<QString> value = readQuoted(text, at);
    skipBlanks(text, at);
    if (!value || at != text.size())
        return std::nullopt;
    return value;
}

QString GnomeKeybinding::printStrings(const QStringList& items)
{
    // A bare [] carries no element type, so the empty array is written with its annotation.
    if (items.isEmpty())
        return QStringLiteral("@as []");
    QStringList parts;
    for (const QString& item : items)
        parts << quoted(item);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString GnomeKeybinding::commandLine()
{
    return QStringList{QLatin1String(launcher), QLatin1String(locale), QLatin1String(program)}.join(QLatin1Char(' '));
}

CommandResult GnomeKeybinding::gsettings(const QStringList& arguments)
{
    return runner_.run(QLatin1String(launcher), QStringList{QLatin1String(locale), QLatin1String(program)} + arguments,
                       commandTimeout);
}

// An empty list with an empty reason is a valid answer: there are no custom keybindings yet.
GnomeKeybinding::Listed GnomeKeybinding::list()
{
    const CommandResult result = gsettings({QStringLiteral("get"), QLatin1String(listSchema), QStringLiteral("custom-keybindings")});
    if (result.status != 0)
        return {{}, failure(result)};
    const std::optional<QStringList> paths = parseStrings(result.stdOut);
    if (!paths)
        return {{}, QStringLiteral("读不懂 GNOME 的自定义快捷键列表，没有改动")};
    // A character that did not come through (bytes that are no UTF-8, or a locale's "?" for
    // what it cannot show) would be written back as it reads now, and the user's own
    // keybinding lost. No path of GNOME's has either.
    for (const QString& path : *paths)
        if (path.contains(QChar::ReplacementCharacter) || path.contains(QLatin1Char('?')))
            return {{}, QStringLiteral("GNOME 的自定义快捷键列表没有原样读出来（%1），没有改动，以免改坏别的快捷键").arg(path)};
    return {*paths, {}};
}

std::optional<QString> GnomeKeybinding::set(const QString& schema, const QString& key, const QString& value)
{
    const CommandResult result = gsettings({QStringLiteral("set"), schema, key, value});
    if (result.status != 0)
        return failure(result);
    return std::nullopt;
}

GnomeKeybinding::Outcome GnomeKeybinding::read()
{
    const Listed listed = list();
    if (!listed.reason.isEmpty())
        return {false, {}, listed.reason};
    // An unlisted entry counts as a successful read with no binding, even if values are still
    // stored under its path.
    if (!listed.paths.contains(QLatin1String(entryPath)))
        return {true, {}, {}};
    const CommandResult result = gsettings({QStringLiteral("get"), entrySchemaAtPath(), QStringLiteral("binding")});
    if (result.status != 0)
        return {false, {}, failure(result)};
    return {true, parseString(result.stdOut).value_or(QString()), {}};
}

GnomeKeybinding::Outcome GnomeKeybinding::write(const HotkeySpec& paste)
{
    // The list is read first: one that does not read is left alone.
    const Listed listed = list();
    if (!listed.reason.isEmpty())
        return {false, {}, listed.reason};
    const QString binding = HotkeyTriggers::gnome(paste);
    const QString entry = entrySchemaAtPath();
    for (const auto& [key, value] : {std::pair{QStringLiteral("name"), QStringLiteral("Yendar 粘贴截图路径")},
                                     std::pair{QStringLiteral("command"), HotkeyTriggers::pasteCommand()},
                                     std::pair{QStringLiteral("binding"), binding}}) {
        // gsettings parses the value as GVariant text, so <Alt>3 is passed as '<Alt>3'. The first
        // failure ends the write; keys set before it stay set, but a new entry is not listed.
        if (const std::optional<QString> reason = set(entry, key, quoted(value)))
            return {false, {}, *reason};
    }
    // Listed last, so that the settings daemon never sees a half-written entry.
    if (!listed.paths.contains(QLatin1String(entryPath))) {
        // The set replaces the whole array, so the paths just read have to be included. An entry
        // already listed skips this, and repeated writes do not add it twice.
        if (const std::optional<QString> reason = set(QLatin1String(listSchema), QStringLiteral("custom-keybindings"),
                                                      printStrings(listed.paths + QStringList{QLatin1String(entryPath)})))
            return {false, {}, *reason};
    }
    return {true, binding, {}};
}
