// The eval command of mervaxo-host.
#pragma once

#include "hostbench/cli.hpp"

namespace mervaxo::bench {

// eval: shows how one expression reads.
int evalCommand(const EvalOptions &eval);

}  // namespace mervaxo::bench
