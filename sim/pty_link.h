#pragma once
// The band's USB front: a pseudo-terminal that stands for its virtual COM
// port, announced through a virtual device file so that the device manager
// lists it like a USB port. A restart takes the port away (file removed,
// terminal closed) and brings a new one; vanishing takes it away for good.
#include "sim/band_model.h"
#include "sim/pty_master.h"
#include "sim/reply_shaper.h"

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <memory>

namespace wd::sim {

class DfuBootloader;
class TraceLog;

struct DeviceIdentity {
    QString name = QStringLiteral("WR2 Simulator");
    uint16_t vid = 0x1915;
    uint16_t pid = 0x521A;
};

class PtyLink : public QObject, public IBandFront {
    Q_OBJECT
public:
    PtyLink(BandModel *band, const DeviceIdentity &identity, const QString &deviceDir, const QString &fileName,
            TraceLog *trace, const QString &label, QObject *parent = nullptr);
    ~PtyLink() override;

    // Opens the terminal and writes the device file; prints the ready line.
    bool Start(QString *error);
    // Removes the device file and closes the terminal (exit, signals).
    void Shutdown();

    QString PtyPath() const { return m_ptyPath; }
    QString DeviceFilePath() const;
    bool IsPresent() const { return m_pty.IsOpen(); }

    // "Change mode" to 4 brings up `boot` on a port of its own with
    // `identity` instead of the band; it leaves again when the image is
    // done (the band comes back with it) or when a fault unplugs it.
    void AttachBootloader(DfuBootloader *boot, const DeviceIdentity &identity);
    bool InBootloader() const { return m_inDfu; }

    // IBandFront
    void SendFrame(const QByteArray &frame) override;
    void Restart(uint8_t mode) override;
    void Vanish(int backAfterMs) override;

private:
    bool OpenPty(QString *error);
    void ClosePty();
    void FromHost(const uint8_t *bytes, size_t count);
    void Write(const QByteArray &bytes);
    // Runs `then` once everything queued has left (or after a grace period
    // when the host does not read).
    void AfterDrain(std::function<void()> then);
    void Announce(const QString &line);
    void ComeBackAsBand();
    void ComeBackInBootloader();

    BandModel *m_band;
    DeviceIdentity m_identity;
    QString m_dir, m_fileName;
    TraceLog *m_trace;
    QString m_label;
    ReplyShaper m_shaper;

    PtyMaster m_pty;
    QString m_ptyPath;
    QTimer m_drainTimer;
    bool m_leaving = false; // restart or vanish under way
    DfuBootloader *m_boot = nullptr;
    DeviceIdentity m_dfuIdentity;
    bool m_inDfu = false;
};

} // namespace wd::sim
