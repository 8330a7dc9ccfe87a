// The command line of mervaxo-host, read into plain records. Only cli.cpp
// sees the command-line library; the commands see these records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hostbench/expr/budget.hpp"

namespace mervaxo::bench {

// What every command that plays scenarios writes and reads.
struct OutputOptions {
    bool json = false;
    bool strict = false;     // warnings give exit status 1
    bool summary = false;    // one line per block in place of the call-by-call report
    std::string module;      // module file; empty: the default
    std::string rtwFile;     // --rtw FILE
    std::string boardsFile;  // --boards FILE; empty: the default catalogue
    std::string junitFile;   // --junit FILE
    std::string htmlFile;    // --html FILE
    std::string csvFile;     // --channel-map-csv FILE
    // --read-budget SIZE: what reading each scenario may take.
    std::uint64_t readBudget = ReadBudget::kDefaultBytes;
};

// The options that name a file to write, with the value each was given.
inline std::vector<std::pair<const char *, const std::string *>> outputFiles(
    const OutputOptions &o)
{
    return {{"--rtw", &o.rtwFile},
            {"--junit", &o.junitFile},
            {"--html", &o.htmlFile},
            {"--channel-map-csv", &o.csvFile}};
}

// `quick`: a block given on the command line.
struct QuickOptions {
    std::vector<std::string> params;  // as typed, in order
    std::vector<std::string> sets;    // INDEX=EXPRESSION
    std::vector<std::string> vars;    // NAME=EXPRESSION, in order
    std::vector<std::string> boards;  // NAME=COUNT or NAME
    std::string calls;
    std::string name;
    std::string path;
    bool keepGoing = false;
    bool noGeneric = false;
    std::optional<int> acceptRunTimeParams;
    std::optional<int> acceptPairs;
    bool printScenario = false;
};

// `boards`: the catalogue listing.
struct BoardsOptions {
    bool json = false;  // the catalogue as a JSON document of its own form
};

// `eval`: one expression read as the bench reads a dialog value.
struct EvalOptions {
    std::string text;
    std::string file;               // --file: the text's file, "-" standard input
    std::vector<std::string> vars;  // NAME=EXPRESSION, in order
    bool json = false;
    // --read-budget SIZE: what reading the text, the variables and the
    // expression may take.
    std::uint64_t readBudget = ReadBudget::kDefaultBytes;
};

struct CommandLine {
    enum class Command { None, Run, Quick, Boards, Eval };
    Command command = Command::None;
    // Set when the command line is already answered (help, version, a
    // mistake): the program exits with this status.
    std::optional<int> exitNow;
    std::vector<std::string> scenarios;  // run: files and folders, as typed
    OutputOptions out;
    QuickOptions quick;
    EvalOptions eval;
    BoardsOptions boards;
};

// Reads the command line. Help, the version and mistakes are printed here
// and leave exitNow set (0 for help and the version, 2 for a mistake).
CommandLine parseCommandLine(int argc, const char *const argv[]);

// "mervaxo-host 0.1.0"
const char *versionText();

}  // namespace mervaxo::bench
