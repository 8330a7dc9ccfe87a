// Replays fuzz inputs through the fuzz target's logic without libFuzzer, so
// that any compiler's build runs them: each argument is an input file or a
// folder of them (every regular file in it, by name). A broken rule ends the
// program as it ends the fuzzer; otherwise it exits 0 once all have run.
#include <cstdint>
#include <cstdio>

#include "fuzz/fuzz_target.hpp"
#include "fuzz/input_files.hpp"

int main(int argc, char **argv)
{
    const auto inputs = mervaxo::fuzz::inputFiles(argc, argv, "replay");
    if (!inputs)
        return 2;
    for (const auto &p : *inputs) {
        const auto bytes = mervaxo::fuzz::inputBytes(p, "replay");
        if (!bytes)
            return 2;
        std::printf("replay: %s (%zu bytes)\n", p.c_str(), bytes->size());
        std::fflush(stdout);
        mervaxo::fuzz::playInput(reinterpret_cast<const std::uint8_t *>(bytes->data()),
                                 bytes->size());
    }
    std::printf("replay: %zu inputs, no rule broken\n", inputs->size());
    return 0;
}
