// The Cutter's playback on the null driver: what the device plays is exactly the active span
// through the cuts from the locator (or the raw selection), the locator follows what is heard and
// returns, Stop's rules, looping, and the refusals that leave everything as it was.

#include "cutter/CutterPlayer.h"

#include "cutter/CutterDocument.h"
#include "engine/VxNullDevice.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Watchdog.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace vx {
namespace {

using namespace std::chrono_literals;
using test::Bytes;

constexpr int kRate = 8000;
constexpr int kFrames = 20000;

/// Fills `list` with the segments (start, length) as a wave builds its play list.
void FillPlayList(TVxCutList& list, const std::vector<std::pair<std::int32_t, std::int32_t>>& segments)
{
    for (const auto& [start, length] : segments)
        list.Append(TVxCutSegment { start, 0, length, 0, 0 });
}

TEST(CutterPlayerMapping, FileFramesToPlayFramesAndBack)
{
    // Frames 100..199 and 300..349 are played (cut 200..299), 150 frames in all.
    TVxCutList list;
    FillPlayList(list, { { 100, 100 }, { 300, 50 } });
    struct Case {
        std::int32_t file;
        std::int64_t play;
    };
    // Before the list: −1; inside the cut: where the audio after it begins; at and after the end: −1.
    const Case toPlay[] = {
        { 99, -1 },
        { 100, 0 },
        { 150, 50 },
        { 199, 99 },
        { 200, 100 },
        { 299, 100 },
        { 300, 100 },
        { 349, 149 },
        { 350, -1 },
        { 5000, -1 },
    };
    for (const Case& c : toPlay)
        EXPECT_EQ(CutterPlayFrameOf(list, c.file), c.play) << "file frame " << c.file;
    // The end and past it: the frame after the last one.
    const Case toFile[] = {
        { 100, 0 },
        { 150, 50 },
        { 199, 99 },
        { 300, 100 },
        { 349, 149 },
        { 350, 150 },
        { 350, 999 },
    };
    for (const Case& c : toFile)
        EXPECT_EQ(CutterFileFrameOf(list, c.play), c.file) << "play frame " << c.play;
    EXPECT_EQ(CutterFileFrameOf(list, -5), 100) << "before the start: the first frame";
    const TVxCutList empty;
    EXPECT_EQ(CutterFileFrameOf(empty, 10), 0);
    EXPECT_EQ(CutterPlayFrameOf(empty, 10), -1);
}

TVxMarker MarkerAt(std::int32_t offset, std::int32_t id, std::int32_t next = 0)
{
    TVxMarker marker;
    marker.ID = id;
    marker.NextID = next;
    marker.Offset = offset;
    marker.Visible = true;
    return marker;
}

TEST(CutterPlayerMapping, AMarkerPlaysToTheNextMarkerItsRegionsEndOrTheEndOfTheWave)
{
    // A plain marker at 100, a region 300..900 (ends linked), a plain marker at 500 inside it.
    TVxMarkerList markers;
    markers.AddMarker(MarkerAt(100, 1));
    markers.AddMarker(MarkerAt(300, 2, 3));
    markers.AddMarker(MarkerAt(900, 3, 2));
    markers.AddMarker(MarkerAt(500, 4));
    const std::vector<TVxMarkerLine> lines = MarkerListLines(markers);
    ASSERT_EQ(lines.size(), 3u);
    struct Case {
        std::size_t line;
        bool toEnd;
        std::int32_t end;
    };
    const Case cases[] = {
        { 0, false, 300 }, // the next marker (the region's start)
        { 0, true, 2000 },
        { 1, false, 900 }, // the region's end, not the marker inside it
        { 1, true, 2000 },
        { 2, false, 900 }, // the next record is the region's end
        { 2, true, 2000 },
    };
    for (const Case& c : cases) {
        const TVxMarkerLine& line = lines[c.line];
        EXPECT_EQ(CutterMarkerPlayEnd(markers, line, c.toEnd, 2000), c.end) << "line at " << line.Start;
    }
    TVxMarkerList last;
    last.AddMarker(MarkerAt(1500, 7));
    EXPECT_EQ(CutterMarkerPlayEnd(last, MarkerListLines(last).front(), false, 2000), 2000)
        << "no marker follows: the end of the wave";
}

class CutterPlayerOnNullDevice : public testing::Test {
protected:
    CutterPlayerOnNullDevice()
    {
        UseDriver(m_capture, 8.0);
        std::filesystem::create_directories(m_cache);
        test::WriteBytes(m_wave, test::SimpleWave(16, 1, kRate, m_audio));
        m_document = std::make_unique<TCutterDocument>(m_cache);
        m_document->OpenFile(m_wave);
    }
    ~CutterPlayerOnNullDevice() override
    {
        m_player.reset();
        m_document.reset();
        SetCurrentAudioDriver(nullptr);
    }

    /// The null driver, capturing into `capture`, never playing zeros for a late output (the
    /// capture is then exactly what the chain delivered).
    static void UseDriver(const std::string& capture, double speed)
    {
        TVxNullDeviceOptions options;
        options.speed = speed;
        options.captureFile = capture;
        options.waitForBuffers = true;
        SetCurrentAudioDriver(std::make_shared<TVxNullDriver>(options));
    }

    TCutterDocument& Document() { return *m_document; }

    /// The player, made after the driver is chosen, with its events counted.
    TCutterPlayer& Player()
    {
        if (!m_player) {
            m_player = std::make_unique<TCutterPlayer>(*m_document);
            m_player->OnError = [this](const std::string& message) { errors.push_back(message); };
            m_player->OnPlayStop = [this] { ++stops; };
            m_player->OnLooped = [this] { ++loops; };
        }
        return *m_player;
    }

    /// The document's span and cuts (start, length).
    void Edit(std::int32_t a, std::int32_t b, const std::vector<std::pair<std::int32_t, std::int32_t>>& cuts)
    {
        Document().SetSpan(a, b);
        for (const auto& [start, length] : cuts)
            ASSERT_TRUE(Document().Cuts().Add(start, length));
    }

    /// The bytes of frames from .. to − 1 of the source.
    Bytes Frames(std::int32_t from, std::int32_t to) const
    {
        return Bytes(m_audio.begin() + 2 * from, m_audio.begin() + 2 * to);
    }

    /// What Play must deliver, by the rule: every frame of A..B outside the cuts, from the first
    /// such frame at or after the locator (from A when the locator lies outside A..B).
    Bytes SpanFrom(std::int32_t a, std::int32_t b,
        const std::vector<std::pair<std::int32_t, std::int32_t>>& cuts, std::int32_t locator) const
    {
        const std::int32_t from = locator >= a && locator < b ? locator : a;
        Bytes out;
        for (std::int32_t f = from; f < b; ++f) {
            bool cut = false;
            for (const auto& [start, length] : cuts)
                cut = cut || (f >= start && f < start + length);
            if (!cut) {
                const Bytes one = Frames(f, f + 1);
                out.insert(out.end(), one.begin(), one.end());
            }
        }
        return out;
    }

    /// Runs the main loop (with the window's position timer) until playback has stopped and
    /// WaveOut closed; the positions seen go to `seen`.
    void RunUntilStopped()
    {
        EXPECT_TRUE(m_loop.RunUntil(
            [this] {
                if (const auto position = m_player->UpdatePosition())
                    seen.push_back(*position);
                return !m_player->Playing() && !m_player->WaveOut().IsOpen();
            },
            60s, 2ms));
    }

    Bytes Captured() const { return test::ReadWaveAudio(m_capture); }

    test::Watchdog m_watchdog { 120s };
    test::TempDir m_dir;
    std::string m_capture = m_dir.File("capture.wav");
    std::string m_cache = m_dir.File("cache");
    std::string m_wave = m_dir.File("source.wav");
    Bytes m_audio = test::Ramp16(kFrames, 1, 1);
    TVxMainLoop m_loop;
    TVxMainExecutorBinding m_binding { m_loop };
    std::unique_ptr<TCutterDocument> m_document;
    std::unique_ptr<TCutterPlayer> m_player;
    std::vector<std::string> errors;
    std::vector<std::int32_t> seen;
    int stops = 0;
    int loops = 0;
};

struct SpanCase {
    const char* what;
    std::int32_t a, b;
    std::vector<std::pair<std::int32_t, std::int32_t>> cuts;
    std::int32_t locator;
};

class CutterPlayerSpan : public CutterPlayerOnNullDevice, public testing::WithParamInterface<SpanCase> { };

TEST_P(CutterPlayerSpan, PlaysTheSpanThroughTheCutsFromTheLocatorAndReturnsTheLocator)
{
    const SpanCase& c = GetParam();
    Edit(c.a, c.b, c.cuts);
    Document().SetLocator(c.locator);
    const bool modified = Document().Modified();

    ASSERT_TRUE(Player().Play());
    EXPECT_TRUE(Player().Playing());
    RunUntilStopped();

    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(stops, 1);
    const Bytes expected = SpanFrom(c.a, c.b, c.cuts, c.locator);
    const Bytes played = Captured();
    EXPECT_EQ(played.size(), expected.size());
    EXPECT_TRUE(played == expected) << "exactly the span through the cuts";
    EXPECT_EQ(Document().Locator(), c.locator) << "the locator returns to where playback began";
    EXPECT_EQ(Document().Modified(), modified) << "playing is no edit";
    for (const std::int32_t at : seen) {
        EXPECT_GE(at, c.a);
        EXPECT_LE(at, c.b);
        for (const auto& [start, length] : c.cuts)
            EXPECT_FALSE(at > start && at < start + length)
                << "the locator never stands inside a cut: " << at;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CutterPlayerSpan,
    testing::Values(SpanCase { "whole file, no cuts", 0, kFrames, {}, 0 },
        SpanCase { "span, cuts, locator at A", 1000, 15000, { { 3000, 2000 }, { 9000, 500 } }, 1000 },
        SpanCase { "locator between cuts", 1000, 15000, { { 3000, 2000 }, { 9000, 500 } }, 7000 },
        SpanCase { "locator inside a cut", 1000, 15000, { { 3000, 2000 }, { 9000, 500 } }, 3500 },
        SpanCase { "cut across A and one across B", 2000, 12000, { { 1000, 1500 }, { 11000, 3000 } }, 0 },
        SpanCase { "locator before A", 4000, 9000, { { 5000, 100 } }, 100 },
        SpanCase { "locator at B", 4000, 9000, { { 5000, 100 } }, 9000 }),
    [](const testing::TestParamInfo<SpanCase>& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST_F(CutterPlayerOnNullDevice, PlaySelectionPlaysTheRawSelectionAndMovesTheLocatorToItsStart)
{
    Edit(2000, 15000, { { 3000, 2000 } });
    Document().SetLocator(12000);
    // Given reversed, reaching into the cut and beyond B: the file itself is played.
    ASSERT_TRUE(Player().PlaySelection(17000, 2500));
    EXPECT_EQ(Document().Locator(), 2500);
    EXPECT_EQ(Player().ReturnPos(), 2500);
    RunUntilStopped();

    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_TRUE(Captured() == Frames(2500, 17000)) << "no cuts, not held to A..B";
    EXPECT_EQ(Document().Locator(), 2500);
    EXPECT_EQ(Document().Cuts().Count(), 1) << "the document's cuts stay";
    EXPECT_EQ(Document().StartPos(), 2000);
    EXPECT_EQ(Document().EndPos(), 15000);
}

TEST_F(CutterPlayerOnNullDevice, ARangedPlayEndsAtTheEndOfTheWave)
{
    ASSERT_TRUE(Player().PlayRange(kFrames - 3000, kFrames + 5000));
    RunUntilStopped();
    EXPECT_TRUE(Captured() == Frames(kFrames - 3000, kFrames));
    EXPECT_EQ(Document().Locator(), kFrames - 3000);
}

TEST_F(CutterPlayerOnNullDevice, AMarkerLinePlaysRawToTheNextMarker)
{
    Edit(0, kFrames, { { 6000, 1000 } });
    Document().Markers().AddMarker(MarkerAt(5000, 1));
    Document().Markers().AddMarker(MarkerAt(8000, 2));
    const std::vector<TVxMarkerLine> lines = MarkerListLines(Document().Markers());
    ASSERT_TRUE(Player().PlayMarker(lines.front(), false));
    RunUntilStopped();
    EXPECT_TRUE(Captured() == Frames(5000, 8000)) << "from the marker to the next, the cut not skipped";
    EXPECT_EQ(Document().Locator(), 5000);
}

TEST_F(CutterPlayerOnNullDevice, LoopingPlaysFromTheLocatorToBThenAToBThroughTheCuts)
{
    const std::vector<std::pair<std::int32_t, std::int32_t>> cuts { { 6000, 1000 } };
    Edit(4000, 10000, cuts);
    Document().SetLocator(8000);
    Player().SetLooping(true);
    Player().WaveOut().SetLoopCount(2); // two more passes, then the end
    ASSERT_TRUE(Player().Play());
    RunUntilStopped();

    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(loops, 2);
    Bytes expected = SpanFrom(4000, 10000, cuts, 8000);
    const Bytes pass = SpanFrom(4000, 10000, cuts, 4000);
    for (int i = 0; i < 2; ++i)
        expected.insert(expected.end(), pass.begin(), pass.end());
    const Bytes played = Captured();
    EXPECT_EQ(played.size(), expected.size());
    EXPECT_TRUE(played == expected) << "locator..B, then A..B twice";
    EXPECT_EQ(Document().Locator(), 8000);
}

TEST_F(CutterPlayerOnNullDevice, StopEndsPlaybackAndReturnsTheLocatorAndWhileStoppedGoesToMarkerA)
{
    UseDriver(m_capture, 1.0); // real time: the stop comes long before the end
    Edit(1500, kFrames, { { 4000, 3000 } });
    Document().SetLocator(2000);
    ASSERT_TRUE(Player().Play());
    EXPECT_TRUE(m_loop.RunUntil(
        [this] {
            if (const auto position = m_player->UpdatePosition())
                seen.push_back(*position);
            return Document().Locator() > 7000;
        },
        60s, 2ms));
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "the locator follows what is heard";
    for (const std::int32_t at : seen)
        EXPECT_FALSE(at > 4000 && at < 7000) << "the heard position skips the cut: " << at;
    Player().Stop();
    RunUntilStopped();
    EXPECT_FALSE(Player().Playing());
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(Document().Locator(), 2000);
    EXPECT_TRUE(errors.empty()) << errors.front();
    const Bytes played = Captured();
    ASSERT_GT(played.size(), Frames(2000, 4000).size());
    EXPECT_TRUE(Bytes(played.begin(), played.begin() + 4000) == Frames(2000, 4000));

    Player().Stop();
    EXPECT_EQ(Document().Locator(), 1500) << "stop while stopped: marker A";
    EXPECT_EQ(stops, 1);

    // Close (another document being opened) leaves the locator where it is.
    ASSERT_TRUE(Player().Play());
    Document().SetLocator(9000);
    Player().Close();
    EXPECT_FALSE(Player().Playing());
    EXPECT_FALSE(Player().WaveOut().IsOpen());
    EXPECT_EQ(Document().Locator(), 9000);
}

TEST_F(CutterPlayerOnNullDevice, RefusesWithoutAnythingToPlayOrWhileBusyAndChangesNothing)
{
    Edit(1000, 9000, { { 500, 9000 } }); // everything between A and B is cut
    Document().SetLocator(4000);
    struct Refusal {
        const char* what;
        std::function<bool(TCutterPlayer&)> play;
    };
    const Refusal refusals[] = {
        { "all of A..B cut", [](TCutterPlayer& p) { return p.Play(); } },
        { "empty selection", [](TCutterPlayer& p) { return p.PlaySelection(3000, 3000); } },
        { "selection past the end", [](TCutterPlayer& p) { return p.PlaySelection(kFrames, kFrames + 10); } },
        { "gauge shown", [](TCutterPlayer& p) { return p.PlaySelection(100, 2000, true); } },
        { "gauge shown (Play)", [](TCutterPlayer& p) { return p.Play(true); } },
    };
    for (const Refusal& r : refusals) {
        EXPECT_FALSE(r.play(Player())) << r.what;
        EXPECT_FALSE(Player().Playing()) << r.what;
        EXPECT_FALSE(Player().WaveOut().IsOpen()) << r.what;
        EXPECT_EQ(Document().Locator(), 4000) << r.what;
    }
    // A job of the document runs (the gauge shows).
    Document().StartCopy(100, 200);
    ASSERT_TRUE(Document().Busy());
    EXPECT_FALSE(Player().PlaySelection(100, 2000));
    Document().RunToEnd();
    m_loop.RunFor(0ms);
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(stops, 0);

    TCutterDocument empty(m_cache);
    TCutterPlayer nothing(empty);
    EXPECT_FALSE(nothing.Play()) << "no document";
    EXPECT_FALSE(nothing.PlaySelection(0, 10));
}

TEST_F(CutterPlayerOnNullDevice, ADeviceThatCannotOpenIsReportedOnceAndLeavesTheLocator)
{
    UseDriver(m_dir.File("no-such-folder/capture.wav"), 8.0);
    Document().SetLocator(3000);
    EXPECT_FALSE(Player().PlaySelection(5000, 6000));
    m_loop.RunFor(0ms);
    EXPECT_FALSE(Player().Playing());
    EXPECT_FALSE(Player().WaveOut().IsOpen());
    EXPECT_EQ(Document().Locator(), 3000);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(stops, 0);
}

} // namespace
} // namespace vx
