#include "Transfer/SSHConfigDump.h"

#include "Core/Blanks.h"

SSHConfigDump SSHConfigDump::read(const QString& text)
{
    SSHConfigDump dump;
    const QStringList lines = text.split(u'\n');
    for (const QString& raw : lines) {
        QString line = raw;
        if (line.endsWith(u'\r'))
            line.chop(1);
        line = Blanks::trim(line);
        if (line.isEmpty())
            continue;
        const qsizetype blank = line.indexOf(u' ');
        const QString keyword = (blank < 0 ? line : line.left(blank)).toLower();
        const QString value = blank < 0 ? QString() : Blanks::trim(line.mid(blank + 1));
        dump.entries_.append({keyword, value});
    }
    return dump;
}

std::optional<QString> SSHConfigDump::value(QStringView keyword) const
{
    for (const auto& [name, value] : entries_) {
        if (name == keyword)
            return value;
    }
    return std::nullopt;
}
