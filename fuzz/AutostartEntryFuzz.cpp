// The autostart entry's state, read from a file the user and the desktop edit. Any bytes give
// one of the two states a present file can have; our own entry reads as enabled, and the
// same entry with Hidden=true appended reads as turned off.
#include "Platform/LaunchItemTexts.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (LaunchItemTexts::autostartState(bytes) == LaunchItems::State::notRegistered)
        std::abort();
    // The bytes as a program path: an entry is written only when it reads back as ours.
    const QString path = QString::fromUtf8(bytes);
    if (const std::optional<QString> entry = LaunchItemTexts::desktopEntry(path)) {
        if (LaunchItemTexts::autostartState(entry->toUtf8()) != LaunchItems::State::enabled)
            std::abort();
        if (LaunchItemTexts::autostartState(entry->toUtf8() + "Hidden=true\n") != LaunchItems::State::other)
            std::abort();
    }
    LaunchItemTexts::unit(path);
    return 0;
}
