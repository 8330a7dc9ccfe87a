// Texts read again through a memo: each reading a new array bit for bit as a
// fresh reading makes it, the budget charged as a fresh reading charges it,
// and a text read under one workspace never taken for the same text under
// another.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostbench/expr.hpp"
#include "hostbench/lumbrec.hpp"
#include "hostbench/scenario.hpp"
#include "hostbench/scenario_values.hpp"

namespace {

using namespace mervaxo::bench;

// Class, complexity, dimensions and the bytes of both parts.
struct Shape {
    mxClassID cls;
    bool complex;
    std::vector<mwSize> dims;
    std::vector<unsigned char> re, im;
    bool operator==(const Shape &) const = default;
};

Shape shapeOf(const mxArray *a)
{
    Shape s{mxGetClassID(a), mxIsComplex(a), {}, {}, {}};
    const mwSize *d = mxGetDimensions(a);
    s.dims.assign(d, d + mxGetNumberOfDimensions(a));
    const std::size_t bytes = mxGetNumberOfElements(a) * mxGetElementSize(a);
    auto bytesOf = [&](const void *p) {
        const auto *b = static_cast<const unsigned char *>(p);
        return b == nullptr ? std::vector<unsigned char>{}
                            : std::vector<unsigned char>(b, b + bytes);
    };
    s.re = bytesOf(mxGetData(a));
    if (s.complex)
        s.im = bytesOf(mxGetImagData(a));
    return s;
}

// Reads text fresh and returns its shape and what it charged.
std::pair<Shape, std::uint64_t> fresh(const std::string &text, const Workspace *vars = nullptr)
{
    ReadBudget budget;
    mxArray *a = readExpression(text, budget, vars);
    Shape s = shapeOf(a);
    mxDestroyArray(a);
    return {s, budget.used()};
}

TEST(ExpressionMemo, EveryReadingIsAFreshReadingsArrayAndCharge)
{
    ReadBudget setup;
    Workspace vars;
    vars.define("chans", "[3 1 4 1 5]", setup);
    const std::vector<std::string> texts = {
        "0.01", "'lab_board/pci'", "768", "[]", "[1 2]", "0", "-0", "NaN", "[1 -2; 3 4]",
        "int8([100 -200])", "uint64(18446744073709551615)", "single(1+2i)", "[1i 2]",
        "\"a string\"", "''", "true(2)", "1:5", "linspace(0,1,7)", "zeros(2,0,3)",
        "ones(1,200)", "chans(2:end)", "chans'", "0x1u16", "[1e400 -1e400 4.9e-324]"};
    for (const std::string &text : texts) {
        const auto [expected, cost] = fresh(text, &vars);
        ExpressionMemo memo(&vars);
        std::vector<mxArray *> made;
        for (int k = 0; k < 3; ++k) {
            ReadBudget budget;
            mxArray *a = memo.read(text, budget);
            EXPECT_EQ(shapeOf(a), expected) << text << ", reading " << k;
            EXPECT_EQ(budget.used(), cost) << text << ", reading " << k;
            for (mxArray *other : made)
                EXPECT_NE(a, other) << text;
            made.push_back(a);
        }
        // Each array is its own: changing one changes no other reading.
        if (mxGetNumberOfElements(made[0]) > 0 && mxGetData(made[0]) != nullptr) {
            std::memset(mxGetData(made[0]), 0x5A, mxGetElementSize(made[0]));
            ReadBudget budget;
            mxArray *again = memo.read(text, budget);
            EXPECT_EQ(shapeOf(again), expected) << text;
            mxDestroyArray(again);
        }
        for (mxArray *a : made)
            mxDestroyArray(a);
    }
}

TEST(ExpressionMemo, ATextThatNoLongerFitsFailsAsAFreshReadingDoes)
{
    const std::vector<std::string> texts = {"[1 2 3]", "'some text'", "1:20", "zeros(3)"};
    for (const std::string &text : texts) {
        const std::uint64_t cost = fresh(text).second;
        for (const std::uint64_t short_ : {std::uint64_t{1}, cost / 2, cost - 1}) {
            std::string expected;
            try {
                ReadBudget budget(short_);
                mxDestroyArray(readExpression(text, budget));
            } catch (const ExprError &e) {
                expected = describeExprError(e);
            }
            ASSERT_FALSE(expected.empty()) << text;
            ExpressionMemo memo;
            ReadBudget roomy;
            mxDestroyArray(memo.read(text, roomy));
            ReadBudget budget(short_);
            try {
                mxDestroyArray(memo.read(text, budget));
                ADD_FAILURE() << text << " read under " << short_ << " bytes";
            } catch (const BudgetExceeded &e) {
                EXPECT_EQ(describeExprError(e), expected) << text;
            }
        }
    }
}

// A hint finds the text it was set for again, any other text is looked up,
// and a hint another memo set (under other variables) is not used.
TEST(ExpressionMemo, AHintFindsItsTextAndNothingElse)
{
    ReadBudget setup;
    Workspace one, other;
    one.define("x", "1", setup);
    other.define("x", "int8(7)", setup);
    ExpressionMemo memo(&one), otherMemo(&other);
    ExpressionMemo::Hint hint;
    // The texts in turn, each under `one`, and under `other` where marked.
    const std::vector<std::pair<std::string, bool>> reads = {
        {"x", false}, {"x", false}, {"[x 2]", false}, {"x", false}, {"x", true},
        {"x", false}, {"x", true},  {"'t'", false},   {"'t'", false}};
    for (std::size_t k = 0; k < reads.size(); ++k) {
        const auto &[text, underOther] = reads[k];
        const auto [expected, cost] = fresh(text, underOther ? &other : &one);
        ReadBudget budget;
        mxArray *a = (underOther ? otherMemo : memo).read(text, budget, hint);
        EXPECT_EQ(shapeOf(a), expected) << k << ": " << text;
        EXPECT_EQ(budget.used(), cost) << k << ": " << text;
        mxDestroyArray(a);
    }
    // A hint of a memo that is gone finds nothing of a new one.
    {
        ExpressionMemo gone(&other);
        ReadBudget budget;
        mxDestroyArray(gone.read("x", budget, hint));
    }
    ExpressionMemo fresh1(&one);
    ReadBudget budget;
    mxArray *a = fresh1.read("x", budget, hint);
    EXPECT_EQ(mxGetClassID(a), mxDOUBLE_CLASS);
    mxDestroyArray(a);
}

TEST(ExpressionMemo, AModelsBlocksReadTheirOwnVariablesMeaning)
{
    // The same texts in every block; the middle block's own x and n give them
    // another meaning, which neither block around it takes.
    ReadBudget budget;
    const Scenario s = readScenarioText(
        R"j({"variables": {"x": "1", "n": "2"},
            "blocks": [{"parameters": ["x", "zeros(1, n)", "[x n]"]},
                       {"variables": {"x": "int8(7)", "n": "3"},
                        "parameters": ["x", "zeros(1, n)", "[x n]"]},
                       {"parameters": ["x", "zeros(1, n)", "[x n]"]}]})j",
        "s.json", budget);
    const ScenarioValues values(s, Catalogue{}, budget);
    for (const std::size_t b : {0, 2}) {
        EXPECT_EQ(mxGetClassID(values.parameters(b)[0]), mxDOUBLE_CLASS) << b;
        EXPECT_EQ(mxGetScalar(values.parameters(b)[0]), 1.0) << b;
        EXPECT_EQ(mxGetNumberOfElements(values.parameters(b)[1]), 2u) << b;
        EXPECT_EQ(mxGetClassID(values.parameters(b)[2]), mxDOUBLE_CLASS) << b;
    }
    EXPECT_EQ(mxGetClassID(values.parameters(1)[0]), mxINT8_CLASS);
    EXPECT_EQ(mxGetNumberOfElements(values.parameters(1)[1]), 3u);
    EXPECT_EQ(mxGetClassID(values.parameters(1)[2]), mxINT8_CLASS);
    // Every block holds arrays of its own.
    EXPECT_NE(values.parameters(0)[0], values.parameters(2)[0]);
}

}  // namespace
