#pragma once
// CFormUtilFwUpdate: utility view 1, "FWアップデート". The user picks a
// package ("..."), presses "アップデート"; the package is opened and checked
// at once (on a worker thread, CDfuPackageReader; the controls wait) and only
// a good one makes the band switch to its bootloader
// (0x10, mode 4). When the band accepts, the engine starts the run (the
// consumer of the firmware transfer the frame registers for this view);
// its status and progress show here and its end message in
// a box; "中断" stops it. Leaving the view removes the extracted files.
// Opened from the device list's row of a band waiting in its bootloader
// (CBandSession::ChooseBootloaderRow), "アップデート" starts the exchange on
// that bootloader at once, without the switch.
#include "control/ack_view.h"
#include "firmware/dfu_package.h"
#include "firmware/dfu_package_reader.h"
#include "firmware/dfu_run.h"

#include <QWidget>

class CBandSession;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace wd::fw {

class CFormUtilFwUpdate : public QWidget, public ITransferPresenter {
    Q_OBJECT
public:
    explicit CFormUtilFwUpdate(CBandSession &session, QWidget *parent = nullptr);
    ~CFormUtilFwUpdate() override;

    QLineEdit *PathEdit() const { return m_pPath; }         // control 1008
    QPushButton *FileButton() const { return m_pFile; }     // control 1029 "..."
    QPushButton *UpdateButton() const { return m_pUpdate; } // control 1028 "アップデート"
    QPushButton *StopButton() const { return m_pStop; }     // "中断", shown while a run goes on
    QLabel *StatusLabel() const { return m_pStatus; }
    QProgressBar *ProgressBar() const { return m_pProgress; }
    QLabel *TargetLabel() const { return m_pTarget; } // shown for a band in its bootloader
    int BootloaderRow() const { return m_nBootloaderRow; } // -1: the connected band
    CDfuRun &Run() { return m_Run; }
    const CDfuPackage &Package() const { return m_Package; }

    // ITransferPresenter: the run consumes the firmware transfer.
    ITransferConsumer *Consumer() override { return &m_Run; }

    void OnFileButton();
    void OnUpdateButton();
    void OnStopButton();
    // The package was read (on the reader's worker): refused with its box,
    // or the update goes on (the switch, or the run on the bootloader).
    void OnPackageRead(int result);
    bool IsReadingPackage() const { return m_Reader.IsReading(); }

private:
    // The run started (the band accepted the switch).
    void OnRunStarted();
    void SetControlsEnabled(bool enabled);
    void ShowRunning();

    CBandSession &m_Session;
    CDfuPackage m_Package;
    CDfuRun m_Run;
    CDfuPackageReader m_Reader; // after m_Package: a read under way ends first
    QLineEdit *m_pPath = nullptr;
    QPushButton *m_pFile = nullptr;
    QPushButton *m_pUpdate = nullptr;
    QPushButton *m_pStop = nullptr;
    QLabel *m_pStatus = nullptr;
    QProgressBar *m_pProgress = nullptr;
    QLabel *m_pTarget = nullptr;
    int m_nBootloaderRow = -1;
};

// Registers the view with the main window's view registry.
void RegisterFirmwareViews();

} // namespace wd::fw
