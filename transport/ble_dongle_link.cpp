#include "transport/ble_dongle_link.h"

#include "app/log.h"
#include "transport/device_wnd.h"

namespace {
constexpr int kMaxAddressBytes = 100;

const CBleDongleLink::Command kCommands[] = {
    {"AT+SCAN?", 60, 2},  // 1 scan
    {"AT+CON%s", 30, 4},  // 2 connect
    {"AT+DISCON", 5, 14}, // 3 disconnect
    {"AT+CHTX%s", 5, 10}, // 4 select TX
    {"AT+CHRX%s", 5, 12}, // 5 select RX
    {"AT+CHARS", 30, 6},  // 6 list characteristics
    {"AT+RESET", 5, 8},   // 7 reset dongle
};
} // namespace

const CBleDongleLink::Command *CBleDongleLink::CommandFor(int request)
{
    return request >= 1 && request <= 7 ? &kCommands[request - 1] : nullptr;
}

CBleDongleLink::CBleDongleLink(CDeviceWnd &manager) : m_manager(manager), m_parser(manager) {}

void CBleDongleLink::HandleRequest(int request, qintptr index)
{
    const Command *cmd = CommandFor(request);
    if (!cmd)
        return;
    CDeviceWnd &m = m_manager;
    QByteArray argument;
    switch (request) {
    case 2: {
        if (index < 0 || index >= m.m_BleDevList.size()) {
            LogPrintf("connect request for BLE index %d outside the list ignored\r\n", static_cast<int>(index));
            return;
        }
        argument = m.m_BleDevList.at(index).strAddress.toLocal8Bit().left(kMaxAddressBytes);
        m.m_nBleConnectingIndex = static_cast<int>(index);
        // A connect without a scan before it (the pending band after a loss)
        // must not inherit the last band's selections: the new band's
        // characteristics are selected anew unless its connect reply says
        // they already are.
        m.m_bTxSelected = 0;
        m.m_bRxSelected = 0;
        break;
    }
    case 4: argument = m.m_TxHandle; break;
    case 5: argument = m.m_RxHandle; break;
    default: break;
    }
    QByteArray text(cmd->text);
    const qsizetype slot = text.indexOf("%s");
    if (slot >= 0)
        text.replace(slot, 2, argument);

    LogPrintf("%s\r\n", text.constData());
    m.StartDongleTimeout(cmd->timeoutSeconds);
    m.m_LinkStep = cmd->linkStep;
    m.m_ReplyLine.clear();
    m.m_ReplyLines.clear();
    if (m.m_nOpenPort == -1 || !m.SerialPort().IsOpen())
        LogPrintf("Dongle command dropped: no port is open\r\n");
    else if (m.SerialPort().WriteBytes(reinterpret_cast<const uint8_t *>(text.constData()),
                                       static_cast<int>(text.size())) <= 0)
        LogPrintf("Dongle command dropped: the port did not take it\r\n");
}

void CBleDongleLink::HandleReplyBytes(const uint8_t *bytes, int count)
{
    // Any byte at all shows the dongle is answering: no repeat from now on.
    m_manager.StopDongleTimeout();
    for (int step : m_parser.Feed(bytes, count)) {
        m_manager.m_LinkStep = step;
        // A reset drops the band's link, whenever it comes: the band is no
        // longer active, so the next click on its row connects it instead of
        // sending a disconnect the dongle has nothing to do with.
        if (step == 9)
            m_manager.m_nBleActiveIndex = -1;
        m_manager.PostDevEvent(kDevEventLinkStep, step);
    }
}

void CBleDongleLink::BuildBleDevList()
{
    m_manager.m_BleDevList += CDongleReplyParser::ScanResult(m_manager.m_ReplyLines, m_manager.m_strBlePrefix);
}

void RegisterDongleLinkFactory()
{
    SetBleLinkFactory(
        2, [](CDeviceWnd &manager) -> std::unique_ptr<IBleLink> { return std::make_unique<CBleDongleLink>(manager); });
}
