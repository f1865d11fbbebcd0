/*
 * A tool window holding one margin-less plain-text editor, 360 by 240 pixels at first; Text and
 * SetText convert between the editor's QString and std::string.
 */
#include "app/CommentsForm.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace vx {

TCommentsForm::TCommentsForm(QWidget* parent)
    : QWidget(parent, Qt::Tool)
{
    setWindowTitle("Comments");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_editor = new QPlainTextEdit(this);
    layout->addWidget(m_editor);
    resize(360, 240);
}

std::string TCommentsForm::Text() const
{
    return m_editor->toPlainText().toStdString();
}

void TCommentsForm::SetText(const std::string& text)
{
    m_editor->setPlainText(QString::fromStdString(text));
}

} // namespace vx
