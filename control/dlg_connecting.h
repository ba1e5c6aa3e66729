#pragma once
// CDlgConnecting: "Bluetoothデバイスを再接続しようとしています。" with a busy
// indicator and "キャンセル". The device manager runs it modally when a BLE
// link drops while live data was coming in, and acts on the outcome.
#include <QDialog>

class CBandSession;
class CStaticEx;

class CDlgConnecting : public QDialog {
    Q_OBJECT
public:
    enum Outcome { kCancelled = 1, kSameState = 2, kOtherState = 3 };

    explicit CDlgConnecting(QWidget *parent = nullptr);

    // Outcome field: 1 cancelled or not finished (preset by the caller),
    // 2 reconnected with the band in the same state, 3 in another state.
    int m_nOutcome = kCancelled;

    // WM_CONNECT_RESULT (queued): 1 closes with outcome 2, else 3.
    void PostConnectResult(int result);

    // Runs the dialog modally while the session awaits the connection
    // result (connectResult()); returns the outcome.
    static int Run(CBandSession &session, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    CStaticEx *m_pBusy = nullptr; // id 1036
};
