/*
 * Derives the onboarding window's steps, current step, footer and texts from the facts passed in,
 * keeping no state. steps(), currentStep() and footer() share step3() as their gate, so they all
 * move on together once a connection, accessibility and a shot are present.
 */
#include "UI/OnboardingModel.h"

#include "Core/HotkeySpec.h"
#include "Transfer/ReceiverClient.h"

namespace OnboardingModel {

bool step3(const Facts& facts)
{
    return facts.connected && facts.accessibility && facts.hasShot;
}

std::array<Step, 5> steps(const Facts& f)
{
    const bool shot = step3(f);
    // Steps 4 and 5 never get the first flag and take the second one together, while currentStep()
    // names only 4.
    return {{
        {1, QStringLiteral("连一台服务器"), f.connected, !f.connected},
        {2, QStringLiteral("开启「辅助功能」"), f.connected && f.accessibility, f.connected && !f.accessibility},
        {3, QStringLiteral("截一张图试试"), shot, f.connected && f.accessibility && !shot},
        {4, QStringLiteral("都好了，去终端里用"), false, shot},
        {5, QStringLiteral("以后在哪找它"), false, shot},
    }};
}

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

// The first match in list order wins; a server without a status entry is passed over.
std::optional<Server> connectedServer(const QList<Server>& servers, const QHash<QUuid, Status>& status)
{
    for (const Server& server : servers) {
        const auto it = status.constFind(server.id);
        if (it != status.cend() && it->is<Status::Connected>())
            return server;
    }
    return std::nullopt;
}

QString sampleToken(const std::optional<Shot>& latest, const std::optional<Server>& connected)
{
    // The path is real only with both a shot and a connected server. Shot 7 without a server still
    // gives "截图7", followed by the sample path.
    const int n = latest ? latest->n : 1;
    std::optional<QString> path;
    if (latest && connected)
        path = ReceiverClient::remotePath(*connected, latest->name);
    return QStringLiteral("截图%1: %2 ").arg(n).arg(path.value_or(QStringLiteral("/home/yd/yendar/shots/20261017-153012-1.png")));
}

} // namespace OnboardingModel
