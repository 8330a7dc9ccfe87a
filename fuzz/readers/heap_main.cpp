// Plays each input file given (or every file of each folder given) through
// the readers target once and prints, for each, the most bytes of heap it
// held at once, the bytes it allocated in all and the microseconds it took,
// then the heaviest input and the averages: what one input takes, apart
// from what the fuzzer and the allocator keep. Built with AddressSanitizer,
// whose allocator hooks count the bytes, so the time is an input's time
// under the sanitizers, as a fuzzing worker runs it (fuzz/run.sh builds the
// target it runs, not this). Sorted by that column (sort -k8 -n), the list
// shows where a worker's time goes.
//
// Usage: mervaxo_fuzz_readers_heap FILE_OR_FOLDER...
#include <sanitizer/allocator_interface.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.hpp"
#include "fuzz/input_files.hpp"

namespace {

// The input being played: what it holds now, the most it held, all it took.
struct Count {
    bool on = false;
    long long live = 0;
    long long peak = 0;
    long long total = 0;
};
Count count;

void onMalloc(const volatile void *, std::size_t bytes)
{
    if (!count.on)
        return;
    count.live += static_cast<long long>(bytes);
    count.total += static_cast<long long>(bytes);
    if (count.live > count.peak)
        count.peak = count.live;
}

void onFree(const volatile void *p)
{
    if (count.on && p != nullptr)
        count.live -= static_cast<long long>(
            __sanitizer_get_allocated_size(const_cast<const void *>(p)));
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE_OR_FOLDER...\n", argv[0]);
        return 2;
    }
    const auto inputs = mervaxo::fuzz::inputFiles(argc, argv, argv[0]);
    if (!inputs)
        return 2;
    const std::vector<std::filesystem::path> &files = *inputs;
    __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
    long long peaks = 0, totals = 0, micros = 0, heaviest = -1;
    std::string heaviestFile;
    for (const std::filesystem::path &file : files) {
        const auto data = mervaxo::fuzz::inputBytes(file, argv[0]);
        if (!data)
            return 2;
        count = Count{true};
        const auto start = std::chrono::steady_clock::now();
        mervaxo::fuzz::playInput(reinterpret_cast<const std::uint8_t *>(data->data()),
                                 data->size());
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
        count.on = false;
        std::printf("%lld bytes at most, %lld in all, %lld us: %s\n", count.peak, count.total,
                    static_cast<long long>(took), file.c_str());
        peaks += count.peak;
        totals += count.total;
        micros += took;
        if (count.peak > heaviest) {
            heaviest = count.peak;
            heaviestFile = file.string();
        }
    }
    if (files.empty())
        return 0;
    const long long n = static_cast<long long>(files.size());
    std::printf("%lld inputs: %lld bytes at most on average, %lld in all on average, "
                "%lld us in all; the heaviest %lld bytes at most: %s\n",
                n, peaks / n, totals / n, micros, heaviest, heaviestFile.c_str());
    return 0;
}
