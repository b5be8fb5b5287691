/*
 * Checks the file names of screenshots, built as day, time, number and extension, such as
 * 20250301-080509-7.png. make writes a name from a number, a moment and an extension, with dayKey
 * and timeKey supplying the first two parts in local time. parse reads a name back into its parts
 * or refuses it, and isValid must agree with it. The last test depends on the TZ environment
 * variable and is skipped unless it names one of two zones.
 */
#include "Core/ShotName.h"

#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>

TEST(ShotNameTest, ParseAcceptsOnlyWholeShotNames)
{
    struct Case {
        const char* name;
        // A nullopt means that parse must refuse the name; the loop derives the expected isValid
        // from it as well.
        std::optional<ShotName::Parts> parts;
    };
    // The number has one to four digits and lies in 1 to 9999. Leading zeros are read but not
    // kept: 0007 gives 7, while 0000 is zero and is refused. The match covers the whole string, so
    // a folder, a space or a line feed at either end is refused, and so is a full-width digit.
    const Case cases[] = {
        {"20250301-080509-7.png", ShotName::Parts{"20250301", "080509", 7, "png"}},
        {"20250301-080509-12.jpg", ShotName::Parts{"20250301", "080509", 12, "jpg"}},
        {"20250301-080509-0007.png", ShotName::Parts{"20250301", "080509", 7, "png"}},
        {"20250301-080509-9999.jpg", ShotName::Parts{"20250301", "080509", 9999, "jpg"}},
        {"20250301-080509-0.png", std::nullopt},
        {"20250301-080509-0000.png", std::nullopt},
        {"20250301-080509-10000.png", std::nullopt},
        {"20250301-080509-7.jpeg", std::nullopt},
        {"20250301-080509-7.PNG", std::nullopt},
        {"2025031-080509-7.png", std::nullopt},
        {"20250301-08059-7.png", std::nullopt},
        {"20250301-080509--7.png", std::nullopt},
        {"20250301-080509-+7.png", std::nullopt},
        {"shots/20250301-080509-7.png", std::nullopt},
        {"../20250301-080509-7.png", std::nullopt},
        {"20250301-080509-7.png\n", std::nullopt},
        {"20250301-080509-7.png\nrm x", std::nullopt},
        {" 20250301-080509-7.png", std::nullopt},
        {"20250301-080509-7.png ", std::nullopt},
        {"２0250301-080509-7.png", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(ShotName::parse(name), c.parts) << c.name;
        EXPECT_EQ(ShotName::isValid(name), c.parts.has_value()) << c.name;
    }
}

TEST(ShotNameTest, MakeIsReadBackByParse)
{
    // Taken once and reused, so the keys compared below cannot fall into a later second than the
    // name.
    const QDateTime at = QDateTime::currentDateTime();
    const QString name = ShotName::make(12, at, "jpg");
    const auto parts = ShotName::parse(name);
    ASSERT_TRUE(parts) << name.toStdString();
    EXPECT_EQ(parts->day, ShotName::dayKey(at));
    EXPECT_EQ(parts->time, ShotName::timeKey(at));
    EXPECT_EQ(parts->n, 12);
    EXPECT_EQ(parts->ext, QStringLiteral("jpg"));

    // Above 9999 a name is still made, but it is not a valid shot name.
    const QString big = ShotName::make(10000, at, "png");
    EXPECT_TRUE(big.endsWith("-10000.png"));
    EXPECT_FALSE(ShotName::isValid(big));
}

TEST(ShotNameTest, KeysUseAsciiDigitsWhateverTheRegion)
{
    // Holds the previous default locale. It is put back right after make, before the check, so
    // that later tests do not run under the Arabic one.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    const QDateTime at(QDate(2025, 3, 1), QTime(8, 5, 9), Qt::LocalTime);
    const QString name = ShotName::make(7, at, "png");
    QLocale::setDefault(saved);
    EXPECT_EQ(name, QStringLiteral("20250301-080509-7.png"));
}

// Day keys and names follow the local zone, across midnight and both daylight-saving changes.
// Runs under Asia/Shanghai (no DST) and Europe/Berlin.
TEST(ShotNameTimeZoneTest, NamesUseLocalDayAndTime)
{
    // An unset variable reads as an empty array, matches neither zone and leads to the skip.
    const QByteArray zone = qgetenv("TZ");
    const bool berlin = zone == "Europe/Berlin";
    if (!berlin && zone != "Asia/Shanghai")
        GTEST_SKIP() << "needs TZ=Asia/Shanghai or TZ=Europe/Berlin";
    struct Case {
        const char* utc;
        const char* shanghai; // day-time
        const char* berlin;
    };
    // Each row is one instant with its local reading in both zones. When Berlin leaves summer
    // time, 00:30Z plus two hours and 01:30Z plus one hour both read 02:30:00, so day and time
    // alone do not identify an instant.
    const Case cases[] = {
        {"2026-03-28T15:59:59Z", "20260328-235959", "20260328-165959"},
        {"2026-03-28T16:00:00Z", "20260329-000000", "20260328-170000"},
        {"2026-03-28T22:59:59Z", "20260329-065959", "20260328-235959"},
        {"2026-03-28T23:00:00Z", "20260329-070000", "20260329-000000"},
        {"2026-03-29T00:59:59Z", "20260329-085959", "20260329-015959"}, // Berlin: last second of CET
        {"2026-03-29T01:00:00Z", "20260329-090000", "20260329-030000"}, // Berlin: first of CEST
        {"2026-10-25T00:30:00Z", "20261025-083000", "20261025-023000"}, // Berlin: 02:30 CEST
        {"2026-10-25T01:30:00Z", "20261025-093000", "20261025-023000"}, // Berlin: 02:30 CET again
        {"2026-10-25T22:59:59Z", "20261026-065959", "20261025-235959"},
        {"2026-10-25T23:00:00Z", "20261026-070000", "20261026-000000"},
    };
    // The New York check matters where the dates differ: 2026-03-28T23:00:00Z is still 28 March
    // there, but the expected Berlin day is 20260329.
    for (const Case& c : cases) {
        const QDateTime at = QDateTime::fromString(QString::fromLatin1(c.utc), Qt::ISODate);
        ASSERT_TRUE(at.isValid()) << c.utc;
        const QString expected = QString::fromLatin1(berlin ? c.berlin : c.shanghai);
        EXPECT_EQ(ShotName::dayKey(at) + '-' + ShotName::timeKey(at), expected) << c.utc;
        EXPECT_EQ(ShotName::make(3, at, "png"), expected + "-3.png") << c.utc;
        // The same instant given in another zone names the same local day.
        EXPECT_EQ(ShotName::dayKey(at.toTimeZone(QTimeZone("America/New_York"))), expected.left(8)) << c.utc;
    }
}
