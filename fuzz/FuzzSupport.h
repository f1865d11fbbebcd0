#pragma once
// Checks the fuzz targets share. A failed check aborts, which is how a fuzz target reports a fault
// (the replay programs and libFuzzer both stop there).

#include "core/VxError.h"

#include <cstdlib>

namespace vx::fuzz {

/// Aborts unless `condition` holds.
inline void Require(bool condition)
{
    if (!condition)
        std::abort();
}

/// Runs `read` over text our own writer produced: it must succeed (return true) and throw no
/// library error, since what the writer wrote must always read back.
template <class Read> void RequireReadsBack(Read&& read)
{
    try {
        Require(read());
    } catch (const vx::EVxError&) {
        std::abort();
    }
}

} // namespace vx::fuzz
