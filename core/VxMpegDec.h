#pragma once
// The MPEG audio decoder: MPEG-1, 2 and 2.5 audio, layers I to III, read as 16-bit PCM through
// libmpg123.
//
// Design notes
// - The decoder pulls the bytes of the MPEG file itself, through a byte source (a file or a block
//   of memory, TVxRiffStream), so that files and fuzz input go through the same code. It needs a
//   seekable source: opening scans every frame once, which gives the exact length and fills the
//   frame index that makes positioning exact. The stream may also be a section of a larger file
//   (the "data" chunk of a RIFF wave with MPEG audio): positions and lengths then count that
//   section alone, and nothing outside it is ever read.
// - Length and positions are gapless: the encoder delay and padding that an encoder's Info (LAME)
//   frame announces are left out, so a stream encoded from N frames of PCM decodes to N frames,
//   and frame k of the decoded audio is the input's frame k. Positioning is sample-exact: mpg123
//   seeks to the frame before the target through its index, decodes the frames a layer III bit
//   reservoir needs, and drops the samples before the target.
// - The PCM format is fixed when the stream opens (16 bits, the stream's channels and rate). A
//   stream whose format changes on the way (streams of different rates glued together) ends where
//   the change happens.
// - Hostile input: anything that is not an MPEG audio stream of at least two frames, or that
//   yields no audio, is refused at Open with a reason. A stream that breaks later simply ends.
//   Embedded ID3v2 tags are skipped, never parsed, so a tag cannot make the decoder allocate.
//
// Threads: one thread at a time per decoder. Open allocates (the decoder and its frame index);
// Read and Seek allocate nothing and run on the thread that reads the audio.

#include "core/VxRiffStream.h"
#include "core/VxWaveFormat.h"

#include <cstdint>
#include <memory>
#include <string>

struct mpg123_handle_struct;

namespace vx {

/// What the scan of an MPEG audio stream found.
struct TVxMpegStreamInfo {
    int version = 0; ///< 0 = MPEG-1, 1 = MPEG-2, 2 = MPEG-2.5
    int layer = 0; ///< 1 .. 3
    int rate = 0; ///< frames (samples per channel) per second
    int channels = 0; ///< 1 for mono streams, else 2
    int mode = 0; ///< 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    int modeExtension = 0; ///< joint stereo mode extension (0 .. 3)
    int emphasis = 0; ///< 0 none, 1 50/15 µs, 2 reserved, 3 CCITT J.17
    int bitrate = 0; ///< kbit/s of the first frame
    int frameBytes = 0; ///< bytes of the first frame, header included
    std::int64_t frames = 0; ///< MPEG frames in the stream
    std::int64_t samples = 0; ///< decoded PCM frames (gapless length)
};

/// Format tags of MPEG audio: layers I and II, and layer III.
inline constexpr std::uint16_t kWaveFormatMpeg = 0x0050;
inline constexpr std::uint16_t kWaveFormatMpegLayer3 = 0x0055;
/// Extra bytes of the format record the decoder describes a stream with.
inline constexpr std::uint16_t kMpegFormatExtraBytes = 12;

/// True when `fileName` ends in ".mp1", ".mp2" or ".mp3" (any case).
bool IsMpegFileName(const std::string& fileName);

class TVxMpegDecoder {
public:
    /// Opens, scans and checks the stream in `source` (read from its start; owned from here on).
    /// Nothing when it is not MPEG audio of at least two frames that yields audio; `error` (when
    /// given) then says why.
    static std::unique_ptr<TVxMpegDecoder> Open(
        std::unique_ptr<TVxRiffStream> source, std::string* error = nullptr);
    /// As Open, for the stream held in bytes [offset, offset + bytes) of `source` (clipped to the
    /// source's end), for example the "data" chunk of a RIFF wave.
    static std::unique_ptr<TVxMpegDecoder> OpenSection(std::unique_ptr<TVxRiffStream> source,
        std::int64_t offset, std::int64_t bytes, std::string* error = nullptr);
    ~TVxMpegDecoder();
    TVxMpegDecoder(const TVxMpegDecoder&) = delete;
    TVxMpegDecoder& operator=(const TVxMpegDecoder&) = delete;

    const TVxMpegStreamInfo& Info() const noexcept { return m_info; }
    /// The stream described as a wave format: tag 0x0050 (layers I, II) or 0x0055 (layer III), the
    /// stream's channels and rate, block alignment 1, 0 bits per sample, 12 extra bytes (the
    /// stream's header fields), and `byteRate` (bytes per second of the file) as the byte rate.
    TVxWaveFormat SourceFormat(std::uint32_t byteRate) const;
    /// The PCM the decoder delivers: 16 bits, the stream's channels and rate.
    const TVxWaveFormat& PCMFormat() const noexcept { return m_pcm; }

    /// Decodes up to `bytes` bytes of PCM into `buffer` (any byte count: a frame cut by the end of
    /// the buffer continues in the next call). Returns the bytes written; 0 at the end of the
    /// stream, after a failure and for a `bytes` below 1.
    // audio thread: no allocation
    std::int32_t Read(std::uint8_t* buffer, std::int32_t bytes) noexcept;
    /// Positions at PCM frame `frame` (0 .. Info().samples); false when that fails. Clears a
    /// failure.
    // audio thread: no allocation
    bool Seek(std::int64_t frame) noexcept;
    /// True once decoding failed; the decoder then delivers nothing until the next Seek.
    bool Failed() const noexcept { return m_failed; }

private:
    struct THandleDeleter {
        void operator()(mpg123_handle_struct* handle) const noexcept;
    };

    TVxMpegDecoder() = default;
    bool Start(std::string& error);
    bool Scan(std::string& error);
    bool CheckYieldsAudio(std::string& error);

    std::unique_ptr<TVxRiffStream> m_source;
    std::unique_ptr<mpg123_handle_struct, THandleDeleter> m_handle;
    TVxMpegStreamInfo m_info;
    TVxWaveFormat m_pcm;
    bool m_failed = false;
    bool m_ended = false;
};

} // namespace vx
