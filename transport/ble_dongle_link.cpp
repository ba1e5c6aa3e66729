#include "transport/ble_dongle_link.h"

#include "app/log.h"

namespace {
constexpr int kMaxAddressBytes = 100;

const CBleDongleLink::Command kCommands[] = {
    {"AT+SCAN?", 60, LinkStep::ScanSent},        // 1 scan
    {"AT+CON%s", 30, LinkStep::ConnectSent},     // 2 connect
    {"AT+DISCON", 5, LinkStep::DisconnectSent},  // 3 disconnect
    {"AT+CHTX%s", 5, LinkStep::SelectTxSent},    // 4 select TX
    {"AT+CHRX%s", 5, LinkStep::SelectRxSent},    // 5 select RX
    {"AT+CHARS", 30, LinkStep::ListCharsSent},   // 6 list characteristics
    {"AT+RESET", 5, LinkStep::ResetSent},        // 7 reset dongle
};
} // namespace

const CBleDongleLink::Command *CBleDongleLink::CommandFor(int request)
{
    return request >= 1 && request <= 7 ? &kCommands[request - 1] : nullptr;
}

CBleDongleLink::CBleDongleLink(IBleLinkHost &host) : m_host(host) {}

void CBleDongleLink::HandleRequest(int request, qintptr index)
{
    const Command *cmd = CommandFor(request);
    if (!cmd)
        return;
    QByteArray argument;
    switch (request) {
    case 2: {
        const QList<BleDeviceInfo> bands = m_host.BleDeviceList();
        if (index < 0 || index >= bands.size()) {
            LogPrintf("connect request for BLE index %d outside the list ignored\r\n", static_cast<int>(index));
            return;
        }
        argument = bands.at(index).strAddress.toLocal8Bit().left(kMaxAddressBytes);
        m_host.SetConnectingBleIndex(static_cast<int>(index));
        // A connect without a scan before it (the pending band after a loss)
        // must not inherit the last band's selections: the new band's
        // characteristics are selected anew unless its connect reply says
        // they already are.
        m_parser.ClearSelections();
        break;
    }
    case 4:
    case 5:
        argument = request == 4 ? m_parser.TxHandle() : m_parser.RxHandle();
        if (argument.isEmpty()) {
            // The characteristic list gave no usable handle (none, or one too
            // long): the band cannot be used over this link.
            m_nRequest = request;
            Fail(true, request == 4 ? QByteArray("no TX handle") : QByteArray("no RX handle"));
            return;
        }
        break;
    default: break;
    }
    m_nRequest = request;
    QByteArray text(cmd->text);
    const qsizetype slot = text.indexOf("%s");
    if (slot >= 0)
        text.replace(slot, 2, argument);

    LogPrintf("%s\r\n", text.constData());
    m_host.StartDongleTimeout(cmd->timeoutSeconds);
    m_host.EnterLinkStep(cmd->linkStep);
    m_parser.StartReply();
    const int written = m_host.WritePort(text);
    if (written < 0)
        LogPrintf("Dongle command dropped: no port is open\r\n");
    else if (written == 0)
        LogPrintf("Dongle command dropped: the port did not take it\r\n");
}

void CBleDongleLink::HandleReplyBytes(const uint8_t *bytes, int count)
{
    // Any byte at all shows the dongle is answering: no repeat from now on.
    m_host.StopDongleTimeout();
    for (LinkStep step : m_parser.Feed(bytes, count))
        m_host.ReportLinkStep(step);
    QByteArray line;
    switch (m_parser.TakeFailure(&line)) {
    case CDongleReplyParser::Failure::None: break;
    case CDongleReplyParser::Failure::ConnectFailed: Fail(true, line); break;
    case CDongleReplyParser::Failure::Refused:
        // A refused connect or characteristic selection leaves the band
        // unconnected; a refused scan, list or reset is a failed step.
        Fail(m_nRequest == 2 || m_nRequest == 4 || m_nRequest == 5 || m_nRequest == 6, line);
        break;
    }
}

void CBleDongleLink::Fail(bool connection, const QByteArray &line)
{
    const Command *cmd = CommandFor(m_nRequest);
    m_host.LinkRequestFailed(connection, line, cmd ? cmd->timeoutSeconds : 0);
}

QList<BleDeviceInfo> CBleDongleLink::ScanResult(const QString &prefix)
{
    const QList<BleDeviceInfo> bands = CDongleReplyParser::ScanResult(m_parser.ReplyLines(), prefix);
    m_parser.StartReply();
    return bands;
}

QList<BleDeviceInfo> CBleDongleLink::ScanResultOf(const QStringList &prefixes)
{
    QList<BleDeviceInfo> bands;
    for (const QString &prefix : prefixes)
        bands += CDongleReplyParser::ScanResult(m_parser.ReplyLines(), prefix);
    m_parser.StartReply();
    return bands;
}

void RegisterDongleLinkFactory()
{
    SetBleLinkFactory(
        2, [](IBleLinkHost &host) -> std::unique_ptr<IBleLink> { return std::make_unique<CBleDongleLink>(host); });
}
