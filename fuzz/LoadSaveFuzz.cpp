// Feeds arbitrary text to the project reader. Samples name their waves as the text says; two small
// waves, "a.wav" and "b.wav", lie in the project's folder, so the fallback to the folder finds them
// under any path that ends in those names; samples naming other files stay as missing samples. Whatever was
// loaded must save and load back to the same document: after one round trip the text written no longer
// changes.
#include "app/LoadSave.h"
#include "fuzz/FuzzSupport.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using vx::fuzz::Require;

void PutLe(std::vector<char>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

/// A PCM wave of `frames` frames of a ramp.
void WriteWave(const std::filesystem::path& path, int bits, int channels, int rate, int frames)
{
    const int align = bits / 8 * channels;
    std::vector<char> out;
    const auto text = [&](std::string_view s) { out.insert(out.end(), s.begin(), s.end()); };
    text("RIFF");
    PutLe(out, static_cast<std::uint32_t>(36 + frames * align), 4);
    text("WAVEfmt ");
    PutLe(out, 16, 4);
    PutLe(out, 1, 2);
    PutLe(out, static_cast<std::uint32_t>(channels), 2);
    PutLe(out, static_cast<std::uint32_t>(rate), 4);
    PutLe(out, static_cast<std::uint32_t>(rate * align), 4);
    PutLe(out, static_cast<std::uint32_t>(align), 2);
    PutLe(out, static_cast<std::uint32_t>(bits), 2);
    text("data");
    PutLe(out, static_cast<std::uint32_t>(frames * align), 4);
    for (int i = 0; i < frames * align; ++i)
        out.push_back(static_cast<char>(i * 13));
    std::ofstream(path, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
}

/// The project folder with its two waves, removed at exit.
class TProjectFolder {
public:
    TProjectFolder()
    {
        std::string name = (std::filesystem::temp_directory_path() / "tapedeck-fuzz-XXXXXX").string();
        Require(::mkdtemp(name.data()) != nullptr);
        m_path = name;
        WriteWave(m_path / "a.wav", 16, 2, 44100, 4410);
        WriteWave(m_path / "b.wav", 8, 1, 22050, 1000);
    }
    ~TProjectFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    std::string Path() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

const TProjectFolder& Folder()
{
    static const TProjectFolder folder;
    return folder;
}

/// Loads `text` into a fresh arrangement as the program has it at start.
vx::TVxProjectLoadResult Load(
    std::string_view text, vx::TVxArranger& arranger, vx::TVxProjectSettings& settings)
{
    arranger.SetNumTracks(4);
    arranger.SetRangeMaxX(arranger.MsToSamples(600000));
    return vx::LoadProjectDocument(
        vx::TVxIniFile::FromText(text), Folder().Path(), "fuzz.mff", arranger, settings);
}

/// Samples kept in the arrangement whose waves are missing: they load as missing again.
std::int32_t MissingSamples(const vx::TVxArranger& arranger)
{
    std::int32_t count = 0;
    for (int t = 0; t < arranger.NumTracks(); ++t)
        for (std::int32_t i = 0; i < arranger.Track(t).SampleCount(); ++i)
            count += arranger.Track(t).Sample(i).IsMissing() ? 1 : 0;
    return count;
}

/// Writes the arrangement as text, loads that into a new one and writes it again.
std::string RoundTrip(const vx::TVxArranger& arranger, const vx::TVxProjectSettings& settings,
    vx::TVxArranger& into, vx::TVxProjectSettings& intoSettings)
{
    const std::string text = vx::ProjectDocument(arranger, settings).ToText();
    vx::fuzz::RequireReadsBack([&] {
        const auto result = Load(text, into, intoSettings);
        return result.Loaded && result.SamplesNotLoaded == MissingSamples(arranger)
            && result.SamplesNotPlaced == 0 && into.SampleCount() == arranger.SampleCount();
    });
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Small inputs reach every rule; large ones only make the waves' loops slow.
    constexpr std::size_t kMaxInput = 64 * 1024;
    if (size > kMaxInput)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vx::TVxArranger first;
    vx::TVxProjectSettings firstSettings;
    try {
        if (!Load(text, first, firstSettings).Loaded)
            return 0;
    } catch (const vx::EVxError&) {
        // A malformed point list ends the load with an error; what was loaded before it stays.
    }
    vx::TVxArranger second;
    vx::TVxProjectSettings secondSettings;
    RoundTrip(first, firstSettings, second, secondSettings);
    vx::TVxArranger third;
    vx::TVxProjectSettings thirdSettings;
    const std::string secondText = RoundTrip(second, secondSettings, third, thirdSettings);
    Require(vx::ProjectDocument(third, thirdSettings).ToText() == secondText);
    return 0;
}
