/*
 * Guides a stored-data download into an optional erase, and runs the erase on its own. In both
 * classes OnStorageInfo comes first and keeps the erase step total, and OnEraseQuestion later
 * hands it to vBeginErase, so the question must follow the storage information it belongs to. The
 * download links the two through OnWalkEnd, which posts the question once m_bDownloadComplete is
 * set. A true return from OnEraseQuestion means the erase has begun here.
 */
#include "data/data_downloader.h"
#include "app/operation_steps.h"

#include <QCoreApplication>

#include "app/app_core.h"
#include "app/band_state.h"
#include "data/data_kinds.h"
#include "data/download_buffer.h"

namespace wd::data {

namespace {
CStoredDataOperation::Config DownloadConfig()
{
    CStoredDataOperation::Config c;
    c.transferRunning = QCoreApplication::translate("WrenDesk", "データ取得...");
    c.transferDone = QCoreApplication::translate("WrenDesk", "データ取得完了!");
    c.transferInterrupted = QCoreApplication::translate("WrenDesk", "データ取得が中断されました!");
    c.eraseRunning = QCoreApplication::translate("WrenDesk", "データ削除中...");
    c.eraseDone = QCoreApplication::translate("WrenDesk", "データ削除完了!");
    c.eraseInterrupted = QCoreApplication::translate("WrenDesk", "データ削除が中断されました!");
    return c;
}
} // namespace

CDataDownloader::CDataDownloader(CWrenDeskCore &core, IDataHost &host, QObject *parent)
    : CStoredDataOperation(core, host, DownloadConfig(), parent)
{}

void CDataDownloader::OnStorageInfo(int eraseStepTotal)
{
    // A download the user stopped starts again when asked again.
    if (m_bCancelled && !m_bTransferring && !m_bErasing) {
        // Both flags have to go, because the guard below returns on m_bStopped alone. A walk that
        // stopped without m_bCancelled set therefore stays stopped.
        m_bCancelled = false;
        m_bStopped = false;
    }
    if (m_bStopped || m_bTransferring || m_bErasing)
        return;
    m_nPendingEraseTotal = eraseStepTotal;
    if (DataBuffer(m_host.Band()).TotalLength() == 0) {
        PrepareBuffer(0);
        m_host.PostOperationStep(kStepInfoBox, str::NoStoredData);
        SetProgress(0);
        SetStatus(QCoreApplication::translate("WrenDesk", "WR2にデータがストレージされていません。"));
        SetBusy(false);
        // Drops the result of an earlier download, so a late Yes is refused by OnEraseQuestion
        // when the band is empty.
        m_bDownloadComplete = false;
        emit transferFinished(false);
        return;
    }
    StartFirstKind();
}

void CDataDownloader::OnWalkEnd()
{
    CStoredDataOperation::OnWalkEnd();
    // Only a download whose every kind reached a closed file is offered for
    // erasing.
    if (m_bDownloadComplete)
        m_host.PostOperationStep(kStepEraseAfterDownload, 0);
}

bool CDataDownloader::OnEraseQuestion(bool yes)
{
    if (!yes || !m_bDownloadComplete || m_bErasing) {
        SetBusy(false);
        StopTimers();
        return false;
    }
    vBeginErase(m_nPendingEraseTotal);
    return true;
}

// ------------------------------------------------------------------ eraser

namespace {
CStoredDataOperation::Config EraseConfig()
{
    CStoredDataOperation::Config c = DownloadConfig();
    return c;
}
} // namespace

CDataEraser::CDataEraser(CWrenDeskCore &core, IDataHost &host, QObject *parent)
    : CStoredDataOperation(core, host, EraseConfig(), parent)
{}

void CDataEraser::OnStorageInfo(int eraseStepTotal)
{
    // Storage information that arrives during an erase is ignored; otherwise the step counter and
    // progress would fall back to 0 mid-walk.
    if (m_bErasing)
        return;
    m_nPendingEraseTotal = eraseStepTotal;
    m_nEraseTotal = eraseStepTotal;
    SetProgress(0);
    m_nEraseStep = 0;
    // The main window asks the question (operation step 2) right after
    // handing over the table.
}

bool CDataEraser::OnEraseQuestion(bool yes)
{
    if (!yes) {
        m_nIndex = 0;
        vEraseEnd(true);
        return false;
    }
    // A second Yes during a running erase returns false, so the caller does not send the erase of
    // kind 0 again.
    if (m_bErasing)
        return false;
    vBeginErase(m_nPendingEraseTotal);
    return true;
}

} // namespace wd::data
