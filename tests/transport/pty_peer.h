#pragma once
// A pseudo-terminal standing in for a band: the test holds the master side
// and writes/reads what the band would; the program opens the slave path
// like any serial device.
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QString>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

class PtyPeer {
public:
    PtyPeer()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0) {
            char name[128] = {};
            if (::ptsname_r(m_master, name, sizeof name) == 0)
                m_slavePath = QString::fromLocal8Bit(name);
        }
        if (m_master >= 0)
            ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPeer()
    {
        Close();
        if (m_reserve >= 0)
            ::close(m_reserve);
    }
    PtyPeer(const PtyPeer &) = delete;
    PtyPeer &operator=(const PtyPeer &) = delete;

    bool IsValid() const { return m_master >= 0 && !m_slavePath.isEmpty(); }
    QString SlavePath() const { return m_slavePath; }
    // The terminal goes away: its slave node disappears at once. Its number
    // stays taken until this peer is destroyed (a slave descriptor held here
    // keeps it), so no other process on the machine can be handed a terminal
    // of the same name while a test still looks at the old one. If the
    // program holds the slave exclusively, its own descriptor keeps the
    // number instead until it closes the port.
    void Close()
    {
        if (m_master >= 0) {
            if (m_reserve < 0 && !m_slavePath.isEmpty())
                m_reserve = ::open(QFile::encodeName(m_slavePath).constData(),
                                   O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            ::close(m_master);
        }
        m_master = -1;
    }

    // Writes everything, running the event loop while the pty is full so that
    // the program (on this thread) can drain it.
    bool Write(const QByteArray &data, int timeoutMs = 20000)
    {
        qsizetype done = 0;
        QDeadlineTimer deadline(timeoutMs);
        while (done < data.size()) {
            const ssize_t n = ::write(m_master, data.constData() + done, data.size() - done);
            if (n > 0) {
                done += n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    // Reads until `count` bytes arrived (running the event loop meanwhile) or
    // the timeout passed; returns what arrived.
    QByteArray Read(int count, int timeoutMs = 20000)
    {
        QByteArray out;
        QDeadlineTimer deadline(timeoutMs);
        while (out.size() < count && !deadline.hasExpired()) {
            char buf[4096];
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n > 0) {
                out.append(buf, n);
                continue;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return out;
    }

    // Bytes the program has not taken yet from the slave side `fd` (the
    // program's own descriptor), without running the event loop.
    static int WaitingOn(qintptr fd)
    {
        int n = 0;
        if (fd < 0 || ::ioctl(static_cast<int>(fd), FIONREAD, &n) != 0)
            return -1;
        return n;
    }

    // Blocks (without the event loop) until at least `count` bytes wait on
    // the program's descriptor; false after the timeout.
    static bool WaitUntilWaiting(qintptr fd, int count, int timeoutMs = 20000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            if (WaitingOn(fd) >= count)
                return true;
            QThread::msleep(5);
        }
        return false;
    }

private:
    int m_master = -1;
    int m_reserve = -1; // a slave descriptor holding the number after Close()
    QString m_slavePath;
};
