// Envelope point lists as stored in form files: whatever the bytes, reading either succeeds or
// raises EVxError, and what was read is stored again unchanged (apart from the selection).
#include "core/VxEnvelp.h"
#include "core/VxError.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);
    vx::TVxEnvelopePointList list;
    std::size_t used = 0;
    try {
        used = list.ReadFromStream(input);
    } catch (const vx::EVxError&) {
        return 0;
    }
    if (used > size)
        std::abort();
    const auto stored = list.SaveToBytes();
    vx::TVxEnvelopePointList again;
    if (again.ReadFromStream(stored) != stored.size() || again.SaveToBytes() != stored)
        std::abort();
    return 0;
}
