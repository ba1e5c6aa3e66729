#pragma once
// CGpsDownload: the GPS receiver firmware download through the band,
// widget-free. The GPS download dialog and wrendesk-cli both drive it.
//
//   start (after 200 ms) -> the five image files are read whole; any that
//   cannot be read ends the run before anything is sent, so the band's
//   stored data is never erased for nothing -> erase (0x26 kind 0, repeated
//   while the band answers 16) -> per file: its flash address (0x39), then
//   its bytes in frames of at most 3072 (0x3A) -> start update (0x3B) -> the
//   band's progress texts -> its 5-byte result.
//
// From Start() until it is destroyed the run is the engine's consumer of the
// GPS download transfer: the engine hands it the erase steps, the block and
// start acknowledgements and the band's progress, and the dialog (or
// wrendesk-cli) only presents its signals. Every step waits a limited time for
// its reply: the band that falls silent ends the run with failure instead of
// leaving it hanging. The link ending under it (the Bluetooth link lost, the
// port closed, the band gone: the engine's linkEnded) ends the run at once:
// nothing can answer over it, and the device manager may be connecting the
// band again already. Every log entry goes out through logAppended with its
// colour kind (0 white, 1 blue, 2 green, 3 red, anything else orange).
#include "control/transfer_consumer.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <array>
#include <cstdint>

class COperationEngine;

namespace wd::fw {

constexpr int kGpsFileCount = 5;
// Where each image goes in the GPS receiver's flash, in file order.
constexpr std::array<uint32_t, kGpsFileCount> kGpsFlashAddresses = {0x1C20000, 0x1C2B000, 0x1C2C000, 0x1C34000,
                                                                    0x1DAB000};
// The configuration keys of [GPSDownloadFiles] and their default names.
QStringList DefaultGpsFiles();

// The end of the receiver's flash: the last image may not pass it.
constexpr uint32_t kGpsFlashEnd = 0x2000000;
// The room of image `index`: the gap to the next image's address.
uint32_t GpsImageRoom(int index);

// How a run ended. LateOk: declared failed for silence, then the band
// reported success after all. LinkLost: the link to the band ended under it.
enum class GpsEnd { None, Ok, Files, Band, NoReply, Closed, LateOk, LinkLost };

enum GpsLogKind : int { kGpsWhite = 0, kGpsBlue = 1, kGpsGreen = 2, kGpsRed = 3, kGpsOrange = 4 };

// "[hh:mm:ss:mmm] " for a log entry made at `t`.
QString GpsLogStamp(const QTime &t);

class CGpsDownload : public QObject, public ITransferConsumer {
    Q_OBJECT
public:
    static constexpr int kStartDelayMs = 200;      // timer 108
    static constexpr int kBlockSize = 3072;        // largest data frame payload
    static constexpr int kExpectedEraseSteps = 29; // the count the log shows
    // How long each reply may take. Erase steps, addresses and data blocks
    // are answered at once by a working band; after the start command the
    // band reports progress while the receiver flashes, and every progress
    // message gives it the start limit again.
    static constexpr int kReplyLimitMs = 15000;
    static constexpr int kStartLimitMs = 120000;

    // `files`: the five names of [GPSDownloadFiles] in key order (missing
    // entries take their defaults), relative to `baseDir`.
    CGpsDownload(COperationEngine &engine, const QStringList &files, const QString &baseDir, QObject *parent = nullptr);
    ~CGpsDownload() override;

    void SetReplyLimits(int replyMs, int startMs);

    // Registers the run as the engine's GPS download consumer and arms
    // timer 108; the run begins when it fires.
    void Start();
    // The dialog goes away while the run is on: nothing more is sent, the
    // busy flag is cleared, the run ends with failure.
    void Abort();

    bool IsRunning() const { return m_bRunning; }
    bool IsFinished() const { return m_bFinished; }
    bool Succeeded() const { return m_bSucceeded; }
    GpsEnd End() const { return m_End; }
    int EraseSteps() const { return m_nEraseSteps; }
    int FileIndex() const { return m_nFileIndex; }
    const QStringList &Files() const { return m_Files; }
    // The path file `index` is read from.
    QString FilePath(int index) const;

    // ITransferConsumer (the engine's dispatch)
    void OnEraseStep(uint32_t code, bool more) override;
    void OnTransferFailed(uint32_t code, int status) override;
    void OnGpsBlockAck(uint32_t code) override;
    void OnGpsProgress(int kind, const QString &text) override;
    bool OnGpsResult() override;
    // Whether a 0x7B result now ends a run that waits for it.
    bool ResultExpected() const { return m_bRunning && m_bStarting; }

    // The dialog's AppendLog: stamps `text` with the local time and emits it.
    void AppendLog(int kind, const QString &text);

signals:
    // One log entry: its colour kind and its text, stamp included.
    void logAppended(int kind, const QString &text);
    // The run ended (after the result and the total time were logged).
    void finished(bool success);
    // After a run ended for want of an answer, the band's result came
    // after all (logged; Succeeded() and End() now tell it).
    void lateResult(bool success);

private:
    void CountEraseStep();
    void OnEraseDone();
    // End of the run: success from the 0x7B status frame, failure otherwise.
    void EndRun(bool success);
    void Begin();
    bool ReadAllFiles();
    void SendNextFile();
    void SendNextBlock();
    void ArmReplyTimer(int ms);
    void OnReplyTimeout();
    void OnLinkEnded();
    void FinishDownload(bool success, GpsEnd why);

    COperationEngine &m_Engine;
    QStringList m_Files;
    QString m_strBaseDir;
    std::array<QByteArray, kGpsFileCount> m_Images;
    uint32_t m_dwFileSize = 0;
    uint32_t m_dwAddress = 0;
    uint32_t m_dwSent = 0;
    int m_nEraseSteps = 0;
    int m_nFileIndex = 0;
    bool m_bRunning = false;
    bool m_bFinished = false;
    bool m_bSucceeded = false;
    GpsEnd m_End = GpsEnd::None;
    bool m_bStarting = false; // 0x3B sent, the band reports progress
    bool m_bSilentFlashing = false; // ended for silence after 0x3B: a result may still come
    QDateTime m_StartTime;
    QTimer m_StartTimer; // 108
    QTimer m_ReplyTimer;
    int m_nReplyLimitMs = kReplyLimitMs;
    int m_nStartLimitMs = kStartLimitMs;
};

} // namespace wd::fw
