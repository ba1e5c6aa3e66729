/*
 * The subscription is attempted once, in the constructor, and its outcome stays in m_bConnected
 * for the object's lifetime.
 */
#include "control/power_monitor.h"

#include <QDBusConnection>

CPowerMonitor::CPowerMonitor(QObject *parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    m_bConnected = bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                               QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                               this, SLOT(OnPrepareForSleep(bool)));
}

void CPowerMonitor::OnPrepareForSleep(bool start)
{
    // logind sends false on resume, which is dropped here.
    if (start)
        emit powerEvent(4);
}
