// A front-window report as it arrives over the session bus from a compositor helper (class,
// title, pid): the input is cut at its first two NULs into class, title and a pid text. The
// result holds no control character, stays within its caps and never splits a character.
#include "FuzzCheck.h"

#include "Platform/Linux/Wayland/FrontWindowReport.h"

#include <QByteArrayList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
    const QList<QByteArray> parts = input.split('\0');
    const QString windowClass = QString::fromUtf8(parts.value(0));
    const QString title = QString::fromUtf8(parts.value(1));
    const qint64 pid = parts.value(2).toLongLong();
    const FrontWindow::Info info = FrontWindowReport::read(windowClass, title, pid);

    // A report always tells the title, if only as "".
    FUZZ_CHECK(info.title.has_value());
    const QString reported = info.title.value_or(QString());
    FUZZ_CHECK(reported.size() <= FrontWindowReport::maxTitleLength, reported);
    FUZZ_CHECK(info.pid >= 0);
    FUZZ_CHECK(reported.isEmpty() || !reported.back().isHighSurrogate(), reported);
    for (const QChar c : reported)
        FUZZ_CHECK(c.category() != QChar::Other_Control, reported);
    if (info.windowClass) {
        FUZZ_CHECK(!info.windowClass->isEmpty());
        FUZZ_CHECK(info.windowClass->size() <= FrontWindowReport::maxClassLength, *info.windowClass);
        for (const QChar c : *info.windowClass)
            FUZZ_CHECK(c.category() != QChar::Other_Control, *info.windowClass);
    }
    return 0;
}
