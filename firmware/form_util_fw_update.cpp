/*
 * Lets the user pick a firmware package and takes it through the update. The update button checks
 * the file and has the reader load it in the background; the loaded images then go to the run. For
 * a band already in its bootloader the run is started directly, otherwise a mode change is sent
 * through the session and the view waits for the run to report its start. The run's signals drive
 * the status, the progress bar and the stop button until its end gives the controls back.
 */
#include "firmware/form_util_fw_update.h"

#include "app/app_core.h"
#include "app/message_box.h"
#include "control/main_frame.h"
#include "control/band_session.h"
#include "firmware/dfu_texts.h"
#include "protocol/command_table.h"
#include "params/file_dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

namespace wd::fw {

namespace {
// Boxes are shown from the queue, on the engine (the view may be replaced
// by the return to idle while a box is open).
void PostInfoBox(CBandSession &session, const QString &text)
{
    QMetaObject::invokeMethod(
        &session, [text] { MessageBoxText(text, wd::MB_ICONINFORMATION); }, Qt::QueuedConnection);
}
} // namespace

CFormUtilFwUpdate::CFormUtilFwUpdate(CBandSession &session, QWidget *parent)
    : QWidget(parent), m_Session(session), m_Run(session.Engine()), m_nBootloaderRow(session.TakeBootloaderRow())
{
    setObjectName(QStringLiteral("CFormUtilFwUpdate"));
    setAccessibleName(QCoreApplication::translate("WrenDesk", "FWアップデート"));

    m_pPath = new QLineEdit(this);
    m_pPath->setObjectName(QStringLiteral("1008"));
    m_pPath->setMaxLength(256);
    // The path comes from the core, so a file chosen earlier is still filled in when the view is
    // built anew.
    m_pPath->setText(theCore().m_strFwFilePathName);
    m_pPath->setAccessibleName(QCoreApplication::translate("WrenDesk", "FWファイル"));
    m_pFile = new QPushButton(QStringLiteral("..."), this);
    m_pFile->setAccessibleName(m_pFile->text());
    m_pUpdate = new QPushButton(QCoreApplication::translate("WrenDesk", "アップデート"), this);
    m_pUpdate->setAccessibleName(m_pUpdate->text());
    m_pStop = new QPushButton(QCoreApplication::translate("WrenDesk", "中断"), this);
    m_pStop->setAccessibleName(m_pStop->text());
    m_pStop->hide();
    m_pStatus = new QLabel(this);
    m_pStatus->setAlignment(Qt::AlignCenter);
    m_pStatus->hide();
    m_pProgress = new QProgressBar(this);
    m_pProgress->setRange(0, 100);
    m_pProgress->setFormat(QStringLiteral("%p%"));
    m_pProgress->setAccessibleName(QCoreApplication::translate("WrenDesk", "進捗"));
    m_pProgress->hide();

    // Opened from the row of a band waiting in its bootloader: that band.
    m_pTarget = new QLabel(this);
    m_pTarget->setAlignment(Qt::AlignCenter);
    // A negative row means the view was not opened for a band in its bootloader; the label then
    // stays hidden.
    m_pTarget->setVisible(m_nBootloaderRow >= 0);
    if (m_nBootloaderRow >= 0) {
        const QString text = QCoreApplication::translate("WrenDesk", "ブートローダーで待機中のバンドを更新します。");
        m_pTarget->setText(text);
        m_pTarget->setAccessibleName(text);
    }

    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(m_pPath, 1);
    fileRow->addWidget(m_pFile);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_pUpdate);
    buttonRow->addWidget(m_pStop);
    buttonRow->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(m_pTarget);
    layout->addLayout(fileRow);
    layout->addLayout(buttonRow);
    layout->addWidget(m_pStatus);
    layout->addWidget(m_pProgress);
    layout->addStretch(2);

    connect(m_pFile, &QPushButton::clicked, this, &CFormUtilFwUpdate::OnFileButton);
    connect(m_pUpdate, &QPushButton::clicked, this, &CFormUtilFwUpdate::OnUpdateButton);
    connect(&m_Reader, &CDfuPackageReader::finished, this, &CFormUtilFwUpdate::OnPackageRead);
    connect(&m_Run, &CDfuRun::progressChanged, m_pProgress, &QProgressBar::setValue);
    connect(&m_Run, &CDfuRun::statusChanged, this, [this](const QString &s) {
        m_pStatus->setText(s);
        m_pStatus->setAccessibleName(s);
    });
    connect(m_pStop, &QPushButton::clicked, this, &CFormUtilFwUpdate::OnStopButton);
    connect(&m_Run, &CDfuRun::started, this, &CFormUtilFwUpdate::OnRunStarted);
    // With the view as context, the connection ends when the view is destroyed, so the lambda
    // cannot run on a deleted view.
    connect(&m_Run, &CDfuRun::finished, this, [this](bool, const QString &message) {
        m_pStop->hide();
        SetControlsEnabled(true);
        // Queued on the session, so this handler returns before the box opens and the box does not
        // depend on the view.
        PostInfoBox(m_Session, message);
    });
}

CFormUtilFwUpdate::~CFormUtilFwUpdate()
{
    // The run's timers stop with it; the blocks and the extracted files go.
    m_Package.FreeImages();
    // A package may still be held here, since a successful read leaves it in place for the run.
    m_Package.CleanUp();
}

void CFormUtilFwUpdate::SetControlsEnabled(bool enabled)
{
    // The stop button is left out because it must be usable just when these three are not.
    m_pUpdate->setEnabled(enabled);
    m_pFile->setEnabled(enabled);
    m_pPath->setEnabled(enabled);
}

void CFormUtilFwUpdate::OnFileButton()
{
    // The file dialog opens at the path in the edit, or at Wrenlet.zip in the work folder when the
    // edit is empty.
    CWrenDeskCore &core = theCore();
    const QString start =
        !m_pPath->text().isEmpty() ? m_pPath->text() : QDir(core.m_strWorkDir).filePath(QStringLiteral("Wrenlet.zip"));
    const QString chosen = FileDialogs().GetOpenFileName(this, start, QStringLiteral("zip"), QStringLiteral("(*.zip)"));
    if (chosen.isEmpty())
        return;
    m_pPath->setText(chosen);
    // Kept in the core as well, because the edit goes away with the view.
    core.m_strFwFilePathName = chosen;
}

void CFormUtilFwUpdate::OnUpdateButton()
{
    // The edit is read rather than the core, so a path typed by hand counts too.
    const QString path = m_pPath->text();
    switch (CheckPackageFile(path)) {
    case kFileEmptyPath: MessageBoxText(kTextChooseFirst, wd::MB_ICONINFORMATION); return;
    case kFileNotFound: MessageBoxText(kTextFileNotFound, wd::MB_ICONINFORMATION); return;
    case kFileTooSmall: MessageBoxText(kTextFileDataError, wd::MB_ICONINFORMATION); return;
    case kFileOk: break;
    }
    // The whole package is read now, before anything is sent: a bad one
    // must not leave the band waiting in its bootloader. The reading runs on
    // the reader's worker; the controls wait for it.
    if (!m_Reader.Read(path))
        return;
    // Locked only once the reader has accepted the file: OnPackageRead unlocks the controls, and
    // it would not come after a refused read.
    SetControlsEnabled(false);
    const QString reading = QCoreApplication::translate("WrenDesk", "パッケージを確認中...");
    m_pStatus->setText(reading);
    m_pStatus->setAccessibleName(reading);
    m_pStatus->show();
}

void CFormUtilFwUpdate::OnPackageRead(int opened)
{
    // The package is taken over whatever the result, so that the failure branch can clean it up.
    m_Reader.TakePackage(m_Package);
    if (opened != kPackageOk) {
        m_Package.CleanUp();
        m_pStatus->hide();
        SetControlsEnabled(true);
        // Package results are one below their text index: result 7 gives index 8, "DFU Error Json
        // File!".
        MessageBoxText(DfuResultText(opened + 1), wd::MB_ICONINFORMATION);
        return;
    }
    // The images must be set before either way of starting below, as the run has no other source
    // for them here.
    m_Run.SetImages(m_Package.InitPacket(), m_Package.Image());
    // As before the read: the controls wait for the band's answer.
    m_pStatus->hide();
    // Nothing is running yet, so the user can try again if the band does not answer; OnRunStarted
    // locks the controls once the run begins.
    SetControlsEnabled(true);
    if (m_nBootloaderRow >= 0) {
        // Already in its bootloader: no switch, the exchange starts there.
        ShowRunning();
        // Started after ShowRunning, which sets the bar to 0 and would otherwise wipe progress
        // reported during the start. The row stays set, so a further update from this view takes
        // the same way.
        m_Run.StartOnBootloader(m_nBootloaderRow);
        return;
    }
    // This only asks for the mode change; the view shows the run when its started signal arrives.
    m_Session.Send(wd::protocol::cmd::ChangeMode, 4);
}

void CFormUtilFwUpdate::OnRunStarted() { ShowRunning(); }

void CFormUtilFwUpdate::ShowRunning()
{
    SetControlsEnabled(false);
    m_pStatus->show();
    m_pProgress->show();
    // Clears the percentage an earlier run left in the bar.
    m_pProgress->setValue(0);
    m_pStop->show();
    // OnStopButton may have disabled the button in an earlier run, and hiding it did not enable it
    // again.
    m_pStop->setEnabled(true);
    // The update button has just been disabled, so the keyboard focus moves to the one button
    // still usable.
    m_pStop->setFocus();
}

void CFormUtilFwUpdate::OnStopButton()
{
    // Disabled at once so that a second click cannot ask for another stop; the button stays
    // visible until the run reports its end.
    m_pStop->setEnabled(false);
    m_Run.Stop();
}

void RegisterFirmwareViews()
{
    // Each call builds a new view, so what must outlast a view, such as the chosen path, is kept
    // in the core.
    CMainFrame::RegisterViewFactory(kViewUtility, kUtilFwUpdate,
                                    [](CMainFrame *f) { return new CFormUtilFwUpdate(f->Session()); });
}

} // namespace wd::fw
