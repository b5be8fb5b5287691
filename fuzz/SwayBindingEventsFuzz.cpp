// sway's binding events as its IPC socket sends them: any bytes, in pieces of any size, read
// the same as in one piece, and the reader never fails.
#include "FuzzCheck.h"

#include "Platform/Linux/Wayland/SwayBindingEvents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
    SwayBindingEvents whole;
    const SwayBindingEvents::Read once = whole.feed(input);

    // The same bytes in pieces whose sizes the first byte chooses.
    SwayBindingEvents pieces;
    SwayBindingEvents::Read split;
    const qsizetype step = input.isEmpty() ? 1 : 1 + quint8(input.at(0)) % 17;
    for (qsizetype at = 0; at < input.size(); at += step) {
        const SwayBindingEvents::Read read = pieces.feed(input.mid(at, step));
        split.commands << read.commands;
        split.subscribed = split.subscribed || read.subscribed;
        split.refused = split.refused || read.refused;
        split.broken = split.broken || read.broken;
    }
    FUZZ_CHECK(split.broken == once.broken);
    if (!once.broken) {
        FUZZ_CHECK(split.commands == once.commands, once.commands.join(QLatin1Char('|')));
        FUZZ_CHECK(split.subscribed == once.subscribed);
        FUZZ_CHECK(split.refused == once.refused);
    }
    for (const QString& command : once.commands)
        FUZZ_CHECK(!command.isEmpty());
    FUZZ_CHECK(SwayBindingEvents::command(input).size() <= input.size());
    return 0;
}
