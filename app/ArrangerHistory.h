#pragma once
// Undo and redo for the arrangement: every change the user makes to tracks, samples, fades,
// envelopes, groups and the marker list, by a command or by the mouse, can be taken back and
// made again.
//
// Design notes
// - A step is the arrangement as a project document (LoadSave.h) before the change. The project
//   document is the one description of an arrangement that is known to be complete (a save writes
//   everything a load needs), so an undo gives back exactly what was there: N changes then N undos
//   save byte-identical to the project before them, missing samples included.
// - The program calls Commit after every user action (a command, a dialog's OK, the end of a mouse
//   drag). Commit compares the arrangement with the state it recorded last and records a step only
//   when the arrangement changed. A drag therefore becomes one step however many moves it made,
//   and a change that no Commit followed at once still lands in the next step rather than being
//   lost to undo.
// - What is looked at, not edited, is no step of its own and is kept as it is by undo and redo:
//   the locator, the loop markers A and B, edit mode, the drawing and snapping switches and the
//   selection of samples. The selection is restored with the step it belongs to, since the
//   samples themselves are made anew.
// - Undo and redo rebuild the samples from their files' headers; they read, and never write, any
//   file. The program refuses them while audio is playing, recording or merging (the engine reads
//   the samples then) and while a sample hangs on the mouse.
// - The history keeps the state that was saved last, so that the project's modified state follows
//   undo and redo: undoing back to the saved state makes the project unmodified again.
//
// Threads: the main thread, like the arrangement.

#include "arranger/VxArrang.h"

#include <cstddef>
#include <deque>
#include <string>

namespace vx {

class TArrangerHistory {
public:
    /// How many steps are kept by default; the oldest goes when a new one comes on a full history.
    static constexpr std::size_t kDefaultSteps = 200;

    explicit TArrangerHistory(std::size_t maxSteps = kDefaultSteps);

    /// Forgets every step and takes `arranger` as the saved, unmodified state (after New and Open).
    void Reset(const TVxArranger& arranger);
    /// Records a step when `arranger` differs from the state recorded last in anything but what is
    /// only looked at (see above). Returns true when a step was recorded; a new step clears redo.
    bool Commit(const TVxArranger& arranger);
    /// Takes what the program itself changed (display data linked after peaks were built) into the
    /// state recorded last, without a step; an unmodified project stays unmodified. Commit first,
    /// so that no change of the user's is taken in with it.
    void Absorb(const TVxArranger& arranger);
    /// Takes `arranger` as the saved state (after a successful save); the steps stay.
    void MarkSaved(const TVxArranger& arranger);

    bool CanUndo() const noexcept { return !m_undo.empty(); }
    bool CanRedo() const noexcept { return !m_redo.empty(); }
    std::size_t UndoCount() const noexcept { return m_undo.size(); }

    /// Puts the arrangement back as it was before the last step (first committing a change made
    /// since the last Commit, so that it can be redone). Sample files are looked for as a project
    /// in `projectFolder` looks for them. Returns false, with nothing changed, when there is
    /// nothing to undo.
    bool Undo(TVxArranger& arranger, const std::string& projectFolder);
    /// Makes the last undone step again. Returns false when there is nothing to redo.
    bool Redo(TVxArranger& arranger, const std::string& projectFolder);

    /// True when the arrangement recorded last differs from the saved state.
    bool Modified() const noexcept { return m_current.content != m_savedContent; }

private:
    struct TState {
        std::string text; ///< the whole project document
        std::string content; ///< the same without what is only looked at
    };
    static TState Capture(const TVxArranger& arranger);
    void Restore(TVxArranger& arranger, const std::string& text, const std::string& projectFolder);
    void Push(std::deque<std::string>& steps, std::string text);
    /// Restores the newest step of `from`, the state recorded last going onto `to`.
    void Step(std::deque<std::string>& from, std::deque<std::string>& to, TVxArranger& arranger,
        const std::string& projectFolder);

    std::size_t m_maxSteps;
    // The steps keep only their documents: what is compared is the state recorded last, and a
    // second copy per step would double the memory of a long history of a large project.
    std::deque<std::string> m_undo; ///< newest at the back
    std::deque<std::string> m_redo; ///< newest at the back
    TState m_current; ///< the state recorded last
    std::string m_savedContent;
};

} // namespace vx
