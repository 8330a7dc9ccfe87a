// The command line of mervaxo-host, read with CLI11. This is the only
// translation unit that includes the command-line library.
#include "hostbench/cli.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "hostbench/files.hpp"
#include "hostbench/nearest_names.hpp"

#ifndef MERVAXO_VERSION
#error "MERVAXO_VERSION is set by the build"
#endif

namespace mervaxo::bench {

namespace {

constexpr int kExitBadInput = 2;

// CLI11 reads a value written "[...]" as a list of its own: "[1 5]" arrives
// as "1 5" and "[]" not at all. Parameters and files must arrive exactly as
// typed, so such words are handed to it marked, and the mark is taken off
// every value it gives back. (CLI11 2.1's own means, allow_extra_args(false),
// keeps such a word whole but holds a positional to one word; and for a word
// that starts with a minus it has only "--", which ends the options for
// every word after it.)
constexpr char kMark = '\x1F';

bool looksLikeList(const std::string &word)
{
    return word.size() >= 2 && word.front() == '[' && word.back() == ']';
}

// CLI11 reads a word such as "-zeros(1,2)", "-x" or "-Inf" as short
// options (all but a minus and a digit, which it takes as a value), and a
// MATLAB expression may well start with a minus. Such a word is handed to it
// marked, so that it arrives as a value or a positional, as typed; "-h" and
// long options are not.
bool looksLikeNegatedExpression(const std::string &word)
{
    return word.size() >= 2 && word[0] == '-' && word[1] != '-' &&
           !std::isdigit(static_cast<unsigned char>(word[1])) && word != "-h";
}

void unmark(std::string &value)
{
    if (!value.empty() && value.front() == kMark)
        value.erase(0, 1);
}

void unmark(std::vector<std::string> &values)
{
    for (std::string &v : values)
        unmark(v);
}

std::string unmarked(std::string text)
{
    std::string out;
    for (char c : text)
        if (c != kMark)
            out += c;
    return out;
}

// A file named on the command line: an empty name names none, and is not
// taken for the default.
const CLI::Validator kFileName(
    [](const std::string &name) -> std::string {
        return name.empty() ? "the file name is empty" : "";
    },
    "");

// --read-budget's SIZE: a whole number of bytes, with a unit if wished
// (64MB, 2GiB; KB is 1024 bytes), at most what 64 bits hold. CLI11 wraps a
// negative number round and lets a number too large for 64 bits through,
// so the text is checked here before CLI11 converts it.
CLI::Validator sizeValidator()
{
    const CLI::AsSizeValue sizes(false);
    return CLI::Validator(
        [sizes](std::string &text) -> std::string {
            const std::string given = "'" + unmarked(text) + "'";
            std::size_t k = 0;
            while (k < text.size() && std::isspace(static_cast<unsigned char>(text[k])))
                ++k;
            const std::size_t digits = k;
            while (k < text.size() && std::isdigit(static_cast<unsigned char>(text[k])))
                ++k;
            const std::string sizeHelp = "a size is a whole number of bytes, with a unit if you "
                                         "like (64MB, 2GiB)";
            if (k < text.size() && text[k] == '-')
                return given + " is negative; " + sizeHelp;
            if (k == digits)
                return given + " is not a size; " + sizeHelp;
            std::uint64_t number = 0;
            const auto read = std::from_chars(text.data() + digits, text.data() + k, number);
            const std::string tooLarge = given + " is too large; the largest size is " +
                                         std::to_string(UINT64_MAX) + " bytes (16 EiB)";
            if (read.ec == std::errc::result_out_of_range)
                return tooLarge;
            // The unit alone first: when CLI11 knows it, what it then
            // refuses is a product beyond 64 bits.
            try {
                std::string unit = "1" + text.substr(k);
                sizes(unit);
            } catch (const CLI::ValidationError &) {
                return given + " is not a size; " + sizeHelp;
            }
            try {
                sizes(text);
            } catch (const CLI::ValidationError &) {
                return tooLarge;
            }
            return "";
        },
        "");
}

// Options shown in plain words: the option and the kind of value it takes
// ("--module PATH", "SCENARIO FILE|FOLDER"), without CLI11's marks for a
// list, a requirement or a check ("... REQUIRED", "INT:INT in [-1 - 8]");
// the descriptions say those in words.
class PlainFormatter : public CLI::Formatter {
public:
    std::string make_option_opts(const CLI::Option *opt) const override
    {
        if (opt->get_type_size() == 0)
            return {};
        std::string type = opt->get_type_name();
        if (const auto colon = type.find(':'); colon != std::string::npos)
            type.erase(colon);
        return type.empty() ? std::string() : " " + type;
    }
};

bool endsWith(const std::string &s, const std::string &end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// --read-budget SIZE; `what` says what the budget is for.
void addReadBudgetOption(CLI::App *cmd, std::uint64_t &budget, const std::string &what)
{
    cmd->add_option("--read-budget", budget,
                    what + " (default " + ReadBudget::sizeText(ReadBudget::kDefaultBytes) +
                        "); SIZE is bytes, or a number and a unit: kb, mb, gb or tb (each 1024 "
                        "of the one before), kib, mib, gib")
        ->transform(sizeValidator())
        ->type_name("SIZE");
}

void addOutputOptions(CLI::App *cmd, OutputOptions &out, bool several)
{
    cmd->add_flag("--json", out.json,
                  several ? "print the trace as one JSON document instead of the report (with "
                            "several scenarios: one document holding each trace)"
                          : "print the trace as one JSON document instead of the report");
    CLI::Option *json = cmd->get_option("--json");
    cmd->add_flag("--strict", out.strict,
                  "exit 1 when the bench warns: of a block (channel numbers not whole, NaN or "
                  "infinite, or listed twice; Channels tuned to another length after flag 111; "
                  "a tune of a parameter not tunable) or across a model's blocks (a channel "
                  "driven twice, a board asked for more channels than it has); notes never "
                  "count");
    cmd->add_flag("--summary", out.summary,
                  "print one line per block (path, board, the channels it registered, outcome, "
                  "first error) and the warnings in place of the call-by-call report")
        ->excludes(json);
    cmd->add_option("--module", out.module,
                    "module file to load (default: mervaxo.mexa64 beside this program, or the "
                    "installed one)")
        ->check(kFileName)
        ->type_name("PATH");
    cmd->add_option("--rtw", out.rtwFile,
                    "write the pairs of the last code-generation call (flag 119) to FILE as a "
                    "code-generation record (one scenario only)")
        ->check(kFileName)
        ->type_name("FILE");
    cmd->add_option("--boards", out.boardsFile,
                    "board catalogue to use under the scenario's boards (default: the shipped " +
                        std::string(kCatalogueFile) + ")")
        ->check(kFileName)
        ->type_name("FILE");
    cmd->add_option("--junit", out.junitFile,
                    "also write a JUnit XML report to FILE: one test case per scenario, the "
                    "first error as its failure")
        ->check(kFileName)
        ->type_name("FILE");
    cmd->add_option("--html", out.htmlFile,
                    "also write one self-contained HTML page to FILE: the summary, a grid of "
                    "each board's channels coloured by the block that drives them, each "
                    "block's calls and the warnings")
        ->check(kFileName)
        ->type_name("FILE");
    cmd->add_option("--channel-map-csv", out.csvFile,
                    "also write the channel map to FILE as CSV (board, channel, blocks, state; "
                    "one scenario only)")
        ->check(kFileName)
        ->type_name("FILE");
    addReadBudgetOption(cmd, out.readBudget,
                        "memory and work that reading one scenario may take, its file, values, "
                        "tunes and board counts together");
}

}  // namespace

const char *versionText() { return "mervaxo-host " MERVAXO_VERSION; }

namespace {

// The command line's description, built once per process: building it takes
// longer than reading a command line with it. Its options write into cl,
// which is set back to its defaults before each reading.
struct Reader {
    CommandLine cl;
    CLI::App app;
    CLI::App *run = nullptr;
    CLI::App *quick = nullptr;
    CLI::App *eval = nullptr;
    CLI::App *boards = nullptr;

    Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;
};

Reader::Reader()
    : app{"mervaxo-host: the host bench of the mervaxo Other Output block.\n"
                 "Loads the module file (mervaxo.mexa64) as a host does, plays a block's life\n"
                 "call by call (initialisation, method flags 101 to 133, command-line calls)\n"
                 "and reports what the host sees: sizes, sample time, run-time parameters,\n"
                 "code-generation pairs, errors, and an audit of the module's memory use.\n"
                 "Exit status: 0 no call left an error, 1 a call did, 2 bad input or module."}
{
    app.formatter(std::make_shared<PlainFormatter>());
    app.require_subcommand(1);
    app.set_version_flag("--version", versionText(), "print the version and exit");

    run = app.add_subcommand("run", "play scenario files");
    run->footer(
        "Each SCENARIO is a scenario file or a folder: a folder plays every .json file in it,\n"
        "in name order, except " + std::string(kCatalogueFile) +
        " (a board catalogue). With several scenarios each\n"
        "gets its report, then a summary; the exit status is the worst of them (2 over 1\n"
        "over 0).\n"
        "\n"
        "A file that --rtw, --junit, --html or --channel-map-csv names is written whole,\n"
        "through a temporary file beside it, or left as it was; a terminal, a pipe or\n"
        "/dev/null is written in place. The file that standard output or standard error\n"
        "goes to is refused as an output (--junit /dev/stdout > out.txt would lose the\n"
        "report); on a pipe or a terminal, /dev/stdout is written after the report.\n"
        "\n"
        "A scenario is a JSON object:\n"
        "  parameters  the dialog parameters as MATLAB expressions (required)\n"
        "  name        the S-function name the host record carries (\"mervaxo\")\n"
        "  path        the block's path (\"mervaxo_bench/Other Output\")\n"
        "  variables   {\"Ts\": \"0.01\", \"chans\": \"[1 2 3]\"}: workspace variables, read in\n"
        "              order, each may use the ones before it\n"
        "  boards      {\"NAME\": {\"OtherOutputs\": 8}} over the default catalogue; null removes\n"
        "  host        generic_function (true), accept_run_time_params, accept_pairs (all),\n"
        "              copy_dimensions (true), refresh_dimensions (false),\n"
        "              keep_replaced_arrays (false)\n"
        "  calls       \"init\", \"cmdline\", a flag such as 117, {\"flag\": 118, \"arg\": 0,\n"
        "              \"tune\": {\"Channels\": \"[7 8]\"}, \"dims_bit\": false}, or\n"
        "              {\"cmdline\": [\"[]\", \"[]\", \"[]\", \"0\"], \"nlhs\": 1}\n"
        "              (default init,112,101,111,117,119,104,107); a tune's key is the\n"
        "              parameter's name (SampleTime, DrvName, DrvAddress, DrvOptions,\n"
        "              Channels, OptParam, InitialValue, FinalValue) or its index\n"
        "              counted from 0 (\"4\" is Channels, parameter 5 of the dialog)\n"
        "  keep_going  false: stop after a call that leaves an error\n"
        "  blocks      a model in place of parameters: [{\"parameters\": [...], \"path\": ...,\n"
        "              \"name\": ..., \"variables\": {...}, \"host\": {...}}, ...]; each call is\n"
        "              made on every block before the next, or on one: {\"flag\": 118,\n"
        "              \"block\": 1, \"tune\": {...}}; the report adds the model's warnings\n"
        "              and each board's channel map\n"
        "A block that ran 111 and was not terminated since gets a closing 107 after\n"
        "the stop or the last call, as a simulation ends.\n"
        "The JSON Schemas of the scenario and of the trace are in the project's docs/.");
    run->add_option("SCENARIO", cl.scenarios, "scenario files or folders, one or more")
        ->required()
        ->type_name("FILE|FOLDER");
    addOutputOptions(run, cl.out, true);

    QuickOptions &q = cl.quick;
    quick = app.add_subcommand(
        "quick", "play a block given on the command line (no scenario file)");
    quick->footer(
        "Without PARAMETERs the block is 0.01 'lab_board/pci' 768 [1 2] [1 2 3] 0 [] [],\n"
        "played through init,112,101,111,117,119,104,107. Each PARAMETER reaches the block\n"
        "exactly as typed; quote it for the shell. Examples:\n"
        "  mervaxo-host quick --set Channels=\"[1 9]\"\n"
        "  mervaxo-host quick --board my_board/pci=4 --set DrvName=\"'my_board/pci'\"\n"
        "  mervaxo-host quick --calls init,117,107 -- 0.01 \"''\" 0 \"[]\" 1 0 \"[]\" \"[]\"\n"
        "  mervaxo-host quick --set Channels=\"[2 4 6]\" --print-scenario > my.json");
    quick->add_option("PARAMETER", q.params,
                      "the dialog parameters as MATLAB expressions, in order (none: the block "
                      "below)")
        ->type_name("EXPR");
    // Each repeatable option takes one value each time, so that the dialog
    // parameters typed after it are not taken for more of its values.
    quick->add_option("--var", q.vars,
                      "define a workspace variable: NAME=EXPRESSION, which may use the ones "
                      "before it (repeatable)")
        ->type_name("NAME=EXPR")
        ->allow_extra_args(false);
    quick->add_option("--set", q.sets,
                      "replace one parameter: KEY=EXPRESSION, KEY its name (SampleTime, "
                      "DrvName, ..., FinalValue) or its index counted from 0 (repeatable)")
        ->type_name("KEY=EXPR")
        ->delimiter('\0')
        ->allow_extra_args(false);
    quick->add_option("--board", q.boards,
                      "a board the host knows: NAME=COUNT, COUNT a MATLAB expression; NAME alone "
                      "for a board that reports no OtherOutputs (repeatable)")
        ->delimiter('\0')
        ->type_name("NAME=COUNT")
        ->allow_extra_args(false);
    quick->add_option("--calls", q.calls,
                      "the calls, comma-separated: init, cmdline or method flags")
        ->type_name("CALLS");
    quick->add_option("--name", q.name,
                      "the S-function name the host record carries (default mervaxo)")
        ->type_name("NAME");
    quick->add_option("--path", q.path, "the block's path")->type_name("PATH");
    quick->add_flag("--keep-going", q.keepGoing, "go on after a call that leaves an error");
    quick->add_flag("--no-generic-function", q.noGeneric,
                    "the host offers no generic function (no run-time parameters)");
    quick->add_option("--accept-run-time-params", q.acceptRunTimeParams,
                      "registrations the host accepts in a call, from -1 to 1073741824; -1 "
                      "refuses the count itself")
        ->check(CLI::Range(-1, 1 << 30))
        ->type_name("COUNT");
    quick->add_option("--accept-pairs", q.acceptPairs,
                      "code-generation pairs the host's writer accepts in a call, from 0 to "
                      "1073741824")
        ->check(CLI::Range(0, 1 << 30))
        ->type_name("COUNT");
    quick->add_flag("--print-scenario", q.printScenario,
                    "print the scenario file these options make, and play nothing");
    addOutputOptions(quick, cl.out, false);

    EvalOptions &ev = cl.eval;
    eval = app.add_subcommand(
        "eval", "show how the bench reads one MATLAB expression");
    eval->footer("Examples:\n"
                 "  mervaxo-host eval \"[1 2 3]'\"\n"
                 "  mervaxo-host eval \"int8(chans)\" --var chans=\"[1 200 -3]\" --json\n"
                 "  mervaxo-host eval --file table.txt      (a text too long for the command line)\n"
                 "  generate_values | mervaxo-host eval -");
    CLI::Option *expr = eval->add_option(
        "EXPR", ev.text, "the expression, as typed in a dialog; - reads it from standard input")
        ->type_name("TEXT");
    eval->add_option("--file", ev.file,
                     "read the expression from FILE (- for standard input): for a text longer "
                     "than a command line holds")
        ->type_name("FILE")
        ->excludes(expr);
    // One NAME=EXPR each time, so that the expression after it is not taken
    // for another (the expression is optional beside --file).
    eval->add_option("--var", ev.vars,
                     "define a workspace variable: NAME=EXPRESSION, which may use the ones "
                     "before it (repeatable)")
        ->type_name("NAME=EXPR")
        ->allow_extra_args(false);
    eval->add_flag("--json", ev.json,
                   "print {\"class\", \"dims\", \"complex\", \"real\", \"imag\"} as JSON");
    addReadBudgetOption(eval, ev.readBudget,
                        "memory and work that reading the expression may take, its text and "
                        "the variables together");

    boards = app.add_subcommand(
        "boards", "list the board catalogue: each board and its Other Output channels");
    boards->add_option("--boards", cl.out.boardsFile,
                       "the catalogue to list (default: the shipped " +
                           std::string(kCatalogueFile) + ")")
        ->check(kFileName)
        ->type_name("FILE");
    boards->add_flag("--json", cl.boards.json,
                     "print the catalogue as one JSON document in the catalogue's own form "
                     "(docs/boards.schema.json), which --boards reads back");
}

}  // namespace

CommandLine parseCommandLine(int argc, const char *const argv[])
{
    static std::mutex guard;
    const std::lock_guard<std::mutex> lock(guard);
    static auto held = std::make_unique<Reader>();
    // CLI11's clear() leaves the list of options in the order parsed, which
    // every parse lengthens: a process that reads many command lines (the
    // fuzzer, the tests) builds the description anew once it is long.
    constexpr std::size_t kMaxParsed = 4096;
    std::size_t parsed = held->app.parse_order().size();
    for (const CLI::App *sub : {held->run, held->quick, held->eval, held->boards})
        parsed += sub->parse_order().size();
    if (parsed > kMaxParsed)
        held = std::make_unique<Reader>();
    Reader &reader = *held;
    reader.cl = CommandLine{};
    reader.app.clear();
    CLI::App &app = reader.app;
    CommandLine &cl = reader.cl;
    QuickOptions &q = cl.quick;
    EvalOptions &ev = cl.eval;

    // A first word that is no command and no option: the nearest commands.
    if (argc > 1 && argv[1][0] != '-') {
        std::vector<std::string> commands;
        for (const CLI::App *sub : app.get_subcommands({}))
            commands.push_back(sub->get_name());
        if (std::find(commands.begin(), commands.end(), argv[1]) == commands.end()) {
            std::string list;
            for (std::size_t k = 0; k < commands.size(); ++k)
                list += (k == 0 ? "" : k + 1 == commands.size() ? " and " : ", ") + commands[k];
            std::cerr << "mervaxo-host: unknown command '" << lineSafe(argv[1]) << "'"
                      << didYouMean(nearestNames(argv[1], commands)) << "; the commands are "
                      << list << "\nRun with --help for more information.\n";
            cl.exitNow = kExitBadInput;
            return std::move(cl);
        }
    }

    std::vector<std::string> words(argv, argv + argc);
    for (std::size_t k = 1; k < words.size(); ++k)
        if (looksLikeList(words[k]) || looksLikeNegatedExpression(words[k]))
            words[k].insert(words[k].begin(), kMark);
    std::vector<const char *> marked;
    for (const std::string &w : words)
        marked.push_back(w.c_str());

    try {
        app.parse(argc, marked.data());
    } catch (const CLI::CallForHelp &e) {
        cl.exitNow = app.exit(e);
        return std::move(cl);
    } catch (const CLI::CallForAllHelp &e) {
        cl.exitNow = app.exit(e);
        return std::move(cl);
    } catch (const CLI::CallForVersion &e) {
        cl.exitNow = app.exit(e);
        return std::move(cl);
    } catch (const CLI::ParseError &e) {
        tellError(unmarked(e.what()));
        // `run --junit ok.json`: the option took the scenario as its file.
        if (reader.run->parsed() && cl.scenarios.empty())
            for (const auto &[option, file] : outputFiles(cl.out))
                if (endsWith(unmarked(*file), ".json"))
                    std::cerr << option << " took " << lineSafe(unmarked(*file))
                              << " as the file it writes; name the scenario apart from it, as "
                                 "in: mervaxo-host run "
                              << lineSafe(unmarked(*file)) << " " << option << " FILE\n";
        std::cerr << "Run with --help for more information.\n";
        cl.exitNow = kExitBadInput;
        return std::move(cl);
    }
    unmark(cl.scenarios);
    unmark(q.params);
    unmark(q.sets);
    unmark(q.vars);
    unmark(ev.vars);
    unmark(ev.text);
    unmark(ev.file);
    unmark(q.boards);
    for (std::string *v : {&q.calls, &q.name, &q.path, &cl.out.module, &cl.out.rtwFile,
                           &cl.out.boardsFile, &cl.out.junitFile, &cl.out.htmlFile,
                           &cl.out.csvFile})
        unmark(*v);

    if (reader.run->parsed())
        cl.command = CommandLine::Command::Run;
    else if (reader.quick->parsed())
        cl.command = CommandLine::Command::Quick;
    else if (reader.boards->parsed())
        cl.command = CommandLine::Command::Boards;
    else if (reader.eval->parsed())
        cl.command = CommandLine::Command::Eval;
    return std::move(cl);
}

}  // namespace mervaxo::bench
