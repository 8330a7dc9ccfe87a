// The quick form of mervaxo-host: its command-line options as a scenario
// document.
#include "hostbench/quick.hpp"

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "hostbench/commands.hpp"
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
        std::size_t index = 0;
        bool ok = eq != std::string::npos && eq > 0 && eq <= 9;
        for (std::size_t k = 0; ok && k < eq; ++k)
            ok = set[k] >= '0' && set[k] <= '9';
        if (ok)
            index = std::stoul(set.substr(0, eq));
        if (!ok || index >= params.size())
            throw BadInput("(command line): --set " + set + ": write INDEX=EXPRESSION with an "
                           "index from 0 to " + std::to_string(params.size() - 1) +
                           ", for example --set 4=\"[1 9]\"");
        params[index] = set.substr(eq + 1);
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

nlohmann::ordered_json quickScenario(const QuickOptions &q)
{
    Doc doc = quickDocument(q);
    // Variables in the order typed: each may use the ones before it.
    if (!q.vars.empty()) {
        Doc vars = Doc::object();
        for (const std::string &v : q.vars) {
            const auto eq = v.find('=');
            if (eq == std::string::npos || eq == 0)
                throw BadInput("(command line): --var " + v + ": write NAME=EXPRESSION, for "
                               "example --var chans=\"[1 2 3]\"");
            vars[v.substr(0, eq)] = v.substr(eq + 1);
        }
        doc["variables"] = std::move(vars);
    }
    return doc;
}

Scenario readQuickScenario(const QuickOptions &q, std::string *fileText)
{
    const Doc doc = quickScenario(q);
    Scenario s = readScenarioJson(doc, "(command line)");
    if (fileText != nullptr)
        *fileText = doc.dump(2);
    return s;
}

}  // namespace mervaxo::bench
