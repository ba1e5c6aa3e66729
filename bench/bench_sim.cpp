// How long wr2sim takes to generate its stored data: a day's shift must be
// ready well within a second, or every end-to-end test pays for it.
#include "sim/data_generator.h"

#include <benchmark/benchmark.h>

static void BM_GenerateStoredData(benchmark::State &state)
{
    wd::sim::GeneratorSettings s;
    s.hours = static_cast<double>(state.range(0));
    size_t bytes = 0;
    for (auto _ : state) {
        const wd::sim::StoredData d = wd::sim::GenerateStoredData(s);
        bytes = d.kinds[0].bytes.size() + d.kinds[1].bytes.size() + d.kinds[2].bytes.size() + d.kinds[3].bytes.size() +
            d.ras.bytes.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_GenerateStoredData)->Arg(1)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
