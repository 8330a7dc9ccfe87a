// Numbers as text, side by side with a plain writer built on the standard
// library's shortest conversion (std::to_chars) and the layout of
// nlohmann-json's dump: every edge of the layout and of the double format,
// and random doubles of every exponent and of few digits, alone and in lists.
//
// MERVAXO_NUMBER_TEXT_CHECKS sets the random doubles of each family (default
// 2^18); a long run, e.g. 2 * 10^7 each (6 * 10^7 in all):
//   MERVAXO_NUMBER_TEXT_CHECKS=20000000 build/mervaxo_hostbench_tests --gtest_filter='NumberText.*'
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "hostbench/json_text.hpp"

namespace {

using mervaxo::bench::JsonText;
using mervaxo::bench::kNumberTextMax;
using mervaxo::bench::numberJsonText;
using mervaxo::bench::numberText;
using mervaxo::bench::writeNumber;
using mervaxo::bench::writeReal;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTwoTo53 = 9007199254740992.0;

// The plain writer. A finite x > 0 is 0.DIGITS * 10^point, DIGITS the
// fewest that read back as x (std::to_chars's), laid out as the library's
// dump lays them out.
std::string plainReal(double x)
{
    if (std::isnan(x))
        return "NaN";
    if (std::isinf(x))
        return x > 0 ? "Inf" : "-Inf";
    const std::string sign = std::signbit(x) ? "-" : "";
    x = std::fabs(x);
    if (x == 0.0)
        return sign + "0.0";
    char text[64];
    const auto [last, error] = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific);
    const char *end = last;
    EXPECT_EQ(error, std::errc{});
    std::string digits;
    const char *p = text;
    for (; p < end && *p != 'e'; ++p)
        if (*p != '.')
            digits += *p;
    const int point = std::atoi(std::string(p + 1, end).c_str()) + 1;
    const int k = static_cast<int>(digits.size());
    if (k <= point && point <= 15)
        return sign + digits + std::string(static_cast<std::size_t>(point - k), '0') + ".0";
    if (0 < point && point <= 15)
        return sign + digits.substr(0, static_cast<std::size_t>(point)) + "." +
               digits.substr(static_cast<std::size_t>(point));
    if (-4 < point && point <= 0)
        return sign + "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    const int e = point - 1;
    char exponent[16];
    std::snprintf(exponent, sizeof exponent, "e%c%02d", e < 0 ? '-' : '+', std::abs(e));
    return sign + digits.substr(0, 1) + (k > 1 ? "." + digits.substr(1) : "") + exponent;
}

// The trace's rule: whole numbers below 2^53 as integers (but -0.0), the
// words quoted in JSON.
std::string plainNumber(double x, bool quoted)
{
    if (std::isnan(x) || std::isinf(x))
        return quoted ? "\"" + plainReal(x) + "\"" : plainReal(x);
    if (std::fabs(x) < kTwoTo53 && std::trunc(x) == x && !(x == 0.0 && std::signbit(x)))
        return std::to_string(static_cast<long long>(x));
    return plainReal(x);
}

// The text of each writer at the end of a buffer that holds exactly the
// room it may use, so that a write beyond it shows in the sanitizers' build.
struct Texts {
    std::string real;
    std::string number;
    std::string numberJson;
};

Texts textsOf(double x)
{
    Texts t;
    auto room = std::make_unique<char[]>(kNumberTextMax);
    t.real.assign(room.get(), writeReal(room.get(), x));
    t.number = numberText(x);
    t.numberJson = numberJsonText(x);
    return t;
}

// Whether every writer gives the plain writer's text for x; the first few
// differences are reported.
bool sameText(double x)
{
    const Texts t = textsOf(x);
    const std::string real = plainReal(x);
    const std::string number = plainNumber(x, false);
    const std::string json = plainNumber(x, true);
    if (t.real == real && t.number == number && t.numberJson == json)
        return true;
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    ADD_FAILURE() << "bits 0x" << std::hex << bits << std::dec << ": writeReal \"" << t.real
                  << "\" against \"" << real << "\", the trace's \"" << t.number << "\" against \""
                  << number << "\", in JSON \"" << t.numberJson << "\" against \"" << json << "\"";
    return false;
}

// x and its neighbours on either side, of both signs.
std::vector<double> around(double x)
{
    std::vector<double> v;
    for (double s : {x, -x}) {
        double below = s;
        double above = s;
        v.push_back(s);
        for (int k = 0; k < 2; ++k) {
            below = std::nextafter(below, -kInf);
            above = std::nextafter(above, kInf);
            v.push_back(below);
            v.push_back(above);
        }
    }
    return v;
}

// The random doubles of each family.
std::size_t randomCount()
{
    const char *n = std::getenv("MERVAXO_NUMBER_TEXT_CHECKS");
    if (n == nullptr || *n == '\0')
        return std::size_t{1} << 18;
    char *end = nullptr;
    const unsigned long long count = std::strtoull(n, &end, 10);
    EXPECT_TRUE(*end == '\0' && count > 0) << "MERVAXO_NUMBER_TEXT_CHECKS=" << n << ": not a count";
    return static_cast<std::size_t>(count);
}

// Random doubles: a bit pattern (every sign and exponent, NaNs, subnormals);
// a double of up to 17 significant digits anywhere from 10^-8 to 10^18 (the
// plain layouts and their edges); and a decimal of 1 to 15 digits, the
// nearest double to d / 10^f, whose shortest text is that decimal.
class RandomDoubles {
public:
    explicit RandomDoubles(std::uint64_t seed) : bits_(seed) {}

    double pattern()
    {
        const std::uint64_t b = bits_();
        double x;
        std::memcpy(&x, &b, sizeof x);
        return x;
    }
    double plainRange()
    {
        const int e = static_cast<int>(bits_() % 27) - 8;
        const double mantissa = std::ldexp(static_cast<double>(bits_() >> 11), -53);  // [0, 1)
        return mantissa * std::pow(10.0, e) * ((bits_() & 1) ? 1.0 : -1.0);
    }
    double shortDecimal()
    {
        static constexpr double kTens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                           1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17,
                                           1e18, 1e19, 1e20, 1e21, 1e22};
        const int digits = 1 + static_cast<int>(bits_() % 15);
        const auto d = static_cast<double>(bits_() % static_cast<std::uint64_t>(kTens[digits]));
        return d / kTens[bits_() % 23];
    }

private:
    std::mt19937_64 bits_;
};

TEST(NumberText, EveryEdgeOfTheLayoutAndOfTheFormatIsWrittenAsThePlainWriterWritesIt)
{
    std::vector<double> edges{0.0,
                              1.0,
                              kTwoTo53,
                              kTwoTo53 - 1,
                              kTwoTo53 + 2,
                              std::ldexp(1.0, 52),
                              std::ldexp(1.0, 64),
                              std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::min(),
                              std::numeric_limits<double>::denorm_min(),
                              std::numeric_limits<double>::min() - std::numeric_limits<double>::denorm_min(),
                              std::ldexp(1.0, -1060),
                              1e8,
                              1e15,
                              1e16,
                              1e17,
                              1e21,
                              1e22,
                              1e23,
                              0.1,
                              0.2,
                              0.3,
                              1.0 / 3.0,
                              2.0 / 3.0,
                              0.30000000000000004,
                              123456789012345.6,
                              999999999999999.9,
                              0.00099999999999999991,
                              9.5367431640625e-07,
                              5e-324,
                              1.7976931348623157e308,
                              2.2250738585072014e-308,
                              2.2250738585072009e-308};
    // Every power of ten a double comes near, and the doubles of 1 to 17
    // digits (1, 12, ..., 12345678901234567) with the point at every place
    // from 10^-6 to 10^19: each layout's first and last exponent.
    for (int p = -324; p <= 308; ++p)
        edges.push_back(std::strtod(("1e" + std::to_string(p)).c_str(), nullptr));
    for (int digits = 1; digits <= 17; ++digits) {
        const std::string d = std::string("12345678901234567").substr(0, static_cast<std::size_t>(digits));
        const std::string nines(static_cast<std::size_t>(digits), '9');
        for (int p = -6 - digits; p <= 19; ++p)
            for (const std::string &m : {d, nines, digits > 1 ? "1" + std::string(static_cast<std::size_t>(digits - 2), '0') + "1" : "7"})
                edges.push_back(std::strtod((m + "e" + std::to_string(p)).c_str(), nullptr));
    }
    edges.push_back(std::nan(""));
    edges.push_back(kInf);
    for (double e : edges)
        for (double x : around(e))
            sameText(x);
}

TEST(NumberText, RandomDoublesAreWrittenAsThePlainWriterWritesThem)
{
    const std::size_t n = randomCount();
    RandomDoubles random(20270103);
    std::size_t wrong = 0;
    for (std::size_t k = 0; k < n && wrong < 20; ++k) {
        wrong += sameText(random.pattern()) ? 0 : 1;
        wrong += sameText(random.plainRange()) ? 0 : 1;
        wrong += sameText(random.shortDecimal()) ? 0 : 1;
    }
    EXPECT_EQ(wrong, 0u);
}

// A list of numbers, by the trace's rule and as doubles, compact and
// indented: the plain writer's texts with the library's separators. The
// families in runs of random lengths, so that whole numbers, other doubles
// and runs of each meet at every place of the writer's stretches.
TEST(NumberText, ListsOfRandomDoublesAreWrittenAsThePlainWriterWritesThem)
{
    RandomDoubles random(777);
    std::mt19937_64 choice(5);
    std::vector<double> x;
    while (x.size() < 30000) {
        const std::uint64_t c = choice();
        const std::size_t run = 1 + c % 90;
        for (std::size_t k = 0; k < run; ++k)
            switch ((c >> 8) % 6) {
            case 0: x.push_back(random.pattern()); break;
            case 1: x.push_back(random.plainRange()); break;
            case 2: x.push_back(random.shortDecimal()); break;
            case 3: x.push_back(static_cast<double>(choice() % 100000000)); break;
            case 4: x.push_back(static_cast<double>(choice() >> 10)); break;  // to 2^54
            default: x.push_back(static_cast<double>(choice() % 1000) + 0.5); break;
            }
    }
    for (int indent : {-1, 0, 2, 13, 40}) {
        const std::string margin = indent < 0 ? "" : "\n" + std::string(static_cast<std::size_t>(indent), ' ');
        for (bool trace : {true, false}) {
            std::string ours;
            {
                JsonText out(ours, indent);
                trace ? out.numbers(x.data(), x.size()) : out.reals(x.data(), x.size());
            }
            std::string expected = "[" + margin;
            for (std::size_t k = 0; k < x.size(); ++k) {
                if (k > 0)
                    expected += "," + margin;
                // the words quoted in a list of doubles too
                const bool word = std::isnan(x[k]) || std::isinf(x[k]);
                expected += trace || word ? plainNumber(x[k], true) : plainReal(x[k]);
            }
            expected += indent < 0 ? "]" : "\n]";
            EXPECT_TRUE(ours == expected) << "indent " << indent << (trace ? ", the trace's rule" : ", doubles")
                                          << ": the texts differ from byte "
                                          << std::mismatch(ours.begin(), ours.end(), expected.begin(), expected.end()).first - ours.begin();
        }
    }
}

}  // namespace
