// The hotkey text form, read from settings.json. A text that parses must read back as the
// same spec from its own written form, and every spec must render in Linux names.
#include "Core/HotkeySpec.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<HotkeySpec> spec = HotkeySpec::parse(text);
    HotkeySpec::linuxText(text);
    if (!spec)
        return 0;
    if (HotkeySpec::parse(spec->display) != spec)
        std::abort();
    if ((spec->modifiers & HotkeySpec::requiredMask) == 0 || !HotkeySpec::keyName(spec->keyCode))
        std::abort();
    if (HotkeySpec::linuxText(spec->display).isEmpty())
        std::abort();
    return 0;
}
