#pragma once
// The comments window: the project's notes, free text saved with the project (its own section of
// the project file, beside the window's place and size). The text is the window's until the
// project is saved or another one opened: the main window collects it then and sets it after a
// load or New.
//
// Threads: the GUI thread.

#include <QWidget>
#include <string>

class QPlainTextEdit;

namespace vx {

class TCommentsForm final : public QWidget {
    Q_OBJECT
public:
    explicit TCommentsForm(QWidget* parent = nullptr);

    std::string Text() const;
    void SetText(const std::string& text);
    QPlainTextEdit& Editor() { return *m_editor; }

private:
    QPlainTextEdit* m_editor = nullptr;
};

} // namespace vx
