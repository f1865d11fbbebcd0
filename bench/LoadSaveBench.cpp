// Loading and saving a large project: 16 tracks, 2,000 samples (125 a track), each from a wave file
// of its own whose peak display data file is valid, every sample with a volume curve over two keys, three
// cuts and two markers, every fourth one looped with loop fades, and 40 arranger markers. The targets are
// under 100 ms for each.
//   BM_LoadProject      the whole load: reading the file, opening every wave by its header,
//                       checking the display data, placing the samples
//   BM_SaveProject      the whole save: the document, the backup copy and the new file written
//                       beside the target (flushed to disk) and renamed over it
//   BM_ProjectDocument  building the document alone, without any file

#include "app/ArrangerHistory.h"
#include "app/LoadSave.h"
#include "bench/BenchSupport.h"
#include "core/VxDispBuild.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kTracks = 16;
constexpr int kSamples = 2000;
constexpr int kWaves = kSamples; // one wave file per sample: nothing is shared between samples
constexpr int kWaveFrames = 44100;
constexpr int kSpacing = 50000; // frames from one sample's start to the next on a track

/// One second of 16-bit stereo audio: a sawtooth over the interleaved values.
void WriteWave(const std::string& path)
{
    static_assert(kWaveFrames == 44100, "the waves last one second");
    vx::bench::WriteStereo16Wave(path, 1, [](int, std::vector<std::uint8_t>& second) {
        for (std::size_t i = 0; i < second.size() / 2; ++i) {
            const auto value = static_cast<std::uint16_t>((i * 37) % 20000);
            second[2 * i] = static_cast<std::uint8_t>(value);
            second[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
        }
    });
}

/// A copy of the wave `model` whose audio is a hole of the same length (silence that takes no
/// disk): only the header is written.
void WriteSparseCopy(const std::string& model, const std::string& path)
{
    vx::TVxWaveIOInfoPtr info;
    if (vx::ReadWaveFileInfo(info, model) != vx::kWaveIOOk)
        throw std::runtime_error("cannot read the benchmark wave");
    std::vector<char> header(static_cast<std::size_t>(info->dataOffset));
    std::ifstream(model, std::ios::binary).read(header.data(), static_cast<std::streamsize>(header.size()));
    std::ofstream(path, std::ios::binary).write(header.data(), static_cast<std::streamsize>(header.size()));
    std::filesystem::resize_file(path, std::filesystem::file_size(model));
}

std::string SampleSection(int number)
{
    const int index = number - 1;
    const int track = index % kTracks;
    const int start = (index / kTracks) * kSpacing;
    const bool looped = index % 4 == 3;
    std::string s = "[Sample_" + std::to_string(number) + "]\nFileName=/home/old/place/take"
        + std::to_string(index) + ".wav\nTitle=Take " + std::to_string(number)
        + "\nTrackNr=" + std::to_string(track) + "\nStartTime=" + std::to_string(start)
        + "\nFadeInTime=" + std::to_string(start + 1000)
        + "\nWaveForm=1\nVolume=15000\nPanning=-200\n"
          "NumFades=7\nFades1=(0,0);(1000,16384);(5000,12000);(9000,16384);(20000,8000);\n"
          "Fades2=(30000,16384);(44100,0);\n"
          "NumCuts=3\nCuts1=(2000,100,0);(6000,200,0);(12000,300,0);\n"
          "NumMarkers=2\n";
    if (looped)
        s += "Looped=1\nEndTime=" + std::to_string(start + kSpacing - 1)
            + "\nNumLoopFades=4\nLFades1=(0,16384);(20000,9000);(30000,16384);(49999,16384);\n";
    for (int m = 0; m < 2; ++m)
        s += "[Sample_" + std::to_string(number) + "_Marker_" + std::to_string(m) + "]\nName=Hit "
            + std::to_string(m) + "\nOffset=" + std::to_string(3000 + m * 10000)
            + "\nID=" + std::to_string(m + 1) + "\n";
    return s;
}

std::string ProjectText()
{
    std::string s = "[General]\nValidate=Tapedeck Data-File\nVersion=1.00\nRangeMaxX=26460000\nDispMinX=0\n"
                    "DispMaxX=26460000\nNumTracks="
        + std::to_string(kTracks) + "\nNumSamples=" + std::to_string(kSamples)
        + "\n[Options]\nSampleRate=44100\n[Markers]\nLocator=0\nNumMarkers=40\n";
    for (int m = 0; m < 40; ++m)
        s += "[Marker_" + std::to_string(m) + "]\nName=Marker " + std::to_string(m)
            + "\nOffset=" + std::to_string(m * 100000) + "\nID=" + std::to_string(m + 1) + "\n";
    for (int t = 0; t < kTracks; ++t)
        s += "[Track_" + std::to_string(t) + "]\nTitle=Track " + std::to_string(t + 1) + "\nWaveForm=1\n";
    for (int n = 1; n <= kSamples; ++n)
        s += SampleSection(n);
    return s;
}

/// The project and its waves with valid display data, in a scratch folder removed at exit.
class BenchProject {
public:
    BenchProject()
        : m_project(m_folder.File("big.mff"))
    {
        const std::string model = m_folder.File("model.wav");
        WriteWave(model);
        for (int w = 0; w < kWaves; ++w) {
            const std::string wave = m_folder.File("take" + std::to_string(w) + ".wav");
            WriteSparseCopy(model, wave);
            vx::TVxWave reader;
            reader.SetFileName(wave);
            vx::GenerateDisplayData(reader);
        }
        std::ofstream(m_project) << ProjectText();
    }

    const std::string& Project() const { return m_project; }
    std::string File(const std::string& name) const { return m_folder.File(name); }

private:
    vx::bench::TScratchFolder m_folder;
    std::string m_project;
};

const BenchProject& Project()
{
    static const BenchProject project;
    return project;
}

/// The arranger as the program starts it, with the big project loaded.
void LoadInto(vx::TVxArranger& arranger, vx::TVxProjectSettings& settings)
{
    const auto result = vx::LoadProject(Project().Project(), arranger, settings);
    if (!result.Loaded || result.SamplesNotLoaded != 0 || result.SamplesNotPlaced != 0
        || arranger.SampleCount() != kSamples)
        throw std::runtime_error("the benchmark project did not load completely");
}

void BM_LoadProject(benchmark::State& state)
{
    vx::TVxArranger arranger(4);
    vx::TVxProjectSettings settings;
    LoadInto(arranger, settings);
    for (auto _ : state)
        LoadInto(arranger, settings);
    state.counters["samples"] = kSamples;
}
BENCHMARK(BM_LoadProject)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveProject(benchmark::State& state)
{
    vx::TVxArranger arranger(4);
    vx::TVxProjectSettings settings;
    LoadInto(arranger, settings);
    const std::string target = Project().File("saved.mff");
    vx::SaveProject(target, arranger, settings);
    for (auto _ : state)
        vx::SaveProject(target, arranger, settings);
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(target));
}
BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProjectDocument(benchmark::State& state)
{
    vx::TVxArranger arranger(4);
    vx::TVxProjectSettings settings;
    LoadInto(arranger, settings);
    for (auto _ : state)
        benchmark::DoNotOptimize(vx::ProjectDocument(arranger, settings));
}
BENCHMARK(BM_ProjectDocument)->Unit(benchmark::kMillisecond)->UseRealTime();

// What every user action costs for undo: the arrangement compared with the state recorded last
// (nothing changed), and a step recorded after a move.
void BM_HistoryCommit(benchmark::State& state)
{
    vx::TVxArranger arranger(4);
    vx::TVxProjectSettings settings;
    LoadInto(arranger, settings);
    vx::TArrangerHistory history;
    history.Reset(arranger);
    const bool change = state.range(0) != 0;
    for (auto _ : state) {
        if (change)
            arranger.SetMasterVolume(arranger.MasterVolume() == 16384 ? 16000 : 16384);
        benchmark::DoNotOptimize(history.Commit(arranger));
    }
}
BENCHMARK(BM_HistoryCommit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HistoryUndo(benchmark::State& state)
{
    vx::TVxArranger arranger(4);
    vx::TVxProjectSettings settings;
    LoadInto(arranger, settings);
    vx::TArrangerHistory history;
    history.Reset(arranger);
    arranger.SetMasterVolume(16000);
    history.Commit(arranger);
    const std::string folder = vx::ProjectFolder(Project().Project());
    for (auto _ : state) {
        history.Undo(arranger, folder);
        history.Redo(arranger, folder);
    }
}
BENCHMARK(BM_HistoryUndo)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
