#pragma once
// The BLE dongle's AT-command link (interface 2). The dongle is a serial
// device; until the band's UART characteristics are selected, the device
// manager hands its text replies here and turns the link steps reported
// back into the connection sequence. From link step 16 on it passes frames
// through untouched.
#include "transport/ble_link.h"
#include "transport/dongle_reply_parser.h"

class CBleDongleLink : public IBleLink {
public:
    struct Command {
        const char *text; // sent without line end or NUL; "%s" takes the argument
        int timeoutSeconds;
        LinkStep linkStep;
    };
    // Requests 1-7: scan, connect, disconnect, select TX, select RX, list
    // characteristics, reset.
    static const Command *CommandFor(int request);

    explicit CBleDongleLink(IBleLinkHost &host);

    void HandleRequest(int request, qintptr index) override;
    void HandleReplyBytes(const uint8_t *bytes, int count) override;
    QList<BleDeviceInfo> ScanResult(const QString &prefix) override;
    QList<BleDeviceInfo> ScanResultOf(const QStringList &prefixes) override;
    bool IsTxSelected() const override { return m_parser.IsTxSelected(); }
    bool IsRxSelected() const override { return m_parser.IsRxSelected(); }
    void OnManagerReset() override { m_parser.StartReply(); }
    void OnCharUuidsChanged(const QString &tx, const QString &rx) override { m_parser.SetCharUuids(tx, rx); }

    const CDongleReplyParser &Parser() const { return m_parser; }

private:
    void Fail(bool connection, const QByteArray &line);

    IBleLinkHost &m_host;
    int m_nRequest = 0; // the request whose reply is being read
    CDongleReplyParser m_parser;
};

// Installs the dongle link for interface 2; called once at start-up by the
// programs (next to RegisterDeviceManagerFactory).
void RegisterDongleLinkFactory();
