// Feeds arbitrary text to the region file reader. Whatever it reads must write back and reread to
// the same document: after one round trip (which settles trimming and cut text) the record and the
// text written from it no longer change.
#include "cutter/RegionFile.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using vx::fuzz::Require;

bool SameRecord(const vx::TVxRegionData& a, const vx::TVxRegionData& b)
{
    if (a.FileName != b.FileName || a.StartPos != b.StartPos || a.EndPos != b.EndPos)
        return false;
    if (!std::ranges::equal(a.Fades.Items(), b.Fades.Items())
        || !std::ranges::equal(a.Cuts.Items(), b.Cuts.Items()))
        return false;
    if (a.Markers.Count() != b.Markers.Count())
        return false;
    for (std::int32_t i = 0; i < a.Markers.Count(); ++i)
        if (!(a.Markers.Items(i) == b.Markers.Items(i)))
            return false;
    return true;
}

/// Writes `data` as file text and reads that text into `into`, which must succeed.
std::string RoundTrip(const vx::TVxRegionData& data, vx::TVxRegionData& into)
{
    const std::string text = vx::RegionFileDocument(data).ToText();
    vx::fuzz::RequireReadsBack([&] { return vx::ReadRegionFile(into, vx::TVxIniFile::FromText(text)); });
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A marker section of a few bytes is written back with all nine keys; above this size the text
    // written could outgrow what a document may hold.
    constexpr std::size_t kMaxInput = 1024 * 1024;
    if (size > kMaxInput)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vx::TVxRegionData first;
    try {
        if (!vx::ReadRegionFile(first, vx::TVxIniFile::FromText(text), "fuzz.cut"))
            return 0;
    } catch (const vx::EVxError&) {
        // A bad number or an oversized text is refused with an error; the record holds a prefix.
    }
    first.Position = 1;

    vx::TVxRegionData second;
    vx::TVxRegionData third;
    RoundTrip(first, second);
    second.Position = 1;
    const std::string secondText = RoundTrip(second, third);
    third.Position = 1;
    Require(SameRecord(second, third));
    Require(vx::RegionFileDocument(third).ToText() == secondText);
    return 0;
}
