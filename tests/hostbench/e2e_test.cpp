// The mervaxo-host program on the shipped examples and the real module:
// what each scenario must show, its exit status, and how bad input is told.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/simstruc.h"
#include "tests/hostbench/program.hpp"

namespace {

using nlohmann::json;
using namespace mervaxo::testing;

std::string example(const std::string &name) { return std::string(MERVAXO_EXAMPLES) + "/" + name; }

json runJson(const std::string &file, int expectStatus)
{
    const Result r = runHost({"run", example(file), "--json", "--module", MERVAXO_MODULE});
    EXPECT_EQ(r.status, expectStatus) << file << "\n" << r.err;
    try {
        json trace = json::parse(r.out);
        EXPECT_VALID_TRACE(trace) << file;
        return trace;
    } catch (const json::parse_error &e) {
        ADD_FAILURE() << file << ": the trace is not JSON: " << e.what() << "\n" << r.out;
        return json::object();
    }
}

const json &entry(const json &t, std::size_t k) { return t["calls"].at(k); }

void expectCleanAudit(const json &t)
{
    EXPECT_EQ(t["audit"]["arrays_leaked"], 0);
    EXPECT_EQ(t["audit"]["persistent_outstanding"], 0);
    EXPECT_EQ(t["audit"]["host_arrays_destroyed"], 0);
}

// The calls that ran, by their labels.
json labels(const json &t)
{
    json l = json::array();
    for (const json &e : t["calls"])
        l.push_back(e["call"]);
    return l;
}

TEST(Examples, APassingBlockLivesItsWholeLife)
{
    const json t = runJson("pass.json", 0);
    EXPECT_EQ(labels(t), json::parse(R"(["init", 112, 101, 111, 117, 119, 104, 107])"));
    for (const json &e : t["calls"])
        EXPECT_TRUE(e["error"].is_null()) << e;
    expectCleanAudit(t);

    const json &sizes = entry(t, 0)["sizes"];
    ASSERT_EQ(sizes.size(), std::size_t{SS_SIZES_COUNT});
    EXPECT_EQ(sizes[SS_SIZES_NUM_INPUT_PORTS], 1);              // one input port
    EXPECT_EQ(sizes[SS_SIZES_NUM_OUTPUT_PORTS], 0);             // no output ports
    EXPECT_EQ(sizes[SS_SIZES_NUM_SAMPLE_TIMES], 1);             // one sample time
    EXPECT_EQ(sizes[SS_SIZES_NUM_SFCN_PARAMS], 8);              // eight dialog parameters
    EXPECT_EQ(sizes[SS_SIZES_VERSION], SIMSTRUCT_VERSION_STAMP);
    EXPECT_EQ(sizes[SS_SIZES_OPTIONS], 12314);                  // options 0x101A plus 0x2000
    EXPECT_EQ(sizes[SS_SIZES_FLAGS], 6);                        // ports registered, vector mode 1

    const json &rtp = entry(t, 3)["run_time_params"];
    ASSERT_EQ(rtp.size(), 4u);
    EXPECT_EQ(rtp[0], json::parse(R"({"index": 0, "name": "Channels", "type": 6, "complex": false,
        "dims": [1, 3], "dialog": [4], "transformed": 2, "data": [0, 1, 2]})"));
    EXPECT_EQ(rtp[1]["name"], "OptParam");
    EXPECT_EQ(rtp[1]["data"], json({0}));
    EXPECT_EQ(rtp[2]["name"], "InitialValue");
    EXPECT_EQ(rtp[2]["dims"], json({0, 0}));
    EXPECT_EQ(rtp[3]["dialog"], json({7}));

    const json &rtw = entry(t, 5)["rtw"];
    ASSERT_EQ(rtw.size(), 3u);
    EXPECT_EQ(rtw[0], json::parse(R"({"name": "DrvName", "type": 1, "dtype": 0, "rows": 1,
        "cols": 1, "value": "lab_board/pci"})"));
    EXPECT_EQ(rtw[1], json::parse(R"({"name": "DrvAddress", "type": 6, "dtype": 7, "rows": 1,
        "cols": 1, "value": [768]})"));
    EXPECT_EQ(rtw[2], json::parse(R"({"name": "DrvOptions", "type": 7, "dtype": 0, "rows": 2,
        "cols": 1, "value": [1, 2]})"));

    const json &block = t["block"];
    EXPECT_EQ(block["sample_time"], json({0.01, 0}));
    EXPECT_EQ(block["tunable"], json({0, 0, 0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(block["input_ports"], json::parse(R"([{"width": 3, "contiguous": true,
        "feedthrough": true, "reusable": true}])"));
    EXPECT_EQ(block["output_ports"], json::array());
    EXPECT_EQ(block["methods"],
              json::parse(R"(["mdlInitializeSizes", "mdlSetWorkWidths", "mdlRTW",
                  "mdlInitializeSampleTimes", "mdlStart", "mdlCheckParameters",
                  "mdlProcessParameters", "mdlGetTimeOfNextVarHit", "mdlOutputs",
                  "mdlZeroCrossings", "mdlTerminate"])"));
}

struct Failing {
    const char *file;
    const char *error;   // the first error the run shows
    json played;         // labels of the calls that ran
};

void PrintTo(const Failing &f, std::ostream *os) { *os << f.file; }

class FailingExample : public ::testing::TestWithParam<Failing> {};

TEST_P(FailingExample, StopsAtTheErrorAndReleasesWhatTheBlockHeld)
{
    const Failing &f = GetParam();
    const json t = runJson(f.file, 1);
    EXPECT_EQ(labels(t), f.played);
    std::string first;
    for (const json &e : t["calls"])
        if (!e["error"].is_null()) {
            first = e["error"];
            break;
        }
    EXPECT_EQ(first, f.error);
    expectCleanAudit(t);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, FailingExample,
    ::testing::Values(
        Failing{"channel_out_of_range.json",
                "Other Output channels must be between 1 and 8 for board \"lab board pci\"",
                json::parse(R"(["init", 101, 111, 117, 107])")},
        Failing{"bad_initial_value.json",
                "Initial value must be either scalar or a vector of the same length as the "
                "number of channels",
                json::parse(R"(["init", 101, 111, 117, 107])")},
        Failing{"no_board.json", "No data acquisition board has been set",
                json::parse(R"(["init", 101, 111, 117, 107])")},
        Failing{"board_without_caps.json",
                "The driver of board \"fenwick ai pci\" did not report its number of Other Output "
                "channels (OtherOutputs.Size)",
                json::parse(R"(["init", 112])")},
        Failing{"board_without_outputs.json",
                "The board \"relay board isa\" has no Other Output channels",
                json::parse(R"(["init", 101, 111, 117, 107])")},
        Failing{"unknown_board.json",
                "lumbrec: unknown board 'ghost_board/pci' (did you mean 'lab_board/pci'?)",
                json::parse(R"(["init", 101, 111, 117, 107])")},
        Failing{"name_mismatch.json",
                "S-function name mismatch. Name in source is \"#define S_FUNCTION_NAME "
                "mervaxo\", whereas name of the S-function MEX file is \"mervaxo_v2\". The "
                "source needs to be updated",
                json::parse(R"(["init", 117, 101])")},
        Failing{"wrong_parameter_count.json",
                "Block 'mervaxo_bench/Other Output' expects 8 dialog parameters but 7 were given",
                json::parse(R"(["init", 101, 107])")}));

TEST(Examples, ARefusedRegistrationKeepsWhatWasAccepted)
{
    // The block reports no error of its own when the host refuses; the run
    // goes on with what was registered.
    const json t = runJson("refused_registration.json", 0);
    const json &e = entry(t, 2);
    EXPECT_TRUE(e["error"].is_null());
    EXPECT_EQ(e["host_refusals"],
              json::array({"The host refused run-time parameter 2 ('InitialValue'): it accepts 2 "
                           "run-time parameter registrations"}));
    const json &rtp = e["run_time_params"];
    ASSERT_EQ(rtp.size(), 2u);
    EXPECT_EQ(rtp[0]["name"], "Channels");
    EXPECT_EQ(rtp[1]["name"], "OptParam");
    expectCleanAudit(t);
}

TEST(Examples, ARefusedPairEndsTheRecordThere)
{
    const json t = runJson("rtw_refused.json", 0);
    const json &e = entry(t, 4);
    ASSERT_EQ(e["rtw"].size(), 2u);
    EXPECT_EQ(e["rtw"][1]["name"], "DrvAddress");
    ASSERT_EQ(e["rtw_refused"].size(), 1u);
    EXPECT_EQ(e["rtw_refused"][0]["name"], "DrvOptions");
}

TEST(Examples, TuningRefillsTheChannelIndicesAndRepointsTheValues)
{
    const json t = runJson("tuning.json", 0);
    const json &rtp = entry(t, 5)["run_time_params"];
    EXPECT_EQ(entry(t, 5)["call"], 118);
    EXPECT_EQ(rtp[0]["data"], json({2, 1, 0}));
    // The records keep the dimensions they were registered with.
    EXPECT_EQ(rtp[1]["dims"], json({1, 1}));
    EXPECT_EQ(rtp[1]["data"], json({7}));
    EXPECT_EQ(rtp[2]["dims"], json({0, 0}));
    EXPECT_FALSE(rtp[2]["data"].is_null());
    expectCleanAudit(t);
}

// A host that keeps the dimension pointer as the block gave it and destroys
// each tuned Channels array at once: the refills stay within the buffer.
TEST(Examples, AHostileHostLosesNothing)
{
    const json t = runJson("hostile_host.json", 0);
    EXPECT_EQ(entry(t, 5)["run_time_params"][0]["data"], json({3, 4, 5}));
    EXPECT_EQ(entry(t, 6)["run_time_params"][0]["data"], json({1, 4, 5}));
    EXPECT_EQ(entry(t, 6)["run_time_params"][0]["dims"], json({1, 3}));
    EXPECT_TRUE(entry(t, 6)["run_time_params"][0].contains("dims_note"));
    expectCleanAudit(t);
}

TEST(Examples, CommandLineCallsReachEveryArgumentCheck)
{
    const json t = runJson("cmdline.json", 1);
    const json &full = entry(t, 0)["sizes"];
    ASSERT_EQ(full.size(), std::size_t{SS_SIZES_COUNT});
    EXPECT_EQ(full[SS_SIZES_NUM_INPUT_PORTS], 1);
    EXPECT_EQ(full[SS_SIZES_NUM_SAMPLE_TIMES], 1);
    EXPECT_EQ(full[SS_SIZES_NUM_SFCN_PARAMS], 8);
    EXPECT_EQ(full[SS_SIZES_VERSION], SIMSTRUCT_VERSION_STAMP);
    EXPECT_EQ(full[SS_SIZES_OPTIONS], 12314);
    EXPECT_EQ(full[SS_SIZES_FLAGS], 6);
    const json &bare = entry(t, 1)["sizes"];
    for (std::size_t k = 0; k < SS_SIZES_COUNT; ++k)
        EXPECT_EQ(bare[k], k == SS_SIZES_NUM_SFCN_PARAMS ? 8
                           : k == SS_SIZES_VERSION       ? SIMSTRUCT_VERSION_STAMP
                           : k == SS_SIZES_OPTIONS       ? 8192
                                                         : 0)
            << "entry " << k;
    const std::string label = "MEX level2 S-function \"mervaxo\"";
    EXPECT_EQ(entry(t, 2)["error"],
              "The 4th right hand argument, FLAG, passed to " + label + " must be an integer");
    EXPECT_EQ(entry(t, 3)["error"], label + " called with too many left hand arguments");
    EXPECT_EQ(entry(t, 4)["error"], label + " must be called with at least 4 right hand arguments");
    for (std::size_t k = 0; k < 5; ++k)
        EXPECT_EQ(entry(t, k)["call"], "cmdline");
    expectCleanAudit(t);
}

TEST(Examples, EveryMethodFlagGetsItsMessage)
{
    const json t = runJson("method_flags.json", 1);
    const char *const invalid = "Invalid flag encountered in simulink";
    const json expected = json::array(
        {"Unexpected call to mdlStart", nullptr, invalid,
         "To have a variable sample time, you must define MDL_GET_TIME_OF_NEXT_VAR_HIT and add a "
         "mdlGetTimeOfNextVarHit routine",
         "To have nonsampled zero crossings, you must define MDL_ZERO_CROSSINGS and have a "
         "mdlZeroCrossings routine",
         nullptr, nullptr, "Unexpected call to mdlSetInputPortWidth",
         "Unexpected call to mdlSetInputPortDimensionInfo", invalid, invalid, invalid, nullptr});
    ASSERT_EQ(t["calls"].size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k)
        EXPECT_EQ(entry(t, k)["error"], expected[k]) << "call " << k << " " << entry(t, k)["call"];
    EXPECT_EQ(entry(t, 5)["call"], 104.7);
}

TEST(Examples, WithoutAGenericFunctionNothingIsRegistered)
{
    const json t = runJson("no_generic_function.json", 0);
    EXPECT_EQ(entry(t, 2)["run_time_params"], json::array());
    expectCleanAudit(t);
}


TEST(Program, TheHumanReportNamesEachCallAndTheResult)
{
    const Result ok = runHost({"run", example("pass.json"), "--module", MERVAXO_MODULE});
    EXPECT_EQ(ok.status, 0);
    EXPECT_NE(ok.out.find("111 mdlSetWorkWidths         ok      run-time parameters: Channels "
                          "(parameter 5): int32 1x3 zero-based indices [0 1 2] (channels typed "
                          "[1 2 3])"),
              std::string::npos)
        << ok.out;
    EXPECT_NE(ok.out.find("audit: 0 arrays leaked"), std::string::npos);
    EXPECT_NE(ok.out.find("result: no call left an error"), std::string::npos);

    const Result bad = runHost({"run", example("channel_out_of_range.json"), "--module",
                                MERVAXO_MODULE});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("117 mdlStart                 ERROR   Other Output channels must be "
                           "between 1 and 8"),
              std::string::npos)
        << bad.out;
    EXPECT_NE(bad.out.find("that is: parameter 5 (Channels), element 2, is 9; the board's "
                           "channels are 1 to 8"),
              std::string::npos)
        << bad.out;
    EXPECT_NE(bad.out.find("the first is call 4 (117 mdlStart)"), std::string::npos) << bad.out;
}

TEST(Program, WritesTheCodeGenerationRecord)
{
    const std::string file = tempPath("record.rtw");
    const Result r = runHost({"run", example("pass.json"), "--rtw", file, "--module", MERVAXO_MODULE});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string record = readFile(file);
    std::remove(file.c_str());
    EXPECT_EQ(record, "Block {\n"
                              "  Type \"S-Function\"\n"
                              "  Name \"mervaxo_bench/Other Output\"\n"
                              "  SFcnParamSettings {\n"
                              "    DrvName \"lab_board/pci\"\n"
                              "    DrvAddress 768\n"
                              "    DrvOptions [1, 2]\n"
                              "  }\n"
                              "}\n");
}

TEST(Program, TheQuickFormPlaysTheDefaultBlockWithChanges)
{
    const Result pass = runHost({"quick", "--json", "--module", MERVAXO_MODULE});
    EXPECT_EQ(pass.status, 0) << pass.err;
    const Result bad = runHost({"quick", "--set", "4=[1 9]", "--module", MERVAXO_MODULE});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("Other Output channels must be between 1 and 8"), std::string::npos);

    const Result board = runHost({"quick", "--board", "my_board/x=NaN", "--set",
                                  "1='my_board/x'", "--set", "4=[1000]", "--json", "--module",
                                  MERVAXO_MODULE});
    EXPECT_EQ(board.status, 0) << board.out << board.err;

    // Variables in the order typed, each using the ones before it.
    const Result vars = runHost({"quick", "--var", "b='lab_board/pci'", "--var", "n=3",
                                 "--var", "chans=1:n", "--json", "--module", MERVAXO_MODULE,
                                 "--", "0.01", "b", "768", "[]", "chans", "0", "[]", "[]"});
    EXPECT_EQ(vars.status, 0) << vars.out << vars.err;
    const Result unknown = runHost({"quick", "--var", "chans=[1 2]", "--module", MERVAXO_MODULE,
                                    "--", "0.01", "b", "768", "[]", "chans", "0", "[]", "[]"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("unknown name 'b'; the one variable is chans"), std::string::npos)
        << unknown.err;

    const Result printed = runHost({"quick", "--print-scenario", "--calls", "init,104.5",
                                    "--accept-pairs", "1", "--", "0.01", "-1"});
    EXPECT_EQ(printed.status, 0);
    EXPECT_EQ(json::parse(printed.out),
              json::parse(R"({"parameters": ["0.01", "-1"], "calls": ["init", 104.5],
                              "host": {"accept_pairs": 1}})"));
}

TEST(Program, EvalShowsHowAnExpressionReads)
{
    struct Case {
        std::vector<std::string> args;
        const char *json;
    };
    for (const Case &c : {
             Case{{"[1 2 3]'"}, R"({"class": "double", "dims": [3, 1], "complex": false,
                                   "real": [1, 2, 3]})"},
             Case{{"int8(chans)", "--var", "n=200", "--var", "chans=[1 n -3]"},
                  R"({"class": "int8", "dims": [1, 3], "complex": false, "real": [1, 127, -3]})"},
             Case{{"[NaN -Inf 1+2i]"}, R"({"class": "double", "dims": [1, 3], "complex": true,
                                          "real": ["NaN", "-Inf", 1], "imag": [0, 0, 2]})"},
             Case{{"'ab'"}, R"({"class": "char", "dims": [1, 2], "complex": false,
                               "real": [97, 98]})"},
             Case{{"0xFFFFFFFFFFFFFFFF"}, R"({"class": "uint64", "dims": [1, 1],
                                             "complex": false, "real": [18446744073709551615]})"},
             Case{{"zeros(0,3)"}, R"({"class": "double", "dims": [0, 3], "complex": false,
                                     "real": []})"}}) {
        std::vector<std::string> args{"eval"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("--json");
        const Result r = runHost(args);
        EXPECT_EQ(r.status, 0) << c.args[0] << r.err;
        EXPECT_EQ(json::parse(r.out), json::parse(c.json)) << c.args[0] << ": " << r.out;
    }
    const Result shown = runHost({"eval", "[0.1 2; 3 4]"});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out, "double 2x2 real\nreal: 0.1 3 2 4\n");

    const Result bad = runHost({"eval", "[1 2"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("\"[1 2\": expected ']'"), std::string::npos) << bad.err;
    const Result badVar = runHost({"eval", "x", "--var", "x=y"});
    EXPECT_EQ(badVar.status, 2);
    EXPECT_NE(badVar.err.find("--var x=y: unknown name 'y'"), std::string::npos) << badVar.err;
}

// A text longer than a command-line argument holds (Linux: 128 KiB), given
// to eval from a file and from standard input, both ways of naming it; a
// missing file, a folder, both forms at once and neither exit 2 and say so.
TEST(Program, EvalReadsALongTextFromAFileOrStandardInput)
{
    std::string text = "[";
    for (int k = 0; k < 30000; ++k)
        text += std::to_string(k) + ".25" + (k % 100 == 99 ? "\n" : " ");
    text += "]\n";
    ASSERT_GT(text.size(), 128U * 1024);
    const std::string file = tempPath("long-expression.txt");
    std::ofstream(file, std::ios::binary) << text;
    const std::string bin = quote(MERVAXO_HOST_BIN);
    // Each in parentheses: runShell gives the command itself no input.
    for (const std::string &command :
         {bin + " eval --file " + quote(file) + " --json",
          "(" + bin + " eval - --json < " + quote(file) + ")",
          "(cat " + quote(file) + " | " + bin + " eval --file - --json)"}) {
        const Result r = runShell(command);
        ASSERT_EQ(r.status, 0) << command << "\n" << r.err;
        const json doc = json::parse(r.out);
        // Rows of a hundred numbers, the last line break closing the last.
        EXPECT_EQ(doc["dims"], json::parse("[300, 100]")) << command;
        EXPECT_EQ(doc["real"][0], 0.25) << command;
        EXPECT_EQ(doc["real"][1], 100.25) << command;
        EXPECT_EQ(doc["real"][29999], 29999.25) << command;
    }
    struct Bad {
        std::string command;
        std::string message;
    };
    for (const Bad &b : {Bad{bin + " eval --file " + quote(file + ".none"), "no such file"},
                         Bad{bin + " eval --file " + quote(::testing::TempDir()), "is a folder"},
                         Bad{bin + " eval 1 --file " + quote(file), "excludes"},
                         Bad{bin + " eval", "eval needs an expression"},
                         Bad{"(printf '[1 2' | " + bin + " eval -)", "expected ']'"}}) {
        const Result r = runShell(b.command);
        EXPECT_EQ(r.status, 2) << b.command;
        EXPECT_NE(r.err.find(b.message), std::string::npos) << b.command << "\n" << r.err;
    }
    std::remove(file.c_str());
}

// eval reads within a budget as run does: --read-budget gives more or
// less, and a text or value beyond it says how to give more.
TEST(Program, EvalReadsWithinTheBudgetItIsGiven)
{
    const std::string file = tempPath("expression.txt");
    std::ofstream(file, std::ios::binary) << std::string(2048, ' ') << "1";
    const std::string more = "; mervaxo-host --read-budget SIZE gives more";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string shown;  // stdout whole, or a part of stderr
    };
    for (const Case &c : std::vector<Case>{
             {{"numel(zeros(1000))", "--read-budget", "64MB"}, 0, "double 1x1 real\nreal: 1e+06\n"},
             {{"numel(zeros(1000))", "--read-budget", "1MB"},
              2,
              "\"numel(zeros(1000))\": the array would have 1000000 elements, more than the "
              "reading budget of 1 MiB has room for"},
             {{"numel(zeros(1000))", "--read-budget", "1MB"}, 2, more + "\n"},
             {{"numel(zeros(20000))"}, 2, "reading budget of 512 MiB has room for"},
             {{"numel(zeros(20000))"}, 2, more + "\n"},
             {{"x", "--var", "x=zeros(1000)", "--read-budget", "1MB"},
              2,
              "--var x=zeros(1000): the array would have 1000000 elements"},
             {{"x", "--var", "x=zeros(1000)", "--read-budget", "1MB"}, 2, more + "\n"},
             {{"--file", file, "--read-budget", "4KB"}, 0, "double 1x1 real\nreal: 1\n"},
             {{"--file", file, "--read-budget", "1KB"},
              2,
              file + ": the expression is longer than the reading budget has room for (1 KiB" +
                  more + ")\n"}}) {
        std::vector<std::string> args{"eval"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = runHost(args);
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 0)
            EXPECT_EQ(r.out, c.shown);
        else
            EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
    }
    std::remove(file.c_str());
}

struct BadInput {
    std::vector<std::string> args;  // "@" stands for the scenario file below
    std::string message;            // a part of what stderr says
    std::string scenario = {};      // text of a scenario file to write first
};

void PrintTo(const BadInput &b, std::ostream *os)
{
    for (const std::string &a : b.args)
        *os << a << " ";
}

class BadInputExits2 : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputExits2, WithAClearMessage)
{
    std::vector<std::string> args = GetParam().args;
    if (!GetParam().scenario.empty()) {
        const std::string path = tempPath("scenario.json");
        std::ofstream(path) << GetParam().scenario;
        for (std::string &a : args)
            if (a == "@")
                a = path;
    }
    const Result r = runHost(args);
    if (!GetParam().scenario.empty())
        std::remove(args.back().c_str());
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Program, BadInputExits2,
    ::testing::Values(
        BadInput{{"run", "@"},
                 "scenario.json: /parameters/3: cannot read dialog parameter 4 (DrvOptions) \"[1 2\": "
                 "expected ']' to close the '[' at column 1, found the end of the text (at "
                 "column 5)",
                 R"({"parameters": ["0.01", "'lab_board/pci'", "768", "[1 2"]})"},
        BadInput{{"run", "@"}, "scenario.json: /kepp_going: unknown key",
                 R"({"parameters": [], "kepp_going": true})"},
        BadInput{{"run", "@"}, "scenario.json: /calls/0/flag: must be a number",
                 R"({"parameters": [], "calls": [{"flag": "117"}]})"},
        BadInput{{"run", "@"},
                 "scenario.json: /boards/b/OtherOutputs: cannot read the count of board 'b'",
                 R"({"parameters": [], "boards": {"b": {"OtherOutputs": "8 9"}}})"},
        BadInput{{"run", "@"}, "scenario.json: not valid JSON", R"({"parameters": [})"},
        // An aligned address that is no record of the host's never reaches the module.
        BadInput{{"run", "@"},
                 "scenario.json: /calls/0/cmdline/1: 4096 is not the address of a block record "
                 "the host made",
                 R"({"parameters": [], "calls": [{"cmdline": ["[]", "[4096; 5200229]", "[]", "0"]}]})"},
        BadInput{{"run", "/no/such/scenario.json"}, "/no/such/scenario.json: cannot read"},
        BadInput{{"run", example("pass.json"), "--module", "/no/such/module.mexa64"},
                 "/no/such/module.mexa64: cannot load the module"},
        BadInput{{"run", example("pass.json"), "--boards", "/no/such/boards.json"},
                 "/no/such/boards.json: cannot read the board catalogue"},
        BadInput{{"quick", "--set", "9=1"}, "--set 9=1"},
        BadInput{{"quick", "--calls", "init,go"}, "unknown call \"go\""},
        BadInput{{"run", "/dev/zero"}, "/dev/zero: the scenario is larger than the reading budget"},
        BadInput{{"run", "@", "--read-budget", "1M"},
                 "scenario.json: /parameters/4: cannot read dialog parameter 5 (Channels) "
                 "\"zeros(1000)\": the array would have 1000000 elements, more than the reading "
                 "budget of 1 MiB",
                 R"j({"parameters": ["0.01", "'lab_board/pci'", "768", "[]", "zeros(1000)"]})j"},
        BadInput{{"run", "@"}, "scenario.json: /calls/0: the number 1e400 is too large",
                 R"({"parameters": [], "calls": [1e400]})"},
        BadInput{{"quick", "--print-scenario", "--", "0.01", "'\xFF'"},
                 "(command line): /parameters/1: not valid UTF-8"},
        BadInput{{"quick", "--calls", "init,1e400"}, "unknown call \"1e400\""},
        // Option values that would wrap round, vanish or be taken for the default.
        BadInput{{"run", example("pass.json"), "--read-budget", "-1"},
                 "--read-budget: '-1' is negative; a size is a whole number of bytes"},
        BadInput{{"run", example("pass.json"), "--read-budget", "-5MB"},
                 "--read-budget: '-5MB' is negative"},
        BadInput{{"run", example("pass.json"), "--read-budget", "18446744073709551616"},
                 "--read-budget: '18446744073709551616' is too large; the largest size is "
                 "18446744073709551615 bytes (16 EiB)"},
        BadInput{{"run", example("pass.json"), "--read-budget", "16EiB"},
                 "--read-budget: '16EiB' is too large"},
        BadInput{{"run", example("pass.json"), "--read-budget", "1.5MB"},
                 "--read-budget: '1.5MB' is not a size"},
        BadInput{{"run", example("pass.json"), "--read-budget", "5 parsecs"},
                 "--read-budget: '5 parsecs' is not a size"},
        BadInput{{"eval", "1", "--read-budget", "-1"},
                 "--read-budget: '-1' is negative; a size is a whole number of bytes"},
        BadInput{{"eval", "1", "--read-budget", "16EiB"}, "--read-budget: '16EiB' is too large"},
        BadInput{{"eval", "1", "--read-budget", "5 parsecs"},
                 "--read-budget: '5 parsecs' is not a size"},
        BadInput{{"run", example("pass.json"), "--junit", ""}, "--junit: the file name is empty"},
        BadInput{{"run", example("pass.json"), "--rtw", ""}, "--rtw: the file name is empty"},
        BadInput{{"quick", "--boards", ""}, "--boards: the file name is empty"},
        BadInput{{"boards", "--boards", ""}, "--boards: the file name is empty"},
        // A module is a file that exports mexFunction and is not the bench.
        BadInput{{"run", example("pass.json"), "--module", ""}, "--module: the file name is empty"},
        BadInput{{"run", example("pass.json"), "--module", MERVAXO_HOST_BIN},
                 MERVAXO_HOST_BIN ": this is the running program itself, not a module file"},
        BadInput{{"run"}, "SCENARIO is required"},
        BadInput{{}, "A subcommand is required"}));

TEST(Program, AnAddressTheModuleRefusesReachesIt)
{
    for (const char *address : {"0", "4097", "NaN", "-4096"}) {
        SCOPED_TRACE(address);
        const std::string path = tempPath("address.json");
        std::ofstream(path) << R"({"parameters": [], "calls": [{"cmdline": ["[]", "[)" << address
                            << R"(; 5200229]", "[]", "0"]}]})";
        const Result r = runHost({"run", path, "--json", "--module", MERVAXO_MODULE});
        std::remove(path.c_str());
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.out.find("was passed an invalid block record address"), std::string::npos)
            << r.out;
    }
}

TEST(Program, AModuleWithoutMexFunctionIsRefused)
{
    // The embedded host's library loads, but exports no mexFunction.
    const std::string dir = std::string(MERVAXO_MODULE).substr(0, std::string(MERVAXO_MODULE).rfind('/'));
    const Result r = runHost({"run", example("pass.json"), "--module",
                              dir + "/libmervaxo-embedded.so"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("has no mexFunction"), std::string::npos) << r.err;
}

TEST(Program, HelpExplainsTheCommands)
{
    const Result r = runHost({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("run"), std::string::npos);
    EXPECT_NE(r.out.find("quick"), std::string::npos);
    const Result run = runHost({"run", "--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("keep_going"), std::string::npos);
}

// Models on the real module: every block goes through the one loaded file
// and its shared message buffers.
TEST(Models, TheTestRigPlaysCleanlyAndShowsItsChannelConflict)
{
    const json t = runJson("test_rig.json", 0);
    ASSERT_EQ(t["blocks"].size(), 3u);
    for (const json &b : t["blocks"])
        for (const json &e : b["calls"])
            EXPECT_TRUE(e["error"].is_null()) << b["path"] << " " << e.dump();
    EXPECT_EQ(t["blocks"][2]["calls"].size(), 9u);  // the tune is the beacon's alone
    EXPECT_EQ(t["blocks"][0]["calls"].size(), 8u);
    ASSERT_EQ(t["warnings"].size(), 1u);
    EXPECT_EQ(t["warnings"][0]["kind"], "channel_conflict");
    EXPECT_EQ(t["warnings"][0]["first"], 3);
    EXPECT_EQ(t["warnings"][0]["last"], 3);
    EXPECT_EQ(t["warnings"][0]["blocks"], json::parse("[0, 1]"));
    EXPECT_EQ(t["channel_map"][0]["free"], json::parse("[[5, 8]]"));
    expectCleanAudit(t);

    const Result strict =
        runHost({"run", example("test_rig.json"), "--strict", "--module", MERVAXO_MODULE});
    EXPECT_EQ(strict.status, 1) << strict.err;
    EXPECT_NE(strict.out.find("warning: Channel 3 of board \"lab_board/pci\" is driven twice: by "
                              "'rig/Valves' and 'rig/Heaters'"),
              std::string::npos)
        << strict.out;
}

// The README shows the test rig's report: it is what the bench prints, but
// for the first line, which names the files as the reader's shell gives them.
TEST(Models, TheReadmeShowsTheTestRigsReportAsTheBenchPrintsIt)
{
    const std::string readme = readFile(std::string(MERVAXO_EXAMPLES) + "/../README.md");
    const std::string opening =
        "$ build/mervaxo-host run examples/test_rig.json\nmervaxo-host: examples/test_rig.json";
    const std::size_t start = readme.find(opening);
    ASSERT_NE(start, std::string::npos) << "the README has no report of examples/test_rig.json";
    const std::size_t body = readme.find('\n', readme.find('\n', start) + 1) + 1;
    const std::size_t end = readme.find("\n$ ", body);
    ASSERT_NE(end, std::string::npos);
    const std::string shown = readme.substr(body, end + 1 - body);

    const Result r = runHost({"run", example("test_rig.json"), "--module", MERVAXO_MODULE});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::size_t printed = r.out.find('\n') + 1;
    EXPECT_EQ(shown, r.out.substr(printed));
}

TEST(Models, TwoBlocksFailingInOnePhaseEachShowTheirOwnMessage)
{
    const json t = runJson("rig_two_faults.json", 1);
    ASSERT_EQ(t["blocks"].size(), 2u);
    EXPECT_EQ(t["blocks"][0]["calls"][3]["error"],
              "Other Output channels must be between 1 and 8 for board \"lab board pci\"");
    EXPECT_EQ(t["blocks"][1]["calls"][3]["error"],
              "Other Output channels must be between 1 and 1 for board \"quill io usb1\"");
    for (const json &b : t["blocks"])
        EXPECT_EQ(b["calls"].back()["call"], 107);
    expectCleanAudit(t);
}

// --summary: one line per block and the warnings, for models and one-block
// scenarios alike, in place of the call-by-call report.
TEST(Models, TheSummaryAnswersAtAGlance)
{
    const Result r = runHost({"run", example("rig_two_faults.json"), example("pass.json"),
                              "--summary", "--module", MERVAXO_MODULE});
    EXPECT_EQ(r.status, 1) << r.err;
    for (const std::string &line :
         {std::string("  block       board          channels  outcome  first error\n"
          "  rig/Valves  lab_board/pci  1, 9      ERROR    call 4 (117 mdlStart): Other Output "
          "channels must be between 1 and 8 for board \"lab board pci\"\n"
          "  rig/Beacon  quill_io/usb1  1-2       ERROR    call 4 (117 mdlStart): Other Output "
          "channels must be between 1 and 1 for board \"quill io usb1\"\n"
          "warning: The blocks on board \"quill_io/usb1\" use 2 channels; it has 1 ('rig/Beacon' "
          "2)\nresult: 2 calls left an error; 1 warning; the first is block 'rig/Valves' call 4"),
          std::string("  block                       board          channels  outcome  first error\n"
                      "  mervaxo_bench/Other Output  lab_board/pci  1-3       ok\n"
                      "result: no call left an error\n"),
          std::string("summary of 2 scenarios:\n")})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n---\n" << r.out;
    EXPECT_EQ(r.out.find("mdlSetWorkWidths "), std::string::npos) << r.out;  // no call lines

    const Result both = runHost({"run", example("pass.json"), "--summary", "--json"});
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("--json excludes --summary"), std::string::npos) << both.err;
}

}  // namespace
