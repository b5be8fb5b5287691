// The panel's header at its 900 px over a real application state: the status line stays whole
// in every state it names; the paste hotkey's hint beside it is whole or gives way.
#include "App/AppStateKit.h"
#include "App/PanelHost.h"
#include "CountingViewsHost.h"

#include "UI/Common/ElidedLabel.h"
#include "UI/Panel/PanelView.h"
#include "fixtures/ChildNamed.h"

#include <QPushButton>

#include <gtest/gtest.h>

using namespace AppStateKit;

namespace {

// The application's panel host, counting the snapshots that the view's refreshes ask for.
class CountingPanelHost : public PanelHost {
public:
    using PanelHost::PanelHost;
    Snapshot snapshot() const override
    {
        ++snapshots;
        return PanelHost::snapshot();
    }
    mutable int snapshots = 0;
};

} // namespace

// One change of what the panel shows is one refresh, wherever it comes from.
TEST(PanelViewTest, EachChangeRefreshesTheViewOnce)
{
    const struct {
        const char* change;
        std::function<void(World&)> make;
    } rows[] = {
        {"pause", [](World& w) { w.core->shots.setPaused(true); }},
        {"the tab", [](World& w) { w.core->views.setPanelTab(PanelTab::servers); }},
        {"a setting", [](World& w) {
             Settings settings = w.core->settings.settings();
             settings.hotkeyPaste = QStringLiteral("⌃⌥5");
             w.core->settings.set(settings);
         }},
        {"the selection", [](World& w) { w.core->shots.select(w.core->shots.shots().last().name); }},
        {"a server's status", [](World& w) { w.core->registry.recheckAll(); }},
        {"a late answer moved the desktop's road", [](World& w) {
             DesktopRoad::State road;
             road.copyOnly = true;
             w.road.set(road);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.change);
        World w;
        ASSERT_TRUE(w.capture(World::distinct(1)));
        CountingPanelHost panelHost(w.panelParts());
        CountingViewsHost host(w.serverViewsParts());
        PanelView view(panelHost, host, [] {});
        panelHost.snapshots = 0;
        row.make(w);
        EXPECT_EQ(panelHost.snapshots, 1);
    }
}

// The status line is whole in each of its states, with the quit button of a desktop without a
// tray too; the hint beside it shows whole or not at all, and gives way where both do not fit.
// A failure's reason may be longer than any header: that line is cut with "…", whole in its
// tool-tip, and the hint stays beside it.
TEST(PanelViewTest, TheStatusLineIsWholeAndTheHintWholeOrGone)
{
    const QString longFailure = QStringLiteral("服务器不认这把钥匙了（被吊销？），请重新连接") + QString(80, u'。');
    const struct {
        const char* state;
        bool connected;
        bool paused;
        bool selected;
        QString hotkey;
        QString failure; // the last upload's, when it failed
        QString status;  // empty: cut
        bool hint;       // always room for the hint
    } rows[] = {
        {"listening, one server connected", true, false, false, QStringLiteral("⌥⌘3"), {},
         QStringLiteral("监听中 · 1 台服务器已连接"), false},
        {"listening, no server connected", false, false, false, QStringLiteral("⌥⌘3"), {},
         QStringLiteral("监听中 · 没有开着的服务器，截图只存本地"), false},
        {"paused", true, true, false, QStringLiteral("⌥⌘3"), {}, QStringLiteral("已暂停上传"), true},
        {"a shot selected, a long hotkey", true, false, true, QStringLiteral("⌃⌥⇧⌘F12"), {},
         QStringLiteral("监听中 · 1 台服务器已连接"), false},
        {"a long failure", true, false, false, QStringLiteral("⌥⌘3"), longFailure, {}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.state);
        World w;
        if (row.connected) {
            w.core->registry.recheckAll();
            ASSERT_TRUE(waitUntil([&] { return w.core->onboardingHost.snapshot().connected; }));
        }
        if (!row.failure.isEmpty())
            w.core->registry.noteUpload(w.server("A").id, row.failure);
        Settings settings = w.core->settings.settings();
        settings.hotkeyPaste = row.hotkey;
        w.core->settings.set(settings);
        if (row.selected) {
            ASSERT_TRUE(w.capture(World::distinct(1)));
            w.core->shots.select(w.core->shots.shots().last().name);
        }
        w.core->shots.setPaused(row.paused);
        w.core->views.setPanelTab(PanelTab::shots);
        CountingViewsHost host(w.serverViewsParts());
        PanelView view(w.core->panelHost, host, [] {});
        view.show();
        QCoreApplication::processEvents();

        QLabel* hint = childNamed<QLabel>(&view, "hint");
        auto* status = static_cast<ElidedLabel*>(childNamed<QLabel>(&view, "status"));
        auto* pause = childNamed<QPushButton>(&view, "pause");
        ASSERT_TRUE(hint && status && pause);
        if (row.status.isEmpty()) {
            EXPECT_TRUE(status->fullText().contains(QStringLiteral("钥匙"))) << status->fullText().toStdString();
            EXPECT_TRUE(status->shownText().endsWith(QStringLiteral("…"))) << status->shownText().toStdString();
        } else {
            EXPECT_EQ(status->fullText(), row.status);
            EXPECT_EQ(status->shownText(), row.status);
            EXPECT_GE(status->width(), status->sizeHint().width());
        }
        EXPECT_LT(status->geometry().right(), pause->geometry().left());
        EXPECT_TRUE(status->toolTip().contains(status->fullText()));
        if (row.hint) {
            EXPECT_TRUE(hint->isVisible());
        }
        if (hint->isVisible()) {
            EXPECT_GE(hint->width(), hint->sizeHint().width());
            EXPECT_TRUE(hint->text().contains(row.selected ? QStringLiteral("截图") : QStringLiteral("最新一张")));
            // Side by side, before the buttons.
            EXPECT_LE(status->geometry().right(), hint->geometry().left());
            EXPECT_LT(hint->geometry().right(), pause->geometry().left());
        }
    }
}

// What the desktop keeps from the program stands in one wrapped line between the header and
// the tabs, whole, on either tab; without a notice there is no bar.
TEST(PanelViewTest, TheDesktopNoticeStandsWholeAboveEitherTab)
{
    const struct {
        const char* what;
        QString notice;
        PanelTab tab;
        // The paste can only copy: the panel's second line.
        bool copyOnly = false;
    } rows[] = {
        {"no notice", QString(), PanelTab::shots},
        {"native copies unseen, shots tab",
         QStringLiteral("这个桌面不让后台程序看到原生窗口的复制：复制截图后点一下任一 X11 窗口才会保存。"), PanelTab::shots},
        {"front window unknown, servers tab",
         QStringLiteral("在“扩展”应用里启用“Yendar 前台窗口”并重新登录，才能按终端标题选服务器；未启用时按固定顺序选，并在提示里写明。"),
         PanelTab::servers},
        {"markup stays text", QStringLiteral("<b>x</b>"), PanelTab::shots},
        {"copy only", QString(), PanelTab::shots, true},
        {"copy only, native copies unseen too",
         QStringLiteral("这个桌面不让后台程序看到原生窗口的复制：复制截图后点一下任一 X11 窗口才会保存。"), PanelTab::servers, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        World w;
        w.core->views.setPanelTab(row.tab);
        w.road.current.clipboardNotice = row.notice;
        w.road.current.copyOnly = row.copyOnly;
        PanelHost& panelHost = w.core->panelHost;
        CountingViewsHost host(w.serverViewsParts());
        PanelView view(panelHost, host, [] {});
        view.show();
        QCoreApplication::processEvents();

        QWidget* bar = childNamed<QWidget>(&view, "desktopNotice");
        QLabel* text = childNamed<QLabel>(&view, "desktopNoticeText");
        QLabel* copyOnly = childNamed<QLabel>(&view, "copyOnlyLine");
        QWidget* stack = childNamed<QWidget>(&view, "stack");
        ASSERT_TRUE(bar && text && copyOnly && stack);
        EXPECT_EQ(bar->isVisible(), !row.notice.isEmpty() || row.copyOnly);
        EXPECT_EQ(text->isVisible(), !row.notice.isEmpty());
        EXPECT_EQ(copyOnly->isVisible(), row.copyOnly);
        if (row.notice.isEmpty() && !row.copyOnly)
            continue;
        for (QLabel* line : {text, copyOnly}) {
            if (!line->isVisible())
                continue;
            EXPECT_EQ(line->textFormat(), Qt::PlainText);
            // Whole: as tall as its wrapped text needs, inside the bar, the bar across the panel.
            EXPECT_GE(line->height(), line->heightForWidth(line->width()));
            EXPECT_TRUE(bar->rect().contains(line->geometry()));
        }
        if (!row.notice.isEmpty()) {
            EXPECT_EQ(text->text(), row.notice);
        }
        if (row.copyOnly) {
            EXPECT_EQ(copyOnly->text(), QStringLiteral("这个桌面不让程序打字：按 Alt+Super+3 只把路径复制到剪贴板，再到终端里按 Ctrl+Shift+V 粘贴。"));
        }
        EXPECT_GE(bar->width(), view.width() - 2);
        // Under the header's buttons, over the tab, which keeps most of the panel.
        EXPECT_GT(bar->geometry().top(), childNamed<QPushButton>(&view, "settings")->mapTo(&view, QPoint(0, 0)).y());
        EXPECT_LE(bar->geometry().bottom(), stack->geometry().top());
        EXPECT_TRUE(stack->isVisible());
        EXPECT_GT(stack->height(), view.height() / 2);
    }
}
