#pragma once
// The consumer of a stored-data walk's transfer: the engine hands it the
// storage information, the content blocks, the ends, the erase steps, the
// failures, the erase question's answer and the reset's steps of the walk's
// transfer, and it feeds them to the walk (a download, an erase, the RAS log
// or the reset erase). An engine object: the window's data views present
// the walk's progress and register this object for it (ITransferPresenter),
// wrendesk-cli registers it directly, so no widget is in the path from the
// port to the CSV file.
#include "control/transfer_consumer.h"

#include <QPointer>

namespace wd::data {

class CStoredDataOperation;

class CWalkConsumer : public ITransferConsumer {
public:
    void SetWalk(CStoredDataOperation *walk);
    CStoredDataOperation *Walk() const;

    void OnStorageInfo(uint32_t code, const uint8_t *payload, int length, int eraseStepTotal) override;
    void OnDataContent(uint32_t code, const uint8_t *payload, int bytes) override;
    void OnDataEnd(uint32_t code) override;
    void OnEraseStep(uint32_t code, bool more) override;
    void OnTransferFailed(uint32_t code, int status) override;
    bool OnStopTransfer(QString *partialFile) override;
    // Step 1 goes to a download walk, step 2 to an erase walk.
    bool OnEraseQuestion(int step, bool yes) override;
    // The reset's 0x4F and a No to its question go to a reset walk.
    bool OnResetAcknowledged() override;
    bool ResetUnderway() const override;
    void OnResetDeclined() override;

private:
    QPointer<CStoredDataOperation> m_pWalk;
};

} // namespace wd::data
