// The onboarding window over a real application state: the steps tick themselves as a server
// connects, typing is chosen and a shot arrives; the list scrolls only when the current step
// changes; "知道了，开始用" writes onboardingDone, "稍后再说" and the close button only hide.
#include "App/AppStateKit.h"
#include "App/OnboardingHost.h"

#include "App/AppServerViewsHost.h"

#include "UI/Servers/AddServerBoxView.h"
#include "UI/Onboarding/OnboardingStepBox.h"
#include "UI/Onboarding/OnboardingWindow.h"

#include "fixtures/QtPrinters.h"
#include "fixtures/TestEnv.h"
#include "fixtures/ChildNamed.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace AppStateKit;

namespace {

QString marks(const OnboardingWindow& window)
{
    QString text;
    for (int i = 1; i <= 5; ++i) {
        const OnboardingStepBox* box = window.step(i);
        text += box->done() ? QLatin1Char('D') : box->active() ? QLatin1Char('A') : QLatin1Char('-');
    }
    return text;
}

bool settingsFileSaysDone(const World& w)
{
    QFile file(w.data + QStringLiteral("/settings.json"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("onboardingDone")).toBool();
}

// The window over a world whose typing is allowed or not, shown while its one server connects.
struct ConnectingWindow {
    explicit ConnectingWindow(bool typing)
    {
        w.accessibility.granted = typing;
        w.core->accessibility.poll();
        window.show();
        w.core->registry.recheckAll();
    }
    World w;
    AppServerViewsHost& host = w.core->serverViews;
    OnboardingHost& onboarding = w.core->onboardingHost;
    OnboardingWindow window{onboarding, host};
};

} // namespace

TEST(OnboardingWindowTest, TheStepsTickThemselvesAndKnownWritesOnboardingDone)
{
    World w;
    w.accessibility.granted = false;
    w.core->accessibility.poll();
    AppServerViewsHost& host = w.core->serverViews;
    OnboardingHost& onboarding = w.core->onboardingHost;
    OnboardingWindow window(onboarding, host);
    window.show();
    EXPECT_EQ(window.size(), QSize(640, 720));
    EXPECT_EQ(marks(window), QStringLiteral("A----"));
    EXPECT_EQ(window.currentStep(), 1);
    EXPECT_DOUBLE_EQ(window.step(2)->opacity(), 0.5);
    EXPECT_TRUE(window.step(2)->contentArea()->isHidden());
    EXPECT_EQ(childNamed<QPushButton>(&window, "footerButton")->text(), QStringLiteral("稍后再说"));
    EXPECT_EQ(window.scrolledTo(), 0);
    ASSERT_EQ(window.serverCards().size(), 1);
    EXPECT_TRUE(childNamed<QLabel>(&window, "connectedLine")->isHidden());
    EXPECT_TRUE(childNamed<AddServerBoxView>(&window, "addServerBox")->autoFocus());

    w.core->registry.recheckAll();
    ASSERT_TRUE(waitUntil([&] { return w.core->onboardingHost.snapshot().connected; }));
    EXPECT_FALSE(childNamed<AddServerBoxView>(&window, "addServerBox")->autoFocus()); // follows the connection, not the first showing
    ASSERT_FALSE(w.core->accessibility.trusted()); // the platform says untrusted: step 2's three forms
    {
        EXPECT_EQ(marks(window), QStringLiteral("DA---"));
        EXPECT_EQ(window.currentStep(), 2);
        EXPECT_EQ(window.scrolledTo(), 2);
        EXPECT_FALSE(childNamed<QWidget>(&window, "accessibilityAsk")->isHidden());
        // "去开启" says what this desktop lacks; nothing opens elsewhere, so nothing is hidden.
        childNamed<QPushButton>(&window, "grant")->click();
        EXPECT_EQ(w.router.count("hidePanel"), 0);
        ASSERT_FALSE(w.toasts.isEmpty());
        EXPECT_EQ(w.toasts.last().line,
                  QStringLiteral("这个 X 显示没有 XTEST 扩展，Yendar 打不了字：换一个带 XTEST 的 X 服务器，或用零权限模式"));
        childNamed<QPushButton>(&window, "zeroPermission")->click();
        EXPECT_EQ(w.core->settings.settings().pasteMode, PasteMode::zeroPermission);
        EXPECT_TRUE(childNamed<QWidget>(&window, "accessibilityAsk")->isHidden());
        EXPECT_EQ(childNamed<QLabel>(&window, "accessibilityDone")->text(),
                  QStringLiteral("✔ 已选零权限模式：按 Alt+Super+3 只把路径复制到剪贴板，你再 Ctrl+Shift+V。不要权限。"));
    }
    EXPECT_FALSE(childNamed<QLabel>(&window, "connectedLine")->isHidden());
    EXPECT_EQ(marks(window), QStringLiteral("DDA--"));
    EXPECT_EQ(window.currentStep(), 3);
    EXPECT_EQ(window.scrolledTo(), 3);

    ASSERT_TRUE(w.capture(World::distinct(1)));
    EXPECT_EQ(marks(window), QStringLiteral("DDDAA"));
    EXPECT_EQ(window.currentStep(), 4);
    EXPECT_EQ(window.scrolledTo(), 4);
    const Shot shot = w.core->shots.shots().last();
    EXPECT_EQ(childNamed<QLabel>(&window, "sampleToken")->text(), QStringLiteral("截图%1: /home/u/yendar/shots/%2 ").arg(shot.n).arg(shot.name));
    EXPECT_EQ(childNamed<QPushButton>(&window, "footerButton")->text(), QStringLiteral("知道了，开始用"));
    EXPECT_TRUE(childNamed<QPushButton>(&window, "footerButton")->isDefault());
    EXPECT_FALSE(w.core->settings.settings().onboardingDone);

    childNamed<QPushButton>(&window, "footerButton")->click();
    EXPECT_TRUE(w.core->settings.settings().onboardingDone);
    EXPECT_TRUE(settingsFileSaysDone(w));
    EXPECT_TRUE(window.isHidden());
}

// "重置授权记录" goes through the application's one path: a log line, and the check again
// 0.3 s later, which lets the step turn green once typing works.
TEST(OnboardingWindowTest, TheResetLogsAndChecksAgainAfterTheDelay)
{
    ConnectingWindow opened(false);
    World& w = opened.w;
    OnboardingWindow& window = opened.window;
    ASSERT_TRUE(waitUntil([&] { return w.core->onboardingHost.snapshot().connected; }));
    ASSERT_FALSE(childNamed<QWidget>(&window, "accessibilityAsk")->isHidden());

    TestEnv::markLog();
    childNamed<QPushButton>(&window, "reset")->click();
    EXPECT_TRUE(TestEnv::logSinceMark().contains(QStringLiteral("辅助功能：Linux 上没有授权记录可重置，0.3 秒后重新检查")));
    w.accessibility.granted = true;
    EXPECT_FALSE(w.core->accessibility.trusted()) << "not before the delay";
    ASSERT_TRUE(waitUntil([&] { return w.core->accessibility.trusted(); }));
    EXPECT_TRUE(TestEnv::logSinceMark().contains(QStringLiteral("辅助功能：已开启")));
    EXPECT_TRUE(childNamed<QWidget>(&window, "accessibilityAsk")->isHidden());
}

TEST(OnboardingWindowTest, LaterAndTheCloseButtonOnlyHide)
{
    World w(QList<Server>{});
    AppServerViewsHost& host = w.core->serverViews;
    OnboardingHost& onboarding = w.core->onboardingHost;
    OnboardingWindow window(onboarding, host);
    window.show();
    EXPECT_TRUE(window.serverCards().isEmpty());
    childNamed<QPushButton>(&window, "footerButton")->click();
    EXPECT_TRUE(window.isHidden());
    EXPECT_FALSE(w.core->settings.settings().onboardingDone);

    window.show();
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isHidden());
    EXPECT_FALSE(w.core->settings.settings().onboardingDone);
    EXPECT_EQ(window.scrolledTo(), 0); // nothing scrolls on open or show
}

// The paste step shows this desktop's road, and follows it when a late answer moves it: the
// key the portal registered, sway's lines with their copy button, GNOME's add button, and where
// no key reaches a native window, that the hotkey copies for Ctrl+Shift+V.
TEST(OnboardingWindowTest, ThePasteStepShowsThisDesktopsRoadAndFollowsItsMoves)
{
    ConnectingWindow opened(true);
    World& w = opened.w;
    OnboardingWindow& window = opened.window;
    ASSERT_TRUE(waitUntil([&] { return w.core->onboardingHost.snapshot().connected; }));
    ASSERT_TRUE(w.capture(World::distinct(1)));
    ASSERT_EQ(marks(window), QStringLiteral("DDDAA"));
    QLabel* use = childNamed<QLabel>(&window, "useLine");
    QWidget* desktop = childNamed<QWidget>(&window, "desktopHotkeys");
    ASSERT_TRUE(use && desktop);
    // An X11 session: the stored key, nothing of the desktop's.
    EXPECT_TRUE(use->text().contains(QStringLiteral("<b>Alt+Super+3</b>，就会打进去")));
    EXPECT_FALSE(desktop->isVisibleTo(&window));

    // The probe answers late on KDE: the portal is asked, then holds the key.
    w.desktopHotkeys.set({DesktopHotkeys::Route::portal, DesktopHotkeys::Progress::waiting, {}, {}, {}});
    EXPECT_TRUE(desktop->isVisibleTo(&window));
    EXPECT_EQ(childNamed<QLabel>(&window, "desktopText")->text(), QStringLiteral("正在向桌面登记快捷键…"));
    w.desktopHotkeys.set({DesktopHotkeys::Route::portal, DesktopHotkeys::Progress::done,
                          {{1, QStringLiteral("Meta+Alt+3")}, {2, QStringLiteral("Meta+Alt+4")}}, {}, {}});
    EXPECT_TRUE(use->text().contains(QStringLiteral("<b>Meta+Alt+3</b>，就会打进去")));
    EXPECT_TRUE(childNamed<QLabel>(&window, "desktopText")->text().startsWith(QStringLiteral("粘贴截图路径：Meta+Alt+3\n")));

    // sway: its lines, copied by the button.
    w.desktopHotkeys.set({DesktopHotkeys::Route::swayConfig, DesktopHotkeys::Progress::notYet, {}, {}, {}});
    QLabel* line = childNamed<QLabel>(&window, "configLine");
    ASSERT_TRUE(line->isVisibleTo(&window));
    EXPECT_TRUE(line->text().startsWith(QStringLiteral("bindsym Alt+Super+3 nop yendar-paste\n"))) << line->text().toStdString();
    childNamed<QPushButton>(&window, "copyLine")->click();
    EXPECT_EQ(w.clipboard.text(), line->text());

    // GNOME without its portal: the keybinding is added on request, and the path only copied.
    w.desktopHotkeys.set({DesktopHotkeys::Route::gnomeKeybinding, DesktopHotkeys::Progress::notYet, {}, {}, {}});
    DesktopRoad::State copyOnly;
    copyOnly.desktopConsent = QStringLiteral("这个桌面不让程序打字：按热键只把路径复制到剪贴板，你再 Ctrl+Shift+V。");
    copyOnly.copyOnly = true;
    w.road.set(copyOnly);
    EXPECT_FALSE(line->isVisibleTo(&window));
    childNamed<QPushButton>(&window, "addKeybinding")->click();
    EXPECT_EQ(w.desktopHotkeys.calls, QStringList{QStringLiteral("add ⌥⌘3")});
    EXPECT_TRUE(use->text().contains(QStringLiteral("按 <b>Alt+Super+3</b> 把路径复制下来，再在输入框里按 Ctrl+Shift+V 粘进去")));
    // Step 2 says it once; the paste step does not repeat it.
    EXPECT_EQ(childNamed<QLabel>(&window, "accessibilityDone")->text(), QStringLiteral("✔ ") + copyOnly.desktopConsent);
    EXPECT_FALSE(childNamed<QLabel>(&window, "desktopTyping")->isVisibleTo(&window));
}
