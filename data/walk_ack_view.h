#pragma once
// The acknowledgement hooks of a stored-data walk without its widget: what
// CFormDataLog, CFormDataErase and CFormRasData do with the engine's calls,
// for whoever drives a walk through the real engine without a window
// (wrendesk-cli's session, the tests).
#include "control/ack_view.h"

#include <QPointer>

namespace wd::data {

class CStoredDataOperation;

class CWalkAckView : public IAckView {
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
    void OnResetAcknowledged() override;
    void OnResetDeclined() override;

private:
    QPointer<CStoredDataOperation> m_pWalk;
};

} // namespace wd::data
