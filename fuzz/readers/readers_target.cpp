// The fuzz target on the bench's readers: every input is one text handed to
// one of them, as a user's file or command line hands it over.
//
// Input format: the first byte picks the reader (mod 5), the rest is the text.
//
//   0  a scenario file (readScenarioText); then every expression in it, as
//      playing it reads them (ScenarioValues): the variables, the boards'
//      counts (merged over a small catalogue), the dialog parameters, the
//      tuned values and the arguments of command-line calls
//   1  one MATLAB expression (readExpression)
//   2  a board catalogue file (readCatalogueFile, through a file descriptor),
//      then every count in it (checkCatalogue)
//   3  one call as --calls gives it (callFromText)
//   4  the command line of `mervaxo-host quick`: the text is its words after
//      "quick", separated by NUL bytes (parseCommandLine); then the scenario
//      the words make (readQuickScenario) and every expression in it, as in 0
//
// Each input reads under one reading budget, as a scenario does, of
// kBudget: enough for what a dialog holds, small enough that a worker's
// memory stays flat (under AddressSanitizer an input takes about twice what
// it is charged) and that no input takes long.
//
// A model read whole also goes through the checks across its blocks
// (checkModel, and the text of its warnings and channel maps), on what
// its dialogs name: boards, channels, sample times.
//
// What is checked, and a broken rule ends the run with __builtin_trap() and a
// message: a reader either returns or throws its own error (ScenarioError,
// BadInput from the quick form, or ExprError from the expression reader),
// never anything else; a message is not empty and names the file (or the
// command line) it is about; an ExprError's position lies within the text;
// an expression gives an array; the command line ends with status 0 or 2 or
// is the quick form; and no array is left alive once everything read has
// been destroyed.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <utility>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "block/array_reads.h"
#include "fuzz/fuzz_target.hpp"
#include "host/embedded/embedded_host.hpp"
#include "hostbench/cli.hpp"
#include "hostbench/commands.hpp"
#include "hostbench/dialog.hpp"
#include "hostbench/expr.hpp"
#include "hostbench/lumbrec.hpp"
#include "hostbench/model_checks.hpp"
#include "hostbench/quick.hpp"
#include "hostbench/scenario.hpp"
#include "hostbench/scenario_values.hpp"

namespace mervaxo::fuzz {
namespace {

using bench::BadInput;
using bench::Catalogue;
using bench::ExprError;
using bench::ReadBudget;
using bench::ScenarioError;

const char kFile[] = "fuzz.json";
const char kCommandLine[] = "(command line)";
constexpr std::uint64_t kBudget = std::uint64_t{4} << 20;
// The model checks walk every channel entry of every block; past this many
// in all they are left out, so that no input spends long in them (their
// work grows with the channels rather than with the input).
constexpr std::size_t kMaxCheckedChannels = 65536;

[[noreturn]] void broken(const std::string &what)
{
    std::fprintf(stderr, "mervaxo readers fuzz: rule broken: %s\n", what.c_str());
    std::fflush(stderr);
    __builtin_trap();
}

void checkMessage(const std::string &message, std::string_view source)
{
    if (message.empty())
        broken("an error with an empty message");
    if (message.compare(0, source.size(), source) != 0)
        broken("an error that does not name its source (" + std::string(source) +
               "): " + message);
}

// One expression read and destroyed; a malformed one is the reader's error.
void readOne(std::string_view text)
{
    try {
        ReadBudget budget(kBudget);
        mxArray *a = bench::readExpression(text, budget);
        if (a == nullptr)
            broken("the expression reader returned no array for \"" + std::string(text) + "\"");
        mxDestroyArray(a);
    } catch (const ExprError &e) {
        if (e.position() > text.size())
            broken("an expression error at " + std::to_string(e.position()) +
                   ", past the end of a text of " + std::to_string(text.size()) + " bytes");
        if (std::string(e.what()).empty() || bench::describeExprError(e).empty())
            broken("an expression error with an empty message");
    }
}

const Catalogue &baseCatalogue()
{
    static const Catalogue boards = [] {
        Catalogue c;
        c["lab_board/pci"] = bench::Board{"8", "base: /lab_board~1pci/OtherOutputs", "8"};
        c["relay_board/isa"] = bench::Board{"0", "base: /relay_board~1isa/OtherOutputs", "0"};
        c["fenwick_ai/pci"] = bench::Board{std::nullopt, "", "none"};
        return c;
    }();
    return boards;
}

// The checks across a model's blocks on what their dialogs name, as the
// player hands over what the blocks registered: every block's board, its
// channels in runs, its sample time.
void checkModel(const bench::Scenario &s, const bench::ScenarioValues &values)
{
    std::vector<bench::BlockFacts> facts;
    std::size_t entries = 0;
    for (std::size_t b = 0; b < values.blockCount(); ++b) {
        const std::vector<const mxArray *> &p = values.parameters(b);
        bench::BlockFacts f;
        f.path = s.blocks[b].path;
        if (p.size() > bench::kDrvNameParam && mxIsChar(p[bench::kDrvNameParam]) &&
            !mxIsEmpty(p[bench::kDrvNameParam]))
            f.board = bench::boardNameText(p[bench::kDrvNameParam]);
        if (p.size() > bench::kChannelsParam) {
            const mxArray *c = p[bench::kChannelsParam];
            if (mxIsNumeric(c) || mxIsLogical(c)) {
                entries += mxGetNumberOfElements(c);
                if (entries > kMaxCheckedChannels)
                    return;
                std::vector<long long> channels;
                for (std::size_t i = 0; i < mxGetNumberOfElements(c); ++i)
                    channels.push_back(
                        bench::channelNumber(mvxElementAsDouble(c, i)).value_or(0));
                f.channels = bench::channelRuns(std::move(channels));
            }
        }
        if (!p.empty() && mxIsDouble(p[0]) && !mxIsComplex(p[0]) &&
            mxGetNumberOfElements(p[0]) >= 1) {
            const double *t = mxGetPr(p[0]);
            f.sampleTime = std::make_pair(t[0], mxGetNumberOfElements(p[0]) > 1 ? t[1] : 0.0);
        }
        facts.push_back(std::move(f));
    }
    bench::ReportedCounts counts;
    for (const bench::BlockFacts &f : facts)
        if (f.board && counts.count(*f.board) == 0)
            counts[*f.board] = bench::reportedCount(values.boards(), *f.board);
    const bench::ModelChecks checks = bench::checkModel(facts, counts);
    std::vector<std::string> paths;
    for (const bench::BlockFacts &f : facts)
        paths.push_back(f.path);
    const std::string text =
        bench::warningsText(checks.warnings) + bench::channelMapText(checks.maps, paths);
    if (!checks.warnings.empty() && text.empty())
        broken("model warnings without their text");
    for (const bench::Warning &w : checks.warnings) {
        if (w.message.empty())
            broken("a model warning without a message");
        for (const std::size_t b : w.blocks)
            if (b >= facts.size())
                broken("a model warning names block " + std::to_string(b) + " of " +
                       std::to_string(facts.size()));
    }
    for (const bench::ChannelMap &m : checks.maps)
        for (const bench::ChannelRange &r : m.ranges)
            for (const bench::ChannelDriver &d : r.drivers)
                if (d.block >= facts.size())
                    broken("a channel map names block " + std::to_string(d.block) + " of " +
                           std::to_string(facts.size()));
}

// Every expression of a scenario read as playing it reads them; a message
// names the scenario, or the small catalogue for one of its own boards.
void readValues(const bench::Scenario &s, ReadBudget &budget)
{
    try {
        const bench::ScenarioValues values(s, bench::mergeBoards(baseCatalogue(), s.boards),
                                           budget);
        if (!s.blocks.empty())
            checkModel(s, values);
    } catch (const ScenarioError &e) {
        const std::string message = e.what();
        if (message.compare(0, 5, "base:") != 0)
            checkMessage(message, s.file);
    }
}

void readScenario(const std::string &text)
{
    ReadBudget budget(kBudget);
    bench::Scenario s;
    try {
        s = bench::readScenarioText(text, kFile, budget);
    } catch (const ScenarioError &e) {
        checkMessage(e.what(), kFile);
        return;
    }
    readValues(s, budget);
    try {
        bench::checkCatalogue(bench::mergeBoards(baseCatalogue(), s.boards));
    } catch (const ScenarioError &e) {
        if (std::string(e.what()).empty())
            broken("a catalogue error with an empty message");
    }
}

// The catalogue is read from a file, as the bench reads it: an anonymous
// file in memory, named through /proc.
void readCatalogue(std::string_view text)
{
    static const int fd = [] {
        const int f = memfd_create("mervaxo-catalogue", 0);
        if (f < 0) {
            std::perror("memfd_create");
            std::exit(2);
        }
        return f;
    }();
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (ftruncate(fd, 0) != 0 ||
        pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        std::perror("catalogue file");
        std::exit(2);
    }
    Catalogue boards;
    try {
        ReadBudget budget(kBudget);
        boards = bench::readCatalogueFile(path, budget);
    } catch (const ScenarioError &e) {
        checkMessage(e.what(), path);
        return;
    }
    try {
        bench::checkCatalogue(boards);
    } catch (const ScenarioError &e) {
        checkMessage(e.what(), path);
    }
}

void readCall(const std::string &text)
{
    try {
        const nlohmann::ordered_json call = bench::callFromText(text);
        if (!call.is_number() && call != "init" && call != "cmdline")
            broken("--calls took \"" + text + "\" for a call");
    } catch (const ScenarioError &e) {
        checkMessage(e.what(), kCommandLine);
    }
}

// What the command line prints (help, mistakes) goes nowhere while it is read.
class Silenced {
public:
    Silenced() : out_(std::cout.rdbuf(nullptr)), err_(std::cerr.rdbuf(nullptr)) {}
    ~Silenced()
    {
        std::cout.rdbuf(out_);
        std::cerr.rdbuf(err_);
    }
    Silenced(const Silenced &) = delete;
    Silenced &operator=(const Silenced &) = delete;

private:
    std::streambuf *out_;
    std::streambuf *err_;
};

void readQuick(const std::string &text)
{
    std::vector<std::string> words = {"mervaxo-host", "quick"};
    for (std::size_t start = 0; !text.empty();) {
        const std::size_t end = std::min(text.find('\0', start), text.size());
        words.push_back(text.substr(start, end - start));
        if (end == text.size())
            break;
        start = end + 1;
    }
    std::vector<const char *> argv;
    for (const std::string &w : words)
        argv.push_back(w.c_str());
    bench::CommandLine cl;
    {
        const Silenced quiet;
        cl = bench::parseCommandLine(static_cast<int>(argv.size()), argv.data());
    }
    if (cl.exitNow) {
        if (*cl.exitNow != 0 && *cl.exitNow != 2)
            broken("the command line ended with status " + std::to_string(*cl.exitNow));
        return;
    }
    if (cl.command != bench::CommandLine::Command::Quick)
        broken("a quick command line read as another command");
    ReadBudget budget(std::min(cl.out.readBudget, kBudget));
    bench::Scenario s;
    try {
        s = bench::readQuickScenario(cl.quick);
    } catch (const BadInput &e) {
        checkMessage(e.what(), kCommandLine);
        return;
    } catch (const ScenarioError &e) {
        checkMessage(e.what(), kCommandLine);
        return;
    }
    readValues(s, budget);
}

}  // namespace

void playInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return;
    const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    const std::size_t arraysBefore = host::liveArrays();
    try {
        switch (data[0] % 5) {
        case 0: readScenario(text); break;
        case 1: readOne(text); break;
        case 2: readCatalogue(text); break;
        case 3: readCall(text); break;
        default: readQuick(text); break;
        }
    } catch (const std::exception &e) {
        broken(std::string("a reader threw something other than its own error: ") + e.what());
    } catch (...) {
        broken("a reader threw something other than an exception");
    }
    if (host::liveArrays() != arraysBefore)
        broken(std::to_string(host::liveArrays() - arraysBefore) +
               " arrays left alive by the readers");
}

}  // namespace mervaxo::fuzz
