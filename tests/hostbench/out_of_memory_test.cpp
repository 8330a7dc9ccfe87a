// Reading on a machine that has less memory than the reading budget allows:
// every failed allocation is told in the bench's words, naming the file and
// what was being read, and nothing is left behind. The program's own
// allocation functions fail every request from a chosen size on
// (tests/support/refused_allocations.hpp).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "host/embedded/embedded_host.hpp"
#include "hostbench/expr.hpp"
#include "hostbench/lumbrec.hpp"
#include "hostbench/scenario.hpp"
#include "hostbench/scenario_values.hpp"
#include "tests/hostbench/program.hpp"
#include "tests/support/refused_allocations.hpp"

namespace {

using namespace mervaxo::bench;
using mervaxo::testing::tempPath;

constexpr std::uint64_t kBudget = std::uint64_t{1} << 30;
constexpr std::size_t kMachine = std::size_t{1} << 20;  // the largest block it gives

// Allocations from kMachine on fail while one lives.
struct SmallMachine {
    SmallMachine() { mervaxo::testing::refusedFrom = kMachine; }
    ~SmallMachine() { mervaxo::testing::refusedFrom = SIZE_MAX; }
};

enum class Source { File, Text, Catalogue };

struct Case {
    Source source;
    std::string text;
    std::string expected;  // the message, FILE standing for the file's name
};

class OutOfMemory : public ::testing::TestWithParam<Case> {};

TEST_P(OutOfMemory, IsToldWithTheFileAndWhatWasRead)
{
    const Case &c = GetParam();
    const std::string file = c.source == Source::Text ? "s.json" : tempPath("big.json");
    if (c.source != Source::Text)
        std::ofstream(file) << c.text;
    std::string message;
    const std::size_t arraysBefore = mervaxo::host::liveArrays();
    {
        const SmallMachine small;
        ReadBudget budget(kBudget);
        try {
            if (c.source == Source::Catalogue) {
                (void)readCatalogueFile(file, budget);
            } else {
                const Scenario s = c.source == Source::File ? readScenarioFile(file, budget)
                                                            : readScenarioText(c.text, file, budget);
                const ScenarioValues values(s, Catalogue{}, budget);
            }
        } catch (const ScenarioError &e) {
            message = e.what();
        }
    }
    EXPECT_EQ(mervaxo::host::liveArrays(), arraysBefore);
    std::string expected = c.expected;
    expected.replace(expected.find("FILE"), 4, file);
    EXPECT_EQ(message, expected);
    if (c.source != Source::Text)
        std::remove(file.c_str());
}

const std::string kLong(2 * kMachine, 'x');
// (A filled array or a range alone is written straight into the host's
// array, or kept as a writer of its elements while a variable: the values
// below are joined with another element so that the reading makes them.)

INSTANTIATE_TEST_SUITE_P(
    Cases, OutOfMemory,
    ::testing::Values(
        Case{Source::File, "{\"name\": \"" + kLong + "\", \"parameters\": []}",
             "FILE: the machine has no memory left for reading the scenario (within the "
             "reading budget of 1 GiB)"},
        Case{Source::Text, "{\"name\": \"" + kLong + "\", \"parameters\": []}",
             "FILE: the machine has no memory left for reading its JSON text (within the "
             "reading budget of 1 GiB)"},
        Case{Source::Catalogue, "{\"b\": {\"OtherOutputs\": \"" + kLong + "\"}}",
             "FILE: the machine has no memory left for reading the board catalogue (within "
             "the reading budget of 1 GiB)"},
        Case{Source::Text, R"j({"variables": {"big": "[zeros(1, 1e6), 1]"}, "parameters": []})j",
             "FILE: /variables/big: cannot read variable big \"[zeros(1, 1e6), 1]\": the machine has "
             "no memory left for the value (within the reading budget of 1 GiB) (at column 1)"},
        Case{Source::Text,
             R"j({"variables": {"n": "1"}, "blocks": [{"variables": {"big": "[ones(1e6, 1); 1]"},
                 "parameters": []}]})j",
             "FILE: /blocks/0/variables/big: cannot read variable big \"[ones(1e6, 1); 1]\": the "
             "machine has no memory left for the value (within the reading budget of 1 GiB) (at "
             "column 1)"},
        Case{Source::Text, R"j({"parameters": ["1", "[zeros(1e6, 1); 1]"]})j",
             "FILE: /parameters/1: cannot read dialog parameter 2 (DrvName) \"[zeros(1e6, 1); 1]\": "
             "the machine has no memory left for the value (within the reading budget of 1 "
             "GiB) (at column 1)"}));

}  // namespace
