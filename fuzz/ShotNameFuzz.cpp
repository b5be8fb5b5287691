// Shot file names as they come back from state.json and go into receiver command lines.
#include "FuzzCheck.h"

#include "Core/ShotName.h"

#include <QRegularExpression>

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
    const std::optional<ShotName::Parts> parts = ShotName::parse(name);
    FUZZ_CHECK(ShotName::isValid(name) == parts.has_value(), name);
    if (parts) {
        // Nothing but the name's own characters reaches a command line or a path.
        static const QRegularExpression form(QStringLiteral("^[0-9]{8}-[0-9]{6}-[0-9]{1,4}\\.(png|jpg)$"));
        FUZZ_CHECK(form.match(name).hasMatch() && !name.contains(QLatin1Char('\n')), name);
        FUZZ_CHECK(parts->n >= 1 && parts->n <= 9999, name);
        FUZZ_CHECK(name.startsWith(parts->day + QLatin1Char('-') + parts->time + QLatin1Char('-')), name);
        FUZZ_CHECK(name.endsWith(QLatin1Char('.') + parts->ext), name);
    }

    // Every name the program makes parses back to its parts.
    if (size >= 8) {
        qint64 seconds = 0;
        std::memcpy(&seconds, bytes, sizeof seconds);
        // 1970 to about 2200: the years a clock shows.
        seconds = static_cast<qint64>(static_cast<quint64>(seconds) % 7'258'118'400ULL);
        const int n = 1 + static_cast<int>(static_cast<quint64>(seconds) % 9999);
        const QDateTime at = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
        const QString ext = (seconds & 1) ? QStringLiteral("png") : QStringLiteral("jpg");
        const QString made = ShotName::make(n, at, ext);
        const auto back = ShotName::parse(made);
        FUZZ_CHECK(back && back->n == n && back->ext == ext && back->day == ShotName::dayKey(at)
                       && back->time == ShotName::timeKey(at),
                   made);
    }
    return 0;
}
