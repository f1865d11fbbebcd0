/*
 * Plays the document's wave through a wave-out device; free functions map between file frames and
 * frames of the play list (what remains after range and cuts). Start prepares the reader's range,
 * cut list and position, moves the locator, and starts the device. The device callbacks
 * WaveOutStart and WaveOutStop keep m_started and m_playing. A loop pass, reported on the audio
 * thread, is posted to m_events, whose callback runs Dispatch. The window's timer calls
 * UpdatePosition to move the locator to the heard frame, and a stop sends it back to m_returnPos.
 * Locator moves go to OnSetLocator when it is set, otherwise to the document.
 */
#include "cutter/CutterPlayer.h"

#include "cutter/CutterDocument.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

namespace vx {

// Sums the lengths of earlier segments and skips empty ones. With segments at 100 (50 frames) and
// 300 (20 frames): frame 120 gives 20 and frame 310 gives 60. Frame 200, which is in a cut, gives
// 50, where the next segment starts. Frame 50, before the list, and any frame past the last
// segment give −1.
std::int64_t CutterPlayFrameOf(const TVxCutList& playList, std::int32_t frame) noexcept
{
    std::int64_t before = 0; // play-list frames of the segments before this one
    for (const TVxCutSegment& segment : playList.Items()) {
        if (segment.length <= 0)
            continue;
        if (frame < segment.start)
            return before == 0 ? -1 : before; // before the list, or inside a cut
        if (frame <= segment.Last())
            return before + (frame - segment.start);
        before += segment.length;
    }
    return -1;
}

// The inverse of CutterPlayFrameOf: with the segments above, play frame 60 gives 300 + 10 = 310. A
// negative play frame gives the first segment's start. A play frame past the end gives the frame
// after the last segment, capped at the int32 maximum, and an empty list gives 0.
std::int32_t CutterFileFrameOf(const TVxCutList& playList, std::int64_t playFrame) noexcept
{
    const auto segments = playList.Items();
    std::int64_t before = 0;
    for (const TVxCutSegment& segment : segments) {
        if (segment.length <= 0)
            continue;
        if (playFrame < before + segment.length) {
            const std::int64_t frame = segment.start + std::max<std::int64_t>(playFrame - before, 0);
            return static_cast<std::int32_t>(frame);
        }
        before += segment.length;
    }
    if (segments.empty())
        return 0;
    const TVxCutSegment& last = segments.back();
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(last.Last() + 1, std::numeric_limits<std::int32_t>::max()));
}

// Precedence: toEnd gives the file end; a line with End > Start gives its End; otherwise the
// offset of the first marker in list order that lies after Start, capped at dataSize; with no such
// marker, the file end.
std::int32_t CutterMarkerPlayEnd(
    const TVxMarkerList& markers, const TVxMarkerLine& line, bool toEnd, std::int32_t dataSize)
{
    if (toEnd)
        return dataSize;
    if (line.End > line.Start)
        return line.End;
    for (std::int32_t i = 0; i < markers.Count(); ++i)
        if (markers.Items(i).Offset > line.Start)
            return std::min(markers.Items(i).Offset, dataSize);
    return dataSize;
}

// The chain runs from m_file into m_out and from m_out into m_connector. Samples are the time
// format, so device positions are in frames.
TCutterPlayer::TCutterPlayer(TCutterDocument& document)
    : m_document(document)
    , m_events([this](int kind) { Dispatch(kind); })
{
    m_out.SetBufferSize(kBufferBytes);
    m_out.SetNumBuffers(kNumBuffers);
    m_out.SetCallBackMode(TVxCBMode::cmThread);
    m_out.SetDeviceID(kMapperId);
    m_out.SetTimeFormat(TVxTimeFormats::tfSample);

    m_out.SetInput(&m_file);
    m_connector.SetInput(&m_out);

    m_out.OnStart = [this](TVxWaveDevice&) { WaveOutStart(); };
    m_out.OnStop = [this](TVxWaveDevice&) { WaveOutStop(); };
    m_out.OnError = [this](TVxWaveDevice& sender) {
        // A start reports its failure itself, once.
        if (!m_starting)
            Report(sender.ErrorText());
    };
    // audio thread: hands the pass over without waiting or allocating
    m_out.OnLooping = [this](TVxWaveDevice&) { m_events.Post(kLoopingEvent); };
}

TCutterPlayer::~TCutterPlayer()
{
    // The window that listened may be half gone: closing reports to nobody.
    OnSetLocator = nullptr;
    OnPlayStart = OnLooped = OnPlayStop = nullptr;
    OnError = nullptr;
    m_out.Close();
}

// ---- commands ---------------------------------------------------------------------------------------

bool TCutterPlayer::Refused(bool busy) const
{
    // Refused for a busy caller, a busy document or no loaded wave.
    return busy || m_document.Busy() || !m_document.Loaded();
}

bool TCutterPlayer::Play(bool busy)
{
    // A Play while playing reports success without restarting. Play runs from StartPos to EndPos
    // through the cuts, starting at the locator.
    if (m_playing)
        return true;
    if (Refused(busy))
        return false;
    return Start({ m_document.StartPos(), m_document.EndPos(), true, m_document.Locator() });
}

bool TCutterPlayer::PlaySelection(std::int32_t start, std::int32_t end, bool busy)
{
    if (m_playing)
        return true;
    if (Refused(busy))
        return false;
    // A reversed range is swapped, then clamped to the file. For 500..200 in a 300-frame file this
    // gives 200..300. Selections ignore cuts and start at their first frame.
    if (start > end)
        std::swap(start, end);
    start = std::max(start, 0);
    end = std::min(end, m_document.DataSize());
    if (end <= start)
        return false;
    return Start({ start, end, false, start });
}

bool TCutterPlayer::PlayMarker(const TVxMarkerLine& line, bool toEnd, bool busy)
{
    if (m_playing)
        return false; // a press while playing is no play
    return PlaySelection(
        line.Start, CutterMarkerPlayEnd(m_document.Markers(), line, toEnd, m_document.DataSize()), busy);
}

void TCutterPlayer::Stop()
{
    // Stop works in steps: it stops a started or paused device, closes a device that is only open,
    // and when nothing is open moves the locator to StartPos.
    if (m_out.IsStarted() || m_out.IsPaused()) {
        m_out.Stop();
        return;
    }
    if (m_out.IsOpen()) {
        m_out.Close();
        return;
    }
    if (m_document.Loaded())
        SetLocatorTo(m_document.StartPos());
}

void TCutterPlayer::Close()
{
    // m_closing keeps WaveOutStop from moving the locator back when the stop comes from closing.
    m_closing = true;
    m_out.Close();
    m_closing = false;
}

bool TCutterPlayer::Prepare(const TPlan& plan)
{
    TVxWave& wave = m_file.Wave();
    m_file.SetWave(m_document.Wave());
    wave.SetTimeFormat(TVxTimeFormats::tfSample);
    // Without throughCuts the cut list is empty, so every frame of the range plays.
    if (plan.throughCuts)
        m_cuts.Assign(m_document.Cuts());
    else
        m_cuts.Clear();
    wave.SetCutList(&m_cuts);
    wave.SetEndPos(wave.DataSize());
    wave.SetStartPos(plan.start);
    wave.SetEndPos(plan.end);
    // An empty range returns false from Start without an error message.
    if (wave.PlayFrames() <= 0)
        return false;
    m_playList.Assign(wave.PlayList());
    // A locator outside the play list (before A, at or after B) plays from the start.
    m_passBase = std::max<std::int64_t>(CutterPlayFrameOf(m_playList, plan.locator), 0);
    // The position is in play-list frames, not file frames.
    wave.SetPositionFrames(static_cast<std::int32_t>(m_passBase));
    return true;
}

bool TCutterPlayer::Start(const TPlan& plan)
{
    if (m_out.IsOpen())
        m_out.Close();
    std::string failure;
    // While m_starting is set, OnError stays silent, so a failed start is reported once, below.
    m_starting = true;
    try {
        if (!Prepare(plan)) {
            m_starting = false;
            return false;
        }
        // The locator shows the play start while starting. It goes back to `before` if the device
        // throws or does not start. m_returnPos is where a stop later puts it.
        const std::int32_t before = m_document.Locator();
        m_returnPos = plan.locator;
        if (before != plan.locator)
            SetLocatorTo(plan.locator);
        // Only WaveOutStart sets m_started again, once the device reports that it started.
        m_started = false;
        try {
            m_out.Start();
        } catch (...) {
            if (before != plan.locator)
                SetLocatorTo(before);
            throw;
        }
        if (!m_out.IsStarted() && before != plan.locator)
            SetLocatorTo(before);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    m_starting = false;
    // Success needs no exception and a started device. Otherwise the state is reset and the device
    // closed; only an exception's text is reported, so a device that silently fails to start just
    // returns false.
    if (failure.empty() && m_out.IsStarted()) {
        m_playing = true;
        return true;
    }
    m_started = false;
    m_playing = false;
    m_out.Close();
    if (!failure.empty())
        Report(failure);
    return false;
}

// ---- the window's timer ---------------------------------------------------------------------------------

std::int32_t TCutterPlayer::HeardPosition() const
{
    // Before the device reports its start, or when not playing, this is m_returnPos. Otherwise the
    // device's position in the current pass is added to m_passBase and mapped back: base 40 and
    // device position 25 give play frame 65.
    if (!m_playing || !m_started)
        return m_returnPos;
    return CutterFileFrameOf(m_playList, m_passBase + std::max<std::int64_t>(m_out.Position(), 0));
}

std::optional<std::int32_t> TCutterPlayer::UpdatePosition()
{
    // While a new pass waits to be taken over, the device counts from the pass's start already.
    if (!m_playing || !m_started || m_out.IsPaused() || m_events.Pending(kLoopingEvent) > 0)
        return std::nullopt;
    const std::int32_t frame = HeardPosition();
    SetLocatorTo(frame);
    return frame;
}

// ---- the chain's events ----------------------------------------------------------------------------------

void TCutterPlayer::SetLocatorTo(std::int32_t frame)
{
    if (OnSetLocator)
        OnSetLocator(frame);
    else
        m_document.SetLocator(frame);
}

void TCutterPlayer::Report(const std::string& message)
{
    if (OnError)
        OnError(message);
}

void TCutterPlayer::WaveOutStart()
{
    m_started = true;
    m_playing = true;
    if (OnPlayStart)
        OnPlayStart();
}

void TCutterPlayer::WaveOutStop()
{
    // The locator returns to m_returnPos only when the device had really started and the stop is
    // not part of closing. The device is closed after OnPlayStop.
    m_playing = false;
    if (m_started) {
        m_started = false;
        if (!m_closing)
            SetLocatorTo(m_returnPos);
    }
    if (OnPlayStop)
        OnPlayStop();
    m_out.Close();
}

void TCutterPlayer::WaveOutLooping()
{
    // A loop event that arrives after the stop is dropped.
    if (!m_playing)
        return;
    m_passBase = 0; // every pass after the first plays the whole range
    if (OnLooped)
        OnLooped();
}

void TCutterPlayer::Dispatch(int kind)
{
    // Looping is the only kind of event posted.
    if (kind == kLoopingEvent)
        WaveOutLooping();
}

} // namespace vx
