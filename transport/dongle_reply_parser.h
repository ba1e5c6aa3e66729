#pragma once
// The BLE dongle's text replies, read byte by byte into a reply line (at
// most kMaxReplyLine bytes) and a list of complete lines. A complete line
// ("\r\n") is kept and looked at for "Devices Found:", "OK+LOST" and
// "Chars Found:"; "OK+RESET" and the two "OK+Set:<uuid>" confirmations are
// recognised the moment their last character arrives, line end or not.
// Feed returns the link steps that were reached, in order; the dongle link
// reports them to the device manager. The parser keeps the connection's
// characteristic state: which of TX and RX are selected and their handles.
#include "protocol/device_link.h"
#include "transport/link_step.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

class CDongleReplyParser {
public:
    static constexpr int kMaxReplyLine = 1023; // the dongle's line buffer holds 1024 with its NUL
    static constexpr int kMaxHandle = 9;       // a handle buffer holds 10 with its NUL

    // The UART characteristics looked for; forgets the handles read so far.
    void SetCharUuids(const QString &tx, const QString &rx);

    // One received block. Returns the steps reached: 3, 5, 7, 9, 11, 13, 15.
    QList<LinkStep> Feed(const uint8_t *bytes, int count);

    // A command went out: its reply starts clean.
    void StartReply()
    {
        m_ReplyLine.clear();
        m_ReplyLines.clear();
        m_Failure = Failure::None;
        m_FailedLine.clear();
    }
    // A connect: the new band's characteristics are selected anew.
    void ClearSelections()
    {
        m_bTxSelected = false;
        m_bRxSelected = false;
    }

    // A complete line that ends the command's step as failed: "OK+CONNF"
    // (the band could not be connected) or one beginning with "ERROR" (the
    // dongle refused the command). Taken once.
    enum class Failure { None, ConnectFailed, Refused };
    Failure TakeFailure(QByteArray *line = nullptr);

    bool IsTxSelected() const { return m_bTxSelected; }
    bool IsRxSelected() const { return m_bRxSelected; }
    const QByteArray &TxHandle() const { return m_TxHandle; }
    const QByteArray &RxHandle() const { return m_RxHandle; }
    const QByteArray &ReplyLine() const { return m_ReplyLine; }
    const QStringList &ReplyLines() const { return m_ReplyLines; }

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

    QString m_strTxUuid, m_strRxUuid;
    bool m_bTxSelected = false, m_bRxSelected = false;
    QByteArray m_TxHandle, m_RxHandle;   // at most 9 characters each
    QByteArray m_TxConfirm, m_RxConfirm; // "OK+Set:%s" with the UUIDs
    QByteArray m_ReplyLine;              // at most 1023 bytes
    QStringList m_ReplyLines;
    Failure m_Failure = Failure::None;
    QByteArray m_FailedLine;
};
