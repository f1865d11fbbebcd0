#pragma once
// The Cutter's undo stack: up to 50 steps, each holding what one kind of edit changed and whether
// the document was modified before it (undo restores that flag).
//
//   kind 1 StartPos  the old start of the active span (marker A)
//   kind 2 EndPos    the old end (marker B)
//   kind 3 Span      both (one step per drag of A or B)
//   kind 4 Markers   a copy of the marker list (add, edit, delete, drag, quick add)
//   kind 5 Envelope  a copy of the envelope points
//   kind 6 Cuts      a copy of the cut list (skip selection, cut drags)
//   kind 7 Document  the whole previous document: file, span, position and lists (destructive
//                    edits; undoing one reopens that file)
//
// The stack knows nothing of files: its owner asks which files the kind-7 steps still refer to
// (ReferencedFiles) to decide which temporary files may go.
//
// Threads: main thread only.
#include "cutter/CutterEdits.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>

namespace vx {

enum class TCutterUndoKind {
    StartPos = 1,
    EndPos = 2,
    Span = 3,
    Markers = 4,
    Envelope = 5,
    Cuts = 6,
    Document = 7
};

/// A document without its audio: what a kind-7 step restores.
struct TCutterSnapshot {
    std::string fileName;
    std::int32_t startPos = 0;
    std::int32_t endPos = 0;
    std::int32_t position = 0; ///< the locator, frames of the file
    TCutterLists lists;
    friend bool operator==(const TCutterSnapshot&, const TCutterSnapshot&) = default;
};

struct TCutterUndoRecord {
    TCutterUndoKind kind = TCutterUndoKind::StartPos;
    bool modified = false; ///< the document's Modified flag when the step was taken
    std::int32_t startPos = 0; ///< kinds 1 and 3
    std::int32_t endPos = 0; ///< kinds 2 and 3
    TCutterLists lists; ///< kind 4: markers, kind 5: envelope, kind 6: cuts
    TCutterSnapshot document; ///< kind 7
};

class TCutterUndoStack {
public:
    static constexpr std::size_t kMaxSteps = 50;

    /// Pushes a step; on a full stack the oldest step goes first. Ignored while Suppressed().
    void Push(TCutterUndoRecord record);
    /// Takes the newest step off the stack; nothing when it is empty.
    std::optional<TCutterUndoRecord> Pop();
    void Clear() noexcept { m_records.clear(); }
    bool Empty() const noexcept { return m_records.empty(); }
    std::size_t Count() const noexcept { return m_records.size(); }
    /// The steps, oldest first.
    const std::deque<TCutterUndoRecord>& Records() const noexcept { return m_records; }
    /// The files the kind-7 steps would reopen.
    std::set<std::string> ReferencedFiles() const;

    /// While suppressed (an undo or an open in progress) Push records nothing.
    bool Suppressed() const noexcept { return m_suppressed > 0; }
    /// Suppresses recording for its lifetime (nestable).
    class TSuppress {
    public:
        explicit TSuppress(TCutterUndoStack& stack) noexcept
            : m_stack(stack)
        {
            ++m_stack.m_suppressed;
        }
        ~TSuppress() { --m_stack.m_suppressed; }
        TSuppress(const TSuppress&) = delete;
        TSuppress& operator=(const TSuppress&) = delete;

    private:
        TCutterUndoStack& m_stack;
    };

private:
    std::deque<TCutterUndoRecord> m_records;
    int m_suppressed = 0;
};

} // namespace vx
