/*
 * Answers command-line options with text on standard output. handle() returns true when it has
 * printed an answer and false when the arguments ask for none. answer() only chooses the text and
 * gets the version from its caller.
 */
#include "Main/CommandLine.h"

#include "Platform/AppInfo.h"

#include <cstdio>

namespace CommandLine {

QString helpText()
{
    const auto option = [](const QString& name, const QString& description) {
        // "--version" has 9 characters and gets 15 spaces, so descriptions start after 26 columns;
        // a name over 24 is not cut.
        return QStringLiteral("  ") + name.leftJustified(24, QLatin1Char(' ')) + description;
    };
    return QStringList{
        QStringLiteral("Yendar 命令行："),
        option(QStringLiteral("--version"), QStringLiteral("版本")),
        QStringLiteral("测试请带 YENDAR_DATA=/tmp/yendar-test，别碰真实数据目录。"),
    }.join(QLatin1Char('\n'));
}

std::optional<QString> answer(const QStringList& arguments, const QString& version, const QString& build)
{
    if (arguments.isEmpty())
        return std::nullopt;
    // Only the first argument counts; later ones are ignored.
    const QString& first = arguments.first();
    if (first == QLatin1String("-h"))
        return helpText();
    // "-h" is tested above because it would end here.
    if (!first.startsWith(QLatin1String("--")))
        return std::nullopt;
    if (first == QLatin1String("--version"))
        return QStringLiteral("Yendar %1 (%2)").arg(version, build);
    if (first == QLatin1String("--help"))
        return helpText();
    // An unknown option such as "--foo" is answered too, so handle() returns true for it.
    return QStringLiteral("正式版没有命令行子命令（%1）").arg(first);
}

bool handle(const QStringList& arguments)
{
    // Only "--version" needs the bundle; the rest never reads it.
    const bool wantsVersion = !arguments.isEmpty() && arguments.first() == QLatin1String("--version");
    const auto text = answer(arguments, wantsVersion ? AppInfo::version() : QString(),
                             wantsVersion ? AppInfo::build() : QString());
    if (!text)
        return false;
    const QByteArray bytes = (*text + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
    return true;
}

} // namespace CommandLine
