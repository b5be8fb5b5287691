/*
 * Words the about page from plain values: version, build, the user's limits and the data folder.
 * Nothing is kept between calls, so the page simply asks again when settings change. The unit
 * name, the autostart file name and the removal button's text come from the headers that define
 * them, so the uninstall steps follow if those are renamed.
 */
#include "UI/Settings/AboutPageModel.h"

#include "Platform/LaunchItemTexts.h"
#include "UI/Servers/ServerCardModel.h"

#include <QDir>

namespace AboutPageModel {

QString title(const QString& version)
{
    return QStringLiteral("Yendar ") + version;
}

QString subtitle(const QString& build)
{
    return QStringLiteral("构建 ") + build + QStringLiteral(" · 截图中转到你的服务器");
}

// Byte limits are shown in decimal megabytes by integer division, so 10,500,000 bytes reads as
// 10MB.
QStringList promises(const Settings& settings)
{
    // Uploads go to every enabled server unless a server is in smart mode, so the first
    // promise says so; the limits are the user's own settings, not fixed numbers.
    const QStringList texts{
        QStringLiteral("只在你刚复制了一张图片时，才把那张图传到开着上传的服务器（开了「智能模式」的那台，只在你 ssh "
                       "到它时才传）；每次都会在右上角闪一下。"),
        QStringLiteral("它在你服务器上只有一把「只能放图」的钥匙：开不了 shell、改不了任何配置；想收回，删掉 "
                       "authorized_keys 里那一行就行。"),
        QStringLiteral("安装到服务器上的每一行命令都先给你看（高级 → 查看安装脚本全文），你可以复制了自己跑。"),
        QStringLiteral("图片两边各只留 %1 小时 / %2MB，单张不超过 %3MB，自动清理（都可在「行为」里改）。")
            .arg(settings.keepHours)
            .arg(settings.maxDirBytes / 1'000'000)
            .arg(settings.maxShotBytes / 1'000'000),
        QStringLiteral("代码开源；自动更新的包要过 Ed25519 签名清单 / SHA-256 / 构建号三道校验，没有内置公钥的构建从不安装更新。"),
    };
    QStringList out;
    // The number fills %1 first and the text goes in last, so a percent sign inside a promise is
    // never taken for a placeholder.
    for (int i = 0; i < texts.size(); ++i)
        out << QStringLiteral("%1. %2").arg(i + 1).arg(texts[i]);
    return out;
}

QString uninstall(const QString& dataDirectory)
{
    const QString home = QDir::homePath();
    QString data = dataDirectory;
    // The slash keeps a sibling folder out: with home /home/u, /home/u/data becomes ~/data, while
    // /home/u2/data stays whole.
    if (data == home || data.startsWith(home + QLatin1Char('/')))
        data = QStringLiteral("~") + data.mid(home.size());
    // Disabling the service comes first, while its unit file still exists and before the program's
    // folder goes.
    return QStringLiteral("Linux：先 systemctl --user disable --now ") + QLatin1String(LaunchItemTexts::unitName)
        + QStringLiteral("（开过崩溃重启时），再删掉 Yendar 安装目录、") + data
        + QStringLiteral("、~/.config/autostart/") + QLatin1String(LaunchItemTexts::autostartFileName)
        + QStringLiteral(" 和 ~/.config/systemd/user/") + QLatin1String(LaunchItemTexts::unitName)
        + QStringLiteral("；服务器：在卡片里点「") + ServerCardModel::removeAndPurgeText()
        + QStringLiteral("」，或自己删 authorized_keys 里带 yendar@ 的那一行 + rm -rf ~/yendar。");
}

QString footer()
{
    return QStringLiteral("代码开源 · 只依赖系统自带的 ssh 连服务器");
}

} // namespace AboutPageModel
