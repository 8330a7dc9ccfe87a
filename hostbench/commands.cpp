// The commands of mervaxo-host: playing scenario files and folders, the
// quick form, and the catalogue listing (the quick form's document and the
// eval command are quick.cpp's).
#include "hostbench/commands.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

#include "host/record/module.hpp"
#include "hostbench/files.hpp"
#include "hostbench/junit.hpp"
#include "hostbench/play_record.hpp"
#include "hostbench/quick.hpp"
#include "hostbench/report.hpp"
#include "hostbench/scenario.hpp"
#include "hostbench/scenario_values.hpp"

#ifndef MERVAXO_MODULE_FROM_BIN
#define MERVAXO_MODULE_FROM_BIN "../lib/mervaxo"
#endif

namespace fs = std::filesystem;

namespace mervaxo::bench {

namespace {

constexpr const char *kCatalogueName = "boards.json";

fs::path executableDir()
{
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : exe.parent_path();
}

// The module a build folder holds beside the program, else the installed one.
fs::path defaultModule()
{
    const fs::path dir = executableDir();
    const fs::path beside = dir / "mervaxo.mexa64";
    std::error_code ec;
    if (fs::exists(beside, ec))
        return beside;
    const fs::path installed = (dir / MERVAXO_MODULE_FROM_BIN / "mervaxo.mexa64").lexically_normal();
    return fs::exists(installed, ec) ? installed : beside;
}

std::string catalogueFile(const OutputOptions &o)
{
    if (!o.boardsFile.empty())
        return o.boardsFile;
    const auto found = findShippedCatalogue(executableDir());
    if (!found)
        throw BadInput("cannot find the default board catalogue boards.json beside " +
                       executableDir().string() + "; name one with --boards FILE");
    return found->string();
}

// The module to play against, loaded once for every scenario.
struct Module {
    std::string shown;  // as the reports name it
    MexEntry entry = nullptr;
};

Module loadModule(const OutputOptions &o)
{
    Module m;
    if (o.module.empty()) {
        const fs::path path = defaultModule();
        m.shown = displayPath(path);
        m.entry = record::loadModule(path.string()).entry;
    } else {
        m.shown = o.module;
        m.entry = record::loadModule(o.module).entry;
    }
    return m;
}

// One scenario's run: its trace and report, or why it could not be played.
struct Played {
    std::string file;
    int status = kExitOk;
    Trace record;  // what the host saw; of long lists of numbers, what the output needs
    std::string report;
    std::string problem;  // status 2: what is wrong with the scenario
    double seconds = 0.0;

    // The result in one line: the first error, or why the status is what it is.
    std::string summary() const
    {
        if (status == kExitBadInput) {
            // The message names the file first; the table already does.
            const std::string prefix = file + ": ";
            return "not played: " +
                   (problem.rfind(prefix, 0) == 0 ? problem.substr(prefix.size()) : problem);
        }
        if (const auto first = firstError(record)) {
            const CallTrace &c = callAt(record, *first);
            const std::string block =
                record.model() ? "block '" + record.blocks[first->block].block.path + "' " : "";
            return block + "call " + std::to_string(first->index + 1) + " (" +
                   callName(c.label) + "): " + *c.error;
        }
        if (record.audit && !record.breaches.empty()) {
            const AuditEvent &b = record.breaches.front();
            return "the module broke a rule of the host: " + b.rule + " in " + b.call;
        }
        if (const std::size_t warnings = warningCount(record); warnings > 0)
            return std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings") +
                   (record.model() ? " across the model's blocks" : "") +
                   "; no call left an error";
        return "no call left an error";
    }
};

// How a scenario is played for the output asked: the report reads a dozen
// elements of each list, only the JSON trace needs the data whole, and it
// is written from the record.
PlayOptions playOptions(const OutputOptions &o)
{
    PlayOptions options;
    options.strict = o.strict;
    if (!o.json)
        options.dataElements = kReportListed + 1;
    return options;
}

Played playOne(const std::string &file, const Catalogue &base, const Module &module,
               const std::optional<Scenario> &given, std::uint64_t readBudget,
               const PlayOptions &options, bool summary)
{
    Played p;
    p.file = file;
    const auto start = std::chrono::steady_clock::now();
    try {
        // One budget for everything reading the scenario takes.
        ReadBudget budget(readBudget);
        const Scenario s = given ? *given : readScenarioFile(file, budget);
        const Catalogue boards = mergeBoards(base, s.boards);
        ScenarioValues values(s, boards, budget);
        auto host = makeEmbeddedServices();
        PlayRecord r = playRecord(s, values, *host, module.entry, options);
        p.status = r.record.status != 0 ? kExitCallError : kExitOk;
        p.record = std::move(r.record);
        p.report = summary ? summaryReport(p.record, file, module.shown)
                           : humanReport(p.record, file, module.shown);
    } catch (const ScenarioError &e) {
        p.status = kExitBadInput;
        p.problem = e.what();
    }
    p.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return p;
}

// What to play, in the order given: each scenario file, each folder's .json
// files in name order except its catalogue, and a folder without any as a
// problem of its own.
struct Item {
    std::string file;
    std::string problem;
};

std::vector<Item> expand(const std::vector<std::string> &inputs)
{
    std::vector<Item> items;
    for (const std::string &in : inputs) {
        std::error_code ec;
        if (!fs::is_directory(in, ec)) {
            items.push_back({in, {}});
            continue;
        }
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(in, ec)) {
            const fs::path name = e.path().filename();
            std::error_code fileEc;
            if (name.extension() == ".json" && name != kCatalogueName &&
                fs::is_regular_file(e.path(), fileEc))
                names.push_back(name.string());
        }
        std::sort(names.begin(), names.end());
        if (ec)
            items.push_back({in, in + ": cannot read the folder: " + ec.message()});
        else if (names.empty())
            items.push_back({in, in + ": no scenario files (.json) in this folder"});
        for (const std::string &n : names)
            items.push_back({(fs::path(in) / n).string(), {}});
    }
    return items;
}

std::string summaryTable(const std::vector<Played> &runs, int worst)
{
    std::size_t width = std::string("scenario").size();
    std::size_t passed = 0, failed = 0, notPlayed = 0;
    for (const Played &p : runs) {
        width = std::max(width, p.file.size());
        passed += p.status == kExitOk;
        failed += p.status == kExitCallError;
        notPlayed += p.status == kExitBadInput;
    }
    std::ostringstream out;
    const auto row = [&](const std::string &status, const std::string &file,
                         const std::string &result) {
        out << "  " << status << std::string(8 - status.size(), ' ') << file
            << std::string(width - file.size() + 2, ' ') << result << "\n";
    };
    out << "summary of " << runs.size() << " scenarios:\n";
    row("status", "scenario", "result");
    for (const Played &p : runs)
        row(std::to_string(p.status), p.file, p.summary());
    out << "exit status " << worst << ": " << passed << " passed, " << failed
        << " left an error, " << notPlayed << " not played\n";
    return out.str();
}

void writeJunit(const std::string &path, const std::vector<Played> &runs)
{
    std::vector<JunitCase> cases;
    for (const Played &p : runs) {
        JunitCase c;
        c.name = p.file;
        c.seconds = p.seconds;
        c.output = p.report;
        if (p.status == kExitBadInput) {
            c.outcome = JunitCase::Outcome::Error;
            c.type = "bad scenario";
            c.message = p.summary();
            c.detail = p.problem;
        } else if (p.status == kExitCallError) {
            c.outcome = JunitCase::Outcome::Failure;
            c.type = firstError(p.record) ? "call error" : "host rule broken";
            c.message = p.summary();
            c.detail = p.report;
        }
        cases.push_back(std::move(c));
    }
    std::ofstream file(path, std::ios::binary);
    file << junitXml("mervaxo-host", cases);
    file.close();
    if (!file)
        throw BadInput(path + ": cannot write the JUnit report");
}

void writeRtw(const std::string &path, const Trace &trace)
{
    std::ofstream file(path, std::ios::binary);
    file << rtwRecord(trace);
    file.close();
    if (!file)
        throw BadInput(path + ": cannot write the code-generation record");
}

// The --json document, written as it is built: each trace from its record,
// one block (one call) at a time.
void writeTraces(std::ostream &out, const std::vector<Played> &runs, bool several, int worst)
{
    if (!several) {
        if (runs[0].status == kExitBadInput)
            return;
        writeTrace(out, runs[0].record);
    } else {
        std::vector<ScenarioTrace> scenarios;
        for (const Played &p : runs)
            scenarios.push_back({p.file, p.status,
                                 p.status == kExitBadInput ? nullptr : &p.record, p.problem});
        writeScenarioTraces(out, worst, scenarios);
    }
    out << "\n";
}

Catalogue readBaseCatalogue(const OutputOptions &o)
{
    ReadBudget budget(o.readBudget);
    return readCatalogueFile(catalogueFile(o), budget);
}

// Plays every file (or the one scenario given), prints the reports or
// traces, writes the requested files and returns the worst status.
int playAll(const std::vector<std::string> &inputs, const std::optional<Scenario> &given,
            const OutputOptions &o)
{
    const std::vector<Item> items =
        given ? std::vector<Item>{{inputs.at(0), {}}} : expand(inputs);
    const bool several = items.size() > 1 || inputs.size() > 1;
    if (!o.rtwFile.empty() && several)
        throw BadInput("--rtw writes the record of one scenario, but " +
                       std::to_string(items.size()) + " were given");

    const Catalogue base = readBaseCatalogue(o);
    const Module module = loadModule(o);

    std::vector<Played> runs;
    for (const Item &item : items) {
        if (item.problem.empty()) {
            runs.push_back(
                playOne(item.file, base, module, given, o.readBudget, playOptions(o), o.summary));
            continue;
        }
        Played p;
        p.file = item.file;
        p.status = kExitBadInput;
        p.problem = item.problem;
        runs.push_back(std::move(p));
    }

    int worst = kExitOk;
    for (const Played &p : runs)
        worst = std::max(worst, p.status);

    for (const Played &p : runs)
        if (p.status == kExitBadInput)
            std::cerr << "mervaxo-host: " << p.problem << "\n";

    if (o.json) {
        writeTraces(std::cout, runs, several, worst);
    } else {
        bool first = true;
        for (const Played &p : runs) {
            if (p.report.empty())
                continue;
            std::cout << (first ? "" : "\n") << p.report;
            first = false;
        }
        if (several)
            std::cout << (first ? "" : "\n") << summaryTable(runs, worst);
    }
    std::cout.flush();

    if (!o.rtwFile.empty() && runs[0].status != kExitBadInput)
        writeRtw(o.rtwFile, runs[0].record);
    if (!o.junitFile.empty())
        writeJunit(o.junitFile, runs);
    return worst;
}

}  // namespace

int runCommand(const std::vector<std::string> &scenarios, const OutputOptions &out)
{
    return playAll(scenarios, std::nullopt, out);
}

int quickCommand(const QuickOptions &quick, const OutputOptions &out)
{
    // Text typed on the command line may be any bytes: it is read before
    // anything prints it.
    std::string text;
    Scenario s = readQuickScenario(quick, quick.printScenario ? &text : nullptr);
    if (quick.printScenario) {
        std::cout << text << "\n";
        return kExitOk;
    }
    return playAll({"(command line)"}, std::move(s), out);
}

int boardsCommand(const OutputOptions &out)
{
    const std::string file = catalogueFile(out);
    const Catalogue boards = readCatalogueFile(file);
    const auto count = [](const Board &b) {
        return b.otherOutputs ? *b.otherOutputs : std::string("none reported");
    };
    std::size_t nameWidth = std::string("board").size();
    std::size_t countWidth = std::string("Other Output channels").size();
    bool described = false;
    for (const auto &[name, board] : boards) {
        nameWidth = std::max(nameWidth, name.size());
        countWidth = std::max(countWidth, count(board).size());
        described = described || !board.description.empty();
    }
    const auto row = [&](const std::string &name, const std::string &channels,
                         const std::string &description) {
        std::string line = name + std::string(nameWidth - name.size() + 2, ' ') + channels;
        if (!description.empty())
            line += std::string(countWidth - channels.size() + 2, ' ') + description;
        std::cout << line << "\n";
    };
    row("board", "Other Output channels", described ? "description" : "");
    for (const auto &[name, board] : boards)
        row(name, count(board), board.description);
    std::cout << boards.size() << (boards.size() == 1 ? " board in " : " boards in ")
              << displayPath(file) << "\n";
    return kExitOk;
}

}  // namespace mervaxo::bench
