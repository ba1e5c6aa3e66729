/*
 * Runs collection or erase of the band's log as a single-kind job on top of CStoredDataOperation.
 * A button method records the mode, disables the buttons and posts the request for the log
 * information. When the answer arrives, OnStorageInfo reads the mode to decide between transfer
 * and erase. The walk-end overrides set the mode back to None. The button flag doubles as the
 * guard against a second start, so it has to be restored when a run ends.
 */
#include "data/ras_collector.h"
#include "app/operation_steps.h"

#include <QCoreApplication>

#include "app/app_core.h"
#include "app/band_state.h"
#include "app/log.h"
#include "app/message_box.h"
#include "data/data_kinds.h"
#include "data/download_buffer.h"

namespace wd::data {

namespace {
// The texts are translated when the collector is constructed, since the finished Config is handed
// to the base constructor.
CStoredDataOperation::Config RasConfig()
{
    CStoredDataOperation::Config c;
    c.ras = true;
    c.kindCount = 1;
    c.contentCmd = cmd::GetRasContent;
    c.endCmd = cmd::GetRasEnd;
    c.eraseCmd = cmd::EraseRas;
    c.contentLog = "Get data content: m_nIndex=%d , m_dwSendSize=0x%x \r\n";
    c.transferRunning = QCoreApplication::translate("WrenDesk", "RAS収集中...");
    c.transferDone = QCoreApplication::translate("WrenDesk", "RAS収集完了!");
    c.transferInterrupted = QCoreApplication::translate("WrenDesk", "RAS収集が中断されました!");
    c.eraseRunning = QCoreApplication::translate("WrenDesk", "RAS消去中...");
    c.eraseDone = QCoreApplication::translate("WrenDesk", "RAS消去完了!");
    c.eraseInterrupted = QCoreApplication::translate("WrenDesk", "RAS消去が中断されました!");
    return c;
}
} // namespace

CRasCollector::CRasCollector(CWrenDeskCore &core, IDataHost &host, QObject *parent)
    : CStoredDataOperation(core, host, RasConfig(), parent)
{}

void CRasCollector::SetButtonsEnabled(bool enabled)
{
    // The flag changes before the signal goes out, so a slot that calls ButtonsEnabled() sees the
    // new value.
    m_bButtonsEnabled = enabled;
    emit buttonsEnabledChanged(enabled);
}

void CRasCollector::vRasCollect()
{
    if (!m_bButtonsEnabled)
        return;
    m_bStopped = false;
    SetStatus(m_cfg.transferRunning);
    // The mode must be set before the request is posted: OnStorageInfo ignores an answer that
    // finds Mode::None.
    m_mode = Mode::Collect;
    SetButtonsEnabled(false);
    m_host.PostOperationStep(kStepGetRasInfo, 0);
}

void CRasCollector::vRasErase()
{
    if (!m_bButtonsEnabled)
        return;
    const QString question = QCoreApplication::translate("WrenDesk", "シリアル番号%1であるWR2のデータを削除しますか？")
                                 .arg(m_host.Band().m_strSerialNo);
    // The question comes before any state changes, so any answer but Yes leaves status, mode and
    // buttons as they were.
    if (MessageBoxTextVia(m_host.Band().m_pBoxes, question, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    m_bStopped = false;
    SetStatus(m_cfg.eraseRunning);
    m_mode = Mode::Erase;
    SetButtonsEnabled(false);
    m_host.PostOperationStep(kStepGetRasInfo, 0);
}

void CRasCollector::OnStorageInfo(int eraseStepTotal)
{
    // A repeated answer during a running transfer or erase must not start the job again.
    if (m_bTransferring || m_bErasing)
        return;
    if (m_mode == Mode::Erase) {
        vResetGetDataView(false);
        vBeginErase(eraseStepTotal);
        StartElapsedTimer();
        m_host.PostSendCommand(cmd::EraseRas, kRasKindCode);
        LogPrintf("Start Erase data of %d\r\n", m_nIndex);
        return;
    }
    if (m_mode != Mode::Collect)
        return;
    // An empty log ends the run without a transfer: progress goes to 100, the buttons return and
    // the mode is cleared, so a new run can start at once.
    if (DataBuffer(m_host.Band()).Entry(0).dwLength == 0) {
        m_host.PostOperationStep(kStepInfoBox, str::NoStoredData);
        SetProgress(100);
        SetStatus(QCoreApplication::translate("WrenDesk", "WR2にデータがストレージされていません。"));
        SetBusy(false);
        SetButtonsEnabled(true);
        m_mode = Mode::None;
        return;
    }
    StartFirstKind();
}

void CRasCollector::OnTransferFailed(uint32_t code, int status)
{
    CStoredDataOperation::OnTransferFailed(code, status);
}

void CRasCollector::OnKindDone()
{
    // The log is a single kind: its writer ending closes the collection.
    CStoredDataOperation::OnKindDone();
}

void CRasCollector::OnWalkEnd()
{
    CStoredDataOperation::OnWalkEnd();
    SetBusy(false);
    m_nIndex = 0;
    m_mode = Mode::None;
    SetButtonsEnabled(true);
}

void CRasCollector::OnEraseWalkEnd(bool done)
{
    // The mode is cleared on both outcomes, so a late information answer cannot start another
    // erase.
    m_mode = Mode::None;
    // An interrupted erase keeps the buttons disabled until the view is
    // opened again: the band's log is in an unknown state.
    if (done)
        SetButtonsEnabled(true);
    CStoredDataOperation::OnEraseWalkEnd(done);
}

bool CRasCollector::Stop(QString *partialFile)
{
    const bool running = CStoredDataOperation::Stop(partialFile);
    // The buttons come back whether or not anything was running, which also lifts the lock an
    // interrupted erase leaves behind.
    SetButtonsEnabled(true);
    return running;
}

} // namespace wd::data
