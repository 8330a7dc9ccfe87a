// lumbrec, the host's driver query: the answer's shape for each kind of
// catalogue entry, and a clear failure for every question it cannot answer.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostbench/expr.hpp"
#include "hostbench/lumbrec.hpp"

namespace {

using namespace mervaxo::bench;

struct Destroy {
    void operator()(mxArray *a) const { mxDestroyArray(a); }
};
using Array = std::unique_ptr<mxArray, Destroy>;

Array expr(const char *text) { return Array(readExpression(text)); }

Catalogue boards()
{
    Catalogue c;
    c["lab_board/pci"] = Board{"8", "t", {}};
    c["odd/one"] = Board{"8.9", "t", {}};
    c["nan/board"] = Board{"NaN", "t", {}};
    c["ai/only"] = Board{std::nullopt, "t", {}};
    return c;
}

HostFunctionResult ask(const std::vector<const mxArray *> &in)
{
    return lumbrec(boards(), static_cast<int>(in.size()), in.data());
}

TEST(Lumbrec, AnswersTheCountAsOtherOutputsSize)
{
    Array request = expr("'GetIOCaps'");
    struct Case {
        const char *name;
        double size;
    };
    for (const Case &c : {Case{"'lab_board/pci'", 8.0}, Case{"'odd/one'", 8.9},
                          Case{"'nan/board'", NAN}}) {
        Array name = expr(c.name);
        HostFunctionResult r = ask({request.get(), name.get()});
        ASSERT_TRUE(r.failure.empty()) << r.failure;
        Array caps(r.value);
        ASSERT_TRUE(mxIsStruct(caps.get()));
        EXPECT_EQ(mxGetNumberOfElements(caps.get()), 1u);
        const mxArray *outputs = mxGetField(caps.get(), 0, "OtherOutputs");
        ASSERT_NE(outputs, nullptr) << c.name;
        ASSERT_TRUE(mxIsStruct(outputs));
        const mxArray *size = mxGetField(outputs, 0, "Size");
        ASSERT_NE(size, nullptr);
        EXPECT_TRUE(mxIsDouble(size));
        EXPECT_EQ(mxGetNumberOfElements(size), 1u);
        if (std::isnan(c.size))
            EXPECT_TRUE(std::isnan(mxGetScalar(size)));
        else
            EXPECT_EQ(mxGetScalar(size), c.size);
    }
}

TEST(Lumbrec, ABoardWithoutACountAnswersWithoutOtherOutputs)
{
    Array request = expr("'GetIOCaps'");
    Array name = expr("'ai/only'");
    HostFunctionResult r = ask({request.get(), name.get()});
    ASSERT_TRUE(r.failure.empty()) << r.failure;
    Array caps(r.value);
    EXPECT_EQ(mxGetField(caps.get(), 0, "OtherOutputs"), nullptr);
    const mxArray *named = mxGetField(caps.get(), 0, "Name");
    ASSERT_NE(named, nullptr);
    char text[32];
    mxGetString(named, text, sizeof text);
    EXPECT_STREQ(text, "ai/only");
}

// A request or a board name is read as the host reads text: up to its
// first NUL, any character through the host's UTF-8 (an ASCII name and one
// with other characters alike).
TEST(Lumbrec, ReadsItsTextsAsTheHostDoes)
{
    Catalogue c = boards();
    c["caf\xc3\xa9/pci"] = Board{"3", "t", {}};
    c["\xe6\x9d\xbf/1"] = Board{"4", "t", {}};
    struct Case {
        const char *request;
        const char *name;
        double size;  // 0: refused
    };
    for (const Case &k : {Case{"'GetIOCaps'", "'lab_board/pci'", 8},
                          Case{"['GetIOCaps' 0 'x']", "'lab_board/pci'", 8},
                          Case{"['GetIOCaps' 0]", "['lab_board/pci' 0 'z']", 8},
                          Case{"['GetIOCap' 0 's']", "'lab_board/pci'", 0},
                          Case{"'GetIOCaps'", "['caf' 233 '/pci']", 3},
                          Case{"'GetIOCaps'", "[26495 '/1']", 4},
                          Case{"'GetIOCaps'", "['caf' 233 '/pci' 0 'q']", 3},
                          Case{"'GetIOCaps'", "['cafe/pci']", 0}}) {
        Array request = expr(k.request);
        Array name = expr(k.name);
        const mxArray *in[] = {request.get(), name.get()};
        HostFunctionResult r = lumbrec(c, 2, in);
        Array caps(r.value);
        if (k.size == 0) {
            EXPECT_EQ(caps, nullptr) << k.request << " " << k.name;
            EXPECT_FALSE(r.failure.empty());
            continue;
        }
        ASSERT_NE(caps, nullptr) << k.request << " " << k.name << ": " << r.failure;
        const mxArray *outputs = mxGetField(caps.get(), 0, "OtherOutputs");
        ASSERT_NE(outputs, nullptr);
        EXPECT_EQ(mxGetScalar(mxGetField(outputs, 0, "Size")), k.size) << k.name;
    }
}

struct Refusal {
    std::vector<const char *> in;  // expressions; empty for no arguments
    const char *message;
};

void PrintTo(const Refusal &r, std::ostream *os)
{
    for (const char *t : r.in)
        *os << t << " ";
}

class LumbrecFails : public ::testing::TestWithParam<Refusal> {};

TEST_P(LumbrecFails, WithAMessageNamingWhatIsWrong)
{
    std::vector<Array> arrays;
    std::vector<const mxArray *> in;
    for (const char *t : GetParam().in) {
        arrays.push_back(expr(t));
        in.push_back(arrays.back().get());
    }
    HostFunctionResult r = ask(in);
    EXPECT_EQ(r.value, nullptr);
    EXPECT_EQ(r.failure, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Questions, LumbrecFails,
    ::testing::Values(
        Refusal{{"'GetIOCaps'", "'ghost/pci'"}, "lumbrec: unknown board 'ghost/pci'"},
        Refusal{{"'GetIOCaps'", "'LAB_BOARD/PCI'"},
                "lumbrec: unknown board 'LAB_BOARD/PCI' (did you mean 'lab_board/pci'?)"},
        Refusal{{"'GetIOCaps'", "'lab_bard/pci'"},
                "lumbrec: unknown board 'lab_bard/pci' (did you mean 'lab_board/pci'?)"},
        Refusal{{"'GetIOCaps'", "''"}, "lumbrec: unknown board ''"},
        Refusal{{"'GetIOCaps'", "[]"}, "lumbrec: the board name must be text, not a 0x0 double array"},
        Refusal{{"'GetIOCaps'", "768"}, "lumbrec: the board name must be text, not a 1x1 double array"},
        Refusal{{"'GetIOCaps'", "['ab'; 'cd']"},
                "lumbrec: the board name must be one row of text, not a 2x2 char array"},
        Refusal{{"'GetIOCaps'"}, "lumbrec: GetIOCaps needs the board name as its second argument"},
        Refusal{{"'GetIOCaps'", "'lab_board/pci'", "1"},
                "lumbrec: GetIOCaps takes the board name only, but 3 arguments were given"},
        Refusal{{"'GetCaps'", "'lab_board/pci'"},
                "lumbrec: unknown request 'GetCaps'; the only request is 'GetIOCaps'"},
        Refusal{{"7", "'lab_board/pci'"},
                "lumbrec: the request must be text such as 'GetIOCaps', not a 1x1 double array"},
        Refusal{{}, "lumbrec: no request given; call it as lumbrec('GetIOCaps', board name)"}));

// The names a "did you mean" offers: near ones only, nearest first, at most
// three and at most one edit further than the nearest, ties in name order.
TEST(NearestNames, OffersOnlyNamesWithinReach)
{
    const std::vector<std::string> known = {"lab_board/isa", "lab_board/pci", "quill_io/usb1",
                                            "tarn_daq/pcie32", "relay_board/isa"};
    struct Case {
        std::string name;
        std::vector<std::string> offered;
    };
    for (const Case &c : {
             Case{"lab_board/pcx", {"lab_board/pci"}},
             Case{"lab_board/xxx", {"lab_board/isa", "lab_board/pci"}},
             Case{"LAB_BOARD/ISA", {"lab_board/isa"}},
             Case{"quill_io/usb", {"quill_io/usb1"}},
             Case{"ghost_board/pci", {"lab_board/pci"}},
             Case{"xyz", {}},  // a short name reaches 2 edits only
             Case{"", {}},
             Case{"tarn_daq/pcie32/extra/parts", {}},
         })
        EXPECT_EQ(nearestNames(c.name, known), c.offered) << c.name;

    EXPECT_EQ(nearestNames("ab", {"ad", "ac", "ab1", "zz", "ae"}),
              (std::vector<std::string>{"ab1", "ac", "ad"}));
    EXPECT_EQ(didYouMean({}), "");
    EXPECT_EQ(didYouMean({"a"}), " (did you mean 'a'?)");
    EXPECT_EQ(didYouMean({"a", "b", "c"}), " (did you mean 'a', 'b' or 'c'?)");
}

}  // namespace
