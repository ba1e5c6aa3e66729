#pragma once
// Seams between the widget-free operation engine and the transfers that take
// its replies raw: the GPS download dialog while it is open and the firmware
// view during its transfer. Every method has a neutral default. Everything
// else the engine tells a front end is a signal (operation_engine.h); the
// window decides by its own view what presents it (control/view_router.h).
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdint>

// The GPS download dialog while it is open.
class IGpsDialogHook {
public:
    virtual ~IGpsDialogHook() = default;
    // 0x66 with first byte 16: the band has more to erase.
    virtual void CountEraseStep() {}
    // Erase finished: append "データ削除完了!", reset the file count and
    // start the first file.
    virtual void OnEraseDone() {}
    // 0x79 / 0x7A: send the next block or count the file done.
    virtual void OnBlockAck(uint32_t /*code*/) {}
    // 0x7B progress text (code = first payload byte).
    virtual void OnProgressText(int /*code*/, const QString & /*text*/) {}
    // End of the run: success from the 0x7B status frame, failure otherwise.
    virtual void EndRun(bool /*success*/) {}
    // Whether a 0x7B result now ends a run that waits for it; false when
    // the run already ended (a result after its time limit): the result is
    // then only logged for what it is, with no "OK!" of its own.
    virtual bool ResultExpected() const { return true; }
};

// The firmware update view while its transfer runs: it takes every received
// block and every device event before the engine looks at them.
class IRawReceiver {
public:
    virtual ~IRawReceiver() = default;
    virtual void OnRawData(const uint8_t * /*bytes*/, int /*count*/) {}
    virtual void OnRawDevEvent(int /*event*/, qintptr /*detail*/) {}
    virtual void OnRawPortError(int /*port*/, int /*error*/) {}
};
