// The per-call cost of the module against its floor, side by side in one run:
//  - a flag-104 method call through mexFunction of the loaded module, plain
//    and inside the host's call boundary, against a direct call of
//    mdlOutputs on the same record;
//  - mdlProcessParameters against the physical floor, a loop that reads 8
//    bytes and writes 4 per channel, and beside them the plain conversion
//    (nearbyint element by element), at 10^3, 10^5 and 10^6 channels, with
//    the host's allocation count;
//  - the host initialisation call, a command-line call with 8 parameters
//    and a whole block life.
// (The host bench's reader of MATLAB expressions is timed beside GNU Octave
// by mervaxo_bench_reader, reader_bench.cpp.)
// Absolute times on a shared machine are noise: benchmarks/run.sh runs the
// suite with interleaved repetitions and prints the ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "benchmarks/bench_host.hpp"
#include "benchmarks/hostbench_life.hpp"
#include "block/block.h"

using mervaxo::perf::BenchBlock;
namespace host = mervaxo::host;

namespace {

constexpr std::size_t kDefaultChannels = 3;

[[noreturn]] void setupFailed(const BenchBlock &b)
{
    std::fprintf(stderr, "benchmark set-up failed: %s\n", b.failure.c_str());
    std::exit(1);
}

// A block through initialisation and mdlSetWorkWidths (run-time parameters
// registered, channel buffer allocated), as a simulation has it when the
// host starts stepping.
void prepare(BenchBlock &b)
{
    if (!b.initialise() || !b.method(101) || !b.method(111))
        setupFailed(b);
}

void finish(BenchBlock &b)
{
    (void)b.method(107);
    host::releasePersistent();
}

// Host allocations made by one run of body inside a call boundary (the host
// counts only inside calls).
template <class F>
double allocationsOf(F body)
{
    const std::uint64_t before = host::allocationCount();
    (void)host::callInModule(body);
    return static_cast<double>(host::allocationCount() - before);
}

// ---- flag 104 ---------------------------------------------------------------

void Direct104(benchmark::State &state)
{
    BenchBlock b(kDefaultChannels);
    prepare(b);
    SimStruct *S = b.S();
    for (auto _ : state) {
        mdlOutputs(S, ssGetHostArg(S) == -2 ? -2 : 0);
        benchmark::ClobberMemory();
    }
    finish(b);
}
BENCHMARK(Direct104)->Name("flag104/direct");

void Mex104(benchmark::State &state)
{
    BenchBlock b(kDefaultChannels);
    prepare(b);
    const mxArray *flag = b.flagArray(104);
    for (auto _ : state) {
        b.methodPlain(flag);
        benchmark::ClobberMemory();
    }
    finish(b);
}
BENCHMARK(Mex104)->Name("flag104/mexFunction");

void Boundary104(benchmark::State &state)
{
    BenchBlock b(kDefaultChannels);
    prepare(b);
    const mxArray *flag = b.flagArray(104);
    for (auto _ : state)
        benchmark::DoNotOptimize(b.methodInBoundary(flag));
    finish(b);
}
BENCHMARK(Boundary104)->Name("flag104/callMexFunction");

// ---- flag 118: mdlProcessParameters ----------------------------------------

void ChannelArgs(benchmark::internal::Benchmark *bm)
{
    bm->Arg(1000)->Arg(100000)->Arg(1000000);
}

// The physical floor: read 8 bytes, write 4, per channel.
void CopyFloor(benchmark::State &state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    BenchBlock b(n);
    std::vector<std::int32_t> out(n);
    for (auto _ : state) {
        mervaxo::perf::copyFloor(b.channelData(), out.data(), n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(CopyFloor)->Name("convert/copy")->Apply(ChannelArgs);

// The plain conversion, nearbyint element by element.
void Nearbyint(benchmark::State &state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    BenchBlock b(n);
    std::vector<std::int32_t> out(n);
    for (auto _ : state) {
        mervaxo::perf::nearbyintConvert(b.channelData(), out.data(), n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(Nearbyint)->Name("convert/nearbyint")->Apply(ChannelArgs);

void ProcessParameters(benchmark::State &state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    BenchBlock b(n);
    prepare(b);
    SimStruct *S = b.S();
    const double allocs = allocationsOf([S] { mdlProcessParameters(S); });
    for (auto _ : state) {
        mdlProcessParameters(S);
        benchmark::ClobberMemory();
    }
    state.counters["host_allocs"] = allocs;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
    finish(b);
}
BENCHMARK(ProcessParameters)->Name("convert/mdlProcessParameters")->Apply(ChannelArgs);

void Mex118(benchmark::State &state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    BenchBlock b(n);
    prepare(b);
    const mxArray *flag = b.flagArray(118);
    const double allocs = allocationsOf([&] { b.methodPlain(flag); });
    for (auto _ : state) {
        b.methodPlain(flag);
        benchmark::ClobberMemory();
    }
    state.counters["host_allocs"] = allocs;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
    finish(b);
}
BENCHMARK(Mex118)->Name("convert/mexFunction118")->Apply(ChannelArgs);

// ---- whole calls -------------------------------------------------------------

void InitCall(benchmark::State &state)
{
    BenchBlock b(kDefaultChannels);
    const std::uint64_t before = host::allocationCount();
    for (auto _ : state)
        if (!b.initialise())
            setupFailed(b);
    state.counters["host_allocs"] = benchmark::Counter(
        static_cast<double>(host::allocationCount() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(InitCall)->Name("call/init");

void CommandLine(benchmark::State &state)
{
    BenchBlock b(kDefaultChannels);
    const std::uint64_t before = host::allocationCount();
    for (auto _ : state)
        if (!b.commandLine())
            setupFailed(b);
    state.counters["host_allocs"] = benchmark::Counter(
        static_cast<double>(host::allocationCount() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(CommandLine)->Name("call/cmdline8");

void Life(benchmark::State &state)
{
    mervaxo::perf::Lumbrec lumbrec;
    BenchBlock b(kDefaultChannels);
    const std::uint64_t before = host::allocationCount();
    for (auto _ : state)
        if (!b.life())
            setupFailed(b);
    state.counters["host_allocs"] = benchmark::Counter(
        static_cast<double>(host::allocationCount() - before), benchmark::Counter::kAvgIterations);
    host::releasePersistent();
}
BENCHMARK(Life)->Name("call/life");

void HostbenchLifeBench(benchmark::State &state)
{
    mervaxo::perf::HostbenchLife life;
    for (auto _ : state)
        if (!life.play()) {
            std::fprintf(stderr, "%s\n", life.failure.c_str());
            std::exit(1);
        }
}
BENCHMARK(HostbenchLifeBench)->Name("call/life-hostbench");


}  // namespace

BENCHMARK_MAIN();
