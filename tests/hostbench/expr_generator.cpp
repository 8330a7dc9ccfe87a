#include "expr_generator.hpp"

#include <array>
#include <string_view>

namespace mervaxo::bench::testing {

namespace {

constexpr std::array kClasses{"double", "single", "logical", "int8",  "uint8",  "int16",
                              "uint16", "int32",  "uint32",  "int64", "uint64"};
constexpr std::array kNumericClasses{"double", "single", "int8",   "uint8", "int16",
                                     "uint16", "int32",  "uint32", "int64", "uint64"};

}  // namespace

std::size_t ExpressionGenerator::pick(std::size_t n)
{
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
}

bool ExpressionGenerator::chance(double p) { return std::bernoulli_distribution(p)(rng_); }

std::string ExpressionGenerator::space()
{
    switch (pick(6)) {
    case 0: return " ";
    case 1: return "  ";
    default: return "";
    }
}

std::string ExpressionGenerator::next() { return expression(static_cast<int>(pick(4))); }

std::string ExpressionGenerator::expression(int depth)
{
    if (depth <= 0 || chance(0.25))
        return operand(depth);
    static constexpr std::array kOps{"+", "-", ".*", "*", "./", "/", ".^", "^"};
    const std::string op = kOps[pick(kOps.size())];
    std::string right = operand(depth - 1);
    // A sign after a power: 2^-1, 2^+3, -2^-2.
    if ((op == "^" || op == ".^") && chance(0.3))
        right = (chance(0.7) ? "-" : "+") + right;
    // Spaces around an operator, on one side only or on neither.
    const std::string s = chance(0.5) ? " " : "";
    const std::string t = chance(0.8) ? s : space();
    return operand(depth - 1) + s + op + t + right;
}

std::string ExpressionGenerator::operand(int depth)
{
    if (depth <= 0)
        return atom();
    // A transpose right after a value that is not text (after text the
    // quote would be a doubled quote inside it).
    auto transposed = [&](std::string v) {
        static constexpr std::array kTwice{"''", ".''", "'.'", ".'.'"};
        if (chance(0.15))
            v += chance(0.5) ? "'" : ".'";
        else if (chance(0.03))
            v += kTwice[pick(kTwice.size())];
        return v;
    };
    switch (pick(10)) {
    case 0:
    case 1: return atom();
    case 2: return transposed("(" + space() + expression(depth - 1) + space() + ")");
    case 3: return (chance(0.7) ? "-" : "+") + operand(depth - 1);
    case 4:
    case 5: return transposed(bracket(depth - 1));
    case 6: return transposed("(" + range() + ")");
    default: return transposed(call(depth - 1));
    }
}

std::string ExpressionGenerator::number()
{
    switch (pick(17)) {
    case 0: return std::to_string(pick(4));
    case 1: return std::to_string(pick(300));
    case 2: return std::to_string(pick(100000));
    case 3: return std::to_string(pick(10)) + "." + std::to_string(pick(1000));
    case 4: return "." + std::to_string(pick(100));
    case 5: return std::to_string(pick(50)) + ".";
    case 6: return std::to_string(pick(10)) + (chance(0.5) ? "e" : "E") +
                   (chance(0.5) ? "-" : (chance(0.5) ? "+" : "")) + std::to_string(pick(12));
    case 7: return std::to_string(pick(10)) + "." + std::to_string(pick(100)) + "e" +
                   std::to_string(static_cast<int>(pick(40)) - 20);
    case 8: {
        static constexpr std::array kEdge{"1e400", "1e-400", "4.9e-324", "1.7976931348623157e308",
                                          "9007199254740993", "18446744073709551615",
                                          "18446744073709551616", "9223372036854775807",
                                          "0.1", "0.3", "2.5", "3.5", "-0.5", "127.5", "255.5",
                                          "32767.5", "2147483647.5", "65535.4999999"};
        return kEdge[pick(kEdge.size())];
    }
    // Imaginary numbers are never zero: Octave makes a real value of 0i.
    case 9: return std::to_string(1 + pick(9)) + (chance(0.5) ? "i" : "j");
    case 10: return std::to_string(1 + pick(9)) + "." + std::to_string(pick(10)) +
                    (chance(0.5) ? "i" : "j");
    case 11: return std::to_string(1 + pick(4)) + "e" + std::to_string(pick(3)) + "i";
    case 12: {
        static constexpr std::array kLiterals{"0x2A", "0xFF", "0x300", "0b1010", "0xFFs8",
                                              "0x80s8", "0x1u16", "0x7FFFFFFFs32", "0xFFFFu64",
                                              "0B11", "0X10", "0x1s64"};
        return kLiterals[pick(kLiterals.size())];
    }
    default: return std::to_string(pick(20));
    }
}

std::string ExpressionGenerator::text()
{
    static constexpr std::string_view kLetters = "abcxyz AZ09_/-.";
    const bool doubleQuoted = chance(0.3);
    const char q = doubleQuoted ? '"' : '\'';
    std::string s(1, q);
    const std::size_t n = pick(6);
    for (std::size_t k = 0; k < n; ++k) {
        if (chance(0.15))
            s += std::string(2, q);  // a quote written twice
        else
            s += kLetters[pick(kLetters.size())];
    }
    return s + q;
}

std::string ExpressionGenerator::atom()
{
    switch (pick(20)) {
    case 0: return "NaN";
    case 1: return chance(0.5) ? "Inf" : "inf";
    case 2: return "pi";
    case 3: return "eps";
    case 4: return chance(0.5) ? "i" : "j";
    case 5: return text();
    case 6: return chance(0.5) ? "[]" : "[ ]";
    case 7: return chance(0.5) ? "true" : "false";
    case 8: return chance(0.5) ? "nan" : "NaN()";
    default: return number();
    }
}

std::string ExpressionGenerator::bracket(int depth)
{
    std::string s = "[" + space();
    const std::size_t rows = pick(4);
    for (std::size_t r = 0; r < rows; ++r) {
        if (r > 0) {
            switch (pick(4)) {
            case 0: s += ";"; break;
            case 1: s += "; "; break;
            case 2: s += "\n"; break;
            default: s += " ;\n"; break;
            }
        }
        const std::size_t cols = 1 + pick(4);
        for (std::size_t c = 0; c < cols; ++c) {
            if (c > 0)
                s += chance(0.5) ? " " : (chance(0.5) ? "," : ", ");
            s += depth > 0 && chance(0.4) ? expression(depth - 1)
                 : chance(0.15)          ? range()
                                         : atom();
        }
    }
    if (rows > 0 && chance(0.1))
        s += chance(0.5) ? ";" : ",";  // a separator before the closing bracket
    return s + space() + "]";
}

std::string ExpressionGenerator::range()
{
    // Parts and steps whose elements are exact: the language computes a
    // range's elements from both of its ends, Octave from its start, which
    // differ in the last bit for a step such as 0.1 (a listed difference).
    auto part = [&] {
        switch (pick(8)) {
        case 0: return std::string("-") + std::to_string(1 + pick(9));
        case 1: return std::to_string(pick(5)) + "." + (chance(0.5) ? "5" : "25");
        case 2: return std::string("-0.25");
        default: return std::to_string(pick(12));
        }
    };
    const std::string a = part();
    const std::string b = part();
    if (chance(0.5))
        return a + ":" + b;
    static constexpr std::array kSteps{"1", "2", "-1", "-2", "0.5", "-0.5", "0.25",
                                       "-0.25", "0", "3", "-3", "Inf", "-Inf", "NaN"};
    return a + ":" + kSteps[pick(kSteps.size())] + ":" + b;
}

std::string ExpressionGenerator::sizes()
{
    auto n = [&] {
        switch (pick(8)) {
        case 0: return std::string("0");
        case 1: return std::string("-1");
        case 2: return std::string("2.5");
        default: return std::to_string(1 + pick(3));
        }
    };
    switch (pick(6)) {
    case 0: return "";
    case 1: return n();
    case 2: return n() + "," + n();
    case 3: return n() + ", " + n() + "," + n();
    case 4: return "[" + n() + " " + n() + "]";
    default: return n() + "," + n();
    }
}

std::string ExpressionGenerator::call(int depth)
{
    switch (pick(12)) {
    case 11: {
        // cat along the first four dimensions, of one to three values
        std::string args = std::to_string(1 + pick(4));
        for (std::size_t k = 0, n = 1 + pick(3); k < n; ++k)
            args += "," + space() + operand(depth);
        return "cat(" + args + ")";
    }
    case 0:
    case 1: {
        static constexpr std::array kFill{"zeros", "ones", "NaN", "Inf", "true", "false"};
        const std::string f = kFill[pick(kFill.size())];
        std::string args = sizes();
        if (chance(0.3)) {
            const std::string cls = f == "NaN" || f == "Inf"
                                        ? (chance(0.5) ? "single" : "double")
                                        : kNumericClasses[pick(kNumericClasses.size())];
            args += (args.empty() ? "'" : ",'") + cls + "'";
        }
        if (args.empty() && chance(0.5))
            return f;
        return f + "(" + args + ")";
    }
    case 2: return "complex(" + operand(depth) + "," + space() + operand(depth) + ")";
    case 3: {
        static constexpr std::array kElementwise{"abs", "round", "floor", "ceil", "fix"};
        return std::string(kElementwise[pick(kElementwise.size())]) + "(" + expression(depth) +
               ")";
    }
    case 4: {
        static constexpr std::array kTwo{"mod", "rem", "max", "min"};
        return std::string(kTwo[pick(kTwo.size())]) + "(" + expression(depth) + "," + space() +
               expression(depth) + ")";
    }
    case 5: {
        static constexpr std::array kOne{"max", "min", "sum", "linspace"};
        const std::string f = kOne[pick(kOne.size())];
        if (f != "linspace")
            return f + "(" + expression(depth) + ")";
        static constexpr std::array kCounts{"", ", 0", ", 1", ", 2", ", 3", ", 4", ", 7", ", 2.5",
                                            ", -1", ", NaN"};
        return f + "(" + operand(depth) + "," + space() + operand(depth) +
               kCounts[pick(kCounts.size())] + ")";
    }
    default: return std::string(kClasses[pick(kClasses.size())]) + "(" + expression(depth) + ")";
    }
}

std::string ExpressionGenerator::subscript(const std::vector<std::string> &names, int depth)
{
    static constexpr std::array kPlain{":",     "end",          "end-1",   "1",
                                       "2",     "1:end",        "end:-1:1", "2:end",
                                       "[1 2]", "[2; 1]",       "[]",      "true",
                                       "false", "':'",          "int8(2)", "[1 1 1]",
                                       "zeros(1,0)", "1:0",     "logical([1 0 1])",
                                       "logical([0 1])", "[true true]", "[end 1]",
                                       "single(2)", "ones(2)",  "end/end", "[1; end]"};
    // Mostly beyond some array, or no index at all.
    static constexpr std::array kBad{"3", "0", "1.5", "-1", "end+1", "end/2", "NaN", "1i",
                                     "'a'", "\"a\""};
    if (chance(0.15))
        return kBad[pick(kBad.size())];
    if (depth > 0 && chance(0.15))
        return indexing(names);
    if (chance(0.1))
        return std::string(kPlain[pick(kPlain.size())]) + " " + (chance(0.5) ? "+" : "-") +
               " " + std::to_string(pick(3));
    return kPlain[pick(kPlain.size())];
}

std::string ExpressionGenerator::indexing(const std::vector<std::string> &names)
{
    const std::string name = names[pick(names.size())];
    const std::size_t count = chance(0.05) ? 0 : 1 + pick(chance(0.3) ? 3 : 2);
    std::string s = name + "(";
    for (std::size_t k = 0; k < count; ++k)
        s += (k > 0 ? "," + space() : "") + subscript(names, 1);
    s += ")";
    switch (pick(8)) {
    case 0: return s + "'";
    case 1: return "[" + s + " " + name + "(1)]";
    case 2: return "2 * " + s;
    default: return s;
    }
}

}  // namespace mervaxo::bench::testing
