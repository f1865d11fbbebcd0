#pragma once
// TSplitForm: the "Split Sample" dialog. It shows the sample's title and where the split falls
// (the time from the sample's start to the locator) and asks which part keeps the name, which part
// (if any) goes, and the new name. The window carries the split out (SampleCommands.h).
//
// - One radio button per part: the checked one reads "Keep Name", the other "New Name"; choosing
//   the other swaps the captions.
// - The two "Remove" boxes exclude each other: checking one clears the other.
//
// Threads: the GUI thread.

#include "app/SampleCommands.h"

#include <QDialog>
#include <cstdint>
#include <string>

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace vx {

class TSplitForm final : public QDialog {
    Q_OBJECT
public:
    /// For the sample titled `title`, split `splitMs` milliseconds after its start.
    TSplitForm(const std::string& title, std::int32_t splitMs, QWidget* parent = nullptr);

    /// What the dialog holds now.
    TVxSplitRequest Request() const;

    QRadioButton& LeftName() { return *m_leftName; }
    QRadioButton& RightName() { return *m_rightName; }
    QCheckBox& RemoveLeft() { return *m_removeLeft; }
    QCheckBox& RemoveRight() { return *m_removeRight; }
    QLineEdit& NewName() { return *m_newName; }

private:
    void UpdateNameCaptions();

    QRadioButton* m_leftName = nullptr;
    QRadioButton* m_rightName = nullptr;
    QCheckBox* m_removeLeft = nullptr;
    QCheckBox* m_removeRight = nullptr;
    QLineEdit* m_newName = nullptr;
};

} // namespace vx
