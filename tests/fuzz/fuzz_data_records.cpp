// The stored-data and system-log (RAS) records as the band sends them, turned
// into CSV lines: directly, one record at a time, and through the real CSV
// writer thread, fed in pieces while the download buffer grows. The file the
// writer leaves must hold the header, exactly the lines of the direct
// formatting and the trailer.
#include "data/csv_writer_thread.h"
#include "data/record_format.h"
#include "fuzz_support.h"

#include <QFile>
#include <cstring>
#include <memory>
#include <string>

using namespace wd::data;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // First byte: layout (and for the 1-second file, the header's mode).
    static const RecordLayout kLayouts[] = {RecordLayout::Seconds, RecordLayout::Motion, RecordLayout::User,
                                            RecordLayout::Ras};
    const RecordLayout layout = kLayouts[data[0] & 3];
    const bool siMode = (data[0] & 4) != 0;
    const uint8_t *records = data + 1;
    const size_t bytes = size - 1;
    const size_t recordSize = size_t(RecordSize(layout));

    std::string expected;
    CLocalTimeFormatter time;
    for (size_t off = 0; off + recordSize <= bytes; off += recordSize) {
        char line[kMaxLineLength + 16];
        std::memset(line, 0x55, sizeof line);
        const int n = FormatRecordLine(layout, records + off, line, time);
        FUZZ_CHECK(n >= 0 && n <= kMaxLineLength);
        FUZZ_CHECK(line[kMaxLineLength] == 0x55); // nothing written past the line buffer
        if (n == 0)
            continue;
        FUZZ_CHECK(line[n - 1] == '\n');
        FUZZ_CHECK(std::memchr(line, '\n', size_t(n - 1)) == nullptr);
        FUZZ_CHECK(std::memchr(line, '\0', size_t(n)) == nullptr);
        expected.append(line, size_t(n));
    }

    // The same records through the writer thread.
    const QString path = wdfuzz::ScratchDir() + QStringLiteral("/records.csv");
    const char *header = layout == RecordLayout::Ras ? RasCsvHeader()
                                                     : CsvHeader(layout == RecordLayout::Motion     ? 1
                                                                     : layout == RecordLayout::User ? 3
                                                                                                    : 0,
                                                                 siMode);
    auto file = std::make_unique<CCSVFile>();
    if (!file->Open(path, header))
        return 0;
    auto block = [&] {
        std::shared_ptr<uint8_t[]> b(new uint8_t[bytes ? bytes : 1]);
        if (bytes)
            std::memcpy(b.get(), records, bytes);
        return std::shared_ptr<const uint8_t[]>(b);
    };
    CCsvWriterThread writer;
    CCsvWriterThread::Setup setup;
    setup.data = block();
    setup.layout = layout;
    setup.file = std::move(file);
    setup.serialNo = "FZ000001";
    writer.Start(std::move(setup));
    wdfuzz::Splitter splitter(records, bytes, 3 * recordSize);
    const uint8_t *piece = nullptr;
    size_t length = 0;
    uint32_t accepted = 0;
    while (splitter.Next(&piece, &length)) {
        // Now and then the buffer grows into a new block holding every byte.
        writer.AdvanceWritePosition(uint32_t(length), splitter.Coin() ? block() : nullptr);
        accepted += uint32_t(length);
    }
    const bool incomplete = size % 5 == 0;
    if (incomplete)
        writer.MarkIncomplete(accepted, accepted + 1);
    writer.StopRunning();
    writer.Join();
    FUZZ_CHECK(!writer.Failed());

    size_t lines = 0;
    for (char c : expected)
        lines += c == '\n';
    FUZZ_CHECK(writer.RecordsWritten() == lines);

    // The header, the lines and the trailer, each ended by CR LF; a file with
    // no record line was removed.
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray content = f.readAll();
        QByteArray want = QByteArray(header) + QByteArray::fromStdString(expected);
        want.replace("\n", "\r\n");
        FUZZ_CHECK(content.startsWith(want));
        FUZZ_CHECK(content.mid(want.size()).startsWith("*serial number,FZ000001,timestamp,"));
        f.close();
        QFile::remove(path);
    }
    return 0;
}
