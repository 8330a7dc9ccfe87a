// A scenario: the block's dialog parameters, the boards the host knows, how
// the host behaves and the sequence of calls it plays. Read from JSON into
// plain records, with every default filled in; MATLAB expressions stay text
// until the scenario is played.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "host/record/settings.hpp"
#include "hostbench/call_label.hpp"
#include "hostbench/catalogue.hpp"
#include "hostbench/expr/budget.hpp"
#include "hostbench/json_reader.hpp"

namespace mervaxo::bench {

// How the host behaves (the scenario's "host" keys).
using HostSettings = record::HostSettings;

struct Call {
    enum class Kind { Init, CommandLine, Method };
    Kind kind = Kind::Method;
    CallLabel label;        // "init", "cmdline" or the flag as given
    std::string where;      // "/calls/3"
    double flag = 0.0;      // method calls
    std::int32_t arg = 0;   // the host argument word for a method call
    std::optional<bool> dimsBit;
    // Dialog parameters replaced before the call: index, new expression.
    std::vector<std::pair<int, std::string>> tune;
    // Each tuned index's key as written ("4" or "Channels"), for messages.
    std::map<int, std::string> tuneKeys;
    // A command-line call with its own right-hand arguments (expressions);
    // none: the dialog parameters after the three empties and the flag 0.
    std::optional<std::vector<std::string>> arguments;
    int nlhs = 1;           // command-line calls
    // In a model: the one block (an index into Scenario::blocks) this call
    // is made on; none: every block, in order.
    std::optional<std::size_t> block;
};

// One block of a model: its own dialog, record name and path, workspace
// variables over the model's, and host settings with its own keys over the
// model's.
struct ModelBlock {
    std::string where;      // "/blocks/2", for messages
    std::string name;       // the model's name unless the block gives one
    std::string path;
    std::vector<std::string> parameters;
    std::vector<std::pair<std::string, std::string>> variables;  // in the order written
    HostSettings host;
};

struct Scenario {
    std::string file;       // for messages
    std::string name = "mervaxo";
    std::string path = "mervaxo_bench/Other Output";
    std::vector<std::string> parameters;
    // Workspace variables, name and expression, in the order written.
    std::vector<std::pair<std::string, std::string>> variables;
    // The scenario's own boards, merged over the default catalogue; a null
    // entry (nullopt) takes a board of the default catalogue away.
    std::map<std::string, std::optional<Board>> boards;
    HostSettings host;
    std::vector<Call> calls;
    bool keepGoing = false;
    // A model: the blocks played on one loaded module, in place of the one
    // block that `parameters` describes. Empty for a one-block scenario.
    std::vector<ModelBlock> blocks;
};

// The path a model's block gets when it names none: "mervaxo_bench/Other
// Output 1", "... 2", by its place in the list.
std::string defaultBlockPath(std::size_t index);

// The calls a scenario plays when it names none.
std::vector<Call> defaultCalls();

// Readers. `file` names the source in messages. All throw ScenarioError.
// A file or text is charged to the reading budget (a fresh default one when
// none is given) and may not take more than it has room for; objects are
// read in the order written.
Scenario readScenarioFile(const std::string &path, ReadBudget &budget);
Scenario readScenarioFile(const std::string &path);
Scenario readScenarioText(const std::string &text, const std::string &file, ReadBudget &budget);
Scenario readScenarioText(const std::string &text, const std::string &file);
Scenario readScenarioJson(const nlohmann::ordered_json &doc, const std::string &file);

// One workspace variable as the `variables` of a file give it, checked as
// they are (a name that can name a variable, an expression in a string of
// valid UTF-8); pointer names its place in messages.
std::pair<std::string, std::string> readVariableJson(const std::string &name,
                                                     const nlohmann::ordered_json &value,
                                                     const std::string &file,
                                                     const std::string &pointer);

// One call written as text on a command line: "init", "cmdline" or a number.
nlohmann::ordered_json callFromText(const std::string &text);

}  // namespace mervaxo::bench
