// mervaxo-host: loads the module file as a host does and plays a block's
// life from a scenario, reporting what the host sees.
//
// Exit status: 0 when no call left an error, 1 when one did, 2 for a bad
// scenario, catalogue or command line, or a module that cannot be loaded.
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "hostbench/host_services.hpp"
#include "hostbench/player.hpp"
#include "hostbench/report.hpp"
#include "hostbench/scenario.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace mervaxo::bench;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitCallError = 1;
constexpr int kExitBadInput = 2;

// A failure that ends the program with status 2 and this message.
struct BadInput {
    std::string message;
};

fs::path executableDir()
{
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : exe.parent_path();
}

std::string defaultModule() { return (executableDir() / "mervaxo.mexa64").string(); }

// The catalogue the project ships: beside the executable, in an installed
// share folder, or in the source tree's examples beside a build folder.
std::optional<std::string> defaultCatalogue()
{
    const fs::path dir = executableDir();
    for (const fs::path &p : {dir / "boards.json", dir / ".." / "share" / "mervaxo" / "boards.json",
                              dir / ".." / "examples" / "boards.json"}) {
        std::error_code ec;
        if (fs::is_regular_file(p, ec))
            return p.lexically_normal().string();
    }
    return std::nullopt;
}

MexEntry loadModule(const std::string &path)
{
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *why = dlerror();
        throw BadInput{path + ": cannot load the module: " + (why != nullptr ? why : "unknown reason")};
    }
    dlerror();
    void *symbol = dlsym(handle, "mexFunction");
    const char *why = dlerror();
    if (symbol == nullptr || why != nullptr)
        throw BadInput{path + ": the module has no mexFunction" +
                       (why != nullptr ? std::string(": ") + why : std::string())};
    // POSIX guarantees that a data pointer from dlsym converts to a function pointer.
    return reinterpret_cast<MexEntry>(symbol);
}

struct Output {
    bool json = false;
    std::string module;
    std::string rtwFile;
    std::string boardsFile;
};

int playAndReport(const Scenario &scenario, const std::string &source, const Output &o)
{
    std::string catalogueFile = o.boardsFile;
    if (catalogueFile.empty()) {
        const auto found = defaultCatalogue();
        if (!found)
            throw BadInput{"cannot find the default board catalogue boards.json beside " +
                           executableDir().string() + "; name one with --boards FILE"};
        catalogueFile = *found;
    }
    const Catalogue boards = mergeBoards(readCatalogueFile(catalogueFile), scenario.boards);
    const std::string module = o.module.empty() ? defaultModule() : o.module;
    const MexEntry entry = loadModule(module);

    auto host = makeEmbeddedServices();
    const PlayResult result = play(scenario, boards, *host, entry);

    if (o.json)
        std::cout << result.trace.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
    else
        std::cout << humanReport(result.trace, source, module);

    if (!o.rtwFile.empty()) {
        std::ofstream out(o.rtwFile, std::ios::binary);
        out << rtwRecord(result.trace);
        out.close();
        if (!out)
            throw BadInput{o.rtwFile + ": cannot write the code-generation record"};
    }
    return result.anyError || result.rulesBroken ? kExitCallError : kExitOk;
}

// The block the quick form plays unless told otherwise.
const std::vector<std::string> kQuickParameters = {
    "0.01", "'lab_board/pci'", "768", "[1 2]", "[1 2 3]", "0", "[]", "[]"};

struct QuickOptions {
    std::vector<std::string> params;
    std::vector<std::string> sets;
    std::vector<std::string> boards;
    std::string calls;
    std::string name;
    std::string path;
    bool keepGoing = false;
    bool noGeneric = false;
    std::optional<int> acceptRunTimeParams;
    std::optional<int> acceptPairs;
    bool printScenario = false;
};

// The quick form's options as a scenario document, read like a file.
json quickScenario(const QuickOptions &q)
{
    json doc;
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
            throw BadInput{"(command line): --set " + set + ": write INDEX=EXPRESSION with an "
                           "index from 0 to " + std::to_string(params.size() - 1) +
                           ", for example --set 4=\"[1 9]\""};
        params[index] = set.substr(eq + 1);
    }
    doc["parameters"] = params;
    if (!q.name.empty())
        doc["name"] = q.name;
    if (!q.path.empty())
        doc["path"] = q.path;
    if (!q.boards.empty()) {
        json boards = json::object();
        for (const std::string &b : q.boards) {
            const auto eq = b.rfind('=');
            if (eq == std::string::npos)
                boards[b] = json::object();  // a board that reports no OtherOutputs
            else
                boards[b.substr(0, eq)] = {{"OtherOutputs", b.substr(eq + 1)}};
        }
        doc["boards"] = boards;
    }
    json host = json::object();
    if (q.noGeneric)
        host["generic_function"] = false;
    if (q.acceptRunTimeParams)
        host["accept_run_time_params"] = *q.acceptRunTimeParams;
    if (q.acceptPairs)
        host["accept_pairs"] = *q.acceptPairs;
    if (!host.empty())
        doc["host"] = host;
    if (!q.calls.empty()) {
        json calls = json::array();
        std::size_t start = 0;
        while (start <= q.calls.size()) {
            const auto comma = q.calls.find(',', start);
            const std::string item =
                q.calls.substr(start, comma == std::string::npos ? std::string::npos
                                                                 : comma - start);
            try {
                calls.push_back(callFromText(item));
            } catch (const ScenarioError &e) {
                throw BadInput{e.what()};
            }
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        doc["calls"] = calls;
    }
    if (q.keepGoing)
        doc["keep_going"] = true;
    return doc;
}

}  // namespace

int main(int argc, char **argv)
{
    CLI::App app{"mervaxo-host: the host bench of the mervaxo Other Output block.\n"
                 "Loads the module file (mervaxo.mexa64) as a host does, plays a block's life\n"
                 "call by call (initialisation, method flags 101 to 133, command-line calls)\n"
                 "and reports what the host sees: sizes, sample time, run-time parameters,\n"
                 "code-generation pairs, errors, and an audit of the module's memory use.\n"
                 "Exit status: 0 no call left an error, 1 a call did, 2 bad input or module."};
    app.require_subcommand(1);

    Output out;
    auto addOutputOptions = [&out](CLI::App *cmd) {
        cmd->add_flag("--json", out.json, "print the trace as one JSON document instead of the report");
        cmd->add_option("--module", out.module,
                        "module file to load (default: mervaxo.mexa64 beside this program)")
            ->type_name("PATH");
        cmd->add_option("--rtw", out.rtwFile,
                        "write the pairs of the last code-generation call (flag 119) to FILE as a "
                        "code-generation record")
            ->type_name("FILE");
        cmd->add_option("--boards", out.boardsFile,
                        "board catalogue to use under the scenario's boards (default: boards.json "
                        "beside this program)")
            ->type_name("FILE");
    };

    std::string scenarioFile;
    CLI::App *run = app.add_subcommand(
        "run", "play a scenario file");
    run->footer(
        "A scenario is a JSON object:\n"
        "  parameters  the dialog parameters as MATLAB expressions (required)\n"
        "  name        the S-function name the host record carries (\"mervaxo\")\n"
        "  path        the block's path (\"mervaxo_bench/Other Output\")\n"
        "  boards      {\"NAME\": {\"OtherOutputs\": 8}} over the default catalogue; null removes\n"
        "  host        generic_function (true), accept_run_time_params, accept_pairs (all)\n"
        "  calls       \"init\", \"cmdline\", a flag such as 117, {\"flag\": 118, \"arg\": 0,\n"
        "              \"tune\": {\"5\": \"[7 8]\"}, \"dims_bit\": false}, or\n"
        "              {\"cmdline\": [\"[]\", \"[]\", \"[]\", \"0\"], \"nlhs\": 1}\n"
        "              (default init,112,101,111,117,119,104,107)\n"
        "  keep_going  false: stop after a call that leaves an error (107 still runs\n"
        "              when 111 ran)");
    run->add_option("SCENARIO", scenarioFile, "the scenario file")->required()->type_name("FILE");
    addOutputOptions(run);

    QuickOptions q;
    CLI::App *quick = app.add_subcommand(
        "quick", "play a block given on the command line (no scenario file)");
    quick->footer(
        "Without PARAMETERs the block is 0.01 'lab_board/pci' 768 [1 2] [1 2 3] 0 [] [],\n"
        "played through init,112,101,111,117,119,104,107. Examples:\n"
        "  mervaxo-host quick --set 4=\"[1 9]\"\n"
        "  mervaxo-host quick --board my_board/pci=4 --set 1=\"'my_board/pci'\"\n"
        "  mervaxo-host quick --calls init,117,107 -- 0.01 \"''\" 0 [] 1 0 [] []\n"
        "  mervaxo-host quick --set 3=\"[1 2 3]\" --print-scenario > my.json");
    quick->add_option("PARAMETER", q.params,
                      "the dialog parameters as MATLAB expressions, in order (put -- before "
                      "them when one starts with -)");
    quick->add_option("--set", q.sets, "replace one parameter: INDEX=EXPRESSION (repeatable)");
    quick->add_option("--board", q.boards,
                      "a board the host knows: NAME=COUNT, COUNT a MATLAB expression; NAME alone "
                      "for a board that reports no OtherOutputs (repeatable)");
    quick->add_option("--calls", q.calls,
                      "the calls, comma-separated: init, cmdline or method flags");
    quick->add_option("--name", q.name, "the S-function name the host record carries (default mervaxo)");
    quick->add_option("--path", q.path, "the block's path");
    quick->add_flag("--keep-going", q.keepGoing, "go on after a call that leaves an error");
    quick->add_flag("--no-generic-function", q.noGeneric,
                    "the host offers no generic function (no run-time parameters)");
    quick->add_option("--accept-run-time-params", q.acceptRunTimeParams,
                      "registrations the host accepts in a call; -1 refuses the count itself")
        ->check(CLI::Range(-1, 1 << 30));
    quick->add_option("--accept-pairs", q.acceptPairs,
                      "code-generation pairs the host's writer accepts in a call")
        ->check(CLI::Range(0, 1 << 30));
    quick->add_flag("--print-scenario", q.printScenario,
                    "print the scenario file these options make, and play nothing");
    addOutputOptions(quick);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        app.exit(e);
        return kExitBadInput;
    }

    try {
        if (run->parsed())
            return playAndReport(readScenarioFile(scenarioFile), scenarioFile, out);
        const json doc = quickScenario(q);
        if (q.printScenario) {
            std::cout << doc.dump(2) << "\n";
            return kExitOk;
        }
        return playAndReport(readScenarioJson(doc, "(command line)"), "(command line)", out);
    } catch (const BadInput &e) {
        std::cerr << "mervaxo-host: " << e.message << "\n";
    } catch (const ScenarioError &e) {
        std::cerr << "mervaxo-host: " << e.what() << "\n";
    } catch (const std::exception &e) {
        std::cerr << "mervaxo-host: " << e.what() << "\n";
    }
    return kExitBadInput;
}
