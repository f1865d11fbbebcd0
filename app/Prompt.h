#pragma once
// The one way the program asks the user something: message boxes and file dialogs. The windows
// and the project commands call a TPrompt; the desktop program answers through Qt's dialogs
// (QtPrompt.h), tests answer from a script. Texts are the system's own, passed unchanged.
//
// Threads: the main thread.

#include <optional>
#include <string>

namespace vx {

enum class TPromptKind {
    Error, ///< an error box (OK)
    Information, ///< an information box (OK)
    Confirmation, ///< a question
};

enum class TPromptButtons { Ok, YesNo, YesNoCancel };

enum class TPromptAnswer { Ok, Yes, No, Cancel };

/// A file dialog. `filter` is a list of "description|patterns" pairs joined by "|", patterns
/// separated by ";" ("Tapedeck Project Files(*.mff)|*.mff").
struct TFileDialog {
    std::string title;
    std::string filter;
    std::string defaultExtension; ///< added to a typed name without extension ("mff"); empty for none
    bool overwritePrompt = false; ///< a save dialog asks before choosing an existing file
};

class TPrompt {
public:
    virtual ~TPrompt() = default;
    /// Shows `text` and waits for an answer. A box closed without a button answers Cancel for
    /// YesNoCancel, No for YesNo, Ok for Ok.
    virtual TPromptAnswer Ask(TPromptKind kind, const std::string& text, TPromptButtons buttons) = 0;
    /// The file chosen to open (it exists), or nothing when the dialog was cancelled.
    virtual std::optional<std::string> OpenFileName(const TFileDialog& dialog) = 0;
    /// The file chosen to save to (its folder exists), or nothing when the dialog was cancelled.
    virtual std::optional<std::string> SaveFileName(const TFileDialog& dialog) = 0;

    /// Ask with Error and Ok.
    void ShowError(const std::string& text) { Ask(TPromptKind::Error, text, TPromptButtons::Ok); }
};

} // namespace vx
