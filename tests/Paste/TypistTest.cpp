/*
 * Checks how Typist turns a text into key injector calls and clipboard writes over time. The tests
 * build a Fixture, call type(), pasteViaClipboard() or copyOnly(), move the manual clock forward,
 * then read the injector's call log, the clipboard's write log and the count of delivered signals.
 * Nothing happens between two advance() calls, so a pair such as advance(299) and advance(1) pins
 * a delay to the exact millisecond. Where two calls may carry the same time stamp, their order is
 * checked by position in the log.
 */
#include "Paste/Typist.h"

#include "fixtures/ManualClock.h"
#include "fixtures/MemoryClipboard.h"
#include "fixtures/RecordingKeyInjector.h"

#include "fixtures/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using Call = RecordingKeyInjector::Call;

// Nanoseconds in a millisecond: the clock is advanced in milliseconds but calls are stamped in
// nanoseconds, so a delay of 300 ms is compared as 300 * ms.
constexpr qint64 ms = 1'000'000;

// Every wait of the typist is a timer of the manual clock: time passes only when a test says so,
// and the injector stamps each call with that clock.
struct Fixture {
    // Members are built in this order and destroyed in reverse: the clock must come before the
    // injector and the typist, which are constructed from it.
    ManualClock clock;
    RecordingKeyInjector injector{&clock};
    MemoryClipboard clipboard;
    Typist::Timing timing;
    std::unique_ptr<Typist> typist;
    QList<double> suppressed;
    int deliveries = 0;

    // With no argument the typist runs on its default delays, and most tests below spell those out
    // as plain numbers: 3 ms between chunks, 300 ms to the keymap restore, 1000 ms for held
    // modifiers.
    explicit Fixture(Typist::Timing t = {}) : timing(t)
    {
        typist = std::make_unique<Typist>(injector, clipboard, clock, timing);
        QObject::connect(typist.get(), &Typist::delivered, [this] { ++deliveries; });
    }
    // The callback captures this fixture, so it must not be called after the fixture is gone.
    Typist::Suppress suppress()
    {
        return [this](double seconds) { suppressed << seconds; };
    }
    // Sizes are in UTF-16 units, so an emoji counts as two.
    QList<qsizetype> chunkSizes() const
    {
        QList<qsizetype> sizes;
        for (const Call& call : injector.of(Call::chunk))
            sizes << call.text.size();
        return sizes;
    }
};

QString repeat(QChar c, int n)
{
    return QString(n, c);
}

} // namespace

TEST(TypistTest, ChunkCutsNeverSplitASurrogatePair)
{
    const QString emoji = QStringLiteral("😀");
    struct Case {
        QString text;
        QList<qsizetype> lengths;
    };
    // A chunk holds up to 20 units and gives up one rather than cut a pair. 19 letters, an emoji
    // and "b" make 22 units; a cut at 20 would fall inside the emoji, so the chunks are 19 and 3.
    // With 18 letters the emoji ends exactly at 20 and stays in the first chunk.
    const Case cases[] = {
        {"", {}},
        {repeat('a', 20), {20}},
        {repeat('a', 45), {20, 20, 5}},
        {repeat('a', 19) + emoji + "b", {19, 3}},
        {repeat('a', 18) + emoji + "b", {20, 1}},
        {repeat('a', 20) + emoji, {20, 2}},
        {repeat(u'截', 21), {20, 1}},
        // Pairs all the way: every chunk holds whole pairs.
        {emoji.repeated(15), {20, 10}},
        {"a" + emoji.repeated(15), {19, 12}},
        // A lone high surrogate at the cut has no partner to keep.
        {repeat('a', 19) + QChar(0xd83d) + "bc", {20, 2}},
    };
    for (const Case& c : cases) {
        const QList<qsizetype> lengths = Typist::chunkLengths(c.text);
        EXPECT_EQ(lengths, c.lengths) << c.text.toStdString();
        qsizetype at = 0;
        for (const qsizetype length : lengths) {
            at += length;
            // The end of the text is no cut, and there is no unit after it to look at.
            if (at < c.text.size()) {
                EXPECT_FALSE(c.text.at(at - 1).isHighSurrogate() && c.text.at(at).isLowSurrogate());
            }
        }
        // The lengths must add up to the whole text, so no unit is lost or counted twice.
        EXPECT_EQ(at, c.text.size());
    }
}

TEST(TypistTest, TypesInChunksWithPausesAndOneKeymapChangeBeforeTheFirst)
{
    Fixture f;
    // 5 units, 40 letters and an emoji of 2 make 47, hence chunks of 20, 20 and 7.
    const QString text = "截图3: " + repeat('p', 40) + "😀";
    f.typist->type(text);
    // The first chunk goes out at once, each next one after its pause.
    EXPECT_EQ(f.chunkSizes(), QList<qsizetype>({20}));
    f.clock.advance(2);
    EXPECT_EQ(f.chunkSizes(), QList<qsizetype>({20}));
    f.clock.advance(1);
    EXPECT_EQ(f.chunkSizes(), QList<qsizetype>({20, 20}));
    EXPECT_EQ(f.deliveries, 0);
    // The third chunk goes out 6 ms after the first, and delivery is signalled with it, not after
    // a further pause.
    f.clock.advance(3);
    EXPECT_EQ(f.deliveries, 1);
    EXPECT_EQ(f.injector.typed(), text);
    EXPECT_EQ(f.chunkSizes(), QList<qsizetype>({20, 20, 7}));
    // One prepare, for the whole text, before any key.
    const QList<Call> prepares = f.injector.of(Call::prepare);
    ASSERT_EQ(prepares.size(), 1);
    EXPECT_EQ(prepares.first().text, text);
    EXPECT_EQ(f.injector.calls.first().kind, Call::prepare);
    const QList<Call> chunks = f.injector.of(Call::chunk);
    for (qsizetype i = 1; i < chunks.size(); ++i)
        EXPECT_GE(chunks[i].atNs - chunks[i - 1].atNs, 3 * ms);
    EXPECT_TRUE(f.injector.of(Call::releaseModifiers).isEmpty());
}

TEST(TypistTest, EmptyTextPostsNothing)
{
    Fixture f;
    // Were modifiers looked at for an empty text, this would hold delivery back and end in a
    // releaseModifiers call.
    f.injector.held = [] { return true; };
    f.typist->type("");
    // Delivered at once: held modifiers are not waited for.
    EXPECT_EQ(f.deliveries, 1);
    // Long enough for the modifier limit and the restore delay to pass, so a timer left running
    // would show up in the log.
    f.clock.advance(2000);
    EXPECT_TRUE(f.injector.calls.isEmpty());
    EXPECT_EQ(f.deliveries, 1);
}

TEST(TypistTest, KeymapIsRestoredAfterTheLastChunkWithoutBlocking)
{
    Fixture f;
    f.typist->type("截图1: /x ");
    EXPECT_EQ(f.deliveries, 1);
    // Not yet: the terminal may not have read the keys.
    f.clock.advance(299);
    EXPECT_TRUE(f.injector.of(Call::restore).isEmpty());
    f.clock.advance(1);
    ASSERT_EQ(f.injector.of(Call::restore).size(), 1);
    EXPECT_EQ(f.injector.of(Call::restore).first().atNs - f.injector.of(Call::chunk).last().atNs, 300 * ms);
    EXPECT_TRUE(f.injector.bound.isEmpty());
}

TEST(TypistTest, ASecondTextWithinTheRestoreDelayKeepsTheKeymapUntilAfterItsOwnLastChunk)
{
    Fixture f;
    f.typist->type("截图1 ");
    // The first text's restore would be due at 300 ms. The second text comes at 150 ms, so at 449
    // ms nothing may have been restored yet; the single restore falls at 450 ms.
    f.clock.advance(150);
    f.typist->type("截图2 ");
    f.clock.advance(299);
    EXPECT_TRUE(f.injector.of(Call::restore).isEmpty());
    f.clock.advance(1000);
    const QList<Call> restores = f.injector.of(Call::restore);
    ASSERT_EQ(restores.size(), 1);
    EXPECT_EQ(restores.first().atNs - f.injector.of(Call::chunk).last().atNs, 300 * ms);
    EXPECT_EQ(f.deliveries, 2);
}

TEST(TypistTest, ATextGivenWhileAnotherIsTypedFollowsIt)
{
    Fixture f;
    const QString first = repeat('a', 30);
    f.typist->type(first);
    f.typist->type("bc");
    // The second type() call only queues its text: the log still holds just the first chunk of the
    // first one.
    EXPECT_EQ(f.injector.typed(), repeat('a', 20));
    f.clock.advance(10);
    EXPECT_EQ(f.injector.typed(), first + "bc");
    EXPECT_EQ(f.deliveries, 2);
}

TEST(TypistTest, WaitsForHeldModifiersBeforeTyping)
{
    Fixture f;
    // The stamps below are compared with bare 120 ms, which relies on the clock starting at zero.
    const qint64 pressed = f.clock.elapsedMs();
    f.injector.held = [&] { return f.clock.elapsedMs() - pressed < 120; };
    f.typist->type("7");
    // The keymap is left alone during the wait too, not only the keys.
    EXPECT_TRUE(f.injector.of(Call::prepare).isEmpty());
    f.clock.advance(1000);
    EXPECT_EQ(f.injector.typed(), "7");
    EXPECT_TRUE(f.injector.of(Call::releaseModifiers).isEmpty());
    // Looked at again every 2 ms: typing starts with the first look after the release.
    EXPECT_GE(f.injector.of(Call::prepare).first().atNs, 120 * ms);
    EXPECT_LE(f.injector.of(Call::prepare).first().atNs, 122 * ms);
}

TEST(TypistTest, ModifiersStillHeldAfterOneSecondAreLetGo)
{
    Fixture f;
    f.injector.held = [] { return true; };
    f.typist->type("7");
    f.clock.advance(999);
    EXPECT_TRUE(f.injector.of(Call::releaseModifiers).isEmpty());
    f.clock.advance(1);
    const QList<Call> released = f.injector.of(Call::releaseModifiers);
    ASSERT_EQ(released.size(), 1);
    EXPECT_EQ(released.first().atNs, 1000 * ms);
    EXPECT_LE(released.first().atNs, f.injector.of(Call::prepare).first().atNs);
    // The release and the prepare may share a stamp, so only the position in the log proves that
    // the modifiers went up first.
    EXPECT_EQ(f.injector.calls.indexOf(released.first()), 0);
    EXPECT_EQ(f.injector.typed(), "7");
}

TEST(TypistTest, MoreNewCharactersThanFreeKeysAreTypedInRounds)
{
    Fixture f;
    f.injector.freeKeys = 2;
    // Five characters need a free key and "a" does not. With two free keys the rounds are 甲乙a, 丙丁
    // and 戊, so the first prepare answers 3 units.
    const QString text = "甲乙a丙丁戊";
    f.typist->type(text);
    f.clock.advance(5000);
    EXPECT_EQ(f.injector.typed(), text);
    // Each round binds what fits; a new round waits until the keys of the last one have surely
    // been read, frees them, then binds again.
    const QList<Call> prepares = f.injector.of(Call::prepare);
    ASSERT_GE(prepares.size(), 3);
    EXPECT_EQ(prepares.first().answer, 3);
    // Stays -1 if no restore is found, which the assertion below rejects along with a restore
    // before any typing.
    qsizetype restoreIndex = -1;
    for (qsizetype i = 0; i < f.injector.calls.size(); ++i) {
        if (f.injector.calls[i].kind == Call::restore) {
            restoreIndex = i;
            break;
        }
    }
    ASSERT_GT(restoreIndex, 0);
    qint64 lastChunkBefore = 0;
    for (qsizetype i = 0; i < restoreIndex; ++i) {
        if (f.injector.calls[i].kind == Call::chunk)
            lastChunkBefore = f.injector.calls[i].atNs;
    }
    EXPECT_GE(f.injector.calls[restoreIndex].atNs - lastChunkBefore, 300 * ms);
}

TEST(TypistTest, ACharacterNoKeyCanTakeIsLeftOut)
{
    Fixture f;
    // With no key to bind, 截 and both halves of the emoji are skipped, yet the rest is typed and
    // the text still counts as delivered.
    f.injector.freeKeys = 0;
    f.typist->type("a截b😀c");
    f.clock.advance(1000);
    EXPECT_EQ(f.injector.typed(), "abc");
    EXPECT_EQ(f.deliveries, 1);
}

TEST(TypistTest, PasteWritesTheTokenThenPressesTheChordAndPutsTheImageBackLater)
{
    Fixture f;
    QStringList atChord;
    // Copies the write log at the moment of the chord, which shows the token was already on the
    // clipboard when the target was told to paste.
    f.injector.onPasteChord = [&] { atChord = f.clipboard.writes; };
    f.injector.held = [] { return true; };
    const QImage shot(40, 30, QImage::Format_RGB32);
    // The clipboard starts out holding the image; clearing the log leaves only the typist's own
    // writes to be counted.
    f.clipboard.writeImage(shot);
    f.clipboard.writes.clear();

    f.typist->pasteViaClipboard("截图1: /x ", shot, f.suppress());
    // Suppression is asked for within the call itself, before the wait for modifiers.
    EXPECT_EQ(f.suppressed, QList<double>({1.2}));
    // Held modifiers would have joined the chord: they are waited for, then let go.
    f.clock.advance(1000);
    EXPECT_EQ(f.deliveries, 1);
    EXPECT_EQ(atChord, QStringList({"text 截图1: /x "}));
    ASSERT_EQ(f.injector.of(Call::releaseModifiers).size(), 1);
    EXPECT_LT(f.injector.calls.indexOf(f.injector.of(Call::releaseModifiers).first()),
              f.injector.calls.indexOf(f.injector.of(Call::pasteChord).first()));

    // Whatever was copied in between, the image comes back half a second after the chord.
    f.clipboard.putText("something else");
    f.clock.advance(499);
    EXPECT_EQ(f.clipboard.writes.size(), 1);
    f.clock.advance(1);
    ASSERT_EQ(f.clipboard.writes.size(), 2);
    EXPECT_EQ(f.clipboard.writes.last(), "image 40x30");
    EXPECT_FALSE(f.clipboard.text().has_value());
}

TEST(TypistTest, PasteWithoutAnImageLeavesTheToken)
{
    Fixture f;
    f.typist->pasteViaClipboard("tok", QImage(), f.suppress());
    EXPECT_EQ(f.injector.of(Call::pasteChord).size(), 1);
    EXPECT_EQ(f.deliveries, 1);
    // Past the half second after which an image would have been put back.
    f.clock.advance(700);
    EXPECT_EQ(f.clipboard.writes, QStringList({"text tok"}));
    EXPECT_EQ(f.clipboard.text(), "tok");
}

TEST(TypistTest, CopyOnlyPutsTheImageBackOnlyWhileTheClipboardStillHoldsTheToken)
{
    Typist::Timing timing;
    timing.copyRestoreMs = 100;
    const QImage shot(8, 6, QImage::Format_RGB32);
    struct Case {
        const char* name;
        std::function<void(MemoryClipboard&)> meanwhile;
        bool restored;
    };
    // Ownership is judged by the text alone: a user's copy of the same text still counts as the
    // token and is replaced by the image. Other text, no text or another image is left as it is.
    const Case cases[] = {
        {"untouched", [](MemoryClipboard&) {}, true},
        {"user copied other text", [](MemoryClipboard& c) { c.putText("other"); }, false},
        {"user copied the same text", [](MemoryClipboard& c) { c.putText("截图2: /y "); }, true},
        {"no text at all", [](MemoryClipboard& c) { c.clear(); }, false},
        {"an image", [&](MemoryClipboard& c) { c.writeImage(QImage(2, 2, QImage::Format_RGB32)); }, false},
    };
    for (const Case& c : cases) {
        Fixture f(timing);
        f.typist->copyOnly("截图2: /y ", shot, f.suppress());
        // Still 11 seconds although the restore delay is cut to 100 ms here.
        EXPECT_EQ(f.suppressed, QList<double>({11.0})) << c.name;
        EXPECT_EQ(f.clipboard.text(), "截图2: /y ") << c.name;
        EXPECT_TRUE(f.injector.calls.isEmpty()) << c.name;
        c.meanwhile(f.clipboard);
        f.clock.advance(99);
        // The size identifies the image: in the last case the log also holds a 2x2 image, which
        // must not be taken for the restored one.
        EXPECT_FALSE(f.clipboard.writes.contains("image 8x6")) << c.name;
        f.clock.advance(1);
        EXPECT_EQ(f.clipboard.writes.contains("image 8x6"), c.restored) << c.name;
    }
}

TEST(TypistTest, CopyOnlyWithoutAnImageRestoresNothing)
{
    Typist::Timing timing;
    timing.copyRestoreMs = 50;
    Fixture f(timing);
    f.typist->copyOnly("tok", QImage(), f.suppress());
    f.clock.advance(200);
    EXPECT_EQ(f.clipboard.writes, QStringList({"text tok"}));
}
