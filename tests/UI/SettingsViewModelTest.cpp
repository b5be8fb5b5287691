// The settings window's view models, from tables: editor lists, the two checked fields, the
// steppers at their ends, the pickers, the recorder's decisions and the about page's texts.
#include "UI/Settings/AboutPageModel.h"
#include "UI/Settings/HotkeyRecorderModel.h"
#include "UI/Settings/SettingsViewModel.h"

#include "Core/HotkeySpec.h"
#include "Storage/Server.h"

#include "fixtures/QtPrinters.h"

#include <QDir>

#include <gtest/gtest.h>

#include <limits>

namespace VM = SettingsViewModel;
using Stepper = VM::Stepper;

// A break is any of line feed, carriage return, both together, vertical tab, form feed, U+0085,
// U+2028 and U+2029. Blanks are cut at the ends of a line only, so "in side" stays whole, and
// duplicates are kept.
TEST(SettingsViewModel, LinesSplitAtEveryBreakCutBlanksAndDropEmptyLines)
{
    const struct {
        QString text;
        QStringList want;
    } cases[] = {
        {"com.apple.Terminal\n\n  com.googlecode.iterm2  \n", {"com.apple.Terminal", "com.googlecode.iterm2"}},
        {"com.apple.Terminal\r\n\r\n  com.googlecode.iterm2  \r\n", {"com.apple.Terminal", "com.googlecode.iterm2"}},
        {"a\rb\vc\fd", {"a", "b", "c", "d"}},
        {QString("a") + QChar(0x85) + "b" + QChar(0x2028) + "c" + QChar(0x2029) + "d", {"a", "b", "c", "d"}},
        {"\t x\u3000\u00a0\n \t \n", {"x"}},
        {"", {}},
        {"\n\n\r\n", {}},
        {"dup\ndup", {"dup", "dup"}},
        {"in side", {"in side"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VM::lines(c.text), c.want) << c.text.toStdString();
    // Joining and splitting again gives the same list, so an unedited editor text does not change
    // the setting.
    EXPECT_EQ(VM::lines(VM::joined({"a", "b"})), QStringList({"a", "b"}));
}

// Both placeholders are needed, in either order. Nothing is trimmed, since the blank at the end of
// "截图%d: %s " parts the path from what is typed next. No value means that the text is refused and
// must not be stored.
TEST(SettingsViewModel, TokenCommitNeedsBothPlaceholdersRefusesControlCharactersAndKeepsBlanks)
{
    const struct {
        QString buffer;
        std::optional<QString> want;
    } cases[] = {
        {"截图%d: %s ", QString("截图%d: %s ")},
        {"%s then %d", QString("%s then %d")},
        {"截图%d", std::nullopt},
        {"%s", std::nullopt},
        {"", std::nullopt},
        {"  %d%s  ", QString("  %d%s  ")},
        // A control character is a key in the terminal: a line feed is Enter.
        {"%d %s\n", std::nullopt},
        {"%d\t%s", std::nullopt},
        {"%d\r%s", std::nullopt},
        {QStringLiteral("%d\u007f%s"), std::nullopt},
        {QStringLiteral("%d\u0085%s"), std::nullopt},
        {QStringLiteral("%d\u3000%s"), QStringLiteral("%d\u3000%s")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VM::committedToken(c.buffer), c.want) << c.buffer.toStdString();
}

// Outer blanks, U+3000 included, are cut first and the rest is checked: "  ~/shots  " becomes
// "~/shots", but a blank inside, as in "~/my shots", refuses the whole path.
TEST(SettingsViewModel, RemoteDirectoryCommitCutsBlanksAndUsesTheServerScriptsCheck)
{
    const struct {
        QString buffer;
        std::optional<QString> want;
    } cases[] = {
        {"~/yendar", QString("~/yendar")},
        {"  ~/shots  ", QString("~/shots")},
        {"\u3000~/shots\t", QString("~/shots")},
        {"\t/srv/yendar\u3000", QString("/srv/yendar")},
        {"~/my shots", std::nullopt},
        {"~/my\tshots", std::nullopt},
        {"shots", std::nullopt},
        {"~", std::nullopt},
        {"~/", std::nullopt},
        {"/", std::nullopt},            // no folder below the root: the scripts refuse it
        {"~/a/../b", std::nullopt},
        {"~/$(reboot)", std::nullopt},
        {"~/a;b", std::nullopt},
        {"~/yendar\n", std::nullopt},   // a line break is not a blank
    };
    for (const auto& c : cases)
        EXPECT_EQ(VM::committedRemoteDir(c.buffer), c.want) << c.buffer.toStdString();
}

namespace {

// Presses one stepper button up to the given number of times. The list starts with the first value
// and ends early when a step is refused, so {24, 1} for three presses means that the second was
// refused.
QList<qint64> walk(Stepper stepper, qint64 from, int direction, int steps)
{
    QList<qint64> out{from};
    for (int i = 0; i < steps; ++i) {
        const std::optional<qint64> next = VM::stepped(stepper, out.last(), direction);
        if (!next)
            break;
        out << *next;
    }
    return out;
}

} // namespace

// A step is added first and then held to the range: 1 + 50 gives 51, but -7 + 50 gives 43, which
// is raised to 50. A step that would lead further out of the range, or against its end, is
// refused.
TEST(SettingsViewModel, SteppersStopAtTheirRangeEnds)
{
    // The hours change their step at 24: below it one hour, from there on 24. So 23 goes up to 24
    // and then 48, and 30 goes down to 6 and then 5.
    const struct {
        Stepper stepper;
        qint64 from;
        int direction;
        int steps;
        QList<qint64> want;
    } cases[] = {
        {Stepper::keepHours, 23, +1, 2, {23, 24, 48}},
        {Stepper::keepHours, 48, -1, 1, {48, 24}},
        // From a day on the step is a day either way; down from 24 it stops at the floor.
        {Stepper::keepHours, 24, -1, 3, {24, 1}},
        {Stepper::keepHours, 72, -1, 5, {72, 48, 24, 1}},
        {Stepper::keepHours, 30, -1, 2, {30, 6, 5}}, // set elsewhere between whole days
        {Stepper::keepHours, 30, +1, 1, {30, 54}},
        {Stepper::keepHours, 5000, -1, 1, {5000, 720}},
        {Stepper::keepHours, 5000, +1, 1, {5000}},
        {Stepper::keepHours, 1, -1, 3, {1}},
        {Stepper::keepHours, 696, +1, 3, {696, 720}},
        {Stepper::keepHours, 700, +1, 3, {700, 720}},
        {Stepper::keepHours, 1, +1, 2, {1, 2, 3}},
        {Stepper::shotBytes, 1'500'000, +1, 1, {1'500'000, 2'500'000}},
        {Stepper::shotBytes, 1'500'000, -1, 3, {1'500'000, 1'000'000}},
        {Stepper::shotBytes, 8'000'000, +1, 1, {8'000'000}},
        {Stepper::dailyLimit, 1950, +1, 3, {1950, 2000}},
        {Stepper::dailyLimit, 50, -1, 1, {50}},
        {Stepper::dailyLimit, 3000, +1, 1, {3000}},   // set elsewhere above the range: not lowered by +
        {Stepper::dailyLimit, 3000, -1, 1, {3000, 2000}},
        {Stepper::dirBytes, 50'000'000, -1, 1, {50'000'000}},
        {Stepper::dirBytes, 1'950'000'000, +1, 2, {1'950'000'000, 2'000'000'000}},
        // Values settings.json may hold, far outside the page's ranges.
        {Stepper::dailyLimit, 1, +1, 2, {1, 51, 101}},
        {Stepper::dailyLimit, 1, -1, 1, {1}},
        {Stepper::dailyLimit, -7, +1, 1, {-7, 50}},
        {Stepper::shotBytes, std::numeric_limits<qint64>::max(), +1, 1, {std::numeric_limits<qint64>::max()}},
        {Stepper::shotBytes, std::numeric_limits<qint64>::max(), -1, 1, {std::numeric_limits<qint64>::max(), 8'000'000}},
        {Stepper::shotBytes, std::numeric_limits<qint64>::min(), -1, 1, {std::numeric_limits<qint64>::min()}},
        {Stepper::shotBytes, std::numeric_limits<qint64>::min(), +1, 1, {std::numeric_limits<qint64>::min(), 1'000'000}},
    };
    // The largest and smallest qint64 are in the table because a plain sum would overflow there,
    // which is undefined for signed numbers.
    for (const auto& c : cases)
        EXPECT_EQ(walk(c.stepper, c.from, c.direction, c.steps), c.want)
            << int(c.stepper) << " from " << c.from << " dir " << c.direction;
}

// A megabyte is 1,000,000 bytes here and the rest is dropped, so 1,500,000 reads as 1 MB.
TEST(SettingsViewModel, StepperTextsDivideMegabytesDownward)
{
    EXPECT_EQ(VM::text(Stepper::shotBytes, 1'500'000), "单张上限：1 MB");
    EXPECT_EQ(VM::text(Stepper::shotBytes, 5'000'000), "单张上限：5 MB");
    EXPECT_EQ(VM::text(Stepper::dailyLimit, 500), "每天最多：500 张");
    EXPECT_EQ(VM::text(Stepper::keepHours, 24), "保留：24 小时");
    EXPECT_EQ(VM::text(Stepper::dirBytes, 200'000'000), "本地/服务器各最多：200 MB");
    Settings s;
    // Writes each stepper's minimum and reads it back, so a stepper whose setter and getter use
    // different fields is caught.
    for (Stepper stepper : VM::steppers) {
        VM::setValue(s, stepper, VM::minimum(stepper));
        EXPECT_EQ(VM::value(s, stepper), VM::minimum(stepper));
    }
}

TEST(SettingsViewModel, PickersMapValuesAndTheNoneEntry)
{
    // The page's four options, and a value set by hand listed in its place by size.
    const auto texts = [](int value) {
        // Collects only the texts; the values behind them are checked in the loop below.
        QStringList out;
        for (const VM::Option& option : VM::longSideOptions(value))
            out << option.text;
        return out;
    };
    const QStringList page{"不压缩", "1600 px", "2560 px（推荐）", "3200 px"};
    // A value outside the page's own four is slotted in by size: 2000 lands between 1600 and 2560
    // at index 2, 800 at index 1, and 5000 at the end. Without that the picker would have nothing
    // to select for it.
    const struct {
        int value;
        QStringList options;
        int index;
    } sides[] = {
        {2560, page, 2},
        {0, page, 0},
        {3200, page, 3},
        {-1, page, 0}, // 0 or less scales nothing
        {2000, {"不压缩", "1600 px", "2000 px", "2560 px（推荐）", "3200 px"}, 2},
        {800, {"不压缩", "800 px", "1600 px", "2560 px（推荐）", "3200 px"}, 1},
        {5000, {"不压缩", "1600 px", "2560 px（推荐）", "3200 px", "5000 px"}, 4},
    };
    for (const auto& c : sides) {
        EXPECT_EQ(texts(c.value), c.options) << c.value;
        EXPECT_EQ(VM::longSideIndex(VM::longSideOptions(c.value), c.value), c.index) << c.value;
        // The chosen entry must carry the stored value itself; only negative values change, so -1
        // selects the entry with 0.
        EXPECT_EQ(VM::longSideOptions(c.value)[c.index].value, std::max(c.value, 0)) << c.value;
    }
    // A value missing from the given options gives -1, not the nearest entry.
    EXPECT_EQ(VM::longSideIndex(VM::longSideOptions(2560), 2000), -1);
    Server a;
    a.name = "alpha";
    Server b;
    b.name = "beta";
    // The null id leads the list and stands for "no fixed server"; the servers follow in their own
    // order.
    const QList<VM::ServerEntry> entries = VM::serverEntries({a, b});
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0], (VM::ServerEntry{QUuid(), "列表第一台"}));
    EXPECT_EQ(entries[1], (VM::ServerEntry{a.id, "alpha"}));
    EXPECT_EQ(entries[2], (VM::ServerEntry{b.id, "beta"}));

    // An id whose server is no longer listed is passed on as it is. Turning it into the null id
    // would silently switch the setting to the first server.
    const QUuid gone = QUuid::createUuid();
    const struct {
        std::optional<QUuid> stored;
        QUuid shown;
    } shown[] = {{std::nullopt, QUuid()}, {a.id, a.id}, {gone, gone}};
    for (const auto& c : shown)
        EXPECT_EQ(VM::shownServer(c.stored), c.shown);
    // The way back: the null id is stored as no value, any other id as itself.
    EXPECT_EQ(VM::storedServer(QUuid()), std::nullopt);
    EXPECT_EQ(VM::storedServer(QUuid("{00000000-0000-0000-0000-000000000000}")), std::nullopt);
    EXPECT_EQ(VM::storedServer(b.id), std::optional<QUuid>(b.id));
}

TEST(SettingsViewModel, WhitelistCaptionNamesThePasteHotkeyInLinuxNames)
{
    Settings s;
    EXPECT_EQ(VM::whitelistCaption(s), "终端白名单（窗口类名 WM_CLASS，一行一个；只在这些 app 前台时 Alt+Super+3 才生效）");
    s.hotkeyPaste = "⌃⇧F5";
    EXPECT_TRUE(VM::whitelistCaption(s).contains(" Ctrl+Shift+F5 "));
    // A stored text that is no hotkey shows the default, the same as if nothing had been changed.
    s.hotkeyPaste = "garbage";
    EXPECT_TRUE(VM::whitelistCaption(s).contains(" Alt+Super+3 "));
    // The mode's text must not fall back on the glyphs in which hotkeys are stored.
    EXPECT_FALSE(VM::pasteModeText(PasteMode::zeroPermission).contains(u'⌘'));
}

// One combination cannot be both hotkeys: the recorder refuses the other one's, however its
// glyphs are written, and an other hotkey that is no hotkey stands for its default.
TEST(HotkeyRecorderModel, TheOtherHotkeysCombinationIsRefused)
{
    using A = HotkeyRecorderModel::Action;
    using R = HotkeyRecorderModel::Refusal;
    using K = HotkeyCenter::Key;
    // Qt reports the Super key as MetaModifier on Linux; it is the ⌘ in the stored texts.
    const auto alt = Qt::AltModifier, super = Qt::MetaModifier, ctrl = Qt::ControlModifier;
    // The column "other" is the stored text of the hotkey not being recorded. With "not a key"
    // there, recording paste still refuses Alt+Super+4, the panel's default, and recording the
    // panel refuses Alt+Super+3. The last two rows show that a combination the other does not use
    // is stored.
    const struct {
        K recording;
        QString other;
        quint32 keysym;
        Qt::KeyboardModifiers modifiers;
        HotkeyRecorderModel::Reaction want;
    } cases[] = {
        {K::panel, "⌥⌘3", '3', alt | super, {A::refuse, {}, R::usedByOtherKey}},
        {K::panel, "⌘⌥3", '3', alt | super, {A::refuse, {}, R::usedByOtherKey}},
        {K::paste, "⌥⌘4", '4', alt | super, {A::refuse, {}, R::usedByOtherKey}},
        {K::paste, "not a key", '4', alt | super, {A::refuse, {}, R::usedByOtherKey}},
        {K::panel, "not a key", '3', alt | super, {A::refuse, {}, R::usedByOtherKey}},
        {K::panel, "⌥⌘3", '3', ctrl | alt, {A::store, "⌃⌥3"}},
        {K::paste, "⌥⌘4", '3', alt | super, {A::store, "⌥⌘3"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HotkeyRecorderModel::react(c.keysym, c.modifiers, c.recording, c.other), c.want)
            << c.other.toStdString();
    // The hint names the hotkey that already has the combination, so recording the panel's names
    // the paste one.
    EXPECT_EQ(HotkeyRecorderModel::hint(R::usedByOtherKey, K::panel), "「粘贴截图路径」已经用了这个组合，换一个");
    Settings settings;
    // One unusable and one good hotkey: the lines below name the default for the first and the
    // stored combination for the second.
    settings.hotkeyPaste = "nonsense";
    settings.hotkeyPanel = "⌃⇧F5";
    EXPECT_EQ(HotkeyRecorderModel::failureLine(K::paste, HotkeyCenter::Failure::takenElsewhere, settings),
              "「粘贴截图路径」的 Alt+Super+3 没生效：别的程序占用了这个组合。到 设置 → 快捷键 点「改…」换一个。");
    EXPECT_EQ(HotkeyRecorderModel::failureLine(K::panel, HotkeyCenter::Failure::usedByOtherKey, settings),
              "「打开 / 关闭面板」的 Ctrl+Shift+F5 没生效：「粘贴截图路径」也是这个组合。到 设置 → 快捷键 点「改…」换一个。");
    EXPECT_EQ(HotkeyRecorderModel::failureLine(K::panel, HotkeyCenter::Failure::notOnKeyboard, settings),
              "「打开 / 关闭面板」的 Ctrl+Shift+F5 没生效：当前键盘布局按不出这个组合。到 设置 → 快捷键 点「改…」换一个。");
}

// A key is stored only with a modifier other than Shift, and only if it has a name in the hotkey
// table. Modifiers pressed alone are ignored, so the recorder keeps waiting without a complaint
// while a chord is being built up.
TEST(HotkeyRecorderModel, KeyPressesFromTheirUnshiftedKeysym)
{
    using A = HotkeyRecorderModel::Action;
    const auto ctrl = Qt::ControlModifier, alt = Qt::AltModifier, shift = Qt::ShiftModifier, super = Qt::MetaModifier;
    // The stored glyphs come in the fixed order ⌃⌥⇧⌘ however the modifiers were given, and letters
    // are stored in upper case from either keysym. The last two rows stop with no modifier and
    // with all four, so the key that ends a recording can never become a hotkey.
    const struct {
        quint32 keysym;
        Qt::KeyboardModifiers modifiers;
        HotkeyRecorderModel::Reaction want;
    } cases[] = {
        {'3', super | alt, {A::store, "⌥⌘3"}},
        {'3', alt | super | shift, {A::store, "⌥⇧⌘3"}},      // Shift+3 is still the 3 key
        {0xffc2, ctrl | shift, {A::store, "⌃⇧F5"}},
        {'a', alt | super, {A::store, "⌥⌘A"}},
        {'A', alt | super, {A::store, "⌥⌘A"}},
        {0xffe1, shift, {A::ignore, {}}},                     // Shift alone
        {0xffe3, ctrl, {A::ignore, {}}},                      // Control alone
        {0xffeb, super, {A::ignore, {}}},                     // Super alone
        {'3', shift, {A::refuse, {}}},
        {'3', {}, {A::refuse, {}}},
        {0xffb3, ctrl | alt, {A::refuse, {}}},                // keypad 3
        {0xff9b, ctrl | alt, {A::refuse, {}}},                // keypad 3 without NumLock (KP_Next)
        {0xffca, ctrl | alt, {A::refuse, {}}},                // F13
        {' ', ctrl | alt, {A::refuse, {}}},
        {0xff0d, ctrl | alt, {A::refuse, {}}},                // Return
        {0xff09, ctrl | alt, {A::refuse, {}}},                // Tab
        {0xff51, ctrl | alt, {A::refuse, {}}},                // Left
        {',', ctrl | alt, {A::refuse, {}}},
        {0xff1b, {}, {A::stop, {}}},
        {0xff1b, ctrl | alt | super | shift, {A::stop, {}}},
    };
    // The other hotkey is "⌃⌥9", which no row presses, so a refusal here always comes from the key
    // itself.
    for (const auto& c : cases)
        EXPECT_EQ(HotkeyRecorderModel::react(c.keysym, c.modifiers, HotkeyCenter::Key::paste, "⌃⌥9"), c.want)
            << std::hex << c.keysym;
    // Every table key is reachable.
    for (const HotkeySpec::KeyName& key : HotkeySpec::keyCodes) {
        // Works the keysym out from the name: a single character is its own lower-case code, and a
        // function key counts up from 0xffbe for F1, so F5 gives 0xffbe + 5 - 1 = 0xffc2, the
        // value in the table above.
        const quint32 sym = key.name.size() == 1 ? quint32(key.name[0].toLower().unicode())
                                                 : 0xffbe + key.name.mid(1).toUInt() - 1;
        EXPECT_EQ(HotkeyRecorderModel::keyName(sym), std::optional<QStringView>(key.name)) << key.name.toString().toStdString();
    }
}

TEST(AboutPageModel, PromisesNameTheSettingsAndNothingThisBuildDoesNotDo)
{
    Settings s;
    // None of these may be replaced by a fixed text: the fourth promise has to follow the
    // settings, and the check for "24 小时" catches one that was written in by hand.
    s.keepHours = 48;
    s.maxDirBytes = 500'000'000;
    s.maxShotBytes = 3'000'000;
    const QStringList promises = AboutPageModel::promises(s);
    // Stops the test on a wrong count, since the loop and the checks below index up to 4.
    ASSERT_EQ(promises.size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(promises[i].startsWith(QString::number(i + 1) + ". ")) << i;
    EXPECT_TRUE(promises[0].contains("智能模式"));
    EXPECT_TRUE(promises[3].contains("48 小时 / 500MB，单张不超过 3MB"));
    EXPECT_FALSE(promises[3].contains("24 小时"));
    // Claims the page must not make for this build; they are looked for in all the promises joined
    // together.
    for (const char* untrue : {"公证", "零第三方依赖", "代码签名", "苹果"})
        EXPECT_FALSE(promises.join("").contains(QString::fromUtf8(untrue))) << untrue;
    EXPECT_TRUE(promises[4].contains("SHA-256"));
    EXPECT_TRUE(promises[4].contains("构建号"));
    EXPECT_FALSE(AboutPageModel::footer().contains("零第三方依赖"));

    // A directory below the home folder is shown with "~", so the full home path goes in and the
    // short form is expected.
    const QString text = AboutPageModel::uninstall(QDir::homePath() + "/.local/share/Yendar");
    for (const char* named : {"~/.local/share/Yendar", "~/.config/autostart/com.yendar.app.desktop",
                              "com.yendar.app.keepalive.service", "authorized_keys"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(named))) << named;
    // Words from a macOS uninstall guide, which would send a Linux user to places that do not
    // exist.
    for (const char* untrue : {"Library", "Mac", "应用程序", ".command"})
        EXPECT_FALSE(text.contains(QString::fromUtf8(untrue))) << untrue;
    // Outside the home folder there is nothing to shorten, and the path appears whole.
    EXPECT_TRUE(AboutPageModel::uninstall("/data/y").contains("/data/y"));
}
