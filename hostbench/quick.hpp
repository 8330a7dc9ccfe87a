// The quick form of mervaxo-host: a block given on the command line.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "hostbench/cli.hpp"

namespace mervaxo::bench {

// The quick form's options as a scenario document, read like a file: the
// default block with the --set replacements, the boards, the host's
// settings, the calls and the variables in the order typed. Throws BadInput
// (commands.hpp) for an option written wrong; the document itself is not
// checked (readScenarioJson does that).
nlohmann::ordered_json quickScenario(const QuickOptions &q);

}  // namespace mervaxo::bench
