/*
 * Loads the server-side scripts from the resources or a folder and puts shared parts in for their
 * include lines. text() reads the named script and each part through read(), so the same name and
 * UTF-8 checks apply to both.
 */
#include "Servers/EmbeddedScripts.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

EmbeddedScripts::EmbeddedScripts(QString folder) : folder_(std::move(folder)) {}

std::optional<QString> EmbeddedScripts::read(const QString& name) const
{
    static const QRegularExpression plainName(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9._-]+")));
    // The pattern has no slash, so a name cannot lead out of the folder; "." and ".." would pass
    // it and are refused by hand.
    if (!plainName.match(name).hasMatch() || name == QStringLiteral(".") || name == QStringLiteral(".."))
        return std::nullopt;

    const QString path = folder_.isEmpty() ? QStringLiteral(":/resources/") + name : QDir(folder_).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion happens on assignment to the QString, so hasError() is meaningful only after
    // it. Stateless also makes a character cut off at the end an error.
    const QString text = decoder.decode(file.readAll());
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> EmbeddedScripts::text(const QString& name) const
{
    static const QRegularExpression includeLine(QStringLiteral("^# include ([A-Za-z0-9._-]+)$"),
                                                QRegularExpression::MultilineOption);
    std::optional<QString> text = read(name);
    if (!text)
        return std::nullopt;
    QString out;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = includeLine.globalMatch(*text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        std::optional<QString> part = read(match.captured(1));
        // One missing part fails the whole script; half a script never goes out.
        if (!part)
            return std::nullopt;
        // The include line's own line break stays in the text, so the part's last one would add a
        // blank line: "a\n# include x\nb" with x holding "X\n" gives "a\nX\nb".
        if (part->endsWith(QLatin1Char('\n')))
            part->chop(1);
        out += QStringView(*text).sliced(from, match.capturedStart() - from);
        out += *part;
        from = match.capturedEnd();
    }
    out += QStringView(*text).sliced(from);
    return out;
}

std::optional<QString> EmbeddedScripts::load(const QString& name)
{
    return EmbeddedScripts().text(name);
}
