#pragma once
// The steps a walk or a menu posts to the band's engine (WM_OPERATION_STEP),
// with the numbers the logs and the posting code have always used; and the
// values of SystemState, the state the program and the band agree on.
#include <cstdint>

enum OperationStep : int {
    kStepEraseAfterDownload = 1, // the erase question after a complete download
    kStepEraseQuestion = 2,      // the erase question of the erase view
    kStepInfoBox = 3,            // an information box, string id in the argument
    kStepGetStorageInfo = 4,     // send 0x23
    kStepGetRasInfo = 5,         // send 0x33
};

enum BandSystemState : uint8_t {
    kStateIdle = 1,           // nothing streams (the device list, the other views)
    kStateBleDataStopped = 2, // Bluetooth data logging: the band stopped sending
    kStateBleDataSending = 3, // Bluetooth data logging: the band sends
    kStateSensingStopped = 4, // live sensing stopped
    kStateSensing = 5,        // live sensing runs
};
