/*
 * Builds the split dialog and reads its controls back as a TVxSplitRequest; the dialog itself
 * changes no sample. The two name radio buttons share a QButtonGroup so one is checked, with the
 * left starting checked. Their captions follow which one is checked. The two remove boxes clear
 * each other, so at most one part is removed.
 */
#include "app/SplitForm.h"

#include "core/VxUtils.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace vx {

TSplitForm::TSplitForm(const std::string& title, std::int32_t splitMs, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle("Split Sample");
    auto* layout = new QVBoxLayout(this);
    auto* info = new QFormLayout;
    info->addRow("Sample :", new QLabel(QString::fromStdString(title), this));
    // The split point is shown as the time from the sample's start.
    info->addRow("Split at :", new QLabel(QString::fromStdString(TimeToString(splitMs, true)), this));
    layout->addLayout(info);

    auto* parts = new QGridLayout;
    // The lambda fills the caller's pointers through references, so both parts are built alike.
    const auto part
        = [this, parts](const char* caption, int column, QRadioButton*& name, QCheckBox*& remove) {
              auto* box = new QGroupBox(caption, this);
              auto* inner = new QVBoxLayout(box);
              name = new QRadioButton(box);
              remove = new QCheckBox("Remove", box);
              inner->addWidget(name);
              inner->addWidget(remove);
              parts->addWidget(box, 0, column);
          };
    part("LEFT Part", 0, m_leftName, m_removeLeft);
    part("RIGHT Part", 1, m_rightName, m_removeRight);
    layout->addLayout(parts);
    auto* names = new QButtonGroup(this);
    names->addButton(m_leftName);
    names->addButton(m_rightName);
    // The left button is checked before the toggle handler is connected, so the captions are set
    // once by hand.
    m_leftName->setChecked(true);
    UpdateNameCaptions();
    // Connecting the left button alone is enough: in the exclusive group it toggles whenever the
    // choice changes.
    connect(m_leftName, &QRadioButton::toggled, this, [this] { UpdateNameCaptions(); });
    // Only checking a box clears the other; unchecking it leaves both off, and then both parts are
    // kept.
    connect(m_removeLeft, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            m_removeRight->setChecked(false);
    });
    connect(m_removeRight, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            m_removeLeft->setChecked(false);
    });

    auto* name = new QFormLayout;
    // The new name starts as the sample's title.
    m_newName = new QLineEdit(QString::fromStdString(title), this);
    name->addRow("New &Name :", m_newName);
    layout->addLayout(name);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void TSplitForm::UpdateNameCaptions()
{
    m_leftName->setText(m_leftName->isChecked() ? "Keep Name" : "New Name");
    m_rightName->setText(m_rightName->isChecked() ? "Keep Name" : "New Name");
}

TVxSplitRequest TSplitForm::Request() const
{
    TVxSplitRequest request;
    // With the right button checked, leftKeepsName is false.
    request.leftKeepsName = m_leftName->isChecked();
    request.removeLeft = m_removeLeft->isChecked();
    request.removeRight = m_removeRight->isChecked();
    request.newName = m_newName->text().toStdString();
    return request;
}

} // namespace vx
