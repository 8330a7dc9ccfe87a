// The fuzz target's logic, shared by the libFuzzer executable (clang) and by
// the replay executable that the ordinary build runs in ctest (any compiler).
#pragma once

#include <cstddef>
#include <cstdint>

namespace mervaxo::fuzz {

// Decodes one input into a host (a block record with its services, dialog
// parameters, a driver query) and a sequence of calls of mexFunction, plays
// them through the embedded host, and checks the host's rules after every
// call and at the end. A broken rule prints what and where on stderr and
// ends the process with __builtin_trap().
void playInput(const std::uint8_t *data, std::size_t size);

}  // namespace mervaxo::fuzz
