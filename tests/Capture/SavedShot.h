#pragma once

#include "Capture/ShotStore.h"
#include "Core/ShotName.h"

#include <gmock/gmock.h>

#include <ostream>

inline void PrintTo(const ShotStore::Handled& h, std::ostream* out)
{
    static const char* const kinds[] = {"skipped", "saved", "duplicate"};
    *out << kinds[static_cast<int>(h.kind)] << "(" << h.reason.toStdString()
         << ", refusal=" << (h.refusal ? static_cast<int>(*h.refusal) : -1) << ", n=" << h.n
         << ", name=" << h.name.toStdString() << ", isUpdate=" << h.isUpdate << ")";
}

// A capture the shot store saved as shot `n`, overwritten in place or new, under a file name
// that carries the number.
MATCHER_P2(IsSaved, n, isUpdate, "")
{
    const std::optional<ShotName::Parts> parts = ShotName::parse(arg.name);
    return arg.kind == ShotStore::Handled::Kind::saved && !arg.refusal && arg.reason.isEmpty() && arg.n == n
        && arg.isUpdate == isUpdate && parts && parts->n == n;
}
