// The commands of mervaxo-host: playing scenario files and folders, the
// quick form, and the catalogue listing (the quick form's document is
// quick.cpp's, the eval command eval.cpp's).
#include "hostbench/commands.hpp"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

#include "host/record/module.hpp"
#include "hostbench/files.hpp"
#include "hostbench/junit.hpp"
#include "hostbench/page.hpp"
#include "hostbench/play_record.hpp"
#include "hostbench/quick.hpp"
#include "hostbench/report.hpp"
#include "hostbench/scenario.hpp"
#include "hostbench/scenario_values.hpp"

namespace fs = std::filesystem;

namespace mervaxo::bench {

namespace {

std::string catalogueFile(const OutputOptions &o)
{
    if (!o.boardsFile.empty())
        return o.boardsFile;
    const auto found = findShippedCatalogue(executableDir());
    if (!found)
        throw BadInput("cannot find the default board catalogue " + std::string(kCatalogueFile) +
                       " beside " +
                       executableDir().string() + "; name one with --boards FILE");
    return found->string();
}

// The module file to play against: --module's, else the default.
std::string modulePath(const OutputOptions &o)
{
    return o.module.empty() ? defaultModule().string() : o.module;
}

// The module to play against, loaded once for every scenario.
struct Module {
    std::string shown;  // as the reports name it
    MexEntry entry = nullptr;
};

Module openModule(const OutputOptions &o)
{
    const std::string path = modulePath(o);
    return Module{o.module.empty() ? displayPath(path) : o.module,
                  record::loadModule(path).entry};
}

// What a scenario's run came to, as the summary and the JUnit report count it.
enum class Outcome { Passed, CallError, RuleBroken, Warned, NotPlayed };

// One scenario's run: its trace and report, or why it could not be played.
struct Played {
    std::string file;
    int status = kExitOk;
    Outcome outcome = Outcome::Passed;
    // What the host saw, of long lists of numbers what the output needs;
    // let go once the scenario's output is written.
    Trace record;
    std::string report;
    std::string problem;  // status 2: what is wrong with the scenario
    std::string result;   // the result in one line
    double seconds = 0.0;
};

// The outcome of a played scenario and its result in one line: the first
// error, or why the status is what it is.
void judge(Played &p, bool strict)
{
    const Trace &t = p.record;
    const std::size_t warnings = warningCount(t);
    const auto warningText = [&] {
        return std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings");
    };
    const std::string across = t.model() ? " across the model's blocks" : "";
    if (const auto first = firstError(t)) {
        const CallTrace &c = callAt(t, *first);
        const std::string block =
            t.model() ? "block '" + t.blocks[first->block].block.path + "' " : "";
        p.outcome = Outcome::CallError;
        p.result = block + "call " + std::to_string(first->index + 1) + " (" +
                   callName(c.label) + "): " + *c.error;
    } else if (t.audit && !t.breaches.empty()) {
        const AuditEvent &b = t.breaches.front();
        p.outcome = Outcome::RuleBroken;
        p.result = "the module broke a rule of the host: " + b.rule + " in " + b.call;
    } else if (warnings > 0 && p.status == kExitCallError && strict) {
        p.outcome = Outcome::Warned;
        p.result = warningText() + across + " under --strict; no call left an error";
    } else if (warnings > 0) {
        p.result = warningText() + across + "; no call left an error";
    } else {
        p.result = "no call left an error";
    }
}

// A scenario that was not played: its problem, and its result in one line.
void notPlayed(Played &p, std::string problem)
{
    p.status = kExitBadInput;
    p.outcome = Outcome::NotPlayed;
    p.problem = std::move(problem);
    // The message names the file first; the table already does.
    const std::string prefix = p.file + ": ";
    p.result = "not played: " + (p.problem.rfind(prefix, 0) == 0
                                     ? p.problem.substr(prefix.size())
                                     : p.problem);
}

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
               const std::optional<Scenario> &given, const OutputOptions &o)
{
    Played p;
    p.file = file;
    const auto start = std::chrono::steady_clock::now();
    try {
        // One budget for everything reading the scenario takes.
        ReadBudget budget(o.readBudget);
        const Scenario s = given ? *given : readScenarioFile(file, budget);
        const Catalogue boards = mergeBoards(base, s.boards);
        ScenarioValues values(s, boards, budget);
        auto host = makeEmbeddedServices();
        PlayRecord r = playRecord(s, values, *host, module.entry, playOptions(o));
        p.status = r.record.status != 0 ? kExitCallError : kExitOk;
        p.record = std::move(r.record);
        // The report is printed, or carried by the JUnit report.
        if (!o.json || !o.junitFile.empty())
            p.report = o.summary ? summaryReport(p.record, file, module.shown)
                                 : humanReport(p.record, file, module.shown);
        judge(p, o.strict);
    } catch (const ScenarioError &e) {
        notPlayed(p, e.what());
    }
    p.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return p;
}

// What to play, in the order given: each scenario file, each folder's .json
// files in name order except its catalogue, and a folder without any as a
// problem of its own. Any folder makes it a run of several scenarios, even
// of one.
struct Item {
    std::string file;
    std::string problem;
};

struct Items {
    std::vector<Item> items;
    bool folder = false;
};

Items expand(const std::vector<std::string> &inputs)
{
    Items found;
    std::vector<Item> &items = found.items;
    for (const std::string &in : inputs) {
        std::error_code ec;
        if (!fs::is_directory(in, ec)) {
            items.push_back({in, {}});
            continue;
        }
        found.folder = true;
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(in, ec)) {
            const fs::path name = e.path().filename();
            std::error_code fileEc;
            if (name.extension() == ".json" && name != kCatalogueFile &&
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
    return found;
}

std::string summaryTable(const std::vector<Played> &runs, int worst)
{
    std::size_t width = std::string("scenario").size();
    std::map<Outcome, std::size_t> counts;
    for (const Played &p : runs) {
        width = std::max(width, lineSafe(p.file).size());
        ++counts[p.outcome];
    }
    std::ostringstream out;
    const auto row = [&](const std::string &status, const std::string &file,
                         const std::string &result) {
        out << "  " << status << std::string(8 - status.size(), ' ') << file
            << std::string(width - file.size() + 2, ' ') << result << "\n";
    };
    out << "summary of " << runs.size() << (runs.size() == 1 ? " scenario:\n" : " scenarios:\n");
    row("status", "scenario", "result");
    for (const Played &p : runs)
        row(std::to_string(p.status), lineSafe(p.file), lineSafe(p.result));
    out << "exit status " << worst << ": " << counts[Outcome::Passed] << " passed, "
        << counts[Outcome::CallError] << " left an error, ";
    if (counts[Outcome::RuleBroken] > 0)
        out << counts[Outcome::RuleBroken] << " broke a rule of the host, ";
    if (counts[Outcome::Warned] > 0)
        out << counts[Outcome::Warned] << " warned under --strict, ";
    out << counts[Outcome::NotPlayed] << " not played\n";
    return out.str();
}

std::string junitReport(const std::vector<Played> &runs)
{
    std::vector<JunitCase> cases;
    for (const Played &p : runs) {
        JunitCase c;
        c.name = p.file;
        c.seconds = p.seconds;
        c.output = p.report;
        // The report is the case's output, once; a failure's body says why.
        c.message = p.result;
        c.detail = p.result;
        switch (p.outcome) {
        case Outcome::Passed: break;
        case Outcome::NotPlayed:
            c.outcome = JunitCase::Outcome::Error;
            c.type = "bad scenario";
            c.detail = p.problem;
            break;
        case Outcome::CallError:
            c.outcome = JunitCase::Outcome::Failure;
            c.type = "call error";
            break;
        case Outcome::RuleBroken:
            c.outcome = JunitCase::Outcome::Failure;
            c.type = "host rule broken";
            break;
        case Outcome::Warned:
            c.outcome = JunitCase::Outcome::Failure;
            c.type = "warnings under --strict";
            break;
        }
        cases.push_back(std::move(c));
    }
    return junitXml("mervaxo-host", cases);
}

// The output of each scenario as it ends, so that no scenario's trace
// outlives its own writing: its report, or its trace in the --json document
// (one scenario's trace alone, several in one document).
class ScenarioOutput {
public:
    ScenarioOutput(std::ostream &out, bool json, bool several)
        : out_(out), json_(json), several_(several), traces_(out)
    {
    }

    void add(const Played &p)
    {
        if (json_ && several_)
            traces_.add({p.file, p.status, p.status == kExitBadInput ? nullptr : &p.record,
                         p.problem});
        else if (json_ && p.status != kExitBadInput)
            writeTrace(out_, p.record);
        else if (!json_ && !p.report.empty()) {
            out_ << (reported_ ? "\n" : "") << p.report;
            reported_ = true;
        }
        out_.flush();
    }

    void finish(const std::vector<Played> &runs, int worst)
    {
        if (json_ && several_)
            traces_.finish(worst);
        if (json_ && (several_ || runs[0].status != kExitBadInput))
            out_ << "\n";
        if (!json_ && several_)
            out_ << (reported_ ? "\n" : "") << summaryTable(runs, worst);
        out_.flush();
    }

private:
    std::ostream &out_;
    bool json_;
    bool several_;
    bool reported_ = false;
    ScenarioTracesWriter traces_;
};

// Each requested file written, or its failure told, on its own: one that
// fails keeps no other from being written. False when one failed.
bool writeOutputs(const OutputOptions &o, const std::vector<Played> &runs, const HtmlPage *page,
                  const std::string &module, int worst)
{
    bool written = true;
    const auto attempt = [&](const std::string &path, const std::string &what,
                             const std::function<void(std::ostream &)> &write) {
        try {
            writeOutputFile(path, what, write);
        } catch (const OutputError &e) {
            tellError(e.what());
            written = false;
        }
    };
    if (!o.rtwFile.empty() && runs[0].status != kExitBadInput)
        attempt(o.rtwFile, "code-generation record",
                [&](std::ostream &out) { out << rtwRecord(runs[0].record); });
    if (!o.csvFile.empty() && runs[0].status != kExitBadInput)
        attempt(o.csvFile, "channel map",
                [&](std::ostream &out) { out << channelMapCsv(runs[0].record); });
    if (page != nullptr)
        attempt(o.htmlFile, "HTML page",
                [&](std::ostream &out) { out << page->text(module, worst); });
    if (!o.junitFile.empty())
        attempt(o.junitFile, "JUnit report",
                [&](std::ostream &out) { out << junitReport(runs); });
    return written;
}

Catalogue readBaseCatalogue(const std::string &file, const OutputOptions &o)
{
    ReadBudget budget(o.readBudget);
    return readCatalogueFile(file, budget);
}

// Refuses an output file that would replace one of the run's inputs.
void checkOutputs(const OutputOptions &o, const std::vector<Item> &items, bool given,
                  const std::string &catalogue, const std::string &module)
{
    std::vector<OutputFile> outputs;
    for (const auto &[option, file] : outputFiles(o))
        if (!file->empty())
            outputs.push_back({option, *file});
    std::vector<InputFile> inputs;
    if (!given)
        for (const Item &item : items)
            inputs.push_back({"the scenario file", item.file});
    inputs.push_back({"the board catalogue", catalogue});
    inputs.push_back({"the module file", module});
    try {
        checkOutputsApart(outputs, inputs);
    } catch (const OutputError &e) {
        throw BadInput(e.what());
    }
}

// Plays every file (or the one scenario given), printing each one's report
// or trace as it ends, writes the requested files and returns the worst
// status.
int playAll(const std::vector<std::string> &inputs, const std::optional<Scenario> &given,
            const OutputOptions &o)
{
    const Items found = given ? Items{std::vector<Item>{Item{inputs.at(0), {}}}, false}
                              : expand(inputs);
    const std::vector<Item> &items = found.items;
    const bool several = items.size() > 1 || inputs.size() > 1 || found.folder;
    const std::string howMany = items.size() > 1 ? std::to_string(items.size()) + " were given"
                                                : std::string("a folder was given");
    if (!o.rtwFile.empty() && several)
        throw BadInput("--rtw writes the record of one scenario, but " + howMany);
    if (!o.csvFile.empty() && several)
        throw BadInput("--channel-map-csv writes the channel map of one scenario, but " + howMany);

    const std::string catalogue = catalogueFile(o);
    checkOutputs(o, items, given.has_value(), catalogue, modulePath(o));
    const Catalogue base = readBaseCatalogue(catalogue, o);
    const Module module = openModule(o);

    ScenarioOutput output(std::cout, o.json, several);
    std::optional<HtmlPage> page;
    if (!o.htmlFile.empty())
        page.emplace();
    std::vector<Played> runs;
    int worst = kExitOk;
    for (const Item &item : items) {
        Played p;
        if (item.problem.empty()) {
            p = playOne(item.file, base, module, given, o);
        } else {
            p.file = item.file;
            notPlayed(p, item.problem);
        }
        if (p.status == kExitBadInput)
            tellError(p.problem);
        output.add(p);
        if (page)
            page->add({p.file, p.status, p.result,
                       p.status == kExitBadInput ? nullptr : &p.record});
        // Only --rtw and --channel-map-csv, of one scenario, read the record
        // after this. What
        // the scenario took goes back to the system before the next starts:
        // the allocator would keep the freed pages of one large scenario
        // among the next one's, and a run of many would peak above its
        // largest.
        if (o.rtwFile.empty() && o.csvFile.empty()) {
            p.record = Trace{};
            malloc_trim(0);
        }
        worst = std::max(worst, p.status);
        runs.push_back(std::move(p));
    }
    output.finish(runs, worst);

    return writeOutputs(o, runs, page ? &*page : nullptr, module.shown, worst) ? worst
                                                                               : kExitBadInput;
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

int boardsCommand(const OutputOptions &out, const BoardsOptions &options)
{
    const std::string file = catalogueFile(out);
    const Catalogue boards = readCatalogueFile(file);
    if (options.json) {
        std::cout << catalogueJson(boards) << "\n";
        return kExitOk;
    }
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
