/*
 * Keeps the steps in a deque, newest at the back: Push drops the front step once 50 are held, Pop
 * takes from the back, and ReferencedFiles collects the file names of kind-7 steps.
 */
#include "cutter/CutterUndo.h"

#include <utility>

namespace vx {

void TCutterUndoStack::Push(TCutterUndoRecord record)
{
    if (Suppressed())
        return;
    if (m_records.size() >= kMaxSteps)
        m_records.pop_front();
    m_records.push_back(std::move(record));
}

std::optional<TCutterUndoRecord> TCutterUndoStack::Pop()
{
    if (m_records.empty())
        return std::nullopt;
    TCutterUndoRecord record = std::move(m_records.back());
    m_records.pop_back();
    return record;
}

std::set<std::string> TCutterUndoStack::ReferencedFiles() const
{
    std::set<std::string> files;
    for (const TCutterUndoRecord& record : m_records)
        if (record.kind == TCutterUndoKind::Document)
            files.insert(record.document.fileName);
    return files;
}

} // namespace vx
