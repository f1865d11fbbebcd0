/*
 * Implements the byte streams and RIFF chunk navigation: four-character code helpers, a read-only
 * memory stream, a buffered POSIX file stream, and descend, ascend and create on any stream. The
 * file stream keeps one buffer that is either clean read-ahead or dirty write-behind. Reads store
 * dirty bytes first, and writes drop clean ones. A failed write sets m_failed, which StoreBuffer,
 * Flush, Sync and Close then report. RiffCreateChunk writes a provisional header and marks the
 * chunk dirty, and RiffAscend later seeks back to patch its size, so a dirty chunk needs a
 * seekable, writable stream.
 */
#include "core/VxRiffStream.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

namespace {

// Chunk offsets live in 32-bit fields, so a header must end at or below this offset.
constexpr std::int64_t kMaxChunkOffset = std::numeric_limits<std::uint32_t>::max();

// Only "RIFF" and "LIST" bodies open with a four-character form type.
bool HasFormType(std::uint32_t id) noexcept
{
    return id == kFourCCRiff || id == kFourCCList;
}

} // namespace

std::uint32_t StringToFourCC(std::string_view text) noexcept
{
    // Missing characters stay blank and characters past the fourth are ignored.
    std::array<char, 4> c = { ' ', ' ', ' ', ' ' };
    for (std::size_t i = 0; i < c.size() && i < text.size(); ++i)
        c[i] = text[i];
    return MakeFourCC(c[0], c[1], c[2], c[3]);
}

std::string FourCCToString(std::uint32_t code)
{
    std::string text(4, ' ');
    for (std::size_t i = 0; i < 4; ++i)
        text[i] = static_cast<char>((code >> (8 * i)) & 0xFF);
    return text;
}

bool IsPrintableFourCC(std::uint32_t code) noexcept
{
    for (int i = 0; i < 4; ++i) {
        const unsigned c = (code >> (8 * i)) & 0xFF;
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

bool TVxRiffStream::ReadExact(std::span<std::uint8_t> dst)
{
    // Both an error (-1) and a short count make this false.
    return Read(dst) == static_cast<std::int64_t>(dst.size());
}

bool TVxRiffStream::WriteU32(std::uint32_t value)
{
    // Little-endian byte order, as RIFF sizes and ids are stored.
    const std::array<std::uint8_t, 4> bytes
        = { static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
              static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24) };
    return Write(bytes);
}

// ---- memory -------------------------------------------------------------------------------------

std::int64_t TVxMemoryStream::Read(std::span<std::uint8_t> dst)
{
    const std::int64_t size = Size();
    // Reading at or past the end gives 0, not an error, so a seek beyond the block is harmless.
    if (m_position >= size || dst.empty())
        return 0;
    // Clamped to the bytes left: with size 10, position 8 and 5 wanted, 2 bytes are copied.
    const auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(dst.size()), size - m_position));
    std::memcpy(dst.data(), m_bytes.data() + m_position, n);
    m_position += static_cast<std::int64_t>(n);
    return static_cast<std::int64_t>(n);
}

bool TVxMemoryStream::Seek(std::int64_t position)
{
    if (position < 0)
        return false;
    m_position = position;
    return true;
}

// ---- file ---------------------------------------------------------------------------------------

std::unique_ptr<TVxFileStream> TVxFileStream::Open(const std::string& path, TVxFileMode mode, int* error)
{
    // O_CLOEXEC keeps the descriptor out of child processes started later.
    const int flags = mode == TVxFileMode::Create ? O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC
        : mode == TVxFileMode::ReadWrite          ? O_RDWR | O_CLOEXEC
                                                  : O_RDONLY | O_CLOEXEC;
    int fd = -1;
    // An open interrupted by a signal is retried rather than reported.
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    struct stat info { };
    // errno is saved around close so the caller gets the fstat failure, not whatever close leaves.
    if (fd >= 0 && ::fstat(fd, &info) != 0) {
        const int saved = errno;
        ::close(fd);
        fd = -1;
        errno = saved;
    }
    if (fd < 0) {
        if (error)
            *error = errno;
        return nullptr;
    }
    // A directory can be opened read-only, so it is rejected here with EISDIR.
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        if (error)
            *error = EISDIR;
        return nullptr;
    }
    // The size is taken once at open; afterwards only Write raises it.
    auto stream = std::make_unique<TVxFileStream>(TOpenKey {}, fd, mode != TVxFileMode::ReadOnly,
        static_cast<std::int64_t>(info.st_size), S_ISREG(info.st_mode));
    // On an allocation failure the returned-away stream is destroyed, and its destructor closes
    // the descriptor.
    if (!stream->SetBufferSize(kDefaultBufferSize))
        return nullptr;
    return stream;
}

// TOpenKey is private with an explicit constructor, so only Open can build a stream.
TVxFileStream::TVxFileStream(TOpenKey, int fd, bool writable, std::int64_t size, bool regular)
    : m_fd(fd)
    , m_writable(writable)
    , m_regular(regular)
    , m_size(size)
{
}

TVxFileStream::~TVxFileStream()
{
    // The result of Close is dropped here; callers that need to know of a lost write call Close
    // themselves.
    Close();
}

bool TVxFileStream::SetBufferSize(int bytes)
{
    // Pending writes are stored before the buffer is replaced. A size of 0 gives an empty buffer,
    // which makes every Read and Write take the direct path.
    if (bytes < 0 || bytes > kMaxBufferSize || !StoreBuffer())
        return false;
    m_bufferLength = 0;
    try {
        // Swapping with a new vector releases the old storage, which resize would keep.
        std::vector<std::uint8_t>(static_cast<std::size_t>(bytes)).swap(m_buffer);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

std::int64_t ReadFileAt(int fd, std::int64_t offset, std::span<std::uint8_t> dst) noexcept
{
    std::size_t done = 0;
    while (done < dst.size()) {
        // pread leaves the descriptor's own offset alone, so the stream's m_position is the only
        // position.
        const ssize_t n = ::pread(
            fd, dst.data() + done, dst.size() - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        // End of file: the short count is returned.
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t TVxFileStream::ReadDirect(std::span<std::uint8_t> dst, std::int64_t offset)
{
    return ReadFileAt(m_fd, offset, dst);
}

bool TVxFileStream::WriteDirect(std::span<const std::uint8_t> src, std::int64_t offset)
{
    std::size_t done = 0;
    while (done < src.size()) {
        const ssize_t n
            = ::pwrite(m_fd, src.data() + done, src.size() - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        // A zero-byte write counts as a failure so the loop cannot spin forever; the failure is
        // latched in m_failed.
        if (n <= 0) {
            m_failed = true;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool TVxFileStream::StoreBuffer()
{
    if (m_bufferDirty) {
        // Dirty flag and length are cleared before the write, so a failed store is not retried;
        // m_failed carries the failure instead.
        m_bufferDirty = false;
        const std::span<const std::uint8_t> pending(m_buffer.data(), m_bufferLength);
        m_bufferLength = 0;
        WriteDirect(pending, m_bufferStart);
    }
    return !m_failed;
}

std::int64_t TVxFileStream::Read(std::span<std::uint8_t> dst)
{
    if (m_fd < 0)
        return -1;
    // Pending writes are stored first so that pread sees them.
    if (m_bufferDirty && !StoreBuffer())
        return -1;
    std::size_t done = 0;
    while (done < dst.size()) {
        const std::int64_t bufferEnd = m_bufferStart + static_cast<std::int64_t>(m_bufferLength);
        // The position lies inside the buffered window: copy from it and continue.
        if (m_position >= m_bufferStart && m_position < bufferEnd) {
            const auto at = static_cast<std::size_t>(m_position - m_bufferStart);
            const std::size_t n = std::min(dst.size() - done, m_bufferLength - at);
            std::memcpy(dst.data() + done, m_buffer.data() + at, n);
            done += n;
            m_position += static_cast<std::int64_t>(n);
            continue;
        }
        const std::size_t rest = dst.size() - done;
        // Example: with an 8192-byte buffer and 10000 bytes still wanted, the read goes straight
        // to the caller's memory.
        if (rest >= m_buffer.size()) {
            // Large reads bypass the buffer: no extra copy of audio data.
            const std::int64_t n = ReadDirect(dst.subspan(done), m_position);
            if (n < 0)
                return -1;
            m_position += n;
            return static_cast<std::int64_t>(done) + n;
        }
        // Refill at the position. When nothing is read, the empty window still moves there and the
        // short count is returned.
        const std::int64_t n = ReadDirect(m_buffer, m_position);
        if (n < 0)
            return -1;
        m_bufferStart = m_position;
        m_bufferLength = static_cast<std::size_t>(n);
        if (n == 0)
            break;
    }
    return static_cast<std::int64_t>(done);
}

bool TVxFileStream::Write(std::span<const std::uint8_t> src)
{
    if (m_fd < 0 || !m_writable || m_failed)
        return false;
    // A clean buffer is read-ahead, so it is dropped.
    if (!m_bufferDirty)
        m_bufferLength = 0; // drop read-ahead: it may now be stale
    // A dirty buffer is only extended when the position continues it. After a jump it is stored
    // first, which empties it.
    if (m_bufferDirty && m_position != m_bufferStart + static_cast<std::int64_t>(m_bufferLength)
        && !StoreBuffer())
        return false;
    std::size_t done = 0;
    while (done < src.size()) {
        const std::size_t rest = src.size() - done;
        // Only an empty buffer lets a large write bypass it, so buffered bytes are never
        // overtaken.
        if (m_bufferLength == 0 && rest >= m_buffer.size()) {
            if (!WriteDirect(src.subspan(done), m_position))
                return false;
            m_position += static_cast<std::int64_t>(rest);
            break;
        }
        if (m_bufferLength == 0)
            m_bufferStart = m_position;
        const std::size_t n = std::min(rest, m_buffer.size() - m_bufferLength);
        std::memcpy(m_buffer.data() + m_bufferLength, src.data() + done, n);
        m_bufferLength += n;
        m_bufferDirty = true;
        done += n;
        m_position += static_cast<std::int64_t>(n);
        // A full buffer is stored at once, so the next byte starts a fresh window.
        if (m_bufferLength == m_buffer.size() && !StoreBuffer())
            return false;
    }
    // The size only grows, to the furthest byte written.
    m_size = std::max(m_size, m_position);
    return true;
}

bool TVxFileStream::Seek(std::int64_t position)
{
    if (position < 0 || m_fd < 0)
        return false;
    m_position = position;
    return true;
}

bool TVxFileStream::Flush()
{
    return m_fd >= 0 && StoreBuffer();
}

bool TVxFileStream::Sync()
{
    if (!Flush())
        return false;
    // Read-only files are only flushed. A failed fdatasync is latched like a failed write.
    if (m_writable && ::fdatasync(m_fd) != 0)
        m_failed = true;
    return !m_failed;
}

bool TVxFileStream::Close()
{
    // A second Close returns the remembered result.
    if (m_fd < 0)
        return !m_failed;
    StoreBuffer();
    // A close error on a read-only file is not counted as a failure.
    if (::close(m_fd) != 0 && m_writable)
        m_failed = true; // a network file system may report a lost write only here
    m_fd = -1;
    return !m_failed;
}

// ---- chunks -------------------------------------------------------------------------------------

bool RiffDescend(TVxRiffStream& stream, TVxChunkInfo& chunk)
{
    std::array<std::uint8_t, 12> header {};
    const std::int64_t start = stream.Position();
    const std::size_t headerSize = 8;
    // Room for 12 bytes is demanded even for chunks without a form type.
    if (start + 12 > kMaxChunkOffset || !stream.ReadExact(std::span(header).first(headerSize)))
        return false;
    // The chunk is cleared only after the 8-byte header was read, so a failure at that read leaves
    // the caller's chunk unchanged.
    chunk = {};
    chunk.id = LoadLE32(header.data());
    chunk.size = LoadLE32(header.data() + 4);
    // The body starts after the 8-byte header; for "RIFF" and "LIST" it begins with the form type,
    // which size includes.
    chunk.dataOffset = static_cast<std::uint32_t>(start + 8);
    if (HasFormType(chunk.id)) {
        if (!stream.ReadExact(std::span(header).subspan(8, 4)))
            return false;
        chunk.formType = LoadLE32(header.data() + 8);
    }
    return true;
}

bool RiffAscend(TVxRiffStream& stream, TVxChunkInfo& chunk)
{
    if (chunk.flags & kChunkDirty) {
        const std::int64_t end = stream.Position();
        // Example: dataOffset 20 and position 33 give size 13. A pad byte goes at 33, the size is
        // written at 16, and the position ends at 34.
        const std::int64_t size = end - chunk.dataOffset;
        if (size < 0 || size > kMaxChunkOffset)
            return false;
        chunk.size = static_cast<std::uint32_t>(size);
        const std::uint8_t pad = 0;
        if ((size & 1) && !stream.Write(std::span(&pad, 1)))
            return false;
        if (!stream.Seek(std::int64_t { chunk.dataOffset } - 4) || !stream.WriteU32(chunk.size)
            || !stream.Seek(end + (size & 1)))
            return false;
        chunk.flags &= ~kChunkDirty;
        return true;
    }
    // Example: dataOffset 8 and size 5 give next 13 + 1 = 14, which must not exceed the stream
    // size.
    const std::int64_t next = chunk.End() + (chunk.size & 1);
    return next <= stream.Size() && stream.Seek(next);
}

bool RiffCreateChunk(TVxRiffStream& stream, TVxChunkInfo& chunk)
{
    const std::int64_t start = stream.Position();
    const bool withType = HasFormType(chunk.id);
    if (start + 12 > kMaxChunkOffset)
        return false;
    // The size is provisional; RiffAscend rewrites it from the position.
    chunk.size = withType ? 4 : 0;
    chunk.dataOffset = static_cast<std::uint32_t>(start + 8);
    // Any earlier flags are replaced.
    chunk.flags = kChunkDirty;
    if (!stream.WriteU32(chunk.id) || !stream.WriteU32(chunk.size))
        return false;
    return !withType || stream.WriteU32(chunk.formType);
}

} // namespace vx
