#pragma once
// What the stored-data walks need from whoever owns the link: the main
// window in the program, the session object in wrendesk-cli, a fake in tests.
// Everything is called on the user-interface thread.
#include <cstdint>

class CBandState;

namespace wd::data {

class IDataHost {
public:
    virtual ~IDataHost() = default;
    // The band the walk runs on: its download buffer, serial number, mode
    // byte and busy flag.
    virtual CBandState &Band() = 0;
    // Sets the link's running sum of content payloads back to 0 (the walk
    // prepares the buffer of the next kind).
    virtual void ResetDataTotal() = 0;
    // Encodes `code` with `payload` into the protocol's transmit buffer, resets
    // the receive state and sends it (content and end requests 0x24, 0x25,
    // 0x34, 0x35).
    virtual void SendDataFrame(uint8_t code, const uint8_t *payload, int length) = 0;
    // WM_SEND_COMMAND posted to the main window (0x26 or 0x36 with the kind code).
    virtual void PostSendCommand(uint8_t code, uint8_t argument) = 0;
    // WM_OPERATION_STEP posted to the main window: 1 erase question after a
    // download, 2 erase question of the erase view, 3 information box with
    // the string id in `argument`, 4 send 0x23, 5 send 0x33.
    virtual void PostOperationStep(int step, int argument) = 0;
};

} // namespace wd::data
