/*
 * Checks the tray's texts as plain values, without any widget: a title made from the paused flag
 * and a count, and a menu made from a version string and two flags. Labels are compared as UTF-8
 * bytes, so one changed symbol or variation selector is enough to fail. One menu is compared as a
 * whole and another by position, so adding or moving an entry means changing both the list and the
 * indexes.
 */
#include "UI/Tray/TrayIconModel.h"

#include <gtest/gtest.h>

using TrayIconModel::Action;

TEST(TrayIconModelTest, TitleRule)
{
    struct Case {
        bool paused;
        int done;
        const char* title;
    };
    // The number is appended only above zero, so 0 and -1 both leave the bare symbol; 120 shows
    // that it is not capped.
    const Case cases[] = {{false, 0, "📎"}, {true, 0, "⏸"}, {false, 1, "📎1"}, {false, 3, "📎3"},
                          {true, 3, "⏸3"}, {false, 120, "📎120"}, {false, -1, "📎"}};
    for (const Case& c : cases)
        EXPECT_EQ(TrayIconModel::title(c.paused, c.done).toUtf8(), QByteArray(c.title)) << c.done;
}

TEST(TrayIconModelTest, MenuLabelsAsTheyStand)
{
    // Separators become a dash, so the flat list also pins where the groups are divided.
    const auto labels = [](const QList<TrayIconModel::Entry>& entries) {
        QList<QByteArray> out;
        for (const auto& e : entries)
            out << (e.action == Action::separator ? QByteArray("—") : e.label.toUtf8());
        return out;
    };
    const QList<QByteArray> running = {
        "Yendar 1.4.0", "—", "服务器 / 引导…", "⏸ 暂停上传", "🗑 清空全部（本地 + 服务器）", "📂 打开本地截图目录", "设置…", "—",
        "💬 反馈问题…", "⬆\xEF\xB8\x8E 检查更新…", "—", "退出 Yendar"};
    EXPECT_EQ(labels(TrayIconModel::menu(QStringLiteral("1.4.0"), false, false)), running);

    // Positions count the separators too: after the header (0) and a separator (1), the pause
    // entry is 3, settings 6 and quit 11.
    const auto paused = TrayIconModel::menu(QStringLiteral("1.4.0"), true, true);
    EXPECT_EQ(paused[0].label.toUtf8(), QByteArray("Yendar 1.4.0 · 测试数据"));
    EXPECT_FALSE(paused[0].enabled);
    EXPECT_EQ(paused[3].label.toUtf8(), QByteArray("▶\xEF\xB8\x8E 继续上传")); // U+FE0E after the arrow
    EXPECT_EQ(paused[3].action, Action::togglePause);
    EXPECT_EQ(paused[6].shortcut, QStringLiteral("Ctrl+,"));
    EXPECT_EQ(paused[11].shortcut, QStringLiteral("Ctrl+Q"));
    EXPECT_EQ(paused[11].action, Action::quit);
}
