// sway's layout tree as its IPC socket sends it (any client of the session can shape the
// titles in it): reading it never fails, and what it gives is clean untrusted text.
#include "FuzzCheck.h"

#include "Platform/Linux/Wayland/FrontWindowReport.h"
#include "Platform/Linux/Wayland/SwayTree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
    const auto info = SwayTree::focused(input, 12);
    if (!info)
        return 0;
    const QString title = info->title.value_or(QString());
    FUZZ_CHECK(title.size() <= FrontWindowReport::maxTitleLength, title);
    FUZZ_CHECK(info->pid >= 0);
    FUZZ_CHECK(info->ours == (info->pid == 12)); // our own windows are told by their pid
    for (const QChar c : title)
        FUZZ_CHECK(c.category() != QChar::Other_Control, title);
    if (info->windowClass) {
        FUZZ_CHECK(!info->windowClass->isEmpty());
        for (const QChar c : *info->windowClass)
            FUZZ_CHECK(c.category() != QChar::Other_Control, *info->windowClass);
    }
    return 0;
}
