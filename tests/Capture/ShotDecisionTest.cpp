// The shot store's decisions as tables over plain values; the store itself, with files and
// state.json, is in ShotStoreTest.
#include "Capture/ShotDecision.h"

#include <QRandomGenerator>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using ShotDecision::Placement;

// Stands for the present in the placement table: a case's age is the milliseconds from the last
// shot's ts to t0, so a shot taken at t0.addSecs(-60) is 60 000 ms old.
const QDateTime t0 = QDateTime(QDate(2025, 3, 2), QTime(10, 0), QTimeZone::utc());

QList<float> grey(float value)
{
    return QList<float>(256, value);
}

// The rows of two pictures of text alike in grey: the same text, and other text.
RowSignature textRows(int variant)
{
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(Qt::black);
    // The variant is the seed, so one variant draws the same picture on each call. The overwrite
    // cases depend on this: image() and the table's known rows both use textRows(0).
    QRandomGenerator random{quint32(variant)};
    // Fifteen lines of text, starting at y = 10, 22 and so on to 178; x % 3 spreads each over
    // three rows, so y stays within the 200 rows. About two in five pixels are lit whatever the
    // seed, so variants differ in where the light falls and hardly in overall brightness.
    for (int y = 10; y < 190; y += 12)
        for (int x = 4; x < 316; ++x)
            if (random.bounded(5) < 2)
                picture.setPixel(x, y + (x % 3), qRgb(200, 200, 200));
    return RowSignature::of(picture);
}

// The defaults describe a re-take of lastShot: same format, size, grey and text, but other bytes,
// as the hashes differ. A case then changes one argument to show what that alone does.
StoredImage image(const QString& ext = QStringLiteral("png"), int w = 320, int h = 200, float shade = 0.5f,
                  int text = 0)
{
    return StoredImage{QByteArray("bytes"), ext, w, h, QStringLiteral("new-hash"), grey(shade), textRows(text)};
}

Shot lastShot(const QDateTime& ts, const QString& ext = QStringLiteral("png"), int pasted = 0)
{
    Shot shot;
    shot.n = 1;
    shot.ts = ts;
    shot.w = 320;
    shot.h = 200;
    // The format shows only in the ending of the name, as no other field set here holds it. The
    // time in the name stays that of t0 even when ts is earlier.
    shot.name = QStringLiteral("20250302-100000-1.") + ext;
    shot.hash = QStringLiteral("old-hash");
    shot.fingerprint = QList<double>(256, 0.5);
    shot.pasted = pasted;
    return shot;
}

} // namespace

TEST(ShotDecisionTest, RefusalsInOrder)
{
    ShotDecision::Gate open;
    open.hasEnabledServer = true;
    open.sinceLastAcceptedMs = 10'000;
    open.dailyLimit = 500;
    EXPECT_EQ(ShotDecision::refusal(open), std::nullopt);

    struct Case {
        const char* name;
        void (*change)(ShotDecision::Gate&);
        std::optional<ShotRefusal> refusal;
    };
    // Two rows break two rules at once to pin the order: paused wins over the missing server, and
    // the daily limit over used-up numbers. The edges count too: 999 ms is refused and 1000 ms
    // passes, and 500 shots against a limit of 500 are refused.
    const Case cases[] = {
        {"paused", [](ShotDecision::Gate& g) { g.paused = true; g.hasEnabledServer = false; }, ShotRefusal::paused},
        {"no server", [](ShotDecision::Gate& g) { g.hasEnabledServer = false; }, ShotRefusal::noServer},
        {"no server, saving anyway", [](ShotDecision::Gate& g) { g.hasEnabledServer = false; g.saveWhenNoServer = true; },
         std::nullopt},
        {"999 ms", [](ShotDecision::Gate& g) { g.sinceLastAcceptedMs = 999; }, ShotRefusal::tooFast},
        {"1000 ms", [](ShotDecision::Gate& g) { g.sinceLastAcceptedMs = 1000; }, std::nullopt},
        {"none accepted yet", [](ShotDecision::Gate& g) { g.sinceLastAcceptedMs.reset(); }, std::nullopt},
        {"daily limit", [](ShotDecision::Gate& g) { g.todayCount = 500; g.numbersUsedUp = true; }, ShotRefusal::dailyLimit},
        {"numbers used up", [](ShotDecision::Gate& g) { g.numbersUsedUp = true; }, ShotRefusal::numberLimit},
    };
    for (const Case& c : cases) {
        ShotDecision::Gate gate = open;
        c.change(gate);
        EXPECT_EQ(ShotDecision::refusal(gate), c.refusal) << c.name;
    }
}

TEST(ShotDecisionTest, DuplicateOverwriteOrNew)
{
    // What is known of the last shot's rows: those of the same text, of other text, or nothing
    // (a shot from before a restart).
    enum class Rows { same, other, unknown };
    struct Case {
        const char* name;
        StoredImage image;
        std::optional<QString> lastHash;
        std::optional<Shot> last;
        bool ownFile;
        Placement placement;
        Rows rows = Rows::same;
    };
    // The "same bytes" rows with a shot at t0 would also pass as a re-take, so they show that
    // equal hashes win over overwrite. The rows at 5 s are well inside the window, so a new shot
    // there comes from the one thing that differs, not from age.
    const Case cases[] = {
        {"first shot", image(), std::nullopt, std::nullopt, false, Placement::newShot},
        {"same bytes", image(), QStringLiteral("new-hash"), lastShot(t0), true, Placement::duplicate},
        {"same bytes, no shot left", image(), QStringLiteral("new-hash"), std::nullopt, false, Placement::duplicate},
        {"same bytes, pasted", image(), QStringLiteral("new-hash"), lastShot(t0, QStringLiteral("png"), 1), true,
         Placement::duplicate},
        {"near, within the window", image(), QStringLiteral("old-hash"), lastShot(t0.addSecs(-60)), true,
         Placement::overwrite},
        {"near, at the window's end", image(), QStringLiteral("old-hash"), lastShot(t0.addSecs(-120)), true,
         Placement::overwrite},
        {"near, past the window", image(), QStringLiteral("old-hash"), lastShot(t0.addSecs(-121)), true,
         Placement::newShot},
        // The window is 120 000 ms, not 120 whole seconds and whatever fraction follows.
        {"near, 1 ms past the window", image(), QStringLiteral("old-hash"), lastShot(t0.addMSecs(-120'001)), true,
         Placement::newShot},
        {"near, 120.999 s later", image(), QStringLiteral("old-hash"), lastShot(t0.addMSecs(-120'999)), true,
         Placement::newShot},
        {"near, not our file", image(), QStringLiteral("old-hash"), lastShot(t0.addSecs(-5)), false, Placement::newShot},
        {"other format", image(QStringLiteral("jpg")), QStringLiteral("old-hash"), lastShot(t0.addSecs(-5)), true,
         Placement::newShot},
        {"other size", image(QStringLiteral("png"), 321), QStringLiteral("old-hash"), lastShot(t0.addSecs(-5)), true,
         Placement::newShot},
        {"other picture", image(QStringLiteral("png"), 320, 200, 0.9f), QStringLiteral("old-hash"),
         lastShot(t0.addSecs(-5)), true, Placement::newShot},
        // A re-take of a pasted shot updates it too: the path in the terminal shows the new picture.
        {"near, pasted", image(), QStringLiteral("old-hash"), lastShot(t0.addSecs(-5), QStringLiteral("png"), 1), true,
         Placement::overwrite},
        {"near in grey, other text", image(QStringLiteral("png"), 320, 200, 0.5f, 1), QStringLiteral("old-hash"),
         lastShot(t0.addSecs(-5)), true, Placement::newShot},
        {"near in grey, other rows", image(), QStringLiteral("old-hash"), lastShot(t0.addSecs(-5)), true,
         Placement::newShot, Rows::other},
        {"near, rows unknown", image(), QStringLiteral("old-hash"), lastShot(t0.addSecs(-5)), true, Placement::newShot,
         Rows::unknown},
    };
    const RowSignature same = textRows(0);
    const RowSignature other = textRows(1);
    // If the two texts were too alike, the rows that expect a new shot for other text would fail
    // because of the test pictures; stopping here tells that apart from a wrong decision.
    ASSERT_GE(same.mismatch(other), ShotDecision::retakeMismatch);
    for (const Case& c : cases) {
        const Shot* last = c.last ? &*c.last : nullptr;
        const RowSignature* rows = c.rows == Rows::same ? &same : c.rows == Rows::other ? &other : nullptr;
        // Counted from the shot to t0, so a past shot has a positive age: 121 s earlier gives 121
        // 000, over the window of 120 000.
        const std::optional<qint64> age = last ? std::optional<qint64>(last->ts.msecsTo(t0)) : std::nullopt;
        EXPECT_EQ(ShotDecision::placement(c.image, c.lastHash, last, c.ownFile, rows, age), c.placement) << c.name;
    }
    // A shot whose age is not known (a clock set back since it was taken) is never overwritten.
    const Shot near = lastShot(t0.addSecs(-5));
    EXPECT_EQ(ShotDecision::placement(image(), QStringLiteral("old-hash"), &near, true, &same, std::nullopt),
              Placement::newShot);
}
