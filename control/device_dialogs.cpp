/*
 * Runs the device manager's modal boxes and turns the way each one closed into a result. Text and
 * close requests arriving while the progress box's event loop runs reach it through m_pProgress,
 * and do nothing outside that time.
 */
#include "control/device_dialogs.h"

#include "control/dlg_connecting.h"
#include "control/dlg_progress.h"
#include "control/band_session.h"

IDeviceDialogs::ProgressEnd CDeviceDialogs::RunProgressDialog(const QString &text)
{
    CDlgProgress dlg(text, m_pParent);
    m_pProgress = &dlg;
    dlg.exec();
    m_pProgress = nullptr;
    // Tested first because a completed box and a cancelled one both leave the recorded value at 0.
    if (dlg.Completed())
        return ProgressEnd::Done;
    switch (dlg.RecordedValue()) {
    case kCloseTimedOut: return ProgressEnd::TimedOut;
    case 0: return ProgressEnd::Cancelled; // Esc or "キャンセル"
    default: return ProgressEnd::Ended;
    }
}

void CDeviceDialogs::SetProgressText(const QString &text)
{
    if (m_pProgress)
        m_pProgress->SetText(text);
}

void CDeviceDialogs::CloseProgressDialog(int result)
{
    if (m_pProgress)
        m_pProgress->PostClose(result);
}

int CDeviceDialogs::RunReconnectingDialog() { return CDlgConnecting::Run(m_Session, m_pParent); }

bool CDeviceDialogs::IsBleSending() const { return m_Session.IsBleSending(); }
