#pragma once
// The widget-free engine of the stored-data functions: the content/end
// handshake that fills the download buffer kind by kind while a CSV writer
// thread turns it into a file, and the erase walk that asks the band to erase
// kind after kind. CDataDownloader, CDataEraser and CRasCollector configure
// it; the views present it and the main window feeds it the acknowledgements
// (after storing the storage information and checking the data total).
//
// Nothing here is ever allowed to offer the band's data for erasing unless
// every kind reached a closed CSV file: any failure on the way (error
// acknowledgement, data total mismatch, short transfer, file that cannot be
// created, lost link) clears the "complete" state for the whole download.
#include "data/csv_writer_thread.h"
#include "data/data_host.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CWrenDeskCore;

namespace wd::data {

// Outcome of one kind of the transfer, for the views, the tool and the tests.
struct KindResult {
    int index = 0;
    uint32_t length = 0;   // announced by the band
    uint32_t received = 0; // accepted into the buffer
    uint32_t records = 0;  // CSV record lines written
    std::string csvFile;   // file left on disk, empty when none
    bool ok = false;       // every announced byte arrived and the totals matched
};

// Why a transfer did not complete (the first reason wins).
enum class TransferFault {
    None,
    BandError,     // an error acknowledgement to a content or end request
    DataTotal,     // the band's data total differs from what arrived
    ShortTransfer, // the band ended the kind before its announced bytes arrived
    FileError,     // a CSV file or the raw copy could not be created or written
    NoMemory,      // the download buffer could not grow
    LinkLost,      // the band went away (or the program closed) mid-transfer
};

class CStoredDataOperation : public QObject {
    Q_OBJECT
public:
    ~CStoredDataOperation() override;

    // --- acknowledgements, fed by the main window's dispatch ---
    // 0x63 / 0x73: stores the table (four entries, or the log's entry as
    // entry 0) in the application state, then starts the walk.
    void OnStorageInfoAck(const uint8_t *payload, int length, int eraseStepTotal);
    virtual void OnStorageInfo(int eraseStepTotal) = 0;
    // 0x64 / 0x74: appends the payload to the download buffer and requests
    // the next chunk (or the end).
    void OnDataContent(const uint8_t *payload, int length);
    // 0x65 / 0x75 with a matching data total.
    void OnDataEnd();
    // 0x66 / 0x76: more = the band has more of this kind to erase.
    void OnEraseStep(bool more);
    // The transfer or the erase failed: `status` is the band's error status,
    // 0 or below for a data total mismatch found by the main window.
    virtual void OnTransferFailed(uint32_t code, int status);
    // The link was lost or the program is closing. True when a transfer was
    // running; `partialFile` (if given) then names the file it leaves
    // incomplete (empty when the kind had no file yet).
    virtual bool Stop(QString *partialFile = nullptr);
    // The user stopped the transfer ("中断"): as Stop, and the walk may be
    // started again by the next storage information. An erase is never cut:
    // false while erasing or when nothing is transferring.
    bool Cancel(QString *partialFile = nullptr);

    // --- state for views, tool and tests ---
    QString StatusText() const { return m_strStatus; }
    int Progress() const { return m_nProgress; }
    int KindIndex() const { return m_nIndex; }
    bool IsStopped() const { return m_bStopped; }
    bool IsTransferring() const { return m_bTransferring; }
    bool IsErasing() const { return m_bErasing; }
    // Every kind was downloaded completely into closed CSV files.
    bool IsDownloadComplete() const { return m_bDownloadComplete; }
    bool HasFailed() const { return m_bFailed; }
    TransferFault Fault() const { return m_eFault; }
    // The file the fault concerns (CSV file or raw copy) and the system's
    // error code for a file fault.
    QString FaultFile() const { return m_strFaultFile; }
    int FaultErrorCode() const { return m_nFaultError; }
    const std::vector<KindResult> &Results() const { return m_Results; }
    int EraseStepCounter() const { return m_nEraseStep; }
    int EraseStepTotal() const { return m_nEraseTotal; }
    bool EraseDone() const { return m_bEraseDone; }
    // The CSV writer's run flag (true while a kind's file is being written).
    bool WriterRunning() const;

    // Data folder override (tests, tool); empty = "<working folder>/data".
    QString m_strDataDir;

signals:
    void statusChanged(const QString &text);
    void progressChanged(int percent);
    void elapsedChanged(qint64 ms);
    // A kind's writer thread ended (WM_GETDATA_KIND_DONE).
    void kindFinished(int index);
    // The whole walk ended: transfer (complete or not) or erase.
    void transferFinished(bool complete);
    void eraseFinished(bool done);

public:
    // How a concrete walk differs: codes, texts, number of kinds.
    struct Config {
        bool ras = false;           // RAS log (one kind, code 3) instead of the four kinds
        bool timerEveryKind = true; // the elapsed-time timer restarts for each further kind
        int kindCount = 4;
        uint8_t contentCmd = 0x24, endCmd = 0x25, eraseCmd = 0x26;
        const char *contentLog = "m_nIndex=%d , m_dwSendSize=0x%x \r\n";
        QString transferRunning, transferDone, transferInterrupted;
        QString eraseRunning, eraseDone, eraseInterrupted;
    };

protected:
    CStoredDataOperation(CWrenDeskCore &core, IDataHost &host, Config config, QObject *parent);

    uint8_t KindCode(int index) const;

    // --- transfer ---
    void vResetGetDataView(bool changeStatus = true);
    void vStartGetData();
    void vRequestDataContent();
    void vOnDataContent(uint32_t n);
    void vGetDataEnd(bool aborted);
    void StartFirstKind();
    // PrepareDataBuffer plus the protocol's running data total back to 0.
    void PrepareBuffer(int index);
    virtual void OnKindDone();
    virtual void OnWalkEnd();
    void SendEndRequest();
    void FailTransfer(bool haltWalk);
    void NoteFault(TransferFault fault, const QString &file = QString(), int err = 0);
    // Ends the running kind at once as failed (file, memory): no further
    // request, no further kind, the failure box (queued, never inside the
    // acknowledgement dispatch).
    void AbortKind(TransferFault fault, const QString &file, int err);
    void PostFailureBox(const QString &text);

    // --- erase ---
    void vBeginErase(int eraseStepTotal);
    void vEraseNextStep();
    void vEraseEnd(bool aborted);
    virtual void OnEraseWalkEnd(bool done);

    // --- presentation ---
    void SetStatus(const QString &text);
    void SetProgress(int percent);
    void StartElapsedTimer();
    void StopTimers();
    void SetBusy(bool busy);
    QString CsvPath(int index) const;

    CWrenDeskCore &m_core;
    IDataHost &m_host;
    Config m_cfg;

    int m_nIndex = 0;
    uint32_t m_dwSendSize = 0;
    uint32_t m_dwChunkCounter = 0;
    uint32_t m_dwChunkCount = 0;
    uint32_t m_dwLength = 0;
    int m_nProgressDivisor = 100;
    bool m_bStopped = false;
    bool m_bCancelled = false; // stopped by the user, not by the link or the close
    bool m_bHalted = false;    // no further kind is fetched
    bool m_bFailed = false;    // some kind did not arrive completely
    bool m_bKindFailed = false;
    bool m_bTransferring = false; // content/end requests of a kind in flight
    bool m_bDownloadComplete = false;
    TransferFault m_eFault = TransferFault::None;
    QString m_strFaultFile;
    int m_nFaultError = 0;
    std::unique_ptr<CCsvWriterThread> m_pWriter;
    std::vector<KindResult> m_Results;

    bool m_bErasing = false;
    bool m_bEraseDone = false;
    int m_nEraseStep = 0;
    int m_nEraseTotal = 0;

    QString m_strStatus;
    int m_nProgress = 0;
    QTimer m_elapsedTimer; // timer 101: 500 ms, refreshes the (hidden) elapsed time
    QElapsedTimer m_startTick;
};

} // namespace wd::data
