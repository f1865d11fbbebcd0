/*
 * Tests TCutterDocument: opening a wave, edits recorded on an undo stack, render jobs that write
 * new audio into temporary files in a cache folder, exports, region files and handing edits back
 * to a sample. The fixture points the XDG cache into its temporary folder and writes a 2000-frame
 * 8000 Hz 16-bit mono ramp in which frame i holds i + 1. RampValues(a, b) therefore lists frames a
 * - 1 .. b - 1. Render jobs begin with a Start call and run through Step or RunToEnd. Their result
 * is read from LastOutcome and LastError, and from the cache folder's temporary files.
 */
#include "cutter/CutterDocument.h"

#include "arranger/VxSample.h"
#include "core/VxSafeFile.h"
#include "core/VxUserFiles.h"
#include "cutter/RegionFile.h"
#include "tests/cutter/CutterTestSupport.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vx {
namespace {

using test::RampValues;
using test::Samples;

constexpr int kFrames = 2000;
constexpr int kRate = 8000;

std::vector<std::int16_t> Join(std::vector<std::int16_t> a, const std::vector<std::int16_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Builds a visible marker in the default colour at a frame offset.
TVxMarker Marker(std::int32_t offset, std::int32_t id = 0, std::int32_t next = 0)
{
    TVxMarker marker;
    marker.ID = id;
    marker.Offset = offset;
    marker.NextID = next;
    marker.Visible = true;
    marker.Color = kMarkerColor;
    return marker;
}

class CutterDocument : public testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("XDG_CACHE_HOME", m_dir.File("xdg").c_str(), 1);
        // The cache folder must exist before the document is built on it.
        std::filesystem::create_directories(m_cache);
        m_wave = m_dir.File("take.wav");
        test::WriteBytes(m_wave, test::SimpleWave(16, 1, kRate, test::Ramp16(kFrames, 1)));
        m_document = std::make_unique<TCutterDocument>(m_cache);
        m_document->OpenFile(m_wave);
    }

    /// The temporary files of this process in the cache folder.
    std::vector<std::string> TempFiles() const
    {
        std::vector<std::string> names;
        for (const std::string& name : test::FileNamesIn(m_cache)) {
            long pid = 0;
            if (IsTempFileName(name, pid))
                names.push_back(name);
        }
        return names;
    }

    TCutterDocument& Doc() { return *m_document; }

    test::TempDir m_dir;
    std::string m_cache = m_dir.File("cache");
    std::string m_wave;
    std::unique_ptr<TCutterDocument> m_document;
};

TEST_F(CutterDocument, OpensAWaveWithItsWholeSpanAFlatEnvelopeAndNothingModified)
{
    EXPECT_TRUE(Doc().Loaded());
    EXPECT_EQ(Doc().DataSize(), kFrames);
    EXPECT_EQ(Doc().StartPos(), 0);
    EXPECT_EQ(Doc().EndPos(), kFrames);
    // A new document's envelope is flat: two points at 16384, at frame 0 and at the end.
    EXPECT_EQ(Doc().Lists().envelope, (TCutterPoints { { 0, 16384 }, { kFrames, 16384 } }));
    EXPECT_FALSE(Doc().Modified());
    EXPECT_FALSE(Doc().SaveQuestionNeeded());
    EXPECT_TRUE(Doc().UndoStack().Empty());
}

// Selecting points and setting the envelope's range leave Modified unset but still call OnChange.
// Moving a point's volume sets Modified.
TEST_F(CutterDocument, SelectingEnvelopePointsOrSettingItsRangesIsNoEditButChangingAVolumeIs)
{
    int changes = 0;
    Doc().OnChange = [&changes] { ++changes; };
    Doc().Envelope().Points().SetSelected(0, true);
    Doc().Envelope().SetRange(0, kFrames, 0, 32768, 16384);
    Doc().Envelope().Points().SelectAll(false);
    EXPECT_FALSE(Doc().Modified());
    EXPECT_GT(changes, 0) << "the panels still learn of the selection";
    Doc().Envelope().Points().SetPoint(1, kFrames, 8192);
    EXPECT_TRUE(Doc().Modified());
}

TEST_F(CutterDocument, StatusTextsNameTheFileRateBitsModeAndLength)
{
    const TCutterStatusTexts texts = CutterStatusTexts(Doc().Wave());
    // The shown file name is upper-cased.
    EXPECT_NE(texts.fileName.find("/TAKE.WAV"), std::string::npos) << texts.fileName;
    EXPECT_EQ(texts.rate, "8.000 Hz");
    EXPECT_EQ(texts.bits, "16 Bit");
    EXPECT_EQ(texts.mode, "Mono");
    // 2000 frames at 8000 Hz is 0.25 s.
    EXPECT_EQ(texts.length, "0:00.250") << "2000 frames at 8000 Hz";
    EXPECT_TRUE(Doc().IsCurrentFile(m_wave));
}

TEST_F(CutterDocument, TakesTheEnvelopeFromFadesByTheirEndValuesAndInnerPoints)
{
    // The first fade's value moves to frame 0 and the last fade's value to the length; inner fades
    // stay. A single fade gives the flat default envelope.
    EXPECT_EQ(EnvelopeFromFades({ { 10, 100 }, { 500, 200 }, { 900, 300 } }, 1000),
        (TCutterPoints { { 0, 100 }, { 500, 200 }, { 1000, 300 } }));
    EXPECT_EQ(EnvelopeFromFades({ { 10, 100 } }, 1000), (TCutterPoints { { 0, 16384 }, { 1000, 16384 } }));
}

TEST_F(CutterDocument, UndoingEveryKindOfStepRestoresTheStateAndModifiedOfItsTime)
{
    std::vector<TCutterSnapshot> before;
    std::vector<bool> modified;
    // Records the snapshot and Modified before each edit, so each undo can be checked against the
    // state of its time.
    const auto step = [&](auto&& edit) {
        before.push_back(Doc().Snapshot());
        modified.push_back(Doc().Modified());
        edit();
    };
    step([&] {
        Doc().SetLocator(100);
        // The argument is one pixel in frames; SetAAndBStayOnePixelApart shows A held at B less 10
        // with 10 as the pixel.
        Doc().SetStartMarker(10);
    });
    step([&] {
        Doc().SetLocator(1900);
        Doc().SetEndMarker(10);
    });
    step([&] {
        // This step records its own undo before SetSpan.
        Doc().RecordUndo(TCutterUndoKind::Span);
        Doc().SetSpan(200, 1800);
    });
    step([&] { Doc().AddMarker(Marker(500)); });
    step([&] {
        TVxMarker moved = Doc().Markers().Items(0);
        moved.Offset = 600;
        moved.Name = "edited";
        Doc().EditMarker(0, moved);
    });
    step([&] { Doc().DeleteMarker(0); });
    step([&] { Doc().EditEnvelope([](TVxEnvelope& envelope) { envelope.Points().Add(1000, 8192); }); });
    step([&] { EXPECT_TRUE(Doc().SkipSelection(300, 400)); });
    // 350 .. 380 lies inside the 300 .. 400 cut, and skipping it removes that cut.
    step([&] { EXPECT_TRUE(Doc().SkipSelection(350, 380)); });
    // Nine steps, nine records; the count would differ if any edit recorded no step or recorded
    // two.
    ASSERT_EQ(Doc().UndoStack().Count(), before.size())
        << "every edit recorded one step, Edit Marker included";
    EXPECT_TRUE(Doc().Modified());
    EXPECT_EQ(Doc().StartPos(), 200);
    EXPECT_TRUE(Doc().Lists().cuts.empty()) << "skipping inside a cut removes it";
    // Undoes in reverse order. The play position is copied over before comparing, so it is left
    // out of the check.
    for (std::size_t i = before.size(); i-- > 0;) {
        Doc().Undo();
        TCutterSnapshot now = Doc().Snapshot();
        now.position = before[i].position;
        EXPECT_EQ(now, before[i]) << "after undoing step " << i + 1;
        EXPECT_EQ(Doc().Modified(), modified[i]) << "after undoing step " << i + 1;
    }
    try {
        Doc().Undo();
        ADD_FAILURE() << "undo on an empty stack";
    } catch (const EVxCutterError& error) {
        EXPECT_STREQ(error.what(), "No undo available !");
    }
}

TEST_F(CutterDocument, SetAAndBStayOnePixelApart)
{
    // With the span 0 .. 1000 and a 10-frame pixel, A asked for at 995 is held at 1000 - 10 = 990.
    // B asked for at 0 is held at A + 10 with A at 990, which is 1000.
    Doc().SetSpan(0, 1000);
    Doc().SetLocator(995);
    Doc().SetStartMarker(10);
    EXPECT_EQ(Doc().StartPos(), 990) << "A at most B less one pixel";
    Doc().SetLocator(0);
    Doc().SetEndMarker(10);
    EXPECT_EQ(Doc().EndPos(), 1000) << "B at least A plus one pixel";
}

TEST_F(CutterDocument, FiftyOneStepsKeepTheLastFifty)
{
    for (int i = 0; i < 51; ++i)
        Doc().AddMarker(Marker(10 * i));
    // 51 steps keep 50. The oldest kept record is the state before the second marker, holding one
    // marker.
    ASSERT_EQ(Doc().UndoStack().Count(), 50u);
    EXPECT_EQ(Doc().UndoStack().Records().front().lists.markers.size(), 1u)
        << "the step before the 2nd marker";
}

TEST_F(CutterDocument, EditMenuRulesAsATable)
{
    // Base state: a loaded 1000-frame document and an 800-frame clip of the same rate, on an
    // 800-pixel screen.
    TCutterMenuState base;
    base.loaded = true;
    base.dataSize = 1000;
    base.clipLoaded = true;
    base.clipLength = 800;
    base.clipRate = base.documentRate = 44100;
    base.screenWidth = 800;
    struct TCase {
        const char* name;
        std::function<void(TCutterMenuState&)> change;
        TCutterMenuEnabling expected;
    };
    // Builds the expected flags with only the listed members set.
    const auto on = [](std::initializer_list<bool TCutterMenuEnabling::*> items) {
        TCutterMenuEnabling enabling;
        for (auto item : items)
            enabling.*item = true;
        return enabling;
    };
    using E = TCutterMenuEnabling;
    // The whole file selected, 0 .. 1000, allows copy only. A clip of another rate cannot be
    // pasted. A clip of 799 frames is narrower than the 800-pixel screen, so it cannot become a
    // new document. While busy, every item is off.
    const std::vector<TCase> cases {
        { "no selection", [](TCutterMenuState&) {}, on({ &E::paste, &E::pasteAsNew, &E::selectAll }) },
        { "a selection inside the file",
            [](TCutterMenuState& s) {
                s.selStart = 10;
                s.selEnd = 20;
            },
            on({ &E::copy, &E::cut, &E::del, &E::trim, &E::skipSelection, &E::paste, &E::pasteAsNew,
                &E::selectAll }) },
        { "the whole file selected: copy only", [](TCutterMenuState& s) { s.selEnd = 1000; },
            on({ &E::copy, &E::paste, &E::pasteAsNew, &E::selectAll }) },
        { "a selection starting in a cut shows skip checked",
            [](TCutterMenuState& s) {
                s.selStart = 10;
                s.selEnd = 20;
                s.selectionInCut = true;
            },
            on({ &E::copy, &E::cut, &E::del, &E::trim, &E::skipSelection, &E::skipChecked, &E::paste,
                &E::pasteAsNew, &E::selectAll }) },
        { "undo steps", [](TCutterMenuState& s) { s.undoAvailable = true; },
            on({ &E::undo, &E::resetUndo, &E::paste, &E::pasteAsNew, &E::selectAll }) },
        { "a clip of another rate cannot be pasted", [](TCutterMenuState& s) { s.clipRate = 22050; },
            on({ &E::pasteAsNew, &E::selectAll }) },
        { "a clip narrower than the screen is no new document",
            [](TCutterMenuState& s) { s.clipLength = 799; }, on({ &E::paste, &E::selectAll }) },
        { "no document", [](TCutterMenuState& s) { s.loaded = false; }, on({ &E::pasteAsNew }) },
        { "busy: nothing", [](TCutterMenuState& s) { s.busy = true; }, on({}) },
    };
    for (const TCase& c : cases) {
        // Each case starts from a fresh copy of the base, so changes do not carry over between
        // cases.
        TCutterMenuState state = base;
        c.change(state);
        EXPECT_EQ(CutterMenuEnabling(state), c.expected) << c.name;
    }
}

TEST_F(CutterDocument, DeleteRendersTheFramesAroundTheRangeAndUndoReopensTheOldFile)
{
    Doc().AddMarker(Marker(50));
    Doc().AddMarker(Marker(150));
    Doc().AddMarker(Marker(300));
    Doc().SetModified(false);
    // Deletes frames 100 .. 299 with a 100-frame screen. The marker at 150 goes, and the one at
    // 300 moves to 100.
    Doc().StartDelete(100, 300, 100);
    ASSERT_TRUE(Doc().Busy());
    Doc().RunToEnd();
    ASSERT_EQ(Doc().LastOutcome(), TCutterRenderJob::TOutcome::Done) << Doc().LastError();
    EXPECT_TRUE(Doc().IsTemporary());
    EXPECT_EQ(Samples(Doc().FileName()), Join(RampValues(1, 100), RampValues(301, kFrames)));
    EXPECT_EQ(Doc().DataSize(), kFrames - 200);
    ASSERT_EQ(Doc().Markers().Count(), 2);
    EXPECT_EQ(Doc().Markers().Items(1).Offset, 100) << "the marker on the first frame after the range stays";
    EXPECT_TRUE(Doc().Modified());
    // The rendered file is the one temporary file.
    EXPECT_EQ(TempFiles().size(), 1u);

    // Undo reopens the original file with its three markers and its Modified flag of that time.
    // The temporary file, no longer referenced, is deleted.
    Doc().Undo();
    EXPECT_EQ(Doc().FileName(), std::filesystem::absolute(m_wave).string());
    EXPECT_EQ(Doc().Markers().Count(), 3);
    EXPECT_FALSE(Doc().Modified()) << "the flag of the moment the step was taken";
    EXPECT_TRUE(TempFiles().empty()) << "the undone file is referenced no more";
}

TEST_F(CutterDocument, DestructiveEditsWriteExactlyTheFramesTheyKeep)
{
    Doc().StartCopy(10, 20); // the clip: frames 10 .. 19, holding 11 .. 20
    Doc().RunToEnd();
    struct TCase {
        const char* name;
        std::function<void(TCutterDocument&)> edit;
        std::vector<std::int16_t> expected;
    };
    // Trim keeps only the range; paste inserts the clip's values 11 .. 20 at the frame given.
    const std::vector<TCase> cases {
        { "delete from the start", [](TCutterDocument& d) { d.StartDelete(0, 100, 10); },
            RampValues(101, kFrames) },
        { "delete in the middle", [](TCutterDocument& d) { d.StartDelete(500, 700, 10); },
            Join(RampValues(1, 500), RampValues(701, kFrames)) },
        { "delete to the end", [](TCutterDocument& d) { d.StartDelete(1900, kFrames, 10); },
            RampValues(1, 1900) },
        { "trim at the start", [](TCutterDocument& d) { d.StartTrim(0, 50, 10); }, RampValues(1, 50) },
        { "trim at the end", [](TCutterDocument& d) { d.StartTrim(1950, kFrames, 10); },
            RampValues(1951, kFrames) },
        { "paste at the start", [](TCutterDocument& d) { d.StartPaste(0); },
            Join(RampValues(11, 20), RampValues(1, kFrames)) },
        { "paste in the middle", [](TCutterDocument& d) { d.StartPaste(1000); },
            Join(Join(RampValues(1, 1000), RampValues(11, 20)), RampValues(1001, kFrames)) },
        { "paste at the end", [](TCutterDocument& d) { d.StartPaste(kFrames); },
            Join(RampValues(1, kFrames), RampValues(11, 20)) },
    };
    for (const TCase& c : cases) {
        // Each case reopens the original, so the edits do not build on one another.
        Doc().OpenFile(m_wave);
        c.edit(Doc());
        Doc().RunToEnd();
        ASSERT_EQ(Doc().LastOutcome(), TCutterRenderJob::TOutcome::Done)
            << c.name << ": " << Doc().LastError();
        EXPECT_EQ(Samples(Doc().FileName()), c.expected) << c.name;
        // The span's end follows the new length.
        EXPECT_EQ(Doc().EndPos(), static_cast<std::int32_t>(c.expected.size())) << c.name;
    }
}

TEST_F(CutterDocument, UndoingSeveralDestructiveEditsRestoresFilesListsAndModified)
{
    Doc().StartCopy(10, 20);
    Doc().RunToEnd();
    Doc().AddMarker(Marker(150));
    Doc().SkipSelection(600, 650);
    // Modified is cleared after a marker and a cut are set up, so each undo must bring back false.
    Doc().SetModified(false);
    struct TState {
        std::vector<std::int16_t> audio;
        TCutterSnapshot snapshot;
        bool modified;
    };
    std::vector<TState> before;
    const std::vector<std::function<void()>> edits {
        [&] { Doc().StartDelete(100, 200, 10); },
        [&] { Doc().StartPaste(50); },
        [&] { Doc().StartTrim(0, 1500, 10); },
    };
    for (const auto& edit : edits) {
        before.push_back({ Samples(Doc().FileName()), Doc().Snapshot(), Doc().Modified() });
        edit();
        Doc().RunToEnd();
        ASSERT_EQ(Doc().LastOutcome(), TCutterRenderJob::TOutcome::Done) << Doc().LastError();
    }
    // Each of the three renders left its own temporary file.
    EXPECT_EQ(TempFiles().size(), 3u);
    for (std::size_t i = edits.size(); i-- > 0;) {
        Doc().Undo();
        EXPECT_EQ(Samples(Doc().FileName()), before[i].audio) << "undo of edit " << i + 1;
        EXPECT_EQ(Doc().Snapshot(), before[i].snapshot) << "undo of edit " << i + 1;
        EXPECT_EQ(Doc().Modified(), before[i].modified) << "undo of edit " << i + 1;
        // Each undo deletes the temporary file it leaves, so i files remain after undoing edit i +
        // 1.
        EXPECT_EQ(TempFiles().size(), i) << "the undone file goes at once";
    }
}

TEST_F(CutterDocument, TemporaryFilesOfEndedProcessesAreRemovedAtStart)
{
    // The child exits at once and is reaped, so its pid belongs to no running process. A temporary
    // file named with it counts as stale.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    const std::string stale = m_cache + "/cut." + std::to_string(child) + ".abcdef.tmp";
    test::WriteBytes(stale, { 1 });
    Doc().StartDelete(0, 10, 10);
    Doc().RunToEnd();
    const std::string ours = Doc().FileName();
    // Building a second document on the same cache removes the stale file. The file of this
    // running process stays.
    TCutterDocument another(m_cache);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(ours)) << "a running Cutter's file stays";
}

TEST_F(CutterDocument, TrimKeepsTheRangesFramesAndBringsTheCutsAlong)
{
    // Trimming to 400 .. 999 moves the skipped 500 .. 600 to start at frame 100 of the new file.
    // The span ends at 600.
    Doc().SkipSelection(500, 600);
    Doc().StartTrim(400, 1000, 100);
    Doc().RunToEnd();
    ASSERT_EQ(Doc().LastOutcome(), TCutterRenderJob::TOutcome::Done) << Doc().LastError();
    EXPECT_EQ(Samples(Doc().FileName()), RampValues(401, 1000));
    EXPECT_EQ(Doc().Lists().cuts, (TCutterCuts { { 100, 0, 100, 0, 0 } }));
    EXPECT_EQ(Doc().EndPos(), 600);
}

TEST_F(CutterDocument, ARemainderNarrowerThanTheScreenIsRefused)
{
    try {
        // Removing 1500 of 2000 frames leaves 500, fewer than the 800 pixels. The delete is
        // refused before any rendering, so nothing is busy and no file appears.
        Doc().StartDelete(0, 1500, 800);
        ADD_FAILURE() << "no refusal";
    } catch (const EVxCutterError& error) {
        EXPECT_STREQ(error.what(), "The remaining file must contain at least 800 samples");
    }
    EXPECT_FALSE(Doc().Busy());
    EXPECT_TRUE(TempFiles().empty());
}

TEST_F(CutterDocument, CancelAndAFullDiskLeaveNoFileAndTheDocumentAsItWas)
{
    const TCutterSnapshot before = Doc().Snapshot();
    Doc().StartDelete(100, 300, 100);
    // Step(1000) returns false while the job is unfinished. After Cancel, the next Step finishes
    // it as Cancelled with no error text.
    EXPECT_FALSE(Doc().Step(1000));
    Doc().Cancel();
    EXPECT_TRUE(Doc().Step());
    EXPECT_EQ(Doc().LastOutcome(), TCutterRenderJob::TOutcome::Cancelled);
    EXPECT_EQ(Doc().LastError(), "");
    EXPECT_EQ(Doc().Snapshot(), before);
    EXPECT_TRUE(TempFiles().empty());

    // A constant 50000 bytes free makes the delete fail. The snapshot, temporary files and undo
    // stack stay as they were.
    Doc().SetDiskFreeQuery([](const std::string&) { return std::int64_t { 50000 }; });
    Doc().StartDelete(100, 300, 100);
    Doc().RunToEnd();
    EXPECT_EQ(Doc().LastOutcome(), TCutterRenderJob::TOutcome::Failed);
    EXPECT_EQ(Doc().LastError(), "Unable to write to file, disk full ?");
    EXPECT_EQ(Doc().Snapshot(), before);
    EXPECT_TRUE(TempFiles().empty());
    EXPECT_TRUE(Doc().UndoStack().Empty());
}

TEST_F(CutterDocument, ASecondCommandWhileRenderingIsIgnored)
{
    Doc().StartDelete(100, 300, 100);
    // While the delete renders, the trim and the marker are ignored. The result removes 200 frames
    // and adds no marker.
    Doc().StartTrim(0, 1000, 100);
    Doc().AddMarker(Marker(5));
    EXPECT_EQ(Doc().Caption(), "Deleting...");
    Doc().RunToEnd();
    EXPECT_EQ(Doc().DataSize(), kFrames - 200);
    EXPECT_EQ(Doc().Markers().Count(), 0);
}

TEST_F(CutterDocument, TemporaryFilesLiveExactlyAsLongAsSomethingRefersToThem)
{
    // 52 renders: the stack keeps 50 steps, and 51 files remain.
    for (int i = 0; i < 52; ++i) {
        Doc().StartDelete(0, 1, 10);
        Doc().RunToEnd();
        ASSERT_EQ(Doc().LastOutcome(), TCutterRenderJob::TOutcome::Done);
    }
    EXPECT_EQ(Doc().UndoStack().Count(), 50u);
    EXPECT_EQ(TempFiles().size(), 51u) << "the current file and the 50 files the steps would reopen";
    // ResetUndo drops the files only steps referred to. Destroying the document drops the current
    // file too.
    Doc().ResetUndo();
    EXPECT_EQ(TempFiles().size(), 1u);
    m_document.reset();
    EXPECT_TRUE(TempFiles().empty());
}

TEST_F(CutterDocument, CopyAndPasteInsertTheClipsFramesAndMarkers)
{
    Doc().AddMarker(Marker(150));
    // The copy covers the marker at 150, which lies at 50 within the clip.
    Doc().StartCopy(100, 200);
    Doc().RunToEnd();
    ASSERT_EQ(Doc().LastOutcome(), TCutterRenderJob::TOutcome::Done) << Doc().LastError();
    ASSERT_TRUE(Doc().Clip().Loaded());
    EXPECT_EQ(Samples(m_cache + "/clip.tmp"), RampValues(101, 200));
    EXPECT_TRUE(TempFiles().empty()) << "the copy became the clip";

    Doc().StartPaste(1000);
    Doc().RunToEnd();
    ASSERT_EQ(Doc().LastOutcome(), TCutterRenderJob::TOutcome::Done) << Doc().LastError();
    EXPECT_EQ(Samples(Doc().FileName()),
        Join(Join(RampValues(1, 1000), RampValues(101, 200)), RampValues(1001, kFrames)));
    ASSERT_EQ(Doc().Markers().Count(), 2);
    // The pasted marker lands at 1000 + 50 with an ID of its own; the original marker stays at
    // 150.
    EXPECT_EQ(Doc().Markers().Items(1).Offset, 1050);
    EXPECT_NE(Doc().Markers().Items(1).ID, Doc().Markers().Items(0).ID);

    // Paste as new opens the clip as an unmodified document with no markers and no undo steps.
    Doc().StartPasteAsNew();
    Doc().RunToEnd();
    EXPECT_EQ(Samples(Doc().FileName()), RampValues(101, 200));
    EXPECT_EQ(Doc().Markers().Count(), 0);
    EXPECT_TRUE(Doc().UndoStack().Empty());
    EXPECT_FALSE(Doc().Modified());
}

TEST_F(CutterDocument, PastingAClipOfAnotherLayoutConvertsItToTheDocumentsFormat)
{
    test::Bytes clip;
    // 8-bit wave samples are unsigned with 128 as silence, so 128 + k is k, which scales to k *
    // 256 in 16 bits.
    for (int k = 0; k < 20; ++k)
        clip.push_back(static_cast<std::uint8_t>(128 + k));
    test::WriteBytes(m_cache + "/clip.tmp", test::SimpleWave(8, 1, kRate, clip));
    Doc().StartPaste(0);
    Doc().RunToEnd();
    ASSERT_EQ(Doc().LastOutcome(), TCutterRenderJob::TOutcome::Done) << Doc().LastError();
    std::vector<std::int16_t> expected;
    for (int k = 0; k < 20; ++k)
        expected.push_back(static_cast<std::int16_t>(k * 256));
    EXPECT_EQ(Samples(Doc().FileName()), Join(expected, RampValues(1, kFrames)))
        << "8-bit mono into 16-bit mono";
}

TEST_F(CutterDocument, CutCopiesToTheClipAndThenDeletes)
{
    Doc().StartCut(100, 200, 10);
    // A cut first copies, as the caption shows, and then deletes. It records one undo step.
    EXPECT_EQ(Doc().Caption(), "Copy...");
    Doc().RunToEnd();
    ASSERT_EQ(Doc().LastOutcome(), TCutterRenderJob::TOutcome::Done) << Doc().LastError();
    EXPECT_EQ(Samples(m_cache + "/clip.tmp"), RampValues(101, 200));
    EXPECT_EQ(Samples(Doc().FileName()), Join(RampValues(1, 100), RampValues(201, kFrames)));
    EXPECT_EQ(Doc().UndoStack().Count(), 1u);
    // Cutting all but 5 frames with a 10-frame screen is refused before the copy starts.
    EXPECT_THROW(Doc().StartCut(0, Doc().DataSize() - 5, 10), EVxCutterError) << "checked before the copy";
    EXPECT_FALSE(Doc().Busy());
}

TEST_F(CutterDocument, TheClipIsAlwaysTheCacheFileWhateverItsRegionFileNames)
{
    const std::string other = m_dir.File("other.wav");
    test::WriteBytes(other, test::SimpleWave(16, 1, kRate, test::Ramp16(50, 1, 7)));
    const auto otherBytes = test::ReadBytes(other);
    test::WriteBytes(m_cache + "/clip.tmp", test::SimpleWave(16, 1, kRate, test::Ramp16(100, 1)));
    // The clip's region file names other.wav and puts a marker at 99999. The clip still reads
    // clip.tmp, 100 frames, with the marker held at 100.
    const std::string region = "[General]\nValidate=Tapedeck Region-File\nVersion=1.00\n[Sample]\nFileName="
        + other + "\nStartPos=0\nEndPos=50\nNumFades=0\nNumMarkers=1\n[Marker_0]\nID=1\nOffset=99999\n";
    test::WriteBytes(m_cache + "/clipcut.tmp", test::Bytes(region.begin(), region.end()));
    ASSERT_TRUE(Doc().Clip().Loaded());
    EXPECT_EQ(Doc().Clip().Wave().FileName(), std::filesystem::absolute(m_cache + "/clip.tmp").string());
    EXPECT_EQ(Doc().Clip().Length(), 100);
    ASSERT_EQ(Doc().Clip().Lists().markers.size(), 1u);
    EXPECT_EQ(Doc().Clip().Lists().markers[0].Offset, 100) << "held to the clip's length";
    Doc().StartCopy(0, 10);
    Doc().RunToEnd();
    // Copying replaces the clip without touching the file the region names.
    EXPECT_EQ(test::ReadBytes(other), otherBytes);
}

TEST_F(CutterDocument, ExportsRefuseTheOpenFileFilesInUseTheClipAndTemporaryFiles)
{
    const std::string used = m_dir.File("used.wav");
    test::WriteBytes(used, test::SimpleWave(16, 1, kRate, test::Ramp16(10, 1)));
    const std::string link = m_dir.File("link.wav");
    // A hard link is the open file under another name.
    std::filesystem::create_hard_link(m_wave, link);
    // The in-use hook reports only used.wav.
    Doc().SetFileInUseTest([&](const std::string& file) { return IsSameFile(file, used); });
    Doc().StartCopy(0, 10);
    Doc().RunToEnd();
    const auto waveBytes = test::ReadBytes(m_wave);
    const auto usedBytes = test::ReadBytes(used);
    for (const std::string& target : { link, used, m_cache + "/clip.tmp" }) {
        EXPECT_EQ(Doc().RefusalFor(target), "You can't overwrite a open file !") << target;
        EXPECT_THROW(Doc().StartExportFile(target), EVxCutterError) << target;
        EXPECT_THROW(Doc().StartExportSelection(target, 0, 10), EVxCutterError) << target;
    }
    // A region save to used.cut would write its audio to used.wav, so it is refused too.
    EXPECT_THROW(Doc().SaveAsRegion(m_dir.File("used.cut")), EVxCutterError)
        << "its audio would replace used.wav";
    EXPECT_FALSE(Doc().Busy());
    EXPECT_EQ(test::ReadBytes(m_wave), waveBytes);
    EXPECT_EQ(test::ReadBytes(used), usedBytes);
    Doc().StartDelete(0, 100, 10);
    Doc().RunToEnd();
    // After a delete, both the temporary file and the original are refused, since undo would
    // reopen the original.
    EXPECT_EQ(Doc().RefusalFor(Doc().FileName()), "You can't overwrite a open file !");
    EXPECT_EQ(Doc().RefusalFor(m_wave), "You can't overwrite a open file !") << "undo would reopen it";
}

TEST_F(CutterDocument, ExportFileWritesTheSpanThroughTheCutsAndExportSelectionTheRawSelection)
{
    // Span 100 .. 1100 with 200 .. 300 skipped exports frames 100 .. 199 and 300 .. 1099.
    Doc().SetSpan(100, 1100);
    Doc().SkipSelection(200, 300);
    const std::string exported = m_dir.File("export.wav");
    Doc().StartExportFile(exported);
    Doc().RunToEnd();
    ASSERT_EQ(Doc().LastOutcome(), TCutterRenderJob::TOutcome::Done) << Doc().LastError();
    EXPECT_EQ(Samples(exported), Join(RampValues(101, 200), RampValues(301, 1100)));

    const std::string selection = m_dir.File("selection.wav");
    Doc().StartExportSelection(selection, 150, 350);
    Doc().RunToEnd();
    EXPECT_EQ(Samples(selection), RampValues(151, 350)) << "without the cut list";

    const std::string region = m_dir.File("selection.cut");
    // For a permanent file, a region export writes only the region. It names the document's file
    // with the raw selection and no cuts, so no job starts.
    Doc().StartExportSelection(region, 150, 350);
    EXPECT_FALSE(Doc().Busy()) << "a region of a permanent file needs no audio";
    TVxRegionData data;
    ASSERT_TRUE(ReadRegionFile(data, region));
    EXPECT_EQ(data.FileName, Doc().FileName());
    EXPECT_EQ(data.StartPos, 150);
    EXPECT_EQ(data.EndPos, 350);
    EXPECT_EQ(data.Cuts.Count(), 0);
}

TEST_F(CutterDocument, ExportFileWritesWhatTheCommandLineExportOfTheSavedRegionWrites)
{
    Doc().SetSpan(50, 1900);
    Doc().SkipSelection(300, 420);
    Doc().EditEnvelope([](TVxEnvelope& envelope) { envelope.Points().Add(1000, 4000); });
    const std::string region = m_dir.File("shaped.cut");
    Doc().SaveAsRegion(region);
    const std::string ours = m_dir.File("ours.wav");
    Doc().StartExportFile(ours);
    Doc().RunToEnd();
    ASSERT_EQ(Doc().LastOutcome(), TCutterRenderJob::TOutcome::Done) << Doc().LastError();
    const std::string theirs = m_dir.File("theirs.wav");
    const test::CommandResult result = test::RunOnFiles(TAPEDECK_CLI, "export", { region, theirs });
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::vector<std::int16_t> exported = Samples(ours);
    // 1900 - 50 - 120 = 1730 frames: the span less the skipped selection.
    EXPECT_EQ(exported.size(), std::size_t { 1900 - 50 - 120 });
    EXPECT_EQ(exported, Samples(theirs));
}

TEST_F(CutterDocument, ExportSelectionOfATemporaryDocumentWritesTheAudioItsRegionNeeds)
{
    Doc().StartDelete(0, 100, 10);
    Doc().RunToEnd();
    const std::string region = m_dir.File("part.cut");
    // The document is temporary after the delete. The region therefore needs audio: frames 10 ..
    // 59 of the current file, the original's 110 .. 159, are written to part.wav beside part.cut.
    Doc().StartExportSelection(region, 10, 60);
    Doc().RunToEnd();
    ASSERT_EQ(Doc().LastOutcome(), TCutterRenderJob::TOutcome::Done) << Doc().LastError();
    TVxRegionData data;
    ASSERT_TRUE(ReadRegionFile(data, region));
    EXPECT_EQ(data.FileName, std::filesystem::absolute(m_dir.File("part.wav")).string());
    EXPECT_EQ(Samples(data.FileName), RampValues(111, 160));
    EXPECT_EQ(data.EndPos, 50);
}

TEST_F(CutterDocument, SaveAsRegionMakesTheCopyTheDocumentAndClearsModifiedAndUndo)
{
    Doc().AddMarker(Marker(42));
    Doc().SkipSelection(10, 20);
    const std::string region = m_dir.File("saved.cut");
    EXPECT_FALSE(TCutterDocument::RegionTargetsExist(region));
    // The audio goes to saved.wav beside saved.cut, byte for byte the original, with the cuts and
    // markers kept in the region. The saved file becomes the document.
    Doc().SaveAsRegion(region);
    EXPECT_EQ(Doc().FileName(), std::filesystem::absolute(m_dir.File("saved.wav")).string());
    EXPECT_EQ(test::ReadBytes(Doc().FileName()), test::ReadBytes(m_wave));
    EXPECT_FALSE(Doc().Modified());
    EXPECT_TRUE(Doc().UndoStack().Empty());
    const TCutterSnapshot saved = Doc().Snapshot();
    TCutterDocument reopened(m_cache);
    reopened.OpenRegion(region);
    EXPECT_EQ(reopened.Lists(), saved.lists);
    try {
        // Opening a wave as a region file raises.
        reopened.OpenRegion(m_wave);
        ADD_FAILURE() << "a wave is no region file";
    } catch (const EVxCutterError& error) {
        EXPECT_STREQ(error.what(), "Unable to load region file !");
    }
}

TEST_F(CutterDocument, HandsEditsBackOnlyForTheSamplesOwnFile)
{
    TVxSample sample;
    sample.SetFileName(m_wave);
    Doc().OpenSample(sample);
    // With nothing changed, there is nothing to hand back.
    EXPECT_EQ(Doc().HandBack(sample).action, TCutterHandBack::TAction::Nothing) << "nothing changed";

    Doc().SkipSelection(100, 200);
    Doc().AddMarker(Marker(700));
    TCutterHandBack handBack = Doc().HandBack(sample);
    ASSERT_EQ(handBack.action, TCutterHandBack::TAction::ApplyLists);
    ApplyHandBack(handBack, sample);
    EXPECT_EQ(sample.Cuts().Count(), 1);
    EXPECT_EQ(sample.Markers().Count(), 1);
    EXPECT_EQ(sample.FileName(), std::filesystem::absolute(m_wave).string());

    Doc().StartDelete(0, 100, 10);
    Doc().RunToEnd();
    handBack = Doc().HandBack(sample);
    // After a delete, the lists describe the temporary file, not the sample's, so the user must
    // save or discard.
    EXPECT_EQ(handBack.action, TCutterHandBack::TAction::AskSaveOrDiscard)
        << "the lists describe another file";
    const std::string kept = m_dir.File("kept.wav");
    // Saving to kept.wav makes it the document's file and frees the temporary file. The sample
    // then points at kept.wav, 1900 frames long.
    handBack = Doc().SaveForHandBack(kept);
    ASSERT_EQ(handBack.action, TCutterHandBack::TAction::ReplaceFile);
    EXPECT_EQ(handBack.fileName, std::filesystem::absolute(kept).string());
    EXPECT_TRUE(TempFiles().empty()) << "the temporary file is referenced no more";
    ApplyHandBack(handBack, sample);
    EXPECT_EQ(sample.FileName(), handBack.fileName);
    EXPECT_EQ(sample.DataSize(), kFrames - 100);
    EXPECT_EQ(Samples(m_wave), RampValues(1, kFrames)) << "the sample's old file is untouched";

    // Lists alone can be handed back again, since kept.wav is now the sample's file.
    Doc().SkipSelection(10, 20);
    EXPECT_EQ(Doc().HandBack(sample).action, TCutterHandBack::TAction::ApplyLists)
        << "kept.wav is its file now";
    const std::string region = m_dir.File("region.cut");
    Doc().SaveAsRegion(region);
    // After a region save the document's file is the region's audio, not the sample's. Saving it
    // hands back that same permanent file.
    ASSERT_EQ(Doc().HandBack(sample).action, TCutterHandBack::TAction::AskSaveOrDiscard);
    handBack = Doc().SaveForHandBack(Doc().FileName());
    EXPECT_EQ(handBack.action, TCutterHandBack::TAction::ReplaceFile) << "the region's own wave is permanent";
    EXPECT_EQ(
        handBack.fileName, TCutterDocument::RegionAudioName(std::filesystem::absolute(region).string()));
}

} // namespace
} // namespace vx
