// The trace's JSON form written two ways: built whole and dumped, or
// written straight to a stream with its lists of numbers taken from the
// records; and the report of a trace that keeps a dozen elements of each
// run-time parameter's data against the report of the whole trace.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/protocol.h"
#include "hostbench/json_util.hpp"
#include "hostbench/number_text.hpp"
#include "hostbench/report.hpp"
#include "hostbench/trace.hpp"

namespace {

using namespace mervaxo::bench;
using mervaxo::record::BlockView;
using mervaxo::record::Numbers;
using mervaxo::record::RunTimeParamView;
using mervaxo::record::WrittenPair;
using nlohmann::json;

std::string dumped(const json &doc) { return doc.dump(2, ' ', false, json::error_handler_t::replace); }

std::string streamed(const json &doc, const DeferredLists &lists)
{
    std::ostringstream out;
    writeJson(out, doc, lists);
    return out.str();
}

Numbers numbers(std::vector<double> real, std::vector<double> imag = {})
{
    Numbers n;
    n.complex = !imag.empty();
    n.real = std::move(real);
    n.imag = std::move(imag);
    return n;
}

Numbers unreadable(const char *note)
{
    Numbers n;
    n.readable = false;
    n.note = note;
    return n;
}

std::vector<double> count(std::size_t n, double from = 0.0)
{
    std::vector<double> v;
    for (std::size_t k = 0; k < n; ++k)
        v.push_back(from + static_cast<double>(k));
    return v;
}

RunTimeParamView view(std::size_t index, const char *name, int type, Numbers data,
                      std::string dimsNote = {})
{
    RunTimeParamView::Head h;
    h.index = index;
    h.name = name;
    h.type = type;
    h.complex = data.complex;
    h.dims = {1, static_cast<mvxDim>(data.real.size())};
    h.dialog = {static_cast<int>(index) + 4};
    h.transformed = index == 0 ? 2 : 0;
    h.dimsNote = std::move(dimsNote);
    RunTimeParamView v;
    v.head = std::make_shared<const RunTimeParamView::Head>(std::move(h));
    v.data = std::make_shared<const Numbers>(std::move(data));
    return v;
}

WrittenPair numberPair(const char *name, int type, Numbers value)
{
    WrittenPair p;
    p.type = type;
    p.name = name;
    p.rows = 1;
    p.cols = static_cast<int>(value.real.size());
    p.accepted = true;
    p.numbers = std::move(value);
    return p;
}

// A trace with every kind of list of numbers the records hold: whole
// numbers, fractions, the largest and smallest doubles, NaN and the
// infinities, -0, 2^53, complex elements, empty and unreadable lists, lists
// longer than the report shows, and texts the writer must escape or repair.
Trace everyKind()
{
    const double inf = std::numeric_limits<double>::infinity();
    Trace t;
    t.parameters = {"0.01", "'lab_board/pci'", "768", "[1 2]", "[1:40]", "0", "[]", "[]"};
    CallTrace init;
    init.label = "init";
    init.hasSizes = true;
    init.sizes = count(38);
    t.calls.push_back(init);

    CallTrace setUp;
    setUp.label = 111;
    std::vector<RunTimeParamView> views{
        view(0, "Channels", SS_INT32, numbers(count(40))),
        view(1, "OptParam", SS_DOUBLE,
             numbers({0.1, -2.5, 1e300, 5e-324, -0.0, 9007199254740992.0, -9007199254740991.0,
                      std::nan(""), inf, -inf, 1.0 / 3.0, 123456789012.0})),
        view(2, "InitialValue", SS_DOUBLE, numbers({})),
        view(3, "FinalValue", SS_DOUBLE, unreadable("no data for 3 elements")),
        view(4, "Gain", SS_DOUBLE, numbers(count(20, -10.5), count(20, 0.25)),
             "shown as registered \xff")};
    setUp.runTimeParams = std::move(views);
    t.calls.push_back(setUp);

    CallTrace rtw;
    rtw.label = 119;
    std::vector<WrittenPair> pairs{
        numberPair("DrvAddress", 6, numbers({768})),
        numberPair("DrvOptions", 7, numbers(count(30, 0.5))),
        numberPair("Split", 10, numbers({1, 2}, {3, -4})),
        numberPair("Refused", 7, numbers({1, 2, 3}))};
    pairs.back().accepted = false;
    pairs.back().note = "the host takes no more pairs";
    rtw.pairs = std::move(pairs);
    t.calls.push_back(rtw);

    CallTrace failed;
    failed.label = 104.5;
    failed.error = "Initial value must be either scalar \"or\" of the channels' width";
    failed.extras.get().explanation = "parameter 7 (InitialValue) has 2 elements";
    t.calls.push_back(failed);

    t.block.name = "mervaxo_bench";
    t.block.path = "mervaxo_bench/Other Output";
    BlockView view;
    view.sampleTime = std::make_pair(0.01, 0.0);
    view.tunable = {0, 0, 0, 0, 1, 1, 1, 1};
    view.methods = {"mdlOutputs"};
    t.block.view = std::move(view);
    t.status = 1;
    return t;
}

// A model of three blocks: the calls of everyKind() on each, with its own
// path, the second stopped early, and a warning.
Trace model()
{
    const Trace one = everyKind();
    Trace t;
    for (std::size_t b = 0; b < 3; ++b) {
        BlockRun run;
        run.parameters = one.parameters;
        run.calls = one.calls;
        if (b == 1)
            run.calls.resize(2);
        run.block = one.block;
        // Texts to escape and beyond ASCII in the last.
        run.block.path = b < 2 ? "rig/Out " + std::to_string(b + 1) : "rig/Ausg\u00e4nge\t\"3\"\\";
        t.blocks.push_back(std::move(run));
    }
    Warning w;
    w.board = "pci";
    w.channels = std::pair{1LL, 1LL};
    w.blocks = {0, 2};
    w.message = "two blocks drive channel 1 of board 'pci'";
    t.checks.warnings.push_back(w);
    t.firstModelError = CallPlace{1, 1};
    t.stoppedAfter = 1;
    t.stoppedBlock = 1;
    t.status = 1;
    return t;
}

TEST(Trace, WrittenToAStreamItIsTheDocumentItsJsonFormDumps)
{
    Trace stopped = everyKind();
    stopped.stoppedAfter = 2;
    // A block's notes, as a one-block trace carries them.
    Trace noted = everyKind();
    Warning note;
    note.kind = Warning::Kind::ChannelNotWhole;
    note.blocks = {0};
    note.call = 3;
    note.message = "element 1 (1.5) to channel 2";
    noted.checks.warnings.push_back(note);
    for (const Trace &t : {everyKind(), Trace{}, stopped, model(), noted}) {
        DeferredLists lists;
        TraceJsonOptions options;
        options.deferred = &lists;
        const json withPlaceholders = traceJson(t, options);
        const std::string whole = dumped(traceJson(t));
        EXPECT_EQ(streamed(withPlaceholders, lists), whole);
        // Written from the record, one block (one call) at a time.
        std::ostringstream out;
        writeTrace(out, t);
        EXPECT_EQ(out.str(), whole);
        DeferredLists traces;
        EXPECT_EQ(streamed(tracePlaceholder(t, traces), traces), whole);
    }
    // Several traces in one document, their lists in one table.
    const Trace a = everyKind();
    Trace b = everyKind();
    b.calls.pop_back();
    DeferredLists lists;
    TraceJsonOptions options;
    options.deferred = &lists;
    json doc{{"version", kTraceVersion}, {"status", 1}, {"scenarios", json::array()}};
    json whole = doc;
    const Trace c = model();
    json fromRecords = doc;
    DeferredLists traces;
    for (const Trace *t : {&a, static_cast<const Trace *>(&b), &c}) {
        doc["scenarios"].push_back({{"file", "x.json"}, {"status", 1}, {"trace", traceJson(*t, options)}});
        whole["scenarios"].push_back({{"file", "x.json"}, {"status", 1}, {"trace", traceJson(*t)}});
        fromRecords["scenarios"].push_back(
            {{"file", "x.json"}, {"status", 1}, {"trace", tracePlaceholder(*t, traces)}});
    }
    fromRecords["scenarios"].push_back({{"file", "bad.json"}, {"status", 2}, {"error", "bad"}});
    doc["scenarios"].push_back({{"file", "bad.json"}, {"status", 2}, {"error", "bad"}});
    whole["scenarios"].push_back({{"file", "bad.json"}, {"status", 2}, {"error", "bad"}});
    EXPECT_EQ(streamed(doc, lists), dumped(whole));
    EXPECT_EQ(streamed(fromRecords, traces), dumped(whole));
}

// The readers and reports that build no JSON values write a number as the
// trace does.
TEST(Trace, ANumberAsTextIsItsJsonValueAsTheTraceWritesIt)
{
    const auto check = [](double x) {
        const json j = jsonNumber(x);
        EXPECT_EQ(numberJsonText(x), j.dump()) << j.dump();
        EXPECT_EQ(numberText(x), j.is_string() ? j.get<std::string>() : j.dump()) << j.dump();
    };
    constexpr double kInf = std::numeric_limits<double>::infinity();
    for (double x : {0.0, -0.0, 1.0, -1.0, 0.1, -0.5, 1.5e-7, 1e-5, 1e-4, 1234.5678, 1e15, 1e16,
                     1e21, 1e300, -1e-300, 9007199254740991.0, 9007199254740992.0,
                     -9007199254740992.0, 9007199254740993.0 * 2, 0.30000000000000004,
                     std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                     std::numeric_limits<double>::denorm_min(),
                     std::numeric_limits<double>::quiet_NaN(), kInf, -kInf})
        check(x);
    // Random bit patterns: every exponent, every sign.
    std::mt19937_64 bits(20261222);
    for (int k = 0; k < 200000; ++k) {
        const std::uint64_t b = bits();
        double x;
        std::memcpy(&x, &b, sizeof x);
        check(x);
        // And whole numbers, near and beyond 2^53.
        check(std::trunc(x) == x ? x : static_cast<double>(static_cast<std::int64_t>(b >> (b & 15))));
    }
}

TEST(Trace, AReportOfTheFirstElementsIsTheReportOfTheWholeTrace)
{
    const Trace whole = everyKind();
    Trace cut = whole;
    for (CallTrace &c : cut.calls)
        if (c.runTimeParams) {
            std::vector<RunTimeParamView> views = *c.runTimeParams;
            for (RunTimeParamView &v : views) {
                Numbers first = *v.data;
                first.real.resize(std::min(first.real.size(), kReportListed + 1));
                first.imag.resize(std::min(first.imag.size(), kReportListed + 1));
                v.data = std::make_shared<const Numbers>(std::move(first));
            }
            c.runTimeParams = std::move(views);
        }
    EXPECT_EQ(humanReport(cut, "t.json", "m"), humanReport(whole, "t.json", "m"));
}

}  // namespace
