// What the feedback window shows in each state, from plain values.
#include "UI/Feedback/FeedbackViewModel.h"
#include "fixtures/QtPrinters.h"

#include <QList>

#include <gtest/gtest.h>

namespace {

// A report being written and not yet sent: images, latest shot, sending, error and report number
// are left as the snapshot starts out, and each test sets just the ones it is about.
FeedbackViewModel::Snapshot writing(const QString& text = QStringLiteral("按了没反应"))
{
    FeedbackViewModel::Snapshot s;
    s.text = text;
    s.version = QStringLiteral("1.4.2");
    s.system = QStringLiteral("Linux 6.1.0");
    s.model = QStringLiteral("ThinkPad X1");
    // The LL matters: 16 << 30 is 2^34, too large for a 32-bit int.
    s.memoryBytes = 16LL << 30;
    s.servers = 2;
    return s;
}

TEST(FeedbackViewModel, EachStateShowsItsRowsAndButtons)
{
    // state changes a fresh writing() snapshot into the case's state; the other fields are what
    // the view model must then show.
    struct Case {
        const char* name;
        std::function<void(FeedbackViewModel::Snapshot&)> state;
        bool sent;
        QString title;
        QString sendLabel;
        bool sendEnabled;
        bool busy;
        std::optional<QString> error;
    };
    // Only sending disables the button and marks it busy. A failure leaves it enabled, so the user
    // can try again, with the error beside it. The sent row still expects the normal label and an
    // enabled button, though the form is no longer shown.
    const QList<Case> cases = {
        {"writing", [](auto&) {}, false, QStringLiteral("反馈问题"), QStringLiteral("发送"), true, false, std::nullopt},
        {"sending", [](auto& s) { s.sending = true; }, false, QStringLiteral("反馈问题"), QStringLiteral("正在发送…"),
         false, true, std::nullopt},
        {"failed", [](auto& s) { s.error = QStringLiteral("连不上"); }, false, QStringLiteral("反馈问题"),
         QStringLiteral("发送"), true, false, QStringLiteral("连不上")},
        {"sent", [](auto& s) { s.sentID = 1042; }, true, QStringLiteral("收到了，谢谢！"), QStringLiteral("发送"), true,
         false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so one state's changes do not leak into the next.
        FeedbackViewModel::Snapshot s = writing();
        c.state(s);
        const FeedbackViewModel m = FeedbackViewModel::from(s);
        EXPECT_EQ(m.sent, c.sent);
        EXPECT_EQ(m.showForm, !c.sent);
        EXPECT_EQ(m.title, c.title);
        EXPECT_EQ(m.sendLabel, c.sendLabel);
        EXPECT_EQ(m.sendEnabled, c.sendEnabled);
        EXPECT_EQ(m.sendBusy, c.busy);
        EXPECT_EQ(m.error, c.error);
        // The window's own title stays the same in every state, even when the heading turns into
        // the thanks.
        EXPECT_EQ(m.windowTitle, QStringLiteral("反馈问题"));
    }
}

// One snapshot goes through three steps: no number, number 0, then 1042.
TEST(FeedbackViewModel, TheSubtitleNamesTheReportNumberOnceSent)
{
    FeedbackViewModel::Snapshot s = writing();
    EXPECT_EQ(FeedbackViewModel::from(s).subtitle, QStringLiteral("哪里不好用、哪里出错了，直接写。附上截图定位更快。"));
    // Zero is a real report number: sent means that a number is present, not that it is non-zero.
    s.sentID = 0;
    EXPECT_EQ(FeedbackViewModel::from(s).subtitle,
              QStringLiteral("反馈编号 #0。管理员会在后台看到，修好后 Yendar 会自动更新。"));
    s.sentID = 1042;
    EXPECT_EQ(FeedbackViewModel::from(s).subtitle,
              QStringLiteral("反馈编号 #1042。管理员会在后台看到，修好后 Yendar 会自动更新。"));
}

TEST(FeedbackViewModel, BlankTextNeverEnablesSendingEvenWithAttachments)
{
    // The two flags are not opposites. The placeholder shows only for a truly empty text, while
    // sending needs at least one character that is not blank, so a single space gives neither.
    struct Case {
        const char* name;
        QString text;
        bool enabled;
        bool placeholder;
    };
    const QList<Case> cases = {
        {"empty", QString(), false, true},
        {"one blank", QStringLiteral(" "), false, false},
        {"one line break", QStringLiteral("\n"), false, false},
        {"ideographic spaces", QStringLiteral("\u3000\u3000"), false, false},
        {"ideographic space, tab and line breaks", QStringLiteral("\u3000\t\n\r\n\u3000"), false, false},
        {"no-break space", QStringLiteral("\u00A0"), false, false},
        {"one character among blanks", QStringLiteral("  \u3000字\u3000\n"), true, false},
        {"a sentence", QStringLiteral("按了没反应"), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeedbackViewModel::Snapshot s = writing(c.text);
        // Six images, the most a report takes, must not make up for a missing text.
        s.images = 6;
        const FeedbackViewModel m = FeedbackViewModel::from(s);
        EXPECT_EQ(m.sendEnabled, c.enabled);
        EXPECT_EQ(m.showPlaceholder, c.placeholder);
        // The static check has to agree with the button for the same text.
        EXPECT_EQ(FeedbackViewModel::hasText(c.text), c.enabled);
    }
}

TEST(FeedbackViewModel, TheSummaryLineSaysWhatGoesWithTheReport)
{
    // Memory is given in bytes and shown in GiB: 16LL << 30 divided by 2^30 is 16.
    EXPECT_EQ(FeedbackViewModel::summaryLine(QStringLiteral("1.4.2"), QStringLiteral("Linux 6.1.0"),
                                             QStringLiteral("ThinkPad X1"), 16LL << 30, 2),
              QStringLiteral("会一起发送：Yendar 1.4.2 · Linux 6.1.0 · ThinkPad X1 · 16 GB · 2 台服务器"));
    // Whole GiB below a size between two.
    EXPECT_TRUE(FeedbackViewModel::summaryLine(QStringLiteral("1"), QStringLiteral("Linux 6.1.0"), QStringLiteral("M"),
                                               (8LL << 30) + (1LL << 29), 0)
                    .endsWith(QStringLiteral(" · 8 GB · 0 台服务器")));
    // One byte short of 16 GiB shows 15, as the size is cut down and not rounded; likewise 8.5 GiB
    // above shows 8.
    EXPECT_TRUE(FeedbackViewModel::summaryLine(QStringLiteral("1"), QStringLiteral("Linux 6.1.0"), QStringLiteral("M"),
                                               (16LL << 30) - 1, 1)
                    .endsWith(QStringLiteral(" · 15 GB · 1 台服务器")));
    // An unknown model leaves no empty gap.
    EXPECT_EQ(FeedbackViewModel::summaryLine(QStringLiteral("0.1.0-dev"), QStringLiteral("Linux 5.15.0"), QString(), 0, 3),
              QStringLiteral("会一起发送：Yendar 0.1.0-dev · Linux 5.15.0 · 0 GB · 3 台服务器"));
}

// Follows one report as shots are attached: none, five, then the limit of six.
TEST(FeedbackViewModel, TheStripOffersItsControlsBelowTheLimit)
{
    FeedbackViewModel::Snapshot s = writing();
    FeedbackViewModel m = FeedbackViewModel::from(s);
    EXPECT_TRUE(m.showAddControls);
    // With no latest shot known, there is no label offering it.
    EXPECT_FALSE(m.latestShotLabel);
    EXPECT_EQ(m.caption, QStringLiteral("截图：拖进来、点「加截图」选，或复制后按 Ctrl+V 粘贴。最多 6 张。"));
    EXPECT_EQ(m.addLabel, QStringLiteral("加截图"));
    EXPECT_EQ(m.addToolTip, QStringLiteral("选图片；也可以把截图拖到这里，或复制后按 Ctrl+V 粘贴"));
    EXPECT_EQ(m.removeToolTip, QStringLiteral("去掉这张"));

    // The shot's number, 12, goes into the label. Five images leave room for one more, so the
    // offer still stands.
    s.latestShot = 12;
    s.images = 5;
    m = FeedbackViewModel::from(s);
    EXPECT_EQ(m.latestShotLabel, QStringLiteral("加上最近一张（截图12）"));
    // At six both the add controls and the offer go, although latestShot is still 12.
    s.images = 6;
    m = FeedbackViewModel::from(s);
    EXPECT_FALSE(m.showAddControls);
    EXPECT_FALSE(m.latestShotLabel);
}

TEST(FeedbackViewModel, FixedTextsNameLinuxKeys)
{
    // An empty text will do, since none of the lines checked here quotes the report.
    const FeedbackViewModel m = FeedbackViewModel::from(writing(QString()));
    EXPECT_EQ(m.placeholder, QStringLiteral("比如：按 Alt+Super+3 没反应，系统托盘 📎 是亮着的…"));
    EXPECT_EQ(m.logLabel, QStringLiteral("附上 Yendar 运行日志（最近 300 行），帮助更快解决问题"));
    EXPECT_EQ(m.logNote, QStringLiteral("日志只记事件和文件名，不含图片内容、剪贴板文字、密码或服务器钥匙。"));
    EXPECT_EQ(m.cancelLabel, QStringLiteral("取消"));
    EXPECT_EQ(m.anotherLabel, QStringLiteral("再写一条"));
    EXPECT_EQ(m.doneLabel, QStringLiteral("完成"));
}

} // namespace
