/*
 * Maps each toast kind to seconds, with 1.6 for values not listed.
 */
#include "UI/Toast/ToastDuration.h"

double ToastDuration::seconds(ToastKind kind)
{
    switch (kind) {
    case ToastKind::standing: return 1.6;
    case ToastKind::pasted: return 0.9;
    case ToastKind::copied: return 1.0;
    }
    return 1.6;
}
