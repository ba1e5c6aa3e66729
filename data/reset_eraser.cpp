/*
 * Carries a software reset through to the erase of the stored data, using the erase walk of
 * CStoredDataOperation. OnStorageInfo opens the run and keeps the step total, and
 * OnResetAcknowledged uses that total to begin the erase. m_bUnderway spans the whole run, while
 * m_bAcknowledged marks that its walk has begun.
 */
#include "data/reset_eraser.h"

#include <QCoreApplication>

#include "app/app_core.h"
#include "app/band_state.h"
#include "protocol/command_table.h"

namespace wd::data {

namespace {
CStoredDataOperation::Config ResetConfig()
{
    CStoredDataOperation::Config c;
    c.eraseRunning = QCoreApplication::translate("WrenDesk", "データ削除中...");
    c.eraseDone = QCoreApplication::translate("WrenDesk", "FWリセット完了!");
    c.eraseInterrupted = QCoreApplication::translate("WrenDesk", "FWリセットが中断されました!");
    // The elapsed time is measured over the first kind only.
    c.timerEveryKind = false;
    return c;
}
} // namespace

CResetEraser::CResetEraser(CWrenDeskCore &core, IDataHost &host, QObject *parent)
    : CStoredDataOperation(core, host, ResetConfig(), parent)
{}

void CResetEraser::OnStorageInfo(int eraseStepTotal)
{
    m_bUnderway = true;
    m_bAcknowledged = false;
    // Kept until the acknowledgement, because the erase may not begin before the band has accepted
    // the reset.
    m_nPendingEraseTotal = eraseStepTotal;
    m_nEraseTotal = eraseStepTotal;
    SetStatus(QCoreApplication::translate("WrenDesk", "FWリセット中..."));
    SetBusy(true);
    SetProgress(0);
    StopTimers();
}

bool CResetEraser::OnResetAcknowledged()
{
    // Refuses an acknowledgement outside a run, a repeated one, and one that arrives during an
    // erase.
    if (!m_bUnderway || m_bAcknowledged || m_bErasing)
        return false;
    m_bAcknowledged = true;
    vBeginErase(m_nPendingEraseTotal);
    return true;
}

void CResetEraser::OnResetDeclined()
{
    m_nIndex = 0;
    vEraseEnd(true);
}

bool CResetEraser::Stop(QString *partialFile)
{
    m_bUnderway = false;
    return CStoredDataOperation::Stop(partialFile);
}

void CResetEraser::OnTransferFailed(uint32_t code, int status)
{
    // A failed reset ends the run here. Once the erase is going, the flag is left for
    // OnEraseWalkEnd to clear.
    if (code == wd::protocol::ack::ResetSoftware && !m_bErasing)
        m_bUnderway = false;
    CStoredDataOperation::OnTransferFailed(code, status);
}

void CResetEraser::OnEraseWalkEnd(bool done)
{
    m_bUnderway = false;
    CStoredDataOperation::OnEraseWalkEnd(done);
}

QString CResetEraser::ElapsedText(qint64 ms)
{
    // Minutes are not carried into hours: 125000 ms gives "02 M 05 S" and 3700000 ms gives "61 M
    // 40 S".
    const qint64 s = ms / 1000;
    return QString::asprintf("%02d M %02d S", int(s / 60), int(s % 60));
}

} // namespace wd::data
