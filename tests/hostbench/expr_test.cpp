// The MATLAB expression reader: what each literal reads as (class, shape,
// complexity, values), and where and why malformed text stops it.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostbench/expr.hpp"

namespace {

using mervaxo::bench::describeExprError;
using mervaxo::bench::ExprError;
using mervaxo::bench::readExpression;

struct Destroy {
    void operator()(mxArray *a) const { mxDestroyArray(a); }
};
using Array = std::unique_ptr<mxArray, Destroy>;

Array read(const std::string &text) { return Array(readExpression(text)); }

std::vector<std::size_t> dimsOf(const mxArray *a)
{
    const mwSize *d = mxGetDimensions(a);
    return std::vector<std::size_t>(d, d + mxGetNumberOfDimensions(a));
}

template <typename T>
double at(const void *p, std::size_t i)
{
    return static_cast<double>(static_cast<const T *>(p)[i]);
}

// Element i of the real (or imaginary) part, read by the array's own class.
double part(const mxArray *a, std::size_t i, bool imag)
{
    const void *p = imag ? mxGetImagData(a) : mxGetData(a);
    if (p == nullptr)
        return std::nan("");
    switch (mxGetClassID(a)) {
    case mxDOUBLE_CLASS: return at<double>(p, i);
    case mxSINGLE_CLASS: return at<float>(p, i);
    case mxINT8_CLASS: return at<std::int8_t>(p, i);
    case mxUINT8_CLASS: return at<std::uint8_t>(p, i);
    case mxINT16_CLASS: return at<std::int16_t>(p, i);
    case mxUINT16_CLASS: return at<std::uint16_t>(p, i);
    case mxINT32_CLASS: return at<std::int32_t>(p, i);
    case mxUINT32_CLASS: return at<std::uint32_t>(p, i);
    case mxINT64_CLASS: return at<std::int64_t>(p, i);
    case mxUINT64_CLASS: return at<std::uint64_t>(p, i);
    case mxLOGICAL_CLASS: return at<mxLogical>(p, i);
    case mxCHAR_CLASS: return at<mxChar>(p, i);
    default: return std::nan("");
    }
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Good {
    const char *text;
    mxClassID cls;
    std::vector<std::size_t> dims;
    bool complex;
    std::vector<double> re;  // column-major
    std::vector<double> im;  // when complex
};

void PrintTo(const Good &g, std::ostream *os) { *os << "\"" << g.text << "\""; }

class ReadsAs : public ::testing::TestWithParam<Good> {};

TEST_P(ReadsAs, ClassShapeComplexityAndValues)
{
    const Good &g = GetParam();
    Array a = read(g.text);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(mxGetClassID(a.get()), g.cls) << mxGetClassName(a.get());
    EXPECT_EQ(dimsOf(a.get()), g.dims);
    EXPECT_EQ(mxIsComplex(a.get()), g.complex);
    ASSERT_EQ(mxGetNumberOfElements(a.get()), g.re.size());
    for (std::size_t i = 0; i < g.re.size(); ++i) {
        const double v = part(a.get(), i, false);
        if (std::isnan(g.re[i])) {
            EXPECT_TRUE(std::isnan(v)) << "element " << i;
        } else {
            EXPECT_EQ(v, g.re[i]) << "element " << i;
        }
        if (g.complex) {
            EXPECT_EQ(part(a.get(), i, true), g.im.at(i)) << "imaginary part of element " << i;
        }
    }
}

const mxClassID D = mxDOUBLE_CLASS;
const mxClassID C = mxCHAR_CLASS;
const mxClassID L = mxLOGICAL_CLASS;

INSTANTIATE_TEST_SUITE_P(
    Numbers, ReadsAs,
    ::testing::Values(Good{"1", D, {1, 1}, false, {1}, {}},
                      Good{"-2.5e3", D, {1, 1}, false, {-2500}, {}},
                      Good{".5", D, {1, 1}, false, {0.5}, {}},
                      Good{"1e-3", D, {1, 1}, false, {0.001}, {}},
                      Good{"1.", D, {1, 1}, false, {1}, {}},
                      Good{"2D2", D, {1, 1}, false, {200}, {}},
                      Good{"1e400", D, {1, 1}, false, {kInf}, {}},
                      Good{"NaN", D, {1, 1}, false, {kNaN}, {}},
                      Good{"Inf", D, {1, 1}, false, {kInf}, {}},
                      Good{"-Inf", D, {1, 1}, false, {-kInf}, {}},
                      Good{"pi", D, {1, 1}, false, {3.141592653589793}, {}},
                      Good{"eps", D, {1, 1}, false, {std::numeric_limits<double>::epsilon()}, {}},
                      Good{"3i", D, {1, 1}, true, {0}, {3}},
                      Good{"1+2j", D, {1, 1}, true, {1}, {2}},
                      Good{"2-i", D, {1, 1}, true, {2}, {-1}},
                      // arithmetic that cancels the imaginary part gives a real result
                      Good{"(1+2i)-2i", D, {1, 1}, false, {1}, {}},
                      Good{"+-+1", D, {1, 1}, false, {-1}, {}},
                      Good{"2^-1", D, {1, 1}, false, {0.5}, {}},
                      Good{"-2^2", D, {1, 1}, false, {-4}, {}},
                      Good{"1.*2", D, {1, 1}, false, {2}, {}},
                      Good{"6/4", D, {1, 1}, false, {1.5}, {}}));

INSTANTIATE_TEST_SUITE_P(
    Brackets, ReadsAs,
    ::testing::Values(Good{"[]", D, {0, 0}, false, {}, {}},
                      Good{"[1 2; 3 4]", D, {2, 2}, false, {1, 3, 2, 4}, {}},
                      Good{"[1, 2]", D, {1, 2}, false, {1, 2}, {}},
                      Good{"[1;2]", D, {2, 1}, false, {1, 2}, {}},
                      Good{"[1\n2]", D, {2, 1}, false, {1, 2}, {}},
                      Good{"[[1 2] 3]", D, {1, 3}, false, {1, 2, 3}, {}},
                      // inside brackets a sign that touches its number starts an element
                      Good{"[1 -2]", D, {1, 2}, false, {1, -2}, {}},
                      Good{"[1 - 2]", D, {1, 1}, false, {-1}, {}},
                      Good{"[1-2]", D, {1, 1}, false, {-1}, {}},
                      Good{"[1 - -2]", D, {1, 1}, false, {3}, {}},
                      Good{"[(1 -2)]", D, {1, 1}, false, {-1}, {}},
                      Good{"[1 +2i]", D, {1, 2}, true, {1, 0}, {0, 2}},
                      Good{"[1,]", D, {1, 1}, false, {1}, {}},
                      Good{"[;]", D, {0, 0}, false, {}, {}},
                      Good{"[[] []]", D, {0, 0}, false, {}, {}},
                      Good{"[[]; 1 2]", D, {1, 2}, false, {1, 2}, {}},
                      Good{"[zeros(1,0) 5]", D, {1, 1}, false, {5}, {}},
                      Good{"[zeros(1,0); zeros(1,0)]", D, {2, 0}, false, {}, {}},
                      Good{"[zeros (2)]", D, {1, 2}, false, {0, 2}, {}},
                      Good{"[1 2] * 2", D, {1, 2}, false, {2, 4}, {}},
                      Good{"[1;2] + [10 20]", D, {2, 2}, false, {11, 12, 21, 22}, {}},
                      Good{"[complex(1,0) 2]", D, {1, 2}, true, {1, 2}, {0, 0}},
                      Good{"[true false]", L, {1, 2}, false, {1, 0}, {}},
                      Good{"[true 2]", D, {1, 2}, false, {1, 2}, {}},
                      Good{"[int8(100) 200]", mxINT8_CLASS, {1, 2}, false, {100, 127}, {}},
                      Good{"[single(1) 2]", mxSINGLE_CLASS, {1, 2}, false, {1, 2}, {}}));

INSTANTIATE_TEST_SUITE_P(
    Ranges, ReadsAs,
    ::testing::Values(Good{"1:8", D, {1, 8}, false, {1, 2, 3, 4, 5, 6, 7, 8}, {}},
                      Good{"0:0.5:2", D, {1, 5}, false, {0, 0.5, 1, 1.5, 2}, {}},
                      Good{"5:-2:0", D, {1, 3}, false, {5, 3, 1}, {}},
                      Good{"1:0", D, {1, 0}, false, {}, {}},
                      Good{"[1:0]", D, {1, 0}, false, {}, {}},
                      Good{"1:0:5", D, {1, 0}, false, {}, {}},
                      Good{"NaN:3", D, {1, 1}, false, {kNaN}, {}},
                      Good{"[1:3 5]", D, {1, 4}, false, {1, 2, 3, 5}, {}},
                      // the end point is exact however the steps add up; the second
                      // half is counted back from it
                      Good{"0:0.1:0.3", D, {1, 4}, false, {0, 0.1, 0.3 - 0.1, 0.3}, {}},
                      Good{"'a':'c'", C, {1, 3}, false, {'a', 'b', 'c'}, {}}));

INSTANTIATE_TEST_SUITE_P(
    Text, ReadsAs,
    ::testing::Values(Good{"'lab_board/pci'", C, {1, 13}, false,
                           {'l', 'a', 'b', '_', 'b', 'o', 'a', 'r', 'd', '/', 'p', 'c', 'i'}, {}},
                      Good{"''", C, {0, 0}, false, {}, {}},
                      Good{"'it''s'", C, {1, 4}, false, {'i', 't', '\'', 's'}, {}},
                      Good{"\"say \"\"hi\"\"\"", C, {1, 8}, false,
                           {'s', 'a', 'y', ' ', '"', 'h', 'i', '"'}, {}},
                      Good{"\"\"", C, {0, 0}, false, {}, {}},
                      Good{"['ab' 'cd']", C, {1, 4}, false, {'a', 'b', 'c', 'd'}, {}},
                      Good{"['ab'; 'cd']", C, {2, 2}, false, {'a', 'c', 'b', 'd'}, {}},
                      Good{"['' 'x']", C, {1, 1}, false, {'x'}, {}},
                      Good{"['a' 66]", C, {1, 2}, false, {'a', 'B'}, {}},
                      Good{"'\xC3\xA9\xE2\x82\xAC'", C, {1, 2}, false, {0xE9, 0x20AC}, {}}));

INSTANTIATE_TEST_SUITE_P(
    Constructors, ReadsAs,
    ::testing::Values(Good{"true", L, {1, 1}, false, {1}, {}},
                      Good{"false", L, {1, 1}, false, {0}, {}},
                      Good{"zeros(2,3)", D, {2, 3}, false, {0, 0, 0, 0, 0, 0}, {}},
                      Good{"zeros(1,0)", D, {1, 0}, false, {}, {}},
                      Good{"zeros([])", D, {0, 0}, false, {}, {}},
                      Good{"zeros(2,-1)", D, {2, 0}, false, {}, {}},
                      Good{"ones(2)", D, {2, 2}, false, {1, 1, 1, 1}, {}},
                      Good{"ones([1 3])", D, {1, 3}, false, {1, 1, 1}, {}},
                      Good{"ones(2,1,1)", D, {2, 1}, false, {1, 1}, {}},
                      Good{"zeros(1,2,2)", D, {1, 2, 2}, false, {0, 0, 0, 0}, {}},
                      Good{"zeros(2,'int8')", mxINT8_CLASS, {2, 2}, false, {0, 0, 0, 0}, {}},
                      Good{"true(1,2)", L, {1, 2}, false, {1, 1}, {}},
                      Good{"NaN(1,2)", D, {1, 2}, false, {kNaN, kNaN}, {}},
                      Good{"complex(1,0)", D, {1, 1}, true, {1}, {0}},
                      Good{"complex(5)", D, {1, 1}, true, {5}, {0}},
                      Good{"complex([1 2],3)", D, {1, 2}, true, {1, 2}, {3, 3}},
                      Good{"complex(int8(1),2)", mxINT8_CLASS, {1, 1}, true, {1}, {2}}));

INSTANTIATE_TEST_SUITE_P(
    Conversions, ReadsAs,
    ::testing::Values(
        // integer classes round half away from zero and saturate; NaN is 0
        Good{"int8(2.5)", mxINT8_CLASS, {1, 1}, false, {3}, {}},
        Good{"int8(-2.5)", mxINT8_CLASS, {1, 1}, false, {-3}, {}},
        Good{"int8(-128.5)", mxINT8_CLASS, {1, 1}, false, {-128}, {}},
        Good{"int8([200 -200 NaN Inf -Inf])", mxINT8_CLASS, {1, 5}, false,
             {127, -128, 0, 127, -128}, {}},
        Good{"uint8(-1)", mxUINT8_CLASS, {1, 1}, false, {0}, {}},
        Good{"uint8(255.5)", mxUINT8_CLASS, {1, 1}, false, {255}, {}},
        Good{"int16(32767.4)", mxINT16_CLASS, {1, 1}, false, {32767}, {}},
        Good{"uint16('A')", mxUINT16_CLASS, {1, 1}, false, {65}, {}},
        Good{"int32(NaN)", mxINT32_CLASS, {1, 1}, false, {0}, {}},
        Good{"int32(2^31)", mxINT32_CLASS, {1, 1}, false, {2147483647}, {}},
        Good{"uint32(4294967295.5)", mxUINT32_CLASS, {1, 1}, false, {4294967295.0}, {}},
        Good{"int8(1.5+2.5i)", mxINT8_CLASS, {1, 1}, true, {2}, {3}},
        Good{"int8(100)*2", mxINT8_CLASS, {1, 1}, false, {127}, {}},
        Good{"int8(5)/int8(2)", mxINT8_CLASS, {1, 1}, false, {3}, {}},
        Good{"-int8(-128)", mxINT8_CLASS, {1, 1}, false, {127}, {}},
        Good{"-uint8(5)", mxUINT8_CLASS, {1, 1}, false, {0}, {}},
        Good{"-int16([-32768 32767 0 -5])", mxINT16_CLASS, {1, 4}, false,
             {32767, -32767, 0, 5}, {}},
        Good{"-uint32([0 4294967295])", mxUINT32_CLASS, {1, 2}, false, {0, 0}, {}},
        Good{"int8(int32([300 -300 5]))", mxINT8_CLASS, {1, 3}, false, {127, -128, 5}, {}},
        Good{"uint8(single([2.5 -0.5 300 NaN]))", mxUINT8_CLASS, {1, 4}, false,
             {3, 0, 255, 0}, {}},
        Good{"int32(-2.5:1:0.5)", mxINT32_CLASS, {1, 4}, false, {-3, -2, -1, 1}, {}},
        Good{"int8(-3):2:int8(4)", mxINT8_CLASS, {1, 4}, false, {-3, -1, 1, 3}, {}},
        Good{"single(0.1)", mxSINGLE_CLASS, {1, 1}, false, {static_cast<double>(0.1f)}, {}},
        Good{"single(1e300)", mxSINGLE_CLASS, {1, 1}, false, {kInf}, {}},
        Good{"single(-1e300)", mxSINGLE_CLASS, {1, 1}, false, {-kInf}, {}},
        Good{"double(int8(-5))", D, {1, 1}, false, {-5}, {}},
        Good{"double('hi')", D, {1, 2}, false, {'h', 'i'}, {}},
        Good{"logical([2 0 -1])", L, {1, 3}, false, {1, 0, 1}, {}},
        Good{"logical([])", L, {0, 0}, false, {}, {}}));

// Readings that once disagreed with a real interpreter's.
INSTANTIATE_TEST_SUITE_P(
    AsTheInterpreterReadsThem, ReadsAs,
    ::testing::Values(
        // [] is a square matrix, and a product with an empty operand sums
        // over no terms
        Good{"[]^2", D, {0, 0}, false, {}, {}},
        Good{"2^[]", D, {0, 0}, false, {}, {}},
        Good{"[]*[]", D, {0, 0}, false, {}, {}},
        Good{"zeros(3,0)*zeros(0,2)", D, {3, 2}, false, {0, 0, 0, 0, 0, 0}, {}},
        Good{"zeros(0,3)*ones(3,2)", D, {0, 2}, false, {}, {}},
        Good{"[]/[]", D, {0, 0}, false, {}, {}},
        // an infinite step goes past the end at once
        Good{"1:Inf:5", D, {1, 1}, false, {1}, {}},
        Good{"-0.25:-Inf:-4", D, {1, 1}, false, {-0.25}, {}},
        Good{"1:-Inf:5", D, {1, 0}, false, {}, {}},
        // an empty array that does not fit is left out
        Good{"[1 2; zeros(1,0)]", D, {1, 2}, false, {1, 2}, {}},
        Good{"[zeros(1,0); 1 2]", D, {1, 2}, false, {1, 2}, {}},
        // a real factor never meets the other's imaginary part
        Good{"[9i NaN] * 2", D, {1, 2}, true, {0, kNaN}, {18, 0}},
        Good{"2 * [9i NaN]", D, {1, 2}, true, {0, kNaN}, {18, 0}},
        Good{"[9i NaN] / 2", D, {1, 2}, true, {0, kNaN}, {4.5, 0}},
        Good{"Inf - 2i", D, {1, 1}, true, {kInf}, {-2}},
        // whole powers of complex numbers by repeated squaring, exactly
        Good{"i^-1", D, {1, 1}, true, {0}, {-1}},
        Good{"i^2", D, {1, 1}, false, {-1}, {}},
        Good{"(100i)^14", D, {1, 1}, false, {-1e28}, {}},
        Good{"NaN^complex(0,0)", D, {1, 1}, false, {1}, {}},
        // an empty result of arithmetic has no imaginary part
        Good{"zeros(1,0)*2i", D, {1, 0}, false, {}, {}}));

INSTANTIATE_TEST_SUITE_P(
    Transposes, ReadsAs,
    ::testing::Values(
        Good{"[1 2 3]'", D, {3, 1}, false, {1, 2, 3}, {}},
        Good{"[1 2; 3 4]'", D, {2, 2}, false, {1, 2, 3, 4}, {}},
        Good{"[1+2i 3]'", D, {2, 1}, true, {1, 3}, {-2, -0.0}},
        Good{"[1+2i 3].'", D, {2, 1}, true, {1, 3}, {2, 0}},
        Good{"[1 2]''", D, {1, 2}, false, {1, 2}, {}},
        Good{"zeros(1,0)'", D, {0, 1}, false, {}, {}},
        // an empty complex array has no imaginary part to keep, however long
        Good{"complex(zeros(0,3))'", D, {3, 0}, false, {}, {}},
        Good{"complex(zeros(0,1e12)).'", D, {1000000000000, 0}, false, {}, {}},
        Good{"'ab'''", C, {1, 3}, false, {'a', 'b', '\''}, {}},  // a quote inside text
        Good{"['ab']'", C, {2, 1}, false, {'a', 'b'}, {}},
        Good{"[1 2]' * 2", D, {2, 1}, false, {2, 4}, {}},
        // one level with powers, from left to right
        Good{"[1 2].^2'", D, {2, 1}, false, {1, 4}, {}},
        Good{"-[1 2]'", D, {2, 1}, false, {-1, -2}, {}},
        // in brackets a quote after a space starts text
        Good{"[1 'a']", C, {1, 2}, false, {1, 'a'}, {}},
        Good{"[1' 2']", D, {1, 2}, false, {1, 2}, {}},
        Good{"int8([1 2])'", mxINT8_CLASS, {2, 1}, false, {1, 2}, {}},
        Good{"complex(int8(1), -128)'", mxINT8_CLASS, {1, 1}, true, {1}, {127}}));

INSTANTIATE_TEST_SUITE_P(
    Functions, ReadsAs,
    ::testing::Values(
        Good{"numel([1 2; 3 4])", D, {1, 1}, false, {4}, {}},
        Good{"length(zeros(3,7))", D, {1, 1}, false, {7}, {}},
        Good{"length(zeros(0,3))", D, {1, 1}, false, {0}, {}},
        Good{"size(zeros(2,3,4))", D, {1, 3}, false, {2, 3, 4}, {}},
        Good{"size(zeros(2,3), 3)", D, {1, 1}, false, {1}, {}},
        Good{"colon(5, -2, 0)", D, {1, 3}, false, {5, 3, 1}, {}},
        Good{"horzcat()", D, {0, 0}, false, {}, {}},
        Good{"vertcat('ab', 'cd')", C, {2, 2}, false, {'a', 'c', 'b', 'd'}, {}},
        Good{"cat(2, [1; 2], [3; 4])", D, {2, 2}, false, {1, 2, 3, 4}, {}},
        Good{"repmat([1 2], 2)", D, {2, 4}, false, {1, 1, 2, 2, 1, 1, 2, 2}, {}},
        Good{"repmat([1; 2], [1 3])", D, {2, 3}, false, {1, 2, 1, 2, 1, 2}, {}},
        Good{"repmat(int8(5), 0, 2)", mxINT8_CLASS, {0, 2}, false, {}, {}},
        Good{"repmat(1+2i, 1, 2)", D, {1, 2}, true, {1, 1}, {2, 2}},
        Good{"eye(2, 3)", D, {2, 3}, false, {1, 0, 0, 1, 0, 0}, {}},
        Good{"eye(2, 'int8')", mxINT8_CLASS, {2, 2}, false, {1, 0, 0, 1}, {}},
        Good{"abs(int8([-128 -1 5]))", mxINT8_CLASS, {1, 3}, false, {127, 1, 5}, {}},
        Good{"abs([-1.5 3+4i])", D, {1, 2}, false, {1.5, 5}, {}},
        Good{"abs('a')", D, {1, 1}, false, {97}, {}},
        Good{"round([2.5 -2.5 0.4])", D, {1, 3}, false, {3, -3, 0}, {}},
        Good{"round(1.5+2.5i)", D, {1, 1}, true, {2}, {3}},
        Good{"round(1.4+0.2i)", D, {1, 1}, false, {1}, {}},
        Good{"floor(single(-0.5))", mxSINGLE_CLASS, {1, 1}, false, {-1}, {}},
        Good{"ceil(int32(-4))", mxINT32_CLASS, {1, 1}, false, {-4}, {}},
        Good{"fix([-2.7 2.7])", D, {1, 2}, false, {-2, 2}, {}},
        Good{"reshape(1:6, [], 2)", D, {3, 2}, false, {1, 2, 3, 4, 5, 6}, {}},
        Good{"reshape(int8([1 2 3 4]), [2 2])", mxINT8_CLASS, {2, 2}, false, {1, 2, 3, 4}, {}},
        Good{"reshape(1:6, 2, 3, 1)", D, {2, 3}, false, {1, 2, 3, 4, 5, 6}, {}}));

INSTANTIATE_TEST_SUITE_P(
    IntegerLiterals, ReadsAs,
    ::testing::Values(
        Good{"0x2A", mxUINT8_CLASS, {1, 1}, false, {42}, {}},
        Good{"0x300", mxUINT16_CLASS, {1, 1}, false, {768}, {}},
        Good{"0b1010", mxUINT8_CLASS, {1, 1}, false, {10}, {}},
        Good{"0xFFs8", mxINT8_CLASS, {1, 1}, false, {-1}, {}},
        Good{"0x80s8", mxINT8_CLASS, {1, 1}, false, {-128}, {}},
        Good{"0xFFs16", mxINT16_CLASS, {1, 1}, false, {255}, {}},
        Good{"0x1u32", mxUINT32_CLASS, {1, 1}, false, {1}, {}},
        Good{"0x100000000", mxUINT64_CLASS, {1, 1}, false, {4294967296.0}, {}},
        Good{"[0x1 0x300]", mxUINT8_CLASS, {1, 2}, false, {1, 255}, {}},
        Good{"hex2dec('300')", D, {1, 1}, false, {768}, {}},
        Good{"hex2dec('ff')", D, {1, 1}, false, {255}, {}},
        Good{"hex2dec(['0A'; 'FF'])", D, {2, 1}, false, {10, 255}, {}},
        Good{"hex2dec('')", D, {0, 0}, false, {}, {}}));

// 64-bit integers are exact beyond what a double holds.
TEST(ReadExpression, SixtyFourBitIntegersSaturateExactly)
{
    struct Case {
        const char *text;
        std::int64_t value;
    };
    for (const Case &c : {Case{"int64(2^63)", std::numeric_limits<std::int64_t>::max()},
                          Case{"int64(-2^63 - 2^20)", std::numeric_limits<std::int64_t>::min()},
                          Case{"int64(-9223372036854775808)", std::numeric_limits<std::int64_t>::min()},
                          Case{"int64(9007199254740993)", 9007199254740992},
                          Case{"int64(2^62) + int64(2^62)", std::numeric_limits<std::int64_t>::max()},
                          Case{"int64(-7.5)", -8},
                          Case{"-int64(-2^63)", std::numeric_limits<std::int64_t>::max()},
                          Case{"-int64(9223372036854775807)", -9223372036854775807},
                          Case{"int64(uint64(18446744073709551615))",
                               std::numeric_limits<std::int64_t>::max()}}) {
        Array a = read(c.text);
        ASSERT_EQ(mxGetClassID(a.get()), mxINT64_CLASS) << c.text;
        EXPECT_EQ(static_cast<const std::int64_t *>(mxGetData(a.get()))[0], c.value) << c.text;
    }
    struct UCase {
        const char *text;
        std::uint64_t value;
    };
    for (const UCase &c : {UCase{"uint64(2^64)", std::numeric_limits<std::uint64_t>::max()},
                           UCase{"uint64(18446744073709551615)",
                                 std::numeric_limits<std::uint64_t>::max()},
                           UCase{"uint64(-3)", 0},
                           UCase{"uint64(2^64) - 1", std::numeric_limits<std::uint64_t>::max() - 1}}) {
        Array a = read(c.text);
        ASSERT_EQ(mxGetClassID(a.get()), mxUINT64_CLASS) << c.text;
        EXPECT_EQ(static_cast<const std::uint64_t *>(mxGetData(a.get()))[0], c.value) << c.text;
    }
}

TEST(ReadExpression, ARealPowerThatHasNoRealValueIsComplex)
{
    Array a = read("(-8)^(1/3)");
    ASSERT_TRUE(mxIsComplex(a.get()));
    EXPECT_NEAR(mxGetPr(a.get())[0], 1.0, 1e-12);
    EXPECT_NEAR(mxGetPi(a.get())[0], std::sqrt(3.0), 1e-12);
}

TEST(ReadExpression, NegativeZeroKeepsItsSign)
{
    Array a = read("-0");
    EXPECT_TRUE(std::signbit(mxGetPr(a.get())[0]));
}

TEST(ReadExpression, RangeElementsAreSymmetricAboutTheMiddle)
{
    // 0:0.1:1 has eleven elements, the last exactly 1 and the middle exactly 0.5.
    Array a = read("0:0.1:1");
    ASSERT_EQ(mxGetNumberOfElements(a.get()), 11u);
    EXPECT_EQ(mxGetPr(a.get())[10], 1.0);
    EXPECT_EQ(mxGetPr(a.get())[5], 0.5);
    EXPECT_EQ(mxGetPr(a.get())[1], 0.1);
}

struct Bad {
    const char *text;
    const char *message;  // a part of the message
    std::size_t position; // 0-based offset where reading stopped
};

void PrintTo(const Bad &b, std::ostream *os) { *os << "\"" << b.text << "\""; }

class Malformed : public ::testing::TestWithParam<Bad> {};

TEST_P(Malformed, StopsWithAMessageAndAPosition)
{
    const Bad &b = GetParam();
    try {
        mxArray *a = readExpression(b.text);
        mxDestroyArray(a);
        FAIL() << "read without an error";
    } catch (const ExprError &e) {
        EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
        EXPECT_EQ(e.position(), b.position) << e.what();
        EXPECT_NE(describeExprError(e).find("column " + std::to_string(b.position + 1)),
                  std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, Malformed,
    ::testing::Values(Bad{"", "empty", 0},
                      Bad{"   ", "empty", 3},
                      Bad{"[1 2", "expected ']'", 4},
                      Bad{"(1", "expected ')'", 2},
                      Bad{"1 2", "unexpected number", 2},
                      Bad{"[1,,2]", "expected a value before ','", 3},
                      Bad{"[,1]", "expected a value before ','", 1},
                      Bad{"1+", "expected a value", 2},
                      Bad{"*2", "expected a value", 0},
                      Bad{"1e", "exponent", 2},
                      Bad{"1e+x", "exponent", 3},
                      Bad{"1.5.3", "right after a number", 3},
                      Bad{"2x", "right after a number", 1},
                      Bad{"'abc", "no closing quote", 0},
                      Bad{"\"abc", "no closing double quote", 0},
                      Bad{"zeros(1,2,2)'", "no transpose", 12},
                      Bad{"1 % note", "comments", 2},
                      Bad{"[1 ...\n 2]", "continuation", 3},
                      Bad{"a = 1", "unknown name 'a'; there are no variables", 0},
                      Bad{"[1 lab_board/pci]", "(text is written in quotes: 'lab_board/pci')", 3},
                      Bad{"foo(1)", "unknown function 'foo'", 0},
                      Bad{"[1 2](1)", "indexing", 5},
                      Bad{"end", "'end' stands for the last index", 0},
                      Bad{"[1 end]", "'end' stands for the last index", 3},
                      Bad{"{1}", "cell arrays", 0},
                      Bad{"1 == 1", "unexpected '=='", 2},
                      Bad{"(1\n+2)", "expected ')'", 2},
                      Bad{"'\xFF'", "UTF-8", 1},
                      Bad{"1:2:3:4", "at most two colons", 5},
                      Bad{"pi(2)", "takes no arguments", 0}));

INSTANTIATE_TEST_SUITE_P(
    Meaning, Malformed,
    ::testing::Values(Bad{"[1 2; 3]", "do not fit together", 6},
                      Bad{"[[1;2] 3]", "do not fit together", 7},
                      Bad{"[1 2] + [1 2 3]", "do not agree", 6},
                      Bad{"[1 2] * [3 4]", "as many columns on its left (1x2) as rows on its right (1x2)", 6},
                      Bad{"1 / [1 2]", "element-wise division", 2},
                      Bad{"int8(1) + int16(1)", "different classes", 8},
                      Bad{"logical(NaN)", "NaN cannot be converted to logical", 8},
                      Bad{"logical(1i)", "complex", 8},
                      Bad{"logical('a')", "text cannot be converted", 8},
                      Bad{"1:Inf", "no end", 1},
                      Bad{"[1 2]:3", "single numbers", 5},
                      Bad{"zeros(1.5)", "whole numbers", 6},
                      Bad{"zeros(2,'cell')", "cannot make the class 'cell'", 8},
                      Bad{"zeros(1e9, 1e9)", "more than", 6},
                      Bad{"1:1e9", "more than", 1},
                      Bad{"complex(1i, 2)", "must be real", 8},
                      Bad{"complex('a', 2)", "must be numeric", 8},
                      Bad{"int8()", "exactly one argument", 0},
                      Bad{"['a' true]", "text cannot be combined with logical", 5},
                      Bad{"['a' 66.5]", "whole numbers from 0 to 65535", 5},
                      Bad{"[\"ab\" 'c']", "double quotes", 1},
                      Bad{"\"ab\" + 1", "double quotes", 5},
                      Bad{"int8(-8)^(1/3)", "complex", 8},
                      // a complex operand of integer arithmetic is refused, never dropped
                      Bad{"int8(1) + 2i", "complex integers", 8},
                      Bad{"2i .* uint8(3)", "complex integers", 3},
                      // a number to the power of an array is a matrix function
                      Bad{"2^[1 2; 3 4]", "to the power of an array", 1},
                      Bad{"2^(1:0)", "to the power of an array", 1},
                      Bad{"zeros(3,0)*zeros(2,0)", "as many columns", 10},
                      Bad{"int8([])*int8([])", "matrix product", 8},
                      Bad{"0x100u8", "does not fit in uint8", 5},
                      Bad{"0x1FFFFFFFFFFFFFFFF", "more than 64 bits", 0},
                      Bad{"0x1Fi", "right after a number", 4},
                      Bad{"0b12", "right after a number", 3},
                      Bad{"hex2dec('3G')", "not a hexadecimal digit", 8},
                      Bad{"hex2dec(3)", "text", 8},
                      Bad{"cat(0, 1, 2)", "dimension of cat must be 1 or more", 4},
                      Bad{"cat(1e15, 1, 2)", "at most 64", 4},
                      Bad{"repmat(1, 1e6, 1e6)", "reading budget", 0},
                      Bad{"repmat(1, 1.5)", "whole number", 10},
                      Bad{"ones(1000) * ones(1000)", "more multiplications than the reading budget", 11},
                      Bad{"ones(1000, 2000) * ones(2000, 300)", "more multiplications than the reading budget", 17},
                      Bad{"repmat(1, 1e20, 0)", "count of repmat is too large", 10},
                      Bad{"repmat([], [2 1e300])", "count of repmat is too large", 11},
                      Bad{"repmat(1, 2, 2, 1e30)", "count of repmat is too large", 16},
                      Bad{"repmat(\"ab\", 1, 2)", "string in double quotes", 7},
                      Bad{"numel(1, 2)", "takes 1 argument, not 2", 0},
                      Bad{"size(1, 0)", "1 or more", 8},
                      Bad{"eye(2, 2, 1)", "at most two sizes", 0},
                      Bad{"abs(1, 2)", "takes 1 argument, not 2", 0},
                      Bad{"round(\"a\")", "string in double quotes", 6},
                      Bad{"abs(int8(1+2i))", "complex integers", 4},
                      Bad{"reshape(1:6, 4, [])", "cannot share 6 elements", 16},
                      Bad{"reshape(1:6, 4, 2)", "cannot make 6 elements", 0},
                      Bad{"reshape([], 1e30, 0)", "too large", 12},
                      Bad{"reshape(1:6, 2.5, [])", "whole numbers", 13},
                      Bad{"mod(1)", "mod takes 2 arguments, not 1", 0},
                      Bad{"mod([1 2], [1 2 3])", "do not agree", 11},
                      Bad{"rem(int8(1), int16(1))", "different classes", 13},
                      Bad{"max(int8([1 2]), complex(int8(1), 2))", "complex integers", 17},
                      Bad{"mod(1, 2i)", "mod of complex values", 7},
                      Bad{"sum(1, 0)", "dimension of sum must be 1 or more", 7},
                      Bad{"sum(\"ab\")", "string in double quotes", 4},
                      Bad{"linspace([1 2], 3)", "single numbers", 9},
                      Bad{"linspace(0, 1, [3 4])", "number of points", 15},
                      Bad{"linspace(0, 1, Inf)", "finite", 15},
                      Bad{"linspace(0, 1, 1e12)", "reading budget", 0}));

TEST(ReadExpression, DeepNestingIsAnErrorNotACrash)
{
    const std::string text = std::string(10000, '(') + "1" + std::string(10000, ')');
    EXPECT_THROW(mxDestroyArray(readExpression(text)), ExprError);
    EXPECT_THROW(mxDestroyArray(readExpression(std::string(10000, '-') + "1")), ExprError);
}

// A long chain of operations on a range, each written when its result is
// asked for, reads as the same operations done one after the other: the
// right values, however long the chain (no writer waits on more than a few
// others), in double and single, with the other operand a range too.
TEST(ReadExpression, LongChainsOnRangesReadAsEachStepDone)
{
    struct Case {
        std::string text;
        mxClassID cls;
        std::vector<double> values;
    };
    std::string sum = "(1:3)", mixed = "(0:2)", single = "single(1:2)";
    for (int k = 0; k < 20000; ++k) {
        sum += "+1";
        mixed += k % 2 == 0 ? "*2" : "-(0:2)";
    }
    for (int k = 0; k < 100; ++k)
        single += "/2*2";
    for (const Case &c : {Case{sum, mxDOUBLE_CLASS, {20001, 20002, 20003}},
                          Case{"(1:4)+(4:-1:1)-1", mxDOUBLE_CLASS, {4, 4, 4, 4}},
                          Case{"2./(1:4).*(4:-1:1)", mxDOUBLE_CLASS, {8, 3, 4.0 / 3, 0.5}},
                          Case{single, mxSINGLE_CLASS, {1, 2}}}) {
        Array a = read(c.text);
        ASSERT_EQ(mxGetClassID(a.get()), c.cls) << c.text.substr(0, 40);
        ASSERT_EQ(mxGetNumberOfElements(a.get()), c.values.size());
        for (std::size_t k = 0; k < c.values.size(); ++k)
            EXPECT_EQ(part(a.get(), k, false), c.values[k]) << c.text.substr(0, 40) << " " << k;
    }
    // (0:2)*2-(0:2)*2-...-(0:2)*2-(0:2): twice the range, less 9,999 times
    // twice it, less it once.
    Array m = read(mixed);
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_EQ(part(m.get(), k, false), -19997.0 * static_cast<double>(k));
}

// The parts of a large value written a stretch at a time meet their stretch
// boundaries in every place: a sum of a range and a transposed range of
// 2048 * 3 + 5 elements, element by element, against the same sum of
// numbers computed here.
TEST(ReadExpression, StretchesOfAValueJoinWhereTheyMeet)
{
    constexpr std::size_t rows = 6149, cols = 1;
    Array a = read("(1:6149)' + reshape(6149:-1:1, 1, 6149)' .* (0:6148)'");
    ASSERT_EQ(dimsOf(a.get()), (std::vector<std::size_t>{rows, cols}));
    for (std::size_t k = 0; k < rows; ++k)
        ASSERT_EQ(part(a.get(), k, false),
                  static_cast<double>(k + 1) + static_cast<double>(rows - k) * static_cast<double>(k))
            << k;
}

}  // namespace

// The reader's message with how to give more budget: added where the budget
// ran out and nowhere else.
TEST(ExprErrorText, TellsHowToGiveMoreOnlyWhereTheBudgetRanOut)
{
    struct Case {
        const char *text;
        bool overBudget;
    };
    for (const Case &c : {Case{"zeros(1000)", true}, Case{"[1 2", false}, Case{"1 +", false}}) {
        mervaxo::bench::ReadBudget budget(64 * 1024);
        try {
            mxDestroyArray(readExpression(c.text, budget, nullptr));
            ADD_FAILURE() << c.text << " read without an error";
        } catch (const ExprError &e) {
            const std::string plain = describeExprError(e);
            EXPECT_EQ(describeExprError(e, "MORE"), c.overBudget ? plain + "; MORE" : plain)
                << c.text;
        }
    }
}
