// libFuzzer's entry: every input is one host and one sequence of calls.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    mervaxo::fuzz::playInput(data, size);
    return 0;
}
