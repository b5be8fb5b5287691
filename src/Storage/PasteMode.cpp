/*
 * Converts a paste mode to its stored text and back. fromText() compares with what text() gives,
 * so each spelling stands only in the switch; a new mode needs a case there and a place in
 * fromText()'s list.
 */
#include "Storage/PasteMode.h"

namespace PasteModes {

QString text(PasteMode mode)
{
    switch (mode) {
    case PasteMode::type:
        return QStringLiteral("type");
    case PasteMode::clipboard:
        return QStringLiteral("clipboard");
    case PasteMode::zeroPermission:
        return QStringLiteral("zeroPermission");
    }
    return QStringLiteral("type");
}

std::optional<PasteMode> fromText(const QString& text)
{
    for (PasteMode mode : {PasteMode::type, PasteMode::clipboard, PasteMode::zeroPermission}) {
        if (text == PasteModes::text(mode))
            return mode;
    }
    return std::nullopt;
}

} // namespace PasteModes
