/*
 * Turns a snapshot of the draft and the machine's facts into the texts and flags the feedback
 * window shows. Whether sentID is set picks between the writing and the sent state; the button
 * labels of both are filled in either way, and the flags tell the widgets which to show. from
 * reads no widget and no model, so the caller has to build a new snapshot after each change.
 */
#include "UI/Feedback/FeedbackViewModel.h"

#include "Core/HotkeySpec.h"

namespace {

const QString dot = QStringLiteral(" · ");

} // namespace

bool FeedbackViewModel::hasText(const QString& text)
{
    // QChar::isSpace: every Unicode separator (the ideographic space U+3000 too), tab, the
    // line breaks and U+0085.
    return !text.trimmed().isEmpty();
}

QString FeedbackViewModel::summaryLine(const QString& version, const QString& system, const QString& model,
                                       qint64 memoryBytes, int servers)
{
    QString line = QStringLiteral("会一起发送：Yendar ") + version + dot + system;
    if (!model.isEmpty())
        line += dot + model;
    // The shift divides by 2^30 and rounds down: 16,500,000,000 bytes show as 15 GB.
    line += dot + QString::number(memoryBytes >> 30) + QStringLiteral(" GB") + dot + QString::number(servers) +
            QStringLiteral(" 台服务器");
    return line;
}

FeedbackViewModel FeedbackViewModel::from(const Snapshot& s)
{
    FeedbackViewModel m;
    m.sent = s.sentID.has_value();
    m.windowTitle = QStringLiteral("反馈问题");
    m.title = m.sent ? QStringLiteral("收到了，谢谢！") : QStringLiteral("反馈问题");
    m.subtitle = m.sent ? QStringLiteral("反馈编号 #") + QString::number(*s.sentID) +
                              QStringLiteral("。管理员会在后台看到，修好后 Yendar 会自动更新。")
                        : QStringLiteral("哪里不好用、哪里出错了，直接写。附上截图定位更快。");
    m.showForm = !m.sent;
    m.placeholder = QStringLiteral("比如：按 ") + HotkeySpec::linuxText(HotkeySpec::defaultPaste.toString()) +
                    QStringLiteral(" 没反应，系统托盘 📎 是亮着的…");
    // Exactly empty: a lone blank or line break is already text.
    m.showPlaceholder = s.text.isEmpty();
    m.summary = summaryLine(s.version, s.system, s.model, s.memoryBytes, s.servers);
    m.logLabel = QStringLiteral("附上 Yendar 运行日志（最近 300 行），帮助更快解决问题");
    m.logNote = QStringLiteral("日志只记事件和文件名，不含图片内容、剪贴板文字、密码或服务器钥匙。");
    m.error = s.error;

    // Five images still leave room for one more; at six the add controls go, and the latest-shot
    // label below stays unset even when a shot exists.
    m.showAddControls = s.images < maxImages;
    m.addLabel = QStringLiteral("加截图");
    m.addToolTip = QStringLiteral("选图片；也可以把截图拖到这里，或复制后按 Ctrl+V 粘贴");
    m.removeToolTip = QStringLiteral("去掉这张");
    if (m.showAddControls && s.latestShot)
        m.latestShotLabel = QStringLiteral("加上最近一张（截图%1）").arg(*s.latestShot);
    m.caption = QStringLiteral("截图：拖进来、点「加截图」选，或复制后按 Ctrl+V 粘贴。最多 %1 张。").arg(maxImages);

    m.cancelLabel = QStringLiteral("取消");
    m.sendBusy = s.sending;
    m.sendLabel = s.sending ? QStringLiteral("正在发送…") : QStringLiteral("发送");
    // Text of nothing but blanks hides the placeholder but cannot be sent.
    m.sendEnabled = !s.sending && hasText(s.text);
    m.anotherLabel = QStringLiteral("再写一条");
    m.doneLabel = QStringLiteral("完成");
    return m;
}
