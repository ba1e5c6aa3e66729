// The BLE agent's text over TCP: cut into lines in whatever pieces the socket
// delivers, each line through the line handler (the agent states, scan lines,
// band bytes in hexadecimal), with the commands the link would send next
// setting the state between lines as they do in use.
#include "fuzz_support.h"
#include "transport/agent_line_protocol.h"

#include <QList>
#include <QPair>

using namespace wd::agent;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    QList<QPair<int, int>> posted;
    QByteArray bandBytes;
    LineHandler handler(LineHandler::Hooks{
        [&](int group, int detail) {
            posted.append({group, detail});
        },
        [&](const QByteArray &bytes) { bandBytes += bytes; },
        [] { return QStringLiteral("127.0.0.1"); },
        [](const QString &) {},
    });
    // The first byte: the state a command left the agent in, and the link flag.
    handler.SetState(data[0] % 17);
    handler.SetLinkUp((data[0] & 0x80) != 0);

    LineSplitter splitter;
    wdfuzz::Splitter pieces(data + 1, size - 1, 96);
    const uint8_t *piece = nullptr;
    size_t length = 0;
    while (pieces.Next(&piece, &length)) {
        const QList<QByteArray> lines =
            splitter.Feed(QByteArray(reinterpret_cast<const char *>(piece), qsizetype(length)));
        FUZZ_CHECK(splitter.PendingBytes() <= kMaxLineLength);
        for (const QByteArray &line : lines) {
            FUZZ_CHECK(line.endsWith("\r\n") && line.size() <= kMaxLineLength);
            handler.HandleLine(line);
            // Posted events are handled after the line: a command the link
            // sends next sets its state.
            for (const auto &[group, detail] : std::as_const(posted)) {
                if (group == 2 && StateForCommand(detail) >= 0)
                    handler.SetState(StateForCommand(detail));
            }
            posted.clear();
            FUZZ_CHECK(handler.State() >= kWaitWelcome && handler.State() <= kDataReceived);

            QString address, name;
            if (ParseScanLine(QString::fromUtf8(line), &address, &name))
                FUZZ_CHECK(!address.isEmpty());
            if (line.startsWith("+RXACK:")) {
                bool malformed = false;
                const QByteArray decoded = DecodeRxAckHex(line.mid(kRxAckPrefixLength), &malformed);
                FUZZ_CHECK(decoded.size() <= (line.size() - kRxAckPrefixLength) / 2);
            }
        }
    }

    // Hex text of any bytes decodes back to them.
    const QByteArray raw(reinterpret_cast<const char *>(data), qsizetype(size));
    bool malformed = true;
    FUZZ_CHECK(DecodeRxAckHex(HexText(data, int(size)) + "\r\n", &malformed) == raw);
    FUZZ_CHECK(!malformed);
    return 0;
}
