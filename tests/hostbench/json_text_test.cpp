// JSON text written element by element: the layout of the library's dump,
// compact and indented, at every depth, across the writer's buffer, to a
// stream and to a text; lists of numbers by the trace's rule and as doubles.
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "hostbench/json_text.hpp"

namespace {

using mervaxo::bench::JsonText;
using nlohmann::json;

// The trace's rule as JSON values: whole numbers below 2^53 as integers,
// NaN and the infinities as words.
json traceValue(double x)
{
    if (std::isnan(x))
        return "NaN";
    if (std::isinf(x))
        return x > 0 ? "Inf" : "-Inf";
    if (x == std::trunc(x) && std::fabs(x) < 9007199254740992.0 && !(x == 0.0 && std::signbit(x)))
        return static_cast<long long>(x);
    return x;
}

json realValue(double x)
{
    if (std::isnan(x))
        return "NaN";
    if (std::isinf(x))
        return x > 0 ? "Inf" : "-Inf";
    return x;
}

// Values whose shortest text the library's own conversion gives too.
std::vector<double> values(std::size_t n)
{
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> edge{0.0, -0.0, 1.0, -1.0, 9.0, 10.0, 99.0, 100.0, 12345678.0,
                                   99999999.0, 100000000.0, 123456789012.0, 1e15, 1e16,
                                   9007199254740991.0, 9007199254740992.0, -9007199254740991.0,
                                   0.5, -2.5, 0.1, 1e-7, 1e300, 5e-324, std::nan(""), inf, -inf};
    std::vector<double> out;
    for (std::size_t k = 0; k < n; ++k)
        out.push_back(k < edge.size() ? edge[k] : static_cast<double>(k * 7919 % 100000007));
    return out;
}

// A list nested `depth` arrays deep, as the writer writes it and as the
// library dumps the same values.
struct Written {
    std::string ours;
    std::string dumped;
};

Written nested(std::size_t n, int depth, int indent, bool trace, bool toText)
{
    const std::vector<double> x = values(n);
    json list = json::array();
    for (double v : x)
        list.push_back(trace ? traceValue(v) : realValue(v));
    json doc = list;
    for (int d = 0; d < depth; ++d)
        doc = json{{"data", doc}, {"n", n}};
    std::ostringstream stream;
    std::string text;
    {
        JsonText out = toText ? JsonText(text, indent) : JsonText(stream, indent);
        for (int d = 0; d < depth; ++d) {
            out.beginObject();
            out.key("data");
        }
        trace ? out.numbers(x.data(), x.size()) : out.reals(x.data(), x.size());
        for (int d = 0; d < depth; ++d) {
            out.key("n");
            out.whole(n);
            out.endObject();
        }
    }
    return {toText ? text : stream.str(),
            doc.dump(indent, ' ', false, json::error_handler_t::replace)};
}

TEST(JsonText, AListIsWrittenAsTheLibraryDumpsIt)
{
    // Lengths about the writer's buffers: a few hundred bytes to a text,
    // 64 KiB to a stream.
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{26},
                          std::size_t{300}, std::size_t{20000}})
        for (int depth : {0, 1, 3, 15})
            for (int indent : {-1, 2})
                for (bool trace : {true, false})
                    for (bool toText : {false, true}) {
                        const Written w = nested(n, depth, indent, trace, toText);
                        EXPECT_EQ(w.ours, w.dumped)
                            << n << " numbers, depth " << depth << ", indent " << indent
                            << (trace ? ", the trace's rule" : ", doubles")
                            << (toText ? ", to a text" : ", to a stream");
                    }
}

// Runs of whole numbers that all have as many digits, as a list of channels
// or indices is, and such runs broken by one other value at every place of
// the stretches the writer looks at together: each list written as the
// library dumps it.
TEST(JsonText, RunsOfWholeNumbersAndWhatBreaksThemAreWrittenAsTheLibraryDumpsThem)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double first;  // of a run of consecutive whole numbers
        std::size_t n;
    } runs[] = {{1, 300}, {9990, 300}, {99999900, 200}, {100000000, 50}, {1234567, 70}};
    const std::vector<double> odd{0.5, 0.0, -0.0, -3.0, 1e8, 99999999.5, 123456789.0, 7.0,
                                  std::nan(""), inf, -inf, 1e300, 4503599627370497.0};
    const auto check = [](const std::vector<double> &x, const std::string &what) {
        json traced = json::array();
        json reals = json::array();
        for (double v : x) {
            traced.push_back(traceValue(v));
            reals.push_back(realValue(v));
        }
        for (int indent : {-1, 2}) {
            std::string ours;
            {
                JsonText out(ours, indent);
                out.beginObject();
                out.key("numbers");
                out.numbers(x.data(), x.size());
                out.key("reals");
                out.reals(x.data(), x.size());
                out.endObject();
            }
            const json doc{{"numbers", traced}, {"reals", reals}};
            EXPECT_EQ(ours, doc.dump(indent, ' ', false, json::error_handler_t::replace))
                << what << ", indent " << indent;
        }
    };
    for (const auto &r : runs) {
        std::vector<double> x;
        for (std::size_t k = 0; k < r.n; ++k)
            x.push_back(r.first + static_cast<double>(k));
        check(x, "a run from " + std::to_string(r.first));
        for (std::size_t at = 0; at < 140 && at < r.n; ++at)
            for (double v : odd) {
                std::vector<double> broken = x;
                broken[at] = v;
                check(broken, "a run from " + std::to_string(r.first) + ", " + std::to_string(v) +
                                  " at " + std::to_string(at));
            }
    }
}

TEST(JsonText, TextsAndEmptyContainersAreWrittenAsTheLibraryDumpsThem)
{
    const std::vector<std::string> texts{"", "plain", "quote \" and \\", "tab\tline\n",
                                         "\x01\x1f\x7f", "Ausg\xc3\xa4nge", "broken \xff\xfe",
                                         std::string(1000, 'x')};
    for (int indent : {-1, 2}) {
        std::string ours;
        {
            JsonText out(ours, indent);
            out.beginObject();
            out.key("empty array");
            out.beginArray();
            out.endArray();
            out.key("empty object");
            out.beginObject();
            out.endObject();
            out.key("flags");
            out.beginArray();
            out.boolean(true);
            out.boolean(false);
            out.null();
            out.whole(std::int64_t{-9223372036854775807 - 1});
            out.whole(std::uint64_t{18446744073709551615u});
            out.endArray();
            out.key("texts");
            out.texts(texts);
            out.endObject();
        }
        const json doc{{"empty array", json::array()},
                       {"empty object", json::object()},
                       {"flags", {true, false, nullptr, INT64_MIN, UINT64_MAX}},
                       {"texts", texts}};
        EXPECT_EQ(ours, doc.dump(indent, ' ', false, json::error_handler_t::replace)) << indent;
    }
}

// A byte that needs an escape or a repair, at every place of texts shorter
// than, as long as and longer than the blocks the writer tests at once, as
// a member's name and as a value: written as the library dumps it.
TEST(JsonText, ABytePastEveryPlaceOfATextIsEscapedAsTheLibraryDoes)
{
    const std::vector<std::string> odd{"\"", "\\", "\x1f", "\x7f", "\x80", "\xc3\xa4", "\n"};
    for (std::size_t length : {std::size_t{5}, std::size_t{7}, std::size_t{8}, std::size_t{9},
                               std::size_t{15}, std::size_t{16}, std::size_t{17}, std::size_t{31},
                               std::size_t{32}, std::size_t{33}, std::size_t{40}})
        for (const std::string &bad : odd)
            for (std::size_t at = 0; at < length; ++at) {
                std::string t(length, 'a');
                t.replace(at, 1, bad);
                std::string ours;
                {
                    JsonText out(ours, 2);
                    out.beginObject();
                    out.key(t);
                    out.text(t);
                    out.endObject();
                }
                EXPECT_EQ(ours, json({{t, t}}).dump(2, ' ', false, json::error_handler_t::replace))
                    << length << " bytes, " << at;
            }
}

// Names known as the program is built, written from their prepared text,
// in both layouts and at depths where the margin is and is not copied as
// one block: as the library dumps them.
TEST(JsonText, NamesKnownInAdvanceAreWrittenAsTheLibraryDumpsThem)
{
    for (int indent : {-1, 2, 20}) {
        std::string ours;
        {
            JsonText out(ours, indent);
            out.beginObject();
            out.key<"a">();
            out.whole(1);
            out.key<"nested">();
            out.beginObject();
            out.key<"">();
            out.null();
            out.key<"deeper">();
            out.beginArray();
            out.beginObject();
            out.key<"deepest and a rather long name of a member">();
            out.text("x");
            out.endObject();
            out.endArray();
            out.endObject();
            out.endObject();
        }
        const json doc{{"a", 1},
                       {"nested",
                        {{"", nullptr},
                         {"deeper", json::array({{{"deepest and a rather long name of a member", "x"}}})}}}};
        EXPECT_EQ(ours, doc.dump(indent)) << indent;
    }
}

// A close that has no open of its own is refused, not read past the
// writer's list of open levels.
TEST(JsonText, ACloseWithoutItsOpenIsRefused)
{
    std::ostringstream out;
    JsonText json(out, 2);
    EXPECT_THROW(json.endObject(), std::logic_error);
    json.beginArray();
    json.endArray();
    EXPECT_THROW(json.endArray(), std::logic_error);
}

}  // namespace
