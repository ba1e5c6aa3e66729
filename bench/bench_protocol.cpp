// Receive path throughput: a stream of small acknowledgement-sized frames and
// a stream of large data-content frames, fed in transport-sized blocks, with
// logging off, next to a plain memcpy of the same bytes in the same run.
//
// Goals: the 3078-byte stream at no less than a third of the memcpy rate, the
// 14-byte stream at 100 MB/s or more. A summary with the ratios is printed
// after the usual table; on a busy machine run it with
// --benchmark_repetitions=5 so the summary uses the medians.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "protocol/data_protocol.h"
#include "protocol/frame_codec.h"

namespace {

constexpr size_t kStreamBytes = 4 << 20; // larger than the L2 cache

class CountingOwner : public IProtocolOwner {
public:
    void OnDevAck(const AckRecord &ack) override
    {
        ++frames;
        bytes += ack.nLength;
    }
    void OnDevEvent(int, qintptr) override {}
    uint64_t frames = 0;
    uint64_t bytes = 0;
};

// A stream of whole frames of `frameSize` bytes, each with a varying payload.
std::vector<uint8_t> MakeStream(int frameSize)
{
    const size_t payloadLength = static_cast<size_t>(frameSize - wd::frame::kOverhead);
    const uint8_t code = frameSize > 14 ? 0x64 : 0x6A;
    std::vector<uint8_t> payload(payloadLength);
    std::vector<uint8_t> stream;
    stream.reserve(kStreamBytes + static_cast<size_t>(frameSize));
    for (uint32_t n = 0; stream.size() + static_cast<size_t>(frameSize) <= kStreamBytes; ++n) {
        for (size_t i = 0; i < payloadLength; ++i)
            payload[i] = static_cast<uint8_t>(n * 31 + i);
        const size_t at = stream.size();
        stream.resize(at + static_cast<size_t>(frameSize));
        wd::frame::Encode(stream.data() + at, wd::frame::kDeviceStart, code, payload.data(), payloadLength);
    }
    return stream;
}

const std::vector<uint8_t> &Stream(int frameSize)
{
    static std::map<int, std::vector<uint8_t>> streams;
    auto it = streams.find(frameSize);
    if (it == streams.end())
        it = streams.emplace(frameSize, MakeStream(frameSize)).first;
    return it->second;
}

void SetRate(benchmark::State &state, size_t bytesPerIteration)
{
    const double total = static_cast<double>(bytesPerIteration) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(total));
    state.counters["MB/s"] = benchmark::Counter(total / 1e6, benchmark::Counter::kIsRate);
}

// Args: frame size, block size (bytes handed to ReceiveBytes per call).
void BM_Receive(benchmark::State &state)
{
    const int frameSize = static_cast<int>(state.range(0));
    const size_t blockSize = static_cast<size_t>(state.range(1));
    const std::vector<uint8_t> &stream = Stream(frameSize);

    CountingOwner owner;
    auto payloadBuffer = std::make_unique<uint8_t[]>(CDataProtocol::kPayloadBufferSize);
    auto protocol = std::make_unique<CDataProtocol>();
    SetDeviceManagerFactory({});
    protocol->Open(&owner, -1, payloadBuffer.get());

    for (auto _ : state) {
        for (size_t at = 0; at < stream.size(); at += blockSize) {
            const size_t n = std::min(blockSize, stream.size() - at);
            protocol->ReceiveBytes(stream.data() + at, static_cast<int>(n));
        }
        benchmark::DoNotOptimize(payloadBuffer[0]);
    }
    const uint64_t framesPerPass = stream.size() / static_cast<size_t>(frameSize);
    if (owner.frames != framesPerPass * state.iterations())
        state.SkipWithError("frames were lost");
    SetRate(state, stream.size());
}

// The same bytes copied with memcpy in the same block sizes.
void BM_Memcpy(benchmark::State &state)
{
    const int frameSize = static_cast<int>(state.range(0));
    const size_t blockSize = static_cast<size_t>(state.range(1));
    const std::vector<uint8_t> &stream = Stream(frameSize);
    std::vector<uint8_t> target(stream.size());

    for (auto _ : state) {
        for (size_t at = 0; at < stream.size(); at += blockSize) {
            const size_t n = std::min(blockSize, stream.size() - at);
            std::memcpy(target.data() + at, stream.data() + at, n);
        }
        benchmark::ClobberMemory();
        benchmark::DoNotOptimize(target.data());
    }
    SetRate(state, stream.size());
}

void Args(benchmark::internal::Benchmark *b)
{
    // A serial block as one readyRead tends to deliver, and a large one.
    for (int frame : {14, 3078})
        for (int block : {4096, 65536})
            b->Args({frame, block});
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Memcpy)->Apply(Args);
BENCHMARK(BM_Receive)->Apply(Args);

// Collects the MB/s of every run so the ratios can be printed at the end.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // With --benchmark_repetitions the median stands for the run.
        for (const Run &r : runs) {
            auto it = r.counters.find("MB/s");
            if (it == r.counters.end() || r.error_occurred)
                continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.run_type == Run::RT_Iteration || median)
                rates[r.run_name.str()] = it->second.value;
        }
    }
    std::map<std::string, double> rates;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nReceive path against memcpy of the same bytes (logging off):\n");
    std::printf("%-12s %-8s %12s %12s %8s  %s\n", "frame bytes", "block", "receive MB/s", "memcpy MB/s", "ratio",
                "goal");
    for (int frame : {14, 3078}) {
        for (int block : {4096, 65536}) {
            char rxName[64], mcName[64];
            std::snprintf(rxName, sizeof rxName, "BM_Receive/%d/%d", frame, block);
            std::snprintf(mcName, sizeof mcName, "BM_Memcpy/%d/%d", frame, block);
            const auto rx = reporter.rates.find(rxName);
            const auto mc = reporter.rates.find(mcName);
            if (rx == reporter.rates.end() || mc == reporter.rates.end())
                continue;
            const double ratio = rx->second / mc->second;
            const bool met = frame == 14 ? rx->second >= 100.0 : ratio >= 1.0 / 3.0;
            std::printf("%-12d %-8d %12.0f %12.0f %8.3f  %s %s\n", frame, block, rx->second, mc->second, ratio,
                        frame == 14 ? ">= 100 MB/s" : ">= 1/3 memcpy", met ? "met" : "NOT MET");
        }
    }
    return 0;
}
