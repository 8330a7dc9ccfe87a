// The quick form of mervaxo-host: its options as a scenario document.
#include "hostbench/quick.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "hostbench/commands.hpp"
#include "hostbench/dialog.hpp"
#include "hostbench/expr.hpp"
#include "hostbench/json_reader.hpp"
#include "hostbench/scenario.hpp"

namespace mervaxo::bench {

namespace {

// The block the quick form plays unless told otherwise.
const std::vector<std::string> kQuickParameters = {
    "0.01", "'lab_board/pci'", "768", "[1 2]", "[1 2 3]", "0", "[]", "[]"};

using Doc = nlohmann::ordered_json;

// The document without the variables, its keys (and the boards) in the
// order of their names, a board given twice as given last.
Doc quickDocument(const QuickOptions &q)
{
    std::vector<std::string> params = q.params.empty() ? kQuickParameters : q.params;
    for (const std::string &set : q.sets) {
        const auto eq = set.find('=');
        const std::optional<int> index =
            eq == std::string::npos ? std::nullopt
                                    : dialogParameterKey(std::string_view(set).substr(0, eq));
        if (!index)
            throw BadInput("(command line): --set " + set + ": write KEY=EXPRESSION, the key " +
                           dialogKeyForms() + ", for example --set Channels=\"[1 9]\"");
        if (static_cast<std::size_t>(*index) >= params.size())
            throw BadInput("(command line): --set " + set + ": " +
                           noSuchDialogParameter(*index, params.size()));
        params[static_cast<std::size_t>(*index)] = set.substr(eq + 1);
    }
    std::map<std::string, Doc> boards;
    for (const std::string &b : q.boards) {
        const auto eq = b.rfind('=');
        if (eq == std::string::npos)
            boards[b] = Doc::object();  // a board that reports no OtherOutputs
        else
            boards[b.substr(0, eq)] = {{"OtherOutputs", b.substr(eq + 1)}};
    }
    Doc host = Doc::object();
    if (q.acceptPairs)
        host["accept_pairs"] = *q.acceptPairs;
    if (q.acceptRunTimeParams)
        host["accept_run_time_params"] = *q.acceptRunTimeParams;
    if (q.noGeneric)
        host["generic_function"] = false;
    Doc calls = Doc::array();
    if (!q.calls.empty()) {
        std::size_t start = 0;
        while (start <= q.calls.size()) {
            const auto comma = q.calls.find(',', start);
            const std::string item =
                q.calls.substr(start, comma == std::string::npos ? std::string::npos
                                                                 : comma - start);
            try {
                calls.push_back(callFromText(item));
            } catch (const ScenarioError &e) {
                throw BadInput(e.what());
            }
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }

    Doc doc = Doc::object();
    if (!boards.empty()) {
        Doc &named = doc["boards"] = Doc::object();
        for (auto &[name, board] : boards)
            named[name] = std::move(board);
    }
    if (!q.calls.empty())
        doc["calls"] = std::move(calls);
    if (!host.empty())
        doc["host"] = std::move(host);
    if (q.keepGoing)
        doc["keep_going"] = true;
    if (!q.name.empty())
        doc["name"] = q.name;
    doc["parameters"] = params;
    if (!q.path.empty())
        doc["path"] = q.path;
    return doc;
}

}  // namespace

namespace {

// One --var as typed: name, expression and the option's own text.
struct Definition {
    std::string name;
    std::string text;
    const std::string *option;
};

std::vector<Definition> definitions(const QuickOptions &q)
{
    std::vector<Definition> out;
    for (const std::string &v : q.vars) {
        const auto eq = v.find('=');
        if (eq == std::string::npos || eq == 0)
            throw BadInput("(command line): --var " + v + ": write NAME=EXPRESSION, for "
                           "example --var chans=\"[1 2 3]\"");
        out.push_back(Definition{v.substr(0, eq), v.substr(eq + 1), &v});
    }
    return out;
}

// The first definition that gives a name defined before it a new value, and
// that earlier one; nothing when each name is defined once.
std::optional<std::pair<const Definition *, const Definition *>>
firstRedefinition(const std::vector<Definition> &list)
{
    std::unordered_map<std::string_view, const Definition *> first;
    for (const Definition &d : list) {
        const auto [it, added] = first.emplace(d.name, &d);
        if (!added)
            return std::make_pair(&d, it->second);
    }
    return std::nullopt;
}

}  // namespace

nlohmann::ordered_json quickScenario(const QuickOptions &q)
{
    Doc doc = quickDocument(q);
    // Variables in the order typed: each may use the ones before it. A file
    // defines each once, so a name defined again cannot be written.
    const std::vector<Definition> list = definitions(q);
    if (const auto again = firstRedefinition(list))
        throw BadInput("(command line): --var " + *again->first->option + ": " +
                       again->first->name + " is defined again (--var " +
                       *again->second->option + " before it); a scenario file defines each "
                       "variable once, so these definitions cannot be written as one: give "
                       "the new value a name of its own");
    if (!list.empty()) {
        Doc vars = Doc::object();
        for (const Definition &d : list)
            vars[d.name] = d.text;
        doc["variables"] = std::move(vars);
    }
    return doc;
}

Scenario readQuickScenario(const QuickOptions &q, std::string *fileText)
{
    const std::vector<Definition> list = definitions(q);
    if (fileText != nullptr || !firstRedefinition(list)) {
        const Doc doc = quickScenario(q);
        Scenario s = readScenarioJson(doc, "(command line)");
        if (fileText != nullptr)
            *fileText = doc.dump(2);
        return s;
    }
    // A name defined again takes its new value where it is defined, as at
    // the MATLAB prompt: the definitions are kept in the order typed, each
    // checked as a file's variable is.
    Scenario s = readScenarioJson(quickDocument(q), "(command line)");
    for (const Definition &d : list)
        s.variables.push_back(readVariableJson(d.name, Doc(d.text), "(command line)",
                                               "/variables/" + pointerToken(d.name)));
    return s;
}

}  // namespace mervaxo::bench
