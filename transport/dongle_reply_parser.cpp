#include "transport/dongle_reply_parser.h"

#include "app/log.h"
#include "transport/device_wnd.h"

namespace {
bool Contains(const QByteArray &line, const QByteArray &what) { return !what.isEmpty() && line.contains(what); }
} // namespace

QList<int> CDongleReplyParser::Feed(const uint8_t *bytes, int count)
{
    QList<int> steps;
    CDeviceWnd &m = m_manager;
    QByteArray &line = m.m_ReplyLine;
    for (int i = 0; i < count; ++i) {
        line.append(static_cast<char>(bytes[i]));

        if (line.size() >= 2 && line.endsWith("\r\n")) {
            LogPrintf("%s", line.constData());
            m.m_ReplyLines.append(QString::fromLocal8Bit(line));
            if (line.contains("Devices Found:")) {
                m.m_bTxSelected = 0;
                m.m_bRxSelected = 0;
                steps.append(3);
            } else if (line.contains("OK+LOST")) {
                steps.append(15);
            } else if (line.contains("Chars Found:")) {
                if (m.m_ReplyLines.first().contains(QLatin1String("Connecting"))) {
                    ReadCharacteristicLines();
                    steps.append(5);
                } else {
                    steps.append(7);
                }
            }
            line.clear();
            continue;
        }

        if (line.size() >= 8 && line.contains("OK+RESET")) {
            line.clear();
            steps.append(9);
            continue;
        }
        if (!m.m_bRxSelected) {
            if (line.size() >= m.m_RxConfirm.size() && Contains(line, m.m_RxConfirm)) {
                LogPrintf("%s\r\n", line.constData());
                m.m_bRxSelected = 1;
                line.clear();
                steps.append(13);
                continue;
            }
        } else if (!m.m_bTxSelected) {
            if (line.size() >= m.m_TxConfirm.size() && Contains(line, m.m_TxConfirm)) {
                LogPrintf("%s\r\n", line.constData());
                m.m_bTxSelected = 1;
                line.clear();
                steps.append(11);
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

void CDongleReplyParser::ReadCharacteristicLines()
{
    CDeviceWnd &m = m_manager;
    const QStringList &lines = m.m_ReplyLines;
    // The third line to the one before the last: the first is "Connecting",
    // the second the dongle's connected line, the last "Chars Found:".
    for (int i = 2; i < lines.size() - 1; ++i) {
        const QString &l = lines.at(i);
        if (!m.m_strTxUuid.isEmpty() && l.indexOf(m.m_strTxUuid) >= 2) {
            m.m_TxHandle = HandleOf(l);
            if (l.indexOf(QLatin1String("TX")) >= 2)
                m.m_bTxSelected = 1;
        }
        if (!m.m_strRxUuid.isEmpty() && l.indexOf(m.m_strRxUuid) >= 2) {
            m.m_RxHandle = HandleOf(l);
            if (l.indexOf(QLatin1String("RX")) >= 2)
                m.m_bRxSelected = 1;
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
            e.strAddress = l.mid(colon + 1, comma - colon - 1).trimmed().mid(2);
            const qsizetype second = l.indexOf(u',', comma + 1);
            if (second >= 0)
                e.strName = l.mid(second + 1).trimmed();
        }
        if (e.strName.startsWith(prefix, Qt::CaseSensitive))
            list.append(e);
    }
    return list;
}
