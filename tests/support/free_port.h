#pragma once
// A TCP port on `address` that nothing listens on right now (0 when none
// could be had): for an agent server a test starts, or tells a program to
// start. Another process may take it before it is used; the tests accept that.
#include <QHostAddress>
#include <QTcpServer>

inline quint16 FreeTcpPort(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost))
{
    QTcpServer probe;
    if (!probe.listen(address, 0))
        return 0;
    return probe.serverPort();
}
