// The Secure DFU serial transport from the host's side: the bootloader's
// SLIP-framed responses, in pieces, through the serial link into the running
// sequencer. Each record of the input either arrives as raw bytes or as a
// well-framed response to the request just sent, with a fuzzed body, so the
// sequencer's checks of every response are reached. The SLIP decoder on its
// own must give back any packet that was encoded, however it is split.
#include "firmware/dfu_sequencer.h"
#include "firmware/dfu_serial_link.h"
#include "firmware/slip.h"
#include "fuzz_support.h"

#include <QCoreApplication>

using namespace wd::fw;

namespace {

void SlipRoundTrip(const uint8_t *data, size_t size)
{
    const QByteArray packet = QByteArray(1, char(kOpResponse)) +
        QByteArray(reinterpret_cast<const char *>(data), qsizetype(size > 2000 ? 2000 : size));
    const QByteArray wire = QByteArray("\x01\x02") + SlipEncode(packet);
    CSlipDecoder decoder;
    QList<QByteArray> got;
    wdfuzz::Splitter splitter(reinterpret_cast<const uint8_t *>(wire.constData()), size_t(wire.size()), 17);
    const uint8_t *piece = nullptr;
    size_t length = 0;
    while (splitter.Next(&piece, &length))
        decoder.Feed(piece, int(length), [&](const QByteArray &p) { got.append(p); });
    FUZZ_CHECK(got.size() == 1 && got[0] == packet);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    wdfuzz::EnsureApp();
    SlipRoundTrip(data, size);

    uint8_t lastOp = 0;
    int requests = 0;
    CDfuSerialLink link([&](const QByteArray &bytes) {
        // The request's opcode follows nothing: SLIP leaves a first byte
        // other than 0xC0/0xDB as it is.
        if (!bytes.isEmpty())
            lastOp = uint8_t(bytes[0]);
        ++requests;
    });
    CDfuSequencer sequencer(link);
    link.SetSequencer(&sequencer);
    CDfuSequencer::Timing t;
    t.tickMs = 0;
    t.writeWaitMs = 0;
    t.ackTickMs = 1000; // no ack timeout within a run
    sequencer.SetTiming(t);
    bool ended = false;
    QObject::connect(&sequencer, &CDfuSequencer::finished, [&](bool, int) { ended = true; });

    // A small init packet and an image of a few objects.
    const QByteArray init(40, '\x11');
    QByteArray image(5000, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 7);
    sequencer.Start(init, image);
    QCoreApplication::processEvents();

    // Records: [flags][length][bytes].
    size_t pos = 0;
    while (pos + 2 <= size && !ended) {
        const uint8_t flags = data[pos];
        const size_t length = std::min<size_t>(data[pos + 1], size - pos - 2);
        const uint8_t *body = data + pos + 2;
        pos += 2 + length;
        if (flags & 1) {
            QByteArray response;
            response.append(char(kOpResponse));
            response.append(char(lastOp));
            response.append(reinterpret_cast<const char *>(body), qsizetype(length));
            const QByteArray wire = SlipEncode(response);
            link.OnBytes(reinterpret_cast<const uint8_t *>(wire.constData()), int(wire.size()));
        } else {
            link.OnBytes(body, int(length));
        }
        QCoreApplication::processEvents();
        FUZZ_CHECK(sequencer.SendSize() <= sequencer.TotalSize() || sequencer.TotalSize() == 0);
    }
    sequencer.Stop();
    QCoreApplication::processEvents();
    return 0;
}
