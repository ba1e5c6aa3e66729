/*
 * Owns the device side of a raw pseudo-terminal and moves bytes both ways without blocking. A read
 * notifier drains the terminal into the reader callback; Write() appends to a queue, and
 * FlushOut() empties it at once or later, when the write notifier says there is room. Open()
 * starts from a closed state each time, and Close() discards the notifiers, both descriptors and
 * the queue together.
 */
#include "sim/pty_master.h"

#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace wd::sim {

namespace {
constexpr qsizetype kMaxQueued = 8 * 1024 * 1024; // beyond this the host is not reading: drop
} // namespace

// On failure each path closes what it opened and leaves the output arguments untouched, so the
// caller has nothing to clean up.
bool OpenRawPty(int *masterOut, int *slaveOut, QString *path, QString *error)
{
    // O_NOCTTY keeps the terminal from becoming the process's controlling terminal.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        // The message is built before close(), which could overwrite errno.
        if (error)
            *error = QStringLiteral("cannot create a pseudo-terminal: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        if (master >= 0)
            ::close(master);
        return false;
    }
    char name[128] = {};
    if (ptsname_r(master, name, sizeof name) != 0) {
        if (error)
            *error = QStringLiteral("cannot name the pseudo-terminal");
        ::close(master);
        return false;
    }
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        if (error)
            *error = QStringLiteral("cannot open %1").arg(QString::fromLocal8Bit(name));
        ::close(master);
        return false;
    }
    // Binary frames: no echo, no line editing, no character translation.
    termios tio{};
    if (tcgetattr(slave, &tio) == 0) {
        cfmakeraw(&tio);
        // The speed is nominal: a pseudo-terminal does not throttle to it, but the host reads
        // plausible settings.
        cfsetispeed(&tio, B115200);
        cfsetospeed(&tio, B115200);
        tcsetattr(slave, TCSANOW, &tio);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    *masterOut = master;
    *slaveOut = slave;
    *path = QString::fromLocal8Bit(name);
    return true;
}

PtyMaster::PtyMaster(Reader reader, QObject *parent) : QObject(parent), m_reader(std::move(reader)) {}

PtyMaster::~PtyMaster() { Close(); }

bool PtyMaster::Open(QString *path, QString *error)
{
    Close();
    if (!OpenRawPty(&m_master, &m_slave, path, error))
        return false;
    m_readNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &PtyMaster::OnReadable);
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Write);
    // A terminal with room is writable nearly all the time, so this notifier would fire without
    // pause; it is on only while bytes are queued.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &PtyMaster::FlushOut);
    return true;
}

void PtyMaster::Close()
{
    // The notifiers must go before the descriptors close, or Qt would keep watching a closed or
    // reused number.
    m_readNotifier.reset();
    m_writeNotifier.reset();
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = m_slave = -1;
    m_out.clear();
}

void PtyMaster::OnReadable()
{
    uint8_t buf[65536];
    for (;;) {
        // Checked on each round because the reader callback may have closed the terminal.
        if (m_master < 0)
            return;
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0) {
            m_reader(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // End of file or an error (should not happen while the slave is held):
        // pause reading briefly instead of spinning on a readable descriptor.
        if (m_readNotifier) {
            m_readNotifier->setEnabled(false);
            // Close() may have removed the notifier during the 100 ms, hence the second check.
            QTimer::singleShot(100, this, [this] {
                if (m_readNotifier)
                    m_readNotifier->setEnabled(true);
            });
        }
        return;
    }
}

PtyMaster::WriteResult PtyMaster::Write(const QByteArray &bytes)
{
    if (m_master < 0)
        return WriteResult::Closed;
    // All or nothing, so a frame is not cut at the limit: with 8388600 bytes queued, 8 more are
    // taken and 9 are refused.
    if (m_out.size() + bytes.size() > kMaxQueued)
        return WriteResult::HostNotReading;
    m_out += bytes;
    FlushOut();
    return WriteResult::Queued;
}

void PtyMaster::FlushOut()
{
    while (!m_out.isEmpty() && m_master >= 0) {
        const ssize_t n = ::write(m_master, m_out.constData(), static_cast<size_t>(m_out.size()));
        if (n > 0) {
            // The terminal may take just part of the queue; the rest stays at the front, in order.
            m_out.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // full (or gone): wait until writable
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(!m_out.isEmpty());
}

} // namespace wd::sim
