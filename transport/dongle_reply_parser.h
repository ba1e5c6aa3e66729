#pragma once
// The BLE dongle's text replies, read byte by byte into the device manager's
// reply line (at most kMaxReplyLine bytes) and its list of complete lines.
// A complete line ("\r\n") is kept and looked at for "Devices Found:",
// "OK+LOST" and "Chars Found:"; "OK+RESET" and the two "OK+Set:<uuid>"
// confirmations are recognised the moment their last character arrives,
// line end or not. Feed returns the link steps that were reached, in order;
// the dongle link reports them to the device manager.
#include "protocol/device_link.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

class CDeviceWnd;

class CDongleReplyParser {
public:
    static constexpr int kMaxReplyLine = 1023; // the dongle's line buffer holds 1024 with its NUL
    static constexpr int kMaxHandle = 9;       // a handle buffer holds 10 with its NUL

    explicit CDongleReplyParser(CDeviceWnd &manager) : m_manager(manager) {}

    // One received block. Sets link-step-relevant state in the manager (the
    // selected flags, the handles, the reply line and list) and returns the
    // steps reached: 3, 5, 7, 9, 11, 13, 15.
    QList<int> Feed(const uint8_t *bytes, int count);

    // The scan result: reply lines from the second to the one before the
    // last are device lines "<n>:<2-char prefix><address>,<signal>,<name>";
    // only names beginning with `prefix` (case-sensitive) are kept.
    static QList<BleDeviceInfo> ScanResult(const QStringList &lines, const QString &prefix);
    // A characteristic line's handle: its text before the first ':' (empty
    // without one), in the 8-bit encoding. A handle longer than kMaxHandle
    // does not fit: it is refused (empty) with a log line.
    static QByteArray HandleOf(const QString &line);

private:
    void ReadCharacteristicLines();

    CDeviceWnd &m_manager;
};
