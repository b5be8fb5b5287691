/*
 * Turns the live state into the marks and texts of the onboarding window. step3() combines the
 * three facts, and steps(), currentStep() and footer() build on it, so the ticks, the scroll
 * target and the closing button agree for the same facts. The other functions format single pieces
 * of text from settings, servers or a shot. No state is kept between calls.
 */
#include "UI/Onboarding/OnboardingModel.h"

#include "Core/HotkeySpec.h"
#include "Storage/Json.h"
#include "Transfer/ReceiverClient.h"
#include "UI/Settings/DesktopHotkeyNote.h"

namespace OnboardingModel {

bool step3(const Facts& facts)
{
    return facts.connected && facts.accessibility && facts.hasShot;
}

// Steps 2 and 3 count as done only when the steps before them are, so working typing without a
// server leaves step 2 neither done nor active. Steps 4 and 5 never become done; they turn active
// together. With a server and typing but no shot, 1 and 2 are done, 3 is active, and 4 and 5 wait.
std::array<Step, 5> steps(const Facts& f)
{
    const bool shot = step3(f);
    return {{
        {1, QStringLiteral("连一台服务器"), f.connected, !f.connected},
        {2, QStringLiteral("开启「辅助功能」"), f.connected && f.accessibility, f.connected && !f.accessibility},
        {3, QStringLiteral("截一张图试试"), shot, f.connected && f.accessibility && !shot},
        {4, QStringLiteral("都好了，去终端里用"), false, shot},
        {5, QStringLiteral("以后在哪找它"), false, shot},
    }};
}

// Tests in step order, so losing the server brings the result back to 1 even with a shot taken.
int currentStep(const Facts& f)
{
    if (!f.connected)
        return 1;
    if (!f.accessibility)
        return 2;
    return step3(f) ? 4 : 3;
}

Footer footer(const Facts& f)
{
    if (step3(f))
        return {QStringLiteral("都好了。点「知道了」开始用，这个窗口不会再出现。"), QStringLiteral("知道了，开始用"), true};
    return {QStringLiteral("按顺序做，做好一步会自动打勾；关掉这个窗口下次打开 Yendar 还会出现。"),
            QStringLiteral("稍后再说"), false};
}

QString windowTitle()
{
    return QStringLiteral("Yendar · 开始设置");
}

QString headerLine(const Settings& settings)
{
    return QStringLiteral("截图 Ctrl+C → 自动传到你的服务器 → 终端里按 %1 粘路径给 AI 看。下面五步走完就能用，每步做好会自动打勾。")
        .arg(HotkeySpec::effectivePaste(settings.hotkeyPaste).linuxText());
}

// List order decides between several connected servers; a server without an entry in `status`
// counts as not connected.
std::optional<Server> connectedServer(const QList<Server>& servers, const QHash<QUuid, Status>& status)
{
    for (const Server& server : servers) {
        const auto it = status.constFind(server.id);
        if (it != status.cend() && it->is<Status::Connected>())
            return server;
    }
    return std::nullopt;
}

// Number and path fall back separately: shot 4 without a connected server gives "截图4: " and the
// sample path. The path is filled in last, because a later arg() would also replace a % marker
// inside it.
QString sampleToken(const std::optional<Shot>& latest, const std::optional<Server>& connected)
{
    const int n = latest ? latest->n : 1;
    std::optional<QString> path;
    if (latest && connected)
        path = ReceiverClient::remotePath(*connected, latest->name);
    return QStringLiteral("截图%1: %2 ").arg(n).arg(path.value_or(QStringLiteral("/home/yd/yendar/shots/20261017-153012-1.png")));
}

QString connectedLine(const Server& server)
{
    // The three-argument arg() fills its markers in one pass, so a user or host containing "%3"
    // stays as it is.
    return QStringLiteral("已连接 %1@%2，服务器端已准备好（目录 %3）")
        .arg(server.user.value_or(QString()), server.host, server.setup.remoteDirAbsolute.value_or(server.remoteDir));
}

// Zero-permission mode is tested first, so it wins whatever `trusted` says. An empty result makes
// the window show the buttons for step 2 instead, and there a non-empty desktopConsent appears
// through accessibilityExplanation().
std::optional<QString> accessibilityDoneLine(const Settings& settings, bool trusted, const QString& desktopConsent)
{
    const QString hotkey = HotkeySpec::effectivePaste(settings.hotkeyPaste).linuxText();
    if (settings.pasteMode == PasteMode::zeroPermission)
        return QStringLiteral("已选零权限模式：按 %1 只把路径复制到剪贴板，你再 Ctrl+Shift+V。不要权限。").arg(hotkey);
    if (trusted && !desktopConsent.isEmpty())
        return desktopConsent;
    if (trusted)
        return QStringLiteral("授权已开启，按 %1 可以直接把路径打进终端了。").arg(hotkey);
    return std::nullopt;
}

QString accessibilityExplanation(const Settings& settings, const QString& desktopConsent)
{
    if (!desktopConsent.isEmpty())
        return desktopConsent;
    return QStringLiteral("按 %1 时 Yendar 要把「截图N: 路径」打进终端，Linux 上这要 X 显示的 XTEST 扩展；它不读你的键盘。"
                          "点「去开启」→ 看这个桌面还缺什么 → 补上后这里会自动变绿。")
        .arg(HotkeySpec::effectivePaste(settings.hotkeyPaste).linuxText());
}

QString accessibilityResetHint()
{
    return QStringLiteral("已经补上却没变绿？点「重置授权记录」，马上再查一次。");
}

QString shotLine(const Shot& shot)
{
    return QStringLiteral("图已截到：截图%1  %2×%3").arg(shot.n).arg(shot.w).arg(shot.h);
}

QStringList shotServerLines(const Shot& shot, const QList<Server>& servers)
{
    QStringList lines;
    for (const Server& server : servers) {
        if (!server.setup.keyInstalled)
            continue;
        // Stands for a missing upload record as well as for a state other than done or failed.
        QString state = QStringLiteral("传输中 ⏳");
        const auto it = shot.uploads.constFind(Json::uuidText(server.id));
        if (it != shot.uploads.cend() && it->state == Upload::State::done)
            state = QStringLiteral("已传 ✅");
        else if (it != shot.uploads.cend() && it->state == Upload::State::failed)
            state = QStringLiteral("失败 ❌");
        lines.append(server.name + QStringLiteral("：") + state);
    }
    return lines;
}

QString shotInstruction()
{
    return QStringLiteral("随便截一张：框选后 Ctrl+C（或用 Flameshot 等截图工具复制）。右上角会闪一下「截图1 已传 ✅」，这里也会显示出来。");
}

QString shotWhereToFind()
{
    return QStringLiteral("这些图在系统托盘 📎 的「截图」页都能看到。");
}

QString useLineRichText(const Settings& settings)
{
    return useLineRichText(settings, DesktopHotkeys::Status(), false);
}

QString useLineRichText(const Settings& settings, const DesktopHotkeys::Status& desktop, bool copyOnly)
{
    // Escaped because the label parses this as HTML: a "<" in the key's name would otherwise start
    // a tag.
    const QString key = DesktopHotkeyNote::pasteKey(desktop, settings).toHtmlEscaped();
    if (copyOnly)
        return QStringLiteral("打开终端，ssh 到这台服务器，开 Claude Code / Codex / Gemini CLI，按 <b>%1</b> 把路径复制下来，"
                              "再在输入框里按 Ctrl+Shift+V 粘进去：")
            .arg(key);
    return QStringLiteral("打开终端，ssh 到这台服务器，开 Claude Code / Codex / Gemini CLI，在输入框里按 <b>%1</b>，就会打进去：").arg(key);
}

QString useHint()
{
    return QStringLiteral("不会自动回车——想粘几张就按几次，再补一句话回车。AI 读到路径就会去看图（图在服务器上保留 24 小时）。");
}

QString menuLine()
{
    return QStringLiteral("Yendar 在屏幕右上角的系统托盘里（📎 图标），不在任务栏里。");
}

QString menuText(const Settings& settings)
{
    const QString panel = HotkeySpec::effectivePanel(settings.hotkeyPanel).linuxText();
    return QStringLiteral("• 点 📎（或按 %1）：看今天的截图预览、选「下次粘这张」、复制路径、补传、删除；切「服务器」页加/关服务器。\n"
                          "• 右键 📎：暂停上传、清空、打开目录、设置、退出。\n"
                          "• 看不到 📎？桌面没有系统托盘时，面板会直接出现在屏幕右上角；%1 不靠图标也能打开。\n"
                          "• 想再看这个引导：面板右上角的 ? 或 设置 → 关于。")
        .arg(panel);
}

} // namespace OnboardingModel
