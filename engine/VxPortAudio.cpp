/*
 * Binds the device layer to PortAudio. The driver silences ALSA and JACK, starts PortAudio and
 * keeps PortAudio's indexes of the devices that have output or input channels; device ids index
 * those lists. Open accepts only 8- or 16-bit PCM, builds a TVxPortAudioDevice and opens and
 * starts a one-direction float32 stream on it. The stream's callback converts between the queue's
 * PCM bytes and float through a scratch block sized at construction, in chunks of at most
 * kScratchFrames frames. CloseStream stops and closes the stream.
 */
#include "engine/VxPortAudio.h"

#include <algorithm>
#include <alsa/asoundlib.h>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <jack/jack.h>
#include <portaudio.h>

namespace vx {

namespace {

void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) { }
void IgnoreJackMessage(const char*) { }

// Runs before Pa_Initialize in the constructor, so the messages printed while PortAudio probes are
// already swallowed; setenv's last argument 0 keeps a JACK_NO_START_SERVER value the user set.
void SilenceProbeMessages()
{
    snd_lib_error_set_handler(IgnoreAlsaMessage);
    jack_set_error_function(IgnoreJackMessage);
    jack_set_info_function(IgnoreJackMessage);
    // A client that finds no server must not start one behind the user's back.
    setenv("JACK_NO_START_SERVER", "1", 0);
}

// The sample format is float32 whatever the PCM width, so 8- and 16-bit formats get the same
// parameters; a device without info gets 0.1 s latency.
PaStreamParameters StreamParameters(int index, const TVxWaveFormat& format, TVxDeviceDirection direction)
{
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    PaStreamParameters parameters {};
    parameters.device = index;
    parameters.channelCount = format->nChannels;
    parameters.sampleFormat = paFloat32;
    parameters.suggestedLatency = info == nullptr ? 0.1
        : direction == TVxDeviceDirection::Output ? info->defaultHighOutputLatency
                                                  : info->defaultHighInputLatency;
    return parameters;
}

// The block alignment must match channels and bits, e.g. 16-bit stereo needs nBlockAlign 4,
// because the callbacks step through scratch by that size.
bool IsConvertible(const TVxWaveFormat& format)
{
    if (format.IsMissing())
        return false;
    const TWaveFormatEx& header = *format;
    return header.wFormatTag == kWaveFormatPCM && (header.wBitsPerSample == 8 || header.wBitsPerSample == 16)
        && header.nChannels >= 1 && header.nBlockAlign == header.nChannels * header.wBitsPerSample / 8
        && header.nSamplesPerSec > 0;
}

/// One open PortAudio stream.
class TVxPortAudioDevice final : public TVxAudioDevice {
public:
    // The scratch holds kScratchFrames * nBlockAlign bytes; a larger callback is handled in
    // several chunks.
    static constexpr std::size_t kScratchFrames = 4096;

    TVxPortAudioDevice(TVxDeviceDirection direction, TVxDeviceId id, const TVxWaveFormat& format)
        : TVxAudioDevice(direction, id, format)
        , m_bits(format->wBitsPerSample)
        , m_channels(format->nChannels)
        , m_scratch(kScratchFrames * format->nBlockAlign)
    {
    }
    ~TVxPortAudioDevice() override { Close(); }

    // A failed open or start leaves m_stream null, so a later CloseStream returns kDevOk. A
    // PortAudio error is returned as it is, which makes it a negative result code.
    TVxDeviceResult OpenStream(int index)
    {
        const PaStreamParameters parameters = StreamParameters(index, Format(), Direction());
        const bool output = Direction() == TVxDeviceDirection::Output;
        PaError error = Pa_OpenStream(&m_stream, output ? nullptr : &parameters,
            output ? &parameters : nullptr, Format()->nSamplesPerSec, paFramesPerBufferUnspecified,
            paDitherOff, &TVxPortAudioDevice::Callback, this);
        if (error != paNoError) {
            m_stream = nullptr;
            return error;
        }
        error = Pa_StartStream(m_stream);
        if (error != paNoError) {
            Pa_CloseStream(m_stream);
            m_stream = nullptr;
        }
        return error;
    }

private:
    // A stop error wins over a close error. m_stream is cleared either way, so a second call does
    // nothing.
    TVxDeviceResult CloseStream() noexcept override
    {
        if (m_stream == nullptr)
            return kDevOk;
        PaError error = Pa_StopStream(m_stream);
        const PaError closed = Pa_CloseStream(m_stream);
        m_stream = nullptr;
        return error != paNoError ? error : closed;
    }

    // audio thread: no allocation, no blocking
    static int Callback(const void* input, void* output, unsigned long frames,
        const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user) noexcept
    {
        // Each stream has one direction, so a non-null output buffer means an output stream. The
        // callback always returns paContinue, so the stream runs until CloseStream stops it.
        auto& device = *static_cast<TVxPortAudioDevice*>(user);
        if (output != nullptr)
            device.Play(static_cast<float*>(output), frames);
        else
            device.Record(static_cast<const float*>(input), frames);
        return paContinue;
    }

    // RenderOutput fills samples * bytes-per-sample bytes of scratch. 8-bit samples are unsigned
    // around 128: 0 gives -1.0, 128 gives 0.0 and 255 gives about 0.992. 16-bit samples are
    // divided by 32768 and read with memcpy because scratch bytes need not be aligned for int16.
    void Play(float* out, unsigned long frames) noexcept
    {
        while (frames > 0) {
            const std::size_t chunk = std::min<std::size_t>(frames, kScratchFrames);
            const std::size_t samples = chunk * m_channels;
            Queue().RenderOutput(m_scratch.data(), samples * (m_bits / 8));
            if (m_bits == 8) {
                for (std::size_t i = 0; i < samples; ++i)
                    out[i] = (static_cast<float>(m_scratch[i]) - 128.0f) / 128.0f;
            } else {
                for (std::size_t i = 0; i < samples; ++i) {
                    std::int16_t value;
                    std::memcpy(&value, &m_scratch[2 * i], 2);
                    out[i] = static_cast<float>(value) / 32768.0f;
                }
            }
            out += samples;
            frames -= chunk;
        }
    }

    // Values are clamped to -1..1 and rounded, and then clamped again. For 16-bit, 1.0 gives
    // 32768, which is clamped to 32767. For 8-bit, 1.0 gives 256, which is clamped to 255, and
    // -1.0 gives 0. A null input records silence, which is 128 for 8-bit and 0 for 16-bit.
    void Record(const float* in, unsigned long frames) noexcept
    {
        while (frames > 0) {
            const std::size_t chunk = std::min<std::size_t>(frames, kScratchFrames);
            const std::size_t samples = chunk * m_channels;
            for (std::size_t i = 0; i < samples; ++i) {
                const float value = in == nullptr ? 0.0f : std::clamp(in[i], -1.0f, 1.0f);
                if (m_bits == 8) {
                    m_scratch[i]
                        = static_cast<std::uint8_t>(std::clamp(std::lround(value * 128.0f) + 128, 0L, 255L));
                } else {
                    const auto sample = static_cast<std::int16_t>(
                        std::clamp(std::lround(value * 32768.0f), -32768L, 32767L));
                    std::memcpy(&m_scratch[2 * i], &sample, 2);
                }
            }
            Queue().CaptureInput(m_scratch.data(), samples * (m_bits / 8));
            // Without an input buffer the pointer stays null, so every chunk is silence.
            if (in != nullptr)
                in += samples;
            frames -= chunk;
        }
    }

    const unsigned m_bits;
    const unsigned m_channels;
    std::vector<std::uint8_t> m_scratch;
    PaStream* m_stream = nullptr;
};

} // namespace

TVxPortAudioDriver::TVxPortAudioDriver()
{
    SilenceProbeMessages();
    // When this fails both lists stay empty, so every count is 0 and lookups return kDevNoDriver.
    m_initialized = Pa_Initialize() == paNoError;
    if (!m_initialized)
        return;
    // Pa_GetDeviceCount returns a negative error code on failure; max turns that into no devices.
    const int count = std::max(Pa_GetDeviceCount(), 0);
    for (int index = 0; index < count; ++index) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
        if (info == nullptr)
            continue;
        if (info->maxOutputChannels > 0)
            m_outputs.push_back(index);
        if (info->maxInputChannels > 0)
            m_inputs.push_back(index);
    }
}

TVxPortAudioDriver::~TVxPortAudioDriver()
{
    if (m_initialized)
        Pa_Terminate();
}

const std::vector<int>& TVxPortAudioDriver::Devices(TVxDeviceDirection direction) const
{
    return direction == TVxDeviceDirection::Output ? m_outputs : m_inputs;
}

int TVxPortAudioDriver::DeviceCount(TVxDeviceDirection direction)
{
    return static_cast<int>(Devices(direction).size());
}

int TVxPortAudioDriver::DeviceIndex(TVxDeviceDirection direction, TVxDeviceId id) const
{
    const std::vector<int>& devices = Devices(direction);
    if (devices.empty())
        return -1;
    // The mapper takes PortAudio's default device when it is among the listed ones, and otherwise
    // the first listed device. For example, a default of paNoDevice is not listed, so the result
    // is devices.front().
    if (id == kMapperId) {
        const PaDeviceIndex preferred = direction == TVxDeviceDirection::Output ? Pa_GetDefaultOutputDevice()
                                                                                : Pa_GetDefaultInputDevice();
        return std::find(devices.begin(), devices.end(), preferred) != devices.end() ? preferred
                                                                                     : devices.front();
    }
    // Other ids are positions in the list, so id 1 is the second PortAudio device that has
    // channels in that direction.
    if (id < 0 || static_cast<std::size_t>(id) >= devices.size())
        return -1;
    return devices[static_cast<std::size_t>(id)];
}

TVxDeviceResult TVxPortAudioDriver::GetCaps(TVxDeviceDirection direction, TVxDeviceId id, TVxDeviceCaps& caps)
{
    const int index = DeviceIndex(direction, id);
    // kDevNoDriver is returned only when PortAudio never started; otherwise the id is wrong.
    if (index < 0)
        return m_initialized ? kDevBadDeviceId : kDevNoDriver;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    if (info == nullptr)
        return kDevBadDeviceId;
    caps.name = info->name != nullptr ? info->name : "";
    const int channels
        = direction == TVxDeviceDirection::Output ? info->maxOutputChannels : info->maxInputChannels;
    caps.channels = static_cast<std::uint16_t>(std::clamp(channels, 0, 65535));
    caps.formats = 0;
    // Probes 4 rates times 1 or 2 channels at 16 bits, skipping channel counts the device lacks. A
    // supported probe sets the 8-bit and 16-bit bits together because the stream itself is float32
    // either way.
    for (const std::uint32_t rate : { 11025u, 22050u, 44100u, 48000u }) {
        for (const std::uint16_t count : { std::uint16_t { 1 }, std::uint16_t { 2 } }) {
            if (count > channels)
                continue;
            const TVxWaveFormat probe = BuildPCMFormat(16, count, static_cast<int>(rate));
            const PaStreamParameters parameters = StreamParameters(index, probe, direction);
            const bool output = direction == TVxDeviceDirection::Output;
            if (Pa_IsFormatSupported(output ? nullptr : &parameters, output ? &parameters : nullptr, rate)
                == paFormatIsSupported)
                caps.formats |= FormatCapabilityBit(rate, count, 8) | FormatCapabilityBit(rate, count, 16);
        }
    }
    return kDevOk;
}

bool TVxPortAudioDriver::GetErrorText(TVxDeviceResult code, std::string& text)
{
    // This layer's codes are non-negative, and PortAudio's errors are negative.
    if (code >= 0)
        return TVxAudioDriver::GetErrorText(code, text);
    const char* message = Pa_GetErrorText(code);
    // A text beginning with "Invalid error code" means PortAudio does not know the code, so there
    // is no text.
    if (message == nullptr || std::strncmp(message, "Invalid error code", 18) == 0)
        return false;
    text = message;
    return true;
}

TVxDeviceResult TVxPortAudioDriver::QueryFormat(
    TVxDeviceDirection direction, TVxDeviceId id, const TVxWaveFormat& format)
{
    const int index = DeviceIndex(direction, id);
    if (index < 0)
        return m_initialized ? kDevBadDeviceId : kDevNoDriver;
    if (!IsConvertible(format))
        return kDevBadFormat;
    const PaStreamParameters parameters = StreamParameters(index, format, direction);
    const bool output = direction == TVxDeviceDirection::Output;
    const PaError error = Pa_IsFormatSupported(
        output ? nullptr : &parameters, output ? &parameters : nullptr, format->nSamplesPerSec);
    // Anything other than paFormatIsSupported, including a PortAudio error, is passed on as the
    // result.
    return error == paFormatIsSupported ? kDevOk : error;
}

TVxDeviceResult TVxPortAudioDriver::Open(TVxDeviceDirection direction, TVxDeviceId id,
    const TVxWaveFormat& format, std::unique_ptr<TVxAudioDevice>& device)
{
    // Cleared first, so every failure leaves the caller without a device.
    device.reset();
    const int index = DeviceIndex(direction, id);
    if (index < 0)
        return m_initialized ? kDevBadDeviceId : kDevNoDriver;
    if (!IsConvertible(format))
        return kDevBadFormat;
    std::unique_ptr<TVxPortAudioDevice> opened;
    try {
        // The scratch vector's allocation is what can throw here.
        opened = std::make_unique<TVxPortAudioDevice>(direction, id, format);
    } catch (const std::bad_alloc&) {
        return kDevNoMemory;
    }
    // On failure `opened` is destroyed; its destructor closes through CloseStream, which finds
    // m_stream null.
    if (const TVxDeviceResult result = opened->OpenStream(index); result != kDevOk)
        return result;
    device = std::move(opened);
    return kDevOk;
}

} // namespace vx
