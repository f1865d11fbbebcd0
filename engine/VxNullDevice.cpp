/*
 * A software audio device with no hardware behind it. A thread of its own moves frames through the
 * device queue at the format's rate times a speed factor. For output, it renders the queued
 * buffers and may append them to a capture wave file. For input, it makes source audio from a wave
 * file, a sine or silence and hands it to the queue's capture path. Create checks the format,
 * builds the device, opens any file and only then starts the thread; CloseStream stops and joins
 * the thread before closing the file. The driver offers exactly one such device per direction.
 */
#include "engine/VxNullDevice.h"

#include "core/VxWaveIO.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace vx {

namespace {

// Accepts only 8- or 16-bit PCM, mono or stereo, whose block align equals channels × bytes per
// value, at 1000 to 192000 Hz; a missing format is refused.
bool IsNullFormat(const TVxWaveFormat& format)
{
    if (format.IsMissing())
        return false;
    const TWaveFormatEx& header = *format;
    return header.wFormatTag == kWaveFormatPCM && (header.wBitsPerSample == 8 || header.wBitsPerSample == 16)
        && (header.nChannels == 1 || header.nChannels == 2)
        && header.nBlockAlign == header.nChannels * header.wBitsPerSample / 8 && header.nSamplesPerSec >= 1000
        && header.nSamplesPerSec <= 192000;
}

// Compares every field that decides the byte layout, so a matching source file's bytes can go to
// the capture path unchanged.
bool SameLayout(const TVxWaveFormat& a, const TVxWaveFormat& b)
{
    return a->wFormatTag == b->wFormatTag && a->nChannels == b->nChannels
        && a->nSamplesPerSec == b->nSamplesPerSec && a->wBitsPerSample == b->wBitsPerSample
        && a->nBlockAlign == b->nBlockAlign;
}

} // namespace

// ---- the device -----------------------------------------------------------------------------------

TVxNullDevice::TVxNullDevice(TVxDeviceDirection direction, TVxDeviceId id, const TVxWaveFormat& format,
    const TVxNullDeviceOptions& options)
    : TVxAudioDevice(direction, id, format)
    , m_options(options)
    , m_scratch(std::size_t { kChunkFrames } * format->nBlockAlign)
{
    // The negated comparison also catches NaN, so zero, negative, NaN or infinite speeds all fall
    // back to 1.0.
    if (!(m_options.speed > 0.0) || !std::isfinite(m_options.speed))
        m_options.speed = 1.0;
}

TVxNullDevice::~TVxNullDevice()
{
    Close();
}

TVxDeviceResult TVxNullDevice::Create(TVxDeviceDirection direction, TVxDeviceId id,
    const TVxWaveFormat& format, const TVxNullDeviceOptions& options, std::unique_ptr<TVxAudioDevice>& device)
{
    // Cleared first so that every failing return leaves `device` empty.
    device.reset();
    if (!IsNullFormat(format))
        return kDevBadFormat;
    std::unique_ptr<TVxNullDevice> created;
    try {
        created.reset(new TVxNullDevice(direction, id, format, options));
    } catch (const std::bad_alloc&) {
        return kDevNoMemory;
    }
    // Files are opened before the thread exists, so Run never sees m_file change while it runs.
    if (const TVxDeviceResult result = created->OpenFiles(); result != kDevOk)
        return result;
    try {
        // The thread keeps a raw pointer; moving the unique_ptr into `device` later does not move
        // the object. std::system_error from a failed thread start derives from std::exception.
        created->m_thread = std::thread([raw = created.get()] { raw->Run(); });
    } catch (const std::exception&) {
        CloseWave(created->m_file.get());
        return kDevNoMemory;
    }
    device = std::move(created);
    return kDevOk;
}

TVxDeviceResult TVxNullDevice::OpenFiles()
{
    if (Direction() == TVxDeviceDirection::Output) {
        // Output without a capture file just renders and discards.
        if (m_options.captureFile.empty())
            return kDevOk;
        TVxWaveIOInfoPtr info;
        if (CreateWaveIOInfo(info, Format()) != kWaveIOOk
            || CreateWaveFile(info.get(), m_options.captureFile) != kWaveIOOk)
            return kDevCaptureFailed;
        m_file = std::move(info);
        return kDevOk;
    }
    // Sine and silence sources need no file.
    if (m_options.source != TVxNullDeviceOptions::TSource::File)
        return kDevOk;
    TVxWaveIOInfoPtr info;
    if (ReadWaveFileInfo(info, m_options.inputFile) != kWaveIOOk || !SameLayout(info->format, Format())
        || OpenWaveForReading(info.get()) != kWaveIOOk)
        return kDevSourceFailed;
    m_file = std::move(info);
    return kDevOk;
}

TVxDeviceResult TVxNullDevice::CloseStream() noexcept
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so the predicate wait in Run cannot miss it between its check and
        // its sleep.
        m_quit = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    // A write that failed during the run, or a failing close of the capture file, yields
    // kDevCaptureFailed; a failing close of an input file is ignored.
    bool failed = m_fileFailed.load();
    if (m_file && CloseWave(m_file.get()) != kWaveIOOk && Direction() == TVxDeviceDirection::Output)
        failed = true;
    m_file.reset();
    return failed ? kDevCaptureFailed : kDevOk;
}

void TVxNullDevice::Run() noexcept
{
    const double framesPerSecond = Format()->nSamplesPerSec * m_options.speed;
    auto origin = std::chrono::steady_clock::now();
    std::int64_t moved = 0;
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        lock.unlock();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - origin;
        // Frames owed by the wall clock: at 44100 Hz and speed 2, 0.01 s after the origin 882
        // frames are due, minus those already moved.
        std::int64_t due = static_cast<std::int64_t>(elapsed.count() * framesPerSecond) - moved;
        Queue().ServeRequests();
        while (due > 0) {
            std::int64_t chunk = std::min<std::int64_t>(due, kChunkFrames);
            // With waitForBuffers, a running queue with no room stops the clock: the origin is set
            // back so that elapsed time equals exactly the frames already moved, and the next tick
            // owes nothing until room returns.
            if (m_options.waitForBuffers && Queue().Running()) {
                const auto room = static_cast<std::int64_t>(Queue().CurrentRoom() / Format()->nBlockAlign);
                if (room == 0) {
                    // The clock holds until the component queues a buffer again.
                    origin = std::chrono::steady_clock::now()
                        - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(static_cast<double>(moved) / framesPerSecond));
                    break;
                }
                chunk = std::min(chunk, room);
            }
            const auto frames = static_cast<std::uint32_t>(chunk);
            MoveFrames(frames);
            moved += frames;
            due -= frames;
        }
        lock.lock();
        // Sleeps one tick, or less when CloseStream sets m_quit.
        m_wake.wait_for(lock, kTick, [this] { return m_quit; });
    }
}

void TVxNullDevice::MoveFrames(std::uint32_t frames) noexcept
{
    const std::size_t bytes = std::size_t { frames } * Format()->nBlockAlign;
    if (Direction() == TVxDeviceDirection::Output) {
        const std::size_t played = Queue().RenderOutput(m_scratch.data(), bytes);
        if (m_file && played > 0
            && WriteWave(m_file.get(), m_scratch.data(), static_cast<std::int32_t>(played))
                != static_cast<std::int32_t>(played))
            m_fileFailed.store(true);
        return;
    }
    // The source advances only while recording, so a file is heard from its start whenever the
    // recording begins.
    if (!Queue().Running()) {
        // Requests are still served while idle so the queue can start recording.
        Queue().ServeRequests();
        return;
    }
    const auto wanted = static_cast<std::uint32_t>(bytes);
    // The front of m_scratch holds m_sourceHeld bytes left from the last call; FillSource tops it
    // up to `wanted`.
    FillSource(wanted);
    const auto recorded = static_cast<std::uint32_t>(Queue().CaptureInput(m_scratch.data(), bytes));
    const std::uint32_t taken = std::max(m_sourceHeld, wanted); // source audio at the front
    // Bytes the queue did not take are kept for the next call. Example: held 0, wanted 400,
    // recorded 300 leaves 100 bytes moved to the front, and the next FillSource reads only 300 new
    // bytes after them.
    m_sourceHeld = taken - recorded;
    if (m_sourceHeld > 0)
        std::memmove(m_scratch.data(), m_scratch.data() + recorded, m_sourceHeld);
}

void TVxNullDevice::FillSource(std::uint32_t bytes) noexcept
{
    const TWaveFormatEx& format = *Format();
    const bool eightBit = format.wBitsPerSample == 8;
    // Held bytes count as already filled; when they cover the request, nothing is read.
    std::uint32_t filled = std::min(m_sourceHeld, bytes);
    if (filled == bytes)
        return;
    if (m_file && !m_sourceEnded) {
        while (filled < bytes) {
            const std::int32_t got = ReadWave(
                m_file.get(), m_scratch.data() + filled, static_cast<std::int32_t>(bytes - filled));
            if (got <= 0) {
                // Once the file yields nothing, it is not read again for the rest of the stream.
                m_sourceEnded = true;
                break;
            }
            filled += static_cast<std::uint32_t>(got);
        }
    }
    if (m_options.source != TVxNullDeviceOptions::TSource::Sine) {
        // Silence is 0x80 for unsigned 8-bit PCM and 0 for signed 16-bit.
        std::memset(m_scratch.data() + filled, eightBit ? 0x80 : 0, bytes - filled);
        return;
    }
    // Phase advance per frame: a 441 Hz sine at 44100 Hz steps 2π/100, so one period spans 100
    // frames. The amplitudes are about half of full scale, and every channel of a frame gets the
    // same value.
    const double step = 2.0 * std::numbers::pi * m_options.sineHz / format.nSamplesPerSec;
    for (std::uint32_t at = filled; at < bytes; at += format.nBlockAlign) {
        const double value = std::sin(m_phase);
        // Wrapping the phase into one period keeps it small, so its precision does not degrade
        // over long runs.
        m_phase = std::fmod(m_phase + step, 2.0 * std::numbers::pi);
        for (std::uint16_t channel = 0; channel < format.nChannels; ++channel) {
            if (eightBit) {
                m_scratch[at + channel] = static_cast<std::uint8_t>(128 + std::lround(63.0 * value));
            } else {
                const auto sample = static_cast<std::int16_t>(std::lround(16383.0 * value));
                std::memcpy(&m_scratch[at + 2u * channel], &sample, 2);
            }
        }
    }
}

// ---- the driver -----------------------------------------------------------------------------------

TVxNullDriver::TVxNullDriver(TVxNullDeviceOptions options)
    : m_options(std::move(options))
{
}

int TVxNullDriver::DeviceCount(TVxDeviceDirection)
{
    return 1;
}

TVxDeviceResult TVxNullDriver::GetCaps(TVxDeviceDirection direction, TVxDeviceId id, TVxDeviceCaps& caps)
{
    // Only the mapper id and device 0 exist.
    if (id != kMapperId && id != 0)
        return kDevBadDeviceId;
    caps.name = direction == TVxDeviceDirection::Output ? "Null output" : "Null input";
    caps.formats = kFormatAll;
    caps.channels = 2;
    return kDevOk;
}

TVxDeviceResult TVxNullDriver::QueryFormat(TVxDeviceDirection, TVxDeviceId id, const TVxWaveFormat& format)
{
    if (id != kMapperId && id != 0)
        return kDevBadDeviceId;
    return IsNullFormat(format) ? kDevOk : kDevBadFormat;
}

TVxDeviceResult TVxNullDriver::Open(TVxDeviceDirection direction, TVxDeviceId id, const TVxWaveFormat& format,
    std::unique_ptr<TVxAudioDevice>& device)
{
    device.reset();
    if (id != kMapperId && id != 0)
        return kDevBadDeviceId;
    return TVxNullDevice::Create(direction, id, format, m_options, device);
}

} // namespace vx
