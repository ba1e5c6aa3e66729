/*
 * Passes the engine's transfer events to whichever walk is currently set, so the walk itself
 * decides what to request next. The walk is held by a QPointer, not owned: once it is destroyed
 * the pointer reads null, and later events are dropped or answered with false. Erase and reset
 * answers also depend on the walk's concrete type.
 */
#include "data/walk_consumer.h"

#include "app/operation_steps.h"

#include "data/data_downloader.h"
#include "data/reset_eraser.h"
#include "data/stored_data_operation.h"

namespace wd::data {

void CWalkConsumer::SetWalk(CStoredDataOperation *walk) { m_pWalk = walk; }

CStoredDataOperation *CWalkConsumer::Walk() const { return m_pWalk.data(); }

void CWalkConsumer::OnStorageInfo(uint32_t, const uint8_t *payload, int length, int eraseStepTotal)
{
    if (m_pWalk)
        m_pWalk->OnStorageInfoAck(payload, length, eraseStepTotal);
}

void CWalkConsumer::OnDataContent(uint32_t, const uint8_t *payload, int bytes)
{
    if (m_pWalk)
        m_pWalk->OnDataContent(payload, bytes);
}

void CWalkConsumer::OnDataEnd(uint32_t)
{
    if (m_pWalk)
        m_pWalk->OnDataEnd();
}

void CWalkConsumer::OnEraseStep(uint32_t, bool more)
{
    if (m_pWalk)
        m_pWalk->OnEraseStep(more);
}

void CWalkConsumer::OnTransferFailed(uint32_t code, int status)
{
    // The code must go along unchanged, since the walk derives the failed command from it to tell
    // an erase failure from a content or end failure.
    if (m_pWalk)
        m_pWalk->OnTransferFailed(code, status);
}

// Without a walk the result is false and partialFile is left untouched.
bool CWalkConsumer::OnStopTransfer(QString *partialFile) { return m_pWalk && m_pWalk->Stop(partialFile); }

bool CWalkConsumer::OnEraseQuestion(int step, bool yes)
{
    // Type and step must both match; otherwise the answer falls through to false.
    if (auto *d = qobject_cast<CDataDownloader *>(m_pWalk.data()); d && step == kStepEraseAfterDownload)
        return d->OnEraseQuestion(yes);
    if (auto *e = qobject_cast<CDataEraser *>(m_pWalk.data()); e && step == kStepEraseQuestion)
        return e->OnEraseQuestion(yes);
    return false;
}

bool CWalkConsumer::OnResetAcknowledged()
{
    // qobject_cast yields null for a null pointer too, so one test covers both no walk and another
    // type.
    auto *r = qobject_cast<CResetEraser *>(m_pWalk.data());
    return r && r->OnResetAcknowledged();
}

bool CWalkConsumer::ResetUnderway() const
{
    auto *r = qobject_cast<const CResetEraser *>(m_pWalk.data());
    return r && r->ResetUnderway();
}

void CWalkConsumer::OnResetDeclined()
{
    if (auto *r = qobject_cast<CResetEraser *>(m_pWalk.data()))
        r->OnResetDeclined();
}

} // namespace wd::data
