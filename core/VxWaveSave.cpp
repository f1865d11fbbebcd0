// TVxWave::SaveToFile: what the play list delivers (range, cuts and fades applied) written to a
// new wave file that replaces its target only when it is complete (VxSafeFile.h). The class is
// declared in VxWave.h.

#include "core/VxMainThread.h"
#include "core/VxSafeFile.h"
#include "core/VxWave.h"

#include <algorithm>
#include <vector>

namespace vx {

namespace {

/// Largest block SaveToFile moves at once (about one second of audio, but never more than this).
constexpr std::int32_t kMaxSaveBlock = 4 << 20;

/// Lets the main thread's pending calls run during a long operation on the main thread (what the
/// message loop would have done); does nothing on any other thread.
void RunPendingMainThreadCalls()
{
    if (TVxMainExecutor* executor = MainExecutor(); executor && executor->IsMainThread())
        executor->ProcessPending();
}

} // namespace

void TVxWave::SaveToFile(const std::string& name)
{
    if (!m_info || !PWaveFormat() || name.empty())
        RaiseWaveError(kWaveErrInvalidParam);
    const std::string target = ExpandWaveFileName(name);
    const bool overOwnFile = !IsMemoryWave() && IsSameFile(target, m_fileName);
    try {
        SaveThroughTempFile(target);
    } catch (const EVxWaveError& error) {
        CloseFile();
        if (error.TextNumber() == kLibraryTextBase + kWaveErrSaveAborted)
            throw;
        RaiseWaveError(kWaveErrSave);
    } catch (...) {
        CloseFile();
        throw;
    }
    CloseFile();
    if (overOwnFile)
        BecomeSavedFile();
}

void TVxWave::BecomeSavedFile()
{
    // The record must describe the file now under its name, not the one replaced; the cuts and
    // fades are in that file now, and applying them again would cut and shape the audio twice.
    BeginUpdate();
    try {
        if (m_cutList)
            m_cutList->Clear();
        m_fadeList.reset();
        LoadDiskFile(m_fileName);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TVxWave::SaveThroughTempFile(const std::string& target)
{
    TVxSafeFile file(target);
    if (!file.IsOpen())
        RaiseWaveError(kWaveErrSave);
    SetPositionFrames(0);
    OpenFile();
    TVxWaveIOInfoPtr out; // declared after `file`: closed before the temporary file is removed
    if (CreateWaveIOInfo(out, *PWaveFormat()) != kWaveIOOk
        || CopyWaveInfoLists(out.get(), m_info.get()) != kWaveIOOk)
        RaiseWaveError(kWaveErrSave);
    out->bufferSize = m_ioBufferSize;
    if (CreateWaveFile(out.get(), file.TempName()) != kWaveIOOk)
        RaiseWaveError(kWaveErrSave);
    TVxEarlyWriteBack writeBack(file.TempName());
    WriteSaveFile(*out, WaveFolder(file.TempName()), writeBack);
    if (CloseWave(out.get()) != kWaveIOOk)
        RaiseWaveError(kWaveErrSave);
    out.reset();
    // A saved or exported wave is work the user would lose: on the disk before it takes the name.
    if (!file.Commit(TVxFileSync::Durable))
        RaiseWaveError(kWaveErrSave);
}

void TVxWave::WriteSaveFile(TVxWaveIOInfo& out, const std::string& folder, TVxEarlyWriteBack& writeBack)
{
    const TWaveFormatEx& format = PWaveFormat()->Header();
    const std::int32_t align = std::max<std::int32_t>(format.nBlockAlign, 1);
    const std::int32_t second
        = static_cast<std::int32_t>(std::min<std::uint32_t>(format.nAvgBytesPerSec, kMaxSaveBlock));
    const std::int32_t block = std::max(align, second / align * align);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(block));
    const std::int64_t total = m_bytesLeft;
    std::int64_t done = 0;
    while (done < total) {
        const auto want = static_cast<std::int32_t>(std::min<std::int64_t>(block, total - done));
        const std::int32_t got = ReadData(buffer.data(), want);
        if (got <= 0 || !DiskHasRoom(folder, got) || WriteWave(&out, buffer.data(), got) != got)
            RaiseWaveError(kWaveErrSave);
        done += got;
        writeBack.Written(done);
        RunPendingMainThreadCalls();
        bool abort = false;
        if (OnProgress)
            OnProgress(*this, done, total, abort);
        if (abort)
            RaiseWaveError(kWaveErrSaveAborted);
    }
}

} // namespace vx
