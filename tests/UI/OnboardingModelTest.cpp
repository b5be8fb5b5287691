// The onboarding's steps follow the live state: the eight combinations of connected, typing
// ready and a shot taken give each step's marks, the step the list scrolls to and the footer;
// the header names the paste hotkey; step 4's sample token keeps its default form.
#include "UI/OnboardingModel.h"

#include "fixtures/QtPrinters.h"

#include <gtest/gtest.h>

using namespace OnboardingModel;

TEST(OnboardingModelTest, EightCombinationsGiveTheMarksTheCurrentStepAndTheFooter)
{
    struct Case {
        Facts facts;
        QString done;   // one character a step: 1 done, 0 not
        QString active; // the same for active
        int current;
        bool finishes;
    };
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
        const std::string what = std::to_string(c.facts.connected) + std::to_string(c.facts.accessibility)
                                 + std::to_string(c.facts.hasShot);
        EXPECT_EQ(done, c.done) << what;
        EXPECT_EQ(active, c.active) << what;
        EXPECT_EQ(currentStep(c.facts), c.current) << what;
        const Footer f = footer(c.facts);
        EXPECT_EQ(f.finishes, c.finishes) << what;
        EXPECT_EQ(f.button, c.finishes ? QStringLiteral("知道了，开始用") : QStringLiteral("稍后再说")) << what;
        EXPECT_EQ(f.text, c.finishes ? QStringLiteral("都好了。点「知道了」开始用，这个窗口不会再出现。")
                                     : QStringLiteral("按顺序做，做好一步会自动打勾；关掉这个窗口下次打开 Yendar 还会出现。"))
            << what;
    }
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
    const QString before = QStringLiteral("截图 Ctrl+C → 自动传到你的服务器 → 终端里按 ");
    const QString after = QStringLiteral(" 粘路径给 AI 看。下面五步走完就能用，每步做好会自动打勾。");
    settings.hotkeyPaste = QStringLiteral("⌃⇧9");
    EXPECT_EQ(headerLine(settings), before + QStringLiteral("Ctrl+Shift+9") + after);
    settings.hotkeyPaste = QStringLiteral("<b>x</b>");
    EXPECT_EQ(headerLine(settings), before + QStringLiteral("Alt+Super+3") + after);
}

TEST(OnboardingModelTest, TheSampleTokenKeepsItsDefaultForm)
{
    Server withDir;
    withDir.name = QStringLiteral("A");
    withDir.setup.keyInstalled = true;
    withDir.setup.remoteDirAbsolute = QStringLiteral("/home/u/yendar");
    Server noDir = withDir;
    noDir.setup.remoteDirAbsolute.reset();
    Shot shot;
    shot.n = 7;
    shot.name = QStringLiteral("20250303-091230-7.png");
    const QString sample = QStringLiteral("/home/yd/yendar/shots/20261017-153012-1.png");

    EXPECT_EQ(sampleToken(std::nullopt, std::nullopt), QStringLiteral("截图1: ") + sample + QLatin1Char(' '));
    EXPECT_EQ(sampleToken(shot, std::nullopt), QStringLiteral("截图7: ") + sample + QLatin1Char(' '));
    EXPECT_EQ(sampleToken(shot, noDir), QStringLiteral("截图7: ") + sample + QLatin1Char(' '));
    EXPECT_EQ(sampleToken(shot, withDir), QStringLiteral("截图7: /home/u/yendar/shots/20250303-091230-7.png "));

    const Status on = Status::connected(QStringLiteral("u"));
    Server second = withDir;
    second.id = QUuid::createUuid();
    QHash<QUuid, Status> status{{second.id, on}, {noDir.id, Status::unknown()}};
    EXPECT_EQ(connectedServer({noDir, second}, status)->id, second.id);
    EXPECT_FALSE(connectedServer({noDir}, status));
    EXPECT_FALSE(connectedServer({}, status));
}
