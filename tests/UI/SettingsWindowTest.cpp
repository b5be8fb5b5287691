// The settings window over a real application state in a temporary data directory: loading
// and outside changes never write settings.json, each user action writes it once, the two
// checked fields, the keep-alive switch, and the key recorder, after every way of stopping
// which both hotkeys are bound again.
#include "App/AppStateKit.h"
#include "App/SettingsHost.h"

#include "Paste/HotkeyCenter.h"
#include "Platform/AppInfo.h"
#include "UI/Settings/AboutPage.h"
#include "UI/Settings/BehaviorPage.h"
#include "UI/Settings/HotkeyPage.h"
#include "UI/Settings/SettingsWindow.h"
#include "UI/Common/Stepper.h"
#include "Updates/Updater.h"

#include "fixtures/FileWrites.h"
#include "fixtures/QtPrinters.h"
#include "fixtures/ChildNamed.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace AppStateKit;
using Key = HotkeyCenter::Key;

namespace {

constexpr quint32 scanOf3 = 12; // the X key code of the 3 key on a PC keyboard

void pressReturn(QWidget* widget)
{
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(widget, &down);
}

// Typed as the keyboard would: the field counts as edited.
void type(QWidget* widget, const QString& text)
{
    QKeyEvent down(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &down);
}

// A label's text as people read it: without the word joiners and no-break spaces that keep
// its lines from breaking anywhere.
QString readable(QString text)
{
    return text.remove(QChar(0x2060)).replace(QChar(0x00A0), QLatin1Char(' '));
}

void leave(QWidget* widget)
{
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(widget, &out);
}

struct Fixture {
    World world;
    QStringList opened;
    std::unique_ptr<SettingsHost> host;
    std::unique_ptr<SettingsWindow> window;
    std::unique_ptr<FileWrites> writes;

    // launchApplies: runs as if from its install folder, so the launch items are switched.
    explicit Fixture(bool installHotkeys = true, bool launchApplies = false)
        : world({makeServer("A")}, launchApplies)
    {
        if (installHotkeys)
            world.core->hotkeys.install(world.core->settings.settings());
        QDir().mkpath(world.data);
        writes = std::make_unique<FileWrites>(world.data, QStringLiteral("settings.json"));
        host = std::make_unique<SettingsHost>(world.settingsParts(
            AppInfo::version(), AppInfo::build(),
            // Shift+3 arrives as numbersign; the key itself is 3.
            [](quint32 scan, quint32 keysym) { return scan == scanOf3 ? quint32('3') : keysym; },
            [this](const QUrl& url) { opened << url.toLocalFile(); }));
        window = std::make_unique<SettingsWindow>(*host);
    }
    AppCore& core() { return *world.core; }
    template <typename T> T* child(const char* name) { return window->findChild<T*>(QString::fromLatin1(name)); }
    int settingsWrites()
    {
        QCoreApplication::processEvents();
        return writes->count();
    }
    bool bothBound()
    {
        return core().hotkeys.isRegistered(Key::paste) && core().hotkeys.isRegistered(Key::panel);
    }
    void press(int qtKey, Qt::KeyboardModifiers modifiers, quint32 keysym, quint32 scan = 0)
    {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QKeyEvent over(QEvent::ShortcutOverride, qtKey, modifiers, scan, keysym, 0);
        QApplication::sendEvent(target, &over);
        QKeyEvent down(QEvent::KeyPress, qtKey, modifiers, scan, keysym, 0);
        QApplication::sendEvent(target, &down);
    }
};

} // namespace

TEST(SettingsWindow, LoadingShowingAndOutsideChangesNeverWriteSettingsJson)
{
    Fixture f;
    ASSERT_TRUE(f.writes->isValid());
    f.window->present();
    for (int i : {1, 2, 0})
        childNamed<QTabWidget>(f.window, "tabs")->setCurrentIndex(i);
    EXPECT_EQ(f.settingsWrites(), 0) << "building, showing and switching tabs";

    // The registry changes: the picker follows without writing.
    Server renamed = f.world.server("A");
    renamed.name = "alpha";
    f.core().registry.update(renamed);
    auto* picker = f.child<QComboBox>("defaultServer");
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->itemText(1), "alpha");
    EXPECT_EQ(f.settingsWrites(), 0) << "a registry change";

    // A change made elsewhere is shown and written once, by whoever made it.
    Settings outside = f.core().settings.settings();
    outside.keepHours = 48;
    outside.pasteMode = PasteMode::zeroPermission;
    outside.maxShotBytes = 1'500'000;
    outside.defaultServerID = renamed.id;
    f.core().settings.set(outside);
    EXPECT_EQ(f.settingsWrites(), 1);
    EXPECT_EQ(f.child<Stepper>("stepper2")->text(), "保留：48 小时");
    EXPECT_EQ(f.child<Stepper>("stepper0")->text(), "单张上限：1 MB");
    EXPECT_TRUE(f.child<QAbstractButton>("pasteMode2")->isChecked());
    EXPECT_EQ(picker->currentIndex(), 1);

    // Each user action writes once.
    (f.child<Stepper>("stepper2")->findChild<QToolButton*>("stepDown"))->click();
    EXPECT_EQ(f.core().settings.settings().keepHours, 24);
    EXPECT_EQ(f.child<Stepper>("stepper2")->text(), "保留：24 小时");
    (f.child<Stepper>("stepper0")->findChild<QToolButton*>("stepUp"))->click();
    EXPECT_EQ(f.core().settings.settings().maxShotBytes, 2'500'000);
    EXPECT_EQ(f.settingsWrites(), 3);

    // Choosing "列表第一台" stores no default.
    picker->setCurrentIndex(0);
    Q_EMIT picker->activated(0);
    EXPECT_EQ(f.core().settings.settings().defaultServerID, std::nullopt);
    EXPECT_EQ(f.settingsWrites(), 4);

    // An editor stores its lines on each change.
    f.child<QPlainTextEdit>("terminals")->setPlainText("XTerm\r\n\r\n  kitty  \r\n");
    EXPECT_EQ(f.core().settings.settings().terminalClasses, QStringList({"XTerm", "kitty"}));
    EXPECT_EQ(f.settingsWrites(), 5);
}

// Return stores a field, and so does leaving it after typing; a refused text stays in its
// field with the reason under it, and nothing is written.
TEST(SettingsWindow, CheckedFieldsCommitOnReturnOrWhenLeftAndSayWhyTheyRefuse)
{
    Fixture f;
    f.window->present();
    auto* token = f.child<QLineEdit>("tokenFormat");
    auto* dir = f.child<QLineEdit>("defaultRemoteDir");
    auto* tokenWhy = f.child<QLabel>("tokenRefusal");
    auto* dirWhy = f.child<QLabel>("remoteDirRefusal");
    EXPECT_EQ(token->text(), "截图%d: %s ");
    EXPECT_EQ(dir->text(), "~/yendar");
    EXPECT_TRUE(tokenWhy->isHidden());

    token->setText("截图%d");
    pressReturn(token);
    EXPECT_EQ(token->text(), "截图%d") << "what was typed is not lost";
    EXPECT_FALSE(tokenWhy->isHidden());
    EXPECT_EQ(tokenWhy->text(), "没保存：标记格式要同时有 %d（编号）和 %s（路径）");
    token->setText("截图%d: %s\n");
    pressReturn(token);
    EXPECT_EQ(tokenWhy->text(), "没保存：标记格式里不能有换行、Tab 这类控制字符（换行会在终端里当回车）");
    dir->setText("~/my shots");
    pressReturn(dir);
    EXPECT_EQ(dir->text(), "~/my shots");
    EXPECT_FALSE(dirWhy->isHidden());
    dir->setText("/");
    pressReturn(dir);
    EXPECT_FALSE(dirWhy->isHidden());
    EXPECT_EQ(f.settingsWrites(), 0) << "refused values write nothing";
    EXPECT_EQ(f.core().settings.settings().tokenFormat, "截图%d: %s ");

    token->setText("%s 是 %d");
    pressReturn(token);
    EXPECT_EQ(f.core().settings.settings().tokenFormat, "%s 是 %d");
    EXPECT_TRUE(tokenWhy->isHidden());
    dir->setText(QStringLiteral("\u3000~/shots\t"));
    pressReturn(dir);
    EXPECT_EQ(f.core().settings.settings().defaultRemoteDir, "~/shots");
    EXPECT_EQ(f.core().registry.defaultRemoteDir(), "~/shots");
    EXPECT_EQ(dir->text(), QStringLiteral("\u3000~/shots\t")) << "the field keeps what was typed";
    EXPECT_TRUE(dirWhy->isHidden());
    EXPECT_EQ(f.settingsWrites(), 2);

    // Typed, then the focus goes elsewhere: stored, once.
    type(token, "!");
    leave(token);
    EXPECT_EQ(f.core().settings.settings().tokenFormat, "%s 是 %d!");
    dir->setText("~/pic");
    type(dir, "s");
    leave(dir);
    EXPECT_EQ(f.core().settings.settings().defaultRemoteDir, "~/pics");
    EXPECT_EQ(f.settingsWrites(), 4);
    leave(token);
    EXPECT_EQ(f.settingsWrites(), 4) << "leaving without an edit stores nothing";
    token->setText("截图");
    type(token, "N");
    leave(token);
    EXPECT_FALSE(tokenWhy->isHidden());
    EXPECT_EQ(f.settingsWrites(), 4);
    EXPECT_EQ(f.core().settings.settings().tokenFormat, "%s 是 %d!");

    // Changed without an edit of the user and not committed: dropped when the page comes into
    // view again, and so is the reason.
    token->setText("never %d");
    childNamed<QTabWidget>(f.window, "tabs")->setCurrentIndex(1);
    childNamed<QTabWidget>(f.window, "tabs")->setCurrentIndex(0);
    EXPECT_EQ(token->text(), "%s 是 %d!");
    EXPECT_EQ(dir->text(), "~/pics");
    EXPECT_TRUE(tokenWhy->isHidden());
    EXPECT_EQ(f.settingsWrites(), 4);
}

// The window names what this build does, never another platform's things.
TEST(SettingsWindow, ItsTextsNameNoOtherPlatformsThings)
{
    Fixture f;
    f.window->present();
    QStringList texts;
    for (const QLabel* label : f.window->findChildren<QLabel*>())
        texts << readable(label->text()) << label->toolTip();
    for (const QAbstractButton* button : f.window->findChildren<QAbstractButton*>())
        texts << button->text() << button->toolTip();
    ASSERT_GT(texts.size(), 20);
    for (const char* word : {"Mac", "bundle id", "登录项", "KeepAlive", "菜单栏", "iTerm", "launchd", "tccutil", "⌘", "系统设置"}) {
        for (const QString& text : std::as_const(texts))
            EXPECT_FALSE(text.contains(QString::fromUtf8(word))) << word << " in " << text.toStdString();
    }
}

TEST(SettingsWindow, KeepAliveSwitchDisablesTheLoginSwitch)
{
    Fixture f;
    f.window->present();
    auto* login = f.child<QCheckBox>("launchAtLogin");
    auto* keepAlive = f.child<QCheckBox>("keepAliveAgent");
    EXPECT_TRUE(login->isEnabled());
    (keepAlive)->click();
    EXPECT_TRUE(f.core().settings.settings().keepAliveAgent);
    EXPECT_FALSE(login->isEnabled());
    (keepAlive)->click();
    EXPECT_FALSE(f.core().settings.settings().keepAliveAgent);
    EXPECT_TRUE(login->isEnabled());
}

// Without a user manager the agent cannot come on: the box goes back, the reason shows under
// it, and the login item stays ticked and in place.
TEST(SettingsWindow, AKeepAliveThatCannotComeOnIsUntickedWithItsReason)
{
    Fixture f(true, true);
    f.world.launchItems.login = LaunchItems::State::enabled;
    f.world.launchItems.agentError = QStringLiteral("systemctl --user daemon-reload：Failed to connect to bus");
    f.window->present();
    auto* login = f.child<QCheckBox>("launchAtLogin");
    auto* keepAlive = f.child<QCheckBox>("keepAliveAgent");
    auto* failure = f.child<QLabel>("keepAliveFailure");
    ASSERT_TRUE(login->isChecked());
    EXPECT_FALSE(failure->isVisible());
    keepAlive->click();
    ASSERT_TRUE(waitUntil([&] { return !f.world.core->launch.busy(); }));
    EXPECT_FALSE(keepAlive->isChecked());
    EXPECT_TRUE(login->isChecked());
    EXPECT_TRUE(login->isEnabled());
    EXPECT_EQ(f.world.launchItems.login, LaunchItems::State::enabled);
    EXPECT_TRUE(failure->isVisible());
    EXPECT_EQ(failure->text(), QStringLiteral("没开成：systemctl --user daemon-reload：Failed to connect to bus"));

    f.world.launchItems.agentError.reset();
    keepAlive->click();
    ASSERT_TRUE(waitUntil([&] { return !f.world.core->launch.busy(); }));
    EXPECT_TRUE(keepAlive->isChecked());
    EXPECT_FALSE(failure->isVisible());
}

TEST(SettingsWindow, RecorderTakesOnlyUsableKeysAndBindsBothHotkeysAgainOnEveryWayOut)
{
    Fixture f;
    f.window->present();
    childNamed<QTabWidget>(f.window, "tabs")->setCurrentIndex(1);
    HotkeyRecorderRow* row = childNamed<HotkeyRecorderRow>(f.window, "pasteRow");
    ASSERT_TRUE(f.bothBound());

    row->start();
    EXPECT_FALSE(f.core().hotkeys.isRegistered(Key::paste));
    EXPECT_FALSE(f.core().hotkeys.isRegistered(Key::panel));

    const struct {
        const char* what;
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        quint32 keysym;
        bool hint;
    } refused[] = {
        {"Shift alone", Qt::Key_Shift, Qt::ShiftModifier, 0xffe1, false},
        {"keypad 3", Qt::Key_3, Qt::ControlModifier | Qt::AltModifier | Qt::KeypadModifier, 0xffb3, true},
        {"F13", Qt::Key_F13, Qt::ControlModifier | Qt::AltModifier, 0xffca, true},
        {"Space", Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier, ' ', true},
        {"Shift+3", Qt::Key_NumberSign, Qt::ShiftModifier, '#', true},
    };
    for (const auto& c : refused) {
        f.press(c.qtKey, c.modifiers, c.keysym);
        EXPECT_TRUE(row->isRecording()) << c.what;
        EXPECT_EQ(!row->hint().isEmpty(), c.hint) << c.what;
        EXPECT_FALSE(f.core().hotkeys.isRegistered(Key::paste)) << c.what;
    }
    EXPECT_EQ(row->hint(), "要带 Super/Ctrl/Alt，键只认数字、字母、F1～F12");
    EXPECT_EQ(f.settingsWrites(), 0);

    // Escape, modifiers held: stops, stores nothing, binds both, keeps the hint.
    f.press(Qt::Key_Escape, Qt::ControlModifier | Qt::ShiftModifier, 0xff1b);
    EXPECT_FALSE(row->isRecording());
    EXPECT_TRUE(f.bothBound());
    EXPECT_FALSE(row->hint().isEmpty());
    EXPECT_EQ(f.settingsWrites(), 0);

    // A valid combination with Shift: the unshifted key names it; stored and bound.
    row->start();
    EXPECT_TRUE(row->hint().isEmpty());
    f.press(Qt::Key_NumberSign, Qt::ControlModifier | Qt::ShiftModifier, '#', scanOf3);
    EXPECT_FALSE(row->isRecording());
    EXPECT_EQ(f.core().settings.settings().hotkeyPaste, "⌃⇧3");
    EXPECT_EQ(Settings::load(Store(DataLayout(f.world.data)), Settings()).hotkeyPaste, "⌃⇧3") << "settings.json keeps the glyphs";
    EXPECT_EQ(f.settingsWrites(), 1);
    EXPECT_TRUE(f.bothBound());
    EXPECT_EQ(f.world.hotkeys.bound.value(quint32(Key::paste)).display, "⌃⇧3");
    EXPECT_EQ(row->findChild<QLabel*>("keycap")->text(), "Ctrl+Shift+3");

    // The other ways out: the button, leaving the page, closing the window, the row going away.
    const std::function<void()> ways[] = {
        [&] { (row->findChild<QPushButton*>("record"))->click(); },
        [&] { childNamed<QTabWidget>(f.window, "tabs")->setCurrentIndex(2); },
        [&] { f.window->close(); },
    };
    for (const auto& way : ways) {
        f.window->present();
        childNamed<QTabWidget>(f.window, "tabs")->setCurrentIndex(1);
        row->start();
        ASSERT_FALSE(f.core().hotkeys.isRegistered(Key::panel));
        way();
        EXPECT_FALSE(row->isRecording());
        EXPECT_TRUE(f.bothBound());
    }
    // Starting the other row ends this one; the keys stay let go while the other records.
    row->start();
    childNamed<HotkeyRecorderRow>(f.window, "panelRow")->start();
    EXPECT_FALSE(row->isRecording());
    EXPECT_FALSE(f.core().hotkeys.isRegistered(Key::paste));
    EXPECT_FALSE(f.core().hotkeys.isRegistered(Key::panel));
    f.window->present();
    childNamed<QTabWidget>(f.window, "tabs")->setCurrentIndex(1);
    f.window.reset();
    EXPECT_TRUE(f.bothBound());
    EXPECT_EQ(f.settingsWrites(), 1);
}

TEST(SettingsWindow, WhileRecordingNoOtherWidgetSeesAKey)
{
    Fixture f;
    f.window->present();
    auto* token = f.child<QLineEdit>("tokenFormat");
    token->setFocus();
    childNamed<HotkeyRecorderRow>(f.window, "panelRow")->start();
    QKeyEvent down(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, 0, 'x', 0, QStringLiteral("x"));
    QApplication::sendEvent(token, &down);
    EXPECT_EQ(token->text(), "截图%d: %s ");
    EXPECT_TRUE(childNamed<HotkeyRecorderRow>(f.window, "panelRow")->isRecording());
    childNamed<HotkeyPage>(f.window, "hotkeyPage")->stopRecording();
}

TEST(SettingsWindow, WithoutAnInstalledHotkeyCentreARecordedValueIsStoredAndNothingBound)
{
    Fixture f(false);
    f.window->present();
    HotkeyRecorderRow* row = childNamed<HotkeyRecorderRow>(f.window, "panelRow");
    row->start();
    f.press(Qt::Key_F5, Qt::AltModifier | Qt::MetaModifier, 0xffc2);
    EXPECT_EQ(f.core().settings.settings().hotkeyPanel, "⌥⌘F5");
    EXPECT_TRUE(f.world.hotkeys.bound.isEmpty());
}

TEST(SettingsWindow, TheHotkeyPageAddsGnomesKeybindingAndCopiesSwaysLine)
{
    Fixture f;
    auto* box = f.child<QWidget>("desktopHotkeys");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isHidden()) << "an X11 session: the program's own grab";

    f.world.desktopHotkeys.set({DesktopHotkeys::Route::gnomeKeybinding, DesktopHotkeys::Progress::notYet, {}, {}, {}});
    EXPECT_FALSE(box->isHidden());
    f.child<QPushButton>("addKeybinding")->click();
    EXPECT_EQ(f.world.desktopHotkeys.calls, QStringList{QStringLiteral("add ⌥⌘3")});

    f.world.desktopHotkeys.set({DesktopHotkeys::Route::swayConfig, DesktopHotkeys::Progress::notYet, {}, {}, {}});
    EXPECT_TRUE(f.child<QPushButton>("addKeybinding")->isHidden());
    f.child<QPushButton>("copyLine")->click();
    EXPECT_EQ(f.world.clipboard.writes.value(0),
              QStringLiteral("text bindsym Alt+Super+3 nop yendar-paste\nbindsym Alt+Super+4 nop yendar-panel"));
    EXPECT_EQ(f.settingsWrites(), 0);
}

// How the path reaches the window there follows the desktop's road when a late answer or a
// refusal moves it: the remote desktop's consent, then copy only.
TEST(SettingsWindow, TheHotkeyPageSaysHowThePathReachesTheWindowAndFollowsItsMoves)
{
    Fixture f;
    auto* typing = f.child<QLabel>("desktopTyping");
    ASSERT_NE(typing, nullptr);
    f.world.desktopHotkeys.set({DesktopHotkeys::Route::gnomeKeybinding, DesktopHotkeys::Progress::notYet, {}, {}, {}});
    EXPECT_TRUE(typing->isHidden());
    DesktopRoad::State road;
    road.desktopConsent = QStringLiteral("第一次粘贴时桌面会弹出「远程桌面」请求");
    f.world.road.set(road);
    EXPECT_FALSE(typing->isHidden());
    EXPECT_EQ(typing->text(), road.desktopConsent);
    road.desktopConsent = QStringLiteral("这个桌面不让程序打字：按热键只把路径复制到剪贴板，你再 Ctrl+Shift+V。");
    road.copyOnly = true;
    f.world.road.set(road);
    EXPECT_EQ(typing->text(), road.desktopConsent);
    EXPECT_EQ(typing->textFormat(), Qt::PlainText);
    EXPECT_EQ(f.settingsWrites(), 0);
}

TEST(SettingsWindow, ClosingHidesAndPresentingCentresOnlyAHiddenWindow)
{
    Fixture f;
    EXPECT_FALSE(f.window->isVisible());
    EXPECT_EQ(f.window->size(), QSize(560, 620));
    f.window->present();
    EXPECT_TRUE(f.window->isVisible());
    childNamed<QTabWidget>(f.window, "tabs")->setCurrentIndex(2);
    f.window->move(f.window->pos() + QPoint(37, 21));
    const QPoint moved = f.window->pos();
    f.window->present();
    EXPECT_EQ(f.window->pos(), moved) << "a visible window keeps its place";
    f.window->close();
    EXPECT_FALSE(f.window->isVisible());
    f.window->present();
    EXPECT_NE(f.window->pos(), moved);
    EXPECT_EQ(childNamed<QTabWidget>(f.window, "tabs")->currentIndex(), 2) << "the tab chosen before";
}

TEST(SettingsWindow, AboutFolderButtonsCreatePrivateFoldersFirst)
{
    Fixture f;
    f.window->present();
    childNamed<QTabWidget>(f.window, "tabs")->setCurrentIndex(2);
    const QString logs = f.world.data + "/logs";
    QDir(logs).removeRecursively();
    (f.child<QPushButton>("openLogs"))->click();
    ASSERT_EQ(f.opened, QStringList({logs}));
    EXPECT_TRUE(QFileInfo(logs).isDir());
    EXPECT_EQ(QFileInfo(logs).permissions(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    (f.child<QPushButton>("openData"))->click();
    EXPECT_EQ(f.opened.last(), f.world.data);
    // Each click asks the updater, which has nowhere to ask and says so.
    Updater& updater = f.world.core->updater;
    for (int i = 0; i < 2; ++i) {
        (f.child<QPushButton>("checkUpdates"))->click();
        EXPECT_TRUE(updater.phase().is(UpdatePhase::Kind::checking)) << i;
        ASSERT_TRUE(waitUntil([&] { return updater.manualResult().has_value(); })) << i;
        updater.clearManualResult();
    }
    (f.child<QPushButton>("feedback"))->click();
    EXPECT_EQ(f.world.router.count("showFeedbackWindow"), 1);
    EXPECT_TRUE(f.child<QLabel>("promise4")->text().contains("24 小时 / 200MB，单张不超过 5MB"));
}

TEST(SettingsWindow, ValuesSetElsewhereAreShownAsTheyAre)
{
    Fixture f;
    f.window->present();
    Settings outside = f.core().settings.settings();
    outside.maxLongSide = 2000;
    outside.hotkeyPaste = "⌃⇧F5";
    outside.defaultServerID = QUuid::createUuid(); // a server removed since
    f.core().settings.set(outside);
    auto* longSide = f.child<QComboBox>("longSide");
    EXPECT_EQ(longSide->currentText(), "2000 px") << "listed in its place among the page's options";
    EXPECT_EQ(longSide->count(), 5);
    EXPECT_EQ(f.child<QComboBox>("defaultServer")->currentIndex(), -1);
    bool shown = false;
    for (QLabel* label : childNamed<BehaviorPage>(f.window, "behaviorPage")->findChildren<QLabel*>())
        shown = shown || readable(label->text()).contains(" Ctrl+Shift+F5 才生效");
    EXPECT_TRUE(shown) << "the whitelist caption follows the paste hotkey";
    EXPECT_EQ(childNamed<HotkeyRecorderRow>(f.window, "pasteRow")->findChild<QLabel*>("keycap")->text(), "Ctrl+Shift+F5");
    EXPECT_EQ(f.settingsWrites(), 1) << "only the outside assignment";
    EXPECT_EQ(f.core().settings.settings().maxLongSide, 2000);
}

// Values that only settings.json edited by hand can hold are shown as they are and survive
// every change of another control; the page stores its own choice only when the user picks it.
TEST(SettingsWindow, HandEditedValuesSurviveUnrelatedChanges)
{
    Fixture f;
    f.window->present();
    Settings outside = f.core().settings.settings();
    outside.maxLongSide = 2000;
    outside.dailyLimit = 1;
    outside.keepHours = 30;
    outside.maxShotBytes = 500'000;
    outside.tokenFormat = "看 %s";
    outside.localTitlePatterns = {"  padded  ", "", "a\nb"};
    f.core().settings.set(outside);
    EXPECT_EQ(f.child<Stepper>("stepper1")->text(), "每天最多：1 张");
    EXPECT_EQ(f.child<Stepper>("stepper2")->text(), "保留：30 小时");
    EXPECT_EQ(f.child<Stepper>("stepper0")->text(), "单张上限：0 MB");
    childNamed<BehaviorPage>(f.window, "behaviorPage")->loadBuffers();
    EXPECT_EQ(f.child<QLineEdit>("tokenFormat")->text(), "看 %s");

    const int writes = f.settingsWrites();
    f.child<QCheckBox>("saveWhenNoServer")->click();
    f.child<QAbstractButton>("pasteMode1")->click();
    (f.child<Stepper>("stepper3")->findChild<QToolButton*>("stepUp"))->click();
    leave(f.child<QLineEdit>("tokenFormat")); // focus passing through without an edit
    EXPECT_EQ(f.settingsWrites(), writes + 3);
    Settings expected = outside;
    expected.saveWhenNoServer = !outside.saveWhenNoServer;
    expected.pasteMode = PasteMode::clipboard;
    expected.maxDirBytes = outside.maxDirBytes + 50'000'000;
    EXPECT_EQ(f.core().settings.settings(), expected);
    EXPECT_EQ(Settings::load(Store(DataLayout(f.world.data)), Settings()), expected);

    // Picking an option stores it, and the hand-set entry goes from the list.
    auto* longSide = f.child<QComboBox>("longSide");
    const int index = longSide->findText("1600 px");
    longSide->setCurrentIndex(index);
    Q_EMIT longSide->activated(index);
    EXPECT_EQ(f.core().settings.settings().maxLongSide, 1600);
    EXPECT_EQ(longSide->count(), 4);
    EXPECT_EQ(longSide->currentText(), "1600 px");
    // The day's limit steps into the page's range from where it stands.
    (f.child<Stepper>("stepper1")->findChild<QToolButton*>("stepUp"))->click();
    EXPECT_EQ(f.core().settings.settings().dailyLimit, 51);
}

// The retention stepper counts hours below a day and whole days from a day on, both ways; down
// from a day it stops at the one-hour floor.
TEST(SettingsWindow, RetentionStepperStepsByHoursBelowADayAndByDaysFromOne)
{
    Fixture f;
    f.window->present();
    auto* stepper = f.child<Stepper>("stepper2");
    QToolButton* up = stepper->findChild<QToolButton*>("stepUp");
    QToolButton* down = stepper->findChild<QToolButton*>("stepDown");
    ASSERT_TRUE(up && down);
    Settings s = f.core().settings.settings();
    s.keepHours = 23;
    f.core().settings.set(s);
    const int writes = f.settingsWrites();

    const struct {
        QToolButton* button;
        int hours;
    } clicks[] = {{up, 24}, {up, 48}, {down, 24}, {down, 1}, {up, 2}};
    for (const auto& click : clicks) {
        click.button->click();
        EXPECT_EQ(f.core().settings.settings().keepHours, click.hours);
        EXPECT_EQ(stepper->text(), QStringLiteral("保留：%1 小时").arg(click.hours));
    }
    EXPECT_EQ(f.settingsWrites(), writes + 5);

    // At the floor the step down is off; at the top the step up.
    s = f.core().settings.settings();
    s.keepHours = 1;
    f.core().settings.set(s);
    EXPECT_FALSE(down->isEnabled());
    EXPECT_TRUE(up->isEnabled());
    s.keepHours = 720;
    f.core().settings.set(s);
    EXPECT_TRUE(down->isEnabled());
    EXPECT_FALSE(up->isEnabled());
}
