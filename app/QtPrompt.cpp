/*
 * Answers the program's TPrompt with modal Qt message boxes and file dialogs shown over the parent
 * widget. Ask turns the prompt kind into an icon and a title, and the button set into standard
 * buttons. It then maps whichever button closed the box back to a TPromptAnswer. OpenFileName and
 * SaveFileName share RunDialog, which converts the library's filter text and remembers the folder
 * of the last accepted file.
 */
#include "app/QtPrompt.h"

#include "app/QtSupport.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>

namespace vx {

QString QtNameFilters(const std::string& filter)
{
    const QStringList parts = QString::fromStdString(filter).split('|');
    QStringList filters;
    // Parts are read in pairs, and a trailing description without patterns is dropped. Example:
    // "Wave-Files (*.wav)|*.wav;*.aif" gives "Wave-Files (*.wav *.aif)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i];
        // A pattern list already in the description is cut off, because the patterns are appended
        // below; otherwise they would show twice.
        if (const qsizetype open = name.indexOf('('); open >= 0)
            name = name.left(open).trimmed();
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        filters << name + " (" + patterns + ")";
    }
    return filters.join(";;");
}

TPromptAnswer TQtPrompt::Ask(TPromptKind kind, const std::string& text, TPromptButtons buttons)
{
    QMessageBox box(m_parent);
    box.setText(ToDisplay(text));
    switch (kind) {
    case TPromptKind::Error:
        box.setIcon(QMessageBox::Critical);
        box.setWindowTitle("Error");
        break;
    case TPromptKind::Information:
        box.setIcon(QMessageBox::Information);
        box.setWindowTitle("Information");
        break;
    case TPromptKind::Confirmation:
        box.setIcon(QMessageBox::Question);
        box.setWindowTitle("Confirm");
        break;
    }
    switch (buttons) {
    case TPromptButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
        // An OK box has only one answer, so its result is not read.
        return TPromptAnswer::Ok;
    case TPromptButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Escape gives No, and any result other than Yes is answered as No.
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? TPromptAnswer::Yes : TPromptAnswer::No;
    case TPromptButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Yes:
        return TPromptAnswer::Yes;
    case QMessageBox::No:
        return TPromptAnswer::No;
    // Anything but Yes or No, Escape included, answers Cancel.
    default:
        return TPromptAnswer::Cancel;
    }
}

std::optional<std::string> TQtPrompt::RunDialog(const TFileDialog& dialog, bool save)
{
    QFileDialog chooser(m_parent, QString::fromStdString(dialog.title), m_folder);
    chooser.setNameFilter(QtNameFilters(dialog.filter));
    chooser.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    chooser.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    chooser.setDefaultSuffix(QString::fromStdString(dialog.defaultExtension));
    // Qt's option is the negation of the flag: overwritePrompt true keeps Qt's overwrite question
    // on.
    chooser.setOption(QFileDialog::DontConfirmOverwrite, !dialog.overwritePrompt);
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = chooser.selectedFiles().first();
    // Only an accepted choice moves the start folder; a cancelled dialog keeps the previous one.
    m_folder = QFileInfo(chosen).absolutePath();
    // Only the first selected file is used, and it is returned as file-system bytes.
    return FileNameFromQt(chosen);
}

std::optional<std::string> TQtPrompt::OpenFileName(const TFileDialog& dialog)
{
    return RunDialog(dialog, false);
}

std::optional<std::string> TQtPrompt::SaveFileName(const TFileDialog& dialog)
{
    return RunDialog(dialog, true);
}

} // namespace vx
