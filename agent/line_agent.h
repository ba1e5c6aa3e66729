#pragma once
// wrendesk-ble-agent's side of the agent line protocol: it connects to
// WrenDesk's agent server, says "+WELCOME", and turns the program's "@"
// commands into calls on the Bluetooth side and its events back into lines.
#include "agent/ble_central.h"

#include <QObject>
#include <QStringList>
#include <QTcpSocket>

namespace wd::bleagent {

class CLineAgent : public QObject {
    Q_OBJECT
public:
    CLineAgent(IBleCentral *central, QObject *parent = nullptr);

    bool Start(const QString &host, quint16 port, QString *error);

signals:
    void finished(int exitCode); // the server closed the connection

private:
    void OnReadable();
    void HandleLine(const QByteArray &line);
    void Say(const QByteArray &line);

    IBleCentral *m_central;
    QTcpSocket m_socket;
    QByteArray m_partial;
    QStringList m_found; // "address;name;rssi" of the last scan
    bool m_bConnecting = false;
    bool m_bConnected = false;
    bool m_bDisconnecting = false;
};

} // namespace wd::bleagent
