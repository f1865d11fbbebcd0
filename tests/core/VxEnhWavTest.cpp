/*
 * Checks the enhanced wave reader: a file is set by name, and an optional envelope of gain points
 * and a cut list shape what its play list yields through ReadData and SetPosition. Plain 16-bit
 * PCM files are built with known samples, so each read value can be checked against the source
 * times the interpolated curve at the frame's own file position. Compressed waves, mp3 and mp2
 * files and MPEG data inside RIFF are made by running ffmpeg, sox and lame, and are compared with
 * what ffmpeg decodes. Each fixture owns a temporary directory, and suites that need a missing
 * program skip themselves. ReadAll and ReadFrames drain a wave through ReadData, and SampleAt
 * reads single values back out of the bytes.
 */
#include "core/VxEnhWav.h"

#include "core/VxACMSup.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <typeinfo>
#include <vector>

namespace vx {
namespace {

using test::Bytes;

// Sample rate of the generated PCM files and of the sox sources for mp3 files.
constexpr int kRate = 44100;
// The envelope value that leaves samples unchanged; tests divide curve values by it to get a gain
// factor.
constexpr int kUnity = TVxEnhancedWave::kUnityGain;

// The index counts 16-bit values, not frames: for stereo, frame f and channel ch sit at index
// 2*f+ch, bytes 4*f+2*ch.
std::int16_t SampleAt(const Bytes& pcm, std::size_t index)
{
    std::int16_t value;
    // The copy means the byte buffer needs no particular alignment.
    std::memcpy(&value, pcm.data() + 2 * index, 2);
    return value;
}

/// libmpg123 does not reset its synthesis ring position on a seek, so the float sums after a seek
/// may round a few values one step differently from a straight read. A position off by even one
/// frame differs by far more, so "the same samples within 1" still pins the position exactly.
testing::AssertionResult SameSamplesWithinOne(const Bytes& read, const Bytes& expected)
{
    // The lengths are checked first, so the loop below never reads past the end of the shorter
    // buffer.
    if (read.size() != expected.size())
        return testing::AssertionFailure() << read.size() << " bytes instead of " << expected.size();
    // The subtraction happens in int after promotion, so even 32767 minus -32768 gives 65535 and
    // does not wrap.
    for (std::size_t i = 0; i < read.size() / 2; ++i)
        if (std::abs(SampleAt(read, i) - SampleAt(expected, i)) > 1)
            return testing::AssertionFailure()
                << "value " << i << " is " << SampleAt(read, i) << ", not " << SampleAt(expected, i);
    return testing::AssertionSuccess();
}

/// Reads the rest of the play list in reads of `chunk` bytes.
Bytes ReadAll(TVxWave& wave, std::int32_t chunk = 65536)
{
    Bytes out;
    Bytes buffer(static_cast<std::size_t>(chunk));
    // The loop ends when ReadData returns 0. Only the first `got` bytes are appended, so a short
    // last read adds no stale bytes from earlier reads.
    while (const std::int32_t got = wave.ReadData(buffer.data(), chunk))
        out.insert(out.end(), buffer.begin(), buffer.begin() + got);
    return out;
}

/// Reads up to `frames` frames (16-bit) from the current position.
Bytes ReadFrames(TVxWave& wave, int frames)
{
    // The frame size is taken from the wave's reported format, which is the decoded PCM format: 4
    // bytes for 16-bit stereo, 2 for mono.
    const int frameBytes = (*wave.PWaveFormat())->nBlockAlign;
    Bytes out(static_cast<std::size_t>(frames * frameBytes));
    std::int32_t done = 0;
    // ReadData may return fewer bytes than asked, so it is called again until the buffer is full
    // or it returns nothing.
    while (done < static_cast<std::int32_t>(out.size())) {
        const std::int32_t got
            = wave.ReadData(out.data() + done, static_cast<std::int32_t>(out.size()) - done);
        if (got <= 0)
            break;
        done += got;
    }
    // At the end of the data the buffer is shortened to what was read, so callers can tell by its
    // size that the end came early.
    out.resize(static_cast<std::size_t>(done));
    return out;
}

/// 16-bit stereo audio whose samples vary enough that every gain shows: left 6000 .. 15000,
/// right the negative of a different pattern.
Bytes TestAudio(int frames)
{
    Bytes out;
    for (int i = 0; i < frames; ++i) {
        // Left value: 6000 plus (37*i mod 9000), so it runs from 6000 to 14999. For example, i =
        // 300 gives 11100 mod 9000 = 2100, so the value is 8100.
        test::PutU16(out, static_cast<std::uint16_t>(6000 + (i * 37) % 9000));
        // The negative value is stored as its two's-complement bit pattern, so SampleAt reads it
        // back as a value from -7000 down to -14999.
        test::PutU16(out, static_cast<std::uint16_t>(-(7000 + (i * 53) % 8000)));
    }
    return out;
}

/// The curve of a list of (position, value) points, in real numbers.
double CurveAt(const std::vector<std::pair<int, int>>& points, double frame)
{
    // Linear interpolation between the two neighbouring points. Positions must rise strictly,
    // because x1 - x0 is a divisor. For example, frame 1250 between (0, 8192) and (1500, 30000)
    // gives 8192 + 21808*1250/1500 = 26365.3.
    for (std::size_t i = 1; i < points.size(); ++i) {
        const auto [x0, y0] = points[i - 1];
        const auto [x1, y1] = points[i];
        if (frame <= x1)
            return y0 + (y1 - y0) * (frame - x0) / (x1 - x0);
    }
    // Past the last point the curve holds the last value.
    return points.back().second;
}

// Each test gets its own TempDir. MakePCMWave records the samples it writes in m_audio, and each
// call replaces them, so m_audio matches only the last file made.
class EnhancedWaveTest : public ::testing::Test {
protected:
    std::string MakePCMWave(const std::string& name, int frames)
    {
        const std::string path = m_dir.File(name);
        m_audio = TestAudio(frames);
        // Writes a 16-bit stereo wave at kRate holding exactly the samples of m_audio.
        test::WriteBytes(path, test::SimpleWave(16, 2, kRate, m_audio));
        return path;
    }

    /// Runs a shell command of the peers; fails the test when it fails.
    void Peer(const std::string& command)
    {
        const test::CommandResult result = test::RunCommand(command);
        // A failed ASSERT here returns only from Peer; the message carries the command and its
        // output.
        ASSERT_EQ(result.exitCode, 0) << command << "\n" << result.output;
    }

    /// What ffmpeg decodes `file` to, as 16-bit PCM.
    Bytes FFmpegDecoding(const std::string& file)
    {
        // The raw decoding is written next to the input. With -y, an earlier one is overwritten.
        const std::string raw = file + ".raw";
        // s16le gives headerless 16-bit little-endian PCM, so the bytes can be compared directly
        // with what ReadData returns.
        Peer("ffmpeg -v error -y -i " + test::ShellQuote(file) + " -f s16le -acodec pcm_s16le "
            + test::ShellQuote(raw));
        return test::ReadBytes(raw);
    }

    /// A 16-bit sine mix of `frames` frames at `rate` made by sox.
    std::string MakeSoxSource(const std::string& name, int frames, int rate, int channels)
    {
        const std::string path = m_dir.File(name);
        // sox synthesizes from no input (-n). The length is given in samples through the "s"
        // suffix, and the two sines are mixed and scaled by 0.7.
        Peer("sox -r " + std::to_string(rate) + " -n -c " + std::to_string(channels) + " -b 16 "
            + test::ShellQuote(path) + " synth " + std::to_string(frames) + "s sine 440 sine 1250 vol 0.7");
        return path;
    }

    // Owns the directory; File(name) gives a path inside it.
    test::TempDir m_dir;
    Bytes m_audio;
};

TEST(EnhancedWaveKind, NewOfSameKindIsAnEmptyWaveOfTheSameClassAndStorage)
{
    const TVxWave diskWave;
    const TVxWave memoryWave(TVxWaveStorage::Memory);
    const TVxEnhancedWave diskEnhanced;
    const TVxEnhancedWave memoryEnhanced(TVxWaveStorage::Memory);
    // Covers both classes with both storages, so a class or storage carried over wrongly shows in
    // one of the four.
    const std::vector<const TVxWave*> waves { &diskWave, &memoryWave, &diskEnhanced, &memoryEnhanced };
    for (const TVxWave* wave : waves) {
        const std::unique_ptr<TVxWave> made = wave->NewOfSameKind();
        ASSERT_TRUE(made);
        // Compares the dynamic classes, so an enhanced wave must create an enhanced wave, not a
        // base one.
        EXPECT_EQ(typeid(*made), typeid(*wave));
        EXPECT_EQ(made->IsMemoryWave(), wave->IsMemoryWave());
        // The new wave starts empty, with no record, whatever its source held.
        EXPECT_FALSE(made->HasRecord());
    }
}

// ---- envelope ---------------------------------------------------------------------------------------

TEST_F(EnhancedWaveTest, LoadingAFileGivesTheDefaultEnvelopeThatPassesTheAudioUnchanged)
{
    TVxEnhancedWave wave;
    wave.SetFileName(MakePCMWave("a.wav", 3000));
    // Loading alone gives two unity points, one at frame 0 and one at the frame count of 3000.
    ASSERT_EQ(wave.EnvelopeList().Count(), 2);
    EXPECT_EQ(wave.EnvelopeList().First(), (TVxFadePoint { 0, kUnity, kUnity, kUnity, 0 }));
    EXPECT_EQ(wave.EnvelopeList().Last(), (TVxFadePoint { 3000, kUnity, kUnity, kUnity, 0 }));

    TVxCutList cuts;
    // Removes frames 1000 to 1499 from the play list.
    cuts.Add(1000, 500);
    wave.SetCutList(&cuts);
    wave.OpenFile();
    ASSERT_GE(wave.FadeList()->Count(), 2); // the envelope is laid along the play list...
    // 333 frames per read divides neither 1000 nor the rest, so reads cross the edge of the cut.
    const Bytes read = ReadAll(wave, 4 * 333);
    Bytes expected(m_audio.begin(), m_audio.begin() + 4 * 1000);
    // The expected output is the source with bytes 4*1000 up to 4*1500 dropped.
    expected.insert(expected.end(), m_audio.begin() + 4 * 1500, m_audio.end());
    EXPECT_EQ(read, expected); // ...and leaves every byte as it is
}

TEST_F(EnhancedWaveTest, EnvelopeFollowsTheAudioAcrossCutsAndIgnoresPointsInsideThem)
{
    TVxEnhancedWave wave;
    wave.SetFileName(MakePCMWave("a.wav", 4000));
    // The point at 1500 lies inside the first cut, so its value never plays. It still bends the
    // curve on both sides, which the check below follows.
    const std::vector<std::pair<int, int>> curve
        = { { 0, 8192 }, { 1500, 30000 }, { 2500, 4096 }, { 4000, kUnity } };
    TVxEnvelopePointList points;
    for (const auto& [position, value] : curve)
        points.Add(position, value);
    wave.SetEnvelopePoints(points);
    TVxCutList cuts;
    // Frames 1000 to 1599.
    cuts.Add(1000, 600); // holds the point at 1500
    // Frames 3000 to 3199.
    cuts.Add(3000, 200);
    wave.SetCutList(&cuts);
    // Start and end positions trim the play list on top of the cuts, both in file frames.
    wave.SetStartPos(200);
    wave.SetEndPos(3800);
    wave.OpenFile();
    const Bytes read = ReadAll(wave, 4 * 1000);

    // The play list is 200..999, 1600..2999, 3200..3799: each frame keeps the curve of its own
    // place in the file.
    std::vector<int> fileFrames;
    // The ends are exclusive: 800 + 1400 + 600 = 2800 frames in all.
    for (const auto& [from, to] : { std::pair { 200, 1000 }, { 1600, 3000 }, { 3200, 3800 } })
        for (int f = from; f < to; ++f)
            fileFrames.push_back(f);
    ASSERT_EQ(read.size(), fileFrames.size() * 4);
    int worst = 0;
    for (std::size_t q = 0; q < fileFrames.size(); ++q) {
        // The gain comes from the frame's file position, not its play-list index q, so after each
        // cut the curve resumes where the audio resumes.
        const double gain = CurveAt(curve, fileFrames[q]) / kUnity;
        for (std::size_t ch = 0; ch < 2; ++ch) {
            const double expected
                = SampleAt(m_audio, 2 * static_cast<std::size_t>(fileFrames[q]) + ch) * gain;
            // A tolerance of 2 allows for rounding in the gain multiply.
            const int error = static_cast<int>(std::abs(SampleAt(read, 2 * q + ch) - expected));
            worst = std::max(worst, error);
        }
    }
    EXPECT_LE(worst, 2);
}

TEST_F(EnhancedWaveTest, ReadingInOddPiecesGivesTheSameSamplesAsInOnePiece)
{
    TVxEnhancedWave wave;
    wave.SetFileName(MakePCMWave("a.wav", 5000));
    TVxEnvelopePointList points;
    // The curve rises from 0 and then falls, so nearly every frame gets a different gain, and a
    // piece laid one frame off would not match.
    points.Add(0, 0);
    points.Add(2600, 32768);
    points.Add(5000, 1000);
    wave.SetEnvelopePoints(points);
    TVxCutList cuts;
    // Frames 1234 to 1554.
    cuts.Add(1234, 321);
    wave.SetCutList(&cuts);
    wave.OpenFile();
    // One read larger than all the data, read as the reference.
    const Bytes whole = ReadAll(wave, 1 << 20);
    // Pieces of one frame, seven frames, 1001 bytes (which ends inside frames) and 1153 frames.
    for (const std::int32_t chunk : { 4, 4 * 7, 1001, 4 * 1153 }) {
        // Position 0 is the first frame of the play list.
        wave.SetPosition(0);
        EXPECT_EQ(ReadAll(wave, chunk), whole) << "reads of " << chunk << " bytes";
    }
}

TEST_F(EnhancedWaveTest, EnvelopeIsAppliedOnlyInSampleTimeFormatAndWhenNotEmpty)
{
    TVxEnhancedWave wave;
    wave.SetFileName(MakePCMWave("a.wav", 2000));
    TVxEnvelopePointList points;
    points.Add(0, 0);
    // A curve held at 0 silences everything it touches, so any nonzero byte shows the envelope was
    // not applied.
    points.Add(2000, 0);
    wave.SetEnvelopePoints(points);
    // In millisecond and byte time formats the audio must come back exactly as written.
    for (const TVxTimeFormats format : { TVxTimeFormats::tfMillisecond, TVxTimeFormats::tfByte }) {
        wave.SetTimeFormat(format);
        wave.OpenFile();
        EXPECT_EQ(ReadAll(wave), m_audio);
        wave.CloseFile();
    }
    wave.SetTimeFormat(TVxTimeFormats::tfSample);
    wave.OpenFile();
    // In sample format the zero curve turns all bytes into zero.
    EXPECT_EQ(ReadAll(wave), Bytes(m_audio.size(), 0)); // silence
    wave.CloseFile();
    // An empty envelope list applies no gain, even in sample format.
    wave.EnvelopeList().Clear();
    wave.OpenFile();
    EXPECT_EQ(ReadAll(wave), m_audio);
}

TEST_F(EnhancedWaveTest, NewCutsWhileOpenGetTheEnvelopeLaidAlongTheNewPlayList)
{
    TVxEnhancedWave wave;
    wave.SetFileName(MakePCMWave("a.wav", 2000));
    TVxEnvelopePointList points;
    points.Add(0, kUnity);
    // The gain steps from unity to 0 between frames 999 and 1000: the first half plays unchanged
    // and the second half is silent.
    points.Add(999, kUnity);
    points.Add(1000, 0);
    points.Add(2000, 0);
    wave.SetEnvelopePoints(points);
    // The wave is opened before there are any cuts, so the first fade list follows the uncut file.
    wave.OpenFile();
    TVxCutList cuts;
    // Removes frames 0 to 999.
    cuts.Add(0, 1000); // only the silent half is left
    wave.SetCutList(&cuts);
    wave.SetPosition(0);
    // If the envelope still followed the old play list, these 1000 frames would get unity gain and
    // come out nonzero.
    EXPECT_EQ(ReadAll(wave), Bytes(4 * 1000, 0));
}

// ---- the chain component ----------------------------------------------------------------------------

TEST_F(EnhancedWaveTest, WaveFileTakesItsEnvelopesPointsFollowsItsChangesAndForgetsItWhenDestroyed)
{
    TVxEnhancedWaveFile file;
    file.EnhancedWave().SetFileName(MakePCMWave("a.wav", 3000));
    auto envelope = std::make_unique<TVxEnvelope>();
    envelope->Points().Add(0, 100);
    envelope->Points().Add(2000, 200);
    file.SetEnvelope(envelope.get());
    // Attaching sets the envelope's range from the wave: positions 0 to the frame count of 3000,
    // values 0 to 32768. The default value is unity.
    EXPECT_EQ(envelope->Range(), (TVxEnvelopeRange { 0, 3000, 0, 32768 }));
    EXPECT_EQ(envelope->DefaultValue(), kUnity);
    // The wave's list now holds the envelope's two points in place of the ones made on loading.
    ASSERT_EQ(file.EnhancedWave().EnvelopeList().Count(), 2);
    EXPECT_EQ(file.EnhancedWave().EnvelopeList().Last().value, 200);

    // A point added after attaching reaches the wave's list without another SetEnvelope call.
    envelope->Points().Add(1000, 300);
    EXPECT_EQ(file.EnhancedWave().EnvelopeList().Count(), 3);
    EXPECT_EQ(file.EnhancedWave().EnvelopeList().Value(1000), 300);

    // Destroying the envelope clears the file's pointer to it.
    envelope.reset();
    EXPECT_EQ(file.Envelope(), nullptr);
}

// ---- compressed waves ---------------------------------------------------------------------------

struct TCodecCase {
    // Used as the suffix of the test name.
    const char* name;
    // Passed to ffmpeg to encode the source.
    const char* ffmpegArgs;
    int rate;
    int channels;
    // Tag expected in the file's own header.
    std::uint16_t tag;
    // Length of one compressed block in frames; the decoded frame count must be a whole number of
    // blocks.
    int framesPerBlock;
    /// Largest sample difference after positioning: a decoder that carries state from block to
    /// block (GSM) restarts a few blocks early and comes close to, but not exactly onto, the
    /// samples of an unbroken decoding. One frame off would differ by thousands.
    int seekTolerance;
};

// SetUp encodes a 9000-frame sox source with the case's codec and rate, then lets ffmpeg decode
// the coded file. The reference is therefore the decoding, not the source.
class CompressedWaveTest : public EnhancedWaveTest, public ::testing::WithParamInterface<TCodecCase> {
protected:
    void SetUp() override
    {
        // GTEST_SKIP in SetUp also skips the test body.
        if (!test::HaveProgram("ffmpeg") || !test::HaveProgram("sox"))
            GTEST_SKIP() << "ffmpeg and sox are needed";
        const TCodecCase& c = GetParam();
        const std::string source = MakeSoxSource("src.wav", 9000, c.rate, c.channels);
        m_file = m_dir.File("coded.wav");
        Peer("ffmpeg -v error -y -i " + test::ShellQuote(source) + " " + c.ffmpegArgs + " "
            + test::ShellQuote(m_file));
        m_reference = FFmpegDecoding(m_file);
    }

    std::string m_file;
    Bytes m_reference;
};

TEST_P(CompressedWaveTest, ReadsAsThePCMThatFFmpegDecodes)
{
    const TCodecCase& c = GetParam();
    TVxEnhancedWave wave;
    wave.SetFileName(m_file);
    ASSERT_EQ(wave.Decoding(), TVxWaveDecoding::Conversion);
    // The file's own format keeps its codec tag, while the wave itself reports 16-bit PCM.
    EXPECT_EQ(wave.FileFormat()->Header().wFormatTag, c.tag);
    EXPECT_EQ(wave.FormatTag(), kWaveFormatPCM);
    EXPECT_EQ(wave.BitLength(), 16);
    EXPECT_EQ((*wave.PWaveFormat())->nChannels, c.channels);
    EXPECT_EQ(wave.SampleRate(), c.rate);
    const int frameBytes = 2 * c.channels;
    // DataSize counts frames; times the frame size it must equal the reference's byte count.
    EXPECT_EQ(wave.DataSize() * frameBytes, static_cast<std::int32_t>(m_reference.size()));
    EXPECT_EQ(wave.DataSize() % c.framesPerBlock, 0);

    wave.OpenFile();
    EXPECT_TRUE(wave.ConversionActive());
    EXPECT_EQ(ReadAll(wave, 4096), m_reference);
    wave.SetPosition(0);
    // 1005 bytes is a multiple of neither 4 nor 2, so every piece ends inside a frame.
    EXPECT_EQ(ReadAll(wave, 4 * 251 + 1), m_reference); // pieces that end inside frames
}

TEST_P(CompressedWaveTest, PositioningLandsOnTheRightFrame)
{
    const TCodecCase& c = GetParam();
    TVxEnhancedWave wave;
    wave.SetFileName(m_file);
    wave.OpenFile();
    const int frameBytes = 2 * c.channels;
    const int total = wave.DataSize();
    const int block = c.framesPerBlock;
    // The first frame, the last and first frames of the block edges, a point inside the fourth
    // block, and the last 300 frames. For the IMA case: 0, 1, 1016, 1017, 1018, 3068 and total -
    // 300.
    for (const int frame : { 0, 1, block - 1, block, block + 1, 3 * block + 17, total - 300 }) {
        wave.SetPosition(frame);
        // The position must read back as the exact frame asked for.
        ASSERT_EQ(wave.Position(), frame);
        const Bytes read = ReadFrames(wave, 300);
        ASSERT_EQ(read.size(), static_cast<std::size_t>(300 * frameBytes)) << "at frame " << frame;
        int worst = 0;
        for (std::size_t i = 0; i < read.size() / 2; ++i)
            worst = std::max(
                worst, std::abs(SampleAt(read, i) - SampleAt(m_reference, frame * c.channels + i)));
        EXPECT_LE(worst, c.seekTolerance) << "at frame " << frame;
    }
}

TEST_P(CompressedWaveTest, CutsInsideBlocksSkipExactlyTheCutFrames)
{
    const TCodecCase& c = GetParam();
    TVxEnhancedWave wave;
    wave.SetFileName(m_file);
    TVxCutList cuts;
    // The cut starts 5 frames into the second block and ends inside the fourth. For IMA it removes
    // 2037 frames starting at frame 1022, ending before frame 3059, 8 frames past 3051.
    cuts.Add(c.framesPerBlock + 5, 2 * c.framesPerBlock + 3);
    wave.SetCutList(&cuts);
    wave.OpenFile();
    const Bytes read = ReadAll(wave, 3000);
    const std::size_t frameBytes = 2 * static_cast<std::size_t>(c.channels);
    const std::size_t cutFrom = (c.framesPerBlock + 5) * frameBytes;
    const std::size_t cutTo = cutFrom + (2 * c.framesPerBlock + 3) * frameBytes;
    ASSERT_EQ(read.size(), m_reference.size() - (cutTo - cutFrom));
    const Bytes before(read.begin(), read.begin() + static_cast<std::ptrdiff_t>(cutFrom));
    // Bytes before the cut are read straight from the start with no repositioning, so they must
    // match exactly.
    EXPECT_EQ(before, Bytes(m_reference.begin(), m_reference.begin() + static_cast<std::ptrdiff_t>(cutFrom)));
    int worst = 0;
    // After the cut, read value i matches reference value i shifted by the cut's length counted in
    // values.
    for (std::size_t i = cutFrom / 2; i < read.size() / 2; ++i)
        worst
            = std::max(worst, std::abs(SampleAt(read, i) - SampleAt(m_reference, i + (cutTo - cutFrom) / 2)));
    EXPECT_LE(worst, c.seekTolerance);
}

TEST_P(CompressedWaveTest, SavesItsDecodedAudioAsPCM)
{
    TVxEnhancedWave wave;
    wave.SetFileName(m_file);
    const std::string out = m_dir.File("export.wav");
    // Saves the decoded audio; a plain TVxWave then reads the saved file back.
    wave.SaveToFile(out);
    TVxWave saved;
    saved.SetFileName(out);
    EXPECT_EQ(saved.FormatTag(), kWaveFormatPCM);
    EXPECT_EQ(saved.BitLength(), 16);
    saved.OpenFile();
    EXPECT_EQ(ReadAll(saved), m_reference);
}

TEST_P(CompressedWaveTest, ASinkDoesNotWritePCMIntoACompressedFile)
{
    const Bytes before = test::ReadBytes(m_file);
    TVxDSPComponent input { TVxPorts::Output };
    // The input offers PCM in the decoded format, so format alone cannot account for a refusal.
    input.SetPWaveFormat(BuildPCMFormat(16, GetParam().channels, GetParam().rate)); // the decoded format
    TVxEnhancedWaveFile sink;
    sink.SetInput(&input);
    sink.EnhancedWave().SetFileName(m_file);
    // With overwriting off, opening onto the compressed file must throw and leave the file's bytes
    // untouched.
    sink.SetOverwriteExisting(false);
    EXPECT_THROW(sink.Open(), EVxWaveError);
    EXPECT_FALSE(sink.Opened());
    EXPECT_EQ(test::ReadBytes(m_file), before);
}

// IMA ADPCM must position exactly (tolerance 0); GSM may be off by up to 256.
INSTANTIATE_TEST_SUITE_P(Codecs, CompressedWaveTest,
    ::testing::Values(TCodecCase { "ImaAdpcmStereo", "-c:a adpcm_ima_wav", 22050, 2, 0x0011, 1017, 0 },
        TCodecCase { "GsmMono", "-c:a libgsm_ms", 8000, 1, 0x0031, 320, 256 }),
    [](const auto& info) { return std::string(info.param.name); });

// ---- MPEG audio files -------------------------------------------------------------------------------

class MpegFileTest : public EnhancedWaveTest {
protected:
    void SetUp() override
    {
        // lame is needed as well, for the mp3 files.
        if (!test::HaveProgram("ffmpeg") || !test::HaveProgram("sox") || !test::HaveProgram("lame"))
            GTEST_SKIP() << "ffmpeg, sox and lame are needed";
    }

    /// A stereo mp3 made by lame from kFrames frames of 44.1 kHz audio.
    std::string MakeMp3(const std::string& name)
    {
        const std::string source = MakeSoxSource("src.wav", kFrames, kRate, 2);
        const std::string path = m_dir.File(name);
        // Encodes at 128 kbit/s.
        Peer("lame --quiet -b 128 " + test::ShellQuote(source) + " " + test::ShellQuote(path));
        return path;
    }

    static constexpr int kFrames = 20000; // not a whole number of MPEG frames
};

TEST_F(MpegFileTest, Mp3OpensAsLayerThreeWithItsGaplessLengthAndDecodesLikeFFmpeg)
{
    const std::string file = MakeMp3("take.mp3");
    TVxEnhancedWave wave;
    wave.SetFileName(file);
    // Plain mp3 files go to the MPEG decoder, not the conversion layer.
    ASSERT_EQ(wave.Decoding(), TVxWaveDecoding::Mpeg);
    const TVxWaveFormat& source = *wave.FileFormat();
    EXPECT_EQ(source->wFormatTag, 0x0055);
    EXPECT_EQ(source->nChannels, 2);
    EXPECT_EQ(source->nSamplesPerSec, static_cast<std::uint32_t>(kRate));
    // The file's own format has block alignment 1 and 12 extra bytes, while the wave itself
    // presents 16-bit PCM.
    EXPECT_EQ(source->nBlockAlign, 1);
    EXPECT_EQ(source.Extra().size(), 12u);
    EXPECT_EQ(wave.FormatTag(), kWaveFormatPCM);
    EXPECT_EQ(wave.BitLength(), 16);
    EXPECT_EQ(wave.DataSize(), kFrames); // the encoder's delay and padding are left out
    // FileSize counts bytes on disk, while DataSize counts decoded frames.
    EXPECT_EQ(wave.FileSize(), static_cast<std::int32_t>(std::filesystem::file_size(file)));
    // The raw record's exact byte rate counts the file's bytes as the decoded length.
    EXPECT_EQ(vx::BytesToSamples(*wave.IOInfo(), wave.IOInfo()->dataSize), kFrames);

    wave.OpenFile();
    const Bytes read = ReadAll(wave, 4096);
    const Bytes reference = FFmpegDecoding(file);
    // The length must equal ffmpeg's exactly; only the values may differ slightly.
    ASSERT_EQ(read.size(), reference.size());
    int worst = 0;
    for (std::size_t i = 0; i < read.size() / 2; ++i)
        worst = std::max(worst, std::abs(SampleAt(read, i) - SampleAt(reference, i)));
    EXPECT_LE(worst, 2); // decoder rounding only
}

TEST_F(MpegFileTest, LayerTwoMonoOpensWithTagFiftyAndOneChannel)
{
    // 11025 mono frames at 22050 Hz, half a second.
    const std::string source = MakeSoxSource("src.wav", 11025, 22050, 1);
    const std::string file = m_dir.File("voice.MP2");
    Peer("ffmpeg -v error -y -i " + test::ShellQuote(source) + " -c:a mp2 -b:a 64k -f mp2 "
        + test::ShellQuote(file));
    TVxEnhancedWave wave;
    wave.SetFileName(file);
    const TVxWaveFormat& format = *wave.FileFormat();
    EXPECT_EQ(format->wFormatTag, 0x0050);
    EXPECT_EQ(format->nChannels, 1);
    EXPECT_EQ(format->nSamplesPerSec, 22050u);
    // The first extra byte holds the layer number.
    EXPECT_EQ(format.Extra()[0], 2); // layer II
    wave.OpenFile();
    const Bytes read = ReadAll(wave);
    // Mono 16-bit: 2 bytes per frame.
    EXPECT_EQ(static_cast<std::int32_t>(read.size()), wave.DataSize() * 2);
    EXPECT_EQ(read.size(), FFmpegDecoding(file).size());
}

TEST_F(MpegFileTest, PositioningGivesTheSamplesThatReadingFromTheStartGivesThere)
{
    TVxEnhancedWave wave;
    wave.SetFileName(MakeMp3("take.mp3"));
    wave.OpenFile();
    const Bytes whole = ReadAll(wave, 4096);
    // A layer III frame holds 1152 samples, so 1151 to 1153 straddle the first frame edge; the
    // last position leaves 700 frames to read.
    for (const int frame : { 1, 1151, 1152, 1153, 5000, 12345, kFrames - 700 }) {
        wave.SetPosition(frame);
        const Bytes read = ReadFrames(wave, 600);
        const Bytes expected(whole.begin() + 4 * frame, whole.begin() + 4 * (frame + 600));
        EXPECT_TRUE(SameSamplesWithinOne(read, expected)) << "at frame " << frame;
    }
    wave.SetPosition(0);
    // 1001-byte pieces end inside frames and must still rebuild the whole decoding byte for byte.
    EXPECT_EQ(ReadAll(wave, 1001), whole); // pieces that end inside frames
}

TEST_F(MpegFileTest, EnvelopeAndCutsShapeDecodedAudio)
{
    TVxEnhancedWave plain;
    plain.SetFileName(MakeMp3("take.mp3"));
    plain.OpenFile();
    const Bytes whole = ReadAll(plain);

    TVxEnhancedWave wave;
    // The same mp3, opened a second time with a cut and an envelope.
    wave.SetFileName(plain.FileName());
    TVxCutList cuts;
    cuts.Add(0, 5000);
    wave.SetCutList(&cuts);
    TVxEnvelopePointList points;
    points.Add(0, kUnity);
    // The gain falls linearly from unity at file frame 0 to 0 at the last frame.
    points.Add(kFrames, 0);
    wave.SetEnvelopePoints(points);
    wave.OpenFile();
    const Bytes read = ReadAll(wave);
    ASSERT_EQ(read.size(), whole.size() - 4 * 5000);
    for (const int q : { 0, 7000, 14999 }) {
        // Play-list frame q is file frame 5000+q. For example, q = 7000 gives 1 - 12000/20000 =
        // 0.4.
        const double gain = 1.0 - (5000.0 + q) / kFrames;
        // Checks the left value of each chosen frame only.
        EXPECT_NEAR(SampleAt(read, 2 * q), SampleAt(whole, 2 * (5000 + q)) * gain, 2.0) << "at " << q;
    }
}

TEST_F(MpegFileTest, GarbageAndStubsAreRefusedAndTheOldFileIsKept)
{
    const std::string good = MakeMp3("take.mp3");
    const Bytes mp3 = test::ReadBytes(good);
    Bytes noise(100000);
    std::uint32_t seed = 12345;
    for (auto& byte : noise) {
        // A linear congruential step; each byte takes bits 16 to 23 of the seed.
        seed = seed * 1103515245 + 12345;
        byte = static_cast<std::uint8_t>(seed >> 16);
    }
    test::WriteBytes(m_dir.File("noise.mp3"), noise);
    test::WriteBytes(m_dir.File("empty.mp3"), {});
    // Only the first 300 bytes of a valid mp3.
    test::WriteBytes(m_dir.File("stub.mp3"), Bytes(mp3.begin(), mp3.begin() + 300));
    Bytes zeros(mp3.size(), 0);
    // As many zero bytes as the real mp3 has.
    test::WriteBytes(m_dir.File("zeros.mp3"), zeros);

    TVxEnhancedWave wave;
    // A good file is loaded first, so each refusal can be checked against it.
    wave.SetFileName(good);
    for (const char* name : { "noise.mp3", "empty.mp3", "stub.mp3", "zeros.mp3" }) {
        EXPECT_EQ(test::TextNumberOf<EVxWaveError>([&] { wave.SetFileName(m_dir.File(name)); }),
            28000 + kWaveErrInvalidFile)
            << name;
        // After each refusal the wave keeps the good file's name and length.
        EXPECT_EQ(wave.FileName(), good);
        EXPECT_EQ(wave.DataSize(), kFrames);
    }
}

TEST_F(MpegFileTest, ATruncatedMp3ReadsTheFramesItHasAndEndsCleanly)
{
    const Bytes mp3 = test::ReadBytes(MakeMp3("take.mp3"));
    const std::string cut = m_dir.File("cut.mp3");
    // Keeps a little over half of the mp3's bytes.
    test::WriteBytes(cut, Bytes(mp3.begin(), mp3.begin() + static_cast<std::ptrdiff_t>(mp3.size() / 2 + 77)));
    TVxEnhancedWave wave;
    wave.SetFileName(cut);
    // The length counts only the frames actually present, so it is smaller than the full mp3's.
    EXPECT_GT(wave.DataSize(), 0);
    EXPECT_LT(wave.DataSize(), kFrames);
    wave.OpenFile();
    const Bytes read = ReadAll(wave, 4000);
    EXPECT_GT(read.size(), 0u);
    // Reading never yields more than DataSize frames.
    EXPECT_LE(static_cast<std::int32_t>(read.size()), wave.DataSize() * 4);
    wave.SetPosition(wave.DataSize() - 10);
    // From 10 frames before the end, at most 10 frames of 4 bytes come back.
    EXPECT_LE(ReadAll(wave).size(), 40u);
}

// ---- MPEG audio inside RIFF waves ------------------------------------------------------------------

struct TMpegInWaveCase {
    const char* name;
    // Passed to ffmpeg, which writes RIFF because of -f wav.
    const char* ffmpegArgs;
    // Tag expected in the wave's fmt header.
    std::uint16_t tag;
};

/// Waves as ffmpeg writes them: block alignment 576 (layer III) or the first frame's size (layer
/// II), neither a block size of the data, whose last frame no block ends.
class MpegInWaveTest : public EnhancedWaveTest, public ::testing::WithParamInterface<TMpegInWaveCase> {
protected:
    void SetUp() override
    {
        if (!test::HaveProgram("ffmpeg") || !test::HaveProgram("sox"))
            GTEST_SKIP() << "ffmpeg and sox are needed";
        // 28665 stereo frames at 22050 Hz.
        const std::string source = MakeSoxSource("src.wav", 28665, 22050, 2);
        m_file = m_dir.File("coded.wav");
        Peer("ffmpeg -v error -y -i " + test::ShellQuote(source) + " " + GetParam().ffmpegArgs + " -f wav "
            + test::ShellQuote(m_file));
        m_reference = FFmpegDecoding(m_file);
    }

    std::string m_file;
    Bytes m_reference;
};

TEST_P(MpegInWaveTest, CountsEveryDecodedFrameAndDecodesLikeFFmpeg)
{
    TVxEnhancedWave wave;
    wave.SetFileName(m_file);
    ASSERT_EQ(wave.Decoding(), TVxWaveDecoding::Mpeg);
    EXPECT_EQ(wave.FileFormat()->Header().wFormatTag, GetParam().tag);
    EXPECT_EQ(wave.FormatTag(), kWaveFormatPCM);
    // Every frame that ffmpeg decodes is counted, 4 bytes per stereo frame, including the frames
    // at the end of the data.
    EXPECT_EQ(wave.DataSize() * 4, static_cast<std::int32_t>(m_reference.size()));

    wave.OpenFile();
    const Bytes read = ReadAll(wave, 4096);
    ASSERT_EQ(read.size(), m_reference.size());
    int worst = 0;
    for (std::size_t i = 0; i < read.size() / 2; ++i)
        worst = std::max(worst, std::abs(SampleAt(read, i) - SampleAt(m_reference, i)));
    EXPECT_LE(worst, 2); // decoder rounding only

    // Memory storage must give byte for byte what disk storage gave, read in 1001-byte pieces.
    TVxEnhancedWave memory(TVxWaveStorage::Memory);
    memory.SetFileName(m_file);
    ASSERT_EQ(memory.Decoding(), TVxWaveDecoding::Mpeg);
    memory.OpenFile();
    EXPECT_EQ(ReadAll(memory, 1001), read);
}

TEST_P(MpegInWaveTest, PositioningLandsOnTheFrameThatReadingFromTheStartGivesThere)
{
    TVxEnhancedWave wave;
    wave.SetFileName(m_file);
    wave.OpenFile();
    const Bytes whole = ReadAll(wave, 4096);
    const int total = wave.DataSize();
    // 1151 to 1153 straddle the 1152-sample frame edge; the last position leaves exactly 300
    // frames.
    for (const int frame : { 1, 1151, 1152, 1153, 12345, total - 300 }) {
        wave.SetPosition(frame);
        const Bytes read = ReadFrames(wave, 300);
        const Bytes expected(whole.begin() + 4 * frame, whole.begin() + 4 * (frame + 300));
        EXPECT_TRUE(SameSamplesWithinOne(read, expected)) << "at frame " << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(Layers, MpegInWaveTest,
    ::testing::Values(TMpegInWaveCase { "LayerThree", "-c:a libmp3lame -b:a 64k", 0x0055 },
        TMpegInWaveCase { "LayerTwo", "-c:a mp2 -b:a 128k", 0x0050 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EnhancedWaveTest, MpegTaggedDataTheMpegDecoderRefusesIsLeftToTheCodecLayer)
{
    const std::string file = m_dir.File("fake.wav");
    // A fmt chunk carrying the MPEG layer III tag, followed by zero bytes where frames would be.
    test::WriteBytes(file,
        test::RiffBuilder()
            .Chunk("fmt ", test::FmtBody(0x0055, 2, 22050, 8000, 576, 0, true))
            .Chunk("data", Bytes(5000, 0))
            .Build());
    TVxEnhancedWave wave;
    wave.SetFileName(file);
    // Since the MPEG decoder refuses the data, decoding falls back to the conversion layer.
    EXPECT_EQ(wave.Decoding(), TVxWaveDecoding::Conversion);
}

TEST_F(MpegFileTest, AnMp3NameHoldingARiffWaveIsReadAsAWave)
{
    const std::string file = m_dir.File("really-a-wave.mp3");
    // RIFF wave content under an .mp3 name.
    test::WriteBytes(file, test::SimpleWave(16, 2, kRate, TestAudio(100)));
    TVxEnhancedWave wave;
    wave.SetFileName(file);
    // The content decides the decoding over the name: PCM, with exactly the 100 frames written.
    EXPECT_EQ(wave.Decoding(), TVxWaveDecoding::PCM);
    EXPECT_EQ(wave.DataSize(), 100);
}

} // namespace
} // namespace vx
