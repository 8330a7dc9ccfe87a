// mervaxo_bench_count CASE ITERATIONS: sets up one case of the benchmark
// suite, runs its call twice to warm up and then ITERATIONS times, and exits.
// Meant to run under `valgrind --tool=callgrind`: the instruction count of a
// run with ITERATIONS = K minus that of a run with 0, divided by K, is the
// cost of one call, set-up and warm-up cancelling out.
//
// Cases: direct104, mex104, boundary104, copy:N, nearbyint:N, process:N, mex118:N, init,
// cmdline, life, life-hostbench, json-whole:N, json-real:N, json-fraction:N,
// chars-whole:N, chars-real:N, chars-fraction:N (N: the channel count, or the
// numbers written; the last seven when the tree has the host bench library).
//  - json-whole:N, json-real:N, json-fraction:N: a list of N numbers written
//    as the trace writes run-time data (JsonText::numbers, to a stream that
//    keeps nothing): the whole numbers 1 to N, the doubles k/3 for k = 1 to N
//    (a third of them whole), or k/3 for the N values of k that are not
//    multiples of 3 (none whole, 16 or 17 digits each);
//  - chars-whole:N, chars-real:N, chars-fraction:N: their floor, the same
//    numbers' shortest text by std::to_chars into one buffer (no separator,
//    no layout).
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "benchmarks/bench_host.hpp"
#include "benchmarks/hostbench_life.hpp"
#include "hostbench/json_text.hpp"
#include "block/block.h"

using mervaxo::perf::BenchBlock;
namespace host = mervaxo::host;

namespace {

[[noreturn]] void failed(const BenchBlock &b)
{
    std::fprintf(stderr, "mervaxo_bench_count: %s\n", b.failure.c_str());
    std::exit(1);
}

void prepare(BenchBlock &b)
{
    if (!b.initialise() || !b.method(101) || !b.method(111))
        failed(b);
}

// A stream buffer that keeps only a count of what it is handed.
class Discard : public std::streambuf {
public:
    long long bytes = 0;

protected:
    std::streamsize xsputn(const char *, std::streamsize n) override
    {
        bytes += n;
        return n;
    }
    int_type overflow(int_type c) override
    {
        ++bytes;
        return c;
    }
};

// The numbers of a json- or chars- case: "whole", "real" or "fraction".
std::vector<double> numbersToWrite(const std::string &which, std::size_t n)
{
    std::vector<double> x(n);
    for (std::size_t k = 0; k < n; ++k) {
        const auto third = static_cast<double>(which == "fraction" ? k + k / 2 + 1 : k + 1);
        x[k] = which == "whole" ? static_cast<double>(k + 1) : third / 3.0;
    }
    return x;
}

// Runs body twice, then k times.
template <class F>
void repeat(long k, F body)
{
    for (long i = -2; i < k; ++i)
        body();
}

int usage()
{
    std::fprintf(stderr,
                 "usage: mervaxo_bench_count CASE ITERATIONS\n"
                 "cases: direct104 mex104 boundary104 copy:N nearbyint:N process:N mex118:N init "
                 "cmdline life life-hostbench json-whole:N json-real:N json-fraction:N "
                 "chars-whole:N chars-real:N chars-fraction:N\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return usage();
    const std::string which = argv[1];
    char *end = nullptr;
    const long k = std::strtol(argv[2], &end, 10);
    if (*end != '\0' || k < 0)
        return usage();

    std::string kind = which;
    std::size_t channels = 3;
    if (const auto colon = which.find(':'); colon != std::string::npos) {
        kind = which.substr(0, colon);
        channels = std::strtoull(which.c_str() + colon + 1, nullptr, 10);
    }

    mervaxo::perf::Lumbrec lumbrec;
    BenchBlock b(channels);
    SimStruct *S = b.S();
    std::uint64_t allocsBefore = 0;
    long check = 0;

    if (kind == "direct104") {
        prepare(b);
        repeat(k, [&] { mdlOutputs(S, ssGetHostArg(S) == -2 ? -2 : 0); });
    } else if (kind == "mex104") {
        prepare(b);
        const mxArray *flag = b.flagArray(104);
        repeat(k, [&] { b.methodPlain(flag); });
    } else if (kind == "boundary104") {
        prepare(b);
        const mxArray *flag = b.flagArray(104);
        repeat(k, [&] { check += b.methodInBoundary(flag) ? 1 : 0; });
    } else if (kind == "copy" || kind == "nearbyint") {
        std::vector<std::int32_t> out(channels);
        const auto loop = kind == "copy" ? mervaxo::perf::copyFloor : mervaxo::perf::nearbyintConvert;
        repeat(k, [&] { loop(b.channelData(), out.data(), channels); });
        for (std::int32_t v : out)
            check += v;
    } else if (kind == "process") {
        prepare(b);
        repeat(k, [&] { mdlProcessParameters(S); });
        // The host counts allocations only inside a call: one more run in a
        // boundary, after the counted ones.
        allocsBefore = host::allocationCount();
        (void)host::callInModule([S] { mdlProcessParameters(S); });
        check = static_cast<long>(host::allocationCount() - allocsBefore);
    } else if (kind == "mex118") {
        prepare(b);
        const mxArray *flag = b.flagArray(118);
        repeat(k, [&] { b.methodPlain(flag); });
    } else if (kind == "init") {
        repeat(k, [&] { check += b.initialise() ? 1 : 0; });
    } else if (kind == "cmdline") {
        repeat(k, [&] { check += b.commandLine() ? 1 : 0; });
    } else if (kind == "life") {
        repeat(k, [&] { check += b.life() ? 1 : 0; });
    } else if (kind == "life-hostbench") {
        mervaxo::perf::HostbenchLife life;
        repeat(k, [&] {
            if (!life.play()) {
                std::fprintf(stderr, "mervaxo_bench_count: %s\n", life.failure.c_str());
                std::exit(1);
            }
        });
    } else if (kind == "json-whole" || kind == "json-real" || kind == "json-fraction") {
        const std::vector<double> x = numbersToWrite(kind.substr(5), channels);
        Discard sink;
        std::ostream out(&sink);
        repeat(k, [&] {
            mervaxo::bench::JsonText json(out, 2);
            json.beginObject();
            json.key("data");
            json.numbers(x.data(), x.size());
            json.endObject();
        });
        check = sink.bytes;
    } else if (kind == "chars-whole" || kind == "chars-real" || kind == "chars-fraction") {
        const bool whole = kind == "chars-whole";
        const std::vector<double> x = numbersToWrite(kind.substr(6), channels);
        std::vector<char> text(channels * 32);
        repeat(k, [&] {
            char *p = text.data();
            for (double v : x)
                p = whole ? std::to_chars(p, p + 32, static_cast<long long>(v)).ptr
                          : std::to_chars(p, p + 32, v).ptr;
            check = p - text.data();
        });
    } else {
        return usage();
    }
    if (!b.failure.empty())
        failed(b);
    (void)b.method(107);
    host::releasePersistent();
    std::printf("%s %ld result %ld\n", which.c_str(), k, check);
    return 0;
}
