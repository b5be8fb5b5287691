// The paste hotkey's controller over fakes of the front window, the permission, the keys and
// the clipboard, with the real shot store, registry and uploader on a scripted receiver.
#include "Paste/PasteController.h"

#include "Core/Clock.h"
#include "Core/ToastKind.h"
#include "Uploads/UploaderTestKit.h"
#include "fixtures/FakeAccessibility.h"
#include "fixtures/FakeFrontWindow.h"
#include "fixtures/MemoryClipboard.h"
#include "fixtures/RecordingKeyInjector.h"
#include "fixtures/TestEnv.h"

#include "fixtures/QtPrinters.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace UploaderTestKit;

namespace {

// The defaulted comparison covers text and kind, so a whole list of toasts can be compared at
// once, order included.
struct Toast {
    QString line;
    ToastKind kind = ToastKind::standing;
    bool operator==(const Toast&) const = default;
};

// GoogleTest finds this function through the argument's namespace and prints a toast with it when
// a comparison fails.
void PrintTo(const Toast& toast, std::ostream* os)
{
    *os << '(' << toast.line.toStdString() << ", " << int(toast.kind) << ')';
}

// The paste hotkey's lines in the log since the mark (the uploader writes its own).
QStringList pasteLog()
{
    QStringList lines;
    for (const QString& line : TestEnv::logSinceMark().split(QLatin1Char('\n'))) {
        // The text before the hotkey is cut off, so expected lines start at ⌥⌘3, and lines without
        // it are dropped. With another paste hotkey set this finds nothing, and a test has to read
        // the log itself.
        const qsizetype at = line.indexOf(QStringLiteral("⌥⌘3"));
        if (at >= 0)
            lines << line.mid(at);
    }
    return lines;
}

struct Fixture {
    Env env;
    FakeFrontWindow front;
    FakeAccessibility accessibility;
    RecordingKeyInjector keys;
    MemoryClipboard clipboard;
    // All pauses are zero, so the tests do not sit through the real delays between chunks, for
    // held modifiers or before the clipboard is restored.
    Typist typist{keys, clipboard, Clock::system(),
                  {.chunkPauseMs = 0, .modifierWaitMs = 0, .keymapRestoreMs = 0, .pasteRestoreMs = 0, .copyRestoreMs = 0}};
    Settings settings;
    PasteController::Lookup lookup;
    int uploadWait;
    // Built from the members above it, which must therefore stay declared first. The settings are
    // handed over as a function that copies the current ones, so a test can change them between
    // presses without building a new controller.
    PasteController paste{*env.shots, *env.registry, *env.uploader, *env.state, front, accessibility, typist,
                          [this] { return settings; }, [](double) {}, lookup, uploadWait};
    QList<Toast> toasts;

    explicit Fixture(const QList<Server>& servers = {makeServer("A")}, PasteController::Lookup how = {},
                     int uploadWaitMs = PasteController::uploadWaitMs)
        : env(servers), lookup(std::move(how)), uploadWait(uploadWaitMs)
    {
        // A title that begins with ✳ counts as a local one and gets the local path.
        settings.localTitlePatterns = {QStringLiteral("^✳")};
        // The starting point is a listed terminal whose title leads to server A, so a test that
        // changes nothing pastes there.
        front.set(QStringLiteral("XTerm"), QStringLiteral("dev@a.example: ~/src"));
        QObject::connect(&paste, &PasteController::toast, &paste,
                         [this](const QString& line, ToastKind kind) { toasts.append({line, kind}); });
        // Marked last, so that what building the fixture logged stays out of the checks.
        TestEnv::markLog();
    }
    Server server(const QString& name) const
    {
        for (const Server& s : env.registry->servers())
            if (s.name == name)
                return s;
        // An unknown name yields a default server instead of a failure, so a misspelt name shows
        // up only later in the test.
        return {};
    }
    void markDone(const Shot& shot, const QString& serverName)
    {
        const Server s = server(serverName);
        // Writes the finished upload straight into the store, without any transfer, so the next
        // press finds it done and has nothing to wait for. The server must have its absolute
        // remote directory, because the optional is read without a check.
        env.shots->setUpload(shot.name, s.id,
                             Upload{Upload::State::done, *s.setup.remoteDirAbsolute + "/shots/" + shot.name, {}, {}});
    }
    // Presses the hotkey and waits until that press has ended.
    bool press()
    {
        paste.hotkeyPressed();
        // A press can outlast the call, as it may wait for an upload or for consent. False means
        // that the controller was still busy when the waiting time ran out.
        return waitUntil([this] { return !paste.isBusy(); });
    }
    int pastedCount() const
    {
        int n = 0;
        // Adds up the counts and not the shots: one shot pasted twice gives 2, as do two shots
        // pasted once each.
        for (const Shot& shot : env.shots->shots())
            n += shot.pasted;
        return n;
    }
};

// Has to agree with the remote directory of the kit's servers plus "/shots/", the same path that
// markDone() stores.
QString remote(const Shot& shot)
{
    return QStringLiteral("/home/u/yendar/shots/") + shot.name;
}

} // namespace

// Each row gets its own fixture with three servers, takes a shot if it needs one, changes the
// scene, and presses once. Then the log, the toasts, the count and the typed text are compared as
// whole values, so an extra line or toast fails the row as much as a missing one.
TEST(PasteController, EachMomentOfTheMessageTable)
{
    struct Row {
        const char* moment;
        std::function<void(Fixture&)> setup; // after the shot is taken (none for "no shot")
        bool withShot;
        QStringList log;
        QList<Toast> toasts;
        // A path that was only copied counts as pasted too, although no key was sent for it.
        bool counted;
        // What reached the terminal: "{remote}" and "{local}" stand for the shot's paths.
        QString typed;
    };
    const ToastKind standing = ToastKind::standing;
    const ToastKind pasted = ToastKind::pasted;
    // What the standard format makes of shot 1. The path is filled in after the capture, since the
    // shot's name is not known before.
    const QString token = QStringLiteral("截图1: {remote} ");
    const Row rows[] = {
        {"front application not a listed terminal",
         [](Fixture& f) { f.front.set("firefox", "a.example - Mozilla Firefox"); }, true,
         {"⌥⌘3：前台不是终端（firefox），不粘"}, {{"Alt+Super+3 只在终端里用", standing}}, false, ""},
        {"front application without an identifier",
         [](Fixture& f) { f.front.info = FrontWindow::Info{std::nullopt, 0, "a.example"}; }, true,
         {"⌥⌘3：前台不是终端（?），不粘"}, {{"Alt+Super+3 只在终端里用", standing}}, false, ""},
        {"one of the program's own windows in front: the program is no terminal",
         [](Fixture& f) { f.front.info = FrontWindow::Info{"Yendar", 4242, "Yendar 引导", true}; }, true,
         {"⌥⌘3：前台不是终端（Yendar），不粘"}, {{"Alt+Super+3 只在终端里用", standing}}, false, ""},
        {"no shot to paste", [](Fixture&) {}, false, {"⌥⌘3：没有可粘的截图"},
         {{"没有可粘的截图（先截图 Ctrl+C）", standing}}, false, ""},
        {"server key not installed",
         [](Fixture& f) { f.front.set("XTerm", "dev@b.example: ~"); }, true, {},
         {{"B 还没连接好，先在 Yendar 窗口里点「连接」", standing}}, false, ""},
        {"server remote directory not yet learnt",
         [](Fixture& f) { f.front.set("XTerm", "dev@c.example: ~"); }, true, {},
         {{"C 还没连接好，先在 Yendar 窗口里点「连接」", standing}}, false, ""},
        {"shot not yet uploaded, then uploaded", [](Fixture&) {}, true, {"⌥⌘3 截图1 → A"},
         {{"⏳ 截图1 正在传到 A…", standing}, {"截图1 → A", pasted}}, true, token},
        // (Not done at the deadline: "还没传到…稍后再按", AtTheDeadlineTheControllerIsFreeAndTheUploadGoesOn.)
        {"upload failed within the wait: the server's reason, which pressing again would meet again",
         [](Fixture& f) {
             // Two failures are scripted and the toast carries the text of the second: the first
             // is tried again within the same press, and the last reason is what the user reads.
             f.env.transport->script("A", {UploaderTransport::Failure{"断了"}, UploaderTransport::Failure{"钥匙被拒"}});
         },
         true, {}, {{"⏳ 截图1 正在传到 A…", standing}, {"❌ 截图1 没传到 A：钥匙被拒", standing}}, false, ""},
        {"type mode without the permission",
         [](Fixture& f) {
             // With the upload already done, the missing permission is the only thing that can
             // stop this press, and no waiting toast comes first.
             f.markDone(f.env.shots->shots().last(), "A");
             f.accessibility.granted = false;
         },
         true, {"⌥⌘3：辅助功能未授权（XTEST 不可用），没打字"},
         {{"需要「辅助功能」权限才能打字，去 Yendar 窗口里开启", standing}}, false, ""},
        {"clipboard mode without the permission",
         [](Fixture& f) {
             f.markDone(f.env.shots->shots().last(), "A");
             f.accessibility.granted = false;
             f.settings.pasteMode = PasteMode::clipboard;
         },
         true, {"⌥⌘3：辅助功能未授权，没粘贴"}, {{"需要「辅助功能」权限才能粘贴，去 Yendar 窗口里开启", standing}}, false,
         ""},
        {"token typed", [](Fixture& f) { f.markDone(f.env.shots->shots().last(), "A"); }, true, {"⌥⌘3 截图1 → A"},
         {{"截图1 → A", pasted}}, true, token},
        {"token pasted through the clipboard",
         [](Fixture& f) {
             f.markDone(f.env.shots->shots().last(), "A");
             f.settings.pasteMode = PasteMode::clipboard;
         },
         true, {"⌥⌘3 截图1 → A"}, {{"截图1 → A", pasted}}, true, ""},
        {"token pasted through the clipboard in type mode: the keyboard lacks its characters",
         [](Fixture& f) {
             f.markDone(f.env.shots->shots().last(), "A");
             // Without keys of its own to bind, this keyboard cannot produce 截图, so the token goes
             // through the clipboard although the mode is still to type.
             f.keys.bindsKeys = false;
         },
         true, {"⌥⌘3 截图1 → A"}, {{"截图1 → A", pasted}}, true, ""},
        {"token typed by a keyboard without keys of its own: every character is on it",
         [](Fixture& f) {
             f.markDone(f.env.shots->shots().last(), "A");
             f.keys.bindsKeys = false;
             // This format leaves just the path and a space, all of them characters the keyboard
             // has, so the same keyboard types it after all.
             f.settings.tokenFormat = QStringLiteral("%s ");
         },
         true, {"⌥⌘3 截图1 → A"}, {{"截图1 → A", pasted}}, true, "{remote} "},
        {"token copied, zero-permission mode without the permission",
         [](Fixture& f) {
             f.markDone(f.env.shots->shots().last(), "A");
             f.accessibility.granted = false;
             // This mode sends no keys, so the missing permission neither blocks it nor shows in
             // the toast.
             f.settings.pasteMode = PasteMode::zeroPermission;
         },
         true, {}, {{"已复制「截图1」的路径，在终端里 Ctrl+Shift+V", standing}}, true, ""},
        {"token pasted through the clipboard: only the paste chord reaches the window, type mode",
         [](Fixture& f) {
             f.markDone(f.env.shots->shots().last(), "A");
             // The mode stays at typing; the reach of the keys alone moves the token to the
             // clipboard and the paste chord.
             f.keys.reaches = KeyInjector::Reach::pasteChord;
         },
         true, {"⌥⌘3 截图1 → A"}, {{"截图1 → A", pasted}}, true, ""},
        {"token copied: no key reaches the window on this desktop",
         [](Fixture& f) {
             f.markDone(f.env.shots->shots().last(), "A");
             // Not even the paste chord gets through, so the press ends with a copy, and the toast
             // tells the user which keys to press.
             f.keys.reaches = KeyInjector::Reach::nothing;
         },
         true, {"⌥⌘3 截图1 → A：这个桌面不让打字，只复制"}, {{"已复制「截图1」的路径，按 Ctrl+Shift+V 粘贴", standing}},
         true, ""},
        {"token copied: the desktop's consent refused, clipboard mode",
         [](Fixture& f) {
             f.markDone(f.env.shots->shots().last(), "A");
             f.settings.pasteMode = PasteMode::clipboard;
             f.keys.reaches = KeyInjector::Reach::pasteChord;
             // The chord could reach the window, but consent is refused when asked for, and the
             // press ends in the same copy as with no reach at all.
             f.keys.answer = false;
         },
         true, {"⌥⌘3 截图1 → A：这个桌面不让打字，只复制"}, {{"已复制「截图1」的路径，按 Ctrl+Shift+V 粘贴", standing}},
         true, ""},
        {"local title pattern: the local path, never a wait",
         [](Fixture& f) { f.front.set("XTerm", "✳ Claude Code"); }, true, {"⌥⌘3 截图1 → 本机（本地路径）"},
         {{"截图1 → 本机（本地路径）", pasted}}, true, "截图1: {local} "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.moment);
        // A is ready, B is enabled but lacks its key, and C loses its remote directory on the next
        // line. The title that a row sets decides which of them is met.
        QList<Server> servers{makeServer("A"), makeServer("B", true, false), makeServer("C")};
        servers[2].setup.remoteDirAbsolute.reset();
        Fixture f(servers);
        if (row.withShot) {
            ASSERT_GT(f.env.captureNew(), 0);
        }
        row.setup(f);
        // Marked again after the capture and the setup, so that only the press itself is compared.
        TestEnv::markLog();
        ASSERT_TRUE(f.press());
        // An upload can still be running after the press has ended; it is brought to rest before
        // the results are read.
        ASSERT_TRUE(f.env.idle());
        EXPECT_EQ(pasteLog(), row.log);
        EXPECT_EQ(f.toasts, row.toasts);
        EXPECT_EQ(f.pastedCount(), row.counted ? 1 : 0);
        QString typed = row.typed;
        if (row.withShot) {
            const Shot shot = f.env.shots->shots().last();
            // Most rows hold one of the two placeholders or none; a replacement that finds nothing
            // leaves the text alone.
            typed.replace("{remote}", remote(shot)).replace("{local}", shot.localPath);
        }
        EXPECT_EQ(f.keys.typed(), typed);
        const QString filled = QString(token).replace("{remote}", row.withShot ? remote(f.env.shots->shots().last()) : "");
        // The opening words of the moment choose these extra checks. A row renamed away from
        // "token pasted" or "token copied" silently loses them.
        if (QString(row.moment).startsWith("token pasted")) {
            EXPECT_EQ(f.keys.of(RecordingKeyInjector::Call::pasteChord).size(), 1);
            // Only the first write is compared, since a restore may follow it. value(0) gives an
            // empty string when nothing was written, so that case fails here and does not crash.
            EXPECT_EQ(f.clipboard.writes.value(0), "text " + filled);
        }
        if (QString(row.moment).startsWith("token copied")) {
            EXPECT_EQ(f.clipboard.text(), filled);
            EXPECT_TRUE(f.keys.of(RecordingKeyInjector::Call::pasteChord).isEmpty());
        }
    }
}

// A window of ours in front is the program itself, whatever it is called and in every paste
// mode: nothing goes out, to the keys or the clipboard, and nothing is counted; on a Wayland
// session the fallback that guesses a terminal is not asked either.
TEST(PasteController, AWindowOfOurOwnInFrontIsNoTerminalWhateverItsClassAndTitle)
{
    for (const PasteMode mode : {PasteMode::type, PasteMode::clipboard, PasteMode::zeroPermission}) {
        for (const bool titleKnown : {true, false}) {
            SCOPED_TRACE(QStringLiteral("mode %1, title %2").arg(int(mode)).arg(titleKnown ? "known" : "unknown").toStdString());
            int sessionReads = 0;
            PasteController::Lookup lookup;
            lookup.frontMayBeUnknown = true;
            // The count shows that the fallback was asked even when its empty answer would change
            // nothing else.
            lookup.sessions = [&sessionReads] {
                ++sessionReads;
                return QList<SSHSession>();
            };
            Fixture f({makeServer("A")}, lookup);
            f.settings.pasteMode = mode;
            ASSERT_GT(f.env.captureNew(), 0);
            // The shot is ready to paste, so only the check of the front window can be what keeps
            // it back.
            f.markDone(f.env.shots->shots().last(), "A");
            // Taken before the press and compared afterwards, so the check does not depend on what
            // the clipboard saw earlier.
            const qsizetype clipboardWrites = f.clipboard.writes.size();
            // Our window, with a terminal's class and the server's keyword in its title.
            f.front.info = FrontWindow::Info{"XTerm", 4242, QStringLiteral("dev@a.example: ~/src"), true};
            if (!titleKnown)
                f.front.info->title.reset();
            TestEnv::markLog();

            ASSERT_TRUE(f.press());
            ASSERT_TRUE(f.env.idle());
            EXPECT_EQ(f.toasts, (QList<Toast>{{"Alt+Super+3 只在终端里用", ToastKind::standing}}));
            EXPECT_EQ(pasteLog(), QStringList{"⌥⌘3：前台不是终端（XTerm），不粘"});
            EXPECT_EQ(f.keys.typed(), QString());
            EXPECT_TRUE(f.keys.of(RecordingKeyInjector::Call::pasteChord).isEmpty());
            EXPECT_EQ(f.clipboard.writes.size(), clipboardWrites);
            EXPECT_EQ(f.pastedCount(), 0);
            EXPECT_EQ(sessionReads, 0);
        }
    }
}

// After the paste hotkey was changed, its texts name the new one.
TEST(PasteController, APasteWaitsForTheDesktopsConsentAndTheNextPressAsksNoMore)
{
    Fixture f;
    f.settings.pasteMode = PasteMode::clipboard;
    f.keys.reaches = KeyInjector::Reach::pasteChord;
    // With no answer set, the fake keeps the callback in its pending list and the press stays open
    // until the test calls it.
    f.keys.answer.reset();
    ASSERT_GT(f.env.captureNew(), 0);
    f.markDone(f.env.shots->shots().last(), "A");

    f.paste.hotkeyPressed();
    ASSERT_TRUE(waitUntil([&] { return f.keys.pending.size() == 1; }));
    EXPECT_TRUE(f.paste.isBusy());
    EXPECT_TRUE(f.keys.calls.isEmpty());
    f.paste.hotkeyPressed(); // dropped while the first waits
    EXPECT_EQ(f.keys.opens, 1);

    f.keys.answer = true;
    // The callback is taken out of the list before it is called, so the one waiting request is
    // answered exactly once.
    f.keys.pending.takeFirst()(true);
    ASSERT_TRUE(waitUntil([&] { return !f.paste.isBusy(); }));
    EXPECT_EQ(f.keys.of(RecordingKeyInjector::Call::pasteChord).size(), 1);
    EXPECT_EQ(f.toasts.value(0).line, "截图1 → A");

    // Once refused, nothing is asked again: the token is copied at once.
    f.keys.reaches = KeyInjector::Reach::nothing;
    ASSERT_TRUE(f.press());
    // Still the single request from the first press: the second one went straight to copying.
    EXPECT_EQ(f.keys.opens, 1);
    EXPECT_EQ(f.toasts.value(1).line, "已复制「截图1」的路径，按 Ctrl+Shift+V 粘贴");
}

TEST(PasteController, TheTextsNameThePasteHotkeyInForce)
{
    Fixture f;
    f.settings.hotkeyPaste = QStringLiteral("⌃⌥5");
    // No shot exists yet, so this press gives the first of three texts; a wrong window and a
    // finished paste give the other two.
    ASSERT_TRUE(f.press());
    f.front.set("firefox", "a.example - Mozilla Firefox");
    ASSERT_GT(f.env.captureNew(), 0);
    ASSERT_TRUE(f.press());
    f.front.set("XTerm", "dev@a.example: ~/src");
    f.markDone(f.env.shots->shots().last(), "A");
    ASSERT_TRUE(f.press());
    const QString log = TestEnv::logSinceMark();
    EXPECT_TRUE(log.contains("⌃⌥5：没有可粘的截图")) << log.toStdString();
    EXPECT_TRUE(log.contains("⌃⌥5：前台不是终端（firefox），不粘")) << log.toStdString();
    EXPECT_TRUE(log.contains("⌃⌥5 截图1 → A")) << log.toStdString();
    EXPECT_FALSE(log.contains("⌥⌘3"));
    // The log keeps the symbols ⌃⌥5, while the toast spells the same hotkey as Ctrl+Alt+5.
    EXPECT_TRUE(f.toasts.contains(Toast{"Ctrl+Alt+5 只在终端里用", ToastKind::standing}));
}

TEST(PasteController, WithNoServerAtAllTheLocalPathGoesOut)
{
    // The title still names a remote host, but there is no server it could match, so the shot
    // counts as local and nothing is uploaded.
    Fixture f(QList<Server>{});
    ASSERT_GT(f.env.captureNew(), 0);
    ASSERT_TRUE(f.press());
    const Shot shot = f.env.shots->shots().last();
    EXPECT_EQ(f.keys.typed(), "截图1: " + shot.localPath + " ");
    EXPECT_EQ(f.toasts, (QList<Toast>{{"截图1 → 本机（本地路径）", ToastKind::pasted}}));
    EXPECT_EQ(f.env.transport->putCount(), 0);
}

TEST(PasteController, APressWhileAnotherWaitsIsDroppedWithoutATrace)
{
    Fixture f;
    ASSERT_GT(f.env.captureNew(), 0);
    // Keeps the transfer open, so the first press is certain to be waiting when the others arrive.
    f.env.transport->hold();
    f.paste.hotkeyPressed();
    ASSERT_TRUE(f.paste.isBusy());
    const int reads = f.front.reads;
    f.paste.hotkeyPressed();
    f.paste.hotkeyPressed();
    // A dropped press does not even read the front window, so it cannot change the target of the
    // one that waits.
    EXPECT_EQ(f.front.reads, reads);
    EXPECT_EQ(f.toasts.size(), 1);
    f.env.transport->release();
    ASSERT_TRUE(waitUntil([&] { return !f.paste.isBusy(); }));
    // The waiting toast and the final one, both from the first press.
    EXPECT_EQ(f.toasts.size(), 2);
    EXPECT_EQ(pasteLog().size(), 1);
    EXPECT_EQ(f.env.transport->putCount(), 1);
    EXPECT_EQ(f.pastedCount(), 1);
}

TEST(PasteController, ADisabledServerMatchedByKeywordIsStillServed)
{
    // Switched off, but with its key installed: the title still leads to it, and the press gets
    // the shot uploaded there.
    Fixture f({makeServer("A", false, true)});
    ASSERT_GT(f.env.captureNew(), 0);
    ASSERT_TRUE(f.press());
    // Stops the test if it fails, because first() must not be called on an empty list.
    ASSERT_EQ(f.env.transport->puts().size(), 1);
    EXPECT_EQ(f.env.transport->puts().first().server, "A");
    EXPECT_EQ(f.keys.typed(), "截图1: " + remote(f.env.shots->shots().last()) + " ");
}

TEST(PasteController, TheSelectedShotIsPastedAndTheSelectionCleared)
{
    Fixture f;
    ASSERT_EQ(f.env.captureNew(0), 1);
    ASSERT_EQ(f.env.captureNew(1), 2);
    const Shot first = f.env.shots->shots().first();
    f.markDone(first, "A");
    f.env.shots->select(first.name);
    ASSERT_TRUE(f.press());
    // 截图2 is newer and not selected; the selection decides, not the age.
    EXPECT_EQ(f.keys.typed(), "截图1: " + remote(first) + " ");
    // The selection serves one paste; left in place, it would hold later presses to the old shot.
    EXPECT_EQ(f.env.shots->selectedName(), std::nullopt);
    EXPECT_EQ(f.env.shots->shotNamed(first.name)->pasted, 1);
}

// Numbers restart each day: yesterday's 截图1, selected in the panel, is the one pasted and
// counted, not today's.
TEST(PasteController, ASelectedShotOfAnotherDayGoesByItsName)
{
    Fixture f;
    f.env.clock.setWall(QDateTime(QDate(2025, 3, 2), QTime(22, 0)));
    ASSERT_EQ(f.env.captureNew(0), 1);
    f.env.clock.advanceTo(QDateTime(QDate(2025, 3, 3), QTime(9, 0)));
    // The number starts at 1 again because the clock has passed midnight, so both shots are now
    // 截图1.
    ASSERT_EQ(f.env.captureNew(1), 1);
    const Shot yesterday = f.env.shots->shots().first();
    const Shot today = f.env.shots->shots().last();
    ASSERT_NE(yesterday.name, today.name);
    f.markDone(yesterday, "A");
    f.env.shots->select(yesterday.name);
    ASSERT_TRUE(f.press());
    // The text before the path is the same for both shots; only the path shows which one went out.
    EXPECT_EQ(f.keys.typed(), "截图1: " + remote(yesterday) + " ");
    EXPECT_EQ(f.env.shots->shotNamed(yesterday.name)->pasted, 1);
    EXPECT_EQ(f.env.shots->shotNamed(today.name)->pasted, 0);
    EXPECT_EQ(f.env.shots->selectedName(), std::nullopt);
}

// The wait ends at its deadline: the controller is free again at once and the upload, left
// to run, is found done by the next press.
TEST(PasteController, AtTheDeadlineTheControllerIsFreeAndTheUploadGoesOn)
{
    // A wait of 50 ms in place of the standard one, while the held transfer makes sure that the
    // deadline is what ends it.
    Fixture f({makeServer("A")}, {}, 50);
    ASSERT_GT(f.env.captureNew(), 0);
    f.env.transport->hold();
    f.paste.hotkeyPressed();
    ASSERT_TRUE(waitUntil([&] { return !f.paste.isBusy(); }, TestEnv::neverMs));
    EXPECT_EQ(f.toasts, (QList<Toast>{{"⏳ 截图1 正在传到 A…", ToastKind::standing},
                                      {"❌ 截图1 还没传到 A，稍后再按", ToastKind::standing}}));
    EXPECT_EQ(f.pastedCount(), 0);
    EXPECT_TRUE(f.keys.typed().isEmpty());

    f.env.transport->release();
    ASSERT_TRUE(f.env.idle());
    // The upload finished without any press waiting for it, and its record is what the next press
    // reads.
    EXPECT_EQ(f.env.record(1, f.server("A"))->state, Upload::State::done);
    f.toasts.clear();
    ASSERT_TRUE(f.press());
    EXPECT_EQ(f.toasts, (QList<Toast>{{"截图1 → A", ToastKind::pasted}}));
    // The second press used the finished upload and started no other.
    EXPECT_EQ(f.env.transport->putCount(), 1);
    EXPECT_EQ(f.keys.typed(), "截图1: " + remote(f.env.shots->shots().last()) + " ");
}

TEST(PasteController, TheTokenFillsTheNumberFirstThenThePath)
{
    // The order matters for a path that itself contains %d: "%s %d" with 3 first becomes "%s 3"
    // and then "/tmp/odd%d/x.png 3". With the path put in first, its own %d would turn into 3 as
    // well. Every occurrence is replaced, a format may leave out either mark, and capital letters
    // are not marks.
    const struct {
        QString format;
        int n;
        QString path;
        QString token;
    } cases[] = {
        {"截图%d: %s ", 7, "/home/ubuntu/yendar/shots/20250302-090503-7.png",
         "截图7: /home/ubuntu/yendar/shots/20250302-090503-7.png "},
        {"%s %d", 3, "/tmp/odd%d/x.png", "/tmp/odd%d/x.png 3"},
        {"截图%d", 12, "/p", "截图12"},
        {"看 %s", 12, "/p", "看 /p"},
        {"%d-%d %s%s", 2, "/p", "2-2 /p/p"},
        {"%D %S", 2, "/p", "%D %S"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PasteController::token(c.format, c.n, c.path), c.token) << c.format.toStdString();
}

// After the copied path the shot's picture goes back to the clipboard. A shot file whose content
// was replaced by another format than the six is never decoded: Qt's ICNS reader asks for
// 4 GiB for 303 bytes.
TEST(PasteController, OnlyAPictureOfTheSixFormatsGoesBackToTheClipboard)
{
    // Its size differs from the shot's 320x200, so a picture wrongly read from the replaced file
    // could not pass for the shot.
    const QImage other = TestImages::uiLike({64, 48});
    const struct {
        const char* what;
        // Empty means that the stored file is left as it is.
        QByteArray content;
        QStringList restored;
    } cases[] = {
        {"the shot as stored", {}, {"image 320x200"}},
        {"replaced by ICNS", TestImages::icnsWithHugeEntry(), {}},
        {"replaced by ICO", TestImages::encoded(other, "ico"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        ASSERT_GT(f.env.captureNew(), 0);
        const Shot shot = f.env.shots->shots().last();
        f.markDone(shot, "A");
        f.settings.pasteMode = PasteMode::zeroPermission;
        // The file object ends with this block, which closes it and writes its buffer out before
        // the press reads the shot.
        if (!c.content.isEmpty()) {
            QFile file(shot.localPath);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(c.content), c.content.size());
        }
        ASSERT_TRUE(f.press());
        // An absence has no event to wait for, so this case just lets 200 ms pass. The other waits
        // until there are more writes than restored pictures: with one picture that is two, the
        // copied path and then the image.
        if (c.restored.isEmpty())
            TestEnv::runEventsUntil([] { return false; }, 200); // what must not come
        else
            ASSERT_TRUE(TestEnv::runEventsUntil([&] { return f.clipboard.writes.size() > c.restored.size(); }, TestEnv::neverMs))
                << f.clipboard.writes.join(QLatin1Char(',')).toStdString();
        ASSERT_FALSE(f.clipboard.writes.isEmpty());
        // Skips the first write, the copied path, and compares everything after it, so a second
        // restore would fail too.
        EXPECT_EQ(f.clipboard.writes.mid(1), c.restored);
    }
}
