// The BLE dongle's text replies, in pieces as they come off its serial port,
// into the reply parser's line and list, the way the dongle link
// reads them: link steps, the scan list and the characteristic handles.
#include "fuzz_support.h"
#include "transport/dongle_reply_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    wdfuzz::EnsureApp();
    // A command has just gone out: its reply starts clean.
    CDongleReplyParser parser;
    parser.SetCharUuids(QStringLiteral("6E400002-B5A3-F393-E0A9-E50E24DCCA9E"),
                        QStringLiteral("6E400003-B5A3-F393-E0A9-E50E24DCCA9E"));
    const QString prefix = QStringLiteral("WRN");

    wdfuzz::Splitter splitter(data, size, 48);
    const uint8_t *piece = nullptr;
    size_t length = 0;
    while (splitter.Next(&piece, &length)) {
        for (LinkStep step : parser.Feed(piece, int(length))) {
            const int n = LinkStepNumber(step);
            FUZZ_CHECK(n == 3 || n == 5 || n == 7 || n == 9 || n == 11 || n == 13 || n == 15);
            if (step == LinkStep::ScanListed) {
                const QList<BleDeviceInfo> list = CDongleReplyParser::ScanResult(parser.ReplyLines(), prefix);
                for (const BleDeviceInfo &d : list)
                    FUZZ_CHECK(d.strName.startsWith(prefix));
            }
        }
        FUZZ_CHECK(parser.ReplyLine().size() < CDongleReplyParser::kMaxReplyLine);
        FUZZ_CHECK(parser.TxHandle().size() <= CDongleReplyParser::kMaxHandle);
        FUZZ_CHECK(parser.RxHandle().size() <= CDongleReplyParser::kMaxHandle);
    }
    for (const QString &line : parser.ReplyLines())
        FUZZ_CHECK(CDongleReplyParser::HandleOf(line).size() <= CDongleReplyParser::kMaxHandle);
    return 0;
}
