/*
 * Plans and runs format conversions for the codec layer and supplies the format chooser's lists.
 * PlanConversion finds at most two target formats: a decode to 16-bit PCM, then a PCM step. Open
 * rounds the block size, and Build wires a source queue into the first step and each step's output
 * into the next through a link buffer. Read pulls from the last step, or copies whole destination
 * blocks from the queue when no step is needed. It turns any exception into a stored failure that
 * Reset clears. The catalogue builders make the fixed list of PCM and compressed headers that the
 * chooser filters by restriction.
 */
#include "core/VxACMSup.h"

#include "core/VxACMCodec.h"
#include "core/VxACMDecode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

namespace vx {
namespace {

// Frames a link between two steps holds.
constexpr std::size_t kLinkFrames = 4096;

bool SameLayout(const TWaveFormatEx& a, const TWaveFormatEx& b)
{
    // Only channels and rate count here; tag and sample width may differ.
    return a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec;
}

// Whether one step reaches `dest` from `source`: the PCM step converts library PCM into library PCM
// of any width, channel count and rate; a decode step yields only the source's decoded format.
bool CanOpenStep(const TVxWaveFormat& source, const TVxWaveFormat& dest)
{
    if (!IsLibraryPCM(dest))
        return false;
    if (IsLibraryPCM(source))
        return true;
    // A decode step yields exactly 16-bit PCM with the source's channels and rate, so any other
    // destination needs a second step.
    return dest->wBitsPerSample == 16 && SameLayout(*source, *dest) && acm::CanDecodeFormat(source);
}

// The format a chain passes through on its way from `from` to `dest` when no single step does it.
std::optional<TVxWaveFormat> Intermediate(const TVxWaveFormat& from, const TVxWaveFormat& dest)
{
    // A source outside library PCM goes through its decoded format first; when it cannot be
    // decoded, no chain exists.
    if (!IsLibraryPCM(from))
        return acm::CanDecodeFormat(from) ? std::optional(acm::DecodedFormat(from)) : std::nullopt;
    // Library PCM that already has the destination's layout and still failed CanOpenStep has a
    // destination the PCM step cannot produce.
    if (SameLayout(*from, *dest))
        return std::nullopt;
    // Keeps the current width and takes the destination's channels and rate.
    return BuildPCMFormat(from->wBitsPerSample, dest->nChannels, static_cast<int>(dest->nSamplesPerSec));
}

std::string WhyNotConvertible(const TVxWaveFormat& source, const TVxWaveFormat& dest)
{
    // Called after planning failed. The checks run source first, so the earliest blocking reason
    // is reported, and the last text is the fallback when neither end alone explains it.
    if (!source || !dest)
        return "A conversion needs a source and a destination format";
    if (!IsLibraryPCM(source) && !CanDecode(source))
        return "Unable to decode " + acm::DescribeTag(source);
    if (!IsLibraryPCM(dest))
        return "Unable to convert to " + acm::DescribeTag(dest) + ": only 8- or 16-bit PCM can be produced";
    return "Unable to convert " + acm::DescribeTag(source) + " to " + WaveFormatString(dest);
}

// --- The formats the chooser offers ------------------------------------------------------------

constexpr int kChooserRates[] = { 8000, 11025, 22050, 44100, 48000 };

void PutLe16(std::vector<std::uint8_t>& out, int value)
{
    // Low byte first. A negative value such as -256 is written as its 16-bit two's complement,
    // 0x00 then 0xFF.
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

TVxWaveFormat MakeCompressed(std::uint16_t tag, int rate, int channels, int bits, int blockAlign,
    int samplesPerBlock, const std::vector<std::uint8_t>& extra)
{
    TWaveFormatEx h;
    h.wFormatTag = tag;
    h.nChannels = static_cast<std::uint16_t>(channels);
    h.nSamplesPerSec = static_cast<std::uint32_t>(rate);
    h.nBlockAlign = static_cast<std::uint16_t>(blockAlign);
    // Bytes per second = rate × block bytes / samples per block, computed in 64 bits. For the GSM
    // header at 8000 Hz: 8000 × 65 / 320 = 1625.
    h.nAvgBytesPerSec
        = static_cast<std::uint32_t>(static_cast<std::int64_t>(rate) * blockAlign / samplesPerBlock);
    h.wBitsPerSample = static_cast<std::uint16_t>(bits);
    return TVxWaveFormat(h, extra);
}

// 4-bit ADPCM blocks grow with the rate: 256 bytes per channel up to 11025 Hz, doubling above.
int ADPCMBlockAlign(int rate, int channels)
{
    // 8000 Hz gives max(1, 0) = 1, so 256 bytes mono. 22050 Hz gives 2. 44100 and 48000 Hz give 4,
    // so a stereo block at 44100 Hz is 256 × 2 × 4 = 2048 bytes.
    return 256 * channels * std::max(1, rate / 11025);
}

TVxWaveFormat MakeIMAADPCM(int rate, int channels)
{
    const int block = ADPCMBlockAlign(rate, channels);
    // A 4-byte header per channel carries one sample, and each remaining byte holds two 4-bit
    // samples. Mono at 8000 Hz gives (256 − 4) × 8 / 4 + 1 = 505 samples per block.
    const int samples = (block - 4 * channels) * 8 / (4 * channels) + 1;
    std::vector<std::uint8_t> extra;
    PutLe16(extra, samples);
    return MakeCompressed(kWaveFormatIMAADPCM, rate, channels, 4, block, samples, extra);
}

TVxWaveFormat MakeMSADPCM(int rate, int channels)
{
    static constexpr int kCoefficients[7][2]
        = { { 256, 0 }, { 512, -256 }, { 0, 0 }, { 192, 64 }, { 240, 0 }, { 460, -208 }, { 392, -232 } };
    const int block = ADPCMBlockAlign(rate, channels);
    // A 7-byte header per channel carries two samples. Mono at 8000 Hz gives (256 − 7) × 8 / 4 + 2
    // = 500 samples per block.
    const int samples = (block - 7 * channels) * 8 / (4 * channels) + 2;
    std::vector<std::uint8_t> extra;
    PutLe16(extra, samples);
    // The extra bytes hold the samples per block, then the coefficient count, then each
    // coefficient pair, every value as a little-endian 16-bit word.
    PutLe16(extra, 7);
    for (const auto& pair : kCoefficients) {
        PutLe16(extra, pair[0]);
        PutLe16(extra, pair[1]);
    }
    return MakeCompressed(kWaveFormatMSADPCM, rate, channels, 4, block, samples, extra);
}

TVxWaveFormat MakeGSM610(int rate)
{
    std::vector<std::uint8_t> extra;
    // Mono only: a 65-byte block of 320 samples, with 0 bits per sample and the sample count as
    // the only extra value.
    PutLe16(extra, 320);
    return MakeCompressed(kWaveFormatGSM610, rate, 1, 0, 65, 320, extra);
}

TVxWaveFormat MakeG711(std::uint16_t tag, int rate, int channels)
{
    // One byte per sample, so a block is one frame of `channels` bytes and the byte rate is rate ×
    // channels.
    return MakeCompressed(tag, rate, channels, 8, channels, 1, {});
}

std::vector<TVxWaveFormat> PCMCatalogue()
{
    std::vector<TVxWaveFormat> formats;
    // 5 rates × 2 widths × 2 channel counts give 20 formats, ordered by rate, then width, then
    // channels.
    for (const int rate : kChooserRates)
        for (const int bits : { 8, 16 })
            for (const int channels : { 1, 2 })
                formats.push_back(BuildPCMFormat(bits, channels, rate));
    return formats;
}

// Every format the chooser knows, by tag, then rate, width and channels.
std::vector<TVxWaveFormat> Catalogue()
{
    std::vector<TVxWaveFormat> formats = PCMCatalogue();
    // Adds a header for each chooser rate up to maxRate: mono, and stereo too when withStereo is
    // set.
    const auto addPerRate = [&formats](auto make, bool withStereo, int maxRate) {
        for (const int rate : kChooserRates)
            for (const int channels : { 1, 2 })
                if (rate <= maxRate && (channels == 1 || withStereo))
                    formats.push_back(make(rate, channels));
    };
    // After the 20 PCM formats this adds 8 MSADPCM, 10 A-law, 10 mu-law, 8 IMA ADPCM and 4 GSM
    // headers, 60 in all; the ADPCM and GSM headers stop at 44100 Hz.
    addPerRate(MakeMSADPCM, true, 44100);
    addPerRate([](int r, int c) { return MakeG711(kWaveFormatALaw, r, c); }, true, 48000);
    addPerRate([](int r, int c) { return MakeG711(kWaveFormatMuLaw, r, c); }, true, 48000);
    addPerRate(MakeIMAADPCM, true, 44100);
    addPerRate([](int r, int) { return MakeGSM610(r); }, false, 44100);
    return formats;
}

template <class Keep> std::vector<TVxWaveFormat> Filtered(std::vector<TVxWaveFormat> formats, Keep keep)
{
    // Survivors keep their catalogue order.
    std::erase_if(formats, [&keep](const TVxWaveFormat& f) { return !keep(f); });
    return formats;
}

} // namespace

// --- Presence and version ----------------------------------------------------------------------

bool ACMPresent() noexcept
{
    return true;
}

std::uint32_t ACMVersion() noexcept
{
    return kACMVersion;
}

std::string ACMStartupMessage(bool present, std::uint32_t version)
{
    if (!present)
        return std::string(kACMNotInstalledText);
    // Compares major and minor together (bits 16..31). For 0x01050000, 0x0105 < 0x0200, and the
    // message names version 1.05 because %.02u pads the minor to two digits; any 2.x passes.
    if ((version >> 16) >= (kACMRequiredVersion >> 16))
        return {};
    const std::string format(kACMVersionTooOldText);
    char text[512];
    std::snprintf(text, sizeof text, format.c_str(), version >> 24, (version >> 16) & 0xFF);
    return text;
}

TVxACMMetrics ACMMetrics()
{
    TVxACMMetrics metrics;
    metrics.codecs = acm::AvailableCodecTags();
    // One converter, the PCM step; drivers is the sum, so codecs + 1.
    metrics.converters = 1;
    metrics.filters = 0;
    metrics.drivers = metrics.codecs + metrics.converters + metrics.filters;
    return metrics;
}

// --- Formats -----------------------------------------------------------------------------------

bool IsLibraryPCM(const TVxWaveFormat& format) noexcept
{
    if (!format)
        return false;
    const TWaveFormatEx& f = *format;
    // The alignment must equal bytes per sample × channels, so 16-bit stereo needs 4; a missing
    // format is never library PCM.
    return f.wFormatTag == kWaveFormatPCM && (f.wBitsPerSample == 8 || f.wBitsPerSample == 16)
        && f.nChannels >= 1 && f.nChannels <= kACMMaxChannels && f.nSamplesPerSec >= kACMMinRate
        && f.nSamplesPerSec <= kACMMaxRate && f.nBlockAlign == f.wBitsPerSample / 8 * f.nChannels;
}

bool CanDecode(const TVxWaveFormat& format)
{
    return acm::CanDecodeFormat(format);
}

TVxWaveFormat PCMFormatFor(const TVxWaveFormat& format)
{
    if (!format)
        return {};
    // Checks only tag and width, not the layer's limits, so such PCM is returned unchanged.
    if (format->wFormatTag == kWaveFormatPCM && (format->wBitsPerSample == 8 || format->wBitsPerSample == 16))
        return format;
    return CanDecode(format) ? acm::DecodedFormat(format) : TVxWaveFormat {};
}

bool FormatsDiffer(const TVxWaveFormat& a, const TVxWaveFormat& b) noexcept
{
    if (!a || !b)
        return false;
    return a->wFormatTag != b->wFormatTag || a->wBitsPerSample != b->wBitsPerSample
        || a->nChannels != b->nChannels || a->nSamplesPerSec != b->nSamplesPerSec;
}

std::optional<std::vector<TVxWaveFormat>> PlanConversion(
    const TVxWaveFormat& source, const TVxWaveFormat& dest)
{
    if (!source || !dest)
        return std::nullopt;
    std::vector<TVxWaveFormat> steps;
    // Identical formats give an empty plan, which Open turns into a copy-through chain.
    if (!FormatsDiffer(source, dest))
        return steps;
    // Each intermediate is library PCM, and from there one step reaches any library PCM, so a
    // chain never needs more than two steps.
    TVxWaveFormat from = source;
    // Example: IMA ADPCM stereo at 22050 Hz to 8-bit mono at 8000 Hz fails the first CanOpenStep,
    // since decoding gives only 16 bits. It plans 16-bit stereo at 22050 Hz, and the second round
    // reaches the destination with a PCM step: two steps.
    for (int step = 0; step < 2; ++step) {
        if (CanOpenStep(from, dest)) {
            steps.push_back(dest);
            return steps;
        }
        auto next = Intermediate(from, dest);
        if (!next)
            return std::nullopt;
        from = *next;
        steps.push_back(from);
    }
    return std::nullopt;
}

bool CanConvert(const TVxWaveFormat& source, const TVxWaveFormat& dest)
{
    return PlanConversion(source, dest).has_value();
}

// --- Conversion chains -------------------------------------------------------------------------

TVxConversion::TVxConversion(
    const TVxWaveFormat& source, const TVxWaveFormat& dest, TVxConversionMode mode, int blockBytes)
    : m_source(source)
    , m_dest(dest)
    , m_mode(mode)
    , m_blockBytes(blockBytes)
{
}

TVxConversion::~TVxConversion() = default;

std::unique_ptr<TVxConversion> TVxConversion::Open(
    const TVxWaveFormat& source, const TVxWaveFormat& dest, TVxConversionMode mode, int blockBytes)
{
    if (blockBytes < 1)
        throw std::invalid_argument("A conversion needs a block size of at least one byte");
    const auto steps = PlanConversion(source, dest);
    if (!steps)
        throw EVxACMError(WhyNotConvertible(source, dest));
    // An alignment of 0 counts as 1. A block of 1000 bytes over 1024-byte ADPCM blocks rounds to 0
    // and is raised to 1024; 4096 stays 4096.
    const int align = std::max<int>(source->nBlockAlign, 1);
    const int block = std::max(blockBytes / align * align, align);
    // The constructor is private, so new is used instead of make_unique.
    std::unique_ptr<TVxConversion> chain(new TVxConversion(source, dest, mode, block));
    chain->Build(*steps);
    return chain;
}

void TVxConversion::Build(const std::vector<TVxWaveFormat>& steps)
{
    // Room for a block behind a held unfinished block.
    m_queue = std::make_unique<acm::TSourceQueue>(2 * static_cast<std::size_t>(m_blockBytes));
    acm::TInput* input = m_queue.get();
    TVxWaveFormat from = m_source;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const TVxWaveFormat& to = steps[i];
        // The format a step receives decides whether it decodes or converts. The first step reads
        // the source queue, and each later one reads the link behind the previous step.
        m_steps.push_back(IsLibraryPCM(from) ? acm::MakePCMStep(from, to, m_mode, *input)
                                             : acm::MakeDecodeStep(from, *input));
        if (i + 1 < steps.size()) {
            // A link holds kLinkFrames frames of the intermediate format: for 16-bit stereo, 4096
            // × 4 = 16384 bytes. The last step gets no link; Read pulls from it directly.
            m_links.push_back(
                std::make_unique<acm::TStepInput>(*m_steps.back(), kLinkFrames * to->nBlockAlign));
            input = m_links.back().get();
        }
        from = to;
    }
}

std::span<std::uint8_t> TVxConversion::SourceSpace() noexcept
{
    return m_queue->Space();
}

void TVxConversion::CommitSource(std::size_t bytes)
{
    m_queue->Commit(bytes);
}

std::size_t TVxConversion::Write(std::span<const std::uint8_t> source) noexcept
{
    const auto space = SourceSpace();
    // Takes only what fits, so the caller must offer the rest again after Read frees room.
    const std::size_t n = std::min(space.size(), source.size());
    std::memcpy(space.data(), source.data(), n);
    m_queue->Commit(n);
    return n;
}

void TVxConversion::EndOfSource() noexcept
{
    m_queue->SetEnded();
}

std::size_t TVxConversion::Read(std::span<std::uint8_t> dest) noexcept
{
    // A failed chain delivers nothing until Reset clears the error.
    if (Failed())
        return 0;
    try {
        // Exceptions from any step end here: the message becomes the chain's error and Read
        // reports 0, which keeps Read noexcept.
        return m_steps.empty() ? CopyThrough(dest) : m_steps.back()->Read(dest);
    } catch (const std::exception& e) {
        Fail(e.what());
        return 0;
    }
}

// Formats that do not differ pass unchanged, in whole blocks of the destination.
std::size_t TVxConversion::CopyThrough(std::span<std::uint8_t> dest)
{
    const std::size_t align = std::max<std::size_t>(m_dest->nBlockAlign, 1);
    const auto held = m_queue->Peek();
    // Rounds down to whole destination blocks: with 4-byte frames, 10 held bytes and a large dest
    // give 8.
    const std::size_t n = std::min(held.size(), dest.size()) / align * align;
    std::memcpy(dest.data(), held.data(), n);
    m_queue->Consume(n);
    // Without this drop, those 2 left-over bytes would keep Finished false once the source has
    // ended.
    if (n == 0 && m_queue->Ended() && held.size() < align)
        m_queue->Consume(held.size()); // a trailing part of a block carries no sample
    return n;
}

bool TVxConversion::Finished() const noexcept
{
    // With steps, the last step's state decides.
    if (!m_steps.empty())
        return m_steps.back()->Finished();
    return m_queue->Ended() && m_queue->Peek().empty();
}

void TVxConversion::Reset() noexcept
{
    // The error is cleared before the steps reset, so a step failing to rebuild sets it again and
    // the chain stays failed.
    m_error.clear();
    m_queue->Clear();
    for (auto& link : m_links)
        link->Clear();
    try {
        for (auto& step : m_steps)
            step->Reset();
    } catch (const std::exception& e) {
        Fail(e.what());
    }
}

void TVxConversion::Fail(const char* what) noexcept
{
    try {
        // A null or empty text still marks the chain failed, since Failed tests for a non-empty
        // error.
        m_error = what && *what ? what : "Conversion failed";
    } catch (const std::bad_alloc&) {
        m_error.assign(1, '?'); // fits the string's own storage: the chain stays failed
    }
}

std::unique_ptr<TVxConversion> OpenConversion(
    const TVxWaveFormat& source, const TVxWaveFormat& dest, TVxConversionMode mode, int blockBytes) noexcept
{
    try {
        // Any std::exception from Open, including std::invalid_argument for a bad block size,
        // yields nullptr.
        return TVxConversion::Open(source, dest, mode, blockBytes);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// --- The component -----------------------------------------------------------------------------

std::vector<TVxWaveFormat> ACMChooserFormats(TVxEnumFormats restriction, const TVxWaveFormat& format)
{
    const bool given = static_cast<bool>(format);
    // Without a given format, efConvert, efSuggest and efRestrict fall through to the whole
    // catalogue.
    switch (restriction) {
    case TVxEnumFormats::efInput:
        // A recording is written as the PCM the input delivers: the layer has no encoders.
        return PCMCatalogue();
    case TVxEnumFormats::efConvert:
        if (given)
            return Filtered(
                PCMCatalogue(), [&format](const TVxWaveFormat& f) { return CanConvert(format, f); });
        break;
    case TVxEnumFormats::efSuggest:
        if (given) {
            TVxWaveFormat suggestion = PCMFormatFor(format);
            // A format that cannot be read gives an empty list.
            return suggestion ? std::vector { suggestion } : std::vector<TVxWaveFormat> {};
        }
        break;
    case TVxEnumFormats::efRestrict:
        if (given)
            return Filtered(Catalogue(),
                [&format](const TVxWaveFormat& f) { return f->wFormatTag == format->wFormatTag; });
        break;
    case TVxEnumFormats::efAll:
    case TVxEnumFormats::efOutput:
        break;
    }
    // Everything the layer reads can be played.
    return Catalogue();
}

std::vector<TVxWaveFormat> TVxACM::ChooserFormats(const TVxWaveFormat& format)
{
    auto formats = ACMChooserFormats(m_enumFormats, format);
    // The callback sees the finished list, in order, before it is returned.
    if (OnFormatEnum)
        for (const auto& f : formats)
            OnFormatEnum(*this, f);
    return formats;
}

bool TVxACM::ChooseFormat(TVxWaveFormat& format, const std::string& title)
{
    TVxFormatChoice choice { title, ChooserFormats(format), format };
    // With no chooser bound, the result is kACMChooseNotPossible and the call throws below.
    const int result = m_chooser ? m_chooser(choice) : kACMChooseNotPossible;
    if (result == kACMChooseCancelled)
        return false;
    // A success without a format counts as a failure and reports kACMChooseNotPossible's number;
    // m_format changes only on a real choice.
    if (result != 0 || !choice.format)
        throw EVxACMError(
            std::string(kACMChooseFailedText) + std::to_string(result != 0 ? result : kACMChooseNotPossible));
    m_format = choice.format;
    format = m_format;
    return true;
}

} // namespace vx
