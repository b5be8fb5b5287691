#pragma once

#include "Core/TypedCharacter.h"

#include <QtGlobal>

namespace XkbKeysym {

// xkbcommon's keysym that types the character: a named one where X11 has one (Greek_alpha
// for α); 0 for one no key types.
quint32 of(const TypedCharacter& c);

} // namespace XkbKeysym
