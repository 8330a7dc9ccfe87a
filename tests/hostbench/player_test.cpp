// The bench's host side, played against a small stand-in module whose
// methods do what each test needs: how the host's callbacks take and refuse
// registrations and pairs, what the trace reads through pointers, when the
// host refuses to call, and how a run stops and cleans up.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/embedded/embedded_host.hpp"
#include "host/simstruc.h"
#include "hostbench/player.hpp"
#include "hostbench/report.hpp"
#include "tests/hostbench/program.hpp"
#include "tests/support/stand_in_module.hpp"

namespace {

using namespace mervaxo::bench;
using nlohmann::json;

// The stand-in module, as each test sets it.
using mervaxo::testing::standInEntry;
mervaxo::testing::StandIn &fake = mervaxo::testing::standIn();

const char *const kEight = R"("parameters": ["0.5", "'lab_board/pci'", "768", "[1 2]", "[1 2 3]", "[4 5 6]", "[]", "[]"])";

class Player : public ::testing::Test {
protected:
    void SetUp() override { mervaxo::testing::resetStandIn(); }
    void TearDown() override { mervaxo::testing::resetStandIn(); }

    static PlayResult run(const std::string &body)
    {
        const Scenario s = readScenarioText("{" + body + "}", "t.json");
        auto host = makeEmbeddedServices();
        PlayResult r = play(s, Catalogue{}, *host, &standInEntry);
        EXPECT_VALID_TRACE(r.trace);
        return r;
    }
    static json trace(const std::string &body) { return run(body).trace; }

    static int numRunTimeParams(SimStruct *S, int n) { return ssSetNumRunTimeParams(S, n); }
};

// ---- run-time parameter registration -----------------------------------------

double moduleData[2] = {5.0, 6.0};
double otherData[2] = {7.0, 8.0};

// Registers one double parameter from records that exist only for the call.
int registerGain(SimStruct *S, int index, void *data = moduleData)
{
    char name[8] = "Gain";
    mvxDim dims[2] = {2, 1};
    int dialog[1] = {3};
    ssParamRec rec{};
    rec.name = name;
    rec.nDimensions = 2;
    rec.dimensions = dims;
    rec.dataTypeId = SS_DOUBLE;
    rec.data = data;
    rec.nDlgParamIndices = 1;
    rec.dlgParamIndices = dialog;
    const int accepted = ssSetRunTimeParamInfo(S, index, &rec);
    std::strcpy(name, "XXXX");  // gone once the call returns
    dims[0] = 9;
    dialog[0] = 9;
    return accepted;
}

TEST_F(Player, TheHostCopiesARegisteredRecordAndKeepsItsDataPointer)
{
    fake.onMethod = [](SimStruct *S, int flag) {
        if (flag == 111) {
            ASSERT_EQ(numRunTimeParams(S, 2), 1);
            ASSERT_EQ(registerGain(S, 1), 1);
            EXPECT_EQ(ssGetRunTimeParamInfo(S, 0), nullptr);  // the list holds empty records
            ASSERT_NE(ssGetRunTimeParamInfo(S, 1), nullptr);
            EXPECT_STREQ(ssGetRunTimeParamInfo(S, 1)->name, "Gain");
        }
    };
    const json t = trace(std::string(kEight) + R"(, "calls": ["init", 111])");
    const json &params = t["calls"][1]["run_time_params"];
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(params[0]["index"], 1);
    EXPECT_EQ(params[0]["name"], "Gain");
    EXPECT_EQ(params[0]["dims"], json({2, 1}));
    EXPECT_EQ(params[0]["dialog"], json({3}));
    EXPECT_EQ(params[0]["type"], 0);
    EXPECT_EQ(params[0]["complex"], false);
    EXPECT_EQ(params[0]["data"], json({5, 6}));
    EXPECT_TRUE(t["calls"][1]["error"].is_null());
}

struct RegistrationCase {
    const char *host;       // the scenario's host object
    int declare;            // count passed to operation 0
    int index;              // index registered
    int expectCount;        // result of operation 0
    int expectFirst;        // results of two registrations
    int expectSecond;
    const char *refusal;    // the host's refusal, or "" for none
};

void PrintTo(const RegistrationCase &c, std::ostream *os) { *os << c.host << " " << c.refusal; }

class Registration : public Player, public ::testing::WithParamInterface<RegistrationCase> {};

TEST_P(Registration, IsAcceptedOrRefusedWithTheHostsMessage)
{
    const RegistrationCase c = GetParam();
    int results[3] = {-1, -1, -1};
    fake.onMethod = [&](SimStruct *S, int flag) {
        if (flag != 111)
            return;
        results[0] = numRunTimeParams(S, c.declare);
        if (results[0]) {
            results[1] = registerGain(S, c.index);
            results[2] = registerGain(S, c.index + 1);
        }
    };
    const json t = trace(std::string(kEight) + R"(, "host": )" + c.host +
                         R"(, "calls": ["init", 111], "keep_going": true)");
    EXPECT_EQ(results[0], c.expectCount);
    if (c.expectCount) {
        EXPECT_EQ(results[1], c.expectFirst);
        EXPECT_EQ(results[2], c.expectSecond);
    }
    // A refusal is listed on its own; the error status stays the block's.
    const json &entry = t["calls"][1];
    EXPECT_TRUE(entry["error"].is_null()) << entry["error"];
    if (*c.refusal == '\0') {
        EXPECT_FALSE(entry.contains("host_refusals")) << entry;
    } else {
        ASSERT_TRUE(entry.contains("host_refusals")) << entry;
        EXPECT_EQ(entry["host_refusals"].back(), c.refusal);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Host, Registration,
    ::testing::Values(
        RegistrationCase{"{}", 2, 0, 1, 1, 1, ""},
        RegistrationCase{R"({"accept_run_time_params": 1})", 2, 0, 1, 1, 0,
                         "The host refused run-time parameter 1 ('Gain'): it accepts 1 run-time "
                         "parameter registration"},
        RegistrationCase{R"({"accept_run_time_params": 0})", 2, 0, 1, 0, 0,
                         "The host refused run-time parameter 1 ('Gain'): it accepts 0 run-time "
                         "parameter registrations"},
        RegistrationCase{R"({"accept_run_time_params": -1})", 2, 0, 0, 0, 0,
                         "The host refused to set the number of run-time parameters to 2"},
        RegistrationCase{"{}", -1, 0, 0, 0, 0,
                         "The host refused -1 run-time parameters: it takes 0 to 4096"},
        RegistrationCase{"{}", 2, 1, 1, 1, 0,
                         "The host refused run-time parameter 2 ('Gain'): the block set 2 "
                         "run-time parameters"}));

TEST_F(Player, WithoutAGenericFunctionNothingIsRegisteredOrReported)
{
    int result = -1;
    fake.onMethod = [&](SimStruct *S, int flag) {
        if (flag == 111)
            result = numRunTimeParams(S, 4);
    };
    const json t = trace(std::string(kEight) +
                         R"(, "host": {"generic_function": false}, "calls": ["init", 111])");
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(t["calls"][1]["error"].is_null());
    EXPECT_EQ(t["calls"][1]["run_time_params"], json::array());
}

TEST_F(Player, AMalformedRecordIsRefused)
{
    fake.onMethod = [](SimStruct *S, int flag) {
        if (flag != 111)
            return;
        numRunTimeParams(S, 1);
        ssParamRec rec{};
        rec.name = "Bad";
        rec.nDimensions = -1;
        EXPECT_EQ(ssSetRunTimeParamInfo(S, 0, &rec), 0);
    };
    const json t = trace(std::string(kEight) + R"(, "calls": ["init", 111])");
    EXPECT_EQ(t["calls"][1]["host_refusals"],
              json::array({"The host refused run-time parameter 0 ('Bad'): its record has -1 "
                           "dimensions and no dimension list"}));
}

TEST_F(Player, DataIsReadOnlyWhereTheHostKnowsWhatItPointsAt)
{
    fake.onMethod = [](SimStruct *S, int flag) {
        if (flag == 111) {
            numRunTimeParams(S, 2);
            registerGain(S, 0);
            // dims 2x1, but the data of dialog parameter 0 holds one double
            registerGain(S, 1, const_cast<double *>(mxGetPr(ssGetSFcnParam(S, 0))));
        }
        if (flag == 118) {
            ssGetRunTimeParamInfo(S, 0)->data = otherData;  // memory the host never saw
            ssGetRunTimeParamInfo(S, 1)->data = nullptr;
        }
    };
    const json t = trace(std::string(kEight) + R"(, "calls": ["init", 111, 118])");
    const json &registered = t["calls"][1]["run_time_params"];
    EXPECT_EQ(registered[0]["data"], json({5, 6}));
    EXPECT_EQ(registered[1]["data"], json({0.5}));
    EXPECT_EQ(registered[1]["data_note"],
              "the record's dimensions call for 2 elements but the data points at 1");
    const json &changed = t["calls"][2]["run_time_params"];
    EXPECT_TRUE(changed[0]["data"].is_null());
    EXPECT_EQ(changed[0]["data_note"],
              "the data pointer has changed to memory the host does not know");
    EXPECT_TRUE(changed[1]["data"].is_null());
}

TEST_F(Player, ATunedParametersOldArrayIsDestroyedAtOnceOrKeptToTheEnd)
{
    // The block's record keeps pointing at the replaced array's data.
    fake.onMethod = [](SimStruct *S, int flag) {
        if (flag == 111) {
            numRunTimeParams(S, 1);
            registerGain(S, 0, const_cast<double *>(mxGetPr(ssGetSFcnParam(S, 5))));
        }
        if (flag == 104) {
            EXPECT_EQ(mxGetPr(ssGetSFcnParam(S, 5))[0], 9.0);
        }
    };
    const std::string calls =
        R"(, "calls": ["init", 111, {"flag": 118, "tune": {"5": "[9 9]"}}, 104])";
    const json kept = trace(std::string(kEight) + R"(, "host": {"keep_replaced_arrays": true})" +
                            calls);
    EXPECT_EQ(kept["calls"][2]["run_time_params"][0]["data"], json({4, 5}));
    EXPECT_EQ(fake.methodCalls, 4);  // and the host's closing 107

    // A real host destroys the replaced array: the host does not read it.
    const json destroyed = trace(std::string(kEight) + calls);
    const json &record = destroyed["calls"][2]["run_time_params"][0];
    EXPECT_TRUE(record["data"].is_null()) << record;
    EXPECT_EQ(record["data_note"], "the data pointer addresses a dialog array the host has destroyed");
}

// ---- name-value pairs ---------------------------------------------------------

int writePair(SimStruct *S, int type, const char *name, const void *value, int dtype, int rows,
              int cols)
{
    const ssMdlInfo *info = ssGetMdlInfo(S);
    return info->writeRTWNameValuePairFcn(info->writeRTWFcnArg, type, name, value, dtype, rows,
                                          cols);
}

TEST_F(Player, PairsAreRecordedAsTheWriterReceivedThem)
{
    fake.onMethod = [](SimStruct *S, int flag) {
        if (flag != 119)
            return;
        const double matrix[4] = {1, 2, 3, 4};
        const double re[2] = {1, 2}, im[2] = {3, -4};
        const void *split[2] = {re, im};
        const float single = 1.5f;
        const std::int32_t ints[2] = {-1, 7};
        const char *texts[2] = {"a", "b"};
        const std::uint32_t word = 4294967295u;
        EXPECT_EQ(writePair(S, 1, "Text", "lab_board/pci", 0, 1, 1), 1);
        EXPECT_EQ(writePair(S, 0, "Plain", "x y", 0, 1, 1), 1);
        EXPECT_EQ(writePair(S, 8, "Matrix", matrix, 0, 2, 2), 1);
        EXPECT_EQ(writePair(S, 10, "Split", split, SS_DTYPE_COMPLEX_BIT, 1, 2), 1);
        EXPECT_EQ(writePair(S, 9, "RealOnly", split, 0, 2, 1), 1);
        EXPECT_EQ(writePair(S, 6, "Single", &single, 1, 1, 1), 1);
        EXPECT_EQ(writePair(S, 7, "Ints", ints, SS_INT32, 2, 1), 1);
        EXPECT_EQ(writePair(S, 6, "Word", &word, SS_UINT32, 1, 1), 1);
        EXPECT_EQ(writePair(S, 2, "Texts", texts, 0, 2, 1), 1);
        EXPECT_EQ(writePair(S, 7, "Empty", nullptr, 0, 0, 1), 1);
    };
    const PlayResult r = run(std::string(kEight) + R"(, "calls": ["init", 119])");
    const json &t = r.trace;
    const json &rtw = t["calls"][1]["rtw"];
    ASSERT_EQ(rtw.size(), 10u);
    EXPECT_EQ(rtw[0], json({{"name", "Text"}, {"type", 1}, {"dtype", 0}, {"rows", 1}, {"cols", 1},
                            {"value", "lab_board/pci"}}));
    EXPECT_EQ(rtw[1]["value"], "x y");
    EXPECT_EQ(rtw[2]["value"], json({1, 2, 3, 4}));
    EXPECT_EQ(rtw[3]["value"], json::parse("[[1, 3], [2, -4]]"));
    EXPECT_EQ(rtw[3]["dtype"], 0x10000);
    EXPECT_EQ(rtw[4]["value"], json({1, 2}));
    EXPECT_EQ(rtw[5]["value"], json({1.5}));
    EXPECT_EQ(rtw[6]["value"], json({-1, 7}));
    EXPECT_EQ(rtw[7]["value"], json({4294967295u}));
    EXPECT_EQ(rtw[8]["value"], json({"a", "b"}));
    EXPECT_EQ(rtw[9]["value"], json::array());

    EXPECT_EQ(rtwRecord(r.record), "Block {\n"
                            "  Type \"S-Function\"\n"
                            "  Name \"mervaxo_bench/Other Output\"\n"
                            "  SFcnParamSettings {\n"
                            "    Text \"lab_board/pci\"\n"
                            "    Plain x y\n"
                            "    Matrix [1, 3; 2, 4]\n"
                            "    Split [1+3i, 2-4i]\n"
                            "    RealOnly [1, 2]\n"
                            "    Single 1.5\n"
                            "    Ints [-1, 7]\n"
                            "    Word 4294967295\n"
                            "    Texts [\"a\", \"b\"]\n"
                            "    Empty []\n"
                            "  }\n"
                            "}\n");
}

TEST_F(Player, TheWriterRefusesPairsBeyondItsCountInEachCall)
{
    struct Case {
        int accepted;
        std::vector<int> results;  // of the three pairs written in each of two calls
        std::vector<std::string> refusals;
    };
    for (const Case &c : {Case{2, {1, 1, 0, 1, 1, 0},
                               {"The host's code-generation writer refused the pair 'C': it "
                                "accepts 2 pairs"}},
                          Case{1, {1, 0, 0, 1, 0, 0},
                               {"The host's code-generation writer refused the pair 'B': it "
                                "accepts 1 pair",
                                "The host's code-generation writer refused the pair 'C': it "
                                "accepts 1 pair"}}}) {
        SCOPED_TRACE(c.accepted);
        std::vector<int> results;
        fake.onMethod = [&](SimStruct *S, int flag) {
            if (flag != 119)
                return;
            const double v = 1;
            for (const char *name : {"A", "B", "C"})
                results.push_back(writePair(S, 3, name, &v, 0, 1, 1));
        };
        const json t = trace(std::string(kEight) + R"(, "host": {"accept_pairs": )" +
                             std::to_string(c.accepted) +
                             R"(}, "calls": ["init", 119, 119], "keep_going": true)");
        EXPECT_EQ(results, c.results);
        for (int k : {1, 2}) {
            const json &e = t["calls"][k];
            EXPECT_EQ(e["rtw"].size(), static_cast<std::size_t>(c.accepted));
            ASSERT_EQ(e["rtw_refused"].size(), c.refusals.size());
            EXPECT_EQ(e["rtw_refused"].back()["name"], "C");
            EXPECT_TRUE(e["error"].is_null()) << e["error"];
            EXPECT_EQ(e["host_refusals"], json(c.refusals));
        }
    }
}

// ---- when the host does not call ------------------------------------------------

TEST_F(Player, ABlockExpectingOtherThanTheSuppliedCountIsRefusedAfterInit)
{
    const json t = trace(R"("parameters": ["1", "2", "3", "4", "5", "6", "7"],
                            "calls": ["init", 101, 107], "keep_going": true)");
    const std::string message =
        "Block 'mervaxo_bench/Other Output' expects 8 dialog parameters but 7 were given";
    // The initialisation call reports only what the block set; the host then
    // refuses to call the block's methods.
    EXPECT_TRUE(t["calls"][0]["error"].is_null());
    EXPECT_EQ(t["calls"][0]["host_note"], message);
    for (int k : {1, 2}) {
        EXPECT_EQ(t["calls"][k]["error"], message);
        EXPECT_EQ(t["calls"][k]["host_refused"], true);
    }
    EXPECT_EQ(fake.methodCalls, 0);
}

TEST_F(Player, BeforeInitTheHostCallsMethodsOnlyWithTheDialogsCount)
{
    const json few = trace(R"("parameters": ["1"], "calls": [101])");
    EXPECT_EQ(few["calls"][0]["host_refused"], true);
    EXPECT_EQ(fake.methodCalls, 0);
    const json eight = trace(std::string(kEight) + R"(, "calls": [101])");
    EXPECT_TRUE(eight["calls"][0]["error"].is_null());
    EXPECT_EQ(fake.methodCalls, 1);
}

TEST_F(Player, ParametersNotTunableChangeWithANote)
{
    fake.onInit = [](SimStruct *S) { ssSetSFcnParamTunable(S, 1, 0); };
    std::vector<double> seen;
    fake.onMethod = [&](SimStruct *S, int) { seen.push_back(mxGetScalar(ssGetSFcnParam(S, 0))); };
    const json t = trace(std::string(kEight) + R"(, "calls": ["init",
        {"flag": 118, "tune": {"1": "'x'"}}, {"flag": 118, "tune": {"0": "2"}}, 104],
        "keep_going": true)");
    EXPECT_TRUE(t["calls"][1]["error"].is_null());
    EXPECT_EQ(t["calls"][1]["tuned_not_tunable"], json::array({1}));
    EXPECT_TRUE(t["calls"][2]["error"].is_null());
    EXPECT_FALSE(t["calls"][2].contains("tuned_not_tunable"));
    EXPECT_EQ(seen, (std::vector<double>{0.5, 2, 2}));
    EXPECT_EQ(t["block"]["tunable"], json({1, 0, 1, 1, 1, 1, 1, 1}));
}

// ---- calls, errors and the end of a run ---------------------------------------------

TEST_F(Player, EachCallSeesItsOwnHostArgumentAndTheDimsBitStays)
{
    std::vector<std::pair<int, bool>> seen;
    fake.onMethod = [&](SimStruct *S, int) {
        seen.emplace_back(ssGetHostArg(S), ssGetDimsMethodBit(S));
    };
    (void)trace(std::string(kEight) + R"(, "calls": ["init", {"flag": 104, "arg": -2,
        "dims_bit": true}, 104, {"flag": 104, "arg": 3, "dims_bit": false}])");
    EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{-2, true}, {0, true}, {3, false}}));
}

TEST_F(Player, TheErrorIsTheRaisedTextOrTheStatusAndIsClearedBeforeEachCall)
{
    fake.onMethod = [](SimStruct *S, int flag) {
        if (flag == 112)
            ssSetErrorStatus(S, "status text");
        if (flag == 117)
            mexErrMsgTxt("raised text");
    };
    const json t = trace(std::string(kEight) + R"(, "calls": ["init", 112, 104, 117],
                         "keep_going": true)");
    EXPECT_EQ(t["calls"][1]["error"], "status text");
    EXPECT_TRUE(t["calls"][2]["error"].is_null());
    EXPECT_EQ(t["calls"][3]["error"], "raised text");
}

struct StopCase {
    const char *calls;
    std::vector<json> played;  // the call labels that ran
    bool cleanup;              // the last one is the host's own 107
};

void PrintTo(const StopCase &c, std::ostream *os) { *os << c.calls; }

class Stop : public Player, public ::testing::WithParamInterface<StopCase> {};

TEST_P(Stop, AfterAnErrorTheRunStopsAndTerminatesWhatWasSetUp)
{
    fake.onMethod = [](SimStruct *S, int flag) {
        if (flag == 117 || flag == 107 || flag == 112)
            ssSetErrorStatus(S, "failed");
    };
    const PlayResult r = run(std::string(kEight) + R"(, "calls": )" + GetParam().calls);
    EXPECT_TRUE(r.anyError);
    const json &calls = r.trace["calls"];
    ASSERT_EQ(calls.size(), GetParam().played.size());
    for (std::size_t k = 0; k < calls.size(); ++k)
        EXPECT_EQ(calls[k]["call"], GetParam().played[k]);
    EXPECT_EQ(calls.back().value("cleanup", false), GetParam().cleanup);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Stop,
    ::testing::Values(StopCase{R"(["init", 111, 117, 119])", {"init", 111, 117, 107}, true},
                      StopCase{R"(["init", 112, 111, 117])", {"init", 112}, false},
                      StopCase{R"(["init", 111, 107, 104])", {"init", 111, 107}, false},
                      StopCase{R"(["init", 111.5, 117.2])", {"init", 111.5, 117.2, 107}, true}));

TEST_F(Player, TheHostTerminatesABlockOnceAfterEachSetUp)
{
    std::vector<int> flags;
    fake.onMethod = [&](SimStruct *S, int flag) {
        flags.push_back(flag);
        if (flag == 102)
            ssSetErrorStatus(S, "failed");
    };
    struct Case {
        const char *calls;
        std::vector<int> flags;  // what the block saw
        bool cleanup;            // the last call is the host's own 107
    };
    const Case cases[] = {
        // Terminated already: a stop after it does not terminate it again.
        {R"(["init", 111, 107, 102])", {111, 107, 102}, false},
        // A run that ends without 107 ends as a simulation does.
        {R"(["init", 111, 117, 104])", {111, 117, 104, 107}, true},
        {R"(["init", 111, 107, 111, 104])", {111, 107, 111, 104, 107}, true},
        {R"(["init", 111, 107, 104])", {111, 107, 104}, false},
        {R"(["init", 117, 104])", {117, 104}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.calls);
        flags.clear();
        const json t = trace(std::string(kEight) + R"(, "calls": )" + c.calls);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(t["calls"].back().value("cleanup", false), c.cleanup);
    }
}

TEST_F(Player, AFailedCheckIsExplainedInTheDialogsTerms)
{
    struct Case {
        const char *message;       // what the block sets
        const char *parameters;    // Channels, OptParam, InitialValue, FinalValue
        const char *explanation;   // null: none
    };
    const Case cases[] = {
        {"Other Output channels must be between 1 and 8 for board \"b\"",
         R"("[1 9 3]", "0", "[]", "[]")",
         "parameter 5 (Channels), element 2, is 9; the board's channels are 1 to 8.5"},
        // 8.5 lies within a count of 8.5 that the message shows as 8.
        {"Other Output channels must be between 1 and 8 for board \"b\"",
         R"("[8.5 0.5]", "0", "[]", "[]")",
         "parameter 5 (Channels), element 2, is 0.5; the board's channels are 1 to 8.5"},
        {"Initial value must be either scalar or a vector of the same length as the number of "
         "channels",
         R"("[1 2 3]", "0", "[1 2]", "[]")",
         "parameter 7 (InitialValue) has 2 elements; with 3 channels in parameter 5 (Channels) "
         "it may have none, 1 or 3"},
        {"Final value must be either scalar or a vector of the same length as the number of "
         "channels",
         R"("[1 2]", "0", "[]", "[1 2 3 4]")",
         "parameter 8 (FinalValue) has 4 elements; with 2 channels in parameter 5 (Channels) it "
         "may have none, 1 or 2"},
        {"No data acquisition board has been set", R"("1", "0", "[]", "[]")",
         "parameter 2 (DrvName) is empty: no board is named"},
        {"The board \"b\" has no Other Output channels", R"("1", "0", "[]", "[]")",
         "lumbrec reports 8.5 Other Output channels for the board in parameter 2 (DrvName)"},
        {"some other failure", R"("1", "0", "[]", "[]")", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        const std::string message = c.message;
        fake.onMethod = [&](SimStruct *S, int flag) {
            if (flag == 117)
                ssSetErrorStatus(S, message.c_str());
        };
        const Scenario s = readScenarioText(
            std::string(R"({"parameters": ["0.5", "'b'", "768", "[]", )") + c.parameters +
                R"(], "boards": {"b": {"OtherOutputs": 8.5}}, "calls": [117]})",
            "t.json");
        auto host = makeEmbeddedServices();
        const json t = play(s, mergeBoards({}, s.boards), *host, &standInEntry).trace;
        const json &entry = t["calls"][0];
        EXPECT_EQ(entry["error"], message);
        if (c.explanation == nullptr)
            EXPECT_FALSE(entry.contains("explanation")) << entry;
        else
            EXPECT_EQ(entry.value("explanation", ""), c.explanation);
    }
}

TEST_F(Player, TheAuditIsTakenBeforeTheHostReleasesWhatTheModuleLeft)
{
    fake.onMethod = [](SimStruct *, int flag) {
        if (flag == 111)
            mexMakeMemoryPersistent(mxCalloc(4, 8));
        if (flag == 104)
            (void)mxCreateDoubleMatrix(1, 1, mxREAL);
    };
    const PlayResult r = run(std::string(kEight) + R"(, "calls": ["init", 111, 104])");
    EXPECT_FALSE(r.anyError);
    EXPECT_EQ(r.trace["audit"]["persistent_outstanding"], 1);
    EXPECT_EQ(r.trace["audit"]["arrays_leaked"], 1);
    EXPECT_EQ(mervaxo::host::persistentBlocks(), 0u);
}

TEST_F(Player, AModuleDestroyingAHostArrayIsCountedAndHarmless)
{
    fake.onMethod = [](SimStruct *S, int) {
        mxDestroyArray(const_cast<mxArray *>(ssGetSFcnParam(S, 5)));
    };
    const json t = trace(std::string(kEight) + R"(, "calls": ["init", 104, 104])");
    EXPECT_EQ(t["audit"]["host_arrays_destroyed"], 2);
}

// What each call of the module below found in its arguments, and the flag
// it found: the host hands every call its arguments as new ones would be,
// whatever a module wrote into the ones it was handed before.
std::vector<std::string> argumentsSeen;

void scribblingEntry(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    std::string seen = std::to_string(nrhs) + ":";
    for (int k = 0; k < nrhs && k < 4; ++k)
        seen += " " + std::to_string(mxGetM(prhs[k])) + "x" + std::to_string(mxGetN(prhs[k])) +
                (mxIsDouble(prhs[k]) && !mxIsComplex(prhs[k]) ? "" : "?");
    if (nrhs >= 4 && mxGetNumberOfElements(prhs[3]) == 1)
        seen += " flag " + std::to_string(static_cast<int>(mxGetScalar(prhs[3])));
    argumentsSeen.push_back(seen);
    mervaxo::testing::standInEntry(nlhs, plhs, nrhs, prhs);
    // Written over, though they are the host's and const.
    for (int k = 0; k < nrhs && k < 4; ++k)
        if (double *d = mxGetPr(prhs[k]))
            for (std::size_t i = 0; i < mxGetNumberOfElements(prhs[k]); ++i)
                d[i] = -1.0;
}

TEST_F(Player, EveryCallFindsItsArgumentsAsNewOnesWouldBe)
{
    argumentsSeen.clear();
    const Scenario s = readScenarioText(
        std::string("{") + kEight + R"(, "calls": ["init", 112, 101, 104, 104, 107, "init", 112]})",
        "t.json");
    auto host = makeEmbeddedServices();
    const PlayResult r = play(s, Catalogue{}, *host, &scribblingEntry);
    EXPECT_FALSE(r.anyError) << r.trace.dump();
    const std::string init = "4: 0x0 2x1 0x0 1x1 flag 0";
    EXPECT_EQ(argumentsSeen,
              (std::vector<std::string>{init, "4: 0x0 0x0 0x0 1x1 flag 112",
                                        "4: 0x0 0x0 0x0 1x1 flag 101",
                                        "4: 0x0 0x0 0x0 1x1 flag 104",
                                        "4: 0x0 0x0 0x0 1x1 flag 104",
                                        "4: 0x0 0x0 0x0 1x1 flag 107", init,
                                        "4: 0x0 0x0 0x0 1x1 flag 112"}));
    // The second initialisation call found its record by the stamp again.
    EXPECT_EQ(r.trace["calls"][6]["error"], nullptr);
}

TEST_F(Player, SampleTimeIsReportedOnceFlag101Ran)
{
    fake.onMethod = [](SimStruct *S, int flag) {
        if (flag == 101) {
            ssSetSampleTime(S, 0, 0.25);
            ssSetOffsetTime(S, 0, 0.125);
        }
    };
    const json before = trace(std::string(kEight) + R"(, "calls": ["init", 104])");
    EXPECT_TRUE(before["block"]["sample_time"].is_null());
    const json after = trace(std::string(kEight) + R"(, "calls": ["init", 101.9])");
    EXPECT_EQ(after["block"]["sample_time"], json({0.25, 0.125}));
    EXPECT_EQ(after["calls"][1]["sample_time"], json({0.25, 0.125}));
}

// Run-time data read at each call: the same data as at the last call is
// held once, and a record that keeps the first elements only is reported as
// the whole one is.
TEST_F(Player, RunTimeDataIsHeldOnceAndReportedFromItsFirstElements)
{
    fake.onMethod = [](SimStruct *S, int flag) {
        if (flag == 111) {
            ASSERT_EQ(numRunTimeParams(S, 1), 1);
            char name[] = "Channels";
            mvxDim dims[2] = {1, 20};
            ssParamRec rec{};
            rec.name = name;
            rec.nDimensions = 2;
            rec.dimensions = dims;
            rec.dataTypeId = SS_DOUBLE;
            rec.data = const_cast<double *>(mxGetPr(ssGetSFcnParam(S, 4)));
            ASSERT_EQ(ssSetRunTimeParamInfo(S, 0, &rec), 1);
        }
        if (flag == 118)
            ssGetRunTimeParamInfo(S, 0)->data = const_cast<double *>(mxGetPr(ssGetSFcnParam(S, 4)));
    };
    const Scenario s = readScenarioText(
        R"({"parameters": ["0.5", "'lab_board/pci'", "768", "[1 2]", "[1:20]", "0", "[]", "[]"],
            "calls": ["init", 111, 118, {"flag": 118, "tune": {"4": "[21:40]"}}]})",
        "t.json");
    auto play = [&](std::size_t elements) {
        PlayOptions options;
        options.dataElements = elements;
        auto host = makeEmbeddedServices();
        return mervaxo::bench::play(s, Catalogue{}, *host, &standInEntry, options);
    };
    const PlayResult whole = play(SIZE_MAX);
    const auto data = [&](const PlayResult &r, std::size_t call) {
        return r.record.calls.at(call).runTimeParams.value().at(0).data;
    };
    EXPECT_EQ(data(whole, 1)->real.size(), 20u);
    EXPECT_EQ(data(whole, 1), data(whole, 2));  // unchanged: one copy
    EXPECT_NE(data(whole, 2), data(whole, 3));  // tuned: its own
    EXPECT_EQ(whole.trace["calls"][3]["run_time_params"][0]["data"][19], 40);

    const PlayResult cut = play(kReportListed + 1);
    EXPECT_EQ(data(cut, 3)->real.size(), kReportListed + 1);
    EXPECT_EQ(humanReport(cut.record, "t.json", "m"), humanReport(whole.record, "t.json", "m"));
}

// The input signals the host makes: zeroed when a port's width is new and
// kept between calls, wide ones too, and refused beyond what the host makes
// for one port or for all of them together.
TEST_F(Player, InputSignalsAreZeroedWhenMadeKeptBetweenCallsAndBounded)
{
    static std::vector<int> widths;
    static std::vector<double> seen;
    fake.onInit = [](SimStruct *S) {
        if (!ssSetNumInputPorts(S, static_cast<int>(widths.size())))
            return;
        for (std::size_t k = 0; k < widths.size(); ++k)
            ssSetInputPortWidth(S, static_cast<int>(k), widths[k]);
    };
    fake.onMethod = [](SimStruct *S, int flag) {
        auto *u = static_cast<double *>(const_cast<void *>(S->inputPorts[0].signal));
        const std::size_t last = static_cast<std::size_t>(S->inputPorts[0].width) - 1;
        seen.push_back(u[0]);
        seen.push_back(u[last]);
        if (flag == 101)
            u[0] = u[last] = 7.0;
    };
    const struct {
        std::vector<int> widths;
        const char *refusal;  // of the first method call, or nullptr
    } cases[] = {
        {{3}, nullptr},
        {{1 << 24}, nullptr},
        {{(1 << 24) + 1}, "Input port 0 is 16777217 wide; the host makes signals of at most 16777216"},
        {{1 << 23, (1 << 23) + 1},
         "The block's input ports are 16777217 wide in all; the host makes input signals of at "
         "most 16777216 in all"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.widths.front());
        widths = c.widths;
        seen.clear();
        const json t = trace(std::string(kEight) + R"(, "calls": ["init", 101, 104, 104])");
        if (c.refusal != nullptr) {
            EXPECT_EQ(t["calls"][1]["error"], c.refusal);
            EXPECT_EQ(t["calls"][1]["host_refused"], true);
            EXPECT_TRUE(seen.empty());
            continue;
        }
        EXPECT_TRUE(t["calls"][1]["error"].is_null());
        EXPECT_EQ(seen, (std::vector<double>{0, 0, 7, 7, 7, 7}));
    }
    widths.clear();
}

}  // namespace
