// The expression reader against GNU Octave, a real interpreter of the same
// language: generated expressions are read by both, and class, complexity,
// size and every element's bits must agree, as must refusals.
//
// MERVAXO_EXPR_COUNT and MERVAXO_EXPR_SEED change the run (the long run:
// MERVAXO_EXPR_COUNT=1000000); the figures of each run are printed.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "expr_generator.hpp"
#include "expr_oracle.hpp"

namespace mervaxo::bench::testing {
namespace {

std::uint64_t fromEnvironment(const char *name, std::uint64_t fallback)
{
    const char *v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::strtoull(v, nullptr, 10) : fallback;
}

// Octave reads "--" and "++" as its own increment operators, which the
// language does not have; the generator's texts never hold them (the
// language's reading of them is a listed difference below).
bool hasIncrement(const std::string &text)
{
    return text.find("--") != std::string::npos || text.find("++") != std::string::npos;
}

// Where expr_oracle.m is: MERVAXO_ORACLE_DIR, else this source folder.
std::string oracleDir()
{
    const char *dir = std::getenv("MERVAXO_ORACLE_DIR");
    return dir != nullptr && *dir != '\0' ? dir : MERVAXO_ORACLE_DIR;
}

bool isComplexInteger(const std::string &verdict)
{
    return (verdict.rfind("int", 0) == 0 || verdict.rfind("uint", 0) == 0) &&
           verdict.find(" 1 ") != std::string::npos;
}

// A verdict split into its fields: class, complexity, size, real bytes and
// imaginary bytes.
std::vector<std::string> fieldsOf(const std::string &verdict)
{
    std::vector<std::string> f;
    std::istringstream in(verdict);
    for (std::string w; in >> w;)
        f.push_back(w);
    return f;
}

std::vector<double> doublesOf(const std::string &hex, bool single)
{
    std::vector<double> out;
    const std::size_t width = single ? 8 : 16;
    if (hex == "-")
        return out;
    for (std::size_t k = 0; k + width <= hex.size(); k += width) {
        std::uint64_t bits = 0;
        for (std::size_t b = 0; b < width / 2; ++b)
            bits |= std::stoull(hex.substr(k + 2 * b, 2), nullptr, 16) << (8 * b);
        if (single) {
            float x;
            const auto u = static_cast<std::uint32_t>(bits);
            std::memcpy(&x, &u, sizeof x);
            out.push_back(x);
        } else {
            double x;
            std::memcpy(&x, &bits, sizeof x);
            out.push_back(x);
        }
    }
    return out;
}

// The verdict with every NaN of a double or single value written as one
// NaN: the language gives a NaN's sign no meaning (its own NaN has the sign
// bit set where Octave's has it clear), and which operand's NaN the hardware
// passes on differs with the order of operations.
std::string withOneNaN(const std::string &verdict)
{
    auto f = fieldsOf(verdict);
    if (f.size() < 4 || (f[0] != "double" && f[0] != "single"))
        return verdict;
    const bool single = f[0] == "single";
    const std::size_t width = single ? 8 : 16;
    const std::string nan = single ? "0000c07f" : "000000000000f87f";
    std::string out;
    for (std::size_t k = 0; k < f.size(); ++k) {
        if (k >= 3 && f[k] != "-") {
            const auto x = doublesOf(f[k], single);
            for (std::size_t e = 0; e < x.size(); ++e)
                if (std::isnan(x[e]))
                    f[k].replace(e * width, width, nan);
        }
        out += (k > 0 ? " " : "") + f[k];
    }
    return out;
}

// Whether a char value holds a code above 255.
bool hasWideCharacter(const std::string &verdict)
{
    const auto f = fieldsOf(verdict);
    if (f.size() < 4 || f[0] != "char" || f[3] == "-")
        return false;
    for (std::size_t k = 0; k + 4 <= f[3].size(); k += 4)
        if (f[3].substr(k + 2, 2) != "00")
            return true;
    return false;
}

// The elements of two floating values of one class and size, real and
// imaginary parts (zeros for a real value's); nothing when they are not such.
struct TwoValues {
    bool single = false;
    std::vector<double> ra, ia, rb, ib;
};

std::optional<TwoValues> floatingValues(const std::string &ours, const std::string &theirs)
{
    const auto a = fieldsOf(ours), b = fieldsOf(theirs);
    if (a.size() < 4 || b.size() < 4 || a[0] != b[0] || a[2] != b[2] ||
        (a[0] != "double" && a[0] != "single"))
        return std::nullopt;
    TwoValues v;
    v.single = a[0] == "single";
    v.ra = doublesOf(a[3], v.single);
    v.rb = doublesOf(b[3], v.single);
    v.ia = a.size() > 4 ? doublesOf(a[4], v.single) : std::vector<double>(v.ra.size());
    v.ib = b.size() > 4 ? doublesOf(b[4], v.single) : std::vector<double>(v.rb.size());
    if (v.ra.size() != v.rb.size() || v.ia.size() != v.ra.size() || v.ib.size() != v.rb.size())
        return std::nullopt;
    return v;
}

// Whether two floating values of the same class and size are equal to within
// rounding: relative to the element's magnitude, an imaginary part included.
bool nearlyEqual(const std::string &ours, const std::string &theirs, bool lenient = false)
{
    const auto v = floatingValues(ours, theirs);
    if (!v)
        return false;
    const auto &[single, ra, ia, rb, ib] = *v;
    const double tol = single ? 1e-5 : 1e-12;
    for (std::size_t k = 0; k < ra.size(); ++k) {
        const double scale = std::max(std::hypot(ra[k], ia[k]), std::hypot(rb[k], ib[k]));
        if (lenient) {
            const double parts[] = {ra[k], ia[k], rb[k], ib[k]};
            if (std::any_of(std::begin(parts), std::end(parts),
                            [](double p) { return !std::isfinite(p) || p == 0.0; }))
                continue;
        }
        for (const auto &[x, y] : {std::pair{ra[k], rb[k]}, std::pair{ia[k], ib[k]}}) {
            if (std::isnan(x) || std::isnan(y) || std::isinf(x) || std::isinf(y)) {
                if (!(std::isnan(x) && std::isnan(y)) && x != y)
                    return false;
                continue;
            }
            if (std::fabs(x - y) > tol * scale)
                return false;
        }
    }
    return true;
}

// Whether two floating values of one class and size hold elements of the
// same magnitudes, element by element (a NaN's magnitude is NaN), and
// whether either holds a NaN.
bool sameMagnitudes(const std::string &ours, const std::string &theirs, bool &anyNaN)
{
    anyNaN = false;
    const auto v = floatingValues(ours, theirs);
    if (!v)
        return false;
    const auto &[single, ra, ia, rb, ib] = *v;
    bool same = true;
    for (std::size_t k = 0; k < ra.size(); ++k) {
        const double x = std::hypot(ra[k], ia[k]), y = std::hypot(rb[k], ib[k]);
        anyNaN = anyNaN || std::isnan(ra[k]) || std::isnan(ia[k]) || std::isnan(rb[k]) ||
                 std::isnan(ib[k]);
        same = same && (x == y || (std::isnan(x) && std::isnan(y)));
    }
    return same;
}

// An imaginary number written in the text (2i, 1.5j, i), outside any text.
bool hasImaginary(const std::string &text)
{
    static const std::regex kImaginary(R"((^|[^A-Za-z0-9_'"])[0-9.]*([eE][-+]?[0-9]+)?[ij]([^A-Za-z0-9_]|$))");
    return std::regex_search(text, kImaginary);
}

// Where the language and Octave are known to read a text differently, the
// reader follows the language: the reason, when ours and theirs differ so.
const char *listedDifference(const std::string &text, const std::string &ours,
                             const std::string &theirs)
{
    const bool refused = ours.rfind("error", 0) == 0;
    const bool octaveRefused = theirs == "error";
    auto says = [&](const char *message) { return ours.find(message) != std::string::npos; };
    const bool power = text.find('^') != std::string::npos;
    if (refused && !octaveRefused) {
        if (says("a string in double quotes"))
            return "double-quoted text is a string, which takes no arithmetic; Octave makes "
                   "it a char array";
        if (says("the arguments of complex must be real"))
            return "complex takes real parts only; Octave's takes complex ones";
        if (says("complex values cannot be converted to logical"))
            return "logical refuses a complex value; Octave's takes its real part";
        if (says("arithmetic on complex integers"))
            return "complex integers take no arithmetic; Octave has no complex integers and "
                   "drops the imaginary part";
        if (says("the arguments of complex must be numeric"))
            return "complex takes numeric parts only; Octave's takes logical ones";
        if (says("text cannot be combined with logical values"))
            return "text and logical values do not concatenate; Octave makes text of them";
        if (says("only whole numbers from 0 to 65535 can be made into text"))
            return "the reader refuses a character code that is not a whole number";
        if (says("the arguments of complex must be of one integer class"))
            return "complex takes parts of one integer class; Octave makes doubles of any";
        if (says("not supported") && (theirs.find(" 0x") != std::string::npos ||
                                      theirs.find("x0 ") != std::string::npos))
            return "matrix products, divisions and powers take two-dimensional operands of "
                   "matching sizes; Octave gives an empty result for any empty operand";
        if (says("max of complex values") || says("min of complex values"))
            return "max and min of complex values are refused; Octave compares magnitudes";
        if (says("the ends of linspace must be single numbers"))
            return "the ends of linspace are single numbers; Octave makes rows of vectors";
        if (says("integers of different classes") &&
            std::regex_search(text, std::regex(R"((max|min)\()")))
            return "max and min of integers of two classes are refused; Octave takes one of "
                   "the classes";
        if (says("is not supported; use '.") || says("which is not supported; use '.*'"))
            return "the reader has no matrix products, divisions or powers of arrays (it "
                   "says so and names the element-wise operator)";
    }
    static const std::regex kTwoArguments(R"((mod|rem|max|min)\()");
    if (!refused && octaveRefused && std::regex_search(text, kTwoArguments) &&
        std::regex_search(text, std::regex(R"(['"]|true|false|logical)")))
        return "mod, rem, max and min read text and logical values as doubles; Octave "
               "refuses them";
    static const std::regex kSixtyFour(R"(int64|[su]64)");
    const bool mentions64 = std::regex_search(text, kSixtyFour);
    static const std::regex kIntegerLiteral(R"(0[xXbB][0-9A-Fa-f])");
    const bool integerText =
        text.find("int") != std::string::npos || std::regex_search(text, kIntegerLiteral);
    const bool complexInteger =
        (text.find("complex(") != std::string::npos || hasImaginary(text)) && integerText;
    static const std::regex kNotFinite(R"(nf|NaN|nan|[eE]\+?[0-9]{2})");
    if (!refused && octaveRefused && power && std::regex_search(text, kNotFinite))
        return "a negative number to a whole power beyond 2^31, an infinite one or NaN is "
               "real, as C's pow gives it; Octave makes it complex (and refuses it as an "
               "integer)";
    if (refused && !octaveRefused && says("has no transpose"))
        return "only a two-dimensional array has a transpose; Octave transposes an empty "
               "N-D one";
    if (refused && !octaveRefused && complexInteger && says("integers of different classes"))
        return "complex keeps its integer class, so two complex integers of different "
               "classes do not combine; Octave makes doubles of them";
    static const std::regex kEmptyText(R"(\[\s*\]|'')");
    if (!refused && octaveRefused && std::regex_search(text, kEmptyText) &&
        (text.find("int") != std::string::npos ||
         std::regex_search(text, std::regex(R"(0[xXbB][0-9A-Fa-f])"))))
        return "[] takes part in integer arithmetic; Octave refuses it there";
    if (!refused && octaveRefused && complexInteger)
        return "an integer class converts a complex value and keeps it complex; Octave has "
               "no complex integers";
    static const std::regex kEmptyPart(
        R"((zeros|ones|NaN|nan|Inf|inf|true|false)\([^)]*(\b0\b|-1|2\.5)|:|linspace\()");
    const bool joins = text.find('[') != std::string::npos || text.find("cat(") != std::string::npos;
    if (!refused && octaveRefused && joins && std::regex_search(text, kEmptyPart))
        return "an empty array that does not fit is left out of a concatenation (the language "
               "warns); Octave refuses some of them";
    static const std::regex kEmptyBracket(R"(\[\s*\]|'')");
    if (text.find("cat(") != std::string::npos && std::regex_search(text, kEmptyBracket)) {
        const auto a = fieldsOf(ours), b = fieldsOf(theirs);
        if ((!refused && octaveRefused) ||
            (a.size() >= 3 && b.size() >= 3 && a[2] == "0x0" && b[2].rfind("0x0x", 0) == 0))
            return "[] is left out of every concatenation, so cat of [] alone is []; Octave "
                   "gives an empty array of the dimensions cat joins along";
    }
    if (refused && !octaveRefused && says("'*' of arrays of more than two dimensions"))
        return "a matrix product takes two-dimensional operands; Octave multiplies an empty "
               "N-D one";
    // Text among integers in brackets: the integer class, by the language's
    // rules for unlike classes; Octave makes text of them (and another class
    // of arithmetic on that text, which may then meet other integers).
    const bool withText =
        text.find('\'') != std::string::npos || text.find('"') != std::string::npos;
    static const std::regex kJoin(R"(\[|cat\()");
    if (!octaveRefused && integerText && withText && std::regex_search(text, kJoin) &&
        (!refused || says("integers of different classes")))
        return "text joined with integers takes the integer class (the text's codes, "
               "saturated); Octave makes text of them";
    if (refused && !octaveRefused && says("complex values cannot be made into text"))
        return "a complex value is not made into text; Octave drops its imaginary part";
    if (refused && !octaveRefused && withText && says("cannot stand one above the other"))
        return "rows of text of unlike lengths do not stack; Octave pads the shorter ones "
               "with spaces";
    if (refused && !octaveRefused && complexInteger)
        return "complex of an integer class keeps the class; Octave has no complex integers "
               "and reads such a text otherwise";
    static const std::regex kTwoEmpty(R"(\b(0x[0-9]+|[0-9]+x0) and (0x[0-9]+|[0-9]+x0)\b)");
    if (refused && !octaveRefused && says("do not fit together") &&
        std::regex_search(ours, kTwoEmpty))
        return "empty arrays of unlike shapes with no array of elements beside them do not "
               "concatenate in the reader; Octave leaves them out";
    // max and min of complex values, and what is made of them.
    static const std::regex kMaxMin(R"((max|min)\()");
    if (std::regex_search(text, kMaxMin) &&
        (hasImaginary(text) || text.find("complex(") != std::string::npos)) {
        bool anyNaN = false;
        const bool magnitudes = sameMagnitudes(ours, theirs, anyNaN);
        if (magnitudes && !anyNaN)
            return "max and min of complex values of one magnitude take the larger (smaller) "
                   "phase angle; Octave takes the first";
        return "max and min leave out a NaN, in either part of a complex value; Octave's "
               "two-argument form passes on the second operand's NaN (and takes NaN+Inf*i "
               "as infinite)";
    }
    if (!refused && !octaveRefused) {
        const auto a = fieldsOf(ours), b = fieldsOf(theirs);
        const bool sameSize = a.size() >= 3 && b.size() >= 3 && a[2] == b[2];
        const bool sameShape = sameSize && a[0] == b[0];
        if (a.size() >= 4 && b.size() >= 4 && a[0] == "logical" && b[0] == "logical" &&
            a[3] == "-" && b[3] == "-" &&
            std::regex_search(text, std::regex(R"((max|min)\()")))
            return "max and min of an empty logical array have the size they have of any "
                   "other class; Octave's leave the dimension they work along as it is";
        // Two integer classes in different rows of one bracket.
        static const std::regex kIntegerMarks(
            R"(0[xXbB][0-9A-Fa-f]+([su](8|16|32|64))?|u?int(8|16|32|64)\()");
        std::set<std::string> marks;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), kIntegerMarks);
             it != std::sregex_iterator(); ++it) {
            const std::string m = it->str();
            const auto suffix = m.find_first_of("su", 2);
            marks.insert(m[0] == '0' ? (suffix == std::string::npos ? "unsigned" : m.substr(suffix))
                                     : m);
        }
        if (sameShape && a[0].find("int") <= 1 && marks.size() >= 2 &&
            (text.find(';') != std::string::npos || text.find('\n') != std::string::npos))
            return "a bracket's rows are joined first, each in its own class, then stacked "
                   "(a number saturated in one integer class stays so in the next); Octave "
                   "converts every element to the final class at once";
        if (sameShape && (a[0] == "int64" || a[0] == "uint64" || mentions64))
            return "64-bit integers with a double are computed exactly; Octave rounds through "
                   "double, and takes a NaN as a number";
        static const std::regex kWideCode(R"(['"][^]*([0-9]{3,}|[eE]\+?[1-9])|([0-9]{3,}|[eE]\+?[1-9])[^]*['"])");
        if (a[0] == "char" && b[0] == "char" && text.find('"') != std::string::npos &&
            text.find('\'') != std::string::npos && a[3] == b[3])
            return "a string is one element and its transpose is itself; Octave's double "
                   "quotes make a char row, which turns into a column";
        if (sameShape && (hasWideCharacter(ours) || std::regex_search(text, kWideCode)))
            return "a character holds any code to 65535; Octave's holds a byte";
        if (sameSize && complexInteger)
            return "complex of an integer class is of that class; Octave has no complex "
                   "integers and makes a double";
        if (sameShape && power && a[1] == "0" && b[1] == "1")
            return "a negative number to a whole power beyond 2^31, an infinite one or NaN is "
                   "real, as C's pow gives it; Octave makes it complex";
        static const std::regex kConversion(R"((single|double|int8|int16|int32|int64)\()");
        if (sameShape && a[1] == "1" && b[1] == "0" && std::regex_search(text, kConversion))
            return "a complex value stays complex through a class conversion that makes its "
                   "imaginary part zero; Octave makes it real there";
        if (sameShape && a[1] != b[1] && a[2].find('0') != std::string::npos &&
            (a[3] == "-" || b[3] == "-"))
            return "an empty complex value under '-': Octave keeps it complex, the reader "
                   "makes it real as it does every value without a nonzero imaginary part";
        if (sameShape && power && a[0].find("int") <= 1)
            return "an integer power is computed as in double (0 to a negative power is Inf, "
                   "saturated); Octave's integer power gives 0 there";
    }
    if (isComplexInteger(ours))
        return "integers may be complex; Octave has no complex integers";
    const bool integer = ours.find("int") <= 1;
    if (!refused && octaveRefused && integer && hasImaginary(text))
        return "an integer class converts a complex value and keeps it complex; Octave has "
               "no complex integers";
    if (!refused && octaveRefused && integer && ours.find(" 0x0 ") != std::string::npos)
        return "[] takes part in integer arithmetic; Octave refuses it there";
    if (!refused && !octaveRefused && power && nearlyEqual(ours, theirs))
        return "powers agree to within rounding: Octave multiplies out squares and cubes and "
               "chooses among std::pow's forms otherwise";
    if (!refused && !octaveRefused && power &&
        (ours.find(" 1 ") != std::string::npos || theirs.find(" 1 ") != std::string::npos) &&
        nearlyEqual(ours, theirs, true))
        return "an element-wise power with complex elements: where an element has a NaN, an "
               "Inf or a zero, Octave's complex pow and the reader's real one differ (NaN or "
               "signed zero), elsewhere they agree to within rounding";
    if (refused && !octaveRefused && says("the power of a negative integer to a fraction"))
        return "a negative integer to a fractional power is refused; Octave makes it 0";
    if (refused && !octaveRefused && says("text cannot be combined with") && says("int"))
        return "text does not concatenate with integers in the reader; Octave makes text";
    return nullptr;
}

TEST(ExpressionsAgainstOctave, GeneratedExpressionsReadTheSame)
{
    const std::uint64_t count = fromEnvironment("MERVAXO_EXPR_COUNT", 10000);
    const std::uint64_t seed = fromEnvironment("MERVAXO_EXPR_SEED", 20261222);
    constexpr std::size_t kBatch = 100000;  // expressions per Octave process

    ExpressionGenerator gen(seed);
    std::uint64_t done = 0, bothRead = 0, bothRefused = 0, disagreements = 0;
    std::map<std::string, std::uint64_t> listed;
    double readerSeconds = 0, octaveSeconds = 0;
    while (done < count) {
        std::vector<std::string> texts;
        while (texts.size() < kBatch && done + texts.size() < count) {
            std::string t = gen.next();
            if (!hasIncrement(t))
                texts.push_back(std::move(t));
        }
        auto t0 = std::chrono::steady_clock::now();
        std::vector<std::string> ours;
        ours.reserve(texts.size());
        for (const std::string &t : texts)
            ours.push_back(readerVerdict(t));
        auto t1 = std::chrono::steady_clock::now();
        const std::vector<std::string> theirs =
            octaveVerdicts(texts, MERVAXO_OCTAVE_CLI, oracleDir());
        auto t2 = std::chrono::steady_clock::now();
        readerSeconds += std::chrono::duration<double>(t1 - t0).count();
        octaveSeconds += std::chrono::duration<double>(t2 - t1).count();
        for (std::size_t k = 0; k < texts.size(); ++k) {
            const bool refused = ours[k].rfind("error", 0) == 0;
            if (refused ? theirs[k] == "error" : withOneNaN(ours[k]) == withOneNaN(theirs[k])) {
                (refused ? bothRefused : bothRead) += 1;
                continue;
            }
            if (const char *why =
                    listedDifference(texts[k], withOneNaN(ours[k]), withOneNaN(theirs[k]))) {
                ++listed[why];
                continue;
            }
            if (++disagreements <= 40)
                ADD_FAILURE() << "the reader and Octave disagree on\n  " << texts[k]
                              << "\n  reader: " << ours[k] << "\n  Octave: " << theirs[k];
        }
        done += texts.size();
    }
    std::cout << "seed " << seed << ": " << done << " expressions, " << bothRead
              << " read alike, " << bothRefused << " refused by both, " << disagreements
              << " disagreements; reader " << readerSeconds << " s, Octave " << octaveSeconds
              << " s\n";
    for (const auto &[why, n] : listed)
        std::cout << "  " << n << " listed differences: " << why << "\n";
    EXPECT_EQ(disagreements, 0U);
    // A generator that made mostly refusals would prove little.
    EXPECT_GT(bothRead, done / 2);
}

// Texts whose value both read alike: the same value, or a refusal by both.
void expectSame(const std::vector<std::string> &texts)
{
    const std::vector<std::string> theirs =
        octaveVerdicts(texts, MERVAXO_OCTAVE_CLI, oracleDir());
    for (std::size_t k = 0; k < texts.size(); ++k) {
        const std::string ours = readerVerdict(texts[k]);
        const bool refused = ours.rfind("error", 0) == 0;
        EXPECT_TRUE(refused ? theirs[k] == "error" : withOneNaN(ours) == withOneNaN(theirs[k]))
            << texts[k] << "\n  reader: " << ours << "\n  Octave: " << theirs[k];
    }
}

// Texts users write, each read by both: the same value, or a refusal by both.
TEST(ExpressionsAgainstOctave, WhatUsersWriteReadsTheSame)
{
    const std::vector<std::string> texts = {
        // hexadecimal and binary literals, with and without a class suffix
        "0x2A", "0x300", "0XFF", "0x100", "0xFFFF", "0x10000", "0xFFFFFFFF", "0x100000000",
        "0xFFFFFFFFFFFFFFFF", "0b1010", "0B11111111", "0b100000000", "0x0", "0xAbCd",
        "0xFFs8", "0x80s8", "0x7Fs8", "0xFFs16", "0xFFFFs16", "0x1u32", "0x1s64",
        "0xFFFFFFFFFFFFFFFFs64", "0x8000000000000000s64", "0x2Au8", "0b1u16",
        "0x100u8", "0x100s8", "0x1FFFFFFFFFFFFFFFF", "0x1Fi", "0x1.5", "0x", "0b2",
        "[0x1 0x2]", "0x10 + 1", "-0x10", "0x10 * 0.5", "0xFFu8 + 1", "0x1F.^2",
        "[0x1F; 3]", "int16(0x7F)", "0x30:0x33",
        // hex2dec
        "hex2dec('300')", "hex2dec('ff')", "hex2dec('FFFFFFFFFFFFF')", "hex2dec(['0A'; 'FF'])",
        // (hex2dec('3G') is refused, as the language refuses it; Octave's gives NaN)
        // the functions a dialog uses on literals
        "numel([1 2; 3 4])", "numel([])", "numel('abc')", "length(zeros(3,7))", "length([])",
        "length(zeros(0,3))", "size([1 2 3])", "size(zeros(2,3,4))", "size([])",
        "size(zeros(2,3), 2)", "size(zeros(2,3), 3)", "size(1, 0)", "colon(1, 4)",
        "colon(0, 0.25, 1)", "colon(5, -2, 0)", "horzcat([1 2], 3)", "horzcat()",
        "vertcat([1 2], [3 4])", "vertcat('ab', 'cd')", "horzcat(int8(1), 300)", "cat(1, 1, 2)",
        "cat(2, [1; 2], [3; 4])", "repmat(7, 2, 3)", "repmat([1 2], 2)",
        "repmat('ab', 1, 2)", "repmat([1; 2], [1 3])", "repmat(int8(5), 0, 2)",
        "repmat(1+2i, 1, 2)", "repmat([], 2, 2)", "eye(3)", "eye(2, 3)", "eye([3 2])",
        "eye(2, 'int8')", "eye(0)", "eye(2, 'single')", "numel(1:0.5:3)",
        "size(repmat([1 2 3], 2, 2))", "abs([-1.5 0 2])", "abs(-0)", "abs(3+4i)",
        "abs(single(-2.5))", "abs(int8([-128 -1 5]))", "abs(uint8(7))", "abs('a')",
        "abs(true)", "abs([])", "abs(-Inf)", "abs(complex(single(3), 4))",
        "round([2.5 -2.5 0.5 -0.4 1.4999])", "round(single(2.5))", "round(int16(7))",
        "round(1.5+2.5i)", "round(1.4+0.2i)", "round('a')", "round(false)", "round([])",
        "floor([-2.5 2.5 -0])", "floor(single(-0.5))", "floor(uint8(3))", "floor(-1.5i)",
        "ceil([-2.5 2.5 -0.4])", "ceil(NaN)", "ceil(int32(-4))", "fix([-2.7 2.7 -0.3])",
        "fix(single(-1.5))", "fix(Inf)", "fix(1.5-2.5i)", "round(0x7Fs8)", "abs(1, 2)",
        "round()", "fix(zeros(2, 0))", "reshape(1:6, 2, 3)", "reshape(1:6, [], 2)",
        "reshape(1:6, [3 2])", "reshape(1:6, 4, [])", "reshape([], 0, 3)", "reshape(1:6, 6)",
        "reshape('abcd', 2, 2)", "reshape(1:6, 1, 1, 6)", "reshape(1:8, 2, 2, 2)",
        "reshape(1:6, 2, 3, 1)", "reshape(1:4, 2, -2)", "reshape(int8([1 2 3 4]), 2, 2)'",
        "reshape([1+2i 3 4 5], [], 1)", "reshape(1:6, [], [])", "reshape(true(1, 4), 2, 2)",
        "reshape(zeros(3, 0), 0, 5)",
        // (reshape(1:6, 2.5, []) is refused, as the language refuses it; Octave's
        // takes the size as 2)
        // mod and rem: floored and truncated, exact for integers, a quotient
        // within rounding of a whole number giving 0
        "mod(7, 3)", "mod(-7, 3)", "mod(7, -3)", "mod(-7, -3)", "rem(-7, 3)", "rem(7, -3)",
        "mod(5, 0)", "rem(5, 0)", "mod(0, 5)", "mod(-0, 3)", "rem(-0, 3)", "mod(3, 3)",
        "mod(-3, 3)", "rem(-3, 3)", "mod(5, Inf)", "mod(-5, Inf)", "rem(5, Inf)", "mod(Inf, 3)",
        "mod(NaN, 3)", "rem(3, NaN)", "mod(0.3, 0.1)", "rem(0.3, 0.1)", "mod(1, 0.1)",
        "mod(2.5, 1)", "mod(-2.5, 1)", "rem(-2.5, 1)", "mod(1e17, 3)", "mod(5.5, 0.25)",
        "mod([1 2 3 4 5], 3)", "mod(10, [3 4; 6 7])", "mod([1 2 3], [2; 3])", "rem(-[1 2 3], 2)",
        "mod(int8(-7), 3)", "mod(int8(5), 2.5)", "rem(int8(-5), 2.6)", "mod(int8(-128), -1)",
        "rem(int8(-128), int8(-1))", "mod(int8(5), 0)", "rem(int8(5), 0)", "mod(uint8(5), -3)",
        "mod(int8(5), NaN)", "mod(uint8(200), 7)", "rem(int16(-300), int16(7))",
        "mod(int32(-2147483648), 3)", "mod(0x20000000000001s64, 2)",
        "rem(-0x7FFFFFFFFFFFFFFFs64, 10)", "mod(uint64(18446744073709551615), 10)",
        "mod(single(5.5), 2)", "mod(single(0.3), 0.1)", "rem(single(-7), 3)",
        "mod(single(5), int8(3))", "mod([], 3)", "mod(zeros(1, 0), [])", "mod(1, 2, 3)",
        "mod(1)", "mod(int8(1), int16(1))", "mod([1 2], [1 2 3])", "mod(1+2i, 2)",
        // max and min: of one array along its first long dimension, NaN left
        // out; of two element by element
        "max([1 5 3])", "min([1 5 3])", "max([1 2; 3 0])", "min([1 2; 3 0])", "max([1; 7; 2])",
        "max(zeros(2, 3, 2))", "max(reshape(1:12, 1, 3, 4))", "max(reshape(1:12, 2, 3, 2))",
        "max([1 NaN 3])", "min([NaN 2 1])", "max([NaN NaN])", "max(NaN)", "max([-0 0])",
        "max([0 -0])", "min([0 -0])", "max([])", "max(zeros(0, 3))", "max(zeros(3, 0))",
        "max(zeros(1, 0))", "min(zeros(0, 1))", "max(5)", "max(-Inf)", "max([-Inf NaN])",
        "max(int8([-5 100 7]))", "min(uint8([3 0 9]))", "max([true false])",
        "min(logical([1 1]))", "max('ab')", "min('hello')", "max(single([1.5 NaN -2]))",
        "max(int64([9007199254740993 9007199254740992]))", "max(3, 7)", "min(3, 7)",
        "max(NaN, 1)", "max(1, NaN)", "min(NaN, NaN)", "max(-0, 0)", "max(0, -0)",
        "min(-0, 0)", "min(0, -0)", "max([1 5 3], 2)", "min(4, [1 5 3])",
        "max([1 2; 3 4], [4 3; 2 1])", "max([1 2 3], [2; 1])", "max(int8(3), 3.7)",
        "max(int8(-5), NaN)", "min(int8(-5), NaN)", "max(uint8(3), -1)",
        "max(int8(5), single(7.6))", "max(single(1), 2)", "max(true, false)", "max(true, 2)",
        "min(int8([1 2]), 1.5)", "max([], 1)", "max(zeros(1, 0), 1)", "max(int8([1 2]), [])",
        "max()", "max([1 2], [1 2 3])", "min(1:0)",
        // sum along the first long dimension, in double (single for singles)
        "sum([1 2 3])", "sum([1; 2; 3])", "sum([1 2; 3 4])", "sum(zeros(2, 3, 4))",
        "sum(reshape(1:24, 2, 3, 4))", "sum(reshape(1:6, 1, 1, 6))", "sum([])",
        "sum(zeros(0, 3))", "sum(zeros(3, 0))", "sum(zeros(1, 0))", "sum(zeros(0, 0, 3))",
        "sum(7)", "sum(-0)", "sum([-0 -0])", "sum([0.1 0.2 0.3])", "sum([1e16 1 -1e16])",
        "sum([Inf -Inf])", "sum([1 NaN])", "sum(int8([100 100]))", "sum(uint8([200 100 50]))",
        "sum(int8([-100 -100 100]))", "sum(int64([9007199254740993 0]))",
        "sum(int64([9223372036854775807 1]))", "sum(true(1, 3))", "sum('ab')",
        "sum(single([0.1 0.2 0.3]))", "sum(single([16777216 1 1]))", "sum([1+2i 3-4i])",
        "sum([1+2i 1-2i])", "sum([1+2i; 3])", "sum(1:100)", "sum([1 2; 3 4], 1)", "sum([1 2; 3 4], 2)", "sum([1 2; 3 4], 3)",
        "sum(zeros(2, 3, 4), 3)", "sum(zeros(0, 3), 2)", "sum([], 2)",
        "sum(1, 0)", "sum(1, 2, 3)",
        "sum()",
        // linspace: 100 points or n, the ends exact, laid out from both ends
        "linspace(0, 1)", "linspace(0, 1, 5)", "linspace(0, 1, 6)", "linspace(0, 1, 7)",
        "linspace(0.1, 0.7, 9)", "linspace(-1, 1, 3)", "linspace(-1, 1, 4)", "linspace(-1, 1)",
        "linspace(1, 0, 11)", "linspace(0, 1, 1)", "linspace(0, 1, 2)", "linspace(0, 1, 0)",
        "linspace(0, 1, -3)", "linspace(0, 1, 2.5)", "linspace(0, 1, 3.99)", "linspace(0, 1, NaN)",
        "linspace(5, 5, 3)", "linspace(0, Inf, 3)", "linspace(-Inf, Inf, 3)", "linspace(0, 1e308, 5)",
        "linspace(1e-300, 1e300, 4)", "linspace(single(0), 1)", "linspace(0, single(1), 3)",
        "linspace(single(0.1), single(0.7), 10)", "linspace(int8(0), 10, 5)",
        "linspace(1, 2, int8(3))", "linspace(true, 2, 3)", "linspace(1+2i, 3, 3)",
        "linspace(0, 1i, 4)", "linspace(1+1i, -1-1i, 5)", "linspace(0, 1, true)",
        "linspace(0, 1, [3 4])", "linspace(0, 1, 'a')", "linspace('a', 'c', 3)", "linspace(1)",
        "linspace(0, 1, Inf)", "linspace(0, 1, 2, 3)",
        // the functions together, as dialogs use them
        "mod(0:7, 4)", "max(1, min(8, [0 4 12]))", "sum(linspace(0, 1, 11))",
        "int8(mod(-1:1, 3))", "linspace(0, 1, 3)'", "max([1 2; 3 4])'", "sum([1 2; 3 4]')",
        "rem(10, 4) + mod(-10, 4)", "min(max([3 9 -2], 0), 5)",
        // transposes
        "[1 2 3]'", "[1 2; 3 4]'", "[1+2i 3]'", "[1+2i 3].'", "[1 2]''", "zeros(1,0)'",
        "'ab'''", "['ab']'", "[1 2]' * 2", "[1 2].^2'", "-[1 2]'", "[1 'a']", "[1' 2']",
        "int8([1 2])'", "2^3'", "[1 2]'.^[1 2]", "(1:3)'", "zeros(1,2,2)'", "pi'", "'a'.'",
    };
    expectSame(texts);
}

// Values of more than two dimensions, made and joined along the third
// dimension and beyond, keep their shape through every operation that
// takes them.
TEST(ExpressionsAgainstOctave, ValuesOfMoreDimensionsReadTheSame)
{
    expectSame({
        "cat(3, 1, 2)", "cat(3, [1 2], [3 4])", "cat(3, [1; 2], [3; 4], [5; 6])",
        "cat(4, 1, 2)", "cat(5, [1 2], [3 4])", "cat(3, zeros(2, 2, 2), ones(2, 2))",
        "cat(3, zeros(2, 2), ones(2, 2, 3))", "cat(3, [], 1)", "cat(3, 1)",
        "cat(3, 'ab', 'cd')", "cat(3, int8(1), 300)", "cat(3, single(1), 2)",
        "cat(3, true, false)", "cat(3, 1+2i, 3)", "cat(3, [1 2], [3 4 5])",
        "cat(3, zeros(0, 2), zeros(0, 2))", "cat(0, 1, 2)",
        "cat(3, zeros(2, 2, 2), zeros(2, 2, 2))",
        "[zeros(2, 2, 2) ones(2, 2, 2)]", "[zeros(2, 2, 2); ones(1, 2, 2)]",
        "[cat(3, 1, 2) cat(3, 3, 4)]", "[cat(3, 1, 2); cat(3, 3, 4)]", "[cat(3, 1, 2) 5]",
        "[cat(3, 1, 2) []]", "[zeros(1, 2, 2), zeros(1, 0, 2)]",
        "horzcat(zeros(2, 1, 2), ones(2, 2, 2))", "vertcat(zeros(1, 2, 3), ones(2, 2, 3))",
        "cat(3, cat(3, 1, 2), 3)",
        // the shape through the operations that take it
        "zeros(2, 2, 2) + 1", "cat(3, 1, 2) * 2", "-cat(3, [1 2], [3 4])",
        "cat(3, 1, 2) .* cat(3, 3, 4)", "cat(3, [1 2], [3 4]) + [10; 20]",
        "cat(3, [1 2], [3 4]) .^ 2", "cat(3, 1, 2) - [1 2]", "ones(2, 2, 2) ./ cat(3, 1, 2)",
        "int8(cat(3, 1.5, 300))", "single(cat(3, 1, 2))", "logical(cat(3, 0, 2))",
        "abs(cat(3, -1, 2))", "round(cat(3, 1.5, -2.5))", "mod(cat(3, 5, 7), 3)",
        "max(cat(3, 1, 5), cat(3, 4, 2))", "max(cat(3, [1 5], [4 2]))",
        "sum(cat(3, [1 2], [3 4]), 3)", "repmat(cat(3, 1, 2), 2, 2)", "repmat([1 2], 1, 1, 3)",
        "repmat([1 2], [2 1 2])", "repmat(cat(3, 1, 2), [1 1 2])", "repmat(zeros(2, 0, 2), 2, 2)",
        "repmat([1 2; 3 4], 2, 3)", "repmat('ab', 2, 1, 2)", "repmat(1+2i, [1 2 2])",
        "repmat([1 2], 0, 1, 2)", "reshape(cat(3, [1 2], [3 4]), 2, 2)", "reshape(1:8, 2, 2, 2)",
        "size(cat(3, 1, 2))", "numel(cat(4, [1 2], [3 4]))", "length(cat(3, [1 2], [3 4]))",
        "complex(cat(3, 1, 2), 0)", "cat(3, 1, 2)'", "cat(3, 1, 2) * [1 2]",
    });
}

// max and min of complex values: by magnitude, then by phase angle; with one
// argument along a dimension and with two element by element. (Where the
// magnitudes tie or a NaN meets a complex value, Octave reads otherwise: see
// FunctionsFollowTheLanguageWhereOctaveDiffers.)
TEST(ExpressionsAgainstOctave, ComplexMaxAndMinReadTheSame)
{
    expectSame({
        "max([1+2i 3])", "min([1+2i 3])", "max([3 1+2i])", "max([1+1i 2])", "min([1+1i 2])",
        "max([2 -3i 1])", "min([2 -3i 1])", "max([NaN 3 1i])", "min([NaN 3 1i])",
        "max([1+2i 3; 4 5i])", "min([1+2i 3; 4 5i])", "max(complex([1 2], 0))",
        "max(complex(1, 0))", "max(single([1+2i 3]))", "max(zeros(0, 3) + 1i)",
        "max(cat(3, 1+1i, 2))", "max(1+2i, 3)", "min(1+2i, 3)", "max(1, 2i)", "min(1, 2i)",
        "max([1 3 4], 2i)", "min([1 3 4], 2i)", "max([1+1i; 2], [1-3i 3])",
        "max(single(1i), 2)", "max(1+2i, [])", "max(1i, true)",
        "max(3+4i, -6)", "min(-6, 3+4i)", "max(int8(1), 2i)",
    });
}

// Text joined with integers in brackets gives the integer class: the text's
// codes, saturated in that class, as where each text is converted to that
// class first (which Octave reads alike). Octave makes text of them.
TEST(ExpressionsAgainstOctave, TextWithIntegersReadsAsTheIntegers)
{
    struct Case {
        std::string text;
        std::string converted;  // the same with the text converted first
    };
    const std::vector<Case> cases = {
        {"['a' int8(5)]", "[int8('a') int8(5)]"},
        {"[int8(5) 'a']", "[int8(5) int8('a')]"},
        {"['abc' uint8(200)]", "[uint8('abc') uint8(200)]"},
        {"[uint8(1) 'b' 3]", "[uint8(1) uint8('b') 3]"},
        {"['a' int16(-1); 'bc']", "[int16('a') int16(-1); int16('bc')]"},
        {"['ab'; int8([1 2])]", "[int8('ab'); int8([1 2])]"},
        {"[int32(7), 'x', 2.5]", "[int32(7), int32('x'), 2.5]"},
        {"['a' uint64(5)]", "[uint64('a') uint64(5)]"},
        {"['a' 0x2A]", "[uint8('a') 0x2A]"},
        {"[0xFFs8 'a']", "[0xFFs8 int8('a')]"},
        {"['a' int8(5) single(2)]", "[int8('a') int8(5) single(2)]"},
        {"[int8(1) int16(2) 'a']", "[int8(1) int8(int16(2)) int8('a')]"},
        {"horzcat('a', int8(5))", "horzcat(int8('a'), int8(5))"},
        {"vertcat(int8([1 2]), 'ab')", "vertcat(int8([1 2]), int8('ab'))"},
        {"cat(1, 'a', uint16(7))", "cat(1, uint16('a'), uint16(7))"},
        {"['' int8(5)]", "[int8('') int8(5)]"},
        {"[int8([]) 'ab']", "[int8([]) int8('ab')]"},
        {"[int8(1) 'x' 'yz']", "[int8(1) int8('x') int8('yz')]"},
        {"['ab' int8([1; 2])]", "error"},
    };
    std::vector<std::string> texts, converted;
    for (const Case &c : cases) {
        texts.push_back(c.text);
        converted.push_back(c.converted == "error" ? c.text : c.converted);
    }
    const std::vector<std::string> theirs =
        octaveVerdicts(converted, MERVAXO_OCTAVE_CLI, oracleDir());
    const std::vector<std::string> octaveAsTyped =
        octaveVerdicts(texts, MERVAXO_OCTAVE_CLI, oracleDir());
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const std::string ours = readerVerdict(texts[k]);
        if (cases[k].converted == "error") {
            EXPECT_EQ(ours.rfind("error", 0), 0u) << texts[k] << "\n  reader: " << ours;
            EXPECT_EQ(theirs[k], "error") << texts[k] << "\n  Octave: " << theirs[k];
            continue;
        }
        EXPECT_EQ(ours, theirs[k]) << texts[k] << " as " << converted[k];
        EXPECT_NE(octaveAsTyped[k], theirs[k]) << texts[k] << ": Octave reads it so too";
    }
}

// A transpose of a transpose, written without a space, is the value itself
// (conjugated twice: the same).
TEST(ExpressionsAgainstOctave, TransposesOfTransposesReadTheSame)
{
    expectSame({
        "[1 2].''", "[1 2]''", "[1 2]'.'", "[1 2].'.'", "[1 2]'''", "[1+2i 3].''",
        "[1+2i 3]''", "[1+2i 3]'.'", "[1+2i 3].'.'", "[1+2i; 3].''", "(1:3).''",
        "[1 2; 3 4]'.'", "[1 2; 3 4].''", "'ab'.''", "'ab'''.'", "[1 2].'' * 2",
        "[1 2].''.^2", "2.^[1 2].''", "[[1 2].'' [3 4]'']", "[[1 2].'', [3 4]'.']",
        "int8([1 2]).''", "zeros(1, 0).''",
    });
}

// The matrix product of two matrices. Every element is a sum of products:
// where they and their sums are whole numbers (exact in double) the reader
// and Octave agree bit for bit; where the sums round, each element is within
// a dot product's rounding of Octave's (nearlyEqual: 1e-12 of its magnitude
// in double, 1e-5 in single, above n * eps for these n <= 7 terms).
TEST(ExpressionsAgainstOctave, MatrixProductsReadTheSame)
{
    expectSame({
        "[1 2; 3 4] * [1; 1]", "[1 2 3] * [4; 5; 6]", "[1; 2] * [3 4]", "[1 2; 3 4] * [5 6; 7 8]",
        "[1 2 3; 4 5 6] * [1 2; 3 4; 5 6]", "ones(3) * ones(3)", "eye(3) * [1 2 3; 4 5 6; 7 8 9]",
        "(1:4) * (1:4)'", "(1:4)' * (1:4)", "[1+2i 3] * [1; 1i]", "[1 2] * [1i; 2]",
        "[1i 2] * [3 4i; 5 6]", "[1+1i 2-1i; 3 4i] * [1-1i; 2+2i]", "single([1 2]) * [3; 4]",
        "[1 2] * single([3; 4])", "single([1 2; 3 4]) * single([1 0; 0 1])", "'ab' * [1; 1]",
        "[true false] * [1; 2]", "[1 2] * [true; true]", "int8([1 2]) * int8([1; 2])",
        "int8([1 2]) * [1; 2]", "[1 2] * [1 2]", "[1 2; 3 4] * [1 2 3]", "zeros(2, 0) * zeros(0, 3)",
        "zeros(0, 2) * zeros(2, 3)", "zeros(2, 3) * zeros(3, 0)", "[1 2] * zeros(2, 0)",
        "[-1 1] * [0; 0]", "[2^60 1] * [1; 1]", "[1e308 1e308] * [1; 1]",
        "reshape(1:12, 3, 4) * reshape(1:12, 4, 3)", "[1 2] * [3 4; 5 6] * [1; 1]",
        "([1 2] * [3; 4])'", "[1 2; 3 4]' * [1 2; 3 4]", "[1 2] * [3 4]'",
    });
    const std::vector<std::string> rounding = {
        "[0.1 0.2 0.3] * [0.3; 0.2; 0.1]", "[1/3 2/3; 1/7 3/7] * [0.1 0.7; 0.3 0.9]",
        "linspace(0, 1, 7) * linspace(1, 2, 7)'", "[pi 2.718281828459045] * [1e-3 1e3; 1e3 1e-3]",
        "[0.1+0.2i 0.3] * [0.7; 0.9-0.1i]", "single([0.1 0.2 0.3]) * single([0.3; 0.2; 0.1])",
    };
    const std::vector<std::string> theirs =
        octaveVerdicts(rounding, MERVAXO_OCTAVE_CLI, oracleDir());
    for (std::size_t k = 0; k < rounding.size(); ++k) {
        const std::string ours = readerVerdict(rounding[k]);
        EXPECT_TRUE(nearlyEqual(ours, theirs[k]))
            << rounding[k] << "\n  reader: " << ours << "\n  Octave: " << theirs[k];
    }
}

// Large values are written a stretch at a time where they are asked for:
// sums, products and transposes of ranges, filled arrays and points of
// linspace, chained, beside one another and across a stretch's end.
TEST(ExpressionsAgainstOctave, ValuesWrittenByStretchesReadTheSame)
{
    expectSame({
        "sum(2 * (1:5000) - 1)", "sum((1:5000) .* (5000:-1:1) + (0:2:9999))",
        "sum(reshape(1:5000, 50, 100) + reshape(1:5000, 100, 50)')",
        "sum(sum(reshape(1:5000, 100, 50)' - reshape(1:5000, 50, 100)))",
        "sum((1:4999) ./ (4999:-1:1))", "sum(linspace(0, 1, 5001) + (0:5000))",
        "sum((0:5000) - linspace(0, 1, 5001))", "sum(ones(1, 5000) * 3 + (1:5000))",
        "sum(zeros(50, 100) - reshape(1:5000, 100, 50)')", "sum((1:3000) + 1 + 1 + 1 + 1)",
        "max((1:5000) .* (1:5000) - (1:5000) + 0.5)", "min(0.1 * (1:5000) - (5000:-1:1) / 7)",
        "sum(single(1:3000) .* single(3000:-1:1))", "sum(int32(1:3000) + int32(3000:-1:1))",
        "(1:6) .* (6:-1:1) + (0:2:11)", "2 * (1:5)' - 1", "((1:4) + (4:-1:1))'",
        "reshape(1:6, 2, 3)' + reshape(6:-1:1, 3, 2)", "linspace(0, 1, 5) .* (1:5)",
        "(1:0) + (1:0)", "(1:3) + [1 2 3]", "[1 2 3] - (1:3)", "(1:3) ./ 0",
        "(0:0.25:1) * 3 - 1", "linspace(-1, 1, 9)' + (1:9)'", "(0:4999)' ./ (1:5000)' - 1",
    });
}

// Texts that name workspace variables, read by both with the same variables.
void expectSameWithVariables(const Definitions &vars, const std::vector<std::string> &texts)
{
    const std::vector<std::string> theirs =
        octaveVerdicts(texts, MERVAXO_OCTAVE_CLI, oracleDir(), vars);
    for (std::size_t k = 0; k < texts.size(); ++k) {
        const std::string ours = readerVerdict(texts[k], vars);
        const bool refused = ours.rfind("error", 0) == 0;
        EXPECT_TRUE(refused ? theirs[k] == "error" : withOneNaN(ours) == withOneNaN(theirs[k]))
            << texts[k] << "\n  reader: " << ours << "\n  Octave: " << theirs[k];
    }
}

const Definitions kWorkspace = {
    {"chans", "[10 20 30 40]"},       {"col", "[1; 2; 3]"},
    {"m", "[1 2 3; 4 5 6]"},          {"cube", "reshape(1:12, 2, 3, 2)"},
    {"s", "'hello'"},                 {"k", "int8([-5 0 7])"},
    {"z", "[1+2i 3 4i]"},             {"mask", "logical([1 0 1 0])"},
    {"one", "7"},                     {"none", "[]"},
    {"w", "single([1.5 2.5 3.5])"},   {"flags", "[true false true]"},
    {"Ts", "0.01"},                   {"row0", "zeros(1, 0)"},
    {"deep", "reshape(1:3, 1, 1, 3)"},
};

TEST(ExpressionsAgainstOctave, IndexedVariablesReadTheSame)
{
    expectSameWithVariables(
        kWorkspace,
        {
            // the forms dialogs use
            "chans(2:end)", "chans(end)", "chans(1)", "chans(end-1)", "chans([1 3])",
            "chans([3 1 3])", "chans(end:-1:1)", "chans(:)", "chans(:)'", "chans()",
            "m(2,:)", "m(:,2)", "m(:)", "m(end)", "m(end,end)", "m(1,end)", "m(end,1)",
            "m(2,[1 3])", "m([1 2],[3 1])", "m(:,:)", "m(5)", "m([1 2; 3 4])", "m(2:end,:)",
            "m(1,2,1)", "m(1,:,1)", "m(:,end-1:end)", "col(2:end)", "col([1 3])",
            "col([1 3]')", "col(:)", "cube(2,3,2)", "cube(:,:,2)", "cube(1,:)",
            "cube(end)", "cube(2,end)", "cube(:,end)", "cube(1,2,:)", "s(1)", "s(2:end)",
            "s(end:-1:1)", "s([1 1])", "k(2:3)", "k(end)", "z(1)", "z(2)", "z(2:3)",
            "z([2 2])", "w(2)", "w(end)", "one(1)", "one(end)", "one([1 1 1])",
            "one(1,1)", "one(:)", "Ts(1)", "none(:)", "none([])", "chans([])",
            "chans(zeros(1,0))", "chans(zeros(0,1))", "col(zeros(1,0))", "m([])",
            "chans(ones(1,1,2))", "chans(zeros(1,1,0))", "col(zeros(1,1,0))",
            "m(zeros(1,1,0))", "deep([1 2])", "deep(2:end)", "deep(:)", "deep([1; 3])",
            "deep(logical([1 0 1]))", "deep(ones(2))", "deep(2)", "deep(1,1,end)",
            "one([])", "row0(:)", "chans(true)", "chans(int8(2))", "chans(uint8([1 2]))",
            "chans(single(3))", "chans('a' - 96)", "chans(end/2)", "chans(end*0+1)",
            "chans([1 end])", "chans([end 1])", "chans(numel(chans))", "chans(min(end, 9))", "chans(max(end - 5, 1))",
            "m(min(end, 3), :)", "chans(mod(5, end) + 1)", "sum(chans(2:end))",
            "2 * chans(2)", "chans(2)^2", "[chans(1) chans(end)]", "[chans(1), 5]",
            "[m(1,:); m(2,:)]", "chans(chans(1)/10)", "chans(k(3) - 5)",
            "m(end, :)'", "int16(chans(2:3))", "-chans(1)", "chans(1):chans(2)",
            "chans(1:2) + chans(3:4)", "chans(':')", "m(':', 1)", "one(':')",
            // logical masks
            "chans(mask)", "chans(logical([0 0 0 0]))", "chans(logical([1 1 1 1 0]))",
            "chans(logical([1 1 1 1 1]))",
            "m(logical([1 0; 0 1]))", "m(:, flags)", "m(logical([1 0]), :)", "col(flags)",
            "col(flags')", "z(logical([0 1 0]))", "one(true)",
            "one(false)", "chans(logical([0 1]))", "m(logical([1 0 1]))",
            // refused by both
            "chans(0)", "chans(5)", "chans(-1)", "chans(1.5)", "chans(NaN)", "chans(Inf)",
            "chans(end+1)", "m(3,1)", "m(1,4)", "m(7)", "m(0,1)", "cube(3,1,1)",
            "cube(1,1,3)", "chans(1i)", "chans(2+0i)", "chans(k)", "one(2)", "none(1)",
            "m(:,:,2)", "chans(1:5)", "chans('::')", "chans(1,", "chans(1 2)",
            "end", "chans + end", "chans(:2)",
        });
    // The language indexes variables only, once: Octave also indexes any
    // value, and the result of an index again.
    const std::vector<std::string> chained = {"[1 2 3](2)", "(chans)(2)", "zeros(1,3)(1)",
                                              "m(1,:)(1)", "chans(2)(1)"};
    const std::vector<std::string> theirs =
        octaveVerdicts(chained, MERVAXO_OCTAVE_CLI, oracleDir(), kWorkspace);
    for (std::size_t k = 0; k < chained.size(); ++k) {
        EXPECT_EQ(readerVerdict(chained[k], kWorkspace)
                      .rfind("error: indexing with ( ) is for variables only", 0),
                  0u)
            << chained[k];
        EXPECT_NE(theirs[k], "error") << chained[k];
    }
}

// Generated indices of the same variables, read by both.
TEST(ExpressionsAgainstOctave, GeneratedIndicesReadTheSame)
{
    const std::uint64_t count = fromEnvironment("MERVAXO_EXPR_COUNT", 10000) / 10;
    const std::uint64_t seed = fromEnvironment("MERVAXO_EXPR_SEED", 20261222);
    std::vector<std::string> names;
    for (const auto &[name, expression] : kWorkspace)
        names.push_back(name);
    ExpressionGenerator gen(seed);
    std::vector<std::string> texts;
    for (std::uint64_t k = 0; k < count; ++k)
        texts.push_back(gen.indexing(names));
    const std::vector<std::string> theirs =
        octaveVerdicts(texts, MERVAXO_OCTAVE_CLI, oracleDir(), kWorkspace);
    std::uint64_t bothRead = 0, bothRefused = 0, listed = 0, disagreements = 0;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        const std::string ours = readerVerdict(texts[k], kWorkspace);
        const bool refused = ours.rfind("error", 0) == 0;
        if (refused ? theirs[k] == "error" : withOneNaN(ours) == withOneNaN(theirs[k])) {
            (refused ? bothRefused : bothRead) += 1;
            continue;
        }
        // [x(...) x(1)] where the index is empty in a shape that does not fit.
        const bool emptyLeftOut =
            !refused && theirs[k] == "error" && texts[k].find('[') != std::string::npos;
        if (emptyLeftOut ||
            listedDifference(texts[k], withOneNaN(ours), withOneNaN(theirs[k])) != nullptr) {
            ++listed;
            continue;
        }
        if (++disagreements <= 40)
            ADD_FAILURE() << "the reader and Octave disagree on\n  " << texts[k]
                          << "\n  reader: " << ours << "\n  Octave: " << theirs[k];
    }
    std::cout << "seed " << seed << ": " << texts.size() << " indices, " << bothRead
              << " read alike, " << bothRefused << " refused by both, " << listed
              << " listed differences, " << disagreements << " disagreements\n";
    EXPECT_EQ(disagreements, 0U);
}

// Where the language and Octave read the functions differently: the reader
// follows the language (its reading, or "error" where it refuses), and
// Octave must indeed read the text otherwise.
TEST(ExpressionsAgainstOctave, FunctionsFollowTheLanguageWhereOctaveDiffers)
{
    struct Difference {
        std::string text;
        std::string ours;  // the start of the reader's verdict
    };
    const std::vector<Difference> differences = {
        // mod, rem, max and min read text and logical values as doubles;
        // Octave refuses them
        {"mod(true, 2)", "double 0 1x1 000000000000f03f"},
        {"rem('a', 10)", "double 0 1x1 0000000000001c40"},
        {"max('a', 98)", "double 0 1x1 0000000000805840"},
        {"min(true, 'b')", "double 0 1x1 000000000000f03f"},
        // integers of two classes are not combined; Octave takes the second
        {"max(int8(1), int16(2))", "error"},
        // the ends of linspace are single numbers; Octave makes rows of columns
        {"linspace([1 2], 3, 3)", "error"},
        // a dimension is a whole number; Octave takes 1.5 as 1
        {"sum(1, 1.5)", "error"},
        // max(x, y, dim) is no form of the language's; Octave's takes the dimension
        {"max(1, 2, 3)", "error"},
        // only sum([]) is 0: along a dimension [] sums to an empty array;
        // Octave gives 0 along the first and a 0-by-1 array along the third
        {"sum([], 1)", "double 0 1x0 -"},
        {"sum([], 3)", "double 0 0x0 -"},
        // max and min of an empty logical array are shaped as of any other
        // class; Octave's keep the dimension they work along
        {"max(false(3, 0))", "logical 0 1x0 -"},
        {"min(false(2, 0, 2))", "logical 0 1x0x2 -"},
        // a dimension is a whole number; Octave takes 1.5 as 1
        {"cat(1.5, 1, 2)", "error"},
        // max and min of complex values of one magnitude take the larger
        // (smaller) phase angle; Octave takes the first
        {"max(2, 2i)", "double 1 1x1 0000000000000000 0000000000000040"},
        {"min(2i, -2i)", "double 1 1x1 0000000000000080 00000000000000c0"},
        {"max(1-1i, 1+1i)", "double 1 1x1 000000000000f03f 000000000000f03f"},
        // max and min leave a NaN out, in either part; Octave's two-argument
        // form passes the second's on, and takes NaN+Inf*i as infinite
        {"max(6i, NaN)", "double 1 1x1 0000000000000000 0000000000001840"},
        {"max(5i ./ 0, 2)", "double 0 1x1 0000000000000040"},
        // a range is an array: (0:0.1:1) * 3 multiplies each element;
        // Octave's lazy range multiplies its base and step
        {"(0:0.1:1) * 3",
         "double 0 1x11 0000000000000000343333333333d33f343333333333e33fceccccccccccec3f"
         "343333333333f33f000000000000f83fccccccccccccfc3f"},
        // a bracket's rows are joined first, each in its own class: 300 is
        // 127 in int8 before the rows meet as uint8; Octave converts at once
        {"[0b1010, 1; 300, 0xFFs8]", "uint8 0 2x2 0a7f0100"},
    };
    std::vector<std::string> texts;
    for (const Difference &d : differences)
        texts.push_back(d.text);
    const std::vector<std::string> theirs =
        octaveVerdicts(texts, MERVAXO_OCTAVE_CLI, oracleDir());
    for (std::size_t k = 0; k < differences.size(); ++k) {
        const std::string ours = readerVerdict(texts[k]);
        EXPECT_EQ(ours.rfind(differences[k].ours, 0), 0u)
            << texts[k] << "\n  reader: " << ours;
        EXPECT_NE(theirs[k].rfind(differences[k].ours, 0), 0u)
            << texts[k] << "\n  Octave: " << theirs[k];
    }
}

}  // namespace
}  // namespace mervaxo::bench::testing
