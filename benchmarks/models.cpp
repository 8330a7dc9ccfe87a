// mervaxo_bench_models: models of 1 to 10,000 blocks played by the host
// bench's library on one loaded module, as mervaxo-host plays a model
// scenario: every block gets the whole life (init, 112, 101, 111, 117, 119,
// 104, 107), each call on every block before the next call.
//
// For each model size it prints:
//  - the time of one play and of the writing of its trace's JSON form to a
//    stream that keeps nothing, as mervaxo-host --json does (the median of
//    the timed plays; the freeing of the result is not timed), and the time
//    per block, smallest, median and largest over the plays, with the
//    median per-block time relative to that of the 1,000-block model: a
//    play linear in its blocks keeps this near 1;
//  - the memory per block: the heap in use when the player asks for the
//    audit, with every block's record, dialog arrays and the whole typed
//    trace alive (the play's peak, but for a few bytes of the call in
//    progress); the highest heap in use while the JSON form is written
//    (the typed trace and the one block being written); and the heap the
//    result (the typed trace) holds once the play has returned; beside them
//    the floor: what the records themselves hold (the SimStruct and the
//    data of the dialog values) and the trace written as compact JSON;
//  - the calls and warnings the trace has, as a check that the model played
//    in full.
//
// Usage: mervaxo_bench_models [--sizes 1,10,100,1000,10000] [--reps N] [--json FILE]
//   --json also writes the figures to FILE as JSON, every timed play's
//   seconds among them.
//        mervaxo_bench_models --count N K
//   --count plays a model of N blocks once, then K more times, and prints
//   nothing else: run under callgrind with K = 0 and K = 1, the difference
//   is the instruction count of one play.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "benchmarks/models.hpp"

using namespace mervaxo::perf;

namespace {

std::vector<std::size_t> parseSizes(const std::string &text)
{
    std::vector<std::size_t> sizes;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t comma = text.find(',', start);
        sizes.push_back(std::stoul(text.substr(start, comma - start)));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return sizes;
}

struct Row {
    std::size_t blocks = 0;
    std::vector<double> plays;  // seconds of each timed play, in order
    double seconds = 0.0;       // median of the plays
    double perBlockUs = 0.0;    // the median's, and the smallest and largest play's
    double minPerBlockUs = 0.0;
    double maxPerBlockUs = 0.0;
    double atEndPerBlock = 0.0;
    double writingPerBlock = 0.0;
    double heldPerBlock = 0.0;
    double textPerBlock = 0.0;
    double jsonPerBlock = 0.0;
    double recordPerBlock = 0.0;
    ModelPlay::Outcome outcome;
};

double perBlock(double total, std::size_t n) { return total / static_cast<double>(n); }

}  // namespace

int main(int argc, char **argv)
{
    std::vector<std::size_t> sizes = {1, 10, 100, 1000, 10000};
    int reps = 5;
    std::string jsonFile;
    long long countBlocks = -1;
    long long countPlays = 0;
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        if (a == "--sizes" && k + 1 < argc)
            sizes = parseSizes(argv[++k]);
        else if (a == "--reps" && k + 1 < argc)
            reps = std::max(1, std::atoi(argv[++k]));
        else if (a == "--json" && k + 1 < argc)
            jsonFile = argv[++k];
        else if (a == "--count" && k + 2 < argc) {
            countBlocks = std::atoll(argv[++k]);
            countPlays = std::atoll(argv[++k]);
        } else {
            std::fprintf(stderr, "usage: mervaxo_bench_models [--sizes 1,10,1000] [--reps N] "
                                 "[--json FILE]\n       mervaxo_bench_models --count N K\n");
            return 2;
        }
    }
    if (countBlocks >= 0) {
        if (countBlocks < 1 || countPlays < 0) {
            std::fprintf(stderr, "mervaxo_bench_models: --count needs N >= 1 and K >= 0\n");
            return 2;
        }
        ModelPlay model(static_cast<std::size_t>(countBlocks));
        for (long long k = 0; k <= countPlays; ++k) {
            const ModelPlay::Outcome o = model.play();
            if (!o.ok) {
                std::fprintf(stderr, "mervaxo_bench_models: %s\n", o.failure.c_str());
                return 1;
            }
        }
        return 0;
    }

    std::vector<Row> rows;
    for (std::size_t n : sizes) {
        if (n == 0)
            continue;
        ModelPlay model(n);
        Row row;
        row.blocks = n;
        // One play to warm up, which also checks that the model plays; then
        // one that takes the memory figures; then the timed plays.
        for (bool measure : {false, true}) {
            row.outcome = model.play(measure);
            if (!row.outcome.ok) {
                std::fprintf(stderr, "mervaxo_bench_models: the model of %zu blocks: %s\n", n,
                             row.outcome.failure.c_str());
                return 1;
            }
        }
        row.atEndPerBlock = perBlock(static_cast<double>(row.outcome.heapAtEnd), n);
        row.writingPerBlock = perBlock(static_cast<double>(row.outcome.heapWritten), n);
        row.heldPerBlock = perBlock(static_cast<double>(row.outcome.heapHeld), n);
        row.textPerBlock = perBlock(static_cast<double>(row.outcome.traceText), n);
        row.jsonPerBlock = perBlock(static_cast<double>(row.outcome.jsonText), n);
        row.recordPerBlock = model.recordBytesPerBlock();
        for (int r = 0; r < reps; ++r)
            row.plays.push_back(model.play().seconds);
        std::vector<double> times = row.plays;
        std::sort(times.begin(), times.end());
        row.seconds = times[times.size() / 2];
        const double us = 1e6 / static_cast<double>(n);
        row.perBlockUs = row.seconds * us;
        row.minPerBlockUs = times.front() * us;
        row.maxPerBlockUs = times.back() * us;
        rows.push_back(row);
    }

    double reference = 0.0;  // the per-block time of the 1,000-block model
    for (const Row &r : rows)
        if (r.blocks == 1000)
            reference = r.perBlockUs;

    if (!jsonFile.empty()) {
        nlohmann::json out = nlohmann::json::array();
        for (const Row &r : rows)
            out.push_back({{"blocks", r.blocks},
                           {"seconds", r.seconds},
                           {"play_seconds", r.plays},
                           {"us_per_block", r.perBlockUs},
                           {"per_block_vs_1000", reference > 0 ? r.perBlockUs / reference : 0.0},
                           {"heap_at_end_bytes_per_block", r.atEndPerBlock},
                           {"heap_writing_json_bytes_per_block", r.writingPerBlock},
                           {"trace_heap_bytes_per_block", r.heldPerBlock},
                           {"trace_text_bytes_per_block", r.textPerBlock},
                           {"json_text_bytes_per_block", r.jsonPerBlock},
                           {"record_bytes_per_block", r.recordPerBlock},
                           {"trace_blocks", r.outcome.traceBlocks},
                           {"calls", r.outcome.calls},
                           {"warnings", r.outcome.warnings}});
        std::FILE *f = std::fopen(jsonFile.c_str(), "w");
        if (f == nullptr || std::fprintf(f, "%s\n", out.dump(2).c_str()) < 0 ||
            std::fclose(f) != 0) {
            std::fprintf(stderr, "mervaxo_bench_models: cannot write %s\n", jsonFile.c_str());
            return 1;
        }
    }
    std::printf("%7s %10s %23s %8s | %10s %10s %10s | %10s %10s | %7s %5s\n", "blocks",
                "play ms", "us/block min/median/max", "vs 1000", "heap B/bl", "write B/bl",
                "held B/bl", "text B/bl", "record B/bl", "calls", "warn");
    for (const Row &r : rows) {
        char perBlock[64];
        std::snprintf(perBlock, sizeof perBlock, "%.2f/%.2f/%.2f", r.minPerBlockUs,
                      r.perBlockUs, r.maxPerBlockUs);
        std::printf("%7zu %10.3f %23s %8.3f | %10.0f %10.0f %10.0f | %10.0f %10.0f | %7zu %5zu\n",
                    r.blocks, r.seconds * 1e3, perBlock,
                    reference > 0 ? r.perBlockUs / reference : 0.0, r.atEndPerBlock,
                    r.writingPerBlock, r.heldPerBlock, r.textPerBlock, r.recordPerBlock, r.outcome.calls,
                    r.outcome.warnings);
    }
    return 0;
}
