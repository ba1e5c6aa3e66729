// CSV conversion of the stored-data kinds, records per second on one core,
// beside the cost of merely reading the same bytes.
//
//   BM_FormatRecords/<kind>   formatting only (records -> lines in memory)
//   BM_WriterThread/<kind>    the real writer path: CCsvWriterThread draining a
//                             filled buffer into a CCSVFile on disk
//   BM_ReadBytes/<kind>       summing the same buffer (the floor)
//   BM_ReadFile/<kind>        reading the same bytes back from a file
#include "data/csv_writer_thread.h"
#include "data/record_format.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace wd::data;

namespace {

// Measures how fast stored records become CSV lines, in memory and through the writer thread,
// against just reading the same bytes from memory or from a file. MakeBuffer() fills a buffer with
// kRecords records of one layout before the timing starts, and each benchmark goes over that whole
// buffer once per iteration. All report records and input bytes per second, so their rates compare
// directly for the same kind.
constexpr int kRecords = 200000;

// Kind 4 is mapped here; the other arguments go through LayoutOfKind().
RecordLayout LayoutOf(int kind) { return kind == 4 ? RecordLayout::Ras : LayoutOfKind(kind); }

// Returns the buffer and sets `bytes` to its size, for example 40 x 200000 = 8,000,000 for the
// seconds layout. It is shared so that the writer's setup can hold it too.
std::shared_ptr<uint8_t[]> MakeBuffer(RecordLayout layout, size_t &bytes)
{
    const int size = RecordSize(layout);
    bytes = size_t(size) * kRecords;
    std::shared_ptr<uint8_t[]> buf(new uint8_t[bytes]);
    uint32_t seed = 1;
    for (size_t i = 0; i < bytes; ++i) {
        // A fixed seed gives the same bytes in every run. The byte is taken from bits 16 to 23, as
        // the low bits of such a generator repeat after short cycles.
        seed = seed * 1103515245u + 12345u;
        buf[i] = uint8_t(seed >> 16);
    }
    for (int r = 0; r < kRecords; ++r) {
        uint8_t *p = buf.get() + size_t(r) * size_t(size);
        const uint32_t stamp = 1700000000u + uint32_t(r);
        // Seconds and motion records start with a marker byte, so their time begins at byte 1; in
        // the other layouts it begins at byte 0. The time is stored lowest byte first and rises by
        // 1 s per record: 1700000000 becomes 00 F1 53 65.
        const int off = (layout == RecordLayout::Seconds || layout == RecordLayout::Motion) ? 1 : 0;
        if (layout == RecordLayout::Seconds)
            p[0] = 0xA6;
        if (layout == RecordLayout::Motion)
            p[0] = 0xD6;
        for (int k = 0; k < 4; ++k)
            p[off + k] = uint8_t(stamp >> (8 * k));
    }
    return buf;
}

void BM_FormatRecords(benchmark::State &state)
{
    const RecordLayout layout = LayoutOf(int(state.range(0)));
    size_t bytes = 0;
    auto buf = MakeBuffer(layout, bytes);
    const int size = RecordSize(layout);
    char line[kMaxLineLength];
    size_t total = 0;
    for (auto _ : state) {
        // Made anew for each pass, so no pass profits from what the formatter kept from the one
        // before.
        CLocalTimeFormatter tf;
        for (size_t off = 0; off + size_t(size) <= bytes; off += size_t(size))
            total += size_t(FormatRecordLine(layout, buf.get() + off, line, tf));
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    // Counts the bytes of the records read, not of the text produced.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_WriterThread(benchmark::State &state)
{
    const RecordLayout layout = LayoutOf(int(state.range(0)));
    size_t bytes = 0;
    auto buf = MakeBuffer(layout, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.csv"));
    for (auto _ : state) {
        auto file = std::make_unique<CCSVFile>();
        file->Open(path, "header\n");
        CCsvWriterThread writer;
        CCsvWriterThread::Setup setup;
        setup.data = buf;
        setup.layout = layout;
        setup.file = std::move(file);
        setup.serialNo = "BENCH";
        writer.Start(std::move(setup));
        // The buffer is full already, so its whole length is announced at once instead of growing
        // as in a download.
        writer.AdvanceWritePosition(uint32_t(bytes));
        writer.StopRunning();
        // The count below is read only after the thread has ended.
        writer.Join();
        benchmark::DoNotOptimize(writer.RecordsWritten());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_ReadBytes(benchmark::State &state)
{
    const RecordLayout layout = LayoutOf(int(state.range(0)));
    size_t bytes = 0;
    auto buf = MakeBuffer(layout, bytes);
    for (auto _ : state) {
        // 32 bits are enough: the largest buffer has 52 x 200000 bytes, and 10,400,000 x 255 stays
        // below 2^32.
        uint32_t sum = 0;
        for (size_t i = 0; i < bytes; ++i)
            sum += buf[i];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_ReadFile(benchmark::State &state)
{
    const RecordLayout layout = LayoutOf(int(state.range(0)));
    size_t bytes = 0;
    auto buf = MakeBuffer(layout, bytes);
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(QStringLiteral("bench.bin")).toLocal8Bit();
    if (FILE *f = std::fopen(path.constData(), "wb")) {
        std::fwrite(buf.get(), 1, bytes, f);
        std::fclose(f);
    }
    // Allocated once, outside the loop, so that a pass covers only opening, reading and closing.
    // The file was just written, so the system normally serves it from its cache, not the disk.
    std::vector<uint8_t> in(bytes);
    for (auto _ : state) {
        FILE *f = std::fopen(path.constData(), "rb");
        const size_t n = f ? std::fread(in.data(), 1, bytes, f) : 0;
        if (f)
            std::fclose(f);
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// 0: 1-second (40 bytes), 1: 96 ms (52), 3: user (8), 4: RAS (8). The
// 1-minute kind shares the 1-second layout.
#define KINDS ->Arg(0)->Arg(1)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_FormatRecords) KINDS;
// Wall-clock time, because the work is done on the writer's thread and the CPU time of the calling
// thread would miss it.
BENCHMARK(BM_WriterThread) KINDS->UseRealTime();
BENCHMARK(BM_ReadBytes) KINDS;
BENCHMARK(BM_ReadFile) KINDS;

} // namespace

int main(int argc, char **argv)
{
    // The last argument 0 keeps a TZ the caller has set; Tokyo is only the default.
    setenv("TZ", "Asia/Tokyo", 0);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
