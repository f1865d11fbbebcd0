#pragma once
// The byte streams under the RIFF reader and writer, and RIFF chunk navigation on them.
//
// Design notes. Every wave file is parsed and written through `TVxRiffStream`, so a disk file, a
// memory block and a registered in-memory resource go through the same parser (the fuzz target
// feeds it memory). `TVxFileStream` is a buffered POSIX file: reads bigger than its buffer go
// straight into the caller's memory, smaller ones come from a read-ahead buffer; writes collect in
// a write-behind buffer that is stored when it is full, when the position jumps, on Flush and on
// Close. A write error is kept and reported by every later Write, Flush and Close, so it can never
// be lost on the way to the caller.
//
// Chunk navigation follows the RIFF rules: an 8-byte header (four-character id, 32-bit
// little-endian size of the body), "RIFF" and "LIST" bodies start with a four-character form
// type, and bodies of odd size are followed by one pad byte that the size does not count.
//
// Threads: a stream is used by one thread at a time.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

/// Reads up to `dst.size()` bytes of the open file `fd` from byte `offset` (the file position is
/// not moved), retrying interrupted and short reads. Returns the bytes read (fewer only at the end
/// of the file) or -1 on a read error (errno tells).
std::int64_t ReadFileAt(int fd, std::int64_t offset, std::span<std::uint8_t> dst) noexcept;

/// A four-character code as stored in a file ("RIFF" is 0x46464952).
constexpr std::uint32_t MakeFourCC(char a, char b, char c, char d) noexcept
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(a))
        | (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8)
        | (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16)
        | (static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24);
}

/// The unsigned 32-bit little-endian number at `p` (four bytes).
constexpr std::uint32_t LoadLE32(const std::uint8_t* p) noexcept
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
        | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

/// The first four characters of `text` as a code, padded with blanks ("fmt" gives "fmt ").
std::uint32_t StringToFourCC(std::string_view text) noexcept;
/// The four characters of a code.
std::string FourCCToString(std::uint32_t code);
/// True when all four characters are printable ASCII (0x20..0x7E), as in every real chunk id.
bool IsPrintableFourCC(std::uint32_t code) noexcept;

inline constexpr std::uint32_t kFourCCRiff = MakeFourCC('R', 'I', 'F', 'F');
inline constexpr std::uint32_t kFourCCList = MakeFourCC('L', 'I', 'S', 'T');
inline constexpr std::uint32_t kFourCCWave = MakeFourCC('W', 'A', 'V', 'E');
inline constexpr std::uint32_t kFourCCFmt = MakeFourCC('f', 'm', 't', ' ');
inline constexpr std::uint32_t kFourCCData = MakeFourCC('d', 'a', 't', 'a');
inline constexpr std::uint32_t kFourCCFact = MakeFourCC('f', 'a', 'c', 't');
inline constexpr std::uint32_t kFourCCDisp = MakeFourCC('D', 'I', 'S', 'P');
inline constexpr std::uint32_t kFourCCInfo = MakeFourCC('I', 'N', 'F', 'O');

/// `TVxChunkInfo::flags`: the chunk was created or changed here and its size must be written
/// when it is left.
inline constexpr std::uint32_t kChunkDirty = 0x10000000;

/// Where a chunk lies. `dataOffset` is the file offset of the body; for "RIFF" and "LIST" the body
/// starts with the form type, which `size` includes.
struct TVxChunkInfo {
    std::uint32_t id = 0;
    std::uint32_t size = 0; ///< bytes of the body, without the pad byte
    std::uint32_t formType = 0; ///< "RIFF" and "LIST" only
    std::uint32_t dataOffset = 0; ///< file offset of the body
    std::uint32_t flags = 0; ///< kChunkDirty

    /// File offset just past the body (pad byte not counted).
    std::int64_t End() const noexcept { return std::int64_t { dataOffset } + size; }
};

/// A seekable byte stream. Positions and sizes are bytes from the start.
class TVxRiffStream {
public:
    virtual ~TVxRiffStream() = default;

    /// Reads up to dst.size() bytes at the position and advances it. Returns the bytes read (fewer
    /// at the end, 0 past it) or -1 on an I/O error.
    virtual std::int64_t Read(std::span<std::uint8_t> dst) = 0;
    /// Writes all of `src` at the position and advances it. False on a read-only stream or when
    /// the bytes (or bytes buffered before them) could not be stored.
    virtual bool Write(std::span<const std::uint8_t> src) = 0;
    /// Moves the position; positions past the end are allowed (a later write extends the stream).
    /// False for a negative position.
    virtual bool Seek(std::int64_t position) = 0;
    virtual std::int64_t Position() const = 0;
    /// Bytes in the stream, buffered writes included.
    virtual std::int64_t Size() const = 0;
    /// Stores buffered writes. False when they, or an earlier write, failed.
    virtual bool Flush() = 0;
    /// Flushes and makes the written bytes durable: on the disk itself, not only in the system's
    /// cache, so that they survive a crash or a power cut. False when that, or an earlier write,
    /// failed. Streams without a disk only flush.
    virtual bool Sync() { return Flush(); }
    /// Flushes and releases the underlying file. False when any write since opening failed.
    /// The stream cannot be used afterwards.
    virtual bool Close() = 0;
    virtual bool IsWritable() const = 0;
    /// Size of the read-ahead / write-behind buffer in bytes; 0 reads and writes unbuffered.
    /// Streams without a buffer accept any size. False when the buffer cannot be allocated.
    virtual bool SetBufferSize(int bytes) { return bytes >= 0; }

    /// Reads exactly dst.size() bytes; false on a short read or an error.
    bool ReadExact(std::span<std::uint8_t> dst);
    bool WriteU32(std::uint32_t value);
};

/// A read-only stream over a block of memory that the caller keeps alive while the stream lives.
class TVxMemoryStream final : public TVxRiffStream {
public:
    explicit TVxMemoryStream(std::span<const std::uint8_t> bytes)
        : m_bytes(bytes)
    {
    }

    std::int64_t Read(std::span<std::uint8_t> dst) override;
    bool Write(std::span<const std::uint8_t>) override { return false; }
    bool Seek(std::int64_t position) override;
    std::int64_t Position() const override { return m_position; }
    std::int64_t Size() const override { return static_cast<std::int64_t>(m_bytes.size()); }
    bool Flush() override { return true; }
    bool Close() override { return true; }
    bool IsWritable() const override { return false; }

private:
    std::span<const std::uint8_t> m_bytes;
    std::int64_t m_position = 0;
};

enum class TVxFileMode {
    ReadOnly, ///< an existing file, opened read-only
    Create, ///< a new or truncated file, read-write
    ReadWrite, ///< an existing file, read-write, kept as it is (a take that is continued)
};

/// A buffered POSIX file (see the design notes above).
class TVxFileStream final : public TVxRiffStream {
public:
    static constexpr int kDefaultBufferSize = 8192;
    /// Largest buffer SetBufferSize accepts (64 MB).
    static constexpr int kMaxBufferSize = 64 << 20;

    /// Opens `path`; nothing when it cannot be opened, with the reason in `error` (errno) when
    /// given. Create mode makes the file with mode 0666 less the umask and truncates an existing one.
    static std::unique_ptr<TVxFileStream> Open(
        const std::string& path, TVxFileMode mode, int* error = nullptr);
    ~TVxFileStream() override;
    TVxFileStream(const TVxFileStream&) = delete;
    TVxFileStream& operator=(const TVxFileStream&) = delete;

    std::int64_t Read(std::span<std::uint8_t> dst) override;
    bool Write(std::span<const std::uint8_t> src) override;
    bool Seek(std::int64_t position) override;
    std::int64_t Position() const override { return m_position; }
    std::int64_t Size() const override { return m_size; }
    bool Flush() override;
    bool Sync() override;
    bool Close() override;
    bool IsWritable() const override { return m_writable; }
    bool SetBufferSize(int bytes) override;

    /// True when the file is a regular file (not a device or a pipe).
    bool IsRegularFile() const noexcept { return m_regular; }

private:
    struct TOpenKey {
        explicit TOpenKey() = default;
    };

public:
    /// Use Open.
    TVxFileStream(TOpenKey, int fd, bool writable, std::int64_t size, bool regular);

private:
    bool StoreBuffer();
    std::int64_t ReadDirect(std::span<std::uint8_t> dst, std::int64_t offset);
    bool WriteDirect(std::span<const std::uint8_t> src, std::int64_t offset);

    int m_fd = -1;
    bool m_writable = false;
    bool m_regular = false;
    bool m_failed = false; ///< a write failed; every later store reports it
    std::int64_t m_position = 0;
    std::int64_t m_size = 0;
    std::vector<std::uint8_t> m_buffer; ///< capacity = buffer size
    std::int64_t m_bufferStart = 0; ///< file offset of m_buffer[0]
    std::size_t m_bufferLength = 0; ///< valid bytes in the buffer
    bool m_bufferDirty = false; ///< the buffer holds writes not yet stored
};

// Chunk navigation. All functions work at the stream's position and return false on failure.

/// Reads the chunk header at the position (and the form type of "RIFF" and "LIST") and leaves the
/// position at the start of the body (after the form type). Fails when fewer bytes are left than
/// the header needs or the header lies beyond 4 GB.
bool RiffDescend(TVxRiffStream& stream, TVxChunkInfo& chunk);

/// Leaves a chunk. A dirty chunk takes the position as its end: its size is written into its
/// header and a pad byte follows an odd size. A clean chunk seeks past its body and pad byte,
/// which fails when that lies beyond the end of the stream.
bool RiffAscend(TVxRiffStream& stream, TVxChunkInfo& chunk);

/// Writes the header of a new chunk `chunk.id` at the position (with `chunk.formType` when the
/// id is "RIFF" or "LIST"), with the size 0 (4 with a form type), and marks it dirty.
bool RiffCreateChunk(TVxRiffStream& stream, TVxChunkInfo& chunk);

} // namespace vx
