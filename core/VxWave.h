#pragma once
// The wave object and the wave file component.
//
// Design notes
// - `TVxWave` is one wave: a file on disk, or a whole wave file image held in memory (a memory
//   wave, chosen at construction). It owns the parsed file record (VxWaveIO.h) and reads audio
//   through a play list: the part of the file between the start and the end position with the
//   regions of a cut list left out, with a fade list multiplied in while reading. Editing never
//   changes a file; SaveToFile writes what the play list delivers to a new file.
// - Units. The public positions (`Position`, `StartPos`, `EndPos`, `DataSize`) are in the wave's
//   `TimeFormat` (frames by default). The members named ...Frames are frames whatever the time
//   format. A play position counts frames of the play list from its start (cut regions do not
//   count); a logical frame counts frames of the wave (start and end positions and cuts are
//   logical); a file frame counts frames of the file record (the same here; a descendant that
//   decodes or resamples maps between the two).
// - Extension points for descendants (the enhanced wave): the virtual format and conversions, the
//   logical <-> file frame mapping, `ReadRaw` and `SeekFile` (all file access of the read path
//   goes through them), the position hook (`PositionHook(true)` after every positioning,
//   `PositionHook(false)` after opening and when a chain starts), the rewind hook (after a loop
//   restarts the wave, or a chain is reset), `WaveLoaded` (a new record was adopted) and the
//   overridable setters and open/close operations.
// - Replacing files. SaveToFile (VxWaveSave.cpp) writes to a temporary file created exclusively
//   beside the target and renames it over the target only when everything was written and closed
//   (VxSafeFile.h), so a failed or aborted save never leaves a half-written file under the
//   target's name and never changes an existing target; the temporary file is removed in every
//   case. A target that is a symbolic link keeps the link: the file it names is replaced.
// - Threads. A wave is owned and changed by the main thread. While a chain plays or records it,
//   the thread that drives the chain reads, positions and writes it (`ReadData`,
//   `SetPositionFrames`, `WriteData`, `UpdateFileSizes`; no allocation there), and the main
//   thread leaves its file, range, cut list and fade list alone until the chain is stopped.
// - Failures: `EVxWaveError` carrying library text 28000 + code; a wave keeps its previous record
//   when loading fails.

#include "core/VxCutLst.h"
#include "core/VxDSPObj.h"
#include "core/VxError.h"
#include "core/VxFade.h"
#include "core/VxMainThread.h"
#include "core/VxUtils.h"
#include "core/VxWaveFormat.h"
#include "core/VxWaveIO.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx {

VX_DECLARE_ERROR(EVxWaveError);

class TVxEarlyWriteBack; // VxSafeFile.h

// Codes of the wave messages; the library text number is 28000 + code.
inline constexpr int kWaveErrReading = 130; ///< "Error reading wave file"
inline constexpr int kWaveErrMemoryWave = 131; ///< "Can't write to MemoryWave"
inline constexpr int kWaveErrInfoChunk = 132; ///< "InfoChunk %s not found"
inline constexpr int kWaveErrInvalidFile = 133; ///< "Invalid wave file..."
inline constexpr int kWaveErrInvalidParam = 134; ///< "Invalid param passed!"
inline constexpr int kWaveErrImport = 135; ///< "Unable to import wave file"
inline constexpr int kWaveErrImportAborted = 136; ///< "Import aborted"
inline constexpr int kWaveErrIOBuffer = 137; ///< "Unable to setup file IO buffer"
inline constexpr int kWaveErrOpen = 138; ///< "Unable to open wave file"
inline constexpr int kWaveErrCreate = 139; ///< "Unable to create wave file"
inline constexpr int kWaveErrSave = 140; ///< "Unable to save wave file"
inline constexpr int kWaveErrSaveAborted = 141; ///< "Saving was aborted"
inline constexpr int kWaveErrConvert = 142; ///< "Unable to convert wave file"
inline constexpr int kWaveErrConvertAborted = 143; ///< "Conversion aborted"
inline constexpr int kWaveErrNotConvertible = 144; ///< "This wave file is not valid for conversion"
inline constexpr int kWaveErrStartPos = 145; ///< "Unable to set start position"
inline constexpr int kWaveErrEndPos = 146; ///< "Unable to set end position"
inline constexpr int kWaveErrSeek = 147; ///< "Error seeking file position"
inline constexpr int kWaveErrDiskFull = 148; ///< "Can't write to file, disk full ?"

/// The text of wave message `code` (130 .. 148), with `argument` in place of a "%s"; empty for an
/// unknown code.
std::string WaveErrorText(int code, std::string_view argument = {});
/// Throws EVxWaveError with text number 28000 + `code` and its text.
[[noreturn]] void RaiseWaveError(int code, std::string_view argument = {});

/// The folder of the file `fileName` ("." for a bare name).
std::string WaveFolder(const std::string& fileName);
/// Bytes an unprivileged writer may still store on the file system that holds `folder`; -1 when
/// that cannot be found out. Any thread; allocates nothing.
std::int64_t DiskFreeBytes(const std::string& folder);

/// Where a wave keeps its file: on disk, or as a whole RIFF image in memory.
enum class TVxWaveStorage { Disk, Memory };

class TVxWave {
public:
    using TNotifyEvent = std::function<void(TVxWave& sender)>;
    /// Progress of a save: bytes written so far and in all; the handler sets `abort` to stop.
    using TProgressEvent
        = std::function<void(TVxWave& sender, std::int64_t bytesDone, std::int64_t bytesTotal, bool& abort)>;
    using TObserver = std::function<void(TVxWave& wave)>;
    /// Free bytes on the disk of `folder` (as DiskFreeBytes); -1 for unknown, which never blocks a
    /// write.
    using TDiskFreeQuery = std::function<std::int64_t(const std::string& folder)>;

    static constexpr int kDefaultIOBufferSize = 32768;
    static constexpr int kMinIOBufferSize = 8192;
    static constexpr int kMaxIOBufferSize = TVxFileStream::kMaxBufferSize;
    /// Bytes that must stay free on the disk beyond the I/O buffer and the block being written.
    static constexpr std::int64_t kDiskReserve = 10240;

    /// No file, TimeFormat tfSample, FileMustExist true, IOBufferSize 32768, positions 0.
    explicit TVxWave(TVxWaveStorage storage = TVxWaveStorage::Disk);
    /// Closes the file (finishing one being written) and frees the record.
    virtual ~TVxWave();
    TVxWave(const TVxWave&) = delete;
    TVxWave& operator=(const TVxWave&) = delete;

    /// Takes over `source`'s settings, file (or memory image), range, cut list (a reference) and
    /// fades, as one change. Memory waves copy the image; a disk wave loads `source`'s file name.
    virtual void Assign(const TVxWave& source);
    /// A new empty wave of this wave's own class and storage kind, for a private copy made with
    /// Assign that reads the file as this wave does (a descendant that decodes compressed files
    /// makes one that decodes them too). Every descendant overrides it. Main thread.
    virtual std::unique_ptr<TVxWave> NewOfSameKind() const;

    /// Progress of SaveToFile, on the saving thread.
    TProgressEvent OnProgress;
    /// After every change (new record, range, cut list, time format), unless updates are locked.
    TNotifyEvent OnChange;

    // ---- properties (main thread) ----

    TVxTimeFormats TimeFormat() const noexcept { return m_timeFormat; }
    void SetTimeFormat(TVxTimeFormats format);
    /// When false, a name of a file that does not exist is accepted (a wave about to be created).
    bool FileMustExist() const noexcept { return m_fileMustExist; }
    void SetFileMustExist(bool mustExist) noexcept { m_fileMustExist = mustExist; }
    /// Full (absolute) file name; empty for none.
    const std::string& FileName() const noexcept { return m_fileName; }
    /// Loads the file `name` (see the class notes): the same file with an unchanged size does
    /// nothing; an empty name closes the wave. EVxWaveError "Invalid wave file..." for an existing
    /// file that is not a wave, "Error reading wave file" for other failures (the wave keeps its
    /// previous file).
    virtual void SetFileName(const std::string& name);

    /// wBitsPerSample; 0 without format.
    int BitLength() const;
    /// mStereo for two channels, else mMono.
    TVxMode Mode() const;
    /// wFormatTag; 0 without format.
    int FormatTag() const;
    /// The format tag name; "Unknown" without format.
    std::string FormatString() const;
    /// Frames per second; 11025 without format.
    int SampleRate() const;
    /// Bytes of the whole file; 0 without record.
    std::int32_t FileSize() const;
    /// The record's sample count in the time format; 0 without record.
    std::int32_t DataSize() const;
    /// Bytes of the file buffer, kMinIOBufferSize .. kMaxIOBufferSize (values outside are held at
    /// the ends); takes effect the next time the file is opened.
    int IOBufferSize() const noexcept { return m_ioBufferSize; }
    void SetIOBufferSize(int bytes) noexcept;

    bool IsMemoryWave() const noexcept { return m_storage == TVxWaveStorage::Memory; }
    /// True when a record is loaded.
    bool HasRecord() const noexcept { return m_info != nullptr; }
    /// True when a record with at least one byte of audio is loaded.
    bool HasData() const noexcept;
    /// True between OpenFile (or CreateFile, OpenFileForWriting) and CloseFile.
    bool Opened() const noexcept { return m_opened; }
    /// True while the file is open for writing.
    bool Writing() const noexcept;
    /// The format of the audio ReadData delivers (the record's format here); null without record.
    virtual const TVxWaveFormat* PWaveFormat() const;
    /// The record, owned by the wave; null without one.
    TVxWaveIOInfo* IOInfo() const noexcept { return m_info.get(); }

    // ---- memory waves (main thread) ----

    /// Memory wave: copies the whole stream as the new image and parses it; "Error reading wave
    /// file" when it is not a usable wave (the old image stays). A disk wave raises "Invalid param
    /// passed!".
    virtual void LoadFromStream(std::istream& stream);
    /// Memory wave: writes the image unchanged (nothing without one). A disk wave raises "Invalid
    /// param passed!".
    virtual void SaveToStream(std::ostream& stream) const;
    /// True when a form file stores the image as the binary property "Data": a memory wave whose
    /// image holds audio.
    bool StoresDataProperty() const noexcept;

    // ---- range and position (main thread; see the threads note) ----

    /// Play position in the time format; -1 without record.
    std::int32_t Position() const;
    /// Positions at play position `value` (time format). While open the position is held to the
    /// play list and the file is positioned: EVxWaveError "Error seeking file position" when that
    /// fails. Without record, or while closed, the value is only stored.
    virtual void SetPosition(std::int32_t value);
    /// Play position in frames, whatever the time format; SetPositionFrames is SetPosition in frames.
    std::int32_t PositionFrames() const noexcept { return m_position; }
    // audio thread: no allocation (a loop restarts the wave with it)
    void SetPositionFrames(std::int32_t frames);
    /// Start of the playable range in the time format, held to 0 .. EndPos; -1 without record.
    std::int32_t StartPos() const;
    void SetStartPos(std::int32_t value);
    /// End of the playable range in the time format, held to StartPos .. sample count; -1 without
    /// record.
    std::int32_t EndPos() const;
    void SetEndPos(std::int32_t value);
    /// Start and end of the playable range in logical frames, whatever the time format.
    std::int32_t StartFrame() const noexcept { return m_start; }
    std::int32_t EndFrame() const noexcept { return m_end; }

    /// Bytes still to read from the play list (while open).
    std::int32_t BytesLeft() const noexcept { return m_bytesLeft; }
    /// Bytes of the whole play list.
    std::int32_t PlayBytes() const noexcept { return m_playBytes; }
    /// Frames of the whole play list (end - start for an empty play list).
    std::int32_t PlayFrames() const noexcept;
    /// The segments played, in logical frames and in bytes; rebuilt after every change of the
    /// range, the cut list or the file.
    const TVxCutList& PlayList() const noexcept { return m_playList; }

    /// The regions left out of playback, sorted by start; not owned (null for none). The owner
    /// keeps the list alive while set and calls CutListChanged after editing it.
    TVxCutList* CutList() const noexcept { return m_cutList; }
    virtual void SetCutList(TVxCutList* cutList);
    /// Rebuilds the play list after the cut list changed.
    void CutListChanged();

    /// Fades applied while reading (8- and 16-bit PCM; positions in bytes of the play list); owned,
    /// null for none.
    TVxFadeList* FadeList() const noexcept { return m_fadeList.get(); }
    void SetFadeList(std::unique_ptr<TVxFadeList> fadeList);
    /// Exchanges the fade list with `fadeList` as it is (no positioning, nothing freed): the
    /// thread reading the wave adopts a list the main thread built (VxShared.h) and hands the old
    /// one back to be freed there.
    // audio thread: no allocation
    void SwapFadeList(std::unique_ptr<TVxFadeList>& fadeList) noexcept { m_fadeList.swap(fadeList); }
    /// When true no fade is applied. Changing it while open raises "Change to property while file
    /// was open".
    bool FadesOff() const noexcept { return m_fadesOff; }
    void SetFadesOff(bool off);

    // ---- reading and writing ----

    /// Opens the record's file for reading, sets the buffer, rebuilds the play list, calls
    /// PositionHook(false) and positions at the current position. EVxWaveError "Unable to open wave
    /// file" (also without record), "Unable to setup file IO buffer", "Error seeking file position".
    /// A file open for writing stays as it is.
    virtual void OpenFile();
    /// Closes the file; a file that was written is finished (headers rewritten) and the range
    /// becomes all of its audio. Position and bytes left become 0. False when finishing a written
    /// file failed. Throws only what a change observer throws.
    virtual bool CloseFile();
    /// Reads up to `bytes` bytes of the play list into `buffer` and applies the fades; returns the
    /// bytes read (0 at the end, or while not open). With fades the read is held to whole frames.
    // audio thread: no allocation, no blocking beyond the file read
    std::int32_t ReadData(void* buffer, std::int32_t bytes);
    /// Writes the play list (range, cuts and fades applied) to the new wave file `name` (see the
    /// class notes). Calls OnProgress after every block of about one second, after running the
    /// main-thread executor's pending calls when called on the main thread (they must not change
    /// or free this wave). The wave is closed afterwards. Saved over the wave's own file (the same
    /// file by device and inode), the wave becomes the saved file: its whole audio is the range, and
    /// its cut list (emptied, though its owner's) and fade list (dropped) no longer apply, since
    /// their work is in the file now. EVxWaveError "Invalid param passed!"
    /// without record or name, "Saving was aborted" when OnProgress aborted, otherwise "Unable to
    /// save wave file" (also when the disk would keep less than IOBufferSize + block + 10240 bytes
    /// free).
    void SaveToFile(const std::string& name);
    /// Creates the wave file `name` in `format` (an existing file of that name is deleted) and
    /// keeps it open for WriteData. EVxWaveError "Can't write to MemoryWave", "Unable to create
    /// wave file", "Unable to setup file IO buffer".
    void CreateFile(const std::string& name, const TVxWaveFormat& format);
    /// Opens the loaded file for writing at the current play position, so that WriteData writes
    /// over the audio from there on and past its end (the data grows only beyond its old end).
    /// EVxWaveError "Can't write to MemoryWave", "Unable to open wave file", "Unable to setup file
    /// IO buffer".
    void OpenFileForWriting();
    /// Adopts `info` (for example one made by CreateWaveIOInfo); null drops the record.
    /// EVxWaveError "Can't write to MemoryWave" for a memory wave.
    void SetIOInfo(TVxWaveIOInfoPtr info);
    /// Appends `bytes` bytes to the file open for writing; returns the bytes written, or -1 when
    /// nothing is open for writing or the write failed. "Can't write to MemoryWave" for a memory
    /// wave.
    // audio thread: no allocation
    std::int32_t WriteData(const void* buffer, std::int32_t bytes);
    /// Brings the sizes in the headers of the file open for writing up to date with the audio
    /// written so far (UpdateWaveSizes), so that the file opens with that audio even if it is never
    /// closed. False when nothing is open for writing or the write failed.
    // audio thread: no allocation
    bool UpdateFileSizes();

    // ---- change notification (main thread) ----

    /// Registers an observer told after every change; returns its id. An observer may remove
    /// itself while being told.
    int AddObserver(TObserver observer);
    void RemoveObserver(int id);
    /// Locks change notification; the change made meanwhile is delivered once by the last EndUpdate.
    void BeginUpdate() noexcept { ++m_updateCount; }
    void EndUpdate();

    /// Replaces the free-space test of SaveToFile and of recording (for media that report free
    /// space in their own way, and for tests); an empty query restores DiskFreeBytes.
    void SetDiskFreeQuery(TDiskFreeQuery query) { m_diskFree = std::move(query); }
    /// True when the disk of `folder` can take `bytes` more bytes and still keep IOBufferSize +
    /// kDiskReserve bytes free (or when its free space is unknown).
    bool DiskHasRoom(const std::string& folder, std::int64_t bytes) const;

    // ---- conversions and hooks for descendants ----

    /// Frames -> bytes of the delivered format (rounded up to a block); 0 without format.
    virtual std::int32_t SamplesToBytes(std::int32_t frames) const;
    /// Bytes -> frames of the delivered format; 0 without format.
    virtual std::int32_t BytesToSamples(std::int32_t bytes) const;
    /// Frames -> time format units; 0 without format.
    virtual std::int32_t SamplesToTimeFormat(std::int32_t frames) const;
    /// Time format units -> frames; 0 without format.
    virtual std::int32_t TimeFormatToSamples(std::int32_t value) const;
    /// Logical frame -> file frame and back (the identity here).
    virtual std::int32_t LogicalToFileFrame(std::int32_t frame) const { return frame; }
    virtual std::int32_t FileToLogicalFrame(std::int32_t frame) const { return frame; }
    /// Called with true after every positioning while open, with false after opening and when a
    /// chain starts the wave. Empty here.
    virtual void PositionHook(bool afterPositioning) { (void)afterPositioning; }
    /// Called after a loop restarted the wave, and when a chain is reset. Empty here.
    virtual void RewindHook() { }

protected:
    /// Reads raw bytes of the file at its position (ReadWave): the bytes read, or -1 for none.
    // audio thread: no allocation
    virtual std::int32_t ReadRaw(std::uint8_t* buffer, std::int32_t bytes);
    /// Positions the open file at logical frame `frame`; false when the seek failed.
    // audio thread: no allocation
    virtual bool SeekFile(std::int32_t frame);
    /// Called after a new record was adopted (or dropped), before the change is notified.
    virtual void WaveLoaded() { }
    /// Notifies a change (or remembers it while updates are locked).
    void Changed();

private:
    void AdoptRecord(TVxWaveIOInfoPtr info, std::string fileName, std::vector<std::uint8_t> image = {});
    void LoadDiskFile(const std::string& fullName);
    void LoadMemoryFile(const std::string& fullName);
    void LoadImage(std::vector<std::uint8_t> image, std::string fileName);
    void DropRecord(std::string fileName);
    bool IsSameUnchangedFile(const std::string& fullName) const;
    void RebuildPlayList();
    void AddPlaySegment(std::int64_t start, std::int64_t length);
    void BuildPlayListWithCuts(std::int32_t start, std::int32_t end);
    void RangeChanged();
    bool FindPlaySegment(std::int32_t frames, std::int32_t& index, std::int32_t& offset) const;
    bool FadesActive() const noexcept;
    std::int32_t ReadPlayList(std::uint8_t* buffer, std::int32_t bytes);
    void SaveThroughTempFile(const std::string& target);
    void BecomeSavedFile();
    void WriteSaveFile(TVxWaveIOInfo& out, const std::string& folder, TVxEarlyWriteBack& writeBack);
    void ResetReadState() noexcept;

    TVxWaveStorage m_storage;
    std::vector<std::uint8_t> m_image; ///< the memory wave's RIFF image (the record reads it)
    TVxWaveIOInfoPtr m_info;
    std::string m_fileName;
    bool m_fileMustExist = true;
    int m_ioBufferSize = kDefaultIOBufferSize;
    TVxTimeFormats m_timeFormat = TVxTimeFormats::tfSample;
    std::int32_t m_start = 0; ///< logical frames
    std::int32_t m_end = 0; ///< logical frames
    std::int32_t m_position = 0; ///< play frames
    std::int32_t m_bytesLeft = 0;
    std::int32_t m_playBytes = 0;
    TVxCutList* m_cutList = nullptr; // not owned
    TVxCutList m_playList;
    std::int32_t m_segment = -1;
    std::int32_t m_segmentBytesLeft = 0;
    bool m_opened = false;
    int m_updateCount = 0;
    bool m_changePending = false;
    std::unique_ptr<TVxFadeList> m_fadeList;
    bool m_fadesOff = false;
    std::vector<std::pair<int, TObserver>> m_observers;
    int m_nextObserverId = 1;
    TDiskFreeQuery m_diskFree;
};

/// The chain component that plays a wave into a chain (source: no `Input`) or records the chain's
/// audio into a wave file (sink: an `Input` is connected).
///
/// Source: Open opens the wave if it holds data and remembers its position, Start positions it
/// there, each pull delivers the play list (looping as the buffer asks); a disabled or not started
/// component delivers silence. Sink: Open creates the wave's file in the input's format (or, with
/// OverwriteExisting false and a wave holding data in the same format, continues it from the
/// wave's position); each pushed buffer is written and passed on; when the disk would keep less
/// than IOBufferSize + buffer + 10240 bytes free, or a write fails, the component closes itself
/// and the file stays valid. Close finishes the file (flushed to the disk); a new take that got no
/// audio gets 4 bytes of silence, a continued one keeps its audio as it was. While recording, the
/// file's data and RIFF sizes are brought up to date with the audio written at least every half
/// second, so a take cut short by a crash opens (here and in other programs) with all but its last
/// moments.
///
/// Threads: lifecycle and properties on the main thread; buffers on the thread driving the chain.
/// The file is guarded by a lock of the component. A sink whose write fails on a worker writes
/// nothing more and posts its close to the main thread (TVxPostedEvents), so the
/// component's state, the wave and its change events are only ever changed there and OnClose fires
/// once, whether the posted close or the main thread's own Stop and Close comes first. OnOpen,
/// OnClose, OnChange and OnChanged run on the main thread (GlobalSynchronize); OnLooping runs on
/// the thread driving the chain and must not block.
class TVxWaveFile : public TVxDSPComponent {
public:
    using TNotifyEvent = std::function<void(TVxWaveFile& sender)>;

    explicit TVxWaveFile(std::string name = {});
    ~TVxWaveFile() override;

    /// The owned wave.
    TVxWave& Wave() noexcept { return *m_wave; }
    const TVxWave& Wave() const noexcept { return *m_wave; }
    /// Copies `wave` into the owned wave (TVxWave::Assign).
    void SetWave(const TVxWave& wave) { m_wave->Assign(wave); }

    TNotifyEvent OnOpen;
    TNotifyEvent OnClose;
    /// Before and after the component follows a change of its wave.
    TNotifyEvent OnChange;
    TNotifyEvent OnChanged;
    /// A pull wrapped round to the start of the wave.
    TNotifyEvent OnLooping;

    /// When false a source delivers silence and a sink writes nothing. Any thread.
    bool Enabled() const noexcept { return m_enabled.load(std::memory_order_relaxed); }
    void SetEnabled(bool enabled) noexcept { m_enabled.store(enabled, std::memory_order_relaxed); }
    /// When false, a sink continues the wave's existing file instead of replacing it.
    bool OverwriteExisting() const noexcept { return m_overwriteExisting; }
    void SetOverwriteExisting(bool overwrite) noexcept { m_overwriteExisting = overwrite; }
    /// The byte of silence of the component's format: 128 for 8-bit PCM, 0 otherwise.
    std::uint8_t SilenceByte() const noexcept { return m_silence; }

    /// EVxWaveError from the wave when its file cannot be created or opened (the component stays
    /// closed).
    void Open() override;
    void Close() override;
    void Start() override;
    void Stop() override;
    void Reset() override;

    // audio thread: no allocation; the sink's write and free-space test are file system calls
    void BufferReady(TVxWaveBuffer& buffer) override;
    // audio thread: no allocation
    void BufferLoad(TVxWaveBuffer& buffer, bool& moreBuffers) override;

protected:
    /// For descendants that own a wave of a derived class.
    TVxWaveFile(std::unique_ptr<TVxWave> wave, std::string name);
    void ChangePWaveFormat(const TVxWaveFormat& format) override;

private:
    void OpenSink();
    void OpenSource();
    void CloseWaveLocked();
    void WriteBuffer(std::span<const std::uint8_t> data);
    bool KeepSizesCurrent();
    void EndFailedTake();
    void CloseFailedTake();
    void WaveChanged();
    void FireOnMainThread(const TNotifyEvent& event);
    void LoadFromWave(TVxWaveBuffer& buffer, bool& moreBuffers);
    void WrapOrEnd(TVxWaveBuffer& buffer, bool& moreBuffers);

    std::unique_ptr<TVxWave> m_wave;
    int m_observerId = 0;
    std::atomic<bool> m_enabled { true };
    bool m_overwriteExisting = true;
    std::uint8_t m_silence = 0;
    bool m_recording = false; ///< the wave's file is open for writing by this sink
    std::int64_t m_bytesWritten = 0;
    std::int32_t m_savedPosition = 0; ///< play frames, remembered at Open
    std::string m_recordFolder; ///< folder of the take, for the free-space test
    bool m_writeFailed = false; ///< a write of this take failed; its close is on its way
    /// When the take's header sizes were last brought up to date with its audio.
    std::chrono::steady_clock::time_point m_sizesUpdated;
    std::mutex m_fileLock; ///< guards the wave's file and the recording state above
    TVxPostedEvents m_mainThreadCalls; ///< the close of a failed take, handed to the main thread
};

} // namespace vx
