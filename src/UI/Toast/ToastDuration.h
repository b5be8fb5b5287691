#pragma once

#include "Core/ToastKind.h"

// How long a toast of each kind stays on screen, in seconds.
namespace ToastDuration {

double seconds(ToastKind kind);

} // namespace ToastDuration
