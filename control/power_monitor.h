#pragma once
// Watches logind's PrepareForSleep signal on the system bus and reports the
// start of a suspend as the "system is suspending" power event. Without a
// system bus nothing is reported.
#include <QObject>

class CPowerMonitor : public QObject {
    Q_OBJECT
public:
    explicit CPowerMonitor(QObject *parent = nullptr);
    bool IsConnected() const { return m_bConnected; }

signals:
    void powerEvent(int event); // 4: the system is suspending

private slots:
    void OnPrepareForSleep(bool start);

private:
    bool m_bConnected = false;
};
