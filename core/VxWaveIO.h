#pragma once
// RIFF WAVE file I/O: the one place where wave files are parsed and written.
//
// Design notes. A file is described by a `TVxWaveIOInfo` record, owned by the caller through a
// std::unique_ptr. Parsing a file fills the record and closes the file again; the parsed values
// survive closing, so a record can be reopened (OpenWaveForReading), positioned (SeekWave) and
// read (ReadWave) any number of times. A record made from a format (CreateWaveIOInfo) creates a
// new file (CreateWaveFile), takes audio (WriteWave) and finishes the file on CloseWave: it
// rewrites the "data" size, then appends "fact", the "DISP" chunks and the "LIST" "INFO" chunk,
// in that order, and writes the final "RIFF" size.
//
// Sources: a disk file (opened read-only for reading: a read-only file is readable), a block of
// memory the caller keeps alive (OpenWaveMemory), a named in-memory resource registered with
// RegisterWaveResource, and a headerless raw file with a format given by the caller
// (OpenRawDataFile). All are parsed by the same code through TVxRiffStream.
//
// Where the audio ends: where the "data" chunk's size says, when that size is not 0 and fits the
// file; padding after it and the chunks a tagger appends after the "RIFF" chunk ("id3 ", "LIST")
// are never audio (an INFO list appended there is still read). Only a take cut short by a crash
// (a "data" size of 0, or one past the end of the file) runs on to the next chunk inside the
// "RIFF" chunk or to the end of the file, so it opens with the audio that is there.
// Hostile input gets a result code, never a crash: header reads are capped (format 64 KB, INFO
// and DISP lists 4 MB each), and a format whose rate, byte rate, block alignment or channel
// count is zero or out of range is refused with 101 before any conversion divides by it.
//
// Result codes: 0 success; 101 the file has no usable format, or the buffer cannot be set;
// 104 missing record or format; 106 the file cannot be opened, is not a RIFF "WAVE" file, or a
// read, write, seek or chunk operation failed; 107 out of memory. No operation throws, and none
// leaves a file open on failure.
//
// Threads: a record is used by one thread at a time. The resource registry is thread safe.

#include "core/VxRIFF.h"
#include "core/VxRiffStream.h"
#include "core/VxWaveFormat.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vx {

// Result codes.
inline constexpr int kWaveIOOk = 0;
inline constexpr int kWaveIOBadFormat = 101;
inline constexpr int kWaveIONoRecord = 104;
inline constexpr int kWaveIOFileError = 106;
inline constexpr int kWaveIONoMemory = 107;

// Open flags (bits of TVxWaveIOInfo::openFlags).
inline constexpr std::uint32_t kWaveOpenNew = 0; ///< a record made for a new file
inline constexpr std::uint32_t kWaveOpenFile = 1; ///< a disk file opened for reading
inline constexpr std::uint32_t kWaveOpenResource = 2; ///< a registered in-memory resource, by name
inline constexpr std::uint32_t kWaveOpenMemory = 4; ///< a block of memory
inline constexpr std::uint32_t kWaveOpenInfoOnly = 8; ///< only the name, INFO and DISP lists
inline constexpr std::uint32_t kWaveOpenRaw = 16; ///< a headerless file with a given format

/// Buffer size of a file opened for reading or created, until SetWaveIOBuffer changes it.
inline constexpr int kDefaultWaveIOBuffer = TVxFileStream::kDefaultBufferSize;

/// Record sizes, as kept in `recordSize`: a parsed file 109 + max(bytes of its "fmt " chunk, 18),
/// a record made from a format 127 + its extra format bytes, an info-only record 145.
inline constexpr std::int32_t kParsedRecordBase = 109;
inline constexpr std::int32_t kFormatRecordBase = 127;
inline constexpr std::int32_t kInfoOnlyRecordSize = 145;

/// The open-file record. Byte values are bytes; sample values are frames. Every size and position
/// fits in 32 bits: audio beyond 2 GB is cut off at the last whole block below 2 GB.
struct TVxWaveIOInfo {
    std::int32_t recordSize = 0; ///< see the record sizes above
    std::uint32_t openFlags = kWaveOpenNew; ///< kWaveOpen... bits the record was made with
    std::unique_ptr<TVxRiffStream> handle; ///< the open file; null while closed
    TVxChunkInfo riffChunk; ///< the "RIFF" chunk
    TVxChunkInfo dataChunk; ///< the "data" chunk
    /// The resource the record reads (kWaveOpenResource); kept alive by the record.
    std::shared_ptr<const std::vector<std::uint8_t>> resource;
    /// The memory block the record reads (kWaveOpenMemory); owned by the caller, who keeps it
    /// alive and unchanged while the record lives.
    std::span<const std::uint8_t> memory;
    std::int32_t fileSize = 0; ///< bytes of the whole file
    std::int32_t dataSize = 0; ///< bytes of audio, a whole number of blocks
    std::int32_t dataOffset = 0; ///< file offset of the first audio byte
    std::int32_t sampleCount = 0; ///< frames in the audio
    std::int32_t firstSample = 0; ///< first frame of the playable range (0 after opening)
    std::int32_t lastSample = 0; ///< end of the playable range (= sampleCount after opening)
    std::int32_t bytesLeft = 0; ///< bytes between the read position and the end of the range
    std::int32_t position = 0; ///< current frame, counted from firstSample
    std::string fileName; ///< the name, or a description of the memory block
    TVxDispList dispList;
    TVxInfoList infoList;
    /// 0, or bytes per second with a fraction, used by the conversions instead of nAvgBytesPerSec.
    double exactByteRate = 0.0;
    TVxWaveFormat format; ///< copy of the "fmt " chunk; missing for info-only records
    int bufferSize = kDefaultWaveIOBuffer; ///< buffer of disk files, applied when opened
};

using TVxWaveIOInfoPtr = std::unique_ptr<TVxWaveIOInfo>;

// Conversions through a record (its format and exact byte rate). The record must have a usable
// format, as every record made here has.

std::int32_t BytesToSamples(const TVxWaveIOInfo& info, std::int32_t bytes);
/// Rounded up to a whole block.
std::int32_t SamplesToBytes(const TVxWaveIOInfo& info, std::int32_t samples);

/// True when the conversions can use `format` without dividing by zero or overflowing: a rate of
/// 1..10,000,000 frames per second, a byte rate of 1..2^30, a block alignment and channel count
/// of at least 1.
bool IsUsableWaveFormat(const TVxWaveFormat& format);

// Opening and parsing.

/// Parses the wave `name` and leaves `info` holding a closed record; on failure `info` is empty.
/// `flags`: kWaveOpenFile for a disk file, kWaveOpenResource for a registered resource of that
/// name, either with kWaveOpenInfoOnly to get only the INFO and DISP lists. `formType` is the form
/// the "RIFF" chunk must have.
int ReadWaveFileInfo(TVxWaveIOInfoPtr& info, const std::string& name, std::uint32_t formType = kFourCCWave,
    std::uint32_t flags = kWaveOpenFile);
/// Parses a block of memory (kWaveOpenMemory is implied; kWaveOpenInfoOnly may be added). The
/// block must stay alive and unchanged while the record lives.
int ReadWaveFileInfo(TVxWaveIOInfoPtr& info, std::span<const std::uint8_t> memory,
    std::uint32_t formType = kFourCCWave, std::uint32_t flags = kWaveOpenMemory);
/// True when ReadWaveFileInfo(name, "WAVE", flags) succeeds.
bool IsWaveFile(const std::string& name, std::uint32_t flags = kWaveOpenFile);
/// ReadWaveFileInfo on a memory block; 106 for a missing buffer or a size below 1.
int OpenWaveMemory(TVxWaveIOInfoPtr& info, const std::uint8_t* buffer, std::int64_t size);

/// Registers `bytes` as the in-memory resource `name` (replacing one of that name), readable with
/// kWaveOpenResource. Records that read it keep their copy alive after it is unregistered.
void RegisterWaveResource(const std::string& name, std::vector<std::uint8_t> bytes);
/// Removes the resource `name`; false when there was none.
bool UnregisterWaveResource(const std::string& name);

/// A record for the headerless file `name`: audio from `headerSize` to the end of the file (cut to
/// whole blocks) in `format`, flags kWaveOpenRaw. `exactByteRate` (bytes per second with a
/// fraction, 0 for none) becomes the record's exact byte rate before the frames are counted.
/// 104 without format, 101 for an unusable format or rate, 106 when the file does not exist or is
/// shorter than the header.
int OpenRawDataFile(TVxWaveIOInfoPtr& info, const std::string& name, std::int32_t headerSize,
    const TVxWaveFormat& format, double exactByteRate = 0.0);

/// A record for a new file in `format`, with empty INFO and DISP lists and no file yet. 104 for a
/// missing format, 101 for an unusable one.
int CreateWaveIOInfo(TVxWaveIOInfoPtr& info, const TVxWaveFormat& format);

/// Creates (or truncates) the file `name` for the record and writes its headers; the record stays
/// open for WriteWave until CloseWave. 104 without record, format or name; 106 when the record is
/// already open or the file cannot be made (a half-made file is removed).
int CreateWaveFile(TVxWaveIOInfo* info, const std::string& name);

/// Copies every non-empty INFO text and every DISP entry of `source` into `dest`. 104 for a
/// missing record, 101 when a copy fails.
int CopyWaveInfoLists(TVxWaveIOInfo* dest, const TVxWaveIOInfo* source);

/// Opens a closed record's file for reading (read-only) and positions it at the record's
/// position. An open record stays open and is positioned. 104 without record or format, 106 when
/// the file cannot be opened or is no longer a RIFF file of the record's form.
int OpenWaveForReading(TVxWaveIOInfo* info);

/// Sets the buffer of an open disk file (0 = unbuffered, at most 64 MB). Does nothing for
/// resource, memory and raw records. 104 without record; 101 when closed, below 0 or too large.
int SetWaveIOBuffer(TVxWaveIOInfo* info, int size);

/// Positions the read pointer at `frame`, counted from firstSample and held to the last frame of
/// the playable range; a closed record only takes the position. 106 for a negative frame or a
/// failed seek.
int SeekWave(TVxWaveIOInfo* info, std::int32_t frame);

/// Reads up to `bytes` bytes of the playable range into `buffer`. Returns the bytes read, or -1
/// when the record is not open, no byte of the range is left, or the file cannot be read.
std::int32_t ReadWave(TVxWaveIOInfo* info, std::uint8_t* buffer, std::int32_t bytes);

/// Appends `bytes` bytes to a file made by CreateWaveFile. Returns the bytes written, or -1 when
/// the record is not open for writing, `bytes` < 1, the data would pass 2 GB, or the write (or an
/// earlier buffered one) failed.
std::int32_t WriteWave(TVxWaveIOInfo* info, const std::uint8_t* buffer, std::int32_t bytes);

/// Stores the audio written so far and brings the "data" and "RIFF" sizes in the file's headers up
/// to date with it, so that a file being written is a valid wave of that audio even when it is
/// never closed (the program is killed, the system fails). The write position stays where it was.
/// 104 without record; 106 when the record is not open for writing or a write failed.
int UpdateWaveSizes(TVxWaveIOInfo* info);

/// Closes the record's file. A file made by CreateWaveFile (or opened for writing) is finished
/// first (see the design notes) and flushed to the disk; 106 when any of that, or an earlier
/// write, failed. The record stays valid, with
/// bytesLeft and position 0; the file is closed in every case. 104 without record.
int CloseWave(TVxWaveIOInfo* info);

/// Closes and frees the record. 104 when there is none.
int FreeWaveIOInfo(TVxWaveIOInfoPtr& info);

/// Makes a new empty file with a unique temporary name ("w.<pid>.XXXXXX.tmp", mode 0600, created
/// exclusively, never deleted and reused; see VxUserFiles.h) in the folder of `name`, or in the
/// user's cache folder when `name` is empty, and puts its full path into `name`. False, with
/// `name` unchanged, when no file can be made (also when there is no cache folder: never a shared
/// temporary folder).
bool MakeTempWaveName(std::string& name);

// File tests.

/// True when `name` exists.
bool WaveFileExists(const std::string& name);
/// Deletes the file `name`; false when it cannot be deleted.
bool DeleteWaveFile(const std::string& name);
/// `name` as an absolute path; `name` itself when it cannot be expanded.
std::string ExpandWaveFileName(const std::string& name);

} // namespace vx
