/*
 * Carries one band's traffic over a pseudo-terminal and makes the band appear and disappear like a
 * plugged device. Bytes from the host go to the band model or, while m_inDfu is set, to the
 * bootloader; band frames leave through the shaper, bootloader responses are written directly.
 * Restart, vanish, unplug and a finished update share one cycle: m_leaving blocks new output,
 * Shutdown() removes the port, a gone line is printed, and a timer may bring a new terminal.
 * m_inDfu must be settled before OpenPty(), which picks the device identity and the announced line
 * from it.
 */
#include "sim/pty_link.h"

#include "sim/dfu_bootloader.h"
#include "sim/trace_log.h"
#include "sim/device_file.h"

#include <QDir>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace wd::sim {

namespace {
// Upper bound for AfterDrain()'s wait; a configured reply delay is added on top of it.
constexpr int kDrainGraceMs = 5000;
constexpr int kSettleMs = 150; // lets the host read the last reply before the port goes
} // namespace

// The band is read in the initialiser list, so it must not be null. Delay, split and seed are
// handed to the shaper by value here; the band's settings are not consulted again for them.
PtyLink::PtyLink(BandModel *band, const DeviceIdentity &identity, const QString &deviceDir, const QString &fileName,
                 TraceLog *trace, const QString &label, QObject *parent)
    : QObject(parent), m_band(band), m_identity(identity), m_dir(deviceDir), m_fileName(fileName), m_trace(trace),
      m_label(label),
      m_shaper(band->Settings().faults.delayMs, band->Settings().faults.split, band->Settings().data.seed, this),
      m_pty([this](const uint8_t *bytes, size_t count) { FromHost(bytes, count); })
{
    // The first callback puts bytes on the terminal, the second records a whole frame when its
    // first byte leaves, so a split frame still gives one TX line in the trace.
    m_shaper.SetWriter([this](const QByteArray &b) { Write(b); },
                       [this](const QByteArray &f) {
                           if (m_trace)
                               m_trace->Bytes(QStringLiteral("band") + m_label, "TX",
                                              reinterpret_cast<const uint8_t *>(f.constData()),
                                              static_cast<size_t>(f.size()));
                       });
    m_band->SetFront(this);
}

// Neither the bootloader nor the band is owned, yet both are used here, so they must outlive the
// link.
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
    // Standard output is block-buffered when it goes to a pipe; without the flush a test waiting
    // for the line would not see it.
    std::fflush(stdout);
}

// The terminal comes first because the device file holds its path. If the file cannot be written
// the terminal is closed again, so IsPresent() is false and no line is announced.
bool PtyLink::OpenPty(QString *error)
{
    QString name;
    if (!m_pty.Open(&name, error))
        return false;
    m_ptyPath = name;

    const DeviceIdentity &id = m_inDfu ? m_dfuIdentity : m_identity;
    if (!WriteDeviceFile(m_dir, m_fileName, id.name, m_ptyPath, id.vid, id.pid)) {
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
    // A version of 0 means no updated firmware to report, so the line keeps its short form.
    if (m_band->FirmwareVersion() != 0)
        line += QStringLiteral(" fw=%1 image=%2")
                    .arg(m_band->FirmwareVersion())
                    .arg(QString::fromLatin1(m_band->ImageSha256().toHex()));
    Announce(line);
    return true;
}

void PtyLink::ClosePty() { m_pty.Close(); }

bool PtyLink::Start(QString *error) { return OpenPty(error); }

// Can be called again when the port is already gone. It cancels a running drain wait, so the step
// that was to follow that wait does not happen.
void PtyLink::Shutdown()
{
    m_drainTimer.stop();
    // Frames still queued belong to the old port; left in the shaper they would come out on the
    // next terminal.
    m_shaper.Clear();
    const bool wasPresent = m_pty.IsOpen();
    RemoveDeviceFile(m_dir, m_fileName);
    ClosePty();
    if (wasPresent)
        m_ptyPath.clear();
}

void PtyLink::FromHost(const uint8_t *bytes, size_t count)
{
    // Without an attached bootloader the bytes go to the band even if the DFU flag were set.
    if (m_inDfu && m_boot) {
        if (m_trace)
            m_trace->Bytes(QStringLiteral("band") + m_label, "DFU-RX", bytes, count);
        m_boot->ReceiveBytes(bytes, count);
    } else {
        m_band->ReceiveBytes(bytes, count);
    }
}

void PtyLink::SendFrame(const QByteArray &frame)
{
    // Once the band is leaving, new frames are dropped, while those already in the shaper still go
    // out during the drain.
    if (!m_pty.IsOpen() || m_leaving)
        return;
    m_shaper.Push(frame);
}

void PtyLink::Write(const QByteArray &bytes)
{
    if (m_pty.Write(bytes) == PtyMaster::WriteResult::HostNotReading && m_trace)
        m_trace->Note(QStringLiteral("band") + m_label,
                      QStringLiteral("host not reading: %1 bytes dropped").arg(bytes.size()));
}

// Polls every 10 ms until shaper and terminal queue are both empty, waits 150 ms more, then runs
// the step. A second call replaces the first one's step. With a 200 ms reply delay a host that
// does not read holds the band for about 5200 ms before that settling time.
void PtyLink::AfterDrain(std::function<void()> then)
{
    m_drainTimer.stop();
    m_drainTimer.disconnect();
    m_drainTimer.setInterval(10);
    // Shared between the calls of the lambda, so the count survives from one tick to the next.
    auto waited = std::make_shared<int>(0);
    connect(&m_drainTimer, &QTimer::timeout, this, [this, then, waited] {
        *waited += 10;
        const bool drained = m_shaper.IsIdle() && m_pty.Drained();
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

// A second request while the band is already leaving is ignored. The DFU mode counts only with a
// bootloader attached; otherwise the band restarts as itself.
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
                // The session, or the band's link state below, is started afresh before the
                // terminal opens, so the host's first bytes meet a ready receiver.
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
    // Responses bypass the shaper, so --delay and --split do not touch them.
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
    // No drain here: closing the terminal throws away whatever the host has not been given yet.
    boot->m_fnUnplug = [this, boot] {
        // Pulled out: gone at once, nothing more goes out.
        m_leaving = true;
        Shutdown();
        Announce(QStringLiteral("gone band=%1 reason=unplug").arg(m_label));
        QTimer::singleShot(m_band->Settings().restartMs, this, [this, boot] {
            if (boot->AppGone())
                ComeBackInBootloader(); // single bank: nothing else to start
            else
                ComeBackAsBand();
        });
    };
    boot->m_fnActivated = [this](uint32_t version, const QByteArray &sha) {
        // Stored before the band goes away, so the ready line printed on its return already
        // carries the new version and hash.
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

void PtyLink::ComeBackInBootloader()
{
    m_inDfu = true;
    m_leaving = false;
    m_boot->BeginSession();
    QString error;
    if (!OpenPty(&error))
        std::fprintf(stderr, "wr2sim: band %s cannot come back: %s\n", qPrintable(m_label), qPrintable(error));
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

// A negative time means the band stays away: no timer is started and m_leaving stays set, so the
// front sends nothing more.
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
            QTimer::singleShot(backAfterMs, this, [this] {
                // A bootloader whose application is gone returns as bootloader; otherwise the band
                // returns, even if it vanished in DFU mode.
                if (m_inDfu && m_boot && m_boot->AppGone())
                    ComeBackInBootloader();
                else
                    ComeBackAsBand();
            });
    });
    // Setting this after AfterDrain() is fine, since that call just starts a timer and the step
    // runs later from the event loop.
    m_leaving = true;
}

} // namespace wd::sim
