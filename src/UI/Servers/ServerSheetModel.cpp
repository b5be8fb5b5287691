/*
 * Moves one server record into the sheet's text fields and back. load() writes a record out as
 * text; save() checks that text against the registry's current record and yields either an edited
 * copy or the first note that stops it. Everything here is a static function without stored state,
 * so the caller keeps the fields, stores the result and shows the note. readPort(),
 * splitKeywords() and the control-character helpers serve save(), while the remaining functions
 * supply texts, the sorted rule keys and the install script.
 */
#include "UI/Servers/ServerSheetModel.h"

#include "Core/Blanks.h"
#include "Core/RemoteDirectory.h"
#include "Core/ServerAddress.h"
#include "Servers/ConnectFlow.h"
#include "Servers/InstallScript.h"
#include "Transfer/SSHKey.h"

#include <algorithm>
#include <limits>

namespace {

// Tabs, line feeds and the other Unicode control codes count, and so do U+2028 and U+2029, which
// Unicode puts in categories of their own.
bool isControl(QChar c)
{
    const QChar::Category category = c.category();
    return category == QChar::Other_Control || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph;
}

// The keyword separators: commas, full-width commas and line breaks.
bool isKeywordSeparator(QChar c)
{
    // The range 0x0A to 0x0D covers line feed, vertical tab, form feed and carriage return. A CR
    // LF pair therefore splits twice, and splitKeywords() drops the empty piece between.
    const char16_t u = c.unicode();
    return u == u',' || u == 0xFF0C || (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

} // namespace

QString ServerSheetModel::withoutControls(const QString& text)
{
    QString cleaned = text;
    // Replaces one for one, so the length stays the same and words on either side of a line break
    // do not run together.
    for (QChar& c : cleaned) {
        if (isControl(c))
            c = u' ';
    }
    return cleaned;
}

bool ServerSheetModel::hasControls(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), isControl);
}

ServerSheetModel::Fields ServerSheetModel::load(const Server& server)
{
    Fields fields;
    fields.name = server.name;
    // A missing user or jump host shows as empty text; save() turns empty text back into a missing
    // value.
    fields.user = server.user.value_or(QString());
    fields.port = QString::number(server.port);
    fields.proxyJump = server.proxyJump.value_or(QString());
    fields.remoteDir = server.remoteDir;
    // The blank after each comma is only for reading: splitKeywords() trims it off again.
    fields.keywords = server.matchKeywords.join(QStringLiteral(", "));
    fields.smartOnly = server.smartOnly;
    fields.rules = QSet<QString>(server.setup.ruleBlocks.cbegin(), server.setup.ruleBlocks.cend());
    return fields;
}

std::optional<int> ServerSheetModel::readPort(const QString& text)
{
    QStringView digits(text);
    bool negative = false;
    if (!digits.isEmpty() && (digits.front() == u'+' || digits.front() == u'-')) {
        negative = digits.front() == u'-';
        digits = digits.mid(1);
    }
    if (digits.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        // Tested before multiplying, because signed overflow is undefined in C++. A long run of
        // digits ends here instead of wrapping round into the valid range.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt; // beyond a 64-bit integer (its one negative extra does not matter here)
        value = value * 10 + digit;
    }
    if (negative)
        value = -value;
    // The sign is applied first, so "+22" gives 22 while "-22" and "0" are refused here.
    if (value < 1 || value > 65535)
        return std::nullopt;
    return static_cast<int>(value);
}

QStringList ServerSheetModel::splitKeywords(const QString& text)
{
    QStringList keywords;
    QString piece;
    const auto take = [&] {
        // Controls become blanks before the trim, so a tab at the edge of a keyword goes away with
        // the blanks.
        const QString keyword = Blanks::trim(withoutControls(piece));
        if (!keyword.isEmpty())
            keywords.append(keyword);
        piece.clear();
    };
    for (const QChar c : text) {
        if (isKeywordSeparator(c))
            take();
        else
            piece.append(c);
    }
    // The last piece has no separator after it. "a, b,,a" gives a, b, a.
    take();
    return keywords;
}

ServerSheetModel::SaveResult ServerSheetModel::save(const std::optional<Server>& current, const Fields& fields)
{
    if (!current)
        return {};

    // The checks run from port to user, jump host and directory, and the first failure returns, so
    // one note shows at a time and no partly edited record gets out.
    const std::optional<int> port = readPort(fields.port);
    if (!port)
        return {std::nullopt, portNote()};

    const QString user = Blanks::trim(fields.user);
    if (!user.isEmpty()) {
        if (const auto error = ServerAddress::validateUser(user))
            return {std::nullopt, error->errorDescription()};
    }

    // Stored as ssh reads it back; a line break would otherwise reach the ssh configuration.
    const QString jumpText = Blanks::trim(fields.proxyJump);
    std::optional<QString> proxyJump;
    if (!jumpText.isEmpty()) {
        if (hasControls(jumpText))
            return {std::nullopt, jumpHostNote()};
        const ServerAddress::ParseResult parsed = ServerAddress::parse(jumpText);
        if (!parsed.ok())
            return {std::nullopt, jumpHostNote()};
        proxyJump = parsed.address->normalized();
    }

    // The first test is the form people read; the shared check is the one every script and key
    // line applies, so a directory that could never be installed is not stored.
    const QString remoteDir = Blanks::trim(fields.remoteDir);
    const bool looksRight = (remoteDir.startsWith(QStringLiteral("~/")) || remoteDir.startsWith(u'/'))
                            && !remoteDir.contains(u' ');
    if (!looksRight || !RemoteDirectory::isValid(remoteDir))
        return {std::nullopt, remoteDirNote()};

    // Unlike the jump host, a name with control characters is repaired rather than refused; one
    // left empty falls back to the host.
    QString name = Blanks::trim(withoutControls(fields.name));
    if (name.isEmpty())
        name = current->host;

    // Starting from the current record keeps what the sheet does not edit, such as the host and
    // the setup state. fields.rules is not written here.
    Server edited = *current;
    edited.name = name;
    edited.user = user.isEmpty() ? std::nullopt : std::optional<QString>(user);
    edited.port = *port;
    edited.proxyJump = proxyJump;
    edited.remoteDir = remoteDir;
    edited.matchKeywords = splitKeywords(fields.keywords);
    edited.smartOnly = fields.smartOnly;
    return {edited, std::nullopt};
}

QString ServerSheetModel::header(const std::optional<Server>& server)
{
    return QStringLiteral("高级 · ") + (server ? server->host : QString());
}

bool ServerSheetModel::keyActionsEnabled(const std::optional<Server>& server)
{
    return server && server->setup.keyInstalled;
}

QStringList ServerSheetModel::wanted(const QSet<QString>& rules)
{
    QStringList keys(rules.cbegin(), rules.cend());
    // QSet has no fixed order, so without the sort the same choice could give a different list
    // each time.
    keys.sort();
    return keys;
}

QString ServerSheetModel::passwordTitle(PasswordAction action)
{
    return action == PasswordAction::rules ? QStringLiteral("写规则块要用你的登录，再输一次密码")
                                           : QStringLiteral("吊销钥匙要用你的登录，再输一次密码");
}

QString ServerSheetModel::progressNote(PasswordAction action)
{
    return action == PasswordAction::rules ? QStringLiteral("正在写规则块…") : QStringLiteral("正在吊销…");
}

QString ServerSheetModel::installScript(const Server& server, const std::optional<QString>& publicLine,
                                        const QString& machineName, const std::optional<QString>& templateText,
                                        const std::optional<QString>& receiver)
{
    if (!publicLine)
        return noKeyScript();
    // The comment the connect flow installs with: the key's own when the machine was renamed.
    const QString comment = ConnectFlow::installComment(*publicLine, SSHKey::comment(machineName));
    const InstallScript::Rendered rendered =
        InstallScript::render({server.remoteDir, *publicLine, comment}, templateText, receiver);
    return rendered.ok() ? rendered.text : noKeyScript();
}
