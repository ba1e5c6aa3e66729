/*
 * Turns the dongle's raw reply bytes into link steps. Bytes gather in m_ReplyLine across calls to
 * Feed, and finished lines pile up in m_ReplyLines until StartReply empties both; that list lets a
 * "Chars Found:" line be judged by how its reply began. Failures are not steps: Feed stores them
 * and TakeFailure hands them over. SetCharUuids has to come first, as it builds the confirmation
 * texts Feed compares with.
 */
#include "transport/dongle_reply_parser.h"

#include "app/log.h"

namespace {
// An empty pattern occurs in every byte array, so without the guard a confirmation text not yet
// set would match at once.
bool Contains(const QByteArray &line, const QByteArray &what) { return !what.isEmpty() && line.contains(what); }
} // namespace

void CDongleReplyParser::SetCharUuids(const QString &tx, const QString &rx)
{
    m_strTxUuid = tx;
    m_strRxUuid = rx;
    m_TxHandle.clear();
    m_RxHandle.clear();
    m_TxConfirm = QByteArrayLiteral("OK+Set:") + tx.toLocal8Bit();
    m_RxConfirm = QByteArrayLiteral("OK+Set:") + rx.toLocal8Bit();
}

QList<LinkStep> CDongleReplyParser::Feed(const uint8_t *bytes, int count)
{
    QList<LinkStep> steps;
    QByteArray &line = m_ReplyLine;
    for (int i = 0; i < count; ++i) {
        line.append(static_cast<char>(bytes[i]));

        if (line.size() >= 2 && line.endsWith("\r\n")) {
            LogPrintf("%s", line.constData());
            m_ReplyLines.append(QString::fromLocal8Bit(line));
            if (line.contains("Devices Found:")) {
                m_bTxSelected = false;
                m_bRxSelected = false;
                steps.append(LinkStep::ScanListed);
            } else if (line.contains("OK+LOST")) {
                steps.append(LinkStep::BleLinkClosed);
            } else if (line.contains("Chars Found:")) {
                // The line was appended above, so first() is safe here. A reply that opened with
                // "Connecting" carries the list as part of a connect; otherwise it answers a plain
                // listing.
                if (m_ReplyLines.first().contains(QLatin1String("Connecting"))) {
                    ReadCharacteristicLines();
                    steps.append(LinkStep::Connected);
                } else {
                    steps.append(LinkStep::CharsListed);
                }
            } else if (line.startsWith("OK+CONNF") || line.startsWith("ERROR")) {
                // Only the latest failure is kept, its text with the "\r\n"; a second one before
                // TakeFailure replaces it.
                m_Failure = line.startsWith("OK+CONNF") ? Failure::ConnectFailed : Failure::Refused;
                m_FailedLine = line;
            }
            line.clear();
            continue;
        }

        // Text recognised without a line end is cleared at once and never enters m_ReplyLines.
        if (line.size() >= 8 && line.contains("OK+RESET")) {
            line.clear();
            steps.append(LinkStep::DongleReset);
            continue;
        }
        // RX is confirmed first: a TX confirmation counts only once m_bRxSelected is set.
        if (!m_bRxSelected) {
            if (line.size() >= m_RxConfirm.size() && Contains(line, m_RxConfirm)) {
                LogPrintf("%s\r\n", line.constData());
                m_bRxSelected = true;
                line.clear();
                steps.append(LinkStep::RxSelected);
                continue;
            }
        } else if (!m_bTxSelected) {
            if (line.size() >= m_TxConfirm.size() && Contains(line, m_TxConfirm)) {
                LogPrintf("%s\r\n", line.constData());
                m_bTxSelected = true;
                line.clear();
                steps.append(LinkStep::TxSelected);
                continue;
            }
        }

        // No line end within the buffer: this line can never complete. Drop
        // it so that the next one starts clean.
        if (line.size() >= kMaxReplyLine) {
            LogPrintf("dongle reply line longer than %d bytes dropped\r\n", kMaxReplyLine);
            line.clear();
        }
    }
    return steps;
}

CDongleReplyParser::Failure CDongleReplyParser::TakeFailure(QByteArray *line)
{
    const Failure failure = m_Failure;
    if (line)
        *line = m_FailedLine;
    m_Failure = Failure::None;
    m_FailedLine.clear();
    return failure;
}

void CDongleReplyParser::ReadCharacteristicLines()
{
    const QStringList &lines = m_ReplyLines;
    // The third line to the one before the last: the first is "Connecting",
    // the second the dongle's connected line, the last "Chars Found:".
    for (int i = 2; i < lines.size() - 1; ++i) {
        const QString &l = lines.at(i);
        if (!m_strTxUuid.isEmpty() && l.indexOf(m_strTxUuid) >= 2) {
            m_TxHandle = HandleOf(l);
            // A line already marked "TX" needs no separate confirmation. The flag is only ever set
            // here, so an old selection lasts until ClearSelections or a scan listing.
            if (l.indexOf(QLatin1String("TX")) >= 2)
                m_bTxSelected = true;
        }
        if (!m_strRxUuid.isEmpty() && l.indexOf(m_strRxUuid) >= 2) {
            m_RxHandle = HandleOf(l);
            if (l.indexOf(QLatin1String("RX")) >= 2)
                m_bRxSelected = true;
        }
    }
}

QByteArray CDongleReplyParser::HandleOf(const QString &line)
{
    const qsizetype colon = line.indexOf(u':');
    if (colon < 0)
        return {};
    const QByteArray handle = line.left(colon).toLocal8Bit();
    if (handle.size() > kMaxHandle) {
        LogPrintf("characteristic handle longer than %d characters refused\r\n", kMaxHandle);
        return {};
    }
    return handle;
}

QList<BleDeviceInfo> CDongleReplyParser::ScanResult(const QStringList &lines, const QString &prefix)
{
    QList<BleDeviceInfo> list;
    for (int i = 1; i < lines.size() - 1; ++i) {
        const QString &l = lines.at(i);
        const qsizetype colon = l.indexOf(u':');
        const qsizetype comma = l.indexOf(u',');
        BleDeviceInfo e;
        if (colon > 0 && comma > colon) {
            // For "1:xxABCD,-60,Band" the colon is at 1 and the comma at 8, giving "xxABCD" and,
            // less its prefix, "ABCD".
            e.strAddress = l.mid(colon + 1, comma - colon - 1).trimmed().mid(2);
            const qsizetype second = l.indexOf(u',', comma + 1);
            // The name runs to the end of the line, so it may hold commas; trimming removes the
            // "\r\n".
            if (second >= 0)
                e.strName = l.mid(second + 1).trimmed();
        }
        // A malformed line leaves the name empty, which any non-empty prefix rejects.
        if (e.strName.startsWith(prefix, Qt::CaseSensitive))
            list.append(e);
    }
    return list;
}
