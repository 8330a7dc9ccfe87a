// mervaxo_bench_reader: the host bench's expression reader on the large
// dialog values users write, each reading timed in this process (a host
// array made and released), beside its floor: a host array of the same
// class and shape made, every element written once, and released.
//
//   mervaxo_bench_reader texts FILE   writes the table of texts to FILE for
//                                     GNU Octave's side (octave_reader.m):
//                                     each a line of its label, a tab and its
//                                     length in bytes, then the text and a
//                                     line break
//   mervaxo_bench_reader [benchmark options]
//                                     runs "reader/LABEL" and "floor/LABEL"
//
// benchmarks/reader.sh runs both sides and prints the table.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "hostbench/expr.hpp"

namespace {

struct ReaderText {
    std::string label;  // the text itself, unless it is too long to show
    std::string text;
};

// Numbers as a user pastes them from a table: 10^5 of them, signed, with up
// to five decimals and a few exponents, written from a fixed sequence.
std::string pastedList()
{
    std::string text = "[";
    std::uint64_t s = 12345;
    char buf[32];
    for (int k = 0; k < 100000; ++k) {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        const auto r = static_cast<std::int64_t>(s >> 40) - (std::int64_t{1} << 23);
        const int kind = static_cast<int>((s >> 20) % 8);
        if (kind == 0)
            std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(r % 1000));
        else if (kind == 1)
            std::snprintf(buf, sizeof buf, "%.3e", static_cast<double>(r) * 1e-9);
        else
            std::snprintf(buf, sizeof buf, "%.5f", static_cast<double>(r) * 1e-5);
        text += buf;
        text += k % 10 == 9 ? "\n" : " ";
    }
    // Rows of ten, one a line: a 10000x10 matrix; the last line break
    // closes it.
    text.back() = ']';
    return text;
}

const std::vector<ReaderText> &readerTexts()
{
    static const std::vector<ReaderText> texts = [] {
        std::vector<ReaderText> t;
        for (const char *s : {"[1:1e6]", "2*(1:1e6)-1", "[1:4e6]", "zeros(1000)",
                              "repmat([1 2 3],1,1e5)", "linspace(0,1,1e6)",
                              "reshape(1:1e6,1000,1000)'", "(1:1e6).*(1e6:-1:1)+(0:2:2e6-1)"})
            t.push_back({s, s});
        t.push_back({"pasted list of 10^5 numbers", pastedList()});
        return t;
    }();
    return texts;
}

// One reading of a text into a host array, and its release.
void Read(benchmark::State &state, const std::string *text)
{
    for (auto _ : state) {
        mxArray *a = mervaxo::bench::readExpression(*text);
        benchmark::DoNotOptimize(a);
        mxDestroyArray(a);
    }
}

// The floor: an array of the value's class and shape made, each of its
// bytes written once, and released.
void Floor(benchmark::State &state, const std::string *text)
{
    mxArray *model = mervaxo::bench::readExpression(*text);
    const mwSize nd = mxGetNumberOfDimensions(model);
    std::vector<mwSize> dims(mxGetDimensions(model), mxGetDimensions(model) + nd);
    const mxClassID cls = mxGetClassID(model);
    const std::size_t bytes = mxGetNumberOfElements(model) * mxGetElementSize(model);
    mxDestroyArray(model);
    for (auto _ : state) {
        mxArray *a = mxCreateNumericArray(nd, dims.data(), cls, mxREAL);
        std::memset(mxGetData(a), 0x3f, bytes);
        benchmark::DoNotOptimize(mxGetData(a));
        benchmark::ClobberMemory();
        mxDestroyArray(a);
    }
}

int writeTexts(const char *path)
{
    std::ofstream out(path, std::ios::binary);
    for (const ReaderText &t : readerTexts())
        out << t.label << '\t' << t.text.size() << '\n' << t.text << '\n';
    out.close();
    if (!out) {
        std::fprintf(stderr, "mervaxo_bench_reader: cannot write %s\n", path);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "texts") == 0)
        return writeTexts(argv[2]);
    for (const ReaderText &t : readerTexts()) {
        benchmark::RegisterBenchmark(("reader/" + t.label).c_str(), Read, &t.text);
        benchmark::RegisterBenchmark(("floor/" + t.label).c_str(), Floor, &t.text);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
