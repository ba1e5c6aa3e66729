#include "sim/pty_link.h"

#include "sim/dfu_bootloader.h"
#include "sim/trace_log.h"
#include "transport/virtual_devices.h"

#include <QDir>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace wd::sim {

namespace {
constexpr qsizetype kMaxQueued = 8 * 1024 * 1024; // beyond this the host is not reading: drop
constexpr int kDrainGraceMs = 5000;
constexpr int kSettleMs = 150; // lets the host read the last reply before the port goes
} // namespace

PtyLink::PtyLink(BandModel *band, const DeviceIdentity &identity, const QString &deviceDir, const QString &fileName,
                 TraceLog *trace, const QString &label, QObject *parent)
    : QObject(parent), m_band(band), m_identity(identity), m_dir(deviceDir), m_fileName(fileName), m_trace(trace),
      m_label(label),
      m_shaper(band->Settings().faults.delayMs, band->Settings().faults.split, band->Settings().data.seed, this)
{
    m_shaper.SetWriter([this](const QByteArray &b) { Write(b); },
                       [this](const QByteArray &f) {
                           if (m_trace)
                               m_trace->Bytes(QStringLiteral("band") + m_label, "TX",
                                              reinterpret_cast<const uint8_t *>(f.constData()),
                                              static_cast<size_t>(f.size()));
                       });
    m_band->SetFront(this);
}

PtyLink::~PtyLink()
{
    if (m_boot) {
        // A late (slow) response must not reach a front that is gone.
        m_boot->m_fnSend = nullptr;
        m_boot->m_fnNote = nullptr;
        m_boot->m_fnUnplug = nullptr;
        m_boot->m_fnActivated = nullptr;
    }
    Shutdown();
    m_band->SetFront(nullptr);
}

QString PtyLink::DeviceFilePath() const
{
    return QDir(m_dir).filePath(m_fileName.endsWith(QLatin1String(".device")) ? m_fileName
                                                                              : m_fileName + QStringLiteral(".device"));
}

void PtyLink::Announce(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

bool OpenRawPty(int *masterOut, int *slaveOut, QString *path, QString *error)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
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

bool PtyLink::OpenPty(QString *error)
{
    int master = -1, slave = -1;
    QString name;
    if (!OpenRawPty(&master, &slave, &name, error))
        return false;
    m_master = master;
    m_slave = slave;
    m_ptyPath = name;
    m_readNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &PtyLink::OnReadable);
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Write);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &PtyLink::FlushOut);

    const DeviceIdentity &id = m_inDfu ? m_dfuIdentity : m_identity;
    if (!WriteVirtualDeviceFile(m_dir, m_fileName, id.name, m_ptyPath, id.vid, id.pid)) {
        if (error)
            *error = QStringLiteral("cannot write the device file in %1").arg(m_dir);
        ClosePty();
        return false;
    }
    if (m_inDfu) {
        Announce(QStringLiteral("dfu band=%1 pty=%2 device=%3").arg(m_label, m_ptyPath, DeviceFilePath()));
        return true;
    }
    QString line = QStringLiteral("ready band=%1 serial=%2 pty=%3 device=%4")
                       .arg(m_label, m_band->Serial(), m_ptyPath, DeviceFilePath());
    if (m_band->FirmwareVersion() != 0)
        line += QStringLiteral(" fw=%1 image=%2")
                    .arg(m_band->FirmwareVersion())
                    .arg(QString::fromLatin1(m_band->ImageSha256().toHex()));
    Announce(line);
    return true;
}

void PtyLink::ClosePty()
{
    m_readNotifier.reset();
    m_writeNotifier.reset();
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = m_slave = -1;
    m_out.clear();
}

bool PtyLink::Start(QString *error) { return OpenPty(error); }

void PtyLink::Shutdown()
{
    m_drainTimer.stop();
    m_shaper.Clear();
    const bool wasPresent = m_master >= 0;
    RemoveVirtualDeviceFile(m_dir, m_fileName);
    ClosePty();
    if (wasPresent)
        m_ptyPath.clear();
}

void PtyLink::OnReadable()
{
    uint8_t buf[65536];
    for (;;) {
        if (m_master < 0)
            return;
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0) {
            if (m_inDfu && m_boot) {
                if (m_trace)
                    m_trace->Bytes(QStringLiteral("band") + m_label, "DFU-RX", buf, static_cast<size_t>(n));
                m_boot->ReceiveBytes(buf, static_cast<size_t>(n));
            } else {
                m_band->ReceiveBytes(buf, static_cast<size_t>(n));
            }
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
            QTimer::singleShot(100, this, [this] {
                if (m_readNotifier)
                    m_readNotifier->setEnabled(true);
            });
        }
        return;
    }
}

void PtyLink::SendFrame(const QByteArray &frame)
{
    if (m_master < 0 || m_leaving)
        return;
    m_shaper.Push(frame);
}

void PtyLink::Write(const QByteArray &bytes)
{
    if (m_master < 0)
        return;
    if (m_out.size() + bytes.size() > kMaxQueued) {
        if (m_trace)
            m_trace->Note(QStringLiteral("band") + m_label,
                          QStringLiteral("host not reading: %1 bytes dropped").arg(bytes.size()));
        return;
    }
    m_out += bytes;
    FlushOut();
}

void PtyLink::FlushOut()
{
    while (!m_out.isEmpty() && m_master >= 0) {
        const ssize_t n = ::write(m_master, m_out.constData(), static_cast<size_t>(m_out.size()));
        if (n > 0) {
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

void PtyLink::AfterDrain(std::function<void()> then)
{
    m_drainTimer.stop();
    m_drainTimer.disconnect();
    m_drainTimer.setInterval(10);
    auto waited = std::make_shared<int>(0);
    connect(&m_drainTimer, &QTimer::timeout, this, [this, then, waited] {
        *waited += 10;
        const bool drained = m_shaper.IsIdle() && m_out.isEmpty();
        // A host that stops reading must not keep the band here for ever; a
        // requested reply delay is waited out first.
        if (!drained && *waited < kDrainGraceMs + m_band->Settings().faults.delayMs)
            return;
        m_drainTimer.stop();
        m_drainTimer.disconnect();
        QTimer::singleShot(kSettleMs, this, then);
    });
    m_drainTimer.start();
}

void PtyLink::Restart(uint8_t mode)
{
    if (m_leaving)
        return;
    m_leaving = true;
    AfterDrain([this, mode] {
        Shutdown();
        Announce(QStringLiteral("gone band=%1 reason=restart mode=%2").arg(m_label).arg(mode));
        QTimer::singleShot(m_band->Settings().restartMs, this, [this, mode] {
            m_leaving = false;
            if (mode == BandModel::kModeDfu && m_boot) {
                m_inDfu = true;
                m_boot->BeginSession();
            } else {
                m_band->OnLinkUp();
            }
            QString error;
            if (!OpenPty(&error))
                std::fprintf(stderr, "wr2sim: band %s cannot come back: %s\n", qPrintable(m_label), qPrintable(error));
        });
    });
}

void PtyLink::AttachBootloader(DfuBootloader *boot, const DeviceIdentity &identity)
{
    m_boot = boot;
    m_dfuIdentity = identity;
    const QString band = QStringLiteral("band") + m_label;
    boot->m_fnSend = [this, band](const QByteArray &bytes) {
        if (!m_inDfu || m_leaving)
            return;
        if (m_trace)
            m_trace->Bytes(band, "DFU-TX", reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
        Write(bytes);
    };
    boot->m_fnNote = [this, band](const QString &note) {
        if (m_trace)
            m_trace->Note(band, note);
    };
    boot->m_fnUnplug = [this] {
        // Pulled out: gone at once, nothing more goes out.
        m_leaving = true;
        Shutdown();
        Announce(QStringLiteral("gone band=%1 reason=unplug").arg(m_label));
        QTimer::singleShot(m_band->Settings().restartMs, this, [this] { ComeBackAsBand(); });
    };
    boot->m_fnActivated = [this](uint32_t version, const QByteArray &sha) {
        m_band->SetFirmware(version, sha);
        m_leaving = true;
        // The last response goes out, then the bootloader starts the new image.
        AfterDrain([this] {
            Shutdown();
            Announce(QStringLiteral("gone band=%1 reason=dfu-done").arg(m_label));
            QTimer::singleShot(m_band->Settings().restartMs, this, [this] { ComeBackAsBand(); });
        });
    };
}

void PtyLink::ComeBackAsBand()
{
    m_inDfu = false;
    m_leaving = false;
    m_band->OnLinkUp();
    QString error;
    if (!OpenPty(&error))
        std::fprintf(stderr, "wr2sim: band %s cannot come back: %s\n", qPrintable(m_label), qPrintable(error));
}

void PtyLink::Vanish(int backAfterMs)
{
    if (m_leaving)
        return;
    // The last frame goes out (a band unplugged mid-transfer still got that
    // far); then the port disappears, for good or until plugged in again.
    AfterDrain([this, backAfterMs] {
        Shutdown();
        Announce(QStringLiteral("gone band=%1 reason=vanish").arg(m_label));
        if (backAfterMs >= 0)
            QTimer::singleShot(backAfterMs, this, [this] { ComeBackAsBand(); });
    });
    m_leaving = true;
}

} // namespace wd::sim
