#pragma once
// Nordic's init packet (the .dat file): a protobuf Packet holding a Command
// with an InitCommand, either plain (field 1) or inside a SignedCommand
// (field 2, with signature type and signature). Only what a bootloader
// checks is read: firmware version, hardware version, type, sizes and the
// image hash. The hash is stored as the tool stores it: the SHA-256 with its
// bytes in reverse order.
#include <QByteArray>
#include <cstdint>
#include <optional>

namespace wd::fw {

struct DfuInitCommand {
    uint32_t fwVersion = 0;
    uint32_t hwVersion = 0;
    uint32_t type = 0; // 0 application, 1 SoftDevice, 2 bootloader, 3 both
    uint32_t sdSize = 0, blSize = 0, appSize = 0;
    uint32_t hashType = 0; // 3 SHA-256
    QByteArray hash;       // as stored (reversed SHA-256)
    bool isSigned = false;
    uint32_t signatureType = 0;
    QByteArray signature;
    QByteArray signedBytes; // the encoded InitCommand: what the signature covers
};

// The init packet for `cmd` (signed form when cmd.isSigned).
QByteArray EncodeInitPacket(const DfuInitCommand &cmd);
// Nothing when the bytes are no init packet (malformed, no InitCommand).
std::optional<DfuInitCommand> ParseInitPacket(const QByteArray &packet);

} // namespace wd::fw
