#pragma once
// Lines of a "\r\n" text protocol as they arrive in a buffer that a socket's
// readyRead fills.
#include <QByteArray>
#include <QElapsedTimer>
#include <QTest>

// The next line (without its "\r\n"), taken off `received`; empty when none
// came within `timeoutMs`.
inline QByteArray TakeLine(QByteArray &received, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!received.contains("\r\n") && t.elapsed() < timeoutMs)
        QTest::qWait(5);
    const qsizetype end = received.indexOf("\r\n");
    if (end < 0)
        return QByteArray();
    const QByteArray line = received.left(end);
    received.remove(0, end + 2);
    return line;
}
