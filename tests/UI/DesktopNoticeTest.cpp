// What the desktop keeps from the program (native copies unseen, the front window unknown),
// from the platform through the application's objects to the windows a user reads it in: the
// panel shows one line above its tabs, the settings and the onboarding the front-window line.
#include "App/AppStateKit.h"
#include "App/OnboardingHost.h"
#include "App/PanelHost.h"
#include "App/AppServerViewsHost.h"
#include "App/SettingsHost.h"
#include "CountingViewsHost.h"

#include "UI/Onboarding/OnboardingWindow.h"
#include "UI/Panel/PanelView.h"
#include "UI/Settings/SettingsWindow.h"
#include "fixtures/ChildNamed.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace AppStateKit;

namespace {

const QString unseen = QStringLiteral("这个桌面不让后台程序看到原生窗口的复制：复制截图后点一下任一 X11 窗口才会保存。");
const QString unknown = QStringLiteral("在“扩展”应用里启用“Yendar 前台窗口”并重新登录，才能按终端标题选服务器；未启用时按固定顺序选，并在提示里写明。");

// The line stands in the window as plain text, not hidden (its tab or step may be out of view).
bool showsLine(QWidget& window, const QString& line)
{
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (label->text() == line && !label->isHidden())
            return label->textFormat() == Qt::PlainText;
    }
    return false;
}

} // namespace

TEST(DesktopNoticeTest, EachWindowShowsWhatTheDesktopKeepsFromTheProgram)
{
    const struct {
        const char* desktop;
        QString clipboard, frontWindow;
        // The panel's one line; the settings' and onboarding's.
        QString panel, note;
    } rows[] = {
        {"all works", {}, {}, {}, {}},
        {"native copies unseen", unseen, {}, unseen, {}},
        {"GNOME without the extension", {}, unknown, unknown, unknown},
        {"both: the panel names the copies", unseen, unknown, unseen, unknown},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.desktop);
        World w;
        w.drop();
        w.road.current.clipboardNotice = row.clipboard;
        w.road.current.frontWindowNotice = row.frontWindow;
        w.build(false);

        CountingViewsHost host(w.serverViewsParts());
        PanelView panel(w.core->panelHost, host, [] {});
        panel.show();
        QLabel* panelLine = childNamed<QLabel>(&panel, "desktopNoticeText");
        ASSERT_NE(panelLine, nullptr);
        EXPECT_EQ(panelLine->isVisibleTo(&panel), !row.panel.isEmpty());
        if (!row.panel.isEmpty()) {
            EXPECT_TRUE(showsLine(panel, row.panel));
        }

        SettingsHost settingsHost(w.settingsParts(QStringLiteral("1.0.0"), QStringLiteral("7"),
                                                  [](quint32, quint32 keysym) { return keysym; }, [](const QUrl&) {}));
        SettingsWindow settings(settingsHost);
        AppServerViewsHost& views = w.core->serverViews;
        OnboardingHost& onboardingHost = w.core->onboardingHost;
        OnboardingWindow onboarding(onboardingHost, views);
        for (QWidget* window : {static_cast<QWidget*>(&settings), static_cast<QWidget*>(&onboarding)}) {
            EXPECT_EQ(showsLine(*window, unknown), !row.note.isEmpty()) << window->metaObject()->className();
            EXPECT_FALSE(showsLine(*window, unseen)) << window->metaObject()->className();
        }
    }
}
