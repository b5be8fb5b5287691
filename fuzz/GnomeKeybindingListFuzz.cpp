// gsettings' answer for GNOME's list of custom keybindings (a string array in GVariant text):
// what reads comes back the same after it is written out again, so a rewrite keeps every
// binding the user had; one string reads as it is.
#include "FuzzCheck.h"

#include "Platform/Linux/Wayland/GnomeKeybinding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
    if (const std::optional<QStringList> items = GnomeKeybinding::parseStrings(text)) {
        const QString printed = GnomeKeybinding::printStrings(*items);
        const std::optional<QStringList> again = GnomeKeybinding::parseStrings(printed);
        FUZZ_CHECK(again.has_value(), printed);
        FUZZ_CHECK(*again == *items, printed);
    }
    if (const std::optional<QString> one = GnomeKeybinding::parseString(text)) {
        const std::optional<QStringList> listed = GnomeKeybinding::parseStrings(QLatin1Char('[') + text + QLatin1Char(']'));
        FUZZ_CHECK(listed.has_value() && listed->size() == 1 && listed->first() == *one, text);
    }
    return 0;
}
