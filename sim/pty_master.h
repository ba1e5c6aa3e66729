#pragma once
// The device side of a raw pseudo-terminal, as the fronts of wr2sim that
// stand for a serial port (the band's USB port, the BLE dongle) use it:
// non-blocking reads handed to a callback, and writes queued until the host
// reads them.
#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace wd::sim {

// A raw (binary, no echo) pseudo-terminal: the master side for the device,
// the slave kept open so the master never sees a hang-up between host
// sessions. Non-blocking master. False with *error on failure.
bool OpenRawPty(int *master, int *slave, QString *path, QString *error);

class PtyMaster : public QObject {
    Q_OBJECT
public:
    using Reader = std::function<void(const uint8_t *bytes, size_t count)>;
    enum class WriteResult { Queued, Closed, HostNotReading };

    explicit PtyMaster(Reader reader, QObject *parent = nullptr);
    ~PtyMaster() override;

    // Opens a new terminal; its slave path in *path.
    bool Open(QString *path, QString *error);
    // Closes the terminal and forgets what was queued.
    void Close();
    bool IsOpen() const { return m_master >= 0; }

    // Queues `bytes` for the host and writes what the terminal takes now.
    // Nothing is queued on a closed terminal, nor beyond 8 MiB left unread.
    WriteResult Write(const QByteArray &bytes);
    bool Drained() const { return m_out.isEmpty(); }

private:
    void OnReadable();
    void FlushOut();

    Reader m_reader;
    int m_master = -1;
    int m_slave = -1; // held open so the master never sees a hang-up between host sessions
    std::unique_ptr<QSocketNotifier> m_readNotifier, m_writeNotifier;
    QByteArray m_out;
};

} // namespace wd::sim
