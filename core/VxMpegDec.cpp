/*
 * Decodes an MPEG audio byte source to 16-bit PCM through libmpg123. Open builds a decoder in
 * three steps that must run in this order. Start creates the mpg123 handle, hooks ReadSource and
 * SeekSource to the owned TVxRiffStream and fixes the output format. Scan reads the whole stream
 * for exact frame and sample counts. CheckYieldsAudio decodes a probe and rewinds. OpenSection
 * first wraps the source in TSectionStream, so the decoder sees only a byte window. Read and Seek
 * then share the m_failed and m_ended flags: either flag stops Read, and Seek clears both.
 */
#include "core/VxMpegDec.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <limits>
#include <mpg123.h>
#include <mutex>
#include <span>
#include <vector>

namespace vx {

namespace {

/// Largest read handed to a source at once (its Read takes a span of at most this).
constexpr std::size_t kMaxSourceRead = 1 << 30;
/// Calls of mpg123_read in a row that may deliver nothing before the stream counts as ended (each
/// such call still consumes input, so this only guards against a decoder that stops moving).
constexpr int kMaxIdleReads = 64;
/// PCM bytes Open decodes to see that the stream yields audio (a few frames: the gapless start may
/// drop more than one whole frame).
constexpr std::size_t kProbeBytes = 16384;

// mpg123_init must run before any handle is made; std::call_once runs it once per process even
// when decoders open on several threads at the same moment.
void InitLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

// mpg123 calls this with the handle passed to mpg123_open_handle, the decoder's source. The
// request is capped at kMaxSourceRead, and a negative source result becomes -1, mpg123's read
// error; 0 passes through as end of input.
mpg123_ssize_t ReadSource(void* handle, void* buffer, size_t bytes)
{
    auto* source = static_cast<TVxRiffStream*>(handle);
    const std::size_t want = std::min(bytes, kMaxSourceRead);
    const std::int64_t got = source->Read(std::span(static_cast<std::uint8_t*>(buffer), want));
    return got < 0 ? -1 : static_cast<mpg123_ssize_t>(got);
}

// Turns whence into an absolute position. An unknown whence, a sum past the int64 range, a
// negative target or a failing source Seek each return -1. Example: size 5000, SEEK_END, offset
// -128 gives 4872.
off_t SeekSource(void* handle, off_t offset, int whence)
{
    auto* source = static_cast<TVxRiffStream*>(handle);
    std::int64_t base = 0;
    switch (whence) {
    case SEEK_SET:
        break;
    case SEEK_CUR:
        base = source->Position();
        break;
    case SEEK_END:
        base = source->Size();
        break;
    default:
        return -1;
    }
    if ((offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset))
        return -1;
    const std::int64_t target = base + offset;
    if (target < 0 || !source->Seek(target))
        return -1;
    return static_cast<off_t>(target);
}

// Builds "what: reason" from the handle's last error; a null handle gives "out of memory".
std::string ErrorOf(mpg123_handle* handle, const char* what)
{
    return std::string(what) + ": " + (handle ? mpg123_strerror(handle) : "out of memory");
}

/// A read-only window of `bytes` bytes from `offset` of another stream: the decoder sees the
/// window as the whole stream.
class TSectionStream final : public TVxRiffStream {
public:
    // Owns `base`; OpenSection clamps offset and bytes to the base's size before constructing.
    TSectionStream(std::unique_ptr<TVxRiffStream> base, std::int64_t offset, std::int64_t bytes)
        : m_base(std::move(base))
        , m_offset(offset)
        , m_size(bytes)
    {
    }

    // Reads at most what is left of the window, so nothing past offset + size is read. The base is
    // re-seeked only when its position differs from offset + m_position, so Seek only records a
    // position. Example: offset 44, size 1000, position 990 and 64 bytes asked read 10 bytes from
    // base byte 1034.
    std::int64_t Read(std::span<std::uint8_t> dst) override
    {
        const std::int64_t left = std::max<std::int64_t>(m_size - m_position, 0);
        const auto want = static_cast<std::size_t>(std::min(left, static_cast<std::int64_t>(dst.size())));
        if (want == 0)
            return 0;
        if (m_base->Position() != m_offset + m_position && !m_base->Seek(m_offset + m_position))
            return -1;
        const std::int64_t got = m_base->Read(dst.first(want));
        if (got > 0)
            m_position += got;
        return got;
    }
    bool Write(std::span<const std::uint8_t>) override { return false; }
    // Any non-negative position is accepted, even past the end; Read then returns 0.
    bool Seek(std::int64_t position) override
    {
        if (position < 0)
            return false;
        m_position = position;
        return true;
    }
    std::int64_t Position() const override { return m_position; }
    std::int64_t Size() const override { return m_size; }
    bool Flush() override { return true; }
    bool Close() override { return m_base->Close(); }
    bool IsWritable() const override { return false; }
    bool SetBufferSize(int bytes) override { return m_base->SetBufferSize(bytes); }

private:
    std::unique_ptr<TVxRiffStream> m_base;
    std::int64_t m_offset;
    std::int64_t m_size;
    std::int64_t m_position = 0;
};

// Little-endian: PutU32 writes its low half first, so 0x12345678 appends 78 56 34 12.
void PutU16(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}

} // namespace

// Only the last four characters are compared, lowercased, so "SONG.MP3" matches and names shorter
// than four characters never do.
bool IsMpegFileName(const std::string& fileName)
{
    if (fileName.size() < 4)
        return false;
    std::string tail = fileName.substr(fileName.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == ".mp1" || tail == ".mp2" || tail == ".mp3";
}

void TVxMpegDecoder::THandleDeleter::operator()(mpg123_handle_struct* handle) const noexcept
{
    mpg123_close(handle);
    mpg123_delete(handle);
}

// m_handle is declared after m_source, so it is destroyed first: mpg123 closes before the stream
// it reads is freed.
TVxMpegDecoder::~TVxMpegDecoder() = default;

std::unique_ptr<TVxMpegDecoder> TVxMpegDecoder::Open(
    std::unique_ptr<TVxRiffStream> source, std::string* error)
{
    std::string reason;
    std::unique_ptr<TVxMpegDecoder> decoder(new TVxMpegDecoder());
    decoder->m_source = std::move(source);
    // Each step runs only when the one before succeeded; the failing step fills `reason`.
    if (!decoder->m_source)
        reason = "no source";
    else if (decoder->Start(reason) && decoder->Scan(reason) && decoder->CheckYieldsAudio(reason))
        return decoder;
    if (error)
        *error = reason;
    return nullptr;
}

std::unique_ptr<TVxMpegDecoder> TVxMpegDecoder::OpenSection(
    std::unique_ptr<TVxRiffStream> source, std::int64_t offset, std::int64_t bytes, std::string* error)
{
    // Example: size 1000, offset 900, bytes 500 clip to bytes 100. A null source passes through
    // and Open fails with "no source".
    if (source) {
        const std::int64_t size = source->Size();
        offset = std::clamp<std::int64_t>(offset, 0, size);
        bytes = std::clamp<std::int64_t>(bytes, 0, size - offset);
        source = std::make_unique<TSectionStream>(std::move(source), offset, bytes);
    }
    return Open(std::move(source), error);
}

bool TVxMpegDecoder::Start(std::string& error)
{
    InitLibrary();
    int code = MPG123_OK;
    m_handle.reset(mpg123_new(nullptr, &code));
    mpg123_handle* handle = m_handle.get();
    if (!handle) {
        error = std::string("cannot start the MPEG decoder: ") + mpg123_plain_strerror(code);
        return false;
    }
    // Gapless and exact; glued streams and junk after an announced end are not audio of this
    // stream; tags are skipped unread.
    const long flags = MPG123_QUIET | MPG123_GAPLESS | MPG123_SKIP_ID3V2 | MPG123_NO_FRANKENSTEIN;
    // Removing MPG123_FUZZY keeps seeks on the frame index that Scan fills rather than on
    // estimated positions.
    if (mpg123_param(handle, MPG123_ADD_FLAGS, flags, 0) != MPG123_OK
        || mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_FUZZY, 0) != MPG123_OK) {
        error = ErrorOf(handle, "cannot set up the MPEG decoder");
        return false;
    }
    // 16-bit output at the stream's own rate and channel count, whatever they are.
    mpg123_format_none(handle);
    // Every rate the library lists is enabled for mono and stereo 16-bit output, so
    // mpg123_getformat can report whatever the first frame uses.
    const long* rates = nullptr;
    std::size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (std::size_t i = 0; i < rateCount; ++i)
        mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    // The source pointer becomes the handle that ReadSource and SeekSource receive; ownership
    // stays in m_source, so no cleanup callback is given.
    if (mpg123_replace_reader_handle(handle, ReadSource, SeekSource, nullptr) != MPG123_OK
        || mpg123_open_handle(handle, m_source.get()) != MPG123_OK) {
        error = ErrorOf(handle, "cannot open the MPEG stream");
        return false;
    }
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK) {
        error = ErrorOf(handle, "no MPEG audio frame found");
        return false;
    }
    // Only one or two channels at 1 to 192000 Hz get past here.
    if (encoding != MPG123_ENC_SIGNED_16 || (channels != 1 && channels != 2) || rate < 1 || rate > 192000) {
        error = "unsupported MPEG output format";
        return false;
    }
    // From here on the output format stays as it is.
    mpg123_format_none(handle);
    mpg123_format(handle, rate, channels, MPG123_ENC_SIGNED_16);
    m_info.rate = static_cast<int>(rate);
    m_info.channels = channels;
    BuildPCMFormat(m_pcm, 16, channels, static_cast<int>(rate));
    return true;
}

bool TVxMpegDecoder::Scan(std::string& error)
{
    mpg123_handle* handle = m_handle.get();
    // After the scan, mpg123_framelength and mpg123_length give exact counts rather than
    // estimates.
    if (mpg123_scan(handle) != MPG123_OK) {
        error = ErrorOf(handle, "cannot scan the MPEG stream");
        return false;
    }
    mpg123_frameinfo2 frame {};
    if (mpg123_info2(handle, &frame) != MPG123_OK) {
        error = ErrorOf(handle, "no MPEG frame information");
        return false;
    }
    m_info.frames = mpg123_framelength(handle);
    m_info.samples = mpg123_length(handle);
    if (m_info.frames < 2) {
        error = "fewer than two MPEG audio frames";
        return false;
    }
    if (m_info.samples <= 0) {
        error = "the MPEG stream has no length";
        return false;
    }
    m_info.version = frame.version;
    m_info.layer = frame.layer;
    m_info.mode = frame.mode;
    m_info.modeExtension = frame.mode_ext;
    m_info.emphasis = frame.emphasis;
    m_info.bitrate = frame.bitrate;
    m_info.frameBytes = frame.framesize;
    if (m_info.layer < 1 || m_info.layer > 3) {
        error = "not an MPEG audio layer I, II or III stream";
        return false;
    }
    return true;
}

bool TVxMpegDecoder::CheckYieldsAudio(std::string& error)
{
    std::array<std::uint8_t, kProbeBytes> probe {};
    // The probe's Read can set m_ended or m_failed. Seek(0) clears both and rewinds, so the
    // caller's first Read starts at sample 0. A stream that decodes but cannot rewind is refused
    // as well.
    const std::int32_t got = Read(probe.data(), static_cast<std::int32_t>(probe.size()));
    if (got <= 0 || !Seek(0)) {
        error = "the MPEG stream yields no audio";
        return false;
    }
    return true;
}

TVxWaveFormat TVxMpegDecoder::SourceFormat(std::uint32_t byteRate) const
{
    TWaveFormatEx header;
    header.wFormatTag = m_info.layer == 3 ? kWaveFormatMpegLayer3 : kWaveFormatMpeg;
    header.nChannels = static_cast<std::uint16_t>(m_info.channels);
    header.nSamplesPerSec = static_cast<std::uint32_t>(m_info.rate);
    // A byteRate of 0 becomes 1.
    header.nAvgBytesPerSec = std::max<std::uint32_t>(byteRate, 1);
    header.nBlockAlign = 1;
    header.wBitsPerSample = 0;
    std::vector<std::uint8_t> extra;
    // Both branches append 2 + 4 + 2 + 2 + 2 = 12 bytes, matching kMpegFormatExtraBytes.
    if (m_info.layer == 3) {
        // wID (MPEG), fdwFlags (ISO padding), nBlockSize, nFramesPerBlock, nCodecDelay
        PutU16(extra, 1);
        PutU32(extra, 0);
        PutU16(extra, static_cast<std::uint32_t>(m_info.frameBytes));
        PutU16(extra, 1);
        PutU16(extra, 0);
    } else {
        // fwHeadLayer, dwHeadBitrate, fwHeadMode, fwHeadModeExt, wHeadEmphasis
        static constexpr std::array<std::uint32_t, 4> kModes = { 1, 2, 4, 8 };
        PutU16(extra, m_info.layer == 1 ? 1 : 2);
        PutU32(extra, static_cast<std::uint32_t>(m_info.bitrate) * 1000);
        // Modes 0 to 3 become single-bit flags: mono (3) gives 8.
        PutU16(extra, kModes[static_cast<std::size_t>(std::clamp(m_info.mode, 0, 3))]);
        // The extension is written only for joint stereo, as a bit: extension 2 gives 4.
        PutU16(extra, m_info.mode == 1 ? 1u << std::clamp(m_info.modeExtension, 0, 3) : 0);
        // Emphasis 0 to 3 is stored as 1 to 4.
        PutU16(extra, static_cast<std::uint32_t>(std::clamp(m_info.emphasis, 0, 3) + 1));
    }
    return TVxWaveFormat(header, extra);
}

std::int32_t TVxMpegDecoder::Read(std::uint8_t* buffer, std::int32_t bytes) noexcept
{
    // Once ended or failed, Read returns 0 without calling the library until a Seek.
    if (!buffer || bytes < 1 || m_failed || m_ended)
        return 0;
    mpg123_handle* handle = m_handle.get();
    std::size_t done = 0;
    int idle = 0;
    while (done < static_cast<std::size_t>(bytes)) {
        std::size_t got = 0;
        const int code = mpg123_read(handle, buffer + done, static_cast<std::size_t>(bytes) - done, &got);
        done += got;
        if (code == MPG123_OK || code == MPG123_NEW_FORMAT) {
            // The format was fixed at Open, so a new-format message only repeats it.
            if (got == 0 && ++idle > kMaxIdleReads) {
                m_ended = true;
                break;
            }
            continue;
        }
        // Any other code marks failure. Bytes decoded earlier in this call are still returned, and
        // the next call returns 0.
        if (code == MPG123_DONE)
            m_ended = true;
        else
            m_failed = true;
        break;
    }
    return static_cast<std::int32_t>(done);
}

bool TVxMpegDecoder::Seek(std::int64_t frame) noexcept
{
    if (frame < 0)
        return false;
    // Example: with 44100 samples, frame 50000 seeks to 44100, the end.
    frame = std::min(frame, m_info.samples);
    const off_t reached = mpg123_seek(m_handle.get(), static_cast<off_t>(frame), SEEK_SET);
    // mpg123_seek returns the sample offset it reached, negative on error; any mismatch counts as
    // failure. m_ended is cleared so that reading resumes after an earlier end.
    m_failed = reached != static_cast<off_t>(frame);
    m_ended = false;
    return !m_failed;
}

} // namespace vx
