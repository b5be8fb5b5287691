// The onboarding's steps follow the live state: the eight combinations of connected, typing
// ready and a shot taken give each step's marks, the step the list scrolls to and the footer;
// the header names the paste hotkey; step 4's sample token keeps its default form.
#include "UI/Onboarding/OnboardingModel.h"

#include "Storage/Json.h"

#include "fixtures/QtPrinters.h"

#include <gtest/gtest.h>

using namespace OnboardingModel;

TEST(OnboardingModelTest, EightCombinationsGiveTheMarksTheCurrentStepAndTheFooter)
{
    struct Case {
        // In the order connected, typing ready, shot taken; the rows count through them in binary.
        Facts facts;
        QString done;   // one character a step: 1 done, 0 not
        QString active; // the same for active
        int current;
        bool finishes;
    };
    // A step is done only when those before it are. With a server and a shot but no typing, row
    // {true, false, true} gives 10000: the shot does not tick step 3 while step 2 is open. Steps 4
    // and 5 are never ticked; they become active together once the first three are done.
    const Case cases[] = {
        {{false, false, false}, "00000", "10000", 1, false},
        {{false, false, true}, "00000", "10000", 1, false},
        {{false, true, false}, "00000", "10000", 1, false}, // zero-permission alone needs a server
        {{false, true, true}, "00000", "10000", 1, false},
        {{true, false, false}, "10000", "01000", 2, false},
        {{true, false, true}, "10000", "01000", 2, false},
        {{true, true, false}, "11000", "00100", 3, false},
        {{true, true, true}, "11100", "00011", 4, true},
    };
    for (const Case& c : cases) {
        const std::array<Step, 5> s = steps(c.facts);
        QString done;
        QString active;
        for (const Step& step : s) {
            done += step.done ? QLatin1Char('1') : QLatin1Char('0');
            active += step.active ? QLatin1Char('1') : QLatin1Char('0');
        }
        // A bool becomes 0 or 1 here, so a failure in that row is labelled 101.
        const std::string what = std::to_string(c.facts.connected) + std::to_string(c.facts.accessibility)
                                 + std::to_string(c.facts.hasShot);
        EXPECT_EQ(done, c.done) << what;
        EXPECT_EQ(active, c.active) << what;
        // Steps count from 1. In the last row two steps are active and the first of them, 4, is
        // the current one.
        EXPECT_EQ(currentStep(c.facts), c.current) << what;
        const Footer f = footer(c.facts);
        EXPECT_EQ(f.finishes, c.finishes) << what;
        EXPECT_EQ(f.button, c.finishes ? QStringLiteral("知道了，开始用") : QStringLiteral("稍后再说")) << what;
        EXPECT_EQ(f.text, c.finishes ? QStringLiteral("都好了。点「知道了」开始用，这个窗口不会再出现。")
                                     : QStringLiteral("按顺序做，做好一步会自动打勾；关掉这个窗口下次打开 Yendar 还会出现。"))
            << what;
    }
    // Numbers and titles are looked at once, with the default facts, apart from the marks above.
    const std::array<Step, 5> s = steps({});
    const QStringList titles = {"连一台服务器", "开启「辅助功能」", "截一张图试试", "都好了，去终端里用", "以后在哪找它"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(s[i].number, i + 1);
        EXPECT_EQ(s[i].title, titles[i]);
    }
}

TEST(OnboardingModelTest, TheHeaderNamesThePasteHotkeyOrTheDefault)
{
    Settings settings;
    // The line is split around the hotkey, so both cases below are compared in full and differ in
    // the key alone.
    const QString before = QStringLiteral("截图 Ctrl+C → 自动传到你的服务器 → 终端里按 ");
    const QString after = QStringLiteral(" 粘路径给 AI 看。下面五步走完就能用，每步做好会自动打勾。");
    settings.hotkeyPaste = QStringLiteral("⌃⇧9");
    // The setting holds the hotkey as symbols; the header spells them out, so ⌃⇧9 reads
    // Ctrl+Shift+9.
    EXPECT_EQ(headerLine(settings), before + QStringLiteral("Ctrl+Shift+9") + after);
    // A stored value that is no hotkey gives way to the default, so its markup does not reach the
    // header.
    settings.hotkeyPaste = QStringLiteral("<b>x</b>");
    EXPECT_EQ(headerLine(settings), before + QStringLiteral("Alt+Super+3") + after);
}

TEST(OnboardingModelTest, TheSampleTokenKeepsItsDefaultForm)
{
    Server withDir;
    withDir.name = QStringLiteral("A");
    withDir.setup.keyInstalled = true;
    withDir.setup.remoteDirAbsolute = QStringLiteral("/home/u/yendar");
    // A copy that lacks nothing but the absolute folder, so the comparison below turns on that one
    // field.
    Server noDir = withDir;
    noDir.setup.remoteDirAbsolute.reset();
    Shot shot;
    shot.n = 7;
    shot.name = QStringLiteral("20250303-091230-7.png");
    // Stands in as the path whenever a real one can't be built.
    const QString sample = QStringLiteral("/home/yd/yendar/shots/20261017-153012-1.png");

    // Without a shot the number is 1. The blank at the end is part of the token.
    EXPECT_EQ(sampleToken(std::nullopt, std::nullopt), QStringLiteral("截图1: ") + sample + QLatin1Char(' '));
    EXPECT_EQ(sampleToken(shot, std::nullopt), QStringLiteral("截图7: ") + sample + QLatin1Char(' '));
    // The number needs only the shot, but the path needs the shot's name and the server's absolute
    // folder. With either missing, 截图7 is followed by the sample path.
    EXPECT_EQ(sampleToken(shot, noDir), QStringLiteral("截图7: ") + sample + QLatin1Char(' '));
    EXPECT_EQ(sampleToken(shot, withDir), QStringLiteral("截图7: /home/u/yendar/shots/20250303-091230-7.png "));

    const Status on = Status::connected(QStringLiteral("u"));
    Server second = withDir;
    // A new id keeps the two servers apart in the status table, which is keyed by id.
    second.id = QUuid::createUuid();
    QHash<QUuid, Status> status{{second.id, on}, {noDir.id, Status::unknown()}};
    // The unconnected server stands first in the list, so taking the first entry without looking
    // at its status would fail.
    EXPECT_EQ(connectedServer({noDir, second}, status)->id, second.id);
    // An unknown status does not count as connected, and an empty list gives no server either.
    EXPECT_FALSE(connectedServer({noDir}, status));
    EXPECT_FALSE(connectedServer({}, status));
}

TEST(OnboardingModelTest, StepTextsNameTheConnectedServerTheTypingModeAndTheShotsUploads)
{
    Server server;
    server.name = QStringLiteral("gpu-01");
    server.host = QStringLiteral("10.0.0.5");
    server.user = QStringLiteral("yd");
    server.remoteDir = QStringLiteral("~/yendar");
    // The absolute folder is not known yet, so the folder is named as it was configured; once
    // known, the absolute one replaces it.
    EXPECT_EQ(connectedLine(server), QStringLiteral("已连接 yd@10.0.0.5，服务器端已准备好（目录 ~/yendar）"));
    server.setup.remoteDirAbsolute = QStringLiteral("/home/yd/yendar");
    server.user.reset();
    // With no user set, nothing stands before the @.
    EXPECT_EQ(connectedLine(server), QStringLiteral("已连接 @10.0.0.5，服务器端已准备好（目录 /home/yd/yendar）"));

    Settings settings;
    const QString consent = QStringLiteral("第一次粘贴时桌面会弹出「远程桌面」请求");
    // No line at all, rather than an empty one, while typing is not ready.
    EXPECT_EQ(accessibilityDoneLine(settings, false, {}), std::nullopt);
    EXPECT_EQ(accessibilityDoneLine(settings, true, {}), QStringLiteral("授权已开启，按 Alt+Super+3 可以直接把路径打进终端了。"));
    EXPECT_TRUE(accessibilityExplanation(settings, {}).contains(QStringLiteral("XTEST")));
    // Where the desktop decides, its own line stands for the X11 check, asked or not.
    EXPECT_EQ(accessibilityDoneLine(settings, true, consent), consent);
    EXPECT_EQ(accessibilityDoneLine(settings, false, consent), std::nullopt);
    EXPECT_EQ(accessibilityExplanation(settings, consent), consent);
    // This mode needs no permission, so its line wins over the desktop's own: the loop gets the
    // same answer with and without one.
    settings.pasteMode = PasteMode::zeroPermission;
    for (const QString& desktop : {QString(), consent}) {
        EXPECT_EQ(accessibilityDoneLine(settings, true, desktop),
                  QStringLiteral("已选零权限模式：按 Alt+Super+3 只把路径复制到剪贴板，你再 Ctrl+Shift+V。不要权限。"));
    }

    // The servers below are copies that each change what their case is about. Each needs its own
    // id, because the shot's uploads are looked up by it.
    Server done = server;
    done.id = QUuid::createUuid();
    done.name = QStringLiteral("A");
    done.setup.keyInstalled = true;
    Server failed = done;
    failed.id = QUuid::createUuid();
    failed.name = QStringLiteral("B");
    Server skipped = done;
    skipped.id = QUuid::createUuid();
    skipped.name = QStringLiteral("C");
    skipped.enabled = false;
    // This one gets no upload entry below, unlike the others.
    Server none = done;
    none.id = QUuid::createUuid();
    none.name = QStringLiteral("D");
    Server keyless = done;
    keyless.id = QUuid::createUuid();
    keyless.name = QStringLiteral("E");
    keyless.setup.keyInstalled = false;
    Shot shot;
    shot.n = 3;
    shot.w = 1280;
    shot.h = 800;
    // The uploads are keyed by the id as Json::uuidText writes it; another spelling of the same id
    // would not be found.
    shot.uploads.insert(Json::uuidText(done.id), Upload{Upload::State::done, {}, {}, {}});
    shot.uploads.insert(Json::uuidText(failed.id), Upload{Upload::State::failed, {}, QStringLiteral("x"), {}});
    shot.uploads.insert(Json::uuidText(skipped.id), Upload{Upload::State::skipped, {}, {}, {}});
    shot.uploads.insert(Json::uuidText(keyless.id), Upload{Upload::State::done, {}, {}, {}});
    EXPECT_EQ(shotLine(shot), QStringLiteral("图已截到：截图3  1280×800"));
    // Five servers give four lines, in the order of the list. E is left out for want of an
    // installed key, although its upload is done. C is listed though disabled, and a skipped
    // upload and a missing one both read as still in transfer.
    EXPECT_EQ(shotServerLines(shot, {done, failed, skipped, none, keyless}),
              (QStringList{"A：已传 ✅", "B：失败 ❌", "C：传输中 ⏳", "D：传输中 ⏳"}));

    // The only markup of step 4 is the bold span; the hotkey inside it is escaped.
    settings.hotkeyPaste = QStringLiteral("⌃⇧9");
    EXPECT_EQ(useLineRichText(settings),
              QStringLiteral("打开终端，ssh 到这台服务器，开 Claude Code / Codex / Gemini CLI，在输入框里按 <b>Ctrl+Shift+9</b>，就会打进去："));
    // An unreadable panel hotkey falls back to its own default, Alt+Super+4, not to that of the
    // paste hotkey.
    settings.hotkeyPanel = QStringLiteral("<i>");
    EXPECT_TRUE(menuText(settings).contains(QStringLiteral("（或按 Alt+Super+4）")));
    EXPECT_FALSE(menuText(settings).contains(QStringLiteral("<i>")));
}

// The paste step names the key the user presses on this desktop: the one the portal's desktop
// registered, else the stored one; where no key reaches a native window, that it copies.
TEST(OnboardingModelTest, ThePasteStepNamesThisDesktopsKeyAndWhetherItOnlyCopies)
{
    using Route = DesktopHotkeys::Route;
    using Progress = DesktopHotkeys::Progress;
    // Left at the defaults, so Alt+Super+3 in a row means that the stored hotkey was used.
    Settings settings;
    const QString types = QStringLiteral("打开终端，ssh 到这台服务器，开 Claude Code / Codex / Gemini CLI，在输入框里按 <b>%1</b>，就会打进去：");
    const QString copies = QStringLiteral("打开终端，ssh 到这台服务器，开 Claude Code / Codex / Gemini CLI，按 <b>%1</b> 把路径复制下来，"
                                          "再在输入框里按 Ctrl+Shift+V 粘进去：");
    // The portal's trigger is named only when the portal has finished and gave one that isn't
    // empty. While it is still waiting, or left the key unassigned, the stored hotkey stands. A
    // trigger is escaped before it goes inside the bold span, so its own markup shows as plain
    // characters.
    const struct {
        const char* road;
        DesktopHotkeys::Status desktop;
        // Chooses between the two sentences, apart from which key is named: typed straight in, or
        // copied and then pasted by hand.
        bool copyOnly;
        QString line;
    } roads[] = {
        {"X11", {}, false, types.arg(QStringLiteral("Alt+Super+3"))},
        {"the portal holds it", {Route::portal, Progress::done, {{1, QStringLiteral("Meta+Alt+3")}}, {}, {}}, false,
         types.arg(QStringLiteral("Meta+Alt+3"))},
        {"the portal still asked", {Route::portal, Progress::waiting, {}, {}, {}}, false, types.arg(QStringLiteral("Alt+Super+3"))},
        {"the portal left it unassigned", {Route::portal, Progress::done, {{1, QString()}}, {}, {}}, false,
         types.arg(QStringLiteral("Alt+Super+3"))},
        {"a trigger with markup stays text", {Route::portal, Progress::done, {{1, QStringLiteral("<b>&")}}, {}, {}}, false,
         types.arg(QStringLiteral("&lt;b&gt;&amp;"))},
        {"sway", {Route::swayConfig, Progress::notYet, {}, {}, {}}, false, types.arg(QStringLiteral("Alt+Super+3"))},
        {"GNOME without its portal, copy only", {Route::gnomeKeybinding, Progress::done, {}, QStringLiteral("<Alt><Super>3"), {}},
         true, copies.arg(QStringLiteral("Alt+Super+3"))},
    };
    // The row's name is printed on a failure, as the loop gives no other sign of which one it was.
    for (const auto& r : roads)
        EXPECT_EQ(useLineRichText(settings, r.desktop, r.copyOnly), r.line) << r.road;
}
