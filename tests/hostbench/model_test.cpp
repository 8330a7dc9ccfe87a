// Models: many blocks played on one loaded module, against a stand-in module
// with one static message buffer for all its blocks, as the real one has.
// The order of the calls, the status read as each call returns, the stop,
// calls made on one block, and what the trace of a model holds.
#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "block/array_reads.h"
#include "host/simstruc.h"
#include "hostbench/player.hpp"
#include "hostbench/report.hpp"
#include "tests/support/stand_in_module.hpp"

namespace {

using namespace mervaxo::bench;
using mervaxo::testing::standInEntry;
using nlohmann::json;

// The stand-in module formats every block's failure into one buffer.
// At flag 111 it registers its channels (one int32 record of zero-based
// indices, as the real module does) and at 118 refreshes them in place.
char sharedBuffer[128];
std::map<const SimStruct *, std::vector<std::int32_t>> channelBuffers;
int channelsParameter = 4;

void registerChannels(SimStruct *S, int flag)
{
    const mxArray *channels = ssGetSFcnParam(S, 4);
    const std::size_t n = mxGetNumberOfElements(channels);
    std::vector<std::int32_t> &buffer = channelBuffers[S];
    if (flag == 111)
        buffer.assign(n, 0);
    for (std::size_t k = 0; k < n && k < buffer.size(); ++k) {
        const double x = mvxElementAsDouble(channels, k);
        buffer[k] = std::isfinite(x) && std::fabs(x) < 1e9
                        ? static_cast<std::int32_t>(std::nearbyint(x)) - 1
                        : -1;
    }
    if (flag != 111)
        return;
    ssParamRec rec{};
    rec.name = "Channels";
    rec.nDimensions = static_cast<int>(mxGetNumberOfDimensions(channels));
    rec.dimensions = mxGetDimensions(channels);
    rec.dataTypeId = SS_INT32;
    rec.data = buffer.data();
    rec.nDlgParamIndices = 1;
    rec.dlgParamIndices = &channelsParameter;
    rec.transformed = 2;
    if (ssSetNumRunTimeParams(S, 1))
        (void)ssSetRunTimeParamInfo(S, 0, &rec);
}
std::vector<std::string> callLog;  // "path flag" of every call, in order
std::function<bool(const std::string &path, int flag)> failWhen;

std::string pathOf(SimStruct *S) { return S->path != nullptr ? S->path : "?"; }

// What the stand-in does for each block: it logs every call, registers its
// channels, and fails a call when failWhen says so.
void setUpStandIn()
{
    mervaxo::testing::resetStandIn();
    mervaxo::testing::StandIn &s = mervaxo::testing::standIn();
    s.onInit = [](SimStruct *S) { callLog.push_back(pathOf(S) + " init"); };
    s.onMethod = [](SimStruct *S, int flag) {
        callLog.push_back(pathOf(S) + " " + std::to_string(flag));
        if (flag == 101) {
            ssSetSampleTime(S, 0, mxGetScalar(ssGetSFcnParam(S, 0)));
            ssSetOffsetTime(S, 0, 0.0);
        }
        if (flag == 111 || flag == 118)
            registerChannels(S, flag);
        if (failWhen && failWhen(pathOf(S), flag)) {
            std::snprintf(sharedBuffer, sizeof sharedBuffer, "flag %d failed on block '%s'", flag,
                          pathOf(S).c_str());
            ssSetErrorStatus(S, sharedBuffer);
        }
    };
}

std::string block(const std::string &path, const std::string &board, const std::string &channels,
                  const std::string &sampleTime = "0.01")
{
    return R"({"path": ")" + path + R"(", "parameters": [")" + sampleTime + R"(", "')" + board +
           R"('", "0", "[]", ")" + channels + R"(", "0", "[]", "[]"]})";
}

class Model : public ::testing::Test {
protected:
    void SetUp() override
    {
        callLog.clear();
        channelBuffers.clear();
        failWhen = nullptr;
        setUpStandIn();
    }
    void TearDown() override
    {
        failWhen = nullptr;
        mervaxo::testing::resetStandIn();
    }

    static PlayResult run(const std::string &body)
    {
        const Scenario s = readScenarioText("{" + body + "}", "m.json");
        Catalogue boards;
        boards["pci"] = Board{"8", "m.json: pci", ""};
        boards["usb"] = Board{"1", "m.json: usb", ""};
        auto host = makeEmbeddedServices();
        return play(s, boards, *host, &standInEntry);
    }

    // The calls of block b, by their labels, cleanup calls marked with a '+'.
    static std::vector<std::string> labels(const json &t, std::size_t b)
    {
        std::vector<std::string> out;
        for (const json &e : t["blocks"][b]["calls"])
            out.push_back((e["call"].is_string() ? e["call"].get<std::string>()
                                                 : e["call"].dump()) +
                          (e.value("cleanup", false) ? "+" : ""));
        return out;
    }
};

const std::string kTwo = R"("blocks": [)" + block("A", "pci", "[1 2]") + ", " +
                         block("B", "pci", "[3]") + "]";
const std::string kThree = R"("blocks": [)" + block("A", "pci", "[1 2]") + ", " +
                           block("B", "pci", "[3]") + ", " + block("C", "usb", "1") + "]";

TEST_F(Model, EachCallIsMadeOnEveryBlockBeforeTheNext)
{
    const PlayResult r = run(kTwo + R"(, "calls": ["init", 112, 101, 107])");
    EXPECT_EQ(callLog, (std::vector<std::string>{"A init", "B init", "A 112", "B 112", "A 101",
                                                 "B 101", "A 107", "B 107"}));
    ASSERT_EQ(r.trace["blocks"].size(), 2u);
    EXPECT_EQ(r.trace["blocks"][0]["path"], "A");
    EXPECT_EQ(r.trace["blocks"][1]["block"]["path"], "B");
    EXPECT_EQ(labels(r.trace, 1), (std::vector<std::string>{"init", "112", "101", "107"}));
    // A one-block trace's keys are not a model's.
    EXPECT_FALSE(r.trace.contains("calls"));
    EXPECT_FALSE(r.trace.contains("block"));
    EXPECT_TRUE(r.trace.contains("audit"));
    EXPECT_EQ(r.trace["version"], kTraceVersion);
    EXPECT_EQ(r.trace["result"],
              json::parse(R"({"status": 0, "first_error": null, "warnings": 0})"));
    EXPECT_EQ(r.trace["blocks"][1]["parameters"][4], "[3]");  // each block's dialog as typed
    EXPECT_FALSE(r.anyError);
}

// What the module found in its arguments at each call: each one's rows,
// columns and elements.
struct Argument {
    std::size_t rows = 0;
    std::size_t cols = 0;
    std::vector<double> values;
    bool operator==(const Argument &) const = default;
};
std::vector<std::vector<Argument>> argumentsSeen;

// The stand-in, noting its arguments and then writing over every element
// of them, as a module may through the data of an array it was given.
void overwritingEntry(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    std::vector<Argument> &seen = argumentsSeen.emplace_back();
    for (int k = 0; k < nrhs; ++k) {
        Argument &a = seen.emplace_back();
        a.rows = mxGetM(prhs[k]);
        a.cols = mxGetN(prhs[k]);
        const double *data = mxGetPr(prhs[k]);
        for (std::size_t i = 0; data != nullptr && i < mxGetNumberOfElements(prhs[k]); ++i)
            a.values.push_back(data[i]);
    }
    standInEntry(nlhs, plhs, nrhs, prhs);
    for (int k = 0; k < nrhs; ++k)
        if (double *data = mxGetPr(prhs[k]))
            std::fill(data, data + mxGetNumberOfElements(prhs[k]), -1.0);
}

TEST_F(Model, EveryCallOfEveryBlockGetsItsOwnArgumentsWhateverTheLastDidToThem)
{
    argumentsSeen.clear();
    const Scenario s = readScenarioText("{" + kTwo + R"(, "calls": ["init", 112, 104])" + "}",
                                        "m.json");
    Catalogue boards;
    boards["pci"] = Board{"8", "m.json: pci", ""};
    auto host = makeEmbeddedServices();
    const PlayResult r = play(s, boards, *host, &overwritingEntry);
    EXPECT_FALSE(r.anyError);
    EXPECT_EQ(callLog, (std::vector<std::string>{"A init", "B init", "A 112", "B 112", "A 104",
                                                 "B 104"}));
    ASSERT_EQ(argumentsSeen.size(), 6u);
    const Argument empty;
    for (std::size_t k = 0; k < 6; ++k) {
        SCOPED_TRACE("call " + std::to_string(k));
        const std::vector<Argument> &seen = argumentsSeen[k];
        ASSERT_EQ(seen.size(), 4u);
        EXPECT_EQ(seen[0], empty);
        EXPECT_EQ(seen[2], empty);
        if (k < 2) {  // an initialisation call: the block's own record and the stamp
            EXPECT_EQ(seen[1].rows, 2u);
            EXPECT_EQ(seen[1].cols, 1u);
            ASSERT_EQ(seen[1].values.size(), 2u);
            EXPECT_GT(seen[1].values[0], 0.0);
            EXPECT_EQ(seen[1].values[1], SIMSTRUCT_VERSION_STAMP);
            EXPECT_EQ(seen[3], (Argument{1, 1, {0.0}}));
        } else {
            EXPECT_EQ(seen[1], empty);
            EXPECT_EQ(seen[3], (Argument{1, 1, {k < 4 ? 112.0 : 104.0}}));
        }
    }
    EXPECT_NE(argumentsSeen[0][1].values[0], argumentsSeen[1][1].values[0]);
}

// As a simulation that ends: every block that ran 111 and was not terminated
// since gets one closing 107 after the last call; a block terminated by the
// scenario itself gets none.
TEST_F(Model, AtTheEndEveryBlockStillHoldingItsRegistrationIsTerminatedOnce)
{
    const PlayResult r = run(kThree + R"(, "calls": ["init", 111, {"flag": 107, "block": 1}])");
    EXPECT_EQ(labels(r.trace, 0), (std::vector<std::string>{"init", "111", "107+"}));
    EXPECT_EQ(labels(r.trace, 1), (std::vector<std::string>{"init", "111", "107"}));
    EXPECT_EQ(labels(r.trace, 2), (std::vector<std::string>{"init", "111", "107+"}));
    EXPECT_EQ(callLog, (std::vector<std::string>{"A init", "B init", "C init", "A 111", "B 111",
                                                 "C 111", "B 107", "A 107", "C 107"}));
    EXPECT_FALSE(r.trace.contains("stopped_after"));
}

// The module rewrites one static buffer on every failure: the host must
// copy each block's text as its call returns.
TEST_F(Model, TwoBlocksFailingInOnePhaseEachKeepTheirOwnMessage)
{
    failWhen = [](const std::string &, int flag) { return flag == 117; };
    const PlayResult r = run(kThree + R"(, "calls": ["init", 111, 117, 107], "keep_going": true)");
    const json &t = r.trace;
    EXPECT_EQ(t["blocks"][0]["calls"][2]["error"], "flag 117 failed on block 'A'");
    EXPECT_EQ(t["blocks"][1]["calls"][2]["error"], "flag 117 failed on block 'B'");
    EXPECT_EQ(t["blocks"][2]["calls"][2]["error"], "flag 117 failed on block 'C'");
    EXPECT_EQ(std::string(sharedBuffer), "flag 117 failed on block 'C'");  // what the buffer holds now
    EXPECT_TRUE(r.anyError);
    const auto first = firstError(r.record);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->block, 0u);
    EXPECT_EQ(first->index, 2u);
    EXPECT_EQ(t["result"]["first_error"],
              json::parse(R"({"block": 0, "index": 2, "call": 117,
                              "error": "flag 117 failed on block 'A'"})"));
    EXPECT_EQ(t["result"]["status"], 1);
    EXPECT_FALSE(t.contains("stopped_after"));  // keep_going: every call ran
    EXPECT_EQ(labels(t, 2), (std::vector<std::string>{"init", "111", "117", "107"}));
}

TEST_F(Model, AnErrorStopsTheModelAndEveryBlockHoldingItsRegistrationIsTerminated)
{
    failWhen = [](const std::string &path, int flag) { return path == "B" && flag == 117; };
    // A is terminated on its own before the failure; C never reaches 117.
    const PlayResult r =
        run(kThree + R"(, "calls": ["init", 111, {"flag": 107, "block": 0}, 117, 119, 107])");
    const json &t = r.trace;
    EXPECT_EQ(labels(t, 0), (std::vector<std::string>{"init", "111", "107", "117"}));
    EXPECT_EQ(labels(t, 1), (std::vector<std::string>{"init", "111", "117", "107+"}));
    EXPECT_EQ(labels(t, 2), (std::vector<std::string>{"init", "111", "107+"}));
    EXPECT_EQ(t["stopped_after"], 3);
    EXPECT_EQ(t["stopped_block"], 1);
    EXPECT_EQ(t["blocks"][2]["calls"][2]["error"], nullptr);
    EXPECT_EQ(callLog.back(), "C 107");
}

TEST_F(Model, ABlockThatNeverRegisteredIsNotTerminatedAtTheStop)
{
    failWhen = [](const std::string &path, int flag) { return path == "A" && flag == 111; };
    const PlayResult r = run(kTwo + R"(, "calls": ["init", 111, 117])");
    // A failed in 111 itself: it ran 111, so it is terminated; B never got to it.
    EXPECT_EQ(labels(r.trace, 0), (std::vector<std::string>{"init", "111", "107+"}));
    EXPECT_EQ(labels(r.trace, 1), (std::vector<std::string>{"init"}));
}

TEST_F(Model, ACallMadeOnOneBlockLeavesTheOthersAlone)
{
    const PlayResult r = run(kTwo + R"(, "calls": ["init", 101, 111,
        {"flag": 118, "block": 1, "tune": {"4": "[4]"}}, {"cmdline": [], "block": 0, "nlhs": 0}])");
    EXPECT_EQ(callLog, (std::vector<std::string>{"A init", "B init", "A 101", "B 101", "A 111",
                                                 "B 111", "B 118", "A 107", "B 107"}));
    EXPECT_EQ(labels(r.trace, 0), (std::vector<std::string>{"init", "101", "111", "cmdline", "107+"}));
    EXPECT_EQ(labels(r.trace, 1), (std::vector<std::string>{"init", "101", "111", "118", "107+"}));
    // The tune is B's: its channels are tuned, A's are as they were.
    const ChannelMap &map = r.record.checks.maps.at(0);
    ASSERT_EQ(map.ranges.size(), 2u);
    EXPECT_EQ(map.ranges[0].first, 1);
    EXPECT_EQ(map.ranges[0].last, 2);
    EXPECT_EQ(map.ranges[1].first, 4);
    EXPECT_EQ(map.ranges[1].drivers.at(0).block, 1u);
}

TEST_F(Model, TheChecksSeeEveryBlocksBoardChannelsAndSampleTime)
{
    const PlayResult r =
        run(R"("blocks": [)" + block("A", "pci", "[1 2]") + ", " +
            block("B", "pci", "[2 3]", "0.02") + ", " + block("C", "usb", "[1 2]") + ", " +
            block("D", "nowhere", "1") + R"(], "calls": ["init", 101, 111])");
    const json &t = r.trace;
    ASSERT_EQ(t["warnings"].size(), 3u);
    EXPECT_EQ(t["warnings"][0]["kind"], "channel_conflict");
    EXPECT_EQ(t["warnings"][0]["first"], 2);
    EXPECT_EQ(t["warnings"][0]["last"], 2);
    EXPECT_EQ(t["warnings"][1]["kind"], "sample_times_differ");
    EXPECT_EQ(t["warnings"][1]["level"], "note");
    EXPECT_EQ(t["warnings"][2]["kind"], "board_overcommitted");
    EXPECT_EQ(t["warnings"][2]["board"], "usb");
    EXPECT_EQ(r.warnings, 2u);  // the note does not count
    EXPECT_EQ(t["result"]["warnings"], 2);
    EXPECT_EQ(t["result"]["status"], 0);  // warnings count only under --strict
    ASSERT_EQ(t["channel_map"].size(), 3u);
    EXPECT_EQ(t["channel_map"][0]["free"], json::parse("[[4, 8]]"));
    EXPECT_EQ(t["channel_map"][1]["outside"],
              json::parse(R"([{"first": 2, "last": 2, "blocks": [2], "times": [1]}])"));
    EXPECT_EQ(t["channel_map"][2]["board"], "nowhere");
    EXPECT_EQ(t["channel_map"][2]["channels"], nullptr);
    EXPECT_FALSE(r.anyError);  // the module's results are unchanged
}

TEST_F(Model, UnderStrictTheWarningsGiveTheTraceStatusOne)
{
    const Scenario s = readScenarioText(std::string("{") + R"("blocks": [)" + block("A", "pci", "[1 2]") +
                                            ", " + block("B", "pci", "[2]") +
                                            R"(], "calls": ["init", 111]})",
                                        "m.json");
    Catalogue boards;
    boards["pci"] = Board{"8", "m.json: pci", ""};
    for (const bool strict : {false, true}) {
        auto host = makeEmbeddedServices();
        const PlayResult r = play(s, boards, *host, &standInEntry, PlayOptions{strict});
        EXPECT_EQ(r.warnings, 1u);
        EXPECT_EQ(r.record.status, strict ? 1 : 0) << strict;
        EXPECT_EQ(r.trace["result"]["status"], strict ? 1 : 0) << strict;
    }
}

TEST_F(Model, EachBlockPlaysWithItsOwnNameAndHostSettings)
{
    const PlayResult r = run(R"("name": "rig", "host": {"accept_pairs": 0},
        "blocks": [{"path": "A", "parameters": ["1", "'pci'", "0", "[]", "1", "0", "[]", "[]"]},
                   {"path": "B", "name": "other", "host": {"generic_function": false},
                    "parameters": ["1", "'pci'", "0", "[]", "2", "0", "[]", "[]"]}],
        "calls": ["init"])");
    EXPECT_EQ(r.trace["blocks"][0]["block"]["name"], "rig");
    EXPECT_EQ(r.trace["blocks"][1]["block"]["name"], "other");
}

// The model's variables reach every block; a block's own come over them and
// reach only that block's parameters and the tunes made on it.
TEST_F(Model, EachBlockReadsItsDialogWithTheModelsVariablesAndItsOwn)
{
    const PlayResult r = run(R"j("variables": {"Ts": "0.01", "chans": "[1 2]"},
        "blocks": [{"path": "A", "parameters": ["Ts", "'pci'", "0", "[]", "chans", "0", "[]", "[]"]},
                   {"path": "B", "variables": {"chans": "chans + 2", "Ts": "2 * Ts"},
                    "parameters": ["Ts", "'pci'", "0", "[]", "chans", "0", "[]", "[]"]}],
        "calls": ["init", 101, 111, {"flag": 118, "block": 1, "tune": {"4": "chans + 1"}}])j");
    const json &t = r.trace;
    EXPECT_EQ(t["blocks"][0]["block"]["sample_time"], json::parse("[0.01, 0]"));
    EXPECT_EQ(t["blocks"][1]["block"]["sample_time"], json::parse("[0.02, 0]"));
    const ChannelMap &map = r.record.checks.maps.at(0);
    // A drives 1 and 2; B drives its own chans, [3 4], tuned with them to [4 5].
    ASSERT_EQ(map.ranges.size(), 2u);
    EXPECT_EQ(map.ranges[0].drivers.at(0).block, 0u);
    EXPECT_EQ(map.ranges[0].last, 2);
    EXPECT_EQ(map.ranges[1].first, 4);
    EXPECT_EQ(map.ranges[1].last, 5);
    EXPECT_EQ(map.ranges[1].drivers.at(0).block, 1u);
    EXPECT_EQ(t["blocks"][1]["parameters"][4], "chans");  // the dialog as typed
}

TEST_F(Model, AVariableOfOneBlockIsNotAnothersAndABadOneNamesItsBlock)
{
    struct Case {
        const char *body;
        const char *message;
    };
    for (const Case &c : {
             Case{R"("blocks": [{"parameters": ["1"], "variables": {"k": "3"}},
                                {"parameters": ["k"]}])",
                  "m.json: /blocks/1/parameters/0: cannot read dialog parameter 1"},
             Case{R"("blocks": [{"parameters": ["1"]}, {"parameters": ["1"], "variables": {"k": "[1"}}])",
                  "m.json: /blocks/1/variables/k: cannot read variable k"},
         }) {
        try {
            (void)run(c.body);
            ADD_FAILURE() << "played: " << c.body;
        } catch (const ScenarioError &e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
}

TEST_F(Model, TheReportShowsEachBlockTheWarningsAndTheChannelMap)
{
    failWhen = [](const std::string &path, int flag) { return path == "B" && flag == 117; };
    const PlayResult r = run(R"("blocks": [)" + block("A", "pci", "[1 2]") + ", " +
                             block("B", "pci", "[2 3]") + R"(], "calls": ["init", 111, 117])");
    const std::string report = humanReport(r.record, "m.json", "stand-in");
    for (const char *line :
         {"model: 2 blocks on one loaded module", "block 1 of 2 'A'\ndialog: ",
          "parameter 5 (Channels) [1 2];", "   1  init                 ok", "block 2 of 2 'B'\n",
          "parameter 5 (Channels) [2 3];", "   3  117 mdlStart         ERROR   flag 117 failed on block 'B'\n",
          "the model stopped after the call that left an error on 'B' (/calls/2; keep_going is "
          "false)\n",
          "warning: Channel 2 of board \"pci\" is driven twice: by 'A' and 'B'\n",
          "channel map of board \"pci\" (8 channels):\n       1  A\n       2  A, B   CONFLICT\n"
          "       3  B\n",
          "result: 1 call left an error; 1 warning; the first is block 'B' call 3 (117 mdlStart): flag 117 "
          "failed on block 'B'\n"})
        EXPECT_NE(report.find(line), std::string::npos) << line << "\n---\n" << report;
}

// Blocks whose records differ in all the trace shows of them, ports, sample
// time, methods and run-time records with their notes: each block's calls
// and record read as when it plays alone, whichever block was read before.
TEST_F(Model, EachBlocksRecordsReadAsWhenItPlaysAloneWhateverWasReadBefore)
{
    static double complexData[4] = {1, -1, 2, -2};
    static double otherData[2] = {7, 8};
    static std::int32_t indices[3] = {0, 1, 2};
    static mvxDim otherDims[2] = {4, 1};
    static int dialogThree = 3;
    mervaxo::testing::StandIn &s = mervaxo::testing::standIn();
    // Blocks A and A2 alike, B apart.
    s.onInit = [](SimStruct *S) {
        const bool a = pathOf(S)[0] == 'A';
        ASSERT_EQ(ssSetNumInputPorts(S, a ? 2 : 1), 1);
        ASSERT_EQ(ssSetNumOutputPorts(S, a ? 1 : 0), 1);
        for (int p = 0; p < (a ? 2 : 1); ++p) {
            ssSetInputPortWidth(S, p, a ? 3 + p : 1);
            ssSetInputPortDirectFeedThrough(S, p, a ? 1 : 0);
        }
        if (a) {
            S->outputPorts[0].width = 2;
            S->modelMethods.mdlOutputs = [](SimStruct *, int) {};
            ssSetSFcnParamTunable(S, 2, 0);
        }
    };
    s.onMethod = [](SimStruct *S, int flag) {
        const bool a = pathOf(S)[0] == 'A';
        if (flag == 101 && a) {
            ssSetSampleTime(S, 0, 0.5);
            ssSetOffsetTime(S, 0, 0.25);
        }
        if (flag == 111) {
            mvxDim dims[2] = {2, 1};
            ssParamRec rec{};
            rec.nDimensions = 2;
            rec.dimensions = dims;
            rec.nDlgParamIndices = 1;
            rec.dlgParamIndices = &dialogThree;
            if (a) {
                ASSERT_EQ(ssSetNumRunTimeParams(S, 2), 1);
                rec.name = "Complex";
                rec.dataTypeId = SS_DOUBLE;
                rec.complexSignal = 1;
                rec.data = complexData;
                ASSERT_EQ(ssSetRunTimeParamInfo(S, 0, &rec), 1);
                // Two elements, in a dialog array that holds one.
                rec.name = "Gain";
                rec.complexSignal = 0;
                rec.data = const_cast<double *>(mxGetPr(ssGetSFcnParam(S, 0)));
                rec.transformed = 1;
                ASSERT_EQ(ssSetRunTimeParamInfo(S, 1, &rec), 1);
            } else {
                ASSERT_EQ(ssSetNumRunTimeParams(S, 2), 1);
                dims[0] = 1;
                dims[1] = 3;
                rec.name = "Channels";
                rec.dataTypeId = SS_INT32;
                rec.data = indices;
                ASSERT_EQ(ssSetRunTimeParamInfo(S, 0, &rec), 1);
                dims[1] = 0;
                rec.name = "None";
                ASSERT_EQ(ssSetRunTimeParamInfo(S, 1, &rec), 1);
            }
        }
        if (flag == 118 && a) {
            ssGetRunTimeParamInfo(S, 0)->dimensions = otherDims;  // memory the host never saw
            ssGetRunTimeParamInfo(S, 1)->data = otherData;
        }
    };
    const std::string a = block("A", "pci", "[1 2]");
    const std::string b = block("B", "pci", "[3]");
    const std::string calls = R"(, "calls": ["init", 101, 111, 118])";
    const auto played = [&](const std::string &blocks) {
        return run(R"("blocks": [)" + blocks + "]" + calls).trace["blocks"];
    };
    const json alone[2] = {played(a)[0], played(b)[0]};
    // What A leaves is seen in its trace, so the comparison below sees it too.
    ASSERT_EQ(alone[0]["calls"][3]["run_time_params"][0]["dims_note"],
              "the record's dimension list has changed to memory the host does not know; shown "
              "as registered");
    ASSERT_TRUE(alone[0]["calls"][3]["run_time_params"][1]["data"].is_null());
    ASSERT_EQ(alone[0]["calls"][2]["run_time_params"][0]["complex"], true);
    ASSERT_EQ(alone[0]["calls"][2]["run_time_params"][1]["data_note"],
              "the record's dimensions call for 2 elements but the data points at 1");
    ASSERT_EQ(alone[1]["calls"][2]["run_time_params"][1]["data"], json::array());
    const std::string a2 = block("A2", "pci", "[1 2]");
    for (const std::string &order : {a + ", " + b, b + ", " + a, a + ", " + b + ", " + a2}) {
        const json model = played(order);
        for (const json &blk : model) {
            const bool isA = blk["path"].get<std::string>()[0] == 'A';
            json own = alone[isA ? 0 : 1];
            own["block"]["path"] = blk["path"];
            EXPECT_EQ(blk["calls"], own["calls"]) << order;
            EXPECT_EQ(blk["block"], own["block"]) << order;
        }
    }
}

}  // namespace
