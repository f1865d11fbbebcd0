#pragma once
// The codec layer: compressed and wide wave formats read as the library's PCM.
//
// Design notes. The layer is built in (FFmpeg's libavcodec decodes, libswresample converts sample
// width, channel count and rate), so it is always present and reports itself as version 2.00.
// A conversion is a chain of at most two steps: a decode step turns the source format into 16-bit
// PCM of its own channels and rate (its "decoded format"), a PCM step turns 8- or 16-bit PCM into
// 8- or 16-bit PCM of any channel count and rate. `PlanConversion` finds the steps: a single one
// when it reaches the destination, otherwise decode to the decoded format first and convert that.
// Only decoding exists: a destination that is not 8- or 16-bit PCM cannot be reached.
//
// Reading compressed data (the stream API of `TVxConversion`):
//
//     auto chain = TVxConversion::Open(fileFormat, PCMFormatFor(fileFormat), TVxConversionMode::NonRealTime,
//     4096); while (want > 0) {
//         const std::size_t got = chain->Read(dest);            // PCM out, whole destination frames
//         if (got > 0) { ...; continue; }
//         if (chain->Finished() || chain->Failed()) break;
//         const std::size_t raw = ReadRaw(chain->SourceSpace().first(chain->BlockBytes()));
//         if (raw == 0) chain->EndOfSource(); else chain->CommitSource(raw);
//     }
//
// `Read` returns 0 only when it needs more source bytes, or when the chain is finished or failed;
// in the first case `SourceSpace()` has room for at least `BlockBytes()` bytes. Source bytes may
// be handed over in pieces of any size: the chain keeps an unfinished block (or MPEG frame) until
// the rest arrives. `Reset` forgets all state for a seek; feed whole blocks from a block boundary
// afterwards.
//
// Threads: the free functions may be called from any thread. A `TVxConversion` is used by one
// thread at a time. Memory is taken at `Open` (and again at `Reset`); `Read`, `SourceSpace`,
// `CommitSource` and `Write` allocate nothing themselves (FFmpeg keeps its own per-packet copies).

#include "core/VxError.h"
#include "core/VxUtils.h"
#include "core/VxWaveFormat.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

/// Failures of the codec layer (unreadable formats, the format chooser).
VX_DECLARE_ERROR(EVxACMError);

// ---------------------------------------------------------------------------------------------
// Presence and version

/// Version of the codec layer in the packed form: major in bits 24..31, minor in 16..23, build in
/// the low word. 2.00 is the least version the library works with.
inline constexpr std::uint32_t kACMVersion = 0x02000000;
inline constexpr std::uint32_t kACMRequiredVersion = 0x02000000;

/// Texts shown when the codec layer is missing or too old (the second is a printf format taking
/// the major and minor version).
inline constexpr std::string_view kACMNotInstalledText
    = "The Audio Compression Manager (ACM) is not installed on this system. Most features of this "
      "application will not be available.";
inline constexpr std::string_view kACMVersionTooOldText
    = "This application requires Version 2.00 or greater of the Audio Compression Manager (ACM). The "
      "version installed on this system is Version %u.%.02u. Most features of this application will "
      "not be available.";
/// Start of the text raised when the format chooser fails; the error number follows.
inline constexpr std::string_view kACMChooseFailedText = "acmFormatChoose failed with error ";
/// Chooser result: the user cancelled.
inline constexpr int kACMChooseCancelled = 515;
/// Chooser result: no chooser can be shown (no window system bound).
inline constexpr int kACMChooseNotPossible = 512;

/// Always true: the codec layer is part of the library.
bool ACMPresent() noexcept;
/// The version of the codec layer (kACMVersion).
std::uint32_t ACMVersion() noexcept;
/// The message to show at start-up for a codec layer with this presence and version: empty when it
/// is present and at least 2.00.
std::string ACMStartupMessage(bool present, std::uint32_t version);

/// Counts of the codec layer's parts, as the metrics queries report them. Codecs convert between
/// format tags (one per format tag whose decoder is available), converters within PCM (the
/// sample-width, channel and rate converter), filters change data in place (none).
struct TVxACMMetrics {
    int drivers = 0; ///< codecs + converters + filters
    int codecs = 0;
    int converters = 0;
    int filters = 0;
};
TVxACMMetrics ACMMetrics();

// ---------------------------------------------------------------------------------------------
// Formats

/// Limits of what the layer decodes or converts (a header outside them is unreadable).
inline constexpr int kACMMaxChannels = 32;
inline constexpr std::uint32_t kACMMinRate = 1000;
inline constexpr std::uint32_t kACMMaxRate = 768000;

inline constexpr std::uint16_t kWaveFormatMSADPCM = 0x0002;
inline constexpr std::uint16_t kWaveFormatIEEEFloat = 0x0003;
inline constexpr std::uint16_t kWaveFormatALaw = 0x0006;
inline constexpr std::uint16_t kWaveFormatMuLaw = 0x0007;
inline constexpr std::uint16_t kWaveFormatIMAADPCM = 0x0011;
inline constexpr std::uint16_t kWaveFormatGSM610 = 0x0031;
inline constexpr std::uint16_t kWaveFormatMPEG = 0x0050;
inline constexpr std::uint16_t kWaveFormatMPEGLayer3 = 0x0055;
inline constexpr std::uint16_t kWaveFormatExtensible = 0xFFFE;

/// True for the PCM the library processes and the PCM step converts: tag 1, 8 or 16 bits, a
/// consistent block alignment, channels and rate within the layer's limits.
bool IsLibraryPCM(const TVxWaveFormat& format) noexcept;

/// True when the layer decodes `format`: Microsoft and IMA ADPCM, A-law, mu-law, GSM 6.10, MPEG
/// audio (tags 0x50 and 0x55), IEEE float (32, 64 bit), PCM of 8 to 32 bits and
/// WAVE_FORMAT_EXTENSIBLE holding PCM or float. The header must be consistent and the decoder must
/// accept it (the decoder is opened and closed to find out). False for a missing format.
bool CanDecode(const TVxWaveFormat& format);

/// The PCM a format is read as: PCM of 8 or 16 bits unchanged; any other format the layer decodes
/// gives 16-bit PCM with its channels and rate; otherwise (and for a missing format) missing.
TVxWaveFormat PCMFormatFor(const TVxWaveFormat& format);

/// True when tag, bits per sample, channel count or rate differ; other fields are ignored, and a
/// missing format on either side compares as not different.
bool FormatsDiffer(const TVxWaveFormat& a, const TVxWaveFormat& b) noexcept;

/// The steps of a conversion from `source` to `dest`: the destination format of every step in
/// order (the last is `dest`); empty when the formats do not differ (data is copied through);
/// nothing when no chain reaches `dest` (or a format is missing).
std::optional<std::vector<TVxWaveFormat>> PlanConversion(
    const TVxWaveFormat& source, const TVxWaveFormat& dest);

/// True when a conversion from `source` to `dest` can be opened.
bool CanConvert(const TVxWaveFormat& source, const TVxWaveFormat& dest);

// ---------------------------------------------------------------------------------------------
// Conversion chains

namespace acm {
class TSourceQueue;
class TStep;
class TStepInput;
} // namespace acm

/// Whether a chain feeds a device as it plays (real time) or works off line; off line the rate
/// converter uses a longer, better filter.
enum class TVxConversionMode { RealTime, NonRealTime };

/// One open conversion from a source format to a destination format. Created by `Open`, closed by
/// destruction (every FFmpeg object it holds is released then).
class TVxConversion {
public:
    /// Opens a chain. `blockBytes` is the number of source bytes the caller hands over per block;
    /// it is rounded down to the source's block alignment, but never below one block.
    /// Throws EVxACMError naming the reason when the formats cannot be converted (a missing
    /// format, a format the layer does not decode, a destination that is not 8- or 16-bit PCM)
    /// and std::invalid_argument when blockBytes < 1.
    static std::unique_ptr<TVxConversion> Open(
        const TVxWaveFormat& source, const TVxWaveFormat& dest, TVxConversionMode mode, int blockBytes);
    ~TVxConversion();
    TVxConversion(const TVxConversion&) = delete;
    TVxConversion& operator=(const TVxConversion&) = delete;

    const TVxWaveFormat& SourceFormat() const noexcept { return m_source; }
    const TVxWaveFormat& DestFormat() const noexcept { return m_dest; }
    TVxConversionMode Mode() const noexcept { return m_mode; }
    /// Source bytes per block (a multiple of the source's block alignment, at least one block).
    int BlockBytes() const noexcept { return m_blockBytes; }
    /// Number of steps (0 when the data is copied through).
    int StepCount() const noexcept { return static_cast<int>(m_steps.size()); }

    /// Free room at the end of the source buffer, to be filled by the caller and handed over with
    /// `CommitSource`. Holds at least BlockBytes() bytes whenever Read has returned 0 without the
    /// chain being finished or failed.
    std::span<std::uint8_t> SourceSpace() noexcept;
    /// Hands over the first `bytes` bytes of SourceSpace(). Throws std::out_of_range when more
    /// than the room is committed.
    void CommitSource(std::size_t bytes);
    /// Copies as much of `source` as there is room for; returns the bytes taken.
    std::size_t Write(std::span<const std::uint8_t> source) noexcept;
    /// No more source bytes follow: Read delivers what the decoder and converter still hold.
    void EndOfSource() noexcept;

    /// Writes converted bytes into `dest` (whole frames of the destination format; a `dest` shorter
    /// than one frame gets nothing). Returns the bytes written: 0 when more source is needed, or
    /// when the chain is finished or has failed.
    std::size_t Read(std::span<std::uint8_t> dest) noexcept;

    /// True after EndOfSource once everything has been read.
    bool Finished() const noexcept;
    /// True once a step failed (data the decoder refuses); the chain then delivers nothing more.
    bool Failed() const noexcept { return !m_error.empty(); }
    /// Why the chain failed; empty while it has not.
    const std::string& ErrorText() const noexcept { return m_error; }

    /// Forgets every byte held and every decoder and converter state (for a seek) and clears a
    /// failure. May allocate; a failure to rebuild leaves the chain failed.
    void Reset() noexcept;

private:
    TVxConversion(
        const TVxWaveFormat& source, const TVxWaveFormat& dest, TVxConversionMode mode, int blockBytes);
    void Build(const std::vector<TVxWaveFormat>& steps);
    std::size_t CopyThrough(std::span<std::uint8_t> dest);
    void Fail(const char* what) noexcept;

    TVxWaveFormat m_source;
    TVxWaveFormat m_dest;
    TVxConversionMode m_mode;
    int m_blockBytes;
    std::unique_ptr<acm::TSourceQueue> m_queue;
    std::vector<std::unique_ptr<acm::TStep>> m_steps;
    std::vector<std::unique_ptr<acm::TStepInput>> m_links; ///< output of step i as input of step i + 1
    std::string m_error;
};

/// The same as TVxConversion::Open, but a chain that cannot be built gives nothing instead of an
/// exception (the caller treats the format as unreadable).
std::unique_ptr<TVxConversion> OpenConversion(
    const TVxWaveFormat& source, const TVxWaveFormat& dest, TVxConversionMode mode, int blockBytes) noexcept;

// ---------------------------------------------------------------------------------------------
// The component

/// Which formats the format chooser offers.
enum class TVxEnumFormats { efAll, efInput, efOutput, efConvert, efSuggest, efRestrict };

template <> struct TVxEnumNames<TVxEnumFormats> {
    static constexpr std::array<std::string_view, 6> kNames { "efAll", "efInput", "efOutput", "efConvert",
        "efSuggest", "efRestrict" };
};

/// What the format chooser window is given and gives back.
struct TVxFormatChoice {
    std::string title;
    std::vector<TVxWaveFormat> formats; ///< the formats offered, in order
    TVxWaveFormat format; ///< in: preselected (may be missing); out: the choice
};

/// Shows the chooser (main thread). Returns 0 when the user chose (choice.format holds the choice),
/// kACMChooseCancelled when the user cancelled, any other number for a failure.
using TVxFormatChooser = std::function<int(TVxFormatChoice& choice)>;

/// Reports the codec layer and lets the user choose a wave format. The chooser window is bound by
/// the desktop program through SetChooser. Main thread only.
class TVxACM {
public:
    TVxACM() = default;

    bool ACMPresent() const noexcept { return vx::ACMPresent(); }
    std::uint32_t Version() const noexcept { return ACMVersion(); }
    int NumDrivers() const { return ACMMetrics().drivers; }
    int NumCodecs() const { return ACMMetrics().codecs; }
    int NumConverters() const { return ACMMetrics().converters; }
    int NumFilters() const { return ACMMetrics().filters; }

    TVxEnumFormats EnumFormats() const noexcept { return m_enumFormats; }
    void SetEnumFormats(TVxEnumFormats value) noexcept { m_enumFormats = value; }
    /// Title of the chooser; "Select..." by default.
    const std::string& Title() const noexcept { return m_title; }
    void SetTitle(std::string value) { m_title = std::move(value); }

    /// The format last chosen (missing until a choice was made).
    const TVxWaveFormat& Format() const noexcept { return m_format; }

    /// The formats the chooser offers under EnumFormats, given `format` (may be missing; efConvert,
    /// efSuggest and efRestrict restrict only when it is given). OnFormatEnum is called for each.
    std::vector<TVxWaveFormat> ChooserFormats(const TVxWaveFormat& format);

    /// Shows the chooser titled `title` with `format` preselected. True when the user chose: the
    /// choice is then in Format() and in `format`. False when the user cancelled. Any other
    /// outcome (also: no chooser bound) raises EVxACMError "acmFormatChoose failed with error N".
    bool ChooseFormat(TVxWaveFormat& format, const std::string& title);

    void SetChooser(TVxFormatChooser chooser) { m_chooser = std::move(chooser); }

    /// Called for every format ChooserFormats offers.
    std::function<void(TVxACM& sender, const TVxWaveFormat& format)> OnFormatEnum;

private:
    TVxEnumFormats m_enumFormats = TVxEnumFormats::efAll;
    std::string m_title = "Select...";
    TVxWaveFormat m_format;
    TVxFormatChooser m_chooser;
};

/// The formats the chooser offers for a restriction and a given format (missing when none is
/// given): efAll and efOutput everything the layer reads, efInput the PCM formats a recording can
/// be made in, efConvert the PCM formats `format` converts to, efSuggest PCMFormatFor(format),
/// efRestrict the formats with `format`'s tag.
std::vector<TVxWaveFormat> ACMChooserFormats(TVxEnumFormats restriction, const TVxWaveFormat& format);

} // namespace vx
