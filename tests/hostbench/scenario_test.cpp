// Scenario and catalogue reading: defaults, what each kind of call reads as,
// and errors that name the file, the place and what is wrong.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/embedded/embedded_host.hpp"
#include "host/record/host_services.hpp"
#include "hostbench/lumbrec.hpp"
#include "hostbench/player.hpp"
#include "hostbench/scenario.hpp"
#include "hostbench/scenario_values.hpp"
#include "hostbench/trace.hpp"

namespace {

using namespace mervaxo::bench;

TEST(Scenario, DefaultsFillWhatTheFileLeavesOut)
{
    const Scenario s = readScenarioText(R"({"parameters": ["1", "'a'"]})", "s.json");
    EXPECT_EQ(s.name, "mervaxo");
    EXPECT_EQ(s.parameters, (std::vector<std::string>{"1", "'a'"}));
    EXPECT_TRUE(s.boards.empty());
    EXPECT_TRUE(s.host.genericFunction);
    EXPECT_FALSE(s.host.acceptRunTimeParams.has_value());
    EXPECT_FALSE(s.host.acceptPairs.has_value());
    EXPECT_FALSE(s.keepGoing);
    ASSERT_EQ(s.calls.size(), 8u);
    EXPECT_EQ(s.calls[0].kind, Call::Kind::Init);
    const double flags[] = {112, 101, 111, 117, 119, 104, 107};
    for (std::size_t k = 0; k < 7; ++k) {
        EXPECT_EQ(s.calls[k + 1].kind, Call::Kind::Method);
        EXPECT_EQ(s.calls[k + 1].flag, flags[k]);
        EXPECT_EQ(s.calls[k + 1].arg, 0);
    }
}

TEST(Scenario, EveryKindOfCallReadsAsWritten)
{
    const Scenario s = readScenarioText(R"({
        "name": "other", "path": "m/b",
        "parameters": ["1", "2", "3", "4", "5", "6"],
        "boards": {"a/b": {"OtherOutputs": 4}, "c": {"OtherOutputs": "NaN"}, "d": {}, "gone": null},
        "host": {"generic_function": false, "accept_run_time_params": -1, "accept_pairs": 0,
                 "copy_dimensions": false, "refresh_dimensions": true,
                 "keep_replaced_arrays": true},
        "calls": ["init", "cmdline", 104.7, -3,
                  {"flag": 118, "arg": -2, "tune": {"5": "[7 8]", "0": "1"}, "dims_bit": true},
                  {"cmdline": [], "nlhs": 0}, {"cmdline": ["[]", "0.5"]}],
        "keep_going": true})",
                                        "s.json");
    EXPECT_EQ(s.name, "other");
    EXPECT_EQ(s.path, "m/b");
    EXPECT_FALSE(s.host.genericFunction);
    EXPECT_EQ(s.host.acceptRunTimeParams, -1);
    EXPECT_EQ(s.host.acceptPairs, 0);
    EXPECT_FALSE(s.host.copyDimensions);
    EXPECT_TRUE(s.host.refreshDimensions);
    EXPECT_TRUE(s.host.keepReplacedArrays);
    EXPECT_TRUE(s.keepGoing);

    ASSERT_EQ(s.boards.size(), 4u);
    EXPECT_EQ(s.boards.at("a/b")->otherOutputs, "4");
    EXPECT_EQ(s.boards.at("c")->otherOutputs, "NaN");
    EXPECT_FALSE(s.boards.at("d")->otherOutputs.has_value());
    EXPECT_FALSE(s.boards.at("gone").has_value());
    EXPECT_EQ(s.boards.at("a/b")->where, "s.json: /boards/a~1b/OtherOutputs");

    ASSERT_EQ(s.calls.size(), 7u);
    EXPECT_EQ(s.calls[1].kind, Call::Kind::CommandLine);
    EXPECT_FALSE(s.calls[1].arguments.has_value());
    EXPECT_EQ(s.calls[2].flag, 104.7);
    EXPECT_EQ(s.calls[2].label, 104.7);
    EXPECT_EQ(s.calls[3].flag, -3);
    const Call &tuned = s.calls[4];
    EXPECT_EQ(tuned.flag, 118);
    EXPECT_EQ(tuned.arg, -2);
    EXPECT_EQ(tuned.dimsBit, true);
    EXPECT_EQ(tuned.tune, (std::vector<std::pair<int, std::string>>{{0, "1"}, {5, "[7 8]"}}));
    EXPECT_EQ(tuned.where, "/calls/4");
    EXPECT_EQ(s.calls[5].nlhs, 0);
    EXPECT_EQ(s.calls[5].arguments, std::vector<std::string>{});
    EXPECT_EQ(s.calls[6].nlhs, 1);
    EXPECT_EQ(s.calls[6].label, "cmdline");
    EXPECT_EQ(s.calls[6].arguments, (std::vector<std::string>{"[]", "0.5"}));
}

// A call's label is shown as it was written: a flag written as 117.0 or
// 1e2 is not shown as 117 or 100, nor a large one rounded.
TEST(Scenario, CallLabelsKeepTheFormOfTheirFlag)
{
    const Scenario s = readScenarioText(
        R"({"parameters": [], "calls": ["init", "cmdline", 117, 117.0, 1e2, -1,
            18446744073709551615, 104.5, {"flag": 118.0}, {"cmdline": []}]})",
        "t.json");
    std::vector<std::string> shown;
    for (const Call &c : s.calls)
        shown.push_back(labelText(c.label));
    EXPECT_EQ(shown, (std::vector<std::string>{"\"init\"", "\"cmdline\"", "117", "117.0",
                                               "100.0", "-1", "18446744073709551615", "104.5",
                                               "118.0", "\"cmdline\""}));
    EXPECT_EQ(labelJson(s.calls[3].label), nlohmann::json(117.0));
    EXPECT_TRUE(labelJson(CallLabel{}).is_null());
    EXPECT_EQ(CallLabel(117), CallLabel(std::uint64_t{117}));
    EXPECT_EQ(CallLabel(117), CallLabel(117.0));
    EXPECT_FALSE(CallLabel(-1) == CallLabel(std::uint64_t{18446744073709551615u}));
    EXPECT_FALSE(CallLabel("117") == CallLabel(117));
}

TEST(Scenario, ATuneKeyIsAParametersNameOrItsIndexCountedFromZero)
{
    struct Case {
        const char *key;
        int index;
    };
    for (const Case &c : {Case{"SampleTime", 0}, Case{"0", 0}, Case{"DrvName", 1},
                          Case{"DrvAddress", 2}, Case{"DrvOptions", 3}, Case{"Channels", 4},
                          Case{"4", 4}, Case{"0004", 4}, Case{"OptParam", 5},
                          Case{"InitialValue", 6}, Case{"FinalValue", 7}, Case{"9", 9}}) {
        const std::string text = std::string(R"({"parameters": ["1", "2", "3", "4", "5", "6",
            "7", "8", "9", "10"], "calls": [{"flag": 118, "tune": {")") +
                                 c.key + R"(": "[3 4]"}}]})";
        const Scenario s = readScenarioText(text, "s.json");
        EXPECT_EQ(s.calls.at(0).tune, (std::vector<std::pair<int, std::string>>{{c.index, "[3 4]"}}))
            << c.key;
        EXPECT_EQ(s.calls.at(0).tuneKeys.at(c.index), c.key);
    }
}

struct BadScenario {
    const char *json;
    const char *where;  // the place the message names
    const char *what;   // a part of what it says is wrong
};

void PrintTo(const BadScenario &b, std::ostream *os) { *os << b.json; }

class RejectedScenario : public ::testing::TestWithParam<BadScenario> {};

TEST_P(RejectedScenario, NamesTheFileThePlaceAndWhatIsWrong)
{
    const BadScenario &b = GetParam();
    try {
        (void)readScenarioText(b.json, "bad.json");
        FAIL() << "accepted";
    } catch (const ScenarioError &e) {
        const std::string m = e.what();
        EXPECT_EQ(m.rfind("bad.json: ", 0), 0u) << m;
        EXPECT_NE(m.find(std::string(b.where) + ": "), std::string::npos) << m;
        EXPECT_NE(m.find(b.what), std::string::npos) << m;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, RejectedScenario,
    ::testing::Values(
        BadScenario{"[]", "the document", "must be a JSON object"},
        BadScenario{"{}", "/parameters", "missing"},
        BadScenario{R"({"parameters": "1 2"})", "/parameters", "must be a list"},
        BadScenario{R"({"parameters": [768]})", "/parameters/0", "in a string"},
        BadScenario{R"({"parameters": [], "nmae": "x"})", "/nmae", "unknown key \"nmae\""},
        BadScenario{R"({"parameters": [], "name": 7})", "/name", "must be a string"},
        BadScenario{R"({"parameters": [], "keep_going": "yes"})", "/keep_going", "true or false"},
        BadScenario{R"({"parameters": [], "host": []})", "/host", "must be an object"},
        BadScenario{R"({"parameters": [], "host": {"accept_pair": 1}})", "/host/accept_pair",
                    "unknown key"},
        BadScenario{R"({"parameters": [], "host": {"accept_pairs": -1}})", "/host/accept_pairs",
                    "from 0 to"},
        BadScenario{R"({"parameters": [], "host": {"accept_pairs": 1.5}})", "/host/accept_pairs",
                    "whole number"},
        BadScenario{R"({"parameters": [], "host": {"accept_run_time_params": -2}})",
                    "/host/accept_run_time_params", "from -1 to"},
        BadScenario{R"({"parameters": [], "host": {"generic_function": 1}})",
                    "/host/generic_function", "true or false"},
        BadScenario{R"({"parameters": [], "host": {"copy_dimensions": "no"}})",
                    "/host/copy_dimensions", "true or false"},
        BadScenario{R"({"parameters": [], "boards": {"a/b": {"OtherOutputs": true}}})",
                    "/boards/a~1b/OtherOutputs", "a number or a MATLAB expression"},
        BadScenario{R"({"parameters": [], "boards": {"a": 8}})", "/boards/a", "an object"},
        BadScenario{R"({"parameters": [], "boards": {"a": {"Outputs": 8}}})", "/boards/a/Outputs",
                    "unknown key"},
        BadScenario{R"({"parameters": [], "variables": ["Ts"]})", "/variables",
                    "must be an object"},
        BadScenario{R"({"parameters": [], "variables": {"Ts": 0.01}})", "/variables/Ts",
                    "in a string"},
        BadScenario{R"({"parameters": [], "variables": {"2x": "1"}})", "/variables/2x",
                    "cannot name a variable"},
        BadScenario{R"({"parameters": [], "variables": {"end": "1"}})", "/variables/end",
                    "not a keyword"},
        BadScenario{R"({"parameters": [], "variables": {"a.b": "1"}})", "/variables/a.b",
                    "cannot name a variable"}));

INSTANTIATE_TEST_SUITE_P(
    Calls, RejectedScenario,
    ::testing::Values(
        BadScenario{R"({"parameters": [], "calls": 117})", "/calls", "must be a list"},
        BadScenario{R"({"parameters": [], "calls": ["start"]})", "/calls/0", "unknown call"},
        BadScenario{R"({"parameters": [], "calls": [true]})", "/calls/0", "not true/false"},
        BadScenario{R"({"parameters": [], "calls": [{"arg": 1}]})", "/calls/0", "needs \"flag\""},
        BadScenario{R"({"parameters": [], "calls": ["init", {"flag": "117"}]})", "/calls/1/flag",
                    "a number"},
        BadScenario{R"({"parameters": [], "calls": [{"flag": 104, "arg": 1.5}]})",
                    "/calls/0/arg", "whole number"},
        BadScenario{R"({"parameters": [], "calls": [{"flag": 104, "arg": 3000000000}]})",
                    "/calls/0/arg", "from -2147483648 to 2147483647"},
        BadScenario{R"({"parameters": [], "calls": [{"flag": 104, "dims_bit": 1}]})",
                    "/calls/0/dims_bit", "true or false"},
        BadScenario{R"({"parameters": [], "calls": [{"flag": 104, "tuen": {}}]})",
                    "/calls/0/tuen", "unknown key"},
        BadScenario{R"({"parameters": ["1"], "calls": [{"flag": 118, "tune": {"1": "2"}}]})",
                    "/calls/0/tune/1",
                    "no dialog parameter 2 (DrvName, key 1): the block has 1 (keys 0 to 0)"},
        BadScenario{R"({"parameters": ["1"], "calls": [{"flag": 118, "tune": {"-1": "2"}}]})",
                    "/calls/0/tune/-1", "the key \"-1\" must be a parameter's name (SampleTime, "
                    "DrvName, DrvAddress, DrvOptions, Channels, OptParam, InitialValue, "
                    "FinalValue) or its index counted from 0 (\"4\" is Channels)"},
        BadScenario{R"({"parameters": ["1"], "calls": [{"flag": 118, "tune": {"0": 2}}]})",
                    "/calls/0/tune/0", "must be a string"},
        // Names are as in the dialog, letter for letter; past the block's own
        // count a name is refused as an index is.
        BadScenario{R"({"parameters": ["1"], "calls": [{"flag": 118, "tune": {"channels": "2"}}]})",
                    "/calls/0/tune/channels", "the key \"channels\" must be a parameter's name"},
        BadScenario{R"({"parameters": ["1"], "calls": [{"flag": 118, "tune": {"Channels": "2"}}]})",
                    "/calls/0/tune/Channels",
                    "there is no dialog parameter 5 (Channels, key 4): the block has 1 (keys 0 "
                    "to 0)"},
        // One parameter under two keys: which would win is nowhere written.
        BadScenario{R"({"parameters": ["1", "2", "3", "4", "5"],
                        "calls": [{"flag": 118, "tune": {"4": "2", "Channels": "3"}}]})",
                    "/calls/0/tune/Channels",
                    "tunes parameter 5 (Channels, key 4) a second time in one call"},
        BadScenario{R"({"parameters": [], "calls": [{"cmdline": "[]"}]})", "/calls/0/cmdline",
                    "a list of MATLAB expressions"},
        BadScenario{R"({"parameters": [], "calls": [{"cmdline": [0]}]})", "/calls/0/cmdline/0",
                    "must be a string"},
        BadScenario{R"({"parameters": [], "calls": [{"cmdline": [], "nlhs": -1}]})",
                    "/calls/0/nlhs", "from 0 to 32"},
        BadScenario{R"({"parameters": [], "calls": [{"cmdline": [], "flag": 0}]})",
                    "/calls/0/flag", "unknown key"}));

// What the JSON itself gets wrong, told in the same form.
INSTANTIATE_TEST_SUITE_P(
    Document, RejectedScenario,
    ::testing::Values(
        BadScenario{R"({"parameters": [], "calls": ["init", 1e400]})", "/calls/1",
                    "the number 1e400 is too large"},
        BadScenario{R"({"parameters": [], "calls": [{"flag": 104, "arg": -1e999}]})",
                    "/calls/0/arg", "the number -1e999 is too large"},
        BadScenario{R"({"parameters": ["1"], "parameters": ["2"]})", "/parameters",
                    "the key \"parameters\" is given twice"},
        BadScenario{R"({"parameters": [], "boards": {"a": {"OtherOutputs": 1}, "a": null}})",
                    "/boards/a", "the key \"a\" is given twice"},
        BadScenario{R"({"parameters": [], "host": {"accept_pairs": 1, "accept_pairs": 2}})",
                    "/host/accept_pairs", "given twice"}));

TEST(Scenario, ADocumentFromTheCommandLineMustBeUtf8)
{
    struct Case {
        nlohmann::ordered_json doc;
        const char *message;
    };
    for (const Case &c :
         {Case{{{"parameters", {"0.01", "'\xFF'"}}},
               "(command line): /parameters/1: not valid UTF-8: byte 0xFF at byte 2 of "
               "\"'\\xFF'\""},
          Case{{{"parameters", nlohmann::ordered_json::array()}, {"name", "a\xC3"}},
               "(command line): /name: not valid UTF-8: byte 0xC3 at byte 2"},
          Case{{{"parameters", nlohmann::ordered_json::array()},
                {"boards", {{"\xE2\x82", {{"OtherOutputs", 1}}}}}},
               "(command line): /boards/\xE2\x82: not valid UTF-8"}}) {
        try {
            (void)readScenarioJson(c.doc, "(command line)");
            ADD_FAILURE() << "accepted";
        } catch (const ScenarioError &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(Scenario, ACallWrittenOnTheCommandLineIsANumberOrANamedCall)
{
    for (const char *text : {"go", "1e400", "[104]", ""})
        EXPECT_THROW((void)callFromText(text), ScenarioError) << text;
    EXPECT_EQ(callFromText("104.5"), 104.5);
}

TEST(Scenario, AModelsBlocksTakeTheModelsSettingsUnderTheirOwn)
{
    const Scenario s = readScenarioText(R"({
        "name": "rig",
        "host": {"accept_pairs": 2, "generic_function": false},
        "blocks": [
            {"parameters": ["1", "2"]},
            {"path": "rig/B", "name": "other", "parameters": ["3"],
             "host": {"accept_pairs": 0}, "variables": {"Ts": "0.5"}}],
        "calls": ["init", {"flag": 118, "block": 1, "tune": {"0": "4"}}, {"cmdline": [], "block": 0},
                  {"flag": 118, "tune": {"0": "5"}}]})",
                                        "m.json");
    EXPECT_TRUE(s.parameters.empty());
    ASSERT_EQ(s.blocks.size(), 2u);
    const ModelBlock &a = s.blocks[0];
    EXPECT_EQ(a.where, "/blocks/0");
    EXPECT_EQ(a.name, "rig");
    EXPECT_EQ(a.path, "mervaxo_bench/Other Output 1");
    EXPECT_EQ(a.parameters, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(a.host.acceptPairs, 2);
    EXPECT_FALSE(a.host.genericFunction);
    const ModelBlock &b = s.blocks[1];
    EXPECT_EQ(b.name, "other");
    EXPECT_EQ(b.path, "rig/B");
    EXPECT_EQ(b.host.acceptPairs, 0);
    EXPECT_FALSE(b.host.genericFunction);  // the model's, where the block says nothing
    EXPECT_EQ(b.variables, (std::vector<std::pair<std::string, std::string>>{{"Ts", "0.5"}}));
    ASSERT_EQ(s.calls.size(), 4u);
    EXPECT_FALSE(s.calls[0].block.has_value());
    EXPECT_EQ(s.calls[1].block, 1u);
    EXPECT_EQ(s.calls[2].block, 0u);
    EXPECT_FALSE(s.calls[3].block.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Models, RejectedScenario,
    ::testing::Values(
        BadScenario{R"({"parameters": [], "blocks": [{"parameters": []}]})", "/parameters",
                    "not both"},
        BadScenario{R"({"path": "m/b", "blocks": [{"parameters": []}]})", "/path",
                    "their own paths"},
        BadScenario{R"({"blocks": {}})", "/blocks", "must be a list of blocks"},
        BadScenario{R"({"blocks": []})", "/blocks", "at least one block"},
        BadScenario{R"({"blocks": [["1"]]})", "/blocks/0", "must be an object"},
        BadScenario{R"({"blocks": [{"path": "a"}]})", "/blocks/0/parameters", "missing"},
        BadScenario{R"({"blocks": [{"parameters": [1]}]})", "/blocks/0/parameters/0",
                    "in a string"},
        BadScenario{R"({"blocks": [{"parameters": [], "keep_going": true}]})",
                    "/blocks/0/keep_going", "unknown key"},
        BadScenario{R"({"blocks": [{"parameters": [], "host": {"accept_pairs": -1}}]})",
                    "/blocks/0/host/accept_pairs", "from 0 to"},
        BadScenario{R"({"blocks": [{"parameters": [], "variables": {"x": 1}}]})",
                    "/blocks/0/variables/x", "must be a MATLAB expression in a string"},
        BadScenario{R"({"blocks": [{"parameters": [], "path": "a"}, {"parameters": [], "path": "a"}]})",
                    "/blocks/1/path", "/blocks/0 has the same path"},
        BadScenario{R"({"blocks": [{"parameters": []}], "calls": [{"flag": 117, "block": 1}]})",
                    "/calls/0/block", "from 0 to 0"},
        BadScenario{R"({"blocks": [{"parameters": []}], "calls": [{"flag": 117, "block": "0"}]})",
                    "/calls/0/block", "whole number"},
        BadScenario{R"({"parameters": [], "calls": [{"flag": 117, "block": 0}]})",
                    "/calls/0/block", "only a model's calls"},
        BadScenario{R"({"blocks": [{"parameters": ["1", "2"]}, {"parameters": ["1"]}],
                        "calls": [{"flag": 118, "tune": {"1": "3"}}]})",
                    "/calls/0/tune/1", "no dialog parameter 2 (DrvName, key 1): the block has 1"}));

TEST(Scenario, InvalidJsonNamesTheFileAndTheLine)
{
    try {
        (void)readScenarioText("{\n  \"parameters\": [\n}", "broken.json");
        FAIL() << "accepted";
    } catch (const ScenarioError &e) {
        const std::string m = e.what();
        EXPECT_EQ(m.rfind("broken.json: not valid JSON: ", 0), 0u) << m;
        EXPECT_NE(m.find("line 3"), std::string::npos) << m;
        EXPECT_EQ(m.find("[json.exception"), std::string::npos) << m;
    }
}

TEST(Scenario, InvalidJsonNamesTheUsualCause)
{
    const std::string comma = "JSON allows no comma after the last element before '";
    const std::string comment = "JSON has no comments: take the comment out";
    struct Case {
        std::string text;
        std::string cause;  // empty: none named
    };
    for (const Case &c : {
             Case{R"({"parameters": ["1",]})", comma + "]': take it out"},
             Case{"{\"parameters\": [\"1\",\n  \n]}", comma + "]': take it out"},
             Case{R"({"parameters": ["1"],})", comma + "}': take it out"},
             Case{R"({"parameters": ["1"], "calls": [{"flag": 117,	}]})", comma + "}': take it out"},
             Case{"{\n  // the rig's valves\n  \"parameters\": [\"1\"]\n}", comment},
             Case{R"({"parameters": ["1"] /* the valves */})", comment},
             Case{R"({"parameters": ["1"]} // end)", comment},
             // Other mistakes are not given a cause they do not have.
             Case{R"({"parameters": ["1"], "x": 1/2})", ""},
             Case{R"({"parameters": ["1"] "name": "a"})", ""},
             Case{R"({"parameters": [1, 2)", ""},
             Case{R"(})", ""},
         }) {
        try {
            (void)readScenarioText(c.text, "s.json");
            FAIL() << "accepted: " << c.text;
        } catch (const ScenarioError &e) {
            const std::string m = e.what();
            EXPECT_EQ(m.rfind("s.json: not valid JSON: parse error at line ", 0), 0u) << m;
            if (c.cause.empty()) {
                EXPECT_EQ(m.find(comma), std::string::npos) << m;
                EXPECT_EQ(m.find(comment), std::string::npos) << m;
            } else {
                EXPECT_EQ(m.substr(m.size() - std::min(m.size(), c.cause.size() + 2)),
                          "; " + c.cause)
                    << m;
            }
        }
    }
}

TEST(Scenario, AMissingFileIsNamed)
{
    try {
        (void)readScenarioFile("/no/such/dir/s.json");
        FAIL() << "accepted";
    } catch (const ScenarioError &e) {
        EXPECT_NE(std::string(e.what()).find("/no/such/dir/s.json: cannot read"), std::string::npos);
    }
}

TEST(Catalogue, ScenarioBoardsReplaceAndRemoveDefaults)
{
    const Catalogue base = readCatalogueJson(
        nlohmann::ordered_json::parse(R"({"a": {"OtherOutputs": 8}, "b": {"OtherOutputs": 1}, "c": {}})"),
        "boards.json");
    EXPECT_EQ(base.at("a").where, "boards.json: /a/OtherOutputs");
    const Scenario s = readScenarioText(
        R"({"parameters": [], "boards": {"a": {"OtherOutputs": "NaN"}, "b": null, "z": {}}})",
        "s.json");
    const Catalogue merged = mergeBoards(base, s.boards);
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged.at("a").otherOutputs, "NaN");
    EXPECT_EQ(merged.count("b"), 0u);
    EXPECT_FALSE(merged.at("c").otherOutputs.has_value());
    EXPECT_FALSE(merged.at("z").otherOutputs.has_value());
}

TEST(Catalogue, NullIsNoBoardInACatalogueFile)
{
    EXPECT_THROW(readCatalogueJson(nlohmann::ordered_json::parse(R"({"a": null})"), "boards.json"),
                 ScenarioError);
}

TEST(Catalogue, AnUnreadableCountNamesItsPlace)
{
    Catalogue c;
    c["x"] = Board{"8 9", "s.json: /boards/x/OtherOutputs", {}};
    try {
        checkCatalogue(c);
        FAIL() << "accepted";
    } catch (const ScenarioError &e) {
        const std::string m = e.what();
        EXPECT_NE(m.find("s.json: /boards/x/OtherOutputs: cannot read the count of board 'x'"),
                  std::string::npos)
            << m;
        EXPECT_NE(m.find("column 3"), std::string::npos) << m;
    }
}

// An expression that cannot be read is a bad scenario, found before any call.
class NoCalls final : public HostServices {
public:
    void beginScenario() override {}
    CallOutcome call(const std::string &, MexEntry, int, mxArray *[], int,
                     const mxArray *[]) override
    {
        ++calls;
        return {};
    }
    void setHostFunction(const std::string &, HostFunctionBody) override {}
    std::optional<AuditFigures> audit() override { return std::nullopt; }
    void unloadModule() override {}
    int calls = 0;
};

struct BadExpression {
    const char *json;
    const char *message;
};

void PrintTo(const BadExpression &b, std::ostream *os) { *os << b.json; }

class UnreadableExpression : public ::testing::TestWithParam<BadExpression> {};

TEST_P(UnreadableExpression, IsReportedBeforeAnyCall)
{
    const Scenario s = readScenarioText(GetParam().json, "s.json");
    NoCalls host;
    try {
        (void)play(s, Catalogue{}, host, nullptr);
        FAIL() << "played";
    } catch (const ScenarioError &e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
    EXPECT_EQ(host.calls, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Places, UnreadableExpression,
    ::testing::Values(
        BadExpression{R"({"parameters": ["0.01", "'a'", "768", "[1 2"]})",
                      "s.json: /parameters/3: cannot read dialog parameter 4 (DrvOptions) "
                      "\"[1 2\": expected ']' to close the '[' at column 1, found the end of the "
                      "text (at column 5)"},
        BadExpression{R"({"parameters": ["1"], "calls": ["init", {"flag": 118, "tune": {"0": "x"}}]})",
                      "s.json: /calls/1/tune/0: cannot read the new value of dialog parameter 1 "
                      "(SampleTime, key 0) \"x\": unknown name 'x'"},
        // The place is the key as written.
        BadExpression{R"({"parameters": ["1", "2", "3", "4", "5"],
                          "calls": ["init", {"flag": 118, "tune": {"Channels": "[1"}}]})",
                      "s.json: /calls/1/tune/Channels: cannot read the new value of dialog "
                      "parameter 5 (Channels, key 4) \"[1\""},
        BadExpression{R"({"parameters": [], "calls": [{"cmdline": ["[]", "1+"]}]})",
                      "s.json: /calls/0/cmdline/1: cannot read right-hand argument 2 \"1+\""},
        // A byte that cannot be shown is shown as its code, and the reason
        // follows it.
        BadExpression{R"({"parameters": ["1\u0000x"]})",
                      "s.json: /parameters/0: cannot read dialog parameter 1 (SampleTime) "
                      "\"1\\x00x\": unexpected byte 0x00 (at column 2)"},
        BadExpression{R"({"parameters": ["[1 2\n 3"]})",
                      "s.json: /parameters/0: cannot read dialog parameter 1 (SampleTime) "
                      "\"[1 2\\n 3\": expected ']'"},
        // Variables: an unknown name lists those that exist; each variable
        // sees only the ones before it.
        BadExpression{R"({"parameters": ["Tz"], "variables": {"Ts": "0.01", "chans": "[1 2]"}})",
                      "s.json: /parameters/0: cannot read dialog parameter 1 (SampleTime) "
                      "\"Tz\": unknown name 'Tz'; the variables are Ts, chans (at column 1)"},
        BadExpression{R"({"parameters": [], "variables": {"a": "b + 1", "b": "2"}})",
                      "s.json: /variables/a: cannot read variable a \"b + 1\": unknown name "
                      "'b'; there are no variables"},
        BadExpression{R"j({"parameters": ["x"], "variables": {"x": "zeros(1e9)"}})j",
                      "s.json: /variables/x: cannot read variable x"},
        // An index beyond a variable, or one that is no index, names the
        // parameter, the text and the subscript.
        BadExpression{R"j({"parameters": ["1", "chans(end+1)"], "variables": {"chans": "[1 2]"}})j",
                      "s.json: /parameters/1: cannot read dialog parameter 2 (DrvName) "
                      "\"chans(end+1)\": "
                      "index exceeds the number of elements of chans: the index must not "
                      "exceed 2 (at column 7)"},
        BadExpression{R"j({"parameters": ["m(2, 0.5)"], "variables": {"m": "[1 2; 3 4]"}})j",
                      "s.json: /parameters/0: cannot read dialog parameter 1 (SampleTime) "
                      "\"m(2, 0.5)\": "
                      "index in position 2 of m is invalid: array indices must be positive "
                      "integers or logical values (at column 6)"},
        BadExpression{R"j({"parameters": ["[1 2 3](2)"]})j",
                      "s.json: /parameters/0: cannot read dialog parameter 1 (SampleTime) "
                      "\"[1 2 3](2)\": "
                      "indexing with ( ) is for variables only: give the value a name first "
                      "(at column 8)"},
        BadExpression{R"({"parameters": ["lab_board/pci"]})",
                      "unknown name 'lab_board' (text is written in quotes: 'lab_board/pci')"}));

// Variables are read in order, each with the ones before it, and the
// parameters, tunes, arguments and board counts see them all.
TEST(ScenarioValues, VariablesReachEveryExpression)
{
    const Scenario s = readScenarioText(
        R"({"parameters": ["Ts", "board", "n * 2"],
            "variables": {"Ts": "0.01", "board": "'lab'", "n": "numelOf", "numelOf": "3"},
            "calls": [{"flag": 118, "tune": {"0": "Ts * 2"}}, {"cmdline": ["n"]}]})",
        "s.json");
    ReadBudget budget;
    EXPECT_THROW(ScenarioValues(s, Catalogue{}, budget), ScenarioError);  // n uses a later one

    Scenario ok = s;
    ok.variables = {{"Ts", "0.01"}, {"board", "'lab'"}, {"numelOf", "3"}, {"n", "numelOf"},
                    {"Ts", "Ts / 2"}};  // a name given again takes its new value
    Catalogue boards;
    boards["lab"] = Board{};
    boards["lab"].otherOutputs = "n + 1";
    ScenarioValues v(ok, boards, budget);
    ASSERT_EQ(v.parameters().size(), 3U);
    EXPECT_EQ(mxGetScalar(v.parameters()[0]), 0.005);
    EXPECT_TRUE(mxIsChar(v.parameters()[1]));
    EXPECT_EQ(mxGetScalar(v.parameters()[2]), 6.0);
    ASSERT_NE(v.tunes(0), nullptr);
    EXPECT_EQ(mxGetScalar(v.tunes(0)->at(0).second), 0.01);
    ASSERT_NE(v.arguments(1), nullptr);
    EXPECT_EQ(mxGetScalar(v.arguments(1)->at(0)), 3.0);
    ASSERT_NE(v.boards().count("lab"), nullptr);
    EXPECT_EQ(mxGetScalar(v.boards().count("lab")), 4.0);
    EXPECT_EQ(v.variables().names(), (std::vector<std::string>{"Ts", "board", "numelOf", "n"}));
}

// Every array read is destroyed with the values unless it was handed over:
// a block's dialog arrays as a whole, a tune's or an argument's one by one.
// A reading that fails part way leaves nothing alive.
TEST(ScenarioValues, WhatIsHandedOverOutlivesThemAndNothingElseDoes)
{
    const std::string model = R"({"blocks": [{"parameters": ["1", "2"]},
                                            {"parameters": ["3", "4"]},
                                            {"parameters": ["5", BAD]}],
        "calls": [{"flag": 118, "block": 1, "tune": {"0": "7"}},
                  {"cmdline": ["8", "9"], "block": 2}]})";
    struct Case {
        std::vector<std::size_t> blocks;  // whose dialog arrays are handed over
        bool tune;                        // block 1's tune handed over too
        std::vector<double> kept;         // what the new owner holds
    };
    const Case cases[] = {
        {{}, false, {}},
        {{0}, false, {1, 2}},
        {{2, 0}, false, {5, 6, 1, 2}},
        {{0, 1, 2}, true, {1, 2, 3, 4, 5, 6, 7}},
        {{}, true, {7}},
    };
    for (const Case &c : cases) {
        std::string text = model;
        text.replace(text.find("BAD"), 3, "\"6\"");
        const Scenario s = readScenarioText(text, "m.json");
        const std::size_t before = mervaxo::host::liveArrays();
        std::vector<const mxArray *> handed;
        {
            ReadBudget budget;
            ScenarioValues v(s, Catalogue{}, budget);
            EXPECT_EQ(mervaxo::host::liveArrays(), before + 9);
            for (std::size_t b : c.blocks) {
                const std::vector<const mxArray *> &p = v.releaseParameters(b);
                handed.insert(handed.end(), p.begin(), p.end());
                EXPECT_EQ(&p, &v.parameters(b));  // still readable there
            }
            if (c.tune) {
                const mxArray *value = v.tunes(0, 1)->at(0).second;
                EXPECT_EQ(v.release(value), value);
                EXPECT_EQ(v.release(value), nullptr);  // handed over once
                handed.push_back(value);
            }
            EXPECT_EQ(v.release(v.parameters(0)[0]), nullptr);  // a dialog array goes whole
        }
        ASSERT_EQ(handed.size(), c.kept.size());
        EXPECT_EQ(mervaxo::host::liveArrays(), before + handed.size());
        for (std::size_t k = 0; k < handed.size(); ++k) {
            EXPECT_EQ(mxGetScalar(handed[k]), c.kept[k]) << k;
            mxDestroyArray(const_cast<mxArray *>(handed[k]));
        }
        EXPECT_EQ(mervaxo::host::liveArrays(), before);
    }

    std::string text = model;
    text.replace(text.find("BAD"), 3, "\"[1\"");
    const Scenario bad = readScenarioText(text, "m.json");
    const std::size_t before = mervaxo::host::liveArrays();
    ReadBudget budget;
    EXPECT_THROW(ScenarioValues(bad, Catalogue{}, budget), ScenarioError);
    EXPECT_EQ(mervaxo::host::liveArrays(), before);
}

}  // namespace
