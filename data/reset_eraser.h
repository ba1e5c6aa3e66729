#pragma once
// Software reset followed by the erase of everything the band stores
// (utility view "リセット"; wrendesk-cli reset). The main window's dispatch
// drives it: 0x63 hands over the storage table and posts the reset command,
// whose question may be declined; 0x4F starts the erase walk over kind codes
// 0, 1, 2 and 4, which ends with "FWリセット完了!" or, on No or an error
// status, "FWリセットが中断されました!".
#include "data/stored_data_operation.h"

namespace wd::data {

class CResetEraser : public CStoredDataOperation {
    Q_OBJECT
public:
    CResetEraser(CWrenDeskCore &core, IDataHost &host, QObject *parent = nullptr);

    // 0x63 stored (the engine then posts 0x0F): "FWリセット中...", busy,
    // progress 0, the elapsed-time timer stopped.
    void OnStorageInfo(int eraseStepTotal) override;
    // 0x4F: "データ削除中...", the walk starts at kind 0 and the engine
    // posts its erase request. Only the first 0x4F of a run starts it; a
    // repeat returns false (the walk goes on as it was).
    bool OnResetAcknowledged();
    // No to the reset question: interrupted, nothing was sent.
    void OnResetDeclined();
    // From the stored table until the run ends: a repeated 0x63 is ignored.
    bool ResetUnderway() const { return m_bUnderway; }
    // The link is gone or the program closes: the run ends here.
    bool Stop(QString *partialFile = nullptr) override;
    // An error status to the reset (0x4F) ends the run as well.
    void OnTransferFailed(uint32_t code, int status) override;

    // "%02d M %02d S" of an elapsed time.
    static QString ElapsedText(qint64 ms);

protected:
    void OnEraseWalkEnd(bool done) override;

private:
    int m_nPendingEraseTotal = 0;
    bool m_bUnderway = false;    // question asked, run not ended
    bool m_bAcknowledged = false; // the walk of this run has started
};

} // namespace wd::data
