// Rows of numbers typed out ("[0.1 -0.2 3 ...]") are read straight into their
// doubles: the same values as the same rows read an element at a time (the
// numbers in parentheses), the same messages where a row is not one, and a
// budget charged at least what the reading holds.
#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostbench/expr.hpp"

namespace {

using namespace mervaxo::bench;

struct Read {
    mxClassID cls;
    std::vector<mwSize> dims;
    std::vector<unsigned char> bytes;
    bool operator==(const Read &) const = default;
};

Read readOf(const std::string &text)
{
    mxArray *a = readExpression(text);
    const mwSize *d = mxGetDimensions(a);
    const auto *b = static_cast<const unsigned char *>(mxGetData(a));
    const std::size_t n = mxGetNumberOfElements(a) * mxGetElementSize(a);
    Read r{mxGetClassID(a), std::vector<mwSize>(d, d + mxGetNumberOfDimensions(a)),
           b == nullptr ? std::vector<unsigned char>{} : std::vector<unsigned char>(b, b + n)};
    mxDestroyArray(a);
    return r;
}

std::string failureOf(const std::string &text)
{
    try {
        mxDestroyArray(readExpression(text));
    } catch (const ExprError &e) {
        return describeExprError(e);
    }
    return "";
}

TEST(NumberRows, ReadAsTheirElementsReadOneByOne)
{
    // Each text beside the same with its numbers in parentheses, which are
    // read an element at a time.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[1 2 3]", "[(1) (2) (3)]"},
        {"[1 -2 +3, -0]", "[(1) (-2) (+3), (-0)]"},
        {"[-0 1e400 -1e400 4.9e-324 2.5E-3 .5 5. 1d2]",
         "[(-0) (1e400) (-1e400) (4.9e-324) (2.5E-3) (.5) (5.) (1d2)]"},
        {"[0.1 0.2; 3 4]", "[(0.1) (0.2); (3) (4)]"},
        {"[1 2\n3 4]", "[(1) (2)\n(3) (4)]"},
        {"[1,2,]", "[(1),(2),]"},
        {"[ 7 ]", "[ (7) ]"},
        {"[- 1 2]", "[(- 1) (2)]"},
        {"[1 - 2]", "[(1) - (2)]"},
        {"[1 -2^2]", "[(1) -(2)^2]"},
        {"[1 2]'", "[(1) (2)]'"},
        {"[1 2 3:5]", "[(1) (2) (3):(5)]"},
        {"[1 2 int8(3)]", "[(1) (2) int8(3)]"},
        {"[65 66 'a']", "[(65) (66) 'a']"},
        {"[1 2 true]", "[(1) (2) true]"},
        {"[1 2i 3]", "[(1) (2i) (3)]"},
        {"[1 0x10 3]", "[(1) (0x10) (3)]"},
        {"[1 2; 3 4] * 2", "[(1) (2); (3) (4)] * 2"},
        {"[[1 2] 3]", "[[(1) (2)] (3)]"},
        {"[1 2 ...\n]", ""},  // refused either way, below
    };
    for (const auto &[typed, oneByOne] : cases) {
        if (oneByOne.empty())
            continue;
        EXPECT_EQ(readOf(typed), readOf(oneByOne)) << typed;
    }
}

TEST(NumberRows, ARowThatIsNotOneFailsAsItAlwaysDid)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[1 2 zeros(2)]", "the arrays do not fit together: 1x1 and 2x2 cannot stand side by "
                           "side (their numbers of rows differ) (at column 6)"},
        {"[1 2", "expected ']' to close the '[' at column 1, found the end of the text (at "
                 "column 5)"},
        {"[1 2; 3]", "the arrays do not fit together: 1x2 and 1x1 cannot stand one above the "
                     "other (their numbers of columns differ) (at column 7)"},
        {"[1,,2]", "expected a value before ',' (at column 4)"},
        {"[1 2 3](2)", "indexing with ( ) is for variables only: give the value a name first "
                       "(at column 8)"},
        {"[1 2 % x]", "comments (%) are not supported (at column 6)"},
        {"[1 2 ...\n]", "line continuation (...) is not supported (at column 6)"},
        {"[1 2 'a", "the text that starts here has no closing quote (') (at column 6)"},
        {"[1 2 1.2.3]", "unexpected '.' right after a number (at column 9)"},
    };
    for (const auto &[text, message] : cases)
        EXPECT_EQ(failureOf(text), message) << text;
}

TEST(NumberRows, TheBudgetCoversWhatAListTakes)
{
    std::string list = "[";
    for (int k = 1; k <= 100000; ++k)
        list += std::to_string(k * 0.25) + " ";
    list += "]";
    const std::size_t before = mallinfo2().uordblks;
    ReadBudget budget;
    mxArray *a = readExpression(list, budget);
    const std::size_t held = mallinfo2().uordblks - before;
    ASSERT_EQ(mxGetNumberOfElements(a), 100000u);
    EXPECT_EQ(mxGetPr(a)[99999], 25000.0);
    // The value and the host's array: 16 bytes a number, and the chunks the
    // numbers were gathered in, charged as well; far below a value each.
    EXPECT_GE(budget.used(), held);
    EXPECT_LE(budget.used(), 32u * 100000u);
    mxDestroyArray(a);
    // Under a budget without room for the doubles, the list is refused.
    ReadBudget tight(100000 * 8);
    EXPECT_THROW(mxDestroyArray(readExpression(list, tight)), BudgetExceeded);
}

}  // namespace
