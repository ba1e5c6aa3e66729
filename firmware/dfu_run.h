#pragma once
// CDfuRun: one firmware update run over the band's link, widget-free; the
// firmware update view and wrendesk-cli both drive it. The package has been
// opened and checked before the band was switched (0x10 with mode 4); the
// run starts when the band accepted the switch (WM_DFU_START):
//   waiting for the bootloader (progress creeping, at most 100 one-second
//   ticks over USB, 200 over Bluetooth) -> the device manager connects the
//   DFU device (event 3; over Bluetooth the "DfuTarg" target at the band's
//   address plus one) -> the Secure DFU exchange (CDfuSequencer over the
//   serial SLIP link, or the Bluetooth link of the dongle or the agent)
//   -> done.
// It is the engine's consumer of the firmware transfer: the band's
// acceptance of the switch (WM_DFU_START) starts it. While it runs it is
// the engine's raw receiver: every received block and every device event
// comes here. The firmware view and wrendesk-cli only present its signals.
// A lost link or a port error ends it with "DFU Device PlugOut!". The end
// message carries the elapsed time.
// A band found waiting in its bootloader is updated the same way from the
// connection on (StartOnBootloader). A failed run over USB lets go of the
// bootloader's port, so the list shows the band as waiting there.
#include "control/operation_hooks.h"
#include "control/transfer_consumer.h"
#include "firmware/dfu_ble_link.h"
#include "firmware/dfu_sequencer.h"
#include "firmware/dfu_serial_link.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>

class COperationEngine;

namespace wd::fw {

class CDfuRun : public QObject, public IRawReceiver, public ITransferConsumer {
    Q_OBJECT
public:
    static constexpr int kBootloaderWaitTicks = 100;    // over USB, one-second ticks
    static constexpr int kBleBootloaderWaitTicks = 200; // over Bluetooth
    static constexpr int kCreepMs = 200;
    static constexpr int kPortErrorDelayMs = 500;
    static constexpr int kDongleQuietMs = 200; // no writes before the dongle's reset command
    static constexpr int kDongleResetReadMs = 300; // after it, before the run ends

    explicit CDfuRun(COperationEngine &engine, QObject *parent = nullptr);
    ~CDfuRun() override;

    // What to send (copied, implicitly shared).
    void SetImages(const QByteArray &initPacket, const QByteArray &image);
    // Pacing of the exchange. By default it is chosen when the bootloader is
    // connected: over USB the bootloader's own pace, over the agent that pace
    // with the image writes paced by receipt notifications, over the dongle
    // the fixed pacing; with SetFixedPacing(true) (or [FlagInfo]
    // DfuFixedPacingFlag=1) the fixed pacing everywhere. SetTiming sets one
    // pacing for every link instead.
    void SetTiming(const CDfuSequencer::Timing &t)
    {
        m_Timing = t;
        m_bTimingSet = true;
    }
    void SetFixedPacing(bool fixed) { m_nFixedPacing = fixed ? 1 : 0; }
    // The pacing a run over `interface` (the device manager's code) uses.
    CDfuSequencer::Timing TimingFor(int interface) const;
    // Overrides the bootloader wait of the interface (0: the default).
    void SetBootloaderWaitTicks(int ticks) { m_nWaitOverride = ticks; }
    // The address handed to the device manager at the start.
    const QString &DfuTargetAddress() const { return m_strTarget; }

    // WM_DFU_START: registers with the engine and awaits the bootloader.
    void Start();
    // ITransferConsumer: the band accepted the switch; emits started() and
    // runs Start().
    void OnDfuStart() override;
    // Whether the band accepted the switch to its bootloader (OnDfuStart),
    // or the run started on a band already there (StartOnBootloader).
    bool HasStarted() const { return m_bStarted; }
    // A band already waiting in its bootloader, entry `index` of the device
    // manager's list (IsBootloaderEntry): registers with the engine and has
    // the device manager connect that bootloader; no switch (0x10) before.
    // The exchange resumes from what the bootloader holds, as after a switch.
    void StartOnBootloader(int index);
    bool OnBootloader() const { return m_nBootloaderIndex >= 0; }
    // "中断": ends the run at once; nothing more goes to the band. Secure DFU
    // keeps the running firmware until a new image is validated, so a band
    // stopped mid-image waits in its bootloader, keeping what it received,
    // and the next run resumes it. Ends with finished(false, ...).
    void Stop();
    bool IsRunning() const { return m_bRunning; }
    int ResultIndex() const { return m_nResultIndex; }
    const CDfuSequencer &Sequencer() const { return m_Sequencer; }

    // IRawReceiver
    void OnRawData(const uint8_t *bytes, int count) override;
    void OnRawDevEvent(int event, qintptr detail) override;
    void OnRawPortError(int port, int error) override;

signals:
    // The band accepted the switch; the run awaits its bootloader.
    void started();
    void progressChanged(int percent);
    void statusChanged(const QString &status);
    // WM_DFU_DONE: the end message ("FWアップデート成功 [ 00 M 42 S ]" ...).
    void finished(bool success, const QString &message);

private:
    void Begin();
    void OnConnected();
    void OnWaitTick();
    void Fail(int resultIndex);
    void Done(bool success);
    void StopAll();
    void OnLinkLost();
    void SendBytes(const QByteArray &bytes);

    // The sequencer's link: the serial or the Bluetooth one, chosen when
    // the bootloader is connected.
    struct Router : IDfuLink {
        IDfuLink *target = nullptr;
        void SendRequest(const QByteArray &r) override
        {
            if (target)
                target->SendRequest(r);
        }
    };

    COperationEngine &m_Engine;
    CDfuSerialLink m_Link;
    CDfuBleLink m_BleLink;
    Router m_Router;
    int m_nInterface = 0; // the device manager's, at the start
    int m_nBootloaderIndex = -1; // StartOnBootloader's entry, -1 after a switch
    CDfuSequencer m_Sequencer;
    QByteArray m_Init, m_Image;
    QElapsedTimer m_Start;
    QTimer m_Creep;     // 108
    QTimer m_WaitTick;  // 111, while the bootloader is awaited
    QTimer m_PortError; // 120
    int m_nWaitLimit = kBootloaderWaitTicks;
    int m_nWaitOverride = 0;
    CDfuSequencer::Timing m_Timing;
    bool m_bTimingSet = false;
    int m_nFixedPacing = -1; // -1: the configuration's
    QString m_strTarget;
    int m_nWaitTicks = 0;
    int m_nCreep = 0;
    int m_nResultIndex = 0;
    bool m_bRunning = false;
    bool m_bStarted = false;
    bool m_bConnected = false;
    bool m_bEnding = false; // failed; the end waits for the dongle's reset
};

} // namespace wd::fw
