#include "transport/serial_port.h"

#include "app/log.h"

#include <QPointer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

CSerialPort::CSerialPort(QObject *parent) : QObject(parent)
{
    connect(&m_Port, &QSerialPort::readyRead, this, &CSerialPort::OnReadyRead);
    connect(&m_Port, &QSerialPort::errorOccurred, this, &CSerialPort::OnErrorOccurred);
}

CSerialPort::~CSerialPort() { StopAndClose(); }

bool CSerialPort::IsOpen() const { return m_Port.isOpen(); }

qintptr CSerialPort::NativeHandle() const { return m_Port.isOpen() ? static_cast<qintptr>(m_Port.handle()) : -1; }

bool CSerialPort::OpenPort(IOwner *owner, const QString &systemLocation, int portNumber)
{
    StopAndClose();
    ++m_nOpenSession;
    m_pOwner = owner;
    m_pWriteBuffer = std::make_unique<uint8_t[]>(kWriteBufferSize);
    m_nWriteSize = 0;
    m_nPortNumber = portNumber;
    m_strLocation = systemLocation;
    m_nRxCount = 0;
    m_RxBlock.fill(0);
    m_bErrorPending = false;

    m_Port.setPortName(systemLocation);
    if (!m_Port.open(QIODevice::ReadWrite)) {
        LogPrintf("OpenPort %s failed: %s\r\n", qPrintable(systemLocation), qPrintable(m_Port.errorString()));
        m_Port.clearError();
        return false;
    }

    // The line settings are fixed for every device. A port left with only
    // part of them would talk garbage, so a failure closes it again.
    const char *failedCall = nullptr;
    if (!m_Port.setBaudRate(115200))
        failedCall = "setBaudRate()";
    else if (!m_Port.setParity(QSerialPort::NoParity))
        failedCall = "setParity()";
    else if (!m_Port.setDataBits(QSerialPort::Data8))
        failedCall = "setDataBits()";
    else if (!m_Port.setStopBits(QSerialPort::OneStop))
        failedCall = "setStopBits()";
    else if (!m_Port.setFlowControl(QSerialPort::NoFlowControl))
        failedCall = "setFlowControl()";
    if (failedCall) {
        LogPrintf("OpenPort %s: %s failed (%s), port closed\r\n", qPrintable(systemLocation), failedCall,
                  qPrintable(m_Port.errorString()));
        m_Port.close();
        m_Port.clearError();
        return false;
    }

    // DTR up, RTS down. Devices without modem control lines (a USB CDC port
    // may ignore them, a pseudo-terminal has none) refuse these; the line
    // itself is configured, so that is logged and the port stays usable.
    if (!m_Port.setDataTerminalReady(true))
        LogPrintf("OpenPort %s: setDataTerminalReady() not supported (%s)\r\n", qPrintable(systemLocation),
                  qPrintable(m_Port.errorString()));
    if (!m_Port.setRequestToSend(false))
        LogPrintf("OpenPort %s: setRequestToSend() not supported (%s)\r\n", qPrintable(systemLocation),
                  qPrintable(m_Port.errorString()));
    m_Port.clearError();
    m_Port.clear(QSerialPort::AllDirections);
    return true;
}

bool CSerialPort::StartMonitoring()
{
    if (!m_Port.isOpen())
        return false;
    m_Port.clear(QSerialPort::AllDirections);
    m_bMonitoring = true;
    // Bytes may already wait (nothing was read while not monitoring).
    QMetaObject::invokeMethod(this, &CSerialPort::OnReadyRead, Qt::QueuedConnection);
    return true;
}

void CSerialPort::StopAndClose()
{
    m_bMonitoring = false;
    if (m_Port.isOpen())
        m_Port.close();
    m_Port.clearError();
    m_pWriteBuffer.reset();
    m_nWriteSize = 0;
    m_nRxCount = 0;
    m_bErrorPending = false;
    ++m_nOpenSession; // drops a port error posted for the open just closed
}

void CSerialPort::OnReadyRead()
{
    if (!m_bMonitoring || m_bDelivering || !m_Port.isOpen())
        return;
    DeliverWaitingBytes();
}

void CSerialPort::DeliverWaitingBytes()
{
    // Each pass hands over everything waiting (up to one block); bytes that
    // arrive while the owner handles a block (its handler may run a nested
    // event loop) wait for the next pass instead of re-entering it.
    m_bDelivering = true;
    QPointer<CSerialPort> self(this);
    while (m_bMonitoring && m_Port.isOpen() && m_Port.bytesAvailable() > 0) {
        const qint64 want = std::min<qint64>(m_Port.bytesAvailable(), kReceiveBlockSize - m_nRxCount);
        const qint64 got = m_Port.read(reinterpret_cast<char *>(m_RxBlock.data()) + m_nRxCount, want);
        if (got <= 0)
            break;
        m_nRxCount += static_cast<int>(got);
        const int count = m_nRxCount;
        if (m_pOwner)
            m_pOwner->OnPortRxData(m_RxBlock.data(), count);
        if (!self)
            return; // the owner destroyed us while handling the block
        std::memset(m_RxBlock.data(), 0, static_cast<size_t>(count));
        m_nRxCount = 0;
    }
    m_bDelivering = false;
}

void CSerialPort::OnErrorOccurred(QSerialPort::SerialPortError error)
{
    // A vanished device shows as a resource error, or (a pseudo-terminal
    // whose other side closed) as a read error that would repeat for as long
    // as the port stays open. Either ends this open, reported once.
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
        return;
    if (m_bErrorPending || !m_Port.isOpen())
        return;
    // A command purges the input right before it goes out; when a reply's
    // bytes had already been announced to the read notifier, the read that
    // follows finds nothing and QSerialPort calls that an error. The port
    // itself is fine as long as it reports no hangup: carry on.
    pollfd pfd{int(m_Port.handle()), POLLIN, 0};
    if (::poll(&pfd, 1, 0) >= 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) {
        m_Port.clearError();
        return;
    }
    m_bErrorPending = true;
    const quint64 session = m_nOpenSession;
    const int port = m_nPortNumber;
    // Closing inside QSerialPort's own notification would pull its notifier
    // out from under it: close (and report) from the event loop instead.
    QMetaObject::invokeMethod(
        this,
        [this, session, port, error] {
            if (session != m_nOpenSession)
                return; // the owner closed or reopened the port meanwhile
            m_bMonitoring = false;
            m_Port.close();
            m_Port.clearError();
            m_bErrorPending = false;
            ++m_nOpenSession;
            if (m_pOwner)
                m_pOwner->OnPortError(port, static_cast<int>(error));
        },
        Qt::QueuedConnection);
}

int CSerialPort::WriteBlock()
{
    if (!m_Port.isOpen() || !m_pWriteBuffer || m_nWriteSize <= 0)
        return 0;
    // A command always goes out to a port whose input was just emptied: the
    // frame receiver is reset at the same moment.
    DiscardWaitingInput();
    m_Port.clear(QSerialPort::Output);
    const int size = std::min(m_nWriteSize, kWriteBufferSize);
    const char *bytes = reinterpret_cast<const char *>(m_pWriteBuffer.get());
    // A frame goes straight to the driver: QSerialPort's own write path
    // arms a write notifier and disarms it again for every frame, and each
    // of those wakes the event loop once more per round trip. Only what the
    // driver does not take at once goes the buffered way.
    int done = 0;
    const int fd = m_Port.bytesToWrite() == 0 ? int(m_Port.handle()) : -1;
    while (fd >= 0 && done < size) {
        const ssize_t n = ::write(fd, bytes + done, size_t(size - done));
        if (n > 0)
            done += int(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break; // EAGAIN or a failing port: the rest goes the buffered way
    }
    if (done < size) {
        const qint64 written = m_Port.write(bytes + done, size - done);
        if (written != size - done) {
            LogPrintf("WriteBlock: %d of %d bytes not taken by the port (%s)\r\n", size - done, size,
                      qPrintable(m_Port.errorString()));
            return 0;
        }
        // Hand the bytes to the driver now rather than at the next
        // event-loop pass, so that a following purge cannot discard them.
        m_Port.flush();
    }
    return size;
}

void CSerialPort::DiscardWaitingInput()
{
    // The input is emptied by reading it rather than by a flush: a flush
    // drops unseen whatever arrived since the last read, and over the BLE
    // dongle that can be the dongle's own "OK+LOST" right behind the
    // band's last frame. What is read here is still never delivered as
    // received; the owner only gets to look at it.
    constexpr qsizetype kMostDiscarded = 4 * kReceiveBlockSize;
    QByteArray dropped = m_Port.readAll(); // what the port has buffered already
    const int fd = int(m_Port.handle());
    char chunk[4096];
    while (fd >= 0 && dropped.size() < kMostDiscarded) {
        int waiting = 0;
        if (::ioctl(fd, FIONREAD, &waiting) != 0 || waiting <= 0)
            break;
        const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, size_t(waiting)));
        if (n > 0)
            dropped.append(chunk, qsizetype(n));
        else if (!(n < 0 && errno == EINTR))
            break;
    }
    if (dropped.size() >= kMostDiscarded)
        m_Port.clear(QSerialPort::Input); // a device that never pauses: the rest goes unseen
    if (!dropped.isEmpty() && m_pOwner)
        m_pOwner->OnPortInputDiscarded(reinterpret_cast<const uint8_t *>(dropped.constData()),
                                       int(dropped.size()));
}

int CSerialPort::AppendBytes(const uint8_t *bytes, int count)
{
    if (!bytes || count <= 0 || !m_Port.isOpen())
        return 0;
    const qint64 written = m_Port.write(reinterpret_cast<const char *>(bytes), count);
    m_Port.flush();
    return written == count ? count : 0;
}

int CSerialPort::WriteBytes(const uint8_t *bytes, int count)
{
    if (!bytes || count <= 0 || !m_pWriteBuffer)
        return 0;
    if (count > kWriteBufferSize) {
        // A cut frame would reach the band as garbage while the caller
        // believed it sent: refuse it whole.
        LogPrintf("Write of %d bytes refused: above the %d-byte write limit\r\n", count, kWriteBufferSize);
        return kWriteTooLong;
    }
    m_nWriteSize = count;
    std::memcpy(m_pWriteBuffer.get(), bytes, static_cast<size_t>(m_nWriteSize));
    return WriteBlock();
}
