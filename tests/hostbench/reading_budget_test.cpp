// The reading budget: one allowance for reading a whole scenario (its file,
// every value, tune and board count), a clear refusal naming the file, the
// key and the budget when it is used up, and files read without bound
// refused before they are read whole.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostbench/expr.hpp"
#include "hostbench/lumbrec.hpp"
#include "hostbench/scenario.hpp"
#include "hostbench/scenario_values.hpp"

namespace {

using namespace mervaxo::bench;

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

std::string readFailure(const std::string &scenario, std::uint64_t budgetBytes,
                        const Catalogue &boards = {})
{
    ReadBudget budget(budgetBytes);
    try {
        const Scenario s = readScenarioText(scenario, "s.json", budget);
        ScenarioValues values(s, boards, budget);
    } catch (const ScenarioError &e) {
        return e.what();
    }
    return "";
}

TEST(ReadingBudget, TenMillionChannelsFitTheDefault)
{
    ReadBudget budget;
    const Scenario s = readScenarioText(
        R"({"parameters": ["0.01", "'lab_board/pci'", "768", "[]", "[1:1e7]", "0", "[]", "[]"],
            "calls": ["init", {"flag": 118, "tune": {"4": "[1:1e7]"}}]})",
        "s.json", budget);
    ScenarioValues values(s, Catalogue{}, budget);
    const mxArray *channels = values.parameters()[4];
    ASSERT_EQ(mxGetNumberOfElements(channels), 10000000u);
    EXPECT_EQ(mxGetPr(channels)[9999999], 1e7);
    EXPECT_LT(budget.used(), budget.limit());
}

TEST(ReadingBudget, IsOneForTheWholeScenario)
{
    // Each value alone fits in 40 MiB (zeros(1024) is 8 MiB, and as much
    // again as a host array); together they do not.
    const std::string scenario =
        R"j({"parameters": ["zeros(1024)", "zeros(1024)"],
            "calls": [{"flag": 118, "tune": {"1": "zeros(1024)"}}]})j";
    const std::string m = readFailure(scenario, 40 * MiB);
    EXPECT_NE(m.find("s.json: /calls/0/tune/1: cannot read the new value of dialog parameter 2 "
                     "(DrvName, key 1) \"zeros(1024)\""),
              std::string::npos)
        << m;
    EXPECT_NE(m.find("reading budget of 40 MiB"), std::string::npos) << m;
    EXPECT_NE(m.find("--read-budget"), std::string::npos) << m;
    EXPECT_EQ(readFailure(scenario, 64 * MiB), "");
}

TEST(ReadingBudget, IsSpentOnlyUpToWhatItAllows)
{
    // Terms that each fit but together do not: the refusal comes at the
    // term that would go past the budget, before it is made.
    std::string many = "[";
    for (int k = 0; k < 40; ++k)
        many += "zeros(2048) ";
    many += "]";
    ReadBudget budget(64 * MiB);
    try {
        mxDestroyArray(readExpression(many, budget));
        FAIL() << "read";
    } catch (const BudgetExceeded &e) {
        EXPECT_NE(std::string(e.what()).find("reading budget of 64 MiB"), std::string::npos);
    }
    EXPECT_LE(budget.used(), budget.limit());

    // So is work that makes nothing new: a long sum of large terms.
    std::string sum = "zeros(2048)";
    for (int k = 0; k < 40; ++k)
        sum += " + zeros(2048)";
    ReadBudget second(64 * MiB);
    EXPECT_THROW(mxDestroyArray(readExpression(sum, second)), BudgetExceeded);
}

TEST(ReadingBudget, TextCountsToo)
{
    const std::string text = "'" + std::string(8 * MiB, 'x') + "'";
    ReadBudget budget(16 * MiB);
    EXPECT_THROW(mxDestroyArray(readExpression(text, budget)), BudgetExceeded);
}

TEST(ReadingBudget, CoversBoardCounts)
{
    Catalogue boards;
    boards["big/board"] = Board{"zeros(2048)", "boards.json: /big~1board/OtherOutputs", ""};
    const std::string m = readFailure(R"({"parameters": []})", 16 * MiB, boards);
    EXPECT_NE(m.find("boards.json: /big~1board/OtherOutputs: cannot read the count of board "
                     "'big/board'"),
              std::string::npos)
        << m;
    EXPECT_NE(m.find("reading budget of 16 MiB"), std::string::npos) << m;
}

TEST(ReadingBudget, BoardCountsAreReadOnceNotAtEveryQuery)
{
    Catalogue boards;
    boards["lab_board/pci"] = Board{"ones(1, 8) * 2", "t", ""};
    ReadBudget budget;
    const BoardCounts counts(boards, budget);
    const std::uint64_t afterReading = budget.used();
    mxArray *in[2] = {mxCreateString("GetIOCaps"), mxCreateString("lab_board/pci")};
    for (int k = 0; k < 3; ++k) {
        HostFunctionResult r = lumbrec(counts, 2, in);
        ASSERT_TRUE(r.failure.empty()) << r.failure;
        const mxArray *size = mxGetField(mxGetField(r.value, 0, "OtherOutputs"), 0, "Size");
        ASSERT_EQ(mxGetNumberOfElements(size), 8u);
        EXPECT_EQ(mxGetPr(size)[7], 2.0);
        mxDestroyArray(r.value);
    }
    EXPECT_EQ(budget.used(), afterReading);
    mxDestroyArray(in[0]);
    mxDestroyArray(in[1]);
}

// A file of this process's own.
std::string tempFile(const std::string &name, const std::string &text)
{
    const std::string path =
        ::testing::TempDir() + "mervaxo_budget_" + std::to_string(getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(ReadingBudget, FilesAreReadWithinIt)
{
    struct Case {
        std::string path;
        std::string message;
    };
    const std::string big = tempFile("big.json", R"({"parameters": [], "name": ")" +
                                                     std::string(MiB, 'x') + "\"}");
    for (const Case &c :
         {Case{"/dev/zero", "/dev/zero: the scenario is larger than the reading budget has room "
                            "for (1 MiB of JSON text within a budget of 8 MiB"},
          Case{big, ": the scenario is larger than the reading budget has room for"},
          Case{::testing::TempDir(), ": is a folder, not a scenario file"}}) {
        ReadBudget budget(8 * MiB);
        try {
            (void)readScenarioFile(c.path, budget);
            ADD_FAILURE() << c.path << " was read";
        } catch (const ScenarioError &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // The same file within a budget that has room for it.
    ReadBudget enough(16 * MiB);
    EXPECT_EQ(readScenarioFile(big, enough).name.size(), MiB);
    std::remove(big.c_str());
}

// An empty array may have a dimension far beyond any count of elements
// (zeros(0, 1e12)). Nothing in it is walked: transposing, stacking and tiling
// it end at once with the dimensions the language gives, and a subscript that
// would list every place along such a dimension is refused by the budget
// rather than wrapped round to nothing.
TEST(ReadingBudget, EmptyArraysWithHugeDimensionsAreNotWalked)
{
    struct Case {
        const char *text;
        std::vector<std::size_t> dims;
    };
    constexpr std::size_t T = 1000000000000;
    for (const Case &c : {Case{"zeros(0,1e12).'", {T, 0}},
                          Case{"complex(zeros(0,1e12))'", {T, 0}},
                          Case{"[zeros(0,1e12); zeros(0,1e12)]", {0, T}},
                          Case{"cat(1, zeros(0,1e12), ones(0,1e12))", {0, T}},
                          Case{"repmat(zeros(0,1e12), 2, 2)", {0, 2 * T}}}) {
        ReadBudget budget;
        mxArray *a = readExpression(c.text, budget);
        const mwSize *d = mxGetDimensions(a);
        EXPECT_EQ((std::vector<std::size_t>(d, d + mxGetNumberOfDimensions(a))), c.dims)
            << c.text;
        mxDestroyArray(a);
    }
    ReadBudget budget;
    Workspace vars;
    vars.define("x", "zeros(0, 1e39)", budget);
    try {
        mxDestroyArray(readExpression("x(:,:)", budget, &vars));
        ADD_FAILURE() << "x(:,:) was read";
    } catch (const BudgetExceeded &e) {
        EXPECT_NE(std::string(e.what()).find("more than the reading budget"), std::string::npos)
            << e.what();
    }
}

// A list of sizes or counts given as one array is charged for what reading
// it makes (its values, their places, the dimension list), not only for the
// array: true(true(700)) is 490,000 bytes of logical array but lists 490,000
// sizes, and a list of four million took 100 MB under a budget of 4 MiB.
TEST(ReadingBudget, ChargesTheListsOfSizesItReads)
{
    struct Case {
        const char *text;
        bool fits;  // under 4 MiB
    };
    for (const Case &c : {Case{"true(true(700))", false},
                          Case{"zeros(ones(1, 200000))", false},
                          Case{"repmat(1, true(1, 200000))", false},
                          Case{"reshape(1, true(1, 200000))", false},
                          Case{"true(true(100))", true},
                          Case{"zeros([2 3 4], 'int8')", true},
                          Case{"repmat(1, [2 3 1 1])", true},
                          Case{"reshape(1:6, [3 2 1])", true}}) {
        ReadBudget budget(4 * MiB);
        try {
            mxDestroyArray(readExpression(c.text, budget));
            EXPECT_TRUE(c.fits) << c.text << " was read";
        } catch (const BudgetExceeded &e) {
            EXPECT_FALSE(c.fits) << c.text << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find("more than the reading budget"),
                      std::string::npos)
                << e.what();
        }
    }
}

}  // namespace
