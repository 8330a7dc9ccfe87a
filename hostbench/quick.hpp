// The quick form of mervaxo-host: a block given on the command line.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "hostbench/cli.hpp"
#include "hostbench/scenario.hpp"

namespace mervaxo::bench {

// The quick form's options as a scenario document, read like a file: the
// default block with the --set replacements, the boards, the host's
// settings, the calls and the variables in the order typed. Throws BadInput
// (commands.hpp) for an option written wrong, and for a variable defined
// again, which a file cannot hold; the document itself is not checked
// (readScenarioJson does that).
nlohmann::ordered_json quickScenario(const QuickOptions &q);

// The quick form's scenario, read from that document as a file is read,
// "(command line)" in its messages (a ScenarioError for a document that
// cannot be played). With fileText, also the scenario file the document
// makes (dumped with an indent of 2), for --print-scenario. Played, a
// variable defined again takes its new value in the order typed, as at the
// MATLAB prompt; written as a file, it is refused (quickScenario).
Scenario readQuickScenario(const QuickOptions &q, std::string *fileText = nullptr);

}  // namespace mervaxo::bench
