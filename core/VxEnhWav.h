#pragma once
// The enhanced wave: a wave that reads any file the library understands as PCM and shapes it with
// a volume envelope that follows the audio across cuts, and its chain component.
//
// Design notes
// - What is read. A PCM file (8 or 16 bits) is delivered as it is. A compressed or wide wave file
//   (ADPCM, GSM 6.10, A-law, mu-law, float, 24/32-bit PCM, ...) is decoded by the codec layer
//   (VxACMSup) into 16-bit PCM: the raw bytes go into the conversion stream through a source
//   buffer of 4096 bytes. An MPEG audio file (".mp1", ".mp2", ".mp3") is decoded by the MPEG
//   decoder (VxMpegDec); its record is a headerless raw data file whose format has the tag
//   0x0050 (layers I, II) or 0x0055 (layer III). MPEG audio inside a RIFF wave (the same tags)
//   goes to the MPEG decoder too, which reads the whole "data" chunk: the block alignment such
//   files carry (576, or one frame's size) is no block size of their data, and their byte rate
//   is nominal at best. Only data the MPEG decoder refuses is left to the codec layer.
//   `PWaveFormat` is always what `ReadData` delivers (the presented PCM format); `FileFormat` is
//   the file's own.
// - Frames. One frame of a compressed file is one frame of its decoded PCM, so logical and file
//   frames stay the same. Block codecs whose blocks hold a fixed number of frames (ADPCM, GSM, all
//   PCM-like formats) count their frames exactly (blocks × frames per block) and land exactly on
//   the frame: the stream restarts at the block that holds it and the frames before it are decoded
//   and dropped. GSM's decoder carries state from block to block that never settles exactly, so
//   it restarts six blocks earlier and its samples come within about 1% of an unbroken decoding.
//   MPEG audio, in its own file or inside a RIFF wave, is counted (a scan of every frame at load)
//   and positioned sample-exactly by the MPEG decoder (gapless when the stream announces its
//   encoder delay and padding). Other formats are counted and positioned through the byte rate.
//   Decoded audio that would not fit 2^31 − 1 bytes of PCM is cut off there.
// - Envelope. The envelope list holds the volume curve in file frames (16384 = unity). When a
//   file that holds data is loaded it becomes the default envelope (16384 at frame 0 and at the
//   frame count). On opening the wave, on a chain start and after a change of range, cut list or
//   time format while open, the runtime fade list (TVxWave's fade list, positions in bytes of the
//   play list) is rebuilt from it along the play list, so that each play-list segment gets the
//   curve of its own stretch of the file: a point at each segment's first frame with the curve's
//   value there, the curve's own points inside the segment, a point at the segment's last frame
//   with the curve's value there, and a closing point of 0 at the end of the play list. Values are
//   never below 0. The runtime list is built only while TimeFormat is tfSample and the envelope
//   list is not empty; otherwise it is empty and nothing is shaped. Envelope edits take effect at
//   the next build: a playing chain is never changed under the thread that reads it.
// - The fade state (position, index, gains and the integer ramp in progress) lives in the runtime
//   fade list and carries from one read to the next, so the samples do not depend on how the reads
//   are cut.
// - Markers. The wave refers to a marker list that its owner keeps (the sample, the Cutter), as it
//   refers to the cut list; it copies the reference on Assign.
//
// Threads: as TVxWave. ReadData and SetPositionFrames run on the thread that drives a chain and
// allocate nothing (decoding included); everything else belongs to the main thread.
//
// Failures: EVxWaveError. An MPEG file that is not MPEG audio of at least two frames, or that
// yields no audio, raises "Invalid wave file..."; a decoder or conversion stream that cannot be
// opened raises "Unable to open wave file". A conversion that fails while reading ends the audio
// there (until the next positioning).

#include "core/VxEnvelp.h"
#include "core/VxFade.h"
#include "core/VxMpegDec.h"
#include "core/VxWave.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class TVxConversion;
class TVxMarkerList;

/// How an enhanced wave reads its file.
enum class TVxWaveDecoding {
    None, ///< no record
    PCM, ///< the file holds the library's PCM: delivered as it is
    Conversion, ///< decoded by the codec layer into 16-bit PCM
    Mpeg, ///< MPEG audio (a file or a RIFF wave's data), decoded by the MPEG decoder into 16-bit PCM
    Unreadable ///< a format the codec layer cannot decode: delivered as it is
};

class TVxEnhancedWave : public TVxWave {
public:
    /// Bytes of raw data handed to a conversion stream at once.
    static constexpr int kSourceBufferBytes = 4096;
    /// Unity gain of the envelope.
    static constexpr std::int32_t kUnityGain = 16384;

    explicit TVxEnhancedWave(TVxWaveStorage storage = TVxWaveStorage::Disk);
    ~TVxEnhancedWave() override;

    /// TVxWave::Assign, and from an enhanced wave also its envelope list and marker list reference.
    void Assign(const TVxWave& source) override;
    /// An empty enhanced wave of the same storage kind.
    std::unique_ptr<TVxWave> NewOfSameKind() const override;
    /// As TVxWave::SetFileName; a disk wave also accepts MPEG audio files (by the name's ending,
    /// unless the file is a RIFF wave). EVxWaveError "Invalid wave file..." for an MPEG file that
    /// is not MPEG audio of at least two frames or yields no audio, "Error reading wave file" for
    /// one that cannot be read.
    void SetFileName(const std::string& name) override;

    /// The PCM that ReadData delivers; the file's own format for PCM and for formats the codec
    /// layer cannot decode; null without record.
    const TVxWaveFormat* PWaveFormat() const override;
    /// The format of the file itself (for MPEG files the 0x0050/0x0055 record); null without record.
    const TVxWaveFormat* FileFormat() const;
    TVxWaveDecoding Decoding() const noexcept { return m_decoding; }
    /// True when the file's audio is decoded (codec layer or MPEG decoder).
    bool ConversionUsable() const noexcept;
    /// True while a decoder or conversion stream is open (between OpenFile and CloseFile).
    bool ConversionActive() const noexcept;

    // ---- envelope (main thread) ----

    /// The volume curve: position in file frames, value 16384 = unity; kept sorted by position.
    /// Editing it directly is allowed (for example TVxFadeList::Assign from a region file); it
    /// takes effect when the wave is next opened or started.
    const TVxFadeList& EnvelopeList() const noexcept { return m_envelope; }
    TVxFadeList& EnvelopeList() noexcept { return m_envelope; }
    /// Replaces the envelope list by the points of an envelope.
    void SetEnvelopePoints(const TVxEnvelopePointList& points);
    /// Two points of 16384, at frame 0 and at the frame count; empty without data.
    void SetDefaultEnvelope();
    /// Rebuilds the runtime fade list from the envelope list along the play list and positions its
    /// fade state at the current position (see the design notes). Called after opening, on a chain
    /// start and after every change while open; a descendant that shapes its audio in its own way
    /// overrides it to build its own list. Main thread, while no chain reads the wave.
    virtual void RebuildRuntimeFades();

    /// The marker list of the wave's owner; not owned, null for none.
    TVxMarkerList* MarkerList() const noexcept { return m_markerList; }
    void SetMarkerList(TVxMarkerList* markers) noexcept { m_markerList = markers; }

    // ---- reading ----

    /// Opens the decoder or conversion stream the file needs, then as TVxWave::OpenFile.
    /// EVxWaveError "Unable to open wave file" also when the decoder cannot be opened.
    void OpenFile() override;
    bool CloseFile() override;

    std::int32_t SamplesToBytes(std::int32_t frames) const override;
    std::int32_t BytesToSamples(std::int32_t bytes) const override;
    /// After opening and on a chain start (false): rebuilds the runtime fade list.
    void PositionHook(bool afterPositioning) override;

protected:
    // audio thread: no allocation
    std::int32_t ReadRaw(std::uint8_t* buffer, std::int32_t bytes) override;
    // audio thread: no allocation
    bool SeekFile(std::int32_t frame) override;
    void WaveLoaded() override;

    /// Clears the runtime fade list (made on first use) and lets `fill` add its points, as one
    /// change of the list; answers the list.
    TVxFadeList& ReplaceRuntimeFades(const std::function<void(TVxFadeList&)>& fill);

private:
    /// How the blocks of a compressed format map to frames.
    struct TBlockLayout {
        std::int32_t blockBytes = 1; ///< nBlockAlign
        std::int32_t framesPerBlock = 0; ///< 0: not fixed, positions follow the byte rate
        std::int32_t preRollBlocks = 0; ///< blocks decoded and dropped before the target's block
    };

    /// Where the MPEG stream lies in the record's file; `bytes` < 0: the whole file.
    struct TMpegSection {
        std::int64_t offset = 0;
        std::int64_t bytes = -1;
    };

    void LoadMpegFile(const std::string& fullName);
    void ClassifyRecord();
    bool ClassifyRiffMpeg();
    std::unique_ptr<TVxRiffStream> OpenRecordStream() const;
    std::unique_ptr<TVxMpegDecoder> OpenMpegDecoder() const;
    void CountFramesExactly();
    void SetRecordFrames(std::int32_t frames, double exactByteRate);
    std::int32_t MaxPresentedFrames() const noexcept;
    void OpenDecoding();
    void CloseDecoding() noexcept;
    void AddRuntimePoints(TVxFadeList& fades);
    std::int32_t EnvelopeValueAt(std::int32_t frame) const noexcept;
    void SortEnvelope();

    std::int32_t ReadConverted(std::uint8_t* buffer, std::int32_t bytes);
    std::int32_t Convert(std::uint8_t* buffer, std::int32_t bytes);
    std::int32_t TakeCarry(std::uint8_t* buffer, std::int32_t bytes) noexcept;
    bool SeekConverted(std::int32_t frame);
    bool SeekRecordBytes(std::int64_t offset);
    void SkipFrames(std::int64_t frames);

    TVxWaveDecoding m_decoding = TVxWaveDecoding::None;
    TVxWaveFormat m_pcmFormat;
    TBlockLayout m_layout;
    TMpegSection m_mpegSection;
    std::unique_ptr<TVxConversion> m_conversion;
    std::unique_ptr<TVxMpegDecoder> m_mpeg;
    bool m_conversionFailed = false;
    std::vector<std::uint8_t> m_scratch; ///< decoded frames dropped while positioning
    std::array<std::uint8_t, 64> m_carry {}; ///< rest of a frame cut by the end of a read
    std::int32_t m_carryBegin = 0;
    std::int32_t m_carryEnd = 0;
    TVxFadeList m_envelope;
    TVxMarkerList* m_markerList = nullptr; // not owned
};

/// The wave file component of an enhanced wave, with the envelope whose points shape it.
///
/// `Envelope := e` stops observing the old envelope, sets e's ranges (positions 0 .. the wave's
/// DataSize, values 0 .. 32768, default 16384) when the wave holds data, and rebuilds the wave's
/// envelope list from e's points; every later change of e rebuilds it again, and an envelope that
/// is destroyed clears the property. Main thread.
class TVxEnhancedWaveFile : public TVxWaveFile {
public:
    explicit TVxEnhancedWaveFile(std::string name = {});
    ~TVxEnhancedWaveFile() override;

    TVxEnhancedWave& EnhancedWave() noexcept;
    const TVxEnhancedWave& EnhancedWave() const noexcept;

    /// Not owned; null for none.
    TVxEnvelope* Envelope() const noexcept { return m_envelope; }
    void SetEnvelope(TVxEnvelope* envelope);

    /// As TVxWaveFile::Open. A sink that would continue a decoded (compressed or MPEG) file raises
    /// EVxWaveError "Unable to open wave file": PCM written into it would corrupt it.
    void Open() override;

private:
    void DetachEnvelope() noexcept;
    void EnvelopeNotified(TVxEnvelope& envelope, TVxEnvelopeNotification notification);

    TVxEnvelope* m_envelope = nullptr; // not owned
    int m_envelopeObserver = 0;
};

} // namespace vx
