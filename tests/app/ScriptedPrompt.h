#pragma once
// A prompt that answers from a script and records what it was asked: the tests' user.

#include "app/Prompt.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace vx::test {

class ScriptedPrompt final : public TPrompt {
public:
    /// Answers for the next questions, in order; when they run out a question answers Cancel (and
    /// an Ok box Ok).
    std::deque<TPromptAnswer> answers;
    /// Names for the next file dialogs, in order; nothing (or none left) cancels a dialog.
    std::deque<std::optional<std::string>> files;
    /// Every text shown, in order.
    std::vector<std::string> asked;
    /// Every file dialog shown (its filter).
    std::vector<std::string> dialogs;

    TPromptAnswer Ask(TPromptKind, const std::string& text, TPromptButtons buttons) override
    {
        asked.push_back(text);
        if (buttons == TPromptButtons::Ok)
            return TPromptAnswer::Ok;
        if (answers.empty())
            return TPromptAnswer::Cancel;
        const TPromptAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::optional<std::string> OpenFileName(const TFileDialog& dialog) override { return NextFile(dialog); }
    std::optional<std::string> SaveFileName(const TFileDialog& dialog) override { return NextFile(dialog); }

private:
    std::optional<std::string> NextFile(const TFileDialog& dialog)
    {
        dialogs.push_back(dialog.filter);
        if (files.empty())
            return std::nullopt;
        std::optional<std::string> file = files.front();
        files.pop_front();
        return file;
    }
};

} // namespace vx::test
