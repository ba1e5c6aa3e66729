#pragma once
// The consumer of a transfer's acknowledgements. Every transfer (the kinds
// below) registers one with the engine for as long as it runs; the engine
// hands it the storage information, the content blocks, the end and erase
// steps and the failures of that transfer and of no other. The consumers are
// engine objects (a walk's CWalkConsumer, the firmware run, the GPS download,
// the live stream); the window registers the one its view presents, the
// command-line session the same objects directly.
//
// Calls run on the engine's thread inside the acknowledgement dispatch,
// so they must not open boxes or dialogs (post a queued call instead).
#include <QByteArray>
#include <QString>
#include <cstdint>

enum class TransferKind {
    None,
    StoredDataDownload, // 0x23/0x24/0x25, then the erase question
    StoredDataErase,    // 0x23, the erase question, 0x26
    RasLog,             // 0x33/0x34/0x35 and 0x36
    ResetErase,         // the reset utility: 0x23, 0x0F, then 0x26
    Firmware,           // change mode to DFU (0x10), then the bootloader's exchange
    LiveSensing,        // the sensing utility: 0x28/0x29 and the 0x6A records
    BleDataLogging,     // Bluetooth data logging: 0x2A and the 0x6A records
    GpsDownload,        // the GPS receiver download: 0x26 steps, 0x39/0x3A blocks, 0x3B
};

class ITransferConsumer {
public:
    virtual ~ITransferConsumer() = default;

    // 0x63 / 0x73: the storage information table (the payload: four 8-byte
    // entries for 0x63, entry 0 for 0x73) and the erase step total the
    // engine computed. The consumer stores the table, prepares its download
    // buffer and starts its download or erase (or, for a band without data,
    // shows string 161 in its status and ends).
    virtual void OnStorageInfo(uint32_t /*code*/, const uint8_t * /*payload*/, int /*length*/, int /*eraseStepTotal*/)
    {}

    // 0x64 / 0x74: `bytes` payload bytes were appended to the download buffer.
    virtual void OnDataContent(uint32_t /*code*/, const uint8_t * /*payload*/, int /*bytes*/) {}

    // 0x65 / 0x75 with a matching data total: finish the kind.
    virtual void OnDataEnd(uint32_t /*code*/) {}

    // 0x66 / 0x76: `more` true = the band has more to erase (count a step);
    // false = this kind is erased.
    virtual void OnEraseStep(uint32_t /*code*/, bool /*more*/) {}

    // The running transfer or erase failed (error acknowledgement, data total
    // mismatch) and must end with failure.
    virtual void OnTransferFailed(uint32_t /*code*/, int /*status*/) {}

    // The device disappeared or the program is closing: stop the transfer.
    // True when a transfer was running; `partialFile` then names the file it
    // leaves incomplete (empty when none was open yet).
    virtual bool OnStopTransfer(QString * /*partialFile*/) { return false; }

    // The erase question of operation step 1 (download) or 2 (erase) was
    // answered. Returns whether the consumer's walk takes the erase: only
    // then does the engine send 0x26 for kind 0 (yes and accepted: the view
    // shows its status and starts timer 101). No: the run ends (step 1: stop
    // the timers; step 2: end as interrupted).
    virtual bool OnEraseQuestion(int /*step*/, bool /*yes*/) { return false; }

    // Firmware: the band accepted the switch to its bootloader (0x50 with
    // status 0); the consumer starts the bootloader exchange. Posted, and
    // only delivered if the consumer is still registered by then.
    virtual void OnDfuStart() {}

    // ResetErase: 0x4F acknowledged (reset utility view): show "データ削除中..." and
    // start timer 101. Returns whether the erase walk starts now; only then
    // does the engine set m_bBusy and post 0x26 (kind 0). A repeated 0x4F
    // (the walk already started) returns false and sends nothing, so the
    // walk's requests and the band's answers stay one for one.
    virtual bool OnResetAcknowledged() { return true; }

    // ResetErase: the reset question has been asked and the run has not
    // ended (declined, erased, failed). A repeated 0x63 is then ignored: no
    // second question and no reset in the middle of the erase.
    virtual bool ResetUnderway() const { return false; }

    // The reset question (0x0F) was answered No.
    virtual void OnResetDeclined() {}

    // LiveSensing, BleDataLogging: a 0x6A live record (not a notification);
    // the consumer keeps its own copy.
    virtual void OnLiveRecord(const QByteArray & /*record*/) {}

    // GpsDownload (besides OnEraseStep for 0x66 and OnTransferFailed for a
    // refused step, a refused erase or the return to the device list):
    // 0x79 / 0x7A accepted: send the next block or count the file done.
    virtual void OnGpsBlockAck(uint32_t /*code*/) {}
    // A 0x7B progress text (`kind` = its first payload byte, the colour).
    virtual void OnGpsProgress(int /*kind*/, const QString & /*text*/) {}
    // The 0x7B status frame: the run ends with success. Returns whether the
    // run was waiting for it; only then does the engine report the result
    // (a result after the run's time limit is only logged for what it is).
    virtual bool OnGpsResult() { return false; }
};
