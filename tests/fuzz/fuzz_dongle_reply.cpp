// The BLE dongle's text replies, in pieces as they come off its serial port,
// into the device manager's reply line and list, the way the dongle link
// reads them: link steps, the scan list and the characteristic handles.
#include "fuzz_support.h"
#include "transport/device_wnd.h"
#include "transport/dongle_reply_parser.h"

#include <memory>

namespace {
class Owner : public IProtocolOwner {
public:
    void OnDevAck(const AckRecord &) override {}
    void OnDevEvent(int, qintptr) override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    wdfuzz::EnsureApp();
    static Owner owner;
    static CDeviceWnd *manager = [] {
        auto *m = new CDeviceWnd(&owner);
        m->SetCharUuids(QStringLiteral("6E400002-B5A3-F393-E0A9-E50E24DCCA9E"),
                        QStringLiteral("6E400003-B5A3-F393-E0A9-E50E24DCCA9E"));
        m->m_strBlePrefix = CDeviceWnd::kNormalPrefix;
        return m;
    }();
    CDeviceWnd &m = *manager;
    // A command has just gone out: its reply starts clean.
    m.m_ReplyLine.clear();
    m.m_ReplyLines.clear();
    m.m_bTxSelected = 0;
    m.m_bRxSelected = 0;
    m.m_TxHandle.clear();
    m.m_RxHandle.clear();

    CDongleReplyParser parser(m);
    wdfuzz::Splitter splitter(data, size, 48);
    const uint8_t *piece = nullptr;
    size_t length = 0;
    while (splitter.Next(&piece, &length)) {
        for (int step : parser.Feed(piece, int(length))) {
            FUZZ_CHECK(step == 3 || step == 5 || step == 7 || step == 9 || step == 11 || step == 13 || step == 15);
            if (step == 3) {
                const QList<BleDeviceInfo> list = CDongleReplyParser::ScanResult(m.m_ReplyLines, m.m_strBlePrefix);
                for (const BleDeviceInfo &d : list)
                    FUZZ_CHECK(d.strName.startsWith(m.m_strBlePrefix));
            }
        }
        FUZZ_CHECK(m.m_ReplyLine.size() < CDongleReplyParser::kMaxReplyLine);
        FUZZ_CHECK(m.m_TxHandle.size() <= CDongleReplyParser::kMaxHandle);
        FUZZ_CHECK(m.m_RxHandle.size() <= CDongleReplyParser::kMaxHandle);
    }
    for (const QString &line : std::as_const(m.m_ReplyLines))
        FUZZ_CHECK(CDongleReplyParser::HandleOf(line).size() <= CDongleReplyParser::kMaxHandle);
    return 0;
}
