#include "core/VxDispBuild.h"

#include "core/VxDispData.h"
#include "core/VxEnhWav.h"
#include "core/VxPCMSup.h"
#include "core/VxSafeFile.h"
#include "core/VxUserFiles.h"
#include "core/VxWaveIO.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <typeinfo>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vx {

namespace {

/// Audio bytes of a chunk, read at once and then scanned: large enough that the calls cost
/// nothing, small enough that the chunk stays in the processor's cache while it is scanned.
constexpr std::int32_t kReadChunk = 256 * 1024;
/// Entries a level collects before they are written.
constexpr int kWriteEntries = 8192;

/// The levels of the pyramid being written. An entry arriving at level k waits for its partner;
/// the pair's reduction goes on to level k − 1. Every level collects its entries and writes them
/// at its place in the file when kWriteEntries are together.
class TLevelWriter {
public:
    TLevelWriter(const TVxDispLayout& layout, TVxSafeFile& file)
        : m_layout(layout)
        , m_values(layout.EntrySize() / 2)
        , m_file(file)
        , m_levels(static_cast<std::size_t>(layout.levels) + 1)
    {
        for (int k = 0; k <= layout.levels; ++k) {
            const auto capacity
                = static_cast<std::size_t>(std::min<std::int64_t>(std::int64_t { 1 } << k, kWriteEntries));
            m_levels[static_cast<std::size_t>(k)].buffer.resize(
                capacity * static_cast<std::size_t>(m_values));
        }
    }

    /// Adds one entry (2 or 4 values) at level k.
    void Add(int k, const std::int16_t* entry)
    {
        m_entryBytes += m_layout.EntrySize();
        TLevel& level = m_levels[static_cast<std::size_t>(k)];
        Copy(entry, &level.buffer[level.count * static_cast<std::size_t>(m_values)]);
        if (++level.count * static_cast<std::size_t>(m_values) == level.buffer.size())
            Flush(k);
        if (k == 0)
            return;
        if (!level.hasPending) {
            Copy(entry, level.pending);
            level.hasPending = true;
            return;
        }
        level.hasPending = false;
        std::int16_t reduced[4];
        ReduceDispEntries(m_layout.channels, level.pending, entry, reduced);
        Add(k - 1, reduced);
    }
    /// Adds `count` entries at level k whose pairs the caller has reduced into the levels above
    /// itself; the entries at level k are then still unpaired (count is even).
    void AddReduced(int k, const std::int16_t* entries, std::int64_t count)
    {
        m_entryBytes += count * m_layout.EntrySize();
        TLevel& level = m_levels[static_cast<std::size_t>(k)];
        const auto values = static_cast<std::size_t>(m_values);
        for (std::int64_t i = 0; i < count;) {
            const std::size_t room = level.buffer.size() / values - level.count;
            const auto take = static_cast<std::size_t>(
                std::min<std::int64_t>(count - i, static_cast<std::int64_t>(room)));
            std::copy_n(entries + static_cast<std::size_t>(i) * values, take * values,
                level.buffer.begin() + static_cast<std::ptrdiff_t>(level.count * values));
            level.count += take;
            i += static_cast<std::int64_t>(take);
            if (level.count * values == level.buffer.size())
                Flush(k);
        }
    }
    /// Writes what the levels still hold.
    void Finish()
    {
        for (int k = 0; k <= m_layout.levels; ++k)
            Flush(k);
    }
    /// Bytes of entries made so far, in all levels.
    std::int64_t EntryBytes() const noexcept { return m_entryBytes; }

private:
    struct TLevel {
        std::vector<std::int16_t> buffer;
        std::size_t count = 0; ///< entries in the buffer
        std::int64_t written = 0; ///< entries already in the file
        std::int16_t pending[4] = {};
        bool hasPending = false;
    };

    // Two or four values: a loop the compiler unrolls, where std::copy would call memmove.
    void Copy(const std::int16_t* from, std::int16_t* to) const noexcept
    {
        for (int i = 0; i < m_values; ++i)
            to[i] = from[i];
    }

    void Flush(int k)
    {
        TLevel& level = m_levels[static_cast<std::size_t>(k)];
        if (level.count == 0)
            return;
        const int entrySize = m_layout.EntrySize();
        if (!m_file.Write(m_layout.LevelOffset(k) + level.written * entrySize, level.buffer.data(),
                level.count * static_cast<std::size_t>(entrySize)))
            RaiseDispCreateError();
        level.written += static_cast<std::int64_t>(level.count);
        level.count = 0;
    }

    const TVxDispLayout& m_layout;
    const int m_values;
    TVxSafeFile& m_file;
    std::vector<TLevel> m_levels;
    std::int64_t m_entryBytes = 0;
};

/// The progress callback, told only when the percentage changes.
class TProgress {
public:
    TProgress(const TVxWave& wave, const TVxGenerateEvent& event, std::int64_t total)
        : m_wave(wave)
        , m_event(event)
        , m_total(std::max<std::int64_t>(total, 1))
    {
    }
    /// Reports `done` of the total; true when the build is to stop.
    bool Update(std::int64_t done)
    {
        if (done < m_nextAt)
            return false;
        const int percent = static_cast<int>(std::min<std::int64_t>(done * 100 / m_total, 100));
        m_nextAt = ((percent + 1) * m_total + 99) / 100;
        if (percent != m_percent && m_event) {
            m_percent = percent;
            m_event(m_wave, percent, m_cancel);
        }
        return m_cancel;
    }
    /// Reports the whole work done; true when the build is to stop.
    bool Complete() { return Update(m_total); }

private:
    const TVxWave& m_wave;
    const TVxGenerateEvent& m_event;
    std::int64_t m_total;
    std::int64_t m_nextAt = 0;
    int m_percent = 0;
    bool m_cancel = false;
};

/// The private wave the audio is read through: the whole data of `wave` as it decodes it, without
/// cuts or any shaping, opened at frame 0.
std::unique_ptr<TVxWave> OpenReader(const TVxWave& wave)
{
    try {
        std::unique_ptr<TVxWave> reader = wave.NewOfSameKind();
        if (!reader)
            RaiseDispCreateError();
        reader->Assign(wave);
        reader->SetCutList(nullptr);
        reader->SetFadeList(nullptr);
        // A wave with a volume curve lays it down again as it opens.
        reader->SetFadesOff(true);
        reader->SetTimeFormat(TVxTimeFormats::tfSample);
        reader->SetStartPos(0);
        reader->SetEndPos(std::numeric_limits<std::int32_t>::max());
        reader->SetIOBufferSize(TVxWave::kMinIOBufferSize);
        reader->SetPositionFrames(0);
        const TVxWaveFormat* format = reader->PWaveFormat();
        if (!format || !IsValidPCMFormat(*format))
            RaiseDispCreateError();
        reader->OpenFile();
        return reader;
    } catch (const EVxDispDataError&) {
        throw;
    } catch (const EVxError&) {
        RaiseDispCreateError();
    }
}

/// Whether `reader` delivers its file's PCM as stored: then a second reader placed anywhere reads
/// the same audio at no cost, where a decoder would have to find its way into the stream again.
bool DeliversStoredPCM(const TVxWave& reader)
{
    if (reader.IsMemoryWave())
        return false;
    if (typeid(reader) == typeid(TVxWave))
        return true;
    return typeid(reader) == typeid(TVxEnhancedWave)
        && static_cast<const TVxEnhancedWave&>(reader).Decoding() == TVxWaveDecoding::PCM;
}

/// One build: the finest level from the audio, the coarser ones on the way.
///
/// The finest blocks are taken in chunks of a power of two of blocks, about kReadChunk bytes of
/// audio. Two threads, the building thread and a helper, each take the next chunk when free, read
/// it, reduce its blocks to entries and those, pair by pair, to the one entry that covers the chunk;
/// the building thread hands them to the levels in chunk order and reports progress. Copying the
/// audio out of the page cache and the scan then run on both processors at once. A wave read as
/// stored gets a second reader for the helper, so that both read at once; a decoded wave has one,
/// which reads the chunks one at a time and in order. Audio of one or two chunks is done on the
/// building thread alone: a thread would cost more than it saves.
class TPeakBuilder {
public:
    TPeakBuilder(const TVxWave& wave, TVxWave& reader, const TVxDispLayout& layout, TLevelWriter& levels,
        TProgress& progress)
        : m_reader(reader)
        , m_layout(layout)
        , m_levels(levels)
        , m_progress(progress)
        , m_format(reader.PWaveFormat()->Header())
        , m_frameBytes(m_format.nBlockAlign)
        , m_values(layout.EntrySize() / 2)
    {
        if (m_frameBytes <= 0 || m_format.nChannels != m_layout.channels)
            RaiseDispCreateError();
        // The longest block: the audio of one finest entry, rounded up.
        const std::int64_t longestBlock
            = ((std::int64_t { m_layout.sampleCount } >> m_layout.levels) + 1) * m_frameBytes;
        if (longestBlock > std::numeric_limits<std::int32_t>::max() / 4)
            RaiseDispCreateError();
        // A power of two, so that a chunk's entries pair up among themselves; the entries (a power
        // of two too) then make whole chunks.
        while (m_chunkLevels < m_layout.levels && (longestBlock << (m_chunkLevels + 1)) <= kReadChunk)
            ++m_chunkLevels;
        m_chunkBlocks = std::int64_t { 1 } << m_chunkLevels;
        m_chunks = m_layout.Entries() >> m_chunkLevels;
        for (TSlot& slot : m_slots) {
            // Uninitialised: every byte is written before it is read.
            slot.audio = std::make_unique_for_overwrite<std::uint8_t[]>(
                static_cast<std::size_t>(m_chunkBlocks * longestBlock));
            slot.entries.resize(static_cast<std::size_t>((2 * m_chunkBlocks - 1) * m_values));
        }
        m_withHelper = m_chunks > 2;
        if (m_withHelper && DeliversStoredPCM(reader))
            m_helperReader = OpenReader(wave);
    }
    ~TPeakBuilder() { StopHelper(); }
    TPeakBuilder(const TPeakBuilder&) = delete;
    TPeakBuilder& operator=(const TPeakBuilder&) = delete;

    /// Reads and reduces every block; false when cancelled.
    bool Run()
    {
        if (m_withHelper)
            m_helper = std::thread([this] { HelperLoop(); });
        for (;;) {
            if (!AddReducedChunks())
                return false;
            if (m_added == m_chunks)
                break;
            if (!ReduceNextChunk(m_reader)) {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return m_slots[SlotOf(m_added)].reduced || m_error; });
                if (m_error)
                    std::rethrow_exception(m_error);
            }
        }
        StopHelper();
        if (m_helperReader && !m_helperReader->CloseFile())
            RaiseDispCreateError();
        return true;
    }

    std::uint32_t PeakLevels() const noexcept
    {
        const auto left = static_cast<std::uint32_t>(std::min(m_peak[0], 0xFFFF));
        const auto right = static_cast<std::uint32_t>(std::min(m_peak[1], 0xFFFF));
        return left << 16 | right;
    }

private:
    static constexpr int kSlots = 4;

    /// A chunk on its way: its audio, then its entries.
    struct TSlot {
        std::unique_ptr<std::uint8_t[]> audio;
        /// The entries of the finest level, then of each coarser one, down to the single entry.
        std::vector<std::int16_t> entries;
        int peak[2] = { 0, 0 };
        bool reduced = false; ///< guarded by m_mutex
    };

    static std::size_t SlotOf(std::int64_t chunk) noexcept
    {
        return static_cast<std::size_t>(chunk % kSlots);
    }
    std::int64_t FirstBlock(std::int64_t chunk) const noexcept { return chunk * m_chunkBlocks; }
    /// Whether a chunk is left to take and the slot it goes to is free; guarded by m_mutex.
    bool CanTake() const noexcept { return m_taken < m_chunks && m_taken < m_added + kSlots; }

    void HelperLoop()
    {
        try {
            for (;;) {
                {
                    std::unique_lock lock(m_mutex);
                    m_changed.wait(lock, [this] { return m_quit || m_taken == m_chunks || CanTake(); });
                    if (m_quit || m_taken == m_chunks)
                        return;
                }
                ReduceNextChunk(m_helperReader ? *m_helperReader : m_reader);
            }
        } catch (...) {
            const std::lock_guard lock(m_mutex);
            m_error = std::current_exception();
            m_changed.notify_all();
        }
    }

    /// Takes the next chunk, reads it through `reader` and reduces it; false when there is none to
    /// take. A reader of its own is placed at the chunk; the shared one reads the chunks in turn.
    bool ReduceNextChunk(TVxWave& reader)
    {
        const bool shared = &reader == &m_reader && m_helperReader == nullptr;
        std::int64_t chunk = 0;
        {
            std::unique_lock lock(m_mutex);
            if (m_quit || !CanTake())
                return false;
            chunk = m_taken++;
            if (shared)
                m_changed.wait(lock, [&] { return m_readTurn == chunk || m_quit; });
            if (m_quit)
                return false;
        }
        TSlot& slot = m_slots[SlotOf(chunk)];
        const std::int64_t firstFrame = m_layout.EntryStart(m_layout.levels, FirstBlock(chunk));
        const std::int64_t frames = m_layout.EntryStart(m_layout.levels, FirstBlock(chunk + 1)) - firstFrame;
        std::int64_t have = 0;
        try {
            if (!shared)
                reader.SetPositionFrames(static_cast<std::int32_t>(firstFrame));
            have = ReadAudio(reader, slot.audio.get(), frames * m_frameBytes);
        } catch (...) {
            const std::lock_guard lock(m_mutex);
            m_quit = true; // the build cannot go on without this chunk
            m_changed.notify_all();
            throw;
        }
        if (shared) {
            {
                const std::lock_guard lock(m_mutex);
                ++m_readTurn;
            }
            m_changed.notify_all();
        }
        Reduce(slot, chunk, have);
        {
            const std::lock_guard lock(m_mutex);
            slot.reduced = true;
        }
        m_changed.notify_all();
        return true;
    }

    /// Reads up to `bytes` of audio; fewer only at the end of the audio.
    static std::int64_t ReadAudio(TVxWave& reader, std::uint8_t* to, std::int64_t bytes)
    {
        std::int64_t have = 0;
        while (have < bytes) {
            const std::int32_t got = reader.ReadData(to + have, static_cast<std::int32_t>(bytes - have));
            if (got <= 0)
                break;
            have += got;
        }
        return have;
    }

    /// Reduces the blocks of `chunk`, whose audio holds `have` bytes (the blocks the audio reaches,
    /// in part for the one it ends in, and silence for those it does not reach), and then their
    /// entries pair by pair.
    void Reduce(TSlot& slot, std::int64_t chunk, std::int64_t have) noexcept
    {
        const std::int64_t first = FirstBlock(chunk);
        const std::int64_t chunkStart = m_layout.EntryStart(m_layout.levels, first);
        slot.peak[0] = slot.peak[1] = 0;
        std::int16_t* entry = slot.entries.data();
        for (std::int64_t block = first; block < first + m_chunkBlocks; ++block, entry += m_values) {
            const std::int64_t begin
                = (m_layout.EntryStart(m_layout.levels, block) - chunkStart) * m_frameBytes;
            const std::int64_t end
                = (m_layout.EntryStart(m_layout.levels, block + 1) - chunkStart) * m_frameBytes;
            if (end <= have || begin < have)
                ReduceBlock(slot.audio.get() + begin, static_cast<std::int32_t>(std::min(end, have) - begin),
                    entry, slot.peak);
            else
                std::fill_n(entry, m_values, std::int16_t { 0 });
        }
        const std::int16_t* pairs = slot.entries.data();
        for (std::int64_t count = m_chunkBlocks / 2; count >= 1; count /= 2)
            for (std::int64_t i = 0; i < count; ++i, pairs += 2 * m_values, entry += m_values)
                ReduceDispEntries(m_layout.channels, pairs, pairs + m_values, entry);
    }

    void ReduceBlock(
        const std::uint8_t* data, std::int32_t bytes, std::int16_t* entry, int (&peak)[2]) const noexcept
    {
        int v[4];
        FindPCMMinMax(m_format, data, bytes, v[0], v[2], v[1], v[3]);
        std::int16_t values[4];
        for (int i = 0; i < 4; ++i) {
            values[i]
                = m_format.wBitsPerSample == 8 ? DispValueFrom8Bit(v[i]) : static_cast<std::int16_t>(v[i]);
            peak[i & 1] = std::max(peak[i & 1], std::abs(int { values[i] }));
        }
        entry[0] = values[0];
        if (m_layout.channels == 1) {
            entry[1] = values[2]; // mono entries hold first, second
            return;
        }
        entry[1] = values[1];
        entry[2] = values[2];
        entry[3] = values[3];
    }

    /// Hands the chunks reduced so far to the levels, in order; false when cancelled.
    bool AddReducedChunks()
    {
        for (;;) {
            {
                const std::lock_guard lock(m_mutex);
                if (m_added == m_taken || !m_slots[SlotOf(m_added)].reduced)
                    return true;
            }
            TSlot& slot = m_slots[SlotOf(m_added)];
            const std::int16_t* entries = slot.entries.data();
            for (int k = m_layout.levels; k > m_layout.levels - m_chunkLevels; --k) {
                const std::int64_t count = std::int64_t { 1 } << (k - m_layout.levels + m_chunkLevels);
                m_levels.AddReduced(k, entries, count);
                entries += count * m_values;
            }
            m_levels.Add(m_layout.levels - m_chunkLevels, entries);
            m_peak[0] = std::max(m_peak[0], slot.peak[0]);
            m_peak[1] = std::max(m_peak[1], slot.peak[1]);
            {
                const std::lock_guard lock(m_mutex);
                slot.reduced = false;
                ++m_added;
            }
            m_changed.notify_all();
            const std::int64_t audioDone
                = m_layout.EntryStart(m_layout.levels, FirstBlock(m_added)) * m_frameBytes;
            if (m_progress.Update(audioDone + m_levels.EntryBytes()))
                return false;
        }
    }

    void StopHelper() noexcept
    {
        if (!m_helper.joinable())
            return;
        {
            const std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_changed.notify_all();
        m_helper.join();
    }

    TVxWave& m_reader;
    const TVxDispLayout& m_layout;
    TLevelWriter& m_levels;
    TProgress& m_progress;
    const TWaveFormatEx m_format;
    const std::int32_t m_frameBytes;
    const int m_values; ///< of an entry: 2 for mono, 4 for stereo
    int m_chunkLevels = 0; ///< a chunk holds 2^m_chunkLevels blocks
    std::int64_t m_chunkBlocks = 1;
    std::int64_t m_chunks = 0;
    bool m_withHelper = false;
    TSlot m_slots[kSlots];
    int m_peak[2] = { 0, 0 };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::int64_t m_taken = 0; ///< chunks taken by a thread; guarded by m_mutex, as are the fields below
    std::int64_t m_readTurn = 0; ///< the chunk the shared reader reads next
    std::int64_t m_added = 0; ///< chunks handed to the levels (written by the building thread only)
    bool m_quit = false;
    std::exception_ptr m_error;
    /// The helper's own reader, when the wave's audio can be read at any place at once.
    std::unique_ptr<TVxWave> m_helperReader;
    std::thread m_helper; // last: it starts once everything it uses is there
};

/// The folder the file goes to exists (the cache folder is made on first use).
void PrepareFolder(const std::string& target, const std::string& waveFileName)
{
    if (target == DisplayDataName(waveFileName))
        return;
    const std::string folder = UserCacheFolder();
    if (folder.empty() || std::filesystem::path(target).parent_path() != std::filesystem::path(folder))
        RaiseDispCreateError();
}

} // namespace

TVxGenerateOutcome GenerateDisplayData(const TVxWave& wave, const TVxGenerateEvent& onProgress)
{
    // The time stamp is taken before reading, so a file changed meanwhile is found stale later.
    const std::optional<TVxDispExpectation> expected = detail::ExpectationOf(wave);
    const std::string target = DisplayDataFileName(wave);
    if (!expected || target.empty())
        RaiseDispCreateError();
    detail::DisplayDataReplaced(wave.FileName(), target);
    if (detail::CheckDisplayDataFile(target, *expected) != TVxDispState::Valid)
        ::unlink(target.c_str());
    PrepareFolder(target, wave.FileName());

    const std::unique_ptr<TVxWave> reader = OpenReader(wave);
    const TVxDispLayout& layout = expected->layout;
    // Display data is checked whenever it is opened and can be built again: no flush to disk.
    TVxSafeFile file(target);
    if (!file.IsOpen())
        RaiseDispCreateError();
    TLevelWriter levels(layout, file);
    const std::int64_t audioBytes
        = std::int64_t { layout.sampleCount } * (*reader->PWaveFormat())->nBlockAlign;
    TProgress progress(wave, onProgress, audioBytes + (2 * layout.Entries() - 1) * layout.EntrySize());
    TPeakBuilder builder(wave, *reader, layout, levels, progress);
    TVxGenerateOutcome outcome;
    if (!builder.Run())
        return outcome; // the temporary file goes with `file`
    levels.Finish();
    if (!reader->CloseFile())
        RaiseDispCreateError();

    TVxDispHeader header;
    header.sampleCount = layout.sampleCount;
    header.timeStamp = expected->timeStamp;
    header.finestBytes = static_cast<std::uint32_t>(layout.FinestBytes());
    const auto bytes = EncodeDispHeader(header);
    if (!file.Write(0, bytes.data(), bytes.size()))
        RaiseDispCreateError();
    if (progress.Complete())
        return outcome;
    if (!file.Commit(TVxFileSync::Lazy))
        RaiseDispCreateError();
    outcome.result = TVxGenerateResult::Built;
    outcome.fileName = target;
    outcome.peakLevels = builder.PeakLevels();
    return outcome;
}

TVxGenerateOutcome EnsureDisplayData(const TVxWave& wave, const TVxGenerateEvent& onProgress)
{
    if (std::string found = FindDisplayData(wave); !found.empty())
        return { TVxGenerateResult::AlreadyValid, std::move(found), 0 };
    return GenerateDisplayData(wave, onProgress);
}

} // namespace vx
