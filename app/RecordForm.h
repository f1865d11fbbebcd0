#pragma once
// TRecordForm: the modal "Recording Settings" dialog shown before a take. The user picks the wave
// format of the take ("&Edit..." opens the "Select Format" chooser, which offers what can be
// recorded and placed in the arrangement: 8- or 16-bit PCM, mono or stereo, at the arrangement's
// rates) and can listen to the input's levels ("&Monitor"). The dialog records nothing: the window
// takes Format() as its record format when the dialog was accepted, and a Cancel keeps the old
// one. Closing the dialog in any way ends monitoring.
//
// The hardware mixer panel of the sound card is not part of this system: its "&Mixer..." button
// stays disabled and says so. The punch-in/out and threshold controls are shown with their
// defaults; nothing reads them.
//
// Threads: the GUI thread.

#include "app/Prompt.h"
#include "core/VxACMSup.h"
#include "core/VxWaveFormat.h"

#include <QDialog>
#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;

namespace vx {

class TRecorder;

class TRecordForm final : public QDialog {
    Q_OBJECT
public:
    /// Shows `recordFormat` (copied); monitoring runs through `recorder`; `prompt` reports a
    /// monitoring failure. Not owned; both outlive the dialog.
    TRecordForm(
        const TVxWaveFormat& recordFormat, TRecorder& recorder, TPrompt& prompt, QWidget* parent = nullptr);
    ~TRecordForm() override;

    /// The dialog's format.
    const TVxWaveFormat& Format() const noexcept { return m_format; }
    /// The text of the format label.
    QString FormatText() const;

    /// What "Select Format" offers: PCM of 8 and 16 bits, mono and stereo, at 11025, 22050 and
    /// 44100 Hz, the arrangement's rates.
    static std::vector<TVxWaveFormat> RecordableFormats();
    /// The chooser: 0 when the user chose (`choice.format`), kACMChooseCancelled otherwise. A Qt
    /// list dialog by default; tests replace it.
    TVxFormatChooser Chooser;
    /// "&Edit...": runs the chooser titled "Select Format" with the dialog's format preselected.
    void ChooseFormat();

    QCheckBox* MonitorBox() const noexcept { return m_monitor; }
    QPushButton* FormatButton() const noexcept { return m_formatButton; }
    QPushButton* MixerButton() const noexcept { return m_mixer; }

    void done(int result) override;

private:
    void ShowFormat();
    void MonitorClicked(bool on);

    TRecorder& m_recorder;
    TPrompt& m_prompt;
    TVxWaveFormat m_format;
    QLabel* m_formatLabel = nullptr;
    QPushButton* m_formatButton = nullptr;
    QPushButton* m_mixer = nullptr;
    QCheckBox* m_monitor = nullptr;
};

} // namespace vx
