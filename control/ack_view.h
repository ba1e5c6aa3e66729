#pragma once
// What the operation engine tells the view in front. The engine updates the
// application's records itself and then calls the hook of the view that is
// shown; a view overrides only the hooks of the acknowledgements it shows.
// Hooks run on the user-interface thread inside the acknowledgement dispatch,
// so they must not open boxes or dialogs (post a queued call instead).
//
// A view widget opts in by also deriving from IAckView; CMainFrame finds it
// with dynamic_cast when the view is set. The command-line tool implements it
// on its session object.
#include <QByteArray>
#include <QString>
#include <cstdint>

class IAckView {
public:
    virtual ~IAckView() = default;

    // A record of the application was just replaced from the band's reply
    // (0x62 user, 0x6E system, 0x70 calibration, 0x72 mode, 0x78 work
    // intensity, 0x6C tag and Advertise ID) or a set command the view sent was
    // confirmed (0x4B serial number, 0x6B tag, 0x67 Advertise ID): show it.
    virtual void OnRecordUpdated(uint32_t /*code*/) {}

    // 0x63 / 0x73: the storage information table (the payload: four 8-byte
    // entries for 0x63, entry 0 for 0x73) and the erase step total the
    // engine computed. The view stores the table, prepares its download
    // buffer and starts its download or erase (or, for a band without
    // data, shows string 161 in its status and ends).
    virtual void OnStorageInfo(uint32_t /*code*/, const uint8_t * /*payload*/, int /*length*/,
                               int /*eraseStepTotal*/) {}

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

    // 0x4F acknowledged (reset utility view): show "データ削除中..." and
    // start timer 101; the engine has set m_bBusy and posted 0x26 (kind 0).
    virtual void OnResetAcknowledged() {}

    // The reset question (0x0F) was answered No.
    virtual void OnResetDeclined() {}

    // The erase question of operation step 1 or 2 was answered. Returns
    // whether the view's walk takes the erase: only then does the engine
    // send 0x26 for kind 0 (yes and accepted: the view shows its status and
    // starts timer 101). No: the run ends (step 1: stop the timers; step 2:
    // end as interrupted).
    virtual bool OnEraseQuestion(int /*step*/, bool /*yes*/) { return false; }

    // 0x50 accepted in the firmware update view: WM_DFU_START.
    virtual void OnDfuStart() {}

    // 0x6A live record (not a notification) for the Bluetooth data logging
    // view or the sensing utility view; the view keeps its own copy.
    virtual void OnLiveRecord(const QByteArray & /*record*/) {}
};
