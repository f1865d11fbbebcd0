#pragma once
// The prompt of the desktop program: message boxes and file dialogs of Qt.
//
// Threads: the GUI thread.

#include "app/Prompt.h"

#include <QString>
#include <QWidget>

namespace vx {

/// A TFileDialog filter ("Wave-Files (*.wav)|*.wav|...") as Qt's name filters ("Wave-Files (*.wav);;...").
QString QtNameFilters(const std::string& filter);

class TQtPrompt final : public TPrompt {
public:
    /// Boxes and dialogs are shown over `parent` (may be null, and may be changed later).
    explicit TQtPrompt(QWidget* parent = nullptr)
        : m_parent(parent)
    {
    }
    void SetParent(QWidget* parent) { m_parent = parent; }

    TPromptAnswer Ask(TPromptKind kind, const std::string& text, TPromptButtons buttons) override;
    std::optional<std::string> OpenFileName(const TFileDialog& dialog) override;
    std::optional<std::string> SaveFileName(const TFileDialog& dialog) override;

private:
    std::optional<std::string> RunDialog(const TFileDialog& dialog, bool save);

    QWidget* m_parent;
    QString m_folder; ///< the folder of the last file chosen
};

} // namespace vx
