#pragma once
// wrendesk-ble-agent's side of the agent line protocol: it connects to
// WrenDesk's agent server, says "+WELCOME", and turns the program's "@"
// commands into calls on the Bluetooth side and its events back into lines.
//
// Connected to a bootloader's Secure DFU service (0000fe59-...), a "@TXSEND"
// of the single byte 0xFF makes the packet characteristic (8EC90002-...) the
// one written to, and 0xF1 the control point (8EC90001-...) again: the
// program's link control bytes for the image writes, never sent on air.
//
// What it holds it gives back: a connection that fails at any step, and
// "@DISCONNECT" in any state, end with the radio told to disconnect (the
// band advertises again and the next scan finds it); so does Stop.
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

    // Ends the agent: gives back the band it holds (waiting at most
    // kStopGraceMs for the radio to confirm), closes the connection to
    // WrenDesk, then finished(exitCode). Also what WrenDesk closing the
    // connection does, with exit code 0.
    void Stop(int exitCode);
    // Shorter than the time WrenDesk gives a stopped agent before it kills it.
    static constexpr int kStopGraceMs = 1500;

signals:
    void finished(int exitCode); // once, after Stop or the server closing the connection

private:
    void Finish();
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
    bool m_bDfuService = false; // connected to a bootloader's DFU service
    bool m_bStopping = false;
    bool m_bFinished = false;
    int m_nExitCode = 0;
};

} // namespace wd::bleagent
