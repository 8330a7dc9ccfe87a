// The human report, written from traces made by hand: every call named with
// its method, parameters numbered and named as a user counts them, the
// sizes words decoded, and everything the trace records shown.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostbench/report.hpp"

namespace {

using mervaxo::bench::CallLabel;
using mervaxo::bench::CallTrace;
using mervaxo::bench::humanReport;
using mervaxo::bench::Trace;
using mervaxo::record::BlockView;
using mervaxo::record::Numbers;
using mervaxo::record::RunTimeParamView;
using mervaxo::record::WrittenPair;

// The block of every trace here: parameters 5 to 8 tunable, nothing else.
Trace blockTrace(std::vector<CallTrace> calls)
{
    Trace t;
    t.calls = std::move(calls);
    t.block.path = "m/b";
    BlockView view;
    view.tunable = {0, 0, 0, 0, 1, 1, 1, 1};
    t.block.view = std::move(view);
    return t;
}

CallTrace call(CallLabel label, std::optional<std::string> error = std::nullopt)
{
    CallTrace c;
    c.label = std::move(label);
    c.error = std::move(error);
    return c;
}

RunTimeParamView runTimeParam(std::size_t index, std::string name, int type,
                              std::vector<int> dialog, std::vector<double> data,
                              bool complex = false, std::vector<mvxDim> dims = {})
{
    RunTimeParamView::Head h;
    h.index = index;
    h.name = std::move(name);
    h.type = type;
    h.complex = complex;
    h.dims = dims.empty() ? std::vector<mvxDim>{1, static_cast<mvxDim>(data.size())} : dims;
    h.dialog = std::move(dialog);
    RunTimeParamView v;
    v.head = std::make_shared<const RunTimeParamView::Head>(std::move(h));
    Numbers n;
    n.real = std::move(data);
    v.data = std::make_shared<const Numbers>(std::move(n));
    return v;
}

WrittenPair pair(std::string name, int type, bool accepted)
{
    WrittenPair p;
    p.name = std::move(name);
    p.type = type;
    p.rows = 1;
    p.cols = 1;
    p.accepted = accepted;
    return p;
}

TEST(Report, SaysWhatEveryEntryOfTheTraceRecords)
{
    CallTrace init = call("init");
    init.extras.get().hostNote = "Block 'm/b' expects 8 dialog parameters";
    init.hasSizes = true;
    std::vector<double> sizes(SS_SIZES_COUNT, 0.0);
    sizes[SS_SIZES_NUM_OUTPUT_PORTS] = 1;
    sizes[SS_SIZES_NUM_SAMPLE_TIMES] = 1;
    sizes[SS_SIZES_NUM_SFCN_PARAMS] = 8;
    sizes[SS_SIZES_OPTIONS] = 12314;
    sizes[SS_SIZES_FLAGS] = 7;
    init.sizes = std::move(sizes);

    CallTrace setWidths = call(111.5);
    RunTimeParamView gain = runTimeParam(1, "Gain", SS_DOUBLE, {5, 6}, {}, true, {1, 1});
    Numbers none;
    none.readable = false;
    none.note = "the data pointer addresses nothing the host knows";
    gain.data = std::make_shared<const Numbers>(none);
    setWidths.runTimeParams = {runTimeParam(0, "Channels", SS_INT32, {4}, {0, 1, 2}), gain};
    setWidths.extras.get().hostRefusals = {"The host refused the registration of run-time parameter 2"};

    CallTrace process = call(118);
    process.extras.get().tune = {{4, "[3 4 5]"}, {5, "2"}};
    process.extras.get().tunedNotTunable = {3};
    process.runTimeParams = {runTimeParam(0, "Channels", SS_INT32, {4}, {2, 3, 4})};

    CallTrace rtw = call(119);
    WrittenPair name = pair("DrvName", SSWRITE_VALUE_QSTR, true);
    name.text = "b";
    WrittenPair options = pair("DrvOptions", SSWRITE_VALUE_DTYPE_VECT, false);
    options.cols = 2;
    options.missing = true;
    options.note = "no data";
    rtw.pairs = {name, options};

    CallTrace start = call(117, "Other Output channels must be between 1 and 2 for board \"b\"");
    start.extras.get().explanation = "parameter 5 (Channels), element 2, is 4; the board's channels are 1 to 2";
    CallTrace cleanup = call(107);
    cleanup.cleanup = true;

    Trace t = blockTrace({init, setWidths, process, rtw, start, call(102, "Invalid flag"), cleanup});
    t.parameters = {"0.01", "'b'", "0", "[]", "[1 2 3]", "0", "[]", "[]"};
    t.stoppedAfter = 5;
    const std::string r = humanReport(t, "t.json", "m");

    const char *expected[] = {
        "dialog: parameter 1 (SampleTime) 0.01; parameter 2 (DrvName) 'b';",
        "parameter 5 (Channels) [1 2 3];",
        // Calls by flag and method, in one column.
        "   1  init                     ok      host: Block 'm/b' expects 8 dialog parameters; sizes:",
        "options 0x301A (bits 1, 3, 4, 12 and 13), flags 7 (vector mode 1, ports registered, "
        "dimensions-method bit)",
        "   2  111.5 mdlSetWorkWidths   ok      run-time parameters: Channels (parameter 5): int32 "
        "1x3 zero-based indices [0 1 2] (channels typed [1 2 3])",
        "Gain from parameter 6 (OptParam), parameter 7 (InitialValue): double complex 1x1 (no "
        "data: the data pointer addresses nothing the host knows)",
        "the host refused: The host refused the registration of run-time parameter 2",
        "   3  118 mdlProcessParameters ok      tuned parameter 5 (Channels, key 4) to [3 4 5], "
        "parameter 6 (OptParam, key 5) to 2; not tunable, tuned anyway (a simulator would "
        "refuse): parameter 4 (DrvOptions, key 3)",
        "zero-based indices [2 3 4] (channels typed [3 4 5])",
        "code generation: DrvName \"b\"; refused by the host: DrvOptions (no value: no data)",
        "   5  117 mdlStart             ERROR   Other Output channels must be between 1 and 2",
        "that is: parameter 5 (Channels), element 2, is 4; the board's channels are 1 to 2",
        "   6  102 (no method)          ERROR   Invalid flag",
        "   7  107 mdlTerminate         ok      run after the stop",
        "tunable: parameter 5 (Channels), parameter 6 (OptParam), parameter 7 (InitialValue), "
        "parameter 8 (FinalValue); not tunable: parameter 1 (SampleTime), parameter 2 "
        "(DrvName), parameter 3 (DrvAddress), parameter 4 (DrvOptions)",
        "audit: the host keeps none",
        "result: 2 calls left an error; the first is call 5 (117 mdlStart): Other Output channels",
    };
    for (const char *e : expected)
        EXPECT_NE(r.find(e), std::string::npos) << "missing: " << e << "\n" << r;
}

// A long list says how many entries are left, whether the trace kept every
// element or, as for the report alone, one more than the report shows.
TEST(Report, ALongListSaysHowManyAreLeft)
{
    struct Case {
        std::size_t total;
        std::size_t kept;
        const char *shown;
    };
    for (const Case &c : {Case{12, 12, "[0 1 2 3 4 5 6 7 8 9 10 11]"},
                          Case{13, 13, "[0 1 2 3 4 5 6 7 8 9 10 11 ... (1 more)]"},
                          Case{1000, 13, "[0 1 2 3 4 5 6 7 8 9 10 11 ... (988 more)]"},
                          Case{1000, 1000, "[0 1 2 3 4 5 6 7 8 9 10 11 ... (988 more)]"}}) {
        std::vector<double> data;
        for (std::size_t k = 0; k < c.kept; ++k)
            data.push_back(static_cast<double>(k));
        CallTrace widths = call(111);
        widths.runTimeParams = {runTimeParam(0, "Channels", SS_INT32, {4}, data, false,
                                             {1, static_cast<mvxDim>(c.total)})};
        const std::string r = humanReport(blockTrace({widths}), "t.json", "m");
        EXPECT_NE(r.find(std::string("int32 1x") + std::to_string(c.total) +
                         " zero-based indices " + c.shown + "\n"),
                  std::string::npos)
            << c.total << " " << c.kept << "\n" << r;
    }
}

// The summary: one line per block with its board, the channels it
// registered in ranges, its outcome and first error, then the warnings.
TEST(Report, TheSummaryHasOneLinePerBlock)
{
    using namespace mervaxo::bench;
    Trace t;
    for (const char *path : {"rig/A", "rig/Longer name"}) {
        BlockRun b;
        b.block.path = path;
        b.calls = {call("init"), call(111)};
        t.blocks.push_back(std::move(b));
    }
    t.blocks[1].calls.push_back(call(117, "Other Output channels must be between 1 and 8"));
    CallTrace refused = call(104, "refused");
    refused.hostRefused = true;
    t.blocks[1].calls.push_back(refused);
    t.firstModelError = CallPlace{1, 2};
    t.status = 1;
    t.checks.facts = {BlockFacts{"rig/A", "pci", channelRuns({1, 2, 3, 5, 5}), std::nullopt},
                      BlockFacts{"rig/Longer name", std::nullopt, std::nullopt, std::nullopt}};
    Warning w;
    w.message = "Channel 5 is listed twice";
    t.checks.warnings = {w};
    EXPECT_EQ(summaryReport(t, "m.json", "mod"),
              "mervaxo-host: m.json (module mod)\n"
              "  block            board  channels         outcome  first error\n"
              "  rig/A            pci    1-3, 5 (twice)   ok\n"
              "  rig/Longer name  none   none registered  ERROR    call 3 (117 mdlStart): Other "
              "Output channels must be between 1 and 8\n"
              "warning: Channel 5 is listed twice\n"
              "result: 2 calls left an error; 1 warning; the first is block 'rig/Longer name' "
              "call 3 (117 mdlStart): Other Output channels must be between 1 and 8\n");
}

TEST(Report, AClosingTerminateAfterTheLastCallSaysSo)
{
    CallTrace cleanup = call(107);
    cleanup.cleanup = true;
    const std::string r = humanReport(blockTrace({call(111), cleanup}), "t.json", "m");
    EXPECT_NE(r.find("107 mdlTerminate     ok      run after the last call, as a simulation ends"),
              std::string::npos)
        << r;
}

TEST(Report, TheAuditAndTheRulesTheModuleBroke)
{
    Trace t = blockTrace({call(111)});
    t.audit = mervaxo::record::AuditFigures{1, 0, 2, 1, {{"bad-free", "a block freed twice", "111"}}};
    t.breaches = t.audit->events;
    const std::string r = humanReport(t, "t.json", "m");
    const char *expected[] = {
        "audit: 1 array leaked, 0 persistent blocks outstanding, 2 host arrays destroyed, 1 bad "
        "free\n  bad-free: a block freed twice [111]\n",
        "result: no call left an error\n",
        "result: the module broke 1 rule of the host; the first: bad-free in 111: a block freed "
        "twice\n",
    };
    for (const char *e : expected)
        EXPECT_NE(r.find(e), std::string::npos) << "missing: " << e << "\n" << r;
}

// A module that breaks a rule in every call of a long run: the report lists
// the first events and counts the rest.
TEST(Report, ALongAuditIsShortenedWithACountOfTheRest)
{
    Trace t = blockTrace({call(111)});
    t.audit = mervaxo::record::AuditFigures{25, 0, 0, 0, {}};
    for (int k = 0; k < 25; ++k)
        t.audit->events.push_back({"array-leaked", "array " + std::to_string(k), "104"});
    const std::string r = humanReport(t, "t.json", "m");
    EXPECT_NE(r.find("\n  array-leaked: array 19 [104]\n  ... and 5 more (the --json trace lists "
                     "them all)\nresult: "),
              std::string::npos)
        << r;
    EXPECT_EQ(r.find("array 20 "), std::string::npos) << r;
}

}  // namespace
