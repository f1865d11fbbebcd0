/*
 * Tests TVxSample: how its start, fade-in, end and fade-out times are kept in order, how cuts map
 * wave frames onto the time line, copying with Assign, looping up to a loop end or a neighbour,
 * and the shaping points and audio a placed copy delivers. SampleTest writes a wave of kFrames
 * frames into a temporary directory and loads it into a free sample. Place copies a sample onto
 * m_track and returns the track's copy, which is the only kind that has shaping points. The audio
 * tests open that copy, read it through test::ReadTimeLine and compare the result with
 * test::SampleAudio. They compare either exactly or against TReference, a floating-point model
 * allowed to differ by 4.
 */
#include "arranger/VxSample.h"

#include "arranger/VxWPanel.h"
#include "core/VxDispBuild.h"
#include "core/VxDispData.h"
#include "tests/arranger/SampleTestSupport.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <tuple>
#include <typeinfo>

namespace vx {
namespace {

using test::Bytes;

// All times in the tests below are worked out from this length.
constexpr int kFrames = 4000;
// The arithmetic in these tests treats this level as 16384, so 8192 is half and 32768 is twice.
constexpr std::int32_t kUnity = TVxSample::kUnityVolume;

/// A wave of kFrames frames loaded into a free sample, and a track to place copies on.
class SampleTest : public ::testing::Test {
protected:
    // m_file is built from m_dir, which works because m_dir is declared, and so constructed,
    // first. The track's range is widened to 100 × 44100 frames so placed samples and their loops
    // fit on it.
    SampleTest()
        : m_file(test::WriteSampleWave(m_dir, "take.wav", kFrames))
    {
        m_sample.SetFileName(m_file);
        m_track.SetRangeMaxX(100 * 44100);
    }

    /// Places a copy of `sample` on the track and returns it.
    TVxSample& Place(TVxSample& sample)
    {
        // The track stores its own copy; later checks must use the returned reference, not the
        // argument.
        TVxSample* placed = m_track.AddSample(sample);
        EXPECT_NE(placed, nullptr);
        return *placed;
    }

    test::TempDir m_dir;
    std::string m_file;
    TVxSample m_sample;
    TVxWavePanel m_track { "Track 1" };
};

// ---- times --------------------------------------------------------------------------------------

TEST_F(SampleTest, ANewFileStartsWithoutFadesOverTheWholeWave)
{
    // A freshly loaded file spans 0..kFrames, with the fade-in at the start and the fade-out at
    // the end, which means no fades. Its display data name comes from DisplayDataName of the file.
    EXPECT_EQ(m_sample.StartTime(), 0);
    EXPECT_EQ(m_sample.EndTime(), kFrames);
    EXPECT_EQ(m_sample.FadeInTime(), 0);
    EXPECT_EQ(m_sample.FadeOutTime(), kFrames);
    EXPECT_EQ(m_sample.DataFile(), DisplayDataName(m_file));
}

// Each case starts from a fresh copy, so earlier cases cannot leak in. In the first, a fade-in of
// 500 below the start of 1000 is raised to 1000, and the end moves with the start to 1000 +
// kFrames. In the second, an end of 9000 stops at the playable end of 5000, and the fade-out of
// 8000 stops there too.
TEST_F(SampleTest, SetTimesFollowsItsRulesInOrder)
{
    struct Case {
        const char* what;
        std::int32_t start, fadeIn, end, fadeOut;
        std::int32_t wantStart, wantFadeIn, wantEnd, wantFadeOut;
    };
    const Case cases[] = {
        { "fade-in before the start stores the start", 1000, 500, -1, -1, 1000, 1000, 1000 + kFrames,
            kFrames },
        { "end past the playable end stops there", 1000, -1, 9000, 8000, 1000, 1000, 1000 + kFrames,
            1000 + kFrames },
        { "end before the start is held at the start", 1000, 1200, 200, 900, 1000, 1200, 1000, 900 },
        { "fade-out past the end is held at the end", 0, -1, 3000, 3500, 0, 0, 3000, 3000 },
        { "-1 leaves every value unchanged", -1, -1, -1, -1, 0, 0, kFrames, kFrames },
    };
    for (const Case& c : cases) {
        TVxSample sample;
        sample.Assign(m_sample);
        sample.SetTimes(c.start, c.fadeIn, c.end, c.fadeOut);
        EXPECT_EQ(
            std::make_tuple(sample.StartTime(), sample.FadeInTime(), sample.EndTime(), sample.FadeOutTime()),
            std::make_tuple(c.wantStart, c.wantFadeIn, c.wantEnd, c.wantFadeOut))
            << c.what;
    }
}

// From start 500 to end 2500, 2000 frames play, so the end lies at wave frame 2000. A 300-frame
// cut shortens both the playable length and the end time by 300, from 2500 to 2200. An end of
// 99999 is held at 500 + 3700 = 4200, which is wave frame kFrames. An end 1200 frames after the
// start reaches wave frame 1000 + 300 + 200 = 1500.
TEST_F(SampleTest, TrimmingTheEndTrimsTheWaveAndStopsAtThePlayableEndAfterCuts)
{
    m_sample.SetTimes(500, -1, 2500, -1);
    EXPECT_EQ(m_sample.EndFrame(), 2000);

    m_sample.Cuts().Add(1000, 300);
    EXPECT_EQ(m_sample.PlayableLength(), kFrames - 300);
    EXPECT_EQ(m_sample.EndTime(), 2200) << "an unlooped sample is as long as what it plays";
    m_sample.SetEndTime(99999);
    EXPECT_EQ(m_sample.EndTime(), 500 + kFrames - 300);
    EXPECT_EQ(m_sample.EndFrame(), kFrames);
    m_sample.SetEndTime(500 + 1200);
    EXPECT_EQ(m_sample.EndFrame(), 1500) << "1200 frames played: 1000 before the cut, 200 after it";
}

// SetTimes is repeated after SetStartPos so the start time is 500 again before the cut is added.
// Before the cut, wave frame w lies at 500 + (w − 200), so 999 maps to 1299. From 1300 on, the 300
// cut frames cancel the 300 offset, so w maps to w. Frames before the start or after the end map
// with the plain offset in both directions.
TEST_F(SampleTest, TheVolumeCurveLiesOverTheAudioItShapesAcrossCuts)
{
    // Wave frames 200 .. end are played, without 1000 .. 1299: time line 500 is wave frame 200.
    m_sample.SetTimes(500, -1, -1, -1);
    m_sample.SetStartPos(200);
    m_sample.SetTimes(500, -1, -1, -1);
    m_sample.Cuts().Add(1000, 300);
    struct Case {
        std::int32_t wave;
        std::int64_t timeLine;
    };
    const Case cases[] = {
        { 100, 400 }, // before the start: straight
        { 200, 500 },
        { 999, 1299 },
        { 1300, 1300 }, // the first frame after the cut
        { 2000, 2000 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m_sample.EnvelopeToTimeLine(c.wave), c.timeLine) << c.wave;
        EXPECT_EQ(m_sample.TimeLineToEnvelope(static_cast<std::int32_t>(c.timeLine)), c.wave) << c.timeLine;
    }
    EXPECT_EQ(m_sample.EnvelopeToTimeLine(1100), 1300) << "a frame cut out takes the cut's place";
    const std::int64_t end = m_sample.EndTime();
    EXPECT_EQ(m_sample.EnvelopeToTimeLine(m_sample.EndFrame() + 5), end + 5) << "after the end: straight";
    EXPECT_EQ(m_sample.TimeLineToEnvelope(static_cast<std::int32_t>(end + 5)), m_sample.EndFrame() + 5);
}

TEST_F(SampleTest, MovingTheStartAloneKeepsTheInvariants)
{
    m_sample.SetTimes(0, 100, -1, 3000);
    m_sample.SetStartTime(2000);
    EXPECT_EQ(m_sample.EndTime(), 2000 + kFrames);
    EXPECT_EQ(m_sample.FadeInTime(), 2000);
    EXPECT_EQ(m_sample.FadeOutTime(), 3000);
}

TEST_F(SampleTest, MoveByShiftsAllFourTimesAndNeverBeforeZero)
{
    m_sample.SetTimes(1000, 1100, -1, 4500);
    m_sample.MoveBy(500);
    EXPECT_EQ(std::make_tuple(
                  m_sample.StartTime(), m_sample.FadeInTime(), m_sample.EndTime(), m_sample.FadeOutTime()),
        std::make_tuple(1500, 1600, 1500 + kFrames, 5000));
    m_sample.MoveBy(-9999);
    EXPECT_EQ(std::make_tuple(
                  m_sample.StartTime(), m_sample.FadeInTime(), m_sample.EndTime(), m_sample.FadeOutTime()),
        std::make_tuple(0, 100, kFrames, 3500));
}

TEST_F(SampleTest, LoadingAnotherFileResetsTimesAndLooping)
{
    const std::string other = test::WriteSampleWave(m_dir, "other.wav", 1500);
    m_sample.SetTimes(2000, 2100, -1, 3000);
    m_sample.SetLooped(true);
    m_sample.SetEndTime(9000);
    m_sample.SetFileName(other);
    EXPECT_FALSE(m_sample.Looped());
    EXPECT_EQ(m_sample.LoopEnd(), 0);
    EXPECT_EQ(m_sample.LoopFades(), nullptr);
    EXPECT_EQ(m_sample.StartTime(), 2000);
    EXPECT_EQ(m_sample.FadeInTime(), 2000);
    EXPECT_EQ(m_sample.EndTime(), 3500);
    EXPECT_EQ(m_sample.FadeOutTime(), 3500);
}

TEST_F(SampleTest, VolumeAndPanningAreHeldToTheirRanges)
{
    const std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t> cases[]
        = { { -5, 0, -40000, -32768 }, { 40000, 32768, 40000, 32768 }, { 12345, 12345, -100, -100 } };
    for (const auto& [volume, wantVolume, panning, wantPanning] : cases) {
        m_sample.SetVolume(volume);
        m_sample.SetPanning(panning);
        EXPECT_EQ(m_sample.Volume(), wantVolume);
        EXPECT_EQ(m_sample.Panning(), wantPanning);
    }
}

TEST_F(SampleTest, AWaveFormWithoutDisplayDataWaitsUntilTheDataIsBuilt)
{
    m_sample.SetWaveForm(true);
    EXPECT_FALSE(m_sample.CheckDisplayData());
    EXPECT_FALSE(m_sample.WaveForm());
    EXPECT_TRUE(m_sample.DisplayDataPending());

    EXPECT_EQ(typeid(*m_sample.NewOfSameKind()), typeid(TVxSample)) << "the build reads through a sample";
    const TVxGenerateOutcome outcome = GenerateDisplayData(m_sample);
    EXPECT_TRUE(m_sample.CheckDisplayData());
    EXPECT_TRUE(m_sample.WaveForm());
    EXPECT_FALSE(m_sample.DisplayDataPending());
    EXPECT_EQ(m_sample.DataFile(), outcome.fileName);
}

// ---- copying ------------------------------------------------------------------------------------

TEST_F(SampleTest, AssignCopiesEverythingButTheSelectionAndOwnsItsLists)
{
    // Every property set below survives Assign except Selected. The copy's cut, marker and
    // envelope lists are its own objects, and CutList points at the copy's Cuts. Changing the
    // copy's lists leaves the original's counts unchanged.
    m_sample.Cuts().Add(1000, 100);
    TVxMarker marker;
    marker.ID = 7;
    marker.Offset = 300;
    m_sample.Markers().AddMarker(marker);
    m_sample.EnvelopeList().Add(2000, 8000);
    m_sample.SetTimes(100, 200, 2000, 1800);
    m_sample.SetVolume(9000);
    m_sample.SetPanning(-300);
    m_sample.SetMuted(true);
    m_sample.SetSelected(true);
    m_sample.SetFreezed(true);
    m_sample.SetWaveForm(true);
    m_sample.SetUserTitle(true);
    m_sample.SetDisplayDataPending(true);
    m_sample.SetTitle("Bass");
    m_sample.SetGroupIndex(65535);
    m_sample.SetOutputFormat(BuildPCMFormat(16, 2, 22050));

    TVxSample copy;
    copy.Assign(m_sample);
    EXPECT_FALSE(copy.Selected());
    EXPECT_EQ(copy.FileName(), m_sample.FileName());
    EXPECT_EQ(std::make_tuple(copy.StartTime(), copy.FadeInTime(), copy.EndTime(), copy.FadeOutTime()),
        std::make_tuple(100, 200, 2000, 1800));
    EXPECT_EQ(std::make_tuple(copy.StartFrame(), copy.EndFrame()),
        std::make_tuple(m_sample.StartFrame(), m_sample.EndFrame()));
    EXPECT_EQ(std::make_tuple(copy.Volume(), copy.Panning(), copy.Muted(), copy.Freezed(), copy.WaveForm(),
                  copy.UserTitle(), copy.DisplayDataPending(), copy.Title(), copy.GroupIndex()),
        std::make_tuple(
            9000, -300, true, true, true, true, true, std::string("Bass"), std::uint16_t { 65535 }));
    EXPECT_EQ(copy.OutputFormat(), m_sample.OutputFormat());
    EXPECT_EQ(copy.DataFile(), m_sample.DataFile());
    EXPECT_EQ(copy.EnvelopeList().Count(), m_sample.EnvelopeList().Count());
    ASSERT_EQ(copy.Markers().Count(), 1);
    EXPECT_EQ(copy.Markers().Items(0).ID, 7);

    ASSERT_EQ(copy.CutList(), &copy.Cuts());
    copy.Cuts().Add(3000, 50);
    copy.Markers().Clear();
    EXPECT_EQ(m_sample.Cuts().Count(), 1) << "the copy's lists are its own";
    EXPECT_EQ(m_sample.Markers().Count(), 1);
}

TEST_F(SampleTest, ACopyOfALoopedSampleKeepsItsLoopAndHasLoopFades)
{
    m_sample.SetLooped(true);
    m_sample.SetEndTime(10000);
    m_sample.SetLoopFades(nullptr); // a looped sample then falls back to the default loop fades
    TVxSample copy;
    copy.Assign(m_sample);
    EXPECT_TRUE(copy.Looped());
    EXPECT_EQ(copy.EndTime(), 10000);
    EXPECT_EQ(copy.LoopEnd(), 10000);
    ASSERT_NE(copy.LoopFades(), nullptr);
    EXPECT_GE(copy.LoopFades()->Count(), 2);
}

// ---- looping ------------------------------------------------------------------------------------

class LoopTest : public SampleTest {
protected:
    /// A sample at 0 with the loop end set far out, and a neighbour 10 s after its end.
    TVxSample& PlaceWithNeighbour()
    {
        // The neighbour is placed first, starting 441000 frames after this sample's end. The loop
        // end is set while looping is briefly on, then looping is switched off, so the placed copy
        // starts at its plain length with a loop end far beyond the neighbour.
        TVxSample neighbour;
        neighbour.Assign(m_sample);
        neighbour.MoveBy(kFrames + 441000);
        Place(neighbour);
        m_sample.SetLooped(true);
        m_sample.SetEndTime(60 * 44100); // sets the loop end
        m_sample.SetLooped(false);
        return Place(m_sample);
    }
};

TEST_F(LoopTest, LoopingExtendsToTheLoopEndButStopsOneFrameBeforeTheNeighbour)
{
    TVxSample& sample = PlaceWithNeighbour();
    EXPECT_EQ(sample.EndTime(), kFrames);
    sample.SetLooped(true);
    EXPECT_EQ(sample.EndTime(), kFrames + 441000 - 1);
    EXPECT_EQ(sample.FadeOutTime(), sample.EndTime()) << "a fade-out at the old end follows the end";
    EXPECT_TRUE(m_track.CanAccept(sample, m_track.IndexOf(&sample)));
}

TEST_F(LoopTest, LoopingWithoutNeighbourReachesTheLoopEnd)
{
    m_sample.SetLooped(true);
    m_sample.SetEndTime(30000);
    m_sample.SetLooped(false);
    TVxSample& sample = Place(m_sample);
    sample.SetLooped(true);
    EXPECT_EQ(sample.EndTime(), 30000);
}

TEST_F(LoopTest, AFadeOutFarFromTheOldEndStaysAndSwitchingOffShortensAgain)
{
    TVxSample& sample = PlaceWithNeighbour();
    sample.SetFadeOutTime(kFrames - 1001);
    sample.SetLooped(true);
    EXPECT_EQ(sample.FadeOutTime(), kFrames - 1001);
    sample.SetFadeOutTime(kFrames + 2000);
    sample.SetLooped(false);
    EXPECT_EQ(sample.EndTime(), kFrames);
    EXPECT_EQ(sample.FadeOutTime(), kFrames);
}

TEST_F(LoopTest, LoopingWithoutLoopEndKeepsTheLength)
{
    m_sample.SetLooped(true);
    EXPECT_EQ(m_sample.EndTime(), kFrames);
    EXPECT_EQ(m_sample.LoopLength(), kFrames);
}

TEST_F(LoopTest, DefaultLoopFadesRepeatTheVolumeCurveOnEveryPass)
{
    m_sample.EnvelopeList().Add(500, 8192); // 16384 at 0, 8192 from 500 on
    m_sample.EnvelopeList().SetItem(2, TVxFadePoint { kFrames, 8192, 8192, 8192, 0 });
    m_sample.SetEndTime(1000);
    m_sample.SetLooped(true);
    m_sample.SetEndTime(2500);
    ASSERT_NE(m_sample.LoopFades(), nullptr);
    std::vector<std::pair<std::int32_t, std::int32_t>> points;
    for (const TVxFadePoint& p : m_sample.LoopFades()->Items())
        points.emplace_back(p.position, p.value);
    const std::vector<std::pair<std::int32_t, std::int32_t>> want = { { 0, 16384 }, { 500, 8192 },
        { 999, 8192 }, { 1000, 16384 }, { 1500, 8192 }, { 1999, 8192 }, { 2000, 16384 } };
    EXPECT_EQ(points, want);

    m_sample.SetEndTime(1500);
    EXPECT_EQ(m_sample.LoopFades()->Last().position, 1000) << "default fades follow the length";
}

// ---- playback shaping: point lists --------------------------------------------------------------

using TPoint = std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t>;

std::vector<TPoint> Points(const TVxSample& sample)
{
    std::vector<TPoint> out;
    for (const TVxFadePoint& p : sample.ShapingPoints())
        out.emplace_back(p.position, p.value, p.leftGain, p.rightGain);
    return out;
}

TPoint Level(std::int32_t position, std::int32_t level)
{
    return { position, level, level, level };
}
TPoint Silent(std::int32_t position)
{
    return { position, 0, 0, 0 };
}

TEST_F(SampleTest, AFreeSampleHasNoShaping)
{
    EXPECT_TRUE(m_sample.ShapingPoints().empty());
}

TEST_F(SampleTest, APlainSamplePlaysItsLevelFromTheFirstFrameToPastTheLast)
{
    m_sample.MoveBy(44100);
    const std::vector<TPoint> want
        = { Level(0, kUnity), Level(kFrames - 1, kUnity), Level(kFrames + 5, kUnity), Silent(kFrames + 15) };
    EXPECT_EQ(Points(Place(m_sample)), want);
}

TEST_F(SampleTest, FadesRampFromSilenceAndBackToSilenceAtTheEnd)
{
    m_sample.SetTimes(44100, 44100 + 100, -1, 44100 + 3000);
    const std::vector<TPoint> want
        = { Silent(0), Level(100, kUnity), Level(3000, kUnity), Silent(kFrames), Silent(kFrames + 10) };
    EXPECT_EQ(Points(Place(m_sample)), want);
}

TEST_F(SampleTest, CutsAndTheVolumeCurveGivePointsAtTheCutEdges)
{
    m_sample.EnvelopeList().Add(2000, 8192); // 16384 at 0, 8192 from 2000 to the end
    m_sample.EnvelopeList().SetItem(2, TVxFadePoint { kFrames, 8192, 8192, 8192, 0 });
    m_sample.Cuts().Add(1000, 500);
    m_sample.SetVolume(24576); // × 1.5
    // Play frames: 0..999 are wave 0..999, 1000..3499 are wave 1500..3999.
    const std::vector<TPoint> want = { Level(0, 24576), Level(999, 18439), Level(1000, 15360),
        Level(1500, 12288), Level(3499, 12288), Level(3505, 12288), Silent(3515) };
    EXPECT_EQ(Points(Place(m_sample)), want);
}

TEST_F(SampleTest, LevelsAreCappedAtTwiceUnity)
{
    m_track.SetVolume(32768);
    m_sample.SetVolume(32768);
    EXPECT_EQ(std::get<1>(Points(Place(m_sample)).front()), 32768);
}

TEST_F(SampleTest, PanningPassesTheTrackStageThenTheSampleStage)
{
    struct Case {
        std::int32_t track, sample, left, right;
    };
    const Case cases[] = { { 16384, -8192, 8192, 12288 }, { 8192, 16384, 6144, 16384 },
        { -32768, 0, 16384, 0 }, { 0, 0, 16384, 16384 } };
    for (const Case& c : cases) {
        TVxWavePanel track;
        track.SetPanning(c.track);
        m_sample.SetPanning(c.sample);
        const TVxSample* placed = track.AddSample(m_sample);
        ASSERT_NE(placed, nullptr);
        const TPoint first = Points(*placed).front();
        EXPECT_EQ(std::make_tuple(std::get<2>(first), std::get<3>(first)), std::make_tuple(c.left, c.right))
            << "track " << c.track << ", sample " << c.sample;
    }
}

TEST_F(SampleTest, ALoopedSampleIsShapedAlongItsWholeTimeLine)
{
    m_sample.SetEndTime(1000);
    m_sample.SetLooped(true);
    m_sample.SetTimes(-1, 200, 3500, 3000);
    const std::vector<TPoint> want
        = { Silent(0), Level(200, kUnity), Level(3000, kUnity), Silent(3500), Silent(3510) };
    EXPECT_EQ(Points(Place(m_sample)), want);
}

TEST_F(SampleTest, LoopFadePointsGetTheirGainsFromTheirOwnValues)
{
    m_sample.SetEndTime(1000);
    m_sample.SetLooped(true);
    m_sample.SetTimes(-1, -1, 3000, 3000);
    TVxFadeList fades;
    fades.Add(0, 16384);
    fades.Add(1500, 4096);
    fades.Add(3000, 4096);
    m_sample.SetLoopFades(&fades);
    m_sample.SetPanning(16384);
    const std::vector<TPoint> want = { { 0, 16384, 8192, 16384 }, { 1500, 4096, 2048, 4096 },
        { 2999, 4096, 2048, 4096 }, { 3005, 4096, 2048, 4096 }, Silent(3015) };
    EXPECT_EQ(Points(Place(m_sample)), want);
}

TEST_F(SampleTest, AChangeWhileOpenReachesTheReaderWholeWhenItAdoptsIt)
{
    TVxSample& sample = Place(m_sample);
    m_track.SetVolume(8192);
    EXPECT_EQ(sample.FadeList()->First().leftGain, 8192);

    sample.OpenFile();
    const TVxFadeList* reading = sample.FadeList();
    test::ReadTimeLine(sample, 1000);
    m_track.SetVolume(2 * 8192);
    m_track.SetVolume(4096); // replaces the list published a moment ago, unseen
    EXPECT_TRUE(sample.ShapingPending());
    EXPECT_EQ(sample.FadeList(), reading) << "the list being read is never changed in place";
    EXPECT_EQ(sample.FadeList()->First().leftGain, 8192);

    ASSERT_TRUE(sample.AdoptShaping());
    EXPECT_FALSE(sample.AdoptShaping());
    EXPECT_EQ(sample.FadeList()->First().leftGain, 4096);
    // Playback goes on where it was, at a quarter of the level (4096 of 16384).
    const Bytes got = test::ReadTimeLine(sample, 1000);
    const Bytes source = test::SampleAudio(kFrames);
    // 1000 frames at 4 bytes each; every sample must equal the source shifted right by 2, with no
    // tolerance.
    ASSERT_EQ(got.size(), 4000u);
    for (std::size_t frame = 0; frame < 1000; ++frame)
        for (int channel = 0; channel < 2; ++channel)
            ASSERT_EQ(test::Channel(got, frame, channel), test::Channel(source, 1000 + frame, channel) >> 2)
                << "frame " << frame << " channel " << channel;

    m_track.SetVolume(kUnity);
    sample.CloseFile();
    // CloseFile takes over the pending list, so the unity volume set just before is in effect
    // without an AdoptShaping call.
    EXPECT_FALSE(sample.ShapingPending()) << "closing adopts what was published";
    EXPECT_EQ(sample.FadeList()->First().leftGain, kUnity);
}

// ---- playback shaping: the audio delivered -------------------------------------------------------

/// What a shaped sample must deliver, computed from the rules in real numbers: the raw frame each
/// time-line frame plays, the fade factor, the curve level and the pan factors.
struct TReference {
    // Maps a time-line frame to the wave frame it plays; the tests set it per case.
    std::function<int(int)> rawFrame;
    std::function<double(int)> curve = [](int) { return kUnity; };
    int end = kFrames;
    int fadeIn = 0;
    int fadeOut = kFrames;
    // For track 20480 and sample 12288 this is 1.25 × 0.75 = 0.9375.
    double combined = 1.0; ///< track volume × sample volume ÷ 16384²
    double left = 1.0; ///< pan factors
    double right = 1.0;

    double Fade(int t) const
    {
        if (t < fadeIn)
            return static_cast<double>(t) / fadeIn;
        if (fadeOut < end - 1 && t >= fadeOut)
            return static_cast<double>(end - t) / (end - fadeOut);
        return 1.0;
    }
    int Expected(const Bytes& source, int t, int channel) const
    {
        // Like the shaping levels, the curve times the combined volume is held to 32768 before the
        // fade applies. The result is scaled by the pan factor and floored after dividing by
        // 16384.
        const double level = std::min(curve(rawFrame(t)) * combined, 32768.0) * Fade(t);
        const double gain = level * (channel == 0 ? left : right);
        return static_cast<int>(std::floor(
            test::Channel(source, static_cast<std::size_t>(rawFrame(t)), channel) * gain / 16384.0));
    }
};

void ExpectShaped(const Bytes& got, const TReference& reference, int firstFrame = 0)
{
    const Bytes source = test::SampleAudio(kFrames);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(reference.end - firstFrame) * 4);
    int worst = 0;
    int worstFrame = -1;
    for (int t = firstFrame; t < reference.end; ++t)
        for (int channel = 0; channel < 2; ++channel) {
            const int diff = std::abs(test::Channel(got, static_cast<std::size_t>(t - firstFrame), channel)
                - reference.Expected(source, t, channel));
            if (diff > worst) {
                worst = diff;
                worstFrame = t;
            }
        }
    EXPECT_LE(worst, 4) << "worst at time-line frame " << worstFrame;
}

TEST_F(SampleTest, ASampleWithoutFadesDeliversEveryFrameAtTheCombinedLevel)
{
    m_sample.SetVolume(8192);
    TVxSample& sample = Place(m_sample);
    sample.OpenFile();
    const Bytes got = test::ReadTimeLine(sample, kFrames + 100);
    const Bytes source = test::SampleAudio(kFrames);
    ASSERT_EQ(got.size(), source.size());
    for (std::size_t frame = 0; frame < static_cast<std::size_t>(kFrames); ++frame)
        for (int channel = 0; channel < 2; ++channel)
            ASSERT_EQ(test::Channel(got, frame, channel), test::Channel(source, frame, channel) >> 1)
                << "frame " << frame << " channel " << channel;
}

TEST_F(SampleTest, FadesVolumeAndPanningShapeTheAudioRead)
{
    m_sample.SetTimes(1000, 1000 + 300, -1, 1000 + 3200);
    m_sample.SetVolume(12288);
    m_sample.SetPanning(-8192);
    m_track.SetVolume(20480);
    m_track.SetPanning(4096);
    TVxSample& sample = Place(m_sample);
    sample.OpenFile();
    TReference reference;
    reference.rawFrame = [](int t) { return t; };
    reference.fadeIn = 300;
    reference.fadeOut = 3200;
    reference.combined = 12288.0 * 20480.0 / (16384.0 * 16384.0);
    reference.left = (32768.0 - 4096.0) / 32768.0;
    reference.right = (32768.0 - 8192.0) / 32768.0;
    ExpectShaped(test::ReadTimeLine(sample, kFrames, 777), reference);
}

TEST_F(SampleTest, CutsAndTheVolumeCurveShapeTheAudioRead)
{
    m_sample.EnvelopeList().Add(2000, 8192);
    m_sample.EnvelopeList().SetItem(2, TVxFadePoint { kFrames, 24576, 24576, 24576, 0 });
    m_sample.Cuts().Add(1000, 500);
    TVxSample& sample = Place(m_sample);
    sample.OpenFile();
    TReference reference;
    reference.end = kFrames - 500;
    reference.fadeOut = reference.end;
    reference.rawFrame = [](int t) { return t < 1000 ? t : t + 500; };
    reference.curve = [](int frame) {
        return frame <= 2000 ? 16384.0 - 8192.0 * frame / 2000 : 8192.0 + 16384.0 * (frame - 2000) / 2000;
    };
    ExpectShaped(test::ReadTimeLine(sample, kFrames, 1024), reference);
}

TEST_F(SampleTest, ALoopedSampleFadesAcrossItsPassesWhereverPlaybackEnters)
{
    m_sample.SetEndTime(1000);
    m_sample.SetLooped(true);
    m_sample.SetTimes(-1, 400, 3500, 2600);
    TReference reference;
    reference.rawFrame = [](int t) { return t % 1000; };
    reference.end = 3500;
    reference.fadeIn = 400;
    reference.fadeOut = 2600;

    TVxSample& sample = Place(m_sample);
    sample.OpenFile();
    sample.SeekTimeLine(0);
    ExpectShaped(test::ReadTimeLine(sample, 3500, 640), reference);

    sample.SeekTimeLine(2500);
    EXPECT_EQ(sample.LoopPass(), 2);
    EXPECT_EQ(sample.PositionFrames(), 500);
    ExpectShaped(test::ReadTimeLine(sample, 1000, 640), reference, 2500);
}

} // namespace
} // namespace vx
