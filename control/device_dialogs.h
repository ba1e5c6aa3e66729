#pragma once
// The window program's side of the device manager's dialogs: the progress
// box of a Bluetooth scan or connect (CDlgProgress) and the reconnecting
// dialog (CDlgConnecting), both run modally over the main window.
#include <QPointer>

#include "transport/ble_link.h"

class CDlgProgress;
class CBandSession;
class QWidget;

class CDeviceDialogs : public IDeviceDialogs {
public:
    CDeviceDialogs(CBandSession &session, QWidget *parent) : m_Session(session), m_pParent(parent) {}

    ProgressEnd RunProgressDialog(const QString &text) override;
    void SetProgressText(const QString &text) override;
    void CloseProgressDialog(int result) override;
    int RunReconnectingDialog() override;
    bool IsBleSending() const override;

private:
    CBandSession &m_Session;
    QWidget *m_pParent;
    QPointer<CDlgProgress> m_pProgress;
};
