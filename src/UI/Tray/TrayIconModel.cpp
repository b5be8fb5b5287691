/*
 * Turns plain values into the tray's title and its list of menu entries without touching a widget,
 * so equal inputs give equal results.
 */
#include "UI/Tray/TrayIconModel.h"

namespace TrayIconModel {

QString title(bool paused, int doneCount)
{
    const QString mark = paused ? QStringLiteral("⏸") : QStringLiteral("📎");
    // Three uploads give "📎3"; zero or less leaves the mark alone. Neither mark contains a digit,
    // which lets the icon painter find where the number starts.
    return doneCount >= 1 ? mark + QString::number(doneCount) : mark;
}

QList<Entry> menu(const QString& version, bool testData, bool paused)
{
    const Entry separator{QString(), Action::separator, QString(), true};
    // List order is menu order. The first entry is a disabled heading with Action::none, so it
    // cannot be chosen.
    return {
        {QStringLiteral("Yendar ") + version + (testData ? QStringLiteral(" · 测试数据") : QString()), Action::none,
         QString(), false},
        separator,
        {QStringLiteral("服务器 / 引导…"), Action::openMain, QString(), true},
        {paused ? QStringLiteral("▶\uFE0E 继续上传") : QStringLiteral("⏸ 暂停上传"), Action::togglePause, QString(), true},
        {QStringLiteral("🗑 清空全部（本地 + 服务器）"), Action::clearAll, QString(), true},
        {QStringLiteral("📂 打开本地截图目录"), Action::openDir, QString(), true},
        {QStringLiteral("设置…"), Action::openSettings, QStringLiteral("Ctrl+,"), true},
        separator,
        {QStringLiteral("💬 反馈问题…"), Action::openFeedback, QString(), true},
        {QStringLiteral("⬆\uFE0E 检查更新…"), Action::checkUpdates, QString(), true},
        separator,
        {QStringLiteral("退出 Yendar"), Action::quit, QStringLiteral("Ctrl+Q"), true},
    };
}

} // namespace TrayIconModel
