#pragma once
// The seam between the widget-free operation engine and the transfer that
// takes its bytes raw: the firmware run (CDfuRun) while its Secure DFU
// exchange runs. Every method has a neutral default. Everything else the
// engine tells a front end is a signal (operation_engine.h) or goes to the
// registered transfer consumer (transfer_consumer.h); the window decides by
// its own view what presents it (control/view_router.h).
#include <QtGlobal>
#include <cstdint>

// The firmware run while its transfer runs: it takes every received block
// and every device event before the engine looks at them.
class IRawReceiver {
public:
    virtual ~IRawReceiver() = default;
    virtual void OnRawData(const uint8_t * /*bytes*/, int /*count*/) {}
    virtual void OnRawDevEvent(int /*event*/, qintptr /*detail*/) {}
    virtual void OnRawPortError(int /*port*/, int /*error*/) {}
};
