#include "core/VxDispBuild.h"

#include "core/VxDispData.h"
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
#include <unistd.h>
#include <utility>
#include <vector>

namespace vx {

namespace {

/// Audio bytes asked of the wave per read: large enough that the calls cost nothing, small
/// enough that the block stays in the processor's cache while it is scanned.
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

/// Reads the wave's audio on a thread of its own, one chunk ahead of the reduction: copying the
/// audio out of the page cache (or decoding it) then runs beside the scan of the chunk before
/// instead of before it. Two chunk buffers take turns; each keeps `reserve` bytes in front of its
/// audio, where the reduction puts the unfinished block of the chunk before. Audio that fits one
/// chunk is read on the caller's thread: a thread would cost more than it saves.
class TReadAhead {
public:
    struct TChunk {
        std::uint8_t* audio = nullptr; ///< `reserve` bytes of room lie before it
        std::int32_t bytes = 0; ///< audio read; 0 at the end of the audio
    };

    TReadAhead(TVxWave& reader, std::int64_t audioBytes, std::int32_t chunkBytes, std::int32_t reserve)
        : m_reader(reader)
        , m_chunkBytes(static_cast<std::int32_t>(std::clamp<std::int64_t>(audioBytes, 1, chunkBytes)))
        , m_reserve(reserve)
    {
        // Uninitialised: every byte is written before it is read.
        for (auto& buffer : m_buffers)
            buffer = std::make_unique_for_overwrite<std::uint8_t[]>(
                static_cast<std::size_t>(reserve) + static_cast<std::size_t>(m_chunkBytes));
        if (audioBytes > m_chunkBytes)
            m_thread = std::thread([this] { ReadLoop(); });
    }
    ~TReadAhead()
    {
        if (!m_thread.joinable())
            return;
        {
            const std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    TReadAhead(const TReadAhead&) = delete;
    TReadAhead& operator=(const TReadAhead&) = delete;

    /// The next chunk, once read; rethrows what the read raised. The chunk stays the caller's until
    /// the next call.
    TChunk Next()
    {
        if (!m_thread.joinable()) {
            const int index = static_cast<int>(m_taken++ % 2);
            std::uint8_t* audio = m_buffers[index].get() + m_reserve;
            return { audio, std::max(m_reader.ReadData(audio, m_chunkBytes), 0) };
        }
        std::unique_lock lock(m_mutex);
        if (m_taken > 0)
            m_free = true; // the chunk handed out last time goes back to the reader
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_filled > m_taken || m_error; });
        if (m_filled == m_taken)
            std::rethrow_exception(m_error);
        const int index = static_cast<int>(m_taken++ % 2);
        return { m_buffers[index].get() + m_reserve, m_bytes[index] };
    }

private:
    void ReadLoop()
    {
        for (std::int64_t n = 0;; ++n) {
            {
                // Chunk n reuses the buffer of chunk n − 2, which the reduction gave back when it
                // asked for chunk n − 1.
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_quit || n < 2 || (m_free && m_taken >= n - 1); });
                if (m_quit)
                    return;
                if (n >= 2)
                    m_free = false;
            }
            const int index = static_cast<int>(n % 2);
            std::int32_t got = 0;
            std::exception_ptr error;
            try {
                got = std::max(m_reader.ReadData(m_buffers[index].get() + m_reserve, m_chunkBytes), 0);
            } catch (...) {
                error = std::current_exception();
            }
            {
                const std::lock_guard lock(m_mutex);
                m_bytes[index] = got;
                if (error)
                    m_error = error;
                else
                    ++m_filled;
            }
            m_changed.notify_all();
            if (error || got == 0)
                return;
        }
    }

    TVxWave& m_reader;
    const std::int32_t m_chunkBytes;
    const std::int32_t m_reserve;
    std::unique_ptr<std::uint8_t[]> m_buffers[2];
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::int32_t m_bytes[2] = { 0, 0 }; ///< guarded by m_mutex, as are the fields below
    std::int64_t m_filled = 0; ///< chunks read
    std::int64_t m_taken = 0; ///< chunks handed to the reduction
    bool m_free = false; ///< the buffer of chunk m_taken − 2 may be filled again
    bool m_quit = false;
    std::exception_ptr m_error;
    std::thread m_thread; // last: it starts once everything it uses is there
};

/// One build: the finest level from the audio, the coarser ones on the way.
class TPeakBuilder {
public:
    TPeakBuilder(TVxWave& reader, const TVxDispLayout& layout, TLevelWriter& levels, TProgress& progress)
        : m_reader(reader)
        , m_layout(layout)
        , m_levels(levels)
        , m_progress(progress)
        , m_format(reader.PWaveFormat()->Header())
        , m_frameBytes(m_format.nBlockAlign)
    {
    }

    /// Reads and reduces every block; false when cancelled.
    bool Run()
    {
        if (m_frameBytes <= 0 || m_format.nChannels != m_layout.channels)
            RaiseDispCreateError();
        // The longest block: the audio of one finest entry, rounded up, plus a frame.
        const std::int64_t longestBlock
            = ((std::int64_t { m_layout.sampleCount } >> m_layout.levels) + 2) * m_frameBytes;
        if (longestBlock > std::numeric_limits<std::int32_t>::max() / 4)
            RaiseDispCreateError();
        const auto reserve = static_cast<std::int32_t>(longestBlock);
        const std::int32_t chunk = kReadChunk - kReadChunk % m_frameBytes;
        TReadAhead ahead(m_reader, std::int64_t { m_layout.sampleCount } * m_frameBytes, chunk, reserve);
        std::vector<std::uint8_t> carry; // the unfinished block of the chunk before
        carry.reserve(static_cast<std::size_t>(reserve));
        std::int64_t bufferFrame = 0; // frame at the first byte of the carry
        while (m_block < m_layout.Entries()) {
            const TReadAhead::TChunk read = ahead.Next();
            const bool atEnd = read.bytes == 0;
            std::uint8_t* data = read.audio - carry.size();
            std::memcpy(data, carry.data(), carry.size());
            const std::int32_t have = static_cast<std::int32_t>(carry.size()) + read.bytes;
            if (!ReduceBlocks(data, have, bufferFrame, atEnd))
                return false;
            if (atEnd)
                break;
            const std::int32_t used = static_cast<std::int32_t>((m_blockStart - bufferFrame) * m_frameBytes);
            carry.assign(data + used, data + have);
            bufferFrame = m_blockStart;
        }
        return FillMissingBlocks();
    }

    std::uint32_t PeakLevels() const noexcept
    {
        const auto left = static_cast<std::uint32_t>(std::min(m_peak[0], 0xFFFF));
        const auto right = static_cast<std::uint32_t>(std::min(m_peak[1], 0xFFFF));
        return left << 16 | right;
    }

private:
    /// Reduces the blocks that lie wholly in the buffer (at the end of the audio also the part of
    /// the last one that is there); false when cancelled.
    bool ReduceBlocks(const std::uint8_t* data, std::int32_t have, std::int64_t bufferFrame, bool atEnd)
    {
        const std::int32_t entries = static_cast<std::int32_t>(m_layout.Entries());
        while (m_block < entries) {
            // (block × F) div B, as MulDivTrunc gives it; B is a power of two.
            const std::int64_t endFrame
                = (std::int64_t { m_block + 1 } * m_layout.sampleCount) >> m_layout.levels;
            const std::int64_t begin = (m_blockStart - bufferFrame) * m_frameBytes;
            std::int64_t end = (endFrame - bufferFrame) * m_frameBytes;
            if (end > have) {
                if (!atEnd || begin >= have)
                    return true;
                end = have;
            }
            Reduce(data + begin, static_cast<std::int32_t>(end - begin));
            m_blockStart = endFrame;
            ++m_block;
            m_audioDone += end - begin;
            if (m_progress.Update(m_audioDone + m_levels.EntryBytes()))
                return false;
        }
        return true;
    }

    void Reduce(const std::uint8_t* data, std::int32_t bytes)
    {
        int v[4];
        FindPCMMinMax(m_format, data, bytes, v[0], v[2], v[1], v[3]);
        std::int16_t entry[4];
        for (int i = 0; i < 4; ++i) {
            entry[i]
                = m_format.wBitsPerSample == 8 ? DispValueFrom8Bit(v[i]) : static_cast<std::int16_t>(v[i]);
            m_peak[i & 1] = std::max(m_peak[i & 1], std::abs(int { entry[i] }));
        }
        if (m_layout.channels == 1)
            entry[1] = entry[2]; // mono entries hold first, second
        m_levels.Add(m_layout.levels, entry);
    }

    /// Zero entries for the blocks the audio did not reach; false when cancelled.
    bool FillMissingBlocks()
    {
        const std::int16_t silence[4] = {};
        for (; m_block < m_layout.Entries(); ++m_block) {
            m_levels.Add(m_layout.levels, silence);
            if (m_progress.Update(m_audioDone + m_levels.EntryBytes()))
                return false;
        }
        return true;
    }

    TVxWave& m_reader;
    const TVxDispLayout& m_layout;
    TLevelWriter& m_levels;
    TProgress& m_progress;
    const TWaveFormatEx m_format;
    const std::int32_t m_frameBytes;
    std::int32_t m_block = 0; ///< finest blocks done
    std::int64_t m_blockStart = 0; ///< first frame of the next block
    std::int64_t m_audioDone = 0; ///< audio bytes reduced
    int m_peak[2] = { 0, 0 };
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
    TPeakBuilder builder(*reader, layout, levels, progress);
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
