// The trace's JSON form as it is written straight from the records: byte for
// byte the text of the trace's earlier writer (a dump of JSON values built
// whole), in dump(2)'s layout; numbers as text; and the report of a trace
// that keeps a dozen elements of each run-time parameter's data against the
// report of the whole trace.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/protocol.h"
#include "hostbench/json_text.hpp"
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

std::string written(const Trace &t)
{
    std::ostringstream out;
    writeTrace(out, t);
    return out.str();
}

std::string fixture(const char *name)
{
    std::ifstream in(std::string(MERVAXO_TEST_DATA) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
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

// What the host itself adds to a trace: its refusals and notes, a cleanup,
// tunes of indices past 9, lists it could not read, labels of every kind,
// pairs of texts, the audit with breaches, ports; and a model's checks.
Trace hostCases()
{
    Trace t;
    t.parameters = {"0.01", "'lab_board/pci'"};
    CallTrace refused;
    refused.label = std::uint64_t{18446744073709551615u};
    refused.hostRefused = true;
    refused.error = "the host refuses the call";
    refused.hasSizes = true;  // but none returned
    refused.hasSampleTime = true;  // but none set
    CallExtras &more = refused.extras.get();
    more.hostNote = "the block expects 8 parameters";
    more.tune = {{2, "[7 8]"}, {10, "1"}, {5, "0"}};
    more.tunedNotTunable = {2, 10};
    more.hostRefusals = {"no more run-time parameters", "no \"pairs\""};
    t.calls.push_back(refused);
    CallTrace cleanup;
    cleanup.label = 107;
    cleanup.cleanup = true;
    t.calls.push_back(cleanup);
    for (const CallLabel &l : {CallLabel(std::int64_t{-1}), CallLabel(1e300), CallLabel(104.25),
                               CallLabel(117.0), CallLabel(), CallLabel("cmdline")}) {
        CallTrace c;
        c.label = l;
        t.calls.push_back(c);
    }
    CallTrace rtw;
    rtw.label = 119;
    std::vector<WrittenPair> pairs(4);
    pairs[0].type = SSWRITE_VALUE_QSTR;
    pairs[0].name = "DrvName";
    pairs[0].text = "pci\n";
    pairs[0].accepted = true;
    pairs[1].type = SSWRITE_VALUE_VECT_STR;
    pairs[1].name = "Texts";
    pairs[1].texts = {"a", "b"};
    pairs[1].accepted = true;
    pairs[2].type = SSWRITE_VALUE_QSTR;
    pairs[2].name = "Gone";
    pairs[2].missing = true;
    pairs[2].accepted = true;
    pairs[3].type = 7;
    pairs[3].name = "Unread";
    pairs[3].numbers.readable = false;
    pairs[3].note = "the value points at nothing";
    rtw.pairs = std::move(pairs);
    t.calls.push_back(rtw);
    BlockView view;
    view.inputPorts = {{16, true, false, true}, {0, false, true, false}};
    view.outputPortWidths = {1, -1};
    view.tunable = {1};
    view.methods = {"mdlOutputs", "mdlStart"};
    t.block.name = "mervaxo";
    t.block.path = "rig/Out";
    t.block.view = std::move(view);
    mervaxo::record::AuditFigures audit;
    audit.arraysLeaked = 1;
    audit.persistentOutstanding = 2;
    audit.hostArraysDestroyed = 3;
    audit.badFrees = 4;
    audit.events = {{"leak", "an array of 8 bytes", "117"}, {"free", "a stray pointer", "init"}};
    t.audit = audit;
    t.breaches = {{"host_array_destroyed", "parameter 5", "118"}};
    // Notes on the block, as a one-block trace carries them.
    Warning notWhole;
    notWhole.kind = Warning::Kind::ChannelNotWhole;
    notWhole.note = true;
    notWhole.blocks = {0};
    notWhole.call = 3;
    notWhole.message = "element 1 (1.5) to channel 2";
    Warning repeated;
    repeated.kind = Warning::Kind::ChannelRepeated;
    repeated.note = true;
    repeated.channels = std::pair{2LL, 5LL};
    repeated.blocks = {0};
    repeated.message = "channels 2-5 twice";
    t.checks.warnings = {notWhole, repeated};
    t.stoppedAfter = 0;
    t.status = 1;
    return t;
}

Trace checkedModel()
{
    Trace t;
    t.blocks.resize(2);
    t.blocks[0].block.path = "rig/A";
    t.blocks[1].block.path = "rig/B";
    Warning conflict;
    conflict.board = "pci";
    conflict.channels = std::pair{3LL, 4LL};
    conflict.blocks = {0, 1};
    conflict.message = "channels 3-4 twice";
    Warning rates;
    rates.kind = Warning::Kind::SampleTimesDiffer;
    rates.note = true;
    rates.board = "usb";
    rates.blocks = {1};
    rates.message = "sample times differ";
    t.checks.warnings = {conflict, rates};
    ChannelMap pci;
    pci.board = "pci";
    pci.channels = 8;
    pci.blocks = {0, 1};
    pci.ranges = {{3, 4, {{0, 1}, {1, 2}}}, {5, 5, {{1, 1}}}};
    pci.free = {{1, 2}, {6, 8}};
    pci.outside = {{0, 0, {{1, 1}}}, {9, 12, {{0, 1}}}};
    pci.uses = 11;
    ChannelMap nowhere;
    nowhere.board = "nowhere";
    nowhere.blocks = {1};
    nowhere.ranges = {{1, 1, {{1, 1}}}};
    nowhere.free = {{1, 1}};
    nowhere.uses = 1;
    t.checks.maps = {pci, nowhere};
    t.firstModelError = CallPlace{1, 0};
    t.blocks[1].calls.resize(1);
    t.blocks[1].calls[0].label = "init";
    t.blocks[1].calls[0].error = "bad";
    t.status = 1;
    return t;
}

// The fixtures are the earlier writer's text of these traces: as dump(2)
// wrote the JSON values it built whole, or (the longer ones) as dump()
// wrote them.
TEST(Trace, WrittenFromTheRecordsItIsTheEarlierWritersText)
{
    Trace stopped = everyKind();
    stopped.stoppedAfter = 2;
    const struct {
        const char *name;
        Trace trace;
        const char *file;
        bool compact;
    } cases[] = {
        {"every kind of number", everyKind(), "every_kind_trace.json", false},
        {"the host's own entries", hostCases(), "host_trace.json", false},
        {"a model's checks", checkedModel(), "checked_model_trace.json", false},
        {"a model of three blocks", model(), "model_trace.json", true},
        {"stopped", stopped, nullptr, false},
        {"empty", Trace{}, nullptr, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = written(c.trace);
        // dump(2)'s layout, the members of each object in the order of their names.
        const json read = json::parse(text);
        EXPECT_EQ(text, dumped(read));
        EXPECT_EQ(traceJson(c.trace), read);
        if (c.file != nullptr) {
            EXPECT_EQ(c.compact ? read.dump(-1, ' ', false, json::error_handler_t::replace) : text,
                      fixture(c.file));
        }
    }
    // Several traces in one document.
    const Trace a = everyKind();
    Trace b = everyKind();
    b.calls.pop_back();
    const Trace m = model();
    json whole{{"version", kTraceVersion}, {"status", 2}, {"scenarios", json::array()}};
    std::vector<ScenarioTrace> scenarios;
    for (const Trace *t : {&a, static_cast<const Trace *>(&b), &m}) {
        whole["scenarios"].push_back({{"file", "x.json"}, {"status", 1}, {"trace", traceJson(*t)}});
        scenarios.push_back({"x.json", 1, t, {}});
    }
    whole["scenarios"].push_back({{"file", "bad.json"}, {"status", 2}, {"error", "bad"}});
    scenarios.push_back({"bad.json", 2, nullptr, "bad"});
    std::ostringstream out;
    {
        ScenarioTracesWriter writer(out);
        for (const ScenarioTrace &p : scenarios) {
            writer.add(p);
            // Each scenario's text is in the stream when add returns.
            EXPECT_EQ(out.str().back(), '}');
        }
        writer.finish(2);
    }
    EXPECT_EQ(out.str(), dumped(whole));
    // None at all.
    std::ostringstream none;
    ScenarioTracesWriter(none).finish(0);
    EXPECT_EQ(none.str(), dumped(json{{"version", kTraceVersion}, {"status", 0},
                                      {"scenarios", json::array()}}));
}

// The records of `t` that its blocks share, each block given copies of its
// own.
Trace unshared(Trace t)
{
    const auto own = [](CallList &calls) {
        for (CallTrace &c : calls) {
            if (c.sizes)
                c.sizes = std::vector<double>(*c.sizes);
            if (c.pairs)
                c.pairs = std::vector<WrittenPair>(*c.pairs);
            if (c.runTimeParams) {
                std::vector<RunTimeParamView> views = *c.runTimeParams;
                for (RunTimeParamView &v : views) {
                    v.head = std::make_shared<const RunTimeParamView::Head>(*v.head);
                    v.data = std::make_shared<const Numbers>(*v.data);
                }
                c.runTimeParams = std::move(views);
            }
        }
    };
    own(t.calls);
    if (t.block.view)
        t.block.view = BlockView(*t.block.view);
    for (BlockRun &run : t.blocks) {
        own(run.calls);
        if (run.block.view)
            run.block.view = BlockView(*run.block.view);
    }
    return t;
}

// Where two long texts part, with a little of each from there ("" when they
// are the same): a failure that shows it, not the whole texts.
std::string whereTheyPart(const std::string &a, const std::string &b)
{
    const auto [pa, pb] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (pa == a.end() && pb == b.end())
        return {};
    const auto at = static_cast<std::size_t>(pa - a.begin());
    return "at byte " + std::to_string(at) + ": \"" + a.substr(at, 60) + "\" against \"" +
           b.substr(at, 60) + "\"";
}

// A model's blocks that share their records (the same sizes, views, pairs
// and run-time parameter records) are written as blocks that each hold
// their own: records alike in turns, in runs and once, the text longer than
// the writer's buffer, so that some values are handed on half written.
TEST(Trace, SharedRecordsAreWrittenAsEachBlocksOwn)
{
    const Trace one = everyKind();
    const Trace other = hostCases();
    Trace t;
    for (std::size_t b = 0; b < 90; ++b) {
        BlockRun run;
        run.parameters = one.parameters;
        // The same records in turns (b % 3), in runs of seven, and a block's own.
        const bool first = b % 3 != 0 && (b / 7) % 2 == 0;
        run.calls = first ? one.calls : other.calls;
        if (b % 11 == 0)
            run.calls = unshared(one).calls;
        // The run-time parameters' records shared, their data a block's own
        // (a model's Channels).
        if (b % 4 == 1 && first) {
            std::vector<RunTimeParamView> views = *run.calls[1].runTimeParams;
            views[0].data = std::make_shared<const Numbers>(numbers(count(2, 2.0 * b)));
            run.calls[1].runTimeParams = std::move(views);
        }
        for (const CallTrace &c : (b % 2 ? other : one).calls)
            run.calls.push_back(c);
        run.block = b % 5 ? one.block : other.block;
        run.block.path = "rig/Out " + std::to_string(b + 1);
        t.blocks.push_back(std::move(run));
    }
    t.status = 1;
    const std::string text = written(t);
    ASSERT_GT(text.size(), std::size_t{3} << 16);
    EXPECT_EQ(whereTheyPart(text, written(unshared(t))), "");
    EXPECT_EQ(whereTheyPart(text, dumped(traceJson(unshared(t)))), "");
    // And one block's records, shared with the model's.
    Trace single = one;
    single.block = t.blocks[1].block;
    EXPECT_EQ(whereTheyPart(written(single), written(unshared(single))), "");
}

// A model's blocks hold an entry once where the block's call came out as
// the last block's at the same place: the same label as written (117 is no
// 117.0), the same texts, the same numbers to the bit (-0.0 is no 0.0), the
// same shared records; an entry with the rarely set fields is its own. Held
// once or not, each block's entries read and are written as its own, and
// changing one block's leaves the other's as it was.
TEST(Trace, CallsAlikeAreHeldOnceAndReadAsEachBlocksOwn)
{
    CallTrace base;
    base.label = 101;
    base.hasSampleTime = true;
    base.sampleTime = std::make_pair(0.01, 0.0);
    const Trace rich = everyKind();
    base.sizes = rich.calls[0].sizes;
    base.runTimeParams = rich.calls[1].runTimeParams;
    base.pairs = rich.calls[2].pairs;
    const auto with = [&](auto change) {
        CallTrace c = base;
        change(c);
        return c;
    };
    const struct {
        const char *name;
        CallTrace other;
        bool once;
    } cases[] = {
        {"the same", base, true},
        {"a copy of the label", with([](CallTrace &c) { c.label = std::int64_t{101}; }), true},
        {"the label as a real", with([](CallTrace &c) { c.label = 101.0; }), false},
        {"the label unsigned", with([](CallTrace &c) { c.label = std::uint64_t{101}; }), false},
        {"an error", with([](CallTrace &c) { c.error = "bad"; }), false},
        {"refused", with([](CallTrace &c) { c.hostRefused = true; }), false},
        {"a cleanup", with([](CallTrace &c) { c.cleanup = true; }), false},
        {"no sizes", with([](CallTrace &c) { c.hasSizes = true; }), false},
        {"no sample time", with([](CallTrace &c) { c.sampleTime = std::nullopt; }), false},
        {"an offset of -0", with([](CallTrace &c) { c.sampleTime = std::make_pair(0.01, -0.0); }), false},
        {"extras", with([](CallTrace &c) { c.extras.get(); }), false},
        {"sizes alike, not shared", with([](CallTrace &c) { c.sizes = std::vector<double>(*c.sizes); }), false},
        {"no pairs", with([](CallTrace &c) { c.pairs = std::nullopt; }), false},
        {"other run-time parameters",
         with([](CallTrace &c) { c.runTimeParams = std::vector<RunTimeParamView>(*c.runTimeParams); }),
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Trace t;
        t.blocks.resize(3);
        CallShares shares;
        shares.add(t.blocks[0].calls, base);
        shares.add(t.blocks[1].calls, c.other);
        // After the second block's: the last block's entry is the one looked at.
        shares.add(t.blocks[2].calls, c.other);
        const Trace &held = t;
        EXPECT_EQ(&held.blocks[0].calls[0] == &held.blocks[1].calls[0], c.once);
        // An entry with the rarely set fields is its own even against itself.
        EXPECT_EQ(&held.blocks[1].calls[0] == &held.blocks[2].calls[0], !c.other.extras);
        Trace apart = unshared(t);
        for (BlockRun &run : apart.blocks)
            run.calls = std::vector<CallTrace>(run.calls.begin(), run.calls.end());
        EXPECT_EQ(whereTheyPart(written(t), written(apart)), "");
        EXPECT_EQ(humanReport(t, "m.json", "mervaxo.mexa64"),
                  humanReport(apart, "m.json", "mervaxo.mexa64"));
        EXPECT_EQ(summaryReport(t, "m.json", "mervaxo.mexa64"),
                  summaryReport(apart, "m.json", "mervaxo.mexa64"));
        // A change to one block's entry is that block's alone.
        const std::string before = written(t);
        Trace changed = t;
        changed.blocks[1].calls[0].error = "changed";
        EXPECT_EQ(whereTheyPart(written(t), before), "");
        apart.blocks[1].calls[0].error = "changed";
        EXPECT_EQ(whereTheyPart(written(changed), written(apart)), "");
    }
}

// A call's label as its JSON value and text: the number as the scenario
// wrote it.
TEST(Trace, ALabelIsWrittenAsTheScenarioWroteIt)
{
    const struct {
        CallLabel label;
        const char *text;
    } cases[] = {
        {CallLabel("init"), "\"init\""},
        {CallLabel(117), "117"},
        {CallLabel(std::uint64_t{18446744073709551615u}), "18446744073709551615"},
        {CallLabel(std::int64_t{-1}), "-1"},
        {CallLabel(117.0), "117.0"},
        {CallLabel(104.5), "104.5"},
        {CallLabel(1e300), "1e+300"},
        {CallLabel(std::numeric_limits<double>::infinity()), "null"},
        {CallLabel(), "null"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(labelText(c.label), c.text);
        EXPECT_EQ(labelJson(c.label).dump(), c.text);
    }
}

// A number's digits and where its point goes: the value is
// 0.DIGITS * 10^exponent, the digits without leading or trailing zeros.
struct Decimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
    bool operator==(const Decimal &) const = default;
};

Decimal decimalOf(const std::string &text)
{
    Decimal d;
    std::size_t k = 0;
    d.negative = text[0] == '-';
    k += d.negative ? 1 : 0;
    int point = 0;
    bool seenPoint = false;
    for (; k < text.size() && text[k] != 'e'; ++k) {
        if (text[k] == '.') {
            seenPoint = true;
            continue;
        }
        if (d.digits.empty() && text[k] == '0') {
            point -= seenPoint ? 1 : 0;
            continue;
        }
        d.digits += text[k];
        point += seenPoint ? 0 : 1;
    }
    d.exponent = point + (k < text.size() ? std::stoi(text.substr(k + 1)) : 0);
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    return d;
}

// The fewest digits that read back as x, correctly rounded (as printf
// rounds them).
Decimal shortest(double x)
{
    for (int precision = 0;; ++precision) {
        char text[64];
        std::snprintf(text, sizeof text, "%.*e", precision, x);
        if (std::strtod(text, nullptr) == x || precision == 17)
            return decimalOf(text);
    }
}

// What the text looks like but for its digits: "-d.de+d", "d.d", "d".
std::string form(const std::string &text)
{
    std::string f;
    for (char c : text)
        if (f.empty() || !(c >= '0' && c <= '9') || !(f.back() == 'd'))
            f += c >= '0' && c <= '9' ? 'd' : c;
    return f;
}

// The readers and reports that build no JSON values write a number as the
// trace does: NaN, Inf and -Inf as words, whole numbers below 2^53 without a
// fraction, any other in the layout of the library's dump with the fewest
// digits that read back (std::to_chars's), where the library's dump (its
// own conversion, Grisu2) sometimes gave one digit more or the neighbour
// of the nearest.
TEST(Trace, ANumberAsTextIsTheShortestThatReadsBackInTheLayoutOfTheLibrarysDump)
{
    const auto check = [](double x) {
        json j;  // the trace's rule as JSON values
        if (std::isnan(x))
            j = "NaN";
        else if (std::isinf(x))
            j = x > 0 ? "Inf" : "-Inf";
        else if (x == std::trunc(x) && std::fabs(x) < 9007199254740992.0 && !(x == 0.0 && std::signbit(x)))
            j = static_cast<long long>(x);
        else
            j = x;
        const std::string text = numberText(x);
        EXPECT_EQ(numberJsonText(x), j.is_string() ? j.dump() : text) << text;
        const std::string dumped = j.is_string() ? j.get<std::string>() : j.dump();
        if (!j.is_number_float()) {
            EXPECT_EQ(text, dumped);
            return;
        }
        ASSERT_EQ(std::strtod(text.c_str(), nullptr), x) << text;
        EXPECT_EQ(std::signbit(std::strtod(text.c_str(), nullptr)), std::signbit(x)) << text;
        if (x == 0.0) {
            EXPECT_EQ(text, dumped);
            return;
        }
        EXPECT_EQ(decimalOf(text), shortest(x)) << text;
        EXPECT_EQ(form(text), form(dumped)) << text << " " << dumped;
        if (decimalOf(dumped) == shortest(x)) {
            EXPECT_EQ(text, dumped);
        }
        char real[kNumberTextMax];
        EXPECT_EQ(std::string(real, writeReal(real, x)), text);
    };
    constexpr double kInf = std::numeric_limits<double>::infinity();
    for (double x : {0.0, -0.0, 1.0, -1.0, 0.1, -0.5, 1.5e-7, 1e-5, 1e-4, 1234.5678, 1e15, 1e16,
                     1e21, 1e300, -1e-300, 9007199254740991.0, 9007199254740992.0,
                     -9007199254740992.0, 9007199254740993.0 * 2, 0.30000000000000004,
                     std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                     std::numeric_limits<double>::denorm_min(),
                     std::numeric_limits<double>::quiet_NaN(), kInf, -kInf,
                     // the library's conversion gave 17 digits for these
                     -8.48162069870304e+18, 4.1752050594835e+78, 1.3164367751946822e+15,
                     999999999999999.9, 0.00099999999999999991, 123456789012345.6})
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

// A double as a floating-point number: whole ones with ".0", as eval --json
// writes every element of a double array.
TEST(Trace, ARealAlwaysHasAFraction)
{
    const struct {
        double x;
        const char *text;
    } cases[] = {
        {0.0, "0.0"},       {-0.0, "-0.0"},        {1.0, "1.0"},       {-3.0, "-3.0"},
        {1e14, "100000000000000.0"}, {999999999999999.0, "999999999999999.0"},
        {1e15, "1e+15"},    {9007199254740992.0, "9.007199254740992e+15"},
        {0.1, "0.1"},       {1e-4, "0.0001"},      {1e-5, "1e-05"},    {1.5e-7, "1.5e-07"},
        {1e300, "1e+300"},  {5e-324, "5e-324"},    {123.25, "123.25"},
    };
    for (const auto &c : cases) {
        char text[kNumberTextMax];
        EXPECT_EQ(std::string(text, writeReal(text, c.x)), c.text);
        EXPECT_EQ(json(c.x).dump(), c.text);
    }
    // No number: the words, bare, as a report writes them.
    constexpr double kInf = std::numeric_limits<double>::infinity();
    for (const auto &[x, word] : {std::pair{std::nan(""), "NaN"}, std::pair{-std::nan(""), "NaN"},
                                  std::pair{kInf, "Inf"}, std::pair{-kInf, "-Inf"}}) {
        char text[kNumberTextMax];
        EXPECT_EQ(std::string(text, writeReal(text, x)), word);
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
