#pragma once
// Everything that makes one simulated band what it is: identity, stored-data
// shape, pacing, and the faults it was asked to commit.
#include "sim/data_generator.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <cstdint>

namespace wd::sim {

// One fault on the band's replies to a command: the Nth frame the band sends
// with code CODE + 0x40 (its replies to CODE; the live records 0x6A count
// under 0x2A, the GPS progress messages 0x7B under 0x3B), counted from 1.
struct ReplyFault {
    uint8_t code = 0;
    int nth = 0; // for vanishing, 0 = when the command arrives, before any reply
    bool operator==(const ReplyFault &) const = default;
};

struct FaultSettings {
    int corruptEvery = 0;              // corrupt the checksum of every Nth frame sent; 0 = never
    int delayMs = 0;                   // hold every frame this long before sending it
    bool split = false;                // write frames in small random pieces
    qint64 vanishAfter = -1;           // vanish once this many stored-data bytes went out; -1 = never
    bool refuseConnection = false;     // status 5 on the connection check (0x0C)
    uint8_t streamFaultStatus = 0;     // 6 storage full or 7 battery low while streaming; 0 = none
    int streamFaultAfterSec = 5;       // ... after this many seconds of streaming
    int motionGapEvery = 0;            // skip a sequence number after every Nth live motion record; 0 = never
    QSet<uint8_t> ignoredCodes;        // commands never answered
    QHash<uint8_t, uint8_t> failCodes; // commands answered with this error status instead
    QList<ReplyFault> vanishAt;        // the band vanishes once this reply went out
    QList<ReplyFault> corruptAt;       // this reply goes out with a wrong checksum
    QList<ReplyFault> dropAt;          // this reply is never sent
    int vanishBackMs = -1;             // a vanished band comes back (plugged in again) after this; -1 = never
    // Over Bluetooth: the radio link drops, the band stays in range and takes the next connection.
    QList<ReplyFault> linkDropAt; // once this reply went out (nth 0: when the command arrives)
    qint64 linkDropAfter = -1;    // once this many stored-data bytes went out; -1 = never
    QSet<uint8_t> repeatCodes;         // every reply to these commands goes out twice
};

// Shapes a real band's replies and records take besides the usual ones.
struct ShapeSettings {
    int statusLength = 0;     // payload bytes of an error status reply; 0 = the usual 1 or 5
    int tagReplyBytes = 34;   // payload bytes of the 0x6C reply (the first 34 hold the fields)
    bool second39 = false;    // live: a 39-byte record after every 1-second record
    bool second41 = false;    // live: a 41-byte record after every 1-second record
    bool secondNoMarker = false; // live: a 40-byte record without 0xA6 after every 1-second record
    bool oddNote = false;     // live: an 18-byte record not starting with 0x71 after every 1-second record
    bool edgeValues = false;  // negative coordinates, drop flag -1, motion sequence through 65535 to 0
    bool eraseDefaults = false; // erase steps per kind as the band's table (29/450/5/5), not per 64 KiB
    bool usbSensing = false;  // a development band that streams over USB too
};

// The GPS receiver download (0x39 address, 0x3A data, 0x3B start).
struct GpsSettings {
    QString dir;                // write each received image here as <ADDRESS>.bin; empty = keep none
    int stepMs = 500;           // between the progress messages after the start command
    int errorAt = 0;            // answer the Nth GPS frame (0x39/0x3A/0x3B, from 1) with status 3; 0 = never
    int silentAt = 0;           // never answer the Nth GPS frame; 0 = never
    bool progressError = false; // the start ends with a progress message of kind 3 instead of the result
};

struct BandSettings {
    QString serial = QStringLiteral("WR2SIM000001");
    GeneratorSettings data;
    uint32_t chunk = 2048;        // stored-data bytes per content reply
    int eraseStepMs = 100;        // time the band needs per erase step
    int notifyEverySec = 10;      // notification records while sending over Bluetooth; 0 = on alerts only
    int restartMs = 2000;         // how long a restarting band stays away
    int interByteTimeoutMs = 500; // a frame whose bytes stop coming is dropped after this
    bool oddParams = false;       // factory settings the tool's set views cannot show as they are
    bool overUsb = false;         // the band's link is USB (the pseudo-terminal), not Bluetooth
    FaultSettings faults;
    ShapeSettings shapes;
    GpsSettings gps;
};

} // namespace wd::sim
