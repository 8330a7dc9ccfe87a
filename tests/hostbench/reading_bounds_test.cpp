// Reading stays bounded by what is read: JSON however deep, workspaces
// however many variables, messages that do not grow with the input, and
// every refusal naming what it refuses.
#include <malloc.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "hostbench/cli.hpp"
#include "hostbench/commands.hpp"
#include "hostbench/expr.hpp"
#include "hostbench/json_reader.hpp"
#include "hostbench/lumbrec.hpp"
#include "hostbench/quick.hpp"
#include "hostbench/scenario.hpp"
#include "hostbench/scenario_values.hpp"
#include "tests/hostbench/program.hpp"

namespace {

using namespace mervaxo::bench;
using mervaxo::testing::Result;
using mervaxo::testing::runHost;
using mervaxo::testing::tempPath;

// The shift starts from a 64-bit one, so budgets written as multiples of it are computed in 64
// bits too.
constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

// The innermost list counts towards depth even when inner is empty: nested(2) is [[]] and
// nested(2, "1") is [[1]].
std::string nested(std::size_t depth, const std::string &inner = "")
{
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

// The message of the ScenarioError that reading text as a scenario under a
// budget of that size ends in, or "" when it is read.
std::string scenarioFailure(const std::string &text, std::uint64_t budgetBytes)
{
    // One budget serves both steps, so what reading the text has used is no longer there for
    // evaluating the values.
    ReadBudget budget(budgetBytes);
    try {
        const Scenario s = readScenarioText(text, "s.json", budget);
        // Built only for what it may throw: a scenario whose JSON is fine can still be refused
        // when its expressions are read. An exception of another type is not caught and fails the
        // calling test.
        ScenarioValues values(s, Catalogue{}, budget);
    } catch (const ScenarioError &e) {
        return e.what();
    }
    return "";
}

struct JsonCase {
    std::string text;
    // In bytes. The test charges the text to it before parsing, so the document gets only the
    // remainder.
    std::uint64_t budget;
    std::string expected;  // a part of the message; empty: the text is read
};

class JsonReading : public ::testing::TestWithParam<JsonCase> {};

TEST_P(JsonReading, StaysWithinItsBoundsAndNamesThePlace)
{
    const JsonCase &c = GetParam();
    std::string message;
    try {
        ReadBudget budget(c.budget);
        // The text is paid for by its length before the parse begins, so a refusal during the
        // parse comes from what the document itself takes on top of that.
        budget.charge(c.text.size() * kJsonByteCost, 0);
        (void)parseJsonDocument(c.text, "s.json", budget);
        // Reached only when the parse did not throw: a document that was read must not have pushed
        // the budget past its limit.
        EXPECT_LE(budget.used(), budget.limit());
    } catch (const ScenarioError &e) {
        message = e.what();
    }
    // An empty expected part would be found in every message, so the cases that must be read need
    // their own check that nothing was thrown.
    if (c.expected.empty()) {
        EXPECT_EQ(message, "");
    } else {
        // A text that was read although it should be refused leaves message empty, and the search
        // then fails here as well. The output is cut to 400 bytes because a faulty message could
        // be as long as the input.
        EXPECT_NE(message.find(c.expected), std::string::npos) << message.substr(0, 400);
        EXPECT_LT(message.size(), 1000u) << "a message that grows with the input";
    }
}

// Places are JSON Pointers, where ~ is written ~0 and / is written ~1, so the key b~/ appears as
// b~0~1. For the long key the place has 100,001 bytes, a slash and 100,000 letters; 200 are shown
// at each end, which leaves the 99,601 in the middle. 1e400 is refused because a double ends near
// 1.8e308. In the last case the byte \xff is the 17th of the text, hence column 17.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonReading,
    ::testing::Values(
        // Nesting: far deeper than any file is refused with the limit, not
        // read at a cost in the square of its depth.
        JsonCase{nested(30000), 4 * MiB,
                 "s.json: arrays and objects are nested more than 1000 levels deep (the bench "
                 "reads at most 1000)"},
        JsonCase{[] {
                     std::string s;
                     // The objects are never closed, so the depth limit has to be noticed on the
                     // way down; a parser that looked for the end first would report a syntax
                     // error instead.
                     for (int k = 0; k < 100000; ++k)
                         s += "{\"a\":";
                     return s;
                 }(),
                 4 * MiB, "nested more than 1000 levels"},
        JsonCase{nested(1000, "1"), 1 * MiB, ""},
        JsonCase{nested(1001), 1 * MiB, "nested more than 1000 levels"},
        // The document's containers are charged, not only its text: 100,000
        // empty lists in 300 KB of text take more than 4 MiB.
        JsonCase{"[" + [] {
                     std::string s;
                     // Only the first list goes without a comma, which keeps the text valid: 2
                     // bytes, then 99,999 times 3, and the outer brackets make 300,001 bytes.
                     for (int k = 0; k < 100000; ++k)
                         s += k == 0 ? "[]" : ",[]";
                     return s;
                 }() + "]",
                 4 * MiB,
                 "s.json: the JSON text is larger than the reading budget has room for: its "
                 "document would take more than the reading budget of 4 MiB"},
        // The place of a refusal deep in the document.
        JsonCase{R"({"a": [0, {"b~/": [1, 2, {"c": 1, "c": 2}]}]})", MiB,
                 "s.json: /a/1/b~0~1/2/c: the key \"c\" is given twice"},
        JsonCase{R"({"a": [[0], [1, 1e400]]})", MiB, "s.json: /a/1/1: the number 1e400"},
        JsonCase{"{\"" + std::string(100000, 'k') + "\": 1, \"" + std::string(100000, 'k') +
                     "\": 2}",
                 4 * MiB, "s.json: /" + std::string(199, 'k') + "... (99601 bytes) ..." +
                              std::string(200, 'k') + ": the key \"" + std::string(200, 'k') +
                              "\" (the first 200 of 100000 bytes) is given twice"},
        JsonCase{"1e400", MiB, "s.json: the document: the number 1e400"},
        // A byte that is not text is shown by its value.
        JsonCase{"{\"parameters\": [\xff\x01]}", MiB,
                 "not valid JSON: parse error at line 1, column 17: syntax error while parsing "
                 "value - invalid literal; last read: '\"parameters\": [\\xFF'"}));

TEST(JsonReading, DeepNestingIsRefusedInEveryFile)
{
    const std::string deep = tempPath("deep.json");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anything reads it.
    std::ofstream(deep) << "{\"x\": " << nested(5000) << "}";
    const std::string limit = "nested more than 1000 levels deep (the bench reads at most 1000)";
    // A board catalogue, as --boards gives it.
    try {
        ReadBudget budget(16 * MiB);
        (void)readCatalogueFile(deep, budget);
        // Unlike FAIL, this does not leave the test, so the two program runs below still happen
        // and the file is still removed.
        ADD_FAILURE() << "read";
    } catch (const ScenarioError &e) {
        // rfind with position 0 matches only at the start, so the message has to begin with the
        // file's path and not merely contain it.
        EXPECT_EQ(std::string(e.what()).rfind(deep + ": arrays and objects are " + limit, 0), 0u)
            << e.what();
    }
    // The bench itself, for a scenario and for a catalogue.
    const Result run = runHost({"run", deep, "--module", MERVAXO_MODULE});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(deep + ": arrays and objects are " + limit), std::string::npos)
        << run.err;
    // The same file now goes in as a catalogue, so the limit is checked through both commands as
    // well as through the direct call above.
    const Result boards = runHost({"boards", "--boards", deep});
    EXPECT_EQ(boards.status, 2);
    EXPECT_NE(boards.err.find(deep + ": arrays and objects are " + limit), std::string::npos)
        << boards.err;
    std::remove(deep.c_str());
}

TEST(JsonReading, BoardsSuggestsNoOptionItLacks)
{
    // /dev/zero has no end, so a reader that wanted the whole file before checking its size would
    // not come back.
    const Result boards = runHost({"boards", "--boards", "/dev/zero"});
    EXPECT_EQ(boards.status, 2);
    EXPECT_NE(boards.err.find("/dev/zero: the board catalogue is larger than the reading "
                              "budget has room for"),
              std::string::npos)
        << boards.err;
    // Advice to pass an option that this command does not take would mislead, so the option's name
    // must be absent from the whole error output.
    EXPECT_EQ(boards.err.find("--read-budget"), std::string::npos) << boards.err;
    // run has the option and says so.
    const Result run = runHost({"run", "/dev/zero", "--module", MERVAXO_MODULE});
    EXPECT_NE(run.err.find("--read-budget SIZE gives more"), std::string::npos) << run.err;
}

// Only exactly one takes the singular; zero is plural like two.
TEST(SizeText, CountsOneByte)
{
    EXPECT_EQ(ReadBudget::sizeText(1), "1 byte");
    EXPECT_EQ(ReadBudget::sizeText(0), "0 bytes");
    EXPECT_EQ(ReadBudget::sizeText(2), "2 bytes");
}

// n variables, v1 = 1 and each next one the one before plus 1.
std::string chain(std::size_t n)
{
    std::string vars = "{\"v1\": \"1\"";
    // chain(3) gives {"v1": "1", "v2": "v1 + 1", "v3": "v2 + 1"}, so the value of each variable
    // equals its number and every expression needs just the one before it.
    for (std::size_t k = 2; k <= n; ++k)
        vars += ", \"v" + std::to_string(k) + "\": \"v" + std::to_string(k - 1) + " + 1\"";
    return vars + "}";
}

TEST(Workspace, AChainOfAHundredThousandReadsInOrder)
{
    ReadBudget budget;
    const Scenario s = readScenarioText(
        "{\"variables\": " + chain(100000) + ", \"parameters\": [\"v100000\", \"v99999 - v1\"]}",
        "s.json", budget);
    const ScenarioValues values(s, Catalogue{}, budget);
    // v100000 is 100000, and v99999 - v1 is 99999 - 1 = 99998. A link that was skipped or read out
    // of order would change these or end in an unknown name.
    EXPECT_EQ(mxGetScalar(values.parameters()[0]), 100000.0);
    EXPECT_EQ(mxGetScalar(values.parameters()[1]), 99998.0);
    EXPECT_EQ(values.variables().size(), 100000u);
}

TEST(Workspace, EachNewNameIsChargedToTheBudget)
{
    // 20,000 names of empty values: the values take nothing, their entries do.
    std::string vars = "{";
    for (int k = 0; k < 20000; ++k)
        vars += (k > 0 ? ", \"" : "\"") + std::string("v") + std::to_string(k) + "\": \"[]\"";
    vars += "}";
    const std::string text = "{\"variables\": " + vars + ", \"parameters\": []}";
    // Beyond the charge for the text this leaves 2 MiB, about 104 bytes for each of the 20,000
    // variables, which must not be enough. The last check adds 4 MiB, about 314 bytes each, which
    // must be.
    const std::uint64_t room = text.size() * kJsonByteCost + 2 * MiB;
    const std::string m = scenarioFailure(text, room);
    // The place has to be a variable's: a refusal while the JSON was still being parsed would also
    // mention the budget but would not show that names are charged.
    EXPECT_NE(m.find("s.json: /variables/v"), std::string::npos) << m;
    EXPECT_NE(m.find("reading budget of"), std::string::npos) << m;
    EXPECT_EQ(scenarioFailure(text, room + 4 * MiB), "");
}

TEST(Workspace, ARedefinitionReplacesTheValue)
{
    ReadBudget budget;
    Workspace w;
    w.define("x", "1", budget);
    w.define("y", "x + 1", budget);
    // An expression is evaluated when it is defined: y became 2 from the first x, so x is now 20,
    // and y stays 2 instead of following the new x.
    w.define("x", "y * 10", budget);
    mxArray *a = readExpression("[x y]", budget, &w);
    EXPECT_EQ(mxGetPr(a)[0], 20.0);
    EXPECT_EQ(mxGetPr(a)[1], 2.0);
    // The array returned by readExpression belongs to the caller.
    mxDestroyArray(a);
    // Redefining x keeps its first position and adds no second entry.
    EXPECT_EQ(w.names(), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(w.size(), 2u);
}

TEST(Workspace, AModelsVariablesAreReadOnceForAllItsBlocks)
{
    // 300 blocks, each with a variable of its own, over a model variable of
    // 10^5 elements (800 KB): read once, the model's values fit a budget
    // that reading them again for every block would exceed four times over.
    std::string blocks;
    // Each block's own variable holds the block's number, so block 299 must give 299 below; values
    // mixed up between blocks would show.
    for (int b = 0; b < 300; ++b)
        blocks += std::string(b > 0 ? ", " : "") + "{\"path\": \"m/b" + std::to_string(b) +
                  "\", \"variables\": {\"own\": \"" + std::to_string(b) +
                  "\"}, \"parameters\": [\"own\"]}";
    const std::string text =
        "{\"variables\": {\"big\": \"zeros(1, 1e5)\"}, \"blocks\": [" + blocks + "]}";
    ReadBudget budget(64 * MiB);
    const Scenario s = readScenarioText(text, "s.json", budget);
    const ScenarioValues values(s, Catalogue{}, budget);
    EXPECT_EQ(mxGetScalar(values.parameters(0)[0]), 0.0);
    EXPECT_EQ(mxGetScalar(values.parameters(299)[0]), 299.0);
    // One copy of big is 800,000 bytes, so 16 MiB leaves ample room for a single reading, while
    // 300 readings would take 240,000,000 bytes for the elements alone.
    EXPECT_LT(budget.used(), 16 * MiB);
}

TEST(Workspace, ABlocksVariablesStandOverTheModels)
{
    ReadBudget budget;
    const Scenario s = readScenarioText(
        R"({"variables": {"a": "1", "b": "a + 1"},
            "blocks": [{"variables": {"a": "10", "c": "a + b"}, "parameters": ["[a b c]"]},
                       {"parameters": ["[a b]"]}]})",
        "s.json", budget);
    const ScenarioValues values(s, Catalogue{}, budget);
    const double *own = mxGetPr(values.parameters(0)[0]);
    // b is 2, not 11: the model's variables were evaluated with the model's a = 1, and the block's
    // a = 10 does not recompute them. c is the block's own and sees both, 10 + 2 = 12.
    EXPECT_EQ(std::vector<double>(own, own + 3), (std::vector<double>{10, 2, 12}));
    const double *model = mxGetPr(values.parameters(1)[0]);
    // The first block's a must not leak into the second, which defines nothing and sees the
    // model's values.
    EXPECT_EQ(std::vector<double>(model, model + 2), (std::vector<double>{1, 2}));
    // An unknown name in a block names the model's variables and its own.
    const std::string m = scenarioFailure(
        R"({"variables": {"a": "1"}, "blocks": [{"variables": {"a": "2", "c": "3"},
            "parameters": ["q"]}]})",
        16 * MiB);
    // a is defined in the model and in the block but is listed once, followed by the block's c.
    EXPECT_NE(m.find("unknown name 'q'; the variables are a, c (at column 1)"),
              std::string::npos)
        << m;
}

struct UnknownCase {
    // How many variables to define, named chan0 upwards, each with the value 1.
    std::size_t variables;
    std::string name;
    // The whole message, not a part of it, so the wording around the count is fixed too.
    std::string expected;
};

class UnknownName : public ::testing::TestWithParam<UnknownCase> {};

TEST_P(UnknownName, NamesAFewNearestAndTheCount)
{
    const UnknownCase &c = GetParam();
    ReadBudget budget;
    Workspace w;
    for (std::size_t k = 0; k < c.variables; ++k)
        w.define("chan" + std::to_string(k), "1", budget);
    try {
        mxDestroyArray(readExpression(c.name, budget, &w));
        // Reached when the name was read after all; the array has been destroyed by then.
        FAIL() << "read";
    } catch (const ExprError &e) {
        EXPECT_EQ(std::string(e.what()), c.expected);
    }
}

// The change from listing to counting lies between 8 and 9 variables. chan12345x is one edit from
// chan12345 and two from chan10345 and chan11345; for chan all nine names are equally near, and
// the first three are given. A name near nothing gets no suggestion.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnknownName,
    ::testing::Values(
        UnknownCase{20000, "chan12345x",
                    "unknown name 'chan12345x' (did you mean 'chan12345', 'chan10345' or "
                    "'chan11345'?); there are 20000 variables"},
        UnknownCase{20000, "nothing_like_any",
                    "unknown name 'nothing_like_any'; there are 20000 variables"},
        UnknownCase{9, "chan", "unknown name 'chan' (did you mean 'chan0', 'chan1' or "
                               "'chan2'?); there are 9 variables"},
        // A few are still listed whole.
        UnknownCase{8, "q", "unknown name 'q'; the variables are chan0, chan1, chan2, chan3, "
                            "chan4, chan5, chan6, chan7"},
        UnknownCase{1, "q", "unknown name 'q'; the one variable is chan0"},
        UnknownCase{0, "q", "unknown name 'q'; there are no variables"}));

// Each string has the form given after --var or --set, and the order of vars is the order of
// definition.
QuickOptions quickWith(std::vector<std::string> vars, std::vector<std::string> sets)
{
    QuickOptions q;
    q.vars = std::move(vars);
    q.sets = std::move(sets);
    return q;
}

TEST(QuickVariables, ADefinitionAgainTakesItsNewValueInOrder)
{
    struct Case {
        std::vector<std::string> vars;
        double channels;
    };
    // In the third case x is 1, y becomes 1 * 10 = 10, and the second x reads the old one: 10 + 1
    // = 11. The last case defines x from a name given before it, without any redefinition.
    for (const Case &c : {Case{{"x=1", "x=x+1"}, 2}, Case{{"x=1", "y=2", "x=3"}, 3},
                          Case{{"x=1", "y=x*10", "x=y+x"}, 11}, Case{{"y=5", "x=y"}, 5}}) {
        // The number before = is a zero-based key, so 4=x fills the value read back as
        // parameters()[4].
        const Scenario s = readQuickScenario(quickWith(c.vars, {"4=x"}));
        ReadBudget budget;
        const ScenarioValues values(s, Catalogue{}, budget);
        EXPECT_EQ(mxGetScalar(values.parameters()[4]), c.channels) << c.vars.back();
    }
}

TEST(QuickVariables, PrintScenarioWritesThemFaithfullyOrRefusesNamingTheVariable)
{
    std::string text;
    (void)readQuickScenario(quickWith({"y=2", "x=y", "b=x"}, {}), &text);
    // ordered_json keeps the keys as written; plain json would sort them and hide a change in the
    // order of definition.
    const auto doc = nlohmann::ordered_json::parse(text);
    EXPECT_EQ(doc["variables"].dump(), R"({"y":"2","x":"y","b":"x"})");

    try {
        (void)readQuickScenario(quickWith({"x=1", "y=2", "x=3"}, {}), &text);
        // A JSON object with x twice would be refused when read back, so writing one has to fail
        // here.
        FAIL() << "written";
    } catch (const BadInput &e) {
        EXPECT_EQ(std::string(e.what()),
                  "(command line): --var x=3: x is defined again (--var x=1 before it); a "
                  "scenario file defines each variable once, so these definitions cannot be "
                  "written as one: give the new value a name of its own");
    }
}

TEST(QuickVariables, EachDefinitionIsChecked)
{
    // The first of two definitions of a name is checked as the second is.
    try {
        (void)readQuickScenario(quickWith({"x=\xff", "x=1"}, {}));
        FAIL() << "read";
    } catch (const ScenarioError &e) {
        // The byte \xff cannot occur in UTF-8. The definition holding it is replaced by x=1, so an
        // implementation that checked only the final value of x would miss it.
        EXPECT_NE(std::string(e.what()).find("(command line): /variables/x: not valid UTF-8"),
                  std::string::npos)
            << e.what();
    }
}

TEST(QuickVariables, OnTheCommandLine)
{
    // Exit status 0 shows that the redefinition also passes the real argument parser and the
    // module's run, not only the functions called directly above.
    const Result played = runHost({"quick", "--var", "x=1", "--var", "x=x+1", "--set", "5=x",
                                   "--module", MERVAXO_MODULE});
    EXPECT_EQ(played.status, 0) << played.err;
    const Result keyword = runHost({"eval", "1", "--var", "end=7"});
    EXPECT_EQ(keyword.status, 2);
    EXPECT_NE(keyword.err.find("--var end=7: end is a keyword of the language and cannot name "
                               "a variable"),
              std::string::npos)
        << keyword.err;
}

TEST(Tunes, OnABlockWithoutParametersSaySo)
{
    // Tune keys count from zero and parameters from one, which is why key 0 is reported as
    // parameter 1.
    const std::string m =
        scenarioFailure(R"({"parameters": [], "calls": [{"flag": 118, "tune": {"0": "1"}}]})", MiB);
    EXPECT_NE(m.find("s.json: /calls/0/tune/0: there is no dialog parameter 1 (SampleTime, key "
                     "0): the block has no dialog parameters"),
              std::string::npos)
        << m;
}

TEST(CommandLine, ReadingManyKeepsNothingOfEach)
{
    // A process that reads many command lines (the fuzzer does) holds no
    // more for the ten-thousandth than for the first thousand.
    const char *const words[] = {"mervaxo-host", "quick", "--var", "x=1", "--set", "4=x",
                                 "--calls", "init,117", "0.01", "'a'", "1", "[]", "2", "0",
                                 "[]", "[]"};
    // The list has no terminating null pointer, so the count alone tells the parser where it ends.
    const int n = static_cast<int>(std::size(words));
    // uordblks is the number of bytes glibc's malloc has handed out and not got back.
    const auto inUse = [] { return mallinfo2().uordblks; };
    // The first thousand let whatever is allocated once, such as caches and static tables, settle
    // before the baseline is taken.
    for (int k = 0; k < 1000; ++k)
        (void)parseCommandLine(n, words);
    const std::size_t after1000 = inUse();
    for (int k = 0; k < 10000; ++k)
        (void)parseCommandLine(n, words);
    // 512 KiB over 10,000 command lines is about 52 bytes each, so even a small block kept per
    // line fails: 64 bytes each would be 640,000. The allowance is added to the baseline because
    // the unsigned difference would wrap if use had gone down.
    EXPECT_LT(inUse(), after1000 + 512 * 1024);
}

}  // namespace
