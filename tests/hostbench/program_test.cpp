// mervaxo-host as people and CI servers use it: parameters exactly as typed,
// several scenarios in one run with a summary, the JUnit and JSON reports,
// the catalogue listing and the version.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "hostbench/files.hpp"
#include "hostbench/junit.hpp"
#include "tests/hostbench/program.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace mervaxo::testing;

std::string example(const std::string &name) { return std::string(MERVAXO_EXAMPLES) + "/" + name; }

// The bench with the build's module, given right after the command (the
// words after "--" are all parameters).
Result bench(std::vector<std::string> args)
{
    if (!args.empty() && (args[0] == "run" || args[0] == "quick"))
        args.insert(args.begin() + 1, {"--module", MERVAXO_MODULE});
    return runHost(args);
}

// A folder of this test's own, removed at the end.
class Folder {
public:
    Folder() : path_(tempPath("folder"))
    {
        fs::create_directories(path_);
    }
    ~Folder() { fs::remove_all(path_); }
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;

    std::string write(const std::string &name, const std::string &text) const
    {
        const std::string file = path_ + "/" + name;
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

const char *const kBadScenario = R"({"parameters": ["0.01", "[1 2"]})";

// ---- the quick form ------------------------------------------------------------

TEST(Quick, ParametersArriveExactlyAsTyped)
{
    // CLI11 reads "[...]" as a list of its own unless told otherwise.
    const std::vector<std::string> typed = {"0.01", "'my_board'", "0", "[]", "[1 5]", "0",
                                            "[]", "[1,2]", "[ ]", "-1", "--", "[[1]]"};
    for (const bool separator : {true, false}) {
        std::vector<std::string> args = {"quick", "--print-scenario"};
        if (separator)
            args.push_back("--");
        // Without "--" the words that look like options are left out.
        for (const std::string &p : typed)
            if (separator || p.rfind("--", 0) != 0)
                args.push_back(p);
        const Result r = runHost(args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> expected(args.begin() + (separator ? 3 : 2), args.end());
        EXPECT_EQ(json::parse(r.out)["parameters"], json(expected)) << r.out;
    }
}

TEST(Quick, TheReadmeExamplePlaysAllEightParameters)
{
    const Result r = bench({"quick", "--board", "my_board=4", "--", "0.01", "'my_board'", "0",
                            "[]", "[1 5]", "0", "[]", "[]"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("8 dialog parameters expected"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Other Output channels must be between 1 and 4 for board \"my board\""),
              std::string::npos)
        << r.out;
}

TEST(Quick, TheHelpExamplesRun)
{
    // The examples of `quick --help`, as a shell passes them.
    const Result noBoard = bench({"quick", "--calls", "init,117,107", "--", "0.01", "''", "0",
                                  "[]", "1", "0", "[]", "[]"});
    EXPECT_EQ(noBoard.status, 1) << noBoard.err;
    EXPECT_NE(noBoard.out.find("No data acquisition board has been set"), std::string::npos)
        << noBoard.out;
    const Result set = bench({"quick", "--set", "Channels=[1 9]"});
    EXPECT_EQ(set.status, 1) << set.err;
    const Result board =
        bench({"quick", "--board", "my_board/pci=4", "--set", "DrvName='my_board/pci'"});
    EXPECT_EQ(board.status, 0) << board.out << board.err;
    const Result printed = bench({"quick", "--set", "Channels=[2 4 6]", "--print-scenario"});
    EXPECT_EQ(json::parse(printed.out)["parameters"][4], "[2 4 6]") << printed.out;
    const Result help = runHost({"quick", "--help"});
    EXPECT_EQ(help.status, 0);
    for (const char *example :
         {"quick --calls init,117,107 -- 0.01 \"''\" 0 \"[]\" 1 0 \"[]\" \"[]\"",
          "quick --set Channels=\"[1 9]\"\n",
          "quick --board my_board/pci=4 --set DrvName=\"'my_board/pci'\"\n",
          "quick --set Channels=\"[2 4 6]\" --print-scenario > my.json"})
        EXPECT_NE(help.out.find(example), std::string::npos) << example << "\n" << help.out;
}

TEST(Quick, SetTakesAParametersNameOrItsIndexCountedFromZero)
{
    // The same parameter by name and by key; what is not a key is refused
    // with the forms a key takes, and nothing is played.
    for (const char *key : {"Channels", "4"}) {
        const Result r = bench({"quick", "--print-scenario", "--set", std::string(key) + "=[1 5]"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(json::parse(r.out)["parameters"],
                  json({"0.01", "'lab_board/pci'", "768", "[1 2]", "[1 5]", "0", "[]", "[]"}));
    }
    struct Case {
        std::string set;
        std::string message;
    };
    for (const Case &c :
         {Case{"channels=[1 5]", "--set channels=[1 5]: write KEY=EXPRESSION, the key a "
                                 "parameter's name (SampleTime, DrvName, DrvAddress, DrvOptions, "
                                 "Channels, OptParam, InitialValue, FinalValue) or its index "
                                 "counted from 0 (\"4\" is Channels), for example --set "
                                 "Channels=\"[1 9]\""},
          Case{"[1 5]", "--set [1 5]: write KEY=EXPRESSION"},
          Case{"=1", "--set =1: write KEY=EXPRESSION"},
          Case{"8=1", "--set 8=1: there is no dialog parameter 9 (key 8): the block has 8 (keys "
                      "0 to 7)"}}) {
        const Result r = bench({"quick", "--set", c.set});
        EXPECT_EQ(r.status, 2) << c.set;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("(command line): " + c.message), std::string::npos) << r.err;
    }
    // A tune by name is shown with the key it stands for.
    const Result tuned = bench({"run", std::string(MERVAXO_EXAMPLES) + "/tuning.json"});
    EXPECT_NE(tuned.out.find("tuned parameter 5 (Channels, key 4) to [3 2 1], parameter 6 "
                             "(OptParam, key 5) to [7 8], parameter 7 (InitialValue, key 6) to 5"),
              std::string::npos)
        << tuned.out;
}

// ---- several scenarios ---------------------------------------------------------

TEST(SeveralScenarios, EachGetsItsReportThenASummaryAndTheWorstStatus)
{
    Folder dir;
    const std::string bad = dir.write("bad.json", kBadScenario);
    const Result r = bench({"run", example("pass.json"), example("channel_out_of_range.json"),
                            bad, "/no/such/file.json"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(count(r.out, "mervaxo-host: " + std::string(MERVAXO_EXAMPLES)), 2u) << r.out;
    EXPECT_EQ(count(r.out, "\nresult: "), 2u) << r.out;
    EXPECT_NE(r.out.find("summary of 4 scenarios:\n"), std::string::npos) << r.out;
    const auto row = [&](int status, const std::string &file, const std::string &result) {
        const std::string line = std::to_string(status) + "       " + file;
        const auto at = r.out.find(line);
        EXPECT_NE(at, std::string::npos) << line << "\n" << r.out;
        if (at != std::string::npos) {
            EXPECT_NE(r.out.find(result, at), std::string::npos) << result << "\n" << r.out;
        }
    };
    row(0, example("pass.json"), "no call left an error");
    row(1, example("channel_out_of_range.json"),
        "call 4 (117 mdlStart): Other Output channels must be between 1 and 8");
    row(2, bad, "not played: /parameters/1: cannot read dialog parameter 2 (DrvName)");
    row(2, "/no/such/file.json", "not played: cannot read the scenario");
    EXPECT_NE(r.out.find("exit status 2: 1 passed, 1 left an error, 2 not played\n"),
              std::string::npos)
        << r.out;
    // What cannot be played is said on stderr too, each once.
    EXPECT_EQ(count(r.err, "mervaxo-host: "), 2u) << r.err;

    EXPECT_EQ(bench({"run", example("pass.json"), example("tuning.json")}).status, 0);
    EXPECT_EQ(bench({"run", example("pass.json"), example("no_board.json")}).status, 1);
}

TEST(SeveralScenarios, AFolderPlaysItsScenariosInNameOrderButNotItsCatalogue)
{
    Folder dir;
    const std::string pass = readFile(example("pass.json"));
    dir.write("b.json", pass);
    dir.write("a.json", readFile(example("no_board.json")));
    dir.write("boards.json", readFile(example("boards.json")));
    dir.write("notes.txt", "not a scenario");
    fs::create_directories(dir.path() + "/sub.json");
    const Result r = bench({"run", dir.path()});
    EXPECT_EQ(r.status, 1) << r.err;
    const auto a = r.out.find(dir.path() + "/a.json");
    const auto b = r.out.find(dir.path() + "/b.json");
    ASSERT_NE(a, std::string::npos) << r.out;
    ASSERT_NE(b, std::string::npos) << r.out;
    EXPECT_LT(a, b);
    EXPECT_NE(r.out.find("summary of 2 scenarios"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("boards.json"), std::string::npos) << r.out;

    Folder empty;
    const Result none = bench({"run", empty.path(), example("pass.json")});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find(empty.path() + ": no scenario files (.json) in this folder"),
              std::string::npos)
        << none.err;
}

TEST(SeveralScenarios, JsonIsOneDocumentHoldingEachTrace)
{
    Folder dir;
    const std::string bad = dir.write("bad.json", kBadScenario);
    const Result r =
        bench({"run", example("pass.json"), example("unknown_board.json"), bad, "--json"});
    EXPECT_EQ(r.status, 2);
    const json doc = json::parse(r.out);
    EXPECT_VALID_TRACE(doc);
    EXPECT_EQ(doc["version"], 1);
    EXPECT_EQ(doc["status"], 2);
    ASSERT_EQ(doc["scenarios"].size(), 3u);
    EXPECT_EQ(doc["scenarios"][0]["file"], example("pass.json"));
    EXPECT_EQ(doc["scenarios"][0]["status"], 0);
    EXPECT_EQ(doc["scenarios"][0]["trace"]["result"]["status"], 0);
    EXPECT_EQ(doc["scenarios"][1]["status"], 1);
    EXPECT_EQ(doc["scenarios"][1]["trace"]["result"]["first_error"]["call"], 117);
    EXPECT_EQ(doc["scenarios"][2]["status"], 2);
    EXPECT_NE(doc["scenarios"][2]["error"].get<std::string>().find("/parameters/1"),
              std::string::npos);

    // One scenario: its trace alone, as before.
    const json one = json::parse(bench({"run", example("pass.json"), "--json"}).out);
    EXPECT_TRUE(one.contains("calls"));
    EXPECT_FALSE(one.contains("scenarios"));
}

TEST(SeveralScenarios, TheCodeGenerationRecordIsOneScenarios)
{
    const std::string file = tempPath("record.rtw");
    const Result r =
        bench({"run", example("pass.json"), example("tuning.json"), "--rtw", file});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--rtw writes the record of one scenario, but 2 were given"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(file));
}

// ---- the trace's result --------------------------------------------------------

TEST(Trace, CarriesItsVersionAndItsResult)
{
    const json pass = json::parse(bench({"run", example("pass.json"), "--json"}).out);
    EXPECT_EQ(pass["version"], 1);
    EXPECT_EQ(pass["result"], json::parse(R"({"status": 0, "first_error": null})"));

    // The first error, not the later ones; the cleanup call after it is counted.
    const json bad = json::parse(bench({"run", example("wrong_parameter_count.json"), "--json"}).out);
    EXPECT_EQ(bad["result"]["status"], 1);
    EXPECT_EQ(bad["result"]["first_error"]["index"], 1);
    EXPECT_EQ(bad["result"]["first_error"]["call"], 101);
    EXPECT_EQ(bad["result"]["first_error"]["error"], bad["calls"][1]["error"]);
}

// ---- JUnit ---------------------------------------------------------------------

// What an XML parser makes of the report: one line per test case,
// "name outcome message", and the suite's counts.
std::string parsedJunit(const std::string &file)
{
    const Result r = runShell(
        "/usr/bin/python3 -c " +
        quote("import sys, xml.etree.ElementTree as E\n"
              "root = E.parse(sys.argv[1]).getroot()\n"
              "suite = root.find('testsuite')\n"
              "print(root.tag, suite.get('tests'), suite.get('failures'), suite.get('errors'))\n"
              "for c in suite.findall('testcase'):\n"
              "    bad = c.find('failure') if c.find('failure') is not None else c.find('error')\n"
              "    print(c.get('name'), 'passed' if bad is None else bad.tag + ': ' + "
              "bad.get('message'))\n") +
        " " + quote(file));
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

TEST(Junit, OneTestCasePerScenarioWithTheFirstErrorAsTheFailure)
{
    Folder dir;
    const std::string bad = dir.write("bad & <odd>.json", kBadScenario);
    const std::string xml = dir.path() + "/results.xml";
    const Result r = bench({"run", example("pass.json"), example("channel_out_of_range.json"),
                            bad, "--junit", xml});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(parsedJunit(xml),
              "testsuites 3 1 1\n" + example("pass.json") + " passed\n" +
                  example("channel_out_of_range.json") +
                  " failure: call 4 (117 mdlStart): Other Output channels must be between 1 and 8 for "
                  "board \"lab board pci\"\n" +
                  bad + " error: not played: /parameters/1: cannot read dialog parameter 2 "
                        "(DrvName) "
                        "\"[1 2\": expected ']' to close the '[' at column 1, found the end of "
                        "the text (at column 5)\n");
    // The report still goes to stdout.
    EXPECT_NE(r.out.find("summary of 3 scenarios"), std::string::npos);

    const std::string quick = dir.path() + "/quick.xml";
    EXPECT_EQ(bench({"quick", "--junit", quick}).status, 0);
    EXPECT_EQ(parsedJunit(quick), "testsuites 1 0 0\n(command line) passed\n");

    EXPECT_EQ(bench({"run", example("pass.json"), "--junit", "/no/such/dir/x.xml"}).status, 2);
}

TEST(Junit, EachCaseHoldsItsReportOnceAndItsRealTime)
{
    Folder dir;
    const std::string xml = dir.path() + "/results.xml";
    const Result r = bench({"run", example("pass.json"), example("channel_out_of_range.json"),
                            "--junit", xml});
    EXPECT_EQ(r.status, 1);
    const std::string text = readFile(xml);
    for (const char *name : {"pass.json", "channel_out_of_range.json"})
        EXPECT_EQ(count(text, "mervaxo-host: " + example(name) + " (module "), 1u) << name;
    EXPECT_NE(text.find("<failure message=\"call 4 (117 mdlStart): Other Output channels must be "
                        "between 1 and 8 for board &quot;lab board pci&quot;\" type=\"call "
                        "error\">call 4 (117 mdlStart): "),
              std::string::npos)
        << text;
    // Each case's time to the microsecond; a scenario that played took some.
    std::size_t cases = 0;
    for (auto at = text.find("<testcase "); at != std::string::npos;
         at = text.find("<testcase ", at + 1), ++cases) {
        const auto t = text.find(" time=\"", at) + 7;
        const std::string seconds = text.substr(t, text.find('"', t) - t);
        ASSERT_EQ(seconds.size() - seconds.find('.'), 7u) << seconds;
        EXPECT_GT(std::stod(seconds), 0.0) << seconds;
    }
    EXPECT_EQ(cases, 2u);
}

TEST(Junit, TextIsWrittenAsXmlAllowsIt)
{
    using mervaxo::bench::xmlEscape;
    EXPECT_EQ(xmlEscape("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&apos;");
    EXPECT_EQ(xmlEscape("tab\tline\nreturn\r"), "tab\tline\nreturn&#13;");
    // Control characters and bytes that are not UTF-8 become U+FFFD; UTF-8 stays.
    EXPECT_EQ(xmlEscape(std::string("\x01x\x7F", 3)), "\xEF\xBF\xBDx\xEF\xBF\xBD");
    EXPECT_EQ(xmlEscape("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // A lone lead byte, an overlong form, a surrogate, beyond U+10FFFF, a
    // non-character, bytes that never start a sequence: each byte replaced.
    for (const std::string bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                  "\xEF\xBF\xBE", "\xFF", "\x80"}) {
        std::string expected;
        for (std::size_t k = 0; k < bad.size(); ++k)
            expected += "\xEF\xBF\xBD";
        EXPECT_EQ(xmlEscape(bad + "z"), expected + "z") << bad.size();
    }
}

TEST(Junit, EachFailureIsNamedForWhatItIs)
{
    Folder dir;
    const std::string xml = dir.path() + "/report.xml";
    struct Case {
        std::vector<std::string> args;  // after the scenario pass.json
        std::string type;               // the JUnit failure's type
        std::string result;             // the summary's row
        std::string counts;             // the summary's last line
        std::size_t failed = 1;         // failed cases, all of that type
    };
    for (const Case &c : std::vector<Case>{
             {{example("channel_out_of_range.json"), "--module", MERVAXO_MODULE}, "call error",
              "call 4 (117 mdlStart): Other Output channels",
              "exit status 1: 1 passed, 1 left an error, 0 not played\n"},
             {{example("test_rig.json"), "--strict", "--module", MERVAXO_MODULE},
              "warnings under --strict",
              "1 warning across the model's blocks under --strict; no call left an error\n",
              "exit status 1: 1 passed, 0 left an error, 1 warned under --strict, 0 not played\n"},
             // A module that breaks a rule of the host in every call but
             // leaves no error: flag 112 frees what the host never gave out.
             {{example("test_rig.json"), "--module", MERVAXO_BREACHING_MODULE},
              "host rule broken", "the module broke a rule of the host: bad-free in",
              "exit status 1: 0 passed, 0 left an error, 2 broke a rule of the host, 0 not "
              "played\n",
              2}}) {
        std::vector<std::string> args = {"run", example("pass.json")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--junit", xml});
        const Result r = runHost(args);
        SCOPED_TRACE(c.type);
        EXPECT_EQ(r.status, 1) << r.err;
        const std::string report = readFile(xml);
        EXPECT_EQ(count(report, "type=\""), c.failed) << report;
        EXPECT_EQ(count(report, "type=\"" + c.type + "\""), c.failed) << report;
        EXPECT_NE(r.out.find(c.result), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.counts), std::string::npos) << r.out;
    }
}

// ---- outputs -------------------------------------------------------------------

struct StdoutCase {
    std::vector<std::string> args;
    std::string redirect;  // of standard output, as the shell writes it
};

TEST(Outputs, AFailedWriteToStandardOutputIsExit2WithAMessage)
{
    const std::string pass = example("pass.json");
    for (const StdoutCase &c :
         {StdoutCase{{"run", pass, "--json"}, ">/dev/full"}, StdoutCase{{"run", pass}, ">/dev/full"},
          StdoutCase{{"run", pass, pass, "--json"}, ">/dev/full"},
          StdoutCase{{"eval", "[1 2 3]"}, ">/dev/full"}, StdoutCase{{"boards"}, ">/dev/full"},
          StdoutCase{{"quick"}, ">/dev/full"}, StdoutCase{{"--version"}, ">/dev/full"},
          StdoutCase{{"run", pass}, ">&-"}, StdoutCase{{"eval", "1", "--json"}, ">&-"}}) {
        std::string command = quote(MERVAXO_HOST_BIN);
        for (const std::string &a : c.args)
            command += " " + quote(a);
        if (c.args[0] == "run" || c.args[0] == "quick")
            command += " --module " + quote(MERVAXO_MODULE);
        const Result r = runShell(command + " " + c.redirect);
        SCOPED_TRACE(command + " " + c.redirect);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("mervaxo-host: cannot write to standard output: "), std::string::npos)
            << r.err;
    }
}

TEST(Outputs, EachRequestedFileIsWrittenOrItsFailureToldOnItsOwn)
{
    Folder dir;
    const std::string xml = dir.path() + "/ok.xml";
    const std::string rtw = dir.path() + "/ok.rtw";
    const Result r = bench({"run", example("pass.json"), "--rtw", "/dev/full", "--junit", xml});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("/dev/full: cannot write the code-generation record: No space left on "
                         "device"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(parsedJunit(xml), "testsuites 1 0 0\n" + example("pass.json") + " passed\n");

    const Result other = bench({"run", example("pass.json"), "--junit", "/dev/full", "--rtw", rtw});
    EXPECT_EQ(other.status, 2);
    EXPECT_NE(other.err.find("/dev/full: cannot write the JUnit report"), std::string::npos)
        << other.err;
    EXPECT_NE(readFile(rtw).find("DrvName"), std::string::npos);
    // The report on standard output is whole either way.
    EXPECT_NE(other.out.find("result: no call left an error\n"), std::string::npos) << other.out;
}

TEST(Outputs, AnOutputThatIsAnInputIsRefusedAndTheInputKept)
{
    Folder dir;
    const std::string scenario = dir.write("same.json", readFile(example("pass.json")));
    const std::string catalogue = dir.write("boards.json", readFile(example("boards.json")));
    const std::string module = dir.path() + "/module.mexa64";
    fs::copy_file(MERVAXO_MODULE, module);
    fs::create_symlink(scenario, dir.path() + "/link.json");
    const std::string existing = dir.write("old.xml", "old");
    struct Case {
        std::vector<std::string> options;
        std::string message;
    };
    for (const Case &c : std::vector<Case>{
             {{"--rtw", scenario}, "--rtw " + scenario + ": this is the scenario file " +
                                       scenario + ", which the run reads"},
             {{"--junit", scenario}, "--junit " + scenario + ": this is the scenario file"},
             // The same file by another name.
             {{"--junit", dir.path() + "/link.json"}, "this is the scenario file " + scenario},
             {{"--junit", dir.path() + "/./same.json"}, "this is the scenario file " + scenario},
             {{"--boards", catalogue, "--rtw", catalogue}, "this is the board catalogue"},
             {{"--junit", module}, "this is the module file"},
             {{"--html", scenario}, "--html " + scenario + ": this is the scenario file"},
             {{"--channel-map-csv", catalogue, "--boards", catalogue},
              "--channel-map-csv " + catalogue + ": this is the board catalogue"},
             {{"--junit", existing, "--html", existing},
              "--html " + existing + ": this is the file of --junit too"},
             // Two outputs into one file, there or not yet.
             {{"--rtw", existing, "--junit", existing},
              "--junit " + existing + ": this is the file of --rtw too"},
             {{"--rtw", dir.path() + "/new.xml", "--junit", dir.path() + "/./new.xml"},
              "this is the file of --rtw too"}}) {
        std::vector<std::string> args = {"run", scenario, "--module", module};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result r = runHost(args);
        SCOPED_TRACE(c.options.back());
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(readFile(scenario), readFile(example("pass.json")));
        EXPECT_EQ(readFile(catalogue), readFile(example("boards.json")));
        EXPECT_EQ(fs::file_size(module), fs::file_size(MERVAXO_MODULE));
        EXPECT_EQ(readFile(existing), "old");
        EXPECT_FALSE(fs::exists(dir.path() + "/new.xml"));
    }
    // In a folder too.
    const Result folder = bench({"run", dir.path(), "--junit", scenario});
    EXPECT_EQ(folder.status, 2);
    EXPECT_NE(folder.err.find("this is the scenario file"), std::string::npos) << folder.err;
}

// An output named by the file standard output or standard error writes to
// (/dev/stdout, /dev/stderr, or the file's own name) would be renamed over
// that file and take the report with it: it is refused before anything is
// played. On a pipe, /dev/stdout is written in place, after the report.
TEST(Outputs, AnOutputIntoTheFileOfStandardOutputOrErrorIsRefused)
{
    Folder dir;
    const std::string out = dir.path() + "/out.txt";
    const std::string err = dir.path() + "/err.txt";
    const std::string bin = quote(MERVAXO_HOST_BIN) + " ";
    const std::string pass = quote(example("pass.json")) + " --module " + quote(MERVAXO_MODULE);
    const std::string onStdout = ": this is the file standard output writes to; name another file";
    struct Case {
        std::string command;  // its standard output and error into out.txt or err.txt
        std::string message;  // the one line in err.txt, or in the shell's standard error
    };
    for (const Case &c : std::vector<Case>{
             {"run " + pass + " --junit /dev/stdout >" + quote(out), "--junit /dev/stdout" + onStdout},
             {"run " + pass + " --rtw /dev/stdout >" + quote(out), "--rtw /dev/stdout" + onStdout},
             {"run " + pass + " --html /dev/stdout >" + quote(out), "--html /dev/stdout" + onStdout},
             {"run " + pass + " --channel-map-csv /dev/stdout >" + quote(out),
              "--channel-map-csv /dev/stdout" + onStdout},
             {"run " + pass + " --junit " + quote(out) + " >" + quote(out),
              "--junit " + out + onStdout},
             {"run " + pass + " --junit /dev/stdout >>" + quote(out),
              "--junit /dev/stdout" + onStdout},
             {"run " + pass + " --json --junit /dev/stdout >" + quote(out),
              "--junit /dev/stdout" + onStdout},
             {"quick --module " + quote(MERVAXO_MODULE) + " --rtw /dev/stdout >" + quote(out),
              "--rtw /dev/stdout" + onStdout},
             {"run " + pass + " --junit /dev/stderr 2>" + quote(err) + " >" + quote(out),
              "--junit /dev/stderr: this is the file standard error writes to; name another "
              "file"}}) {
        SCOPED_TRACE(c.command);
        std::ofstream(out) << "kept\n";
        std::remove(err.c_str());
        const Result r = runShell("(" + bin + c.command + ")");
        EXPECT_EQ(r.status, 2);
        const std::string told = fs::exists(err) ? readFile(err) : r.err;
        EXPECT_EQ(told, "mervaxo-host: " + c.message + "\n");
        // Nothing was played: the file holds what it held, or nothing.
        const std::string left = readFile(out);
        EXPECT_TRUE(left == "kept\n" || left.empty()) << left;
    }

    // A pipe is no file to replace: the JUnit report follows the report.
    const Result report = runHost({"run", example("pass.json"), "--module", MERVAXO_MODULE});
    const Result both = runHost({"run", example("pass.json"), "--module", MERVAXO_MODULE,
                                 "--junit", "/dev/stdout"});
    EXPECT_EQ(both.status, 0) << both.err;
    ASSERT_EQ(both.out.substr(0, report.out.size()), report.out);
    const std::string xml = dir.write("report.xml", both.out.substr(report.out.size()));
    EXPECT_EQ(parsedJunit(xml), "testsuites 1 0 0\n" + example("pass.json") + " passed\n");
}

// The files in a folder, by name.
std::vector<std::string> listing(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Outputs, AFileIsReplacedWholeOrNotAtAll)
{
    Folder dir;
    const std::string xml = dir.write("report.xml", "old");
    // Files larger than one block cannot be written: the report is cut short.
    const Result cut =
        runShell("trap '' XFSZ; ulimit -f 1; " + quote(MERVAXO_HOST_BIN) + " run " +
                 quote(example("pass.json")) + " --module " + quote(MERVAXO_MODULE) +
                 " --junit " + quote(xml) + " >/dev/null");
    EXPECT_EQ(cut.status, 2);
    EXPECT_NE(cut.err.find(xml + ": cannot write the JUnit report: File too large"),
              std::string::npos)
        << cut.err;
    EXPECT_EQ(readFile(xml), "old");
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"report.xml"});

    // Written whole: a new file gets the mode the umask leaves, a replaced
    // one keeps its own, a link stays a link to the file it names, and a
    // device stays a device.
    const std::string real = dir.write("real.xml", "old");
    fs::create_symlink(real, dir.path() + "/link.xml");
    fs::permissions(xml, fs::perms(0640));
    const Result whole = runShell(
        "umask 022; " + quote(MERVAXO_HOST_BIN) + " run " + quote(example("pass.json")) +
        " --module " + quote(MERVAXO_MODULE) + " --junit " + quote(xml) + " --rtw " +
        quote(dir.path() + "/new.rtw") + " >/dev/null && " + quote(MERVAXO_HOST_BIN) + " run " +
        quote(example("pass.json")) + " --module " + quote(MERVAXO_MODULE) + " --junit " +
        quote(dir.path() + "/link.xml") + " --rtw /dev/null >/dev/null");
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(parsedJunit(xml), "testsuites 1 0 0\n" + example("pass.json") + " passed\n");
    EXPECT_EQ(fs::status(xml).permissions(), fs::perms(0640));
    EXPECT_EQ(fs::status(dir.path() + "/new.rtw").permissions(), fs::perms(0644));
    EXPECT_TRUE(fs::is_symlink(dir.path() + "/link.xml"));
    EXPECT_EQ(parsedJunit(real), "testsuites 1 0 0\n" + example("pass.json") + " passed\n");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(listing(dir.path()),
              (std::vector<std::string>{"link.xml", "new.rtw", "real.xml", "report.xml"}));
}

// Runs the bench on a named pipe given as the second scenario, its output
// into a file: what the file holds when the bench opens the pipe, that is
// when the first scenario's run is over.
std::string outputBeforeTheSecondScenario(const std::vector<std::string> &options,
                                          const std::string &second, std::string *whole)
{
    Folder dir;
    const std::string pipe = dir.path() + "/second.json";
    const std::string out = dir.path() + "/out.txt";
    EXPECT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::string command = quote(MERVAXO_HOST_BIN) + " run " + quote(example("pass.json")) + " " +
                          quote(pipe) + " --module " + quote(MERVAXO_MODULE);
    for (const std::string &o : options)
        command += " " + o;
    command += " >" + quote(out) + " 2>/dev/null";
    const pid_t child = fork();
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    // The pipe opens for writing once the bench opens it for reading.
    int fd = -1;
    int status = 0;
    bool exited = false;
    while (fd < 0 && !exited) {
        fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) {
            exited = waitpid(child, &status, WNOHANG) == child;
            usleep(1000);
        }
    }
    EXPECT_FALSE(exited) << "the bench ended before it read the second scenario";
    const std::string before = readFile(out);
    if (fd >= 0) {
        EXPECT_EQ(write(fd, second.data(), second.size()), static_cast<ssize_t>(second.size()));
        close(fd);
        waitpid(child, &status, 0);
    }
    *whole = readFile(out);
    return before;
}

TEST(SeveralScenarios, EachScenariosOutputIsWrittenWhenItEnds)
{
    const std::string second = readFile(example("tuning.json"));
    std::string whole;
    const std::string traces = outputBeforeTheSecondScenario({"--json"}, second, &whole);
    // The first scenario's entry is whole: the second follows it.
    EXPECT_NE(traces.find("\"file\": " + json(example("pass.json")).dump()), std::string::npos)
        << traces;
    EXPECT_NE(traces.find("\"audit\""), std::string::npos) << traces;
    const json doc = json::parse(whole);
    EXPECT_VALID_TRACE(doc);
    ASSERT_EQ(doc["scenarios"].size(), 2u);
    EXPECT_EQ(whole.substr(0, traces.size()), traces);

    const std::string reports = outputBeforeTheSecondScenario({}, second, &whole);
    EXPECT_NE(reports.find("result: no call left an error\n"), std::string::npos) << reports;
    EXPECT_EQ(reports.find("summary of"), std::string::npos) << reports;
    EXPECT_EQ(whole.substr(0, reports.size()), reports);
    EXPECT_NE(whole.find("summary of 2 scenarios"), std::string::npos) << whole;
}

TEST(SeveralScenarios, AFolderIsAlwaysSeveral)
{
    Folder dir;
    dir.write("only.json", readFile(example("pass.json")));
    const json doc = json::parse(bench({"run", dir.path(), "--json"}).out);
    ASSERT_EQ(doc["scenarios"].size(), 1u);
    EXPECT_EQ(doc["scenarios"][0]["file"], dir.path() + "/only.json");
    EXPECT_EQ(doc["status"], 0);
    EXPECT_NE(bench({"run", dir.path()}).out.find("summary of 1 scenario:\n"), std::string::npos);
    const Result rtw = bench({"run", dir.path(), "--rtw", dir.path() + "/x.rtw"});
    EXPECT_EQ(rtw.status, 2);
    EXPECT_NE(rtw.err.find("--rtw writes the record of one scenario, but a folder was given"),
              std::string::npos)
        << rtw.err;
}

TEST(SeveralScenarios, AFileNameCannotBreakTheSummaryTable)
{
    Folder dir;
    const std::string odd = dir.write("two\nlines\t\x1b.json", readFile(example("pass.json")));
    const Result r = bench({"run", odd, example("pass.json")});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string table = r.out.substr(r.out.find("summary of 2 scenarios:\n"));
    EXPECT_EQ(count(table, "\n"), 5u) << table;
    EXPECT_NE(table.find(dir.path() + "/two\\nlines\\t\\x1B.json  no call left an error\n"),
              std::string::npos)
        << table;

    using mervaxo::bench::lineSafe;
    EXPECT_EQ(lineSafe("plain name é.json"), "plain name é.json");
    EXPECT_EQ(lineSafe(std::string("a\nb\rc\td\x7F\x01", 9)), "a\\nb\\rc\\td\\x7F\\x01");
}

// A block's path is the scenario's own text and may hold a newline (a block
// name of two lines is common) or any other control character. The human
// report and the summary show it as a file name is shown, so a path cannot
// break a line or reach the terminal as a control sequence: the report of
// the odd paths is the report of paths spelled as they are shown. The code
// generation record escapes them as its quoted texts do.
TEST(SeveralScenarios, ABlockPathCannotBreakAReportLine)
{
    Folder dir;
    const auto model = [&](const std::string &a, const std::string &b) {
        const std::string p = R"(, "parameters": ["0.01", "'lab_board/pci'", "768", "[]", )";
        return dir.write("model.json",
                         R"({"blocks": [{"path": )" + a + p + R"("[1 2]", "0", "[]", "[]"]},
                         {"path": )" + b + p + R"("[2 3]", "0", "[]", "[]"]}],
                         "calls": ["init", 112, 101, 111, 117, 119, 107]})");
    };
    for (const std::vector<std::string> &options :
         {std::vector<std::string>{}, std::vector<std::string>{"--summary"}}) {
        SCOPED_TRACE(::testing::PrintToString(options));
        std::vector<std::string> args = {"run", model(R"("rig/Out\nA\u001b[2J")",
                                                      R"("rig/Out\tB\r")")};
        args.insert(args.end(), options.begin(), options.end());
        const Result odd = bench(args);
        args[1] = model(R"("rig/Out\\nA\\x1B[2J")", R"("rig/Out\\tB\\r")");
        const Result shown = bench(args);
        EXPECT_EQ(odd.status, 0);
        EXPECT_EQ(odd.out, shown.out);
        EXPECT_NE(odd.out.find("rig/Out\\nA\\x1B[2J"), std::string::npos) << odd.out;
    }
    const std::string rtw = dir.path() + "/model.rtw";
    EXPECT_EQ(bench({"run", model(R"("rig/Out\nA\u001b")", R"("B\"\\")"), "--rtw", rtw}).status,
              0);
    const std::string record = readFile(rtw);
    EXPECT_NE(record.find("  Name \"rig/Out\\nA\\033\"\n"), std::string::npos) << record;
    EXPECT_NE(record.find("  Name \"B\\\"\\\\\"\n"), std::string::npos) << record;
}

// Each report's first line and each message on standard error show a file
// name as the summary table does: a newline or another control character in
// it cannot break the line.
TEST(SeveralScenarios, AFileNameCannotBreakAReportOrAMessage)
{
    Folder dir;
    const std::string oddName = "two\nlines\t\x1b";
    const std::string shown = "two\\nlines\\t\\x1B";
    const std::string module = dir.path() + "/" + oddName + ".mexa64";
    fs::copy_file(MERVAXO_MODULE, module);
    for (const std::string scenario : {"pass.json", "test_rig.json", "rig_two_faults.json"})
        for (const std::vector<std::string> &options :
             {std::vector<std::string>{}, std::vector<std::string>{"--summary"}}) {
            SCOPED_TRACE(scenario + " " + ::testing::PrintToString(options));
            const std::string plain = dir.write("plain.json", readFile(example(scenario)));
            const std::string odd = dir.write(oddName + ".json", readFile(example(scenario)));
            std::vector<std::string> args = {"run", plain, "--module", MERVAXO_MODULE};
            args.insert(args.end(), options.begin(), options.end());
            std::string expected = runHost(args).out;
            args[1] = odd;
            args[3] = module;
            const std::string report = runHost(args).out;
            for (const auto &[from, to] :
                 {std::pair<std::string, std::string>{plain, dir.path() + "/" + shown + ".json"},
                  {MERVAXO_MODULE, dir.path() + "/" + shown + ".mexa64"}})
                expected.replace(expected.find(from), from.size(), to);
            EXPECT_EQ(report, expected);
        }
    const std::string bad = dir.write(oddName + ".json", "{\"parameters\": [");
    const Result r = bench({"run", bad});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "mervaxo-host: " + dir.path() + "/" + shown +
                         ".json: not valid JSON: parse error at line 1, column 17: syntax error "
                         "while parsing value - unexpected end of input; expected '[', '{', or a "
                         "literal\n");
    const Result missing = bench({"run", dir.path() + "/" + oddName + "-none.json"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(count(missing.err, "\n"), 1u) << missing.err;
    EXPECT_NE(missing.err.find(shown + "-none.json: "), std::string::npos) << missing.err;
    const Result output = bench({"run", example("pass.json"), "--junit",
                                 dir.path() + "/" + oddName + "/report.xml"});
    EXPECT_EQ(output.status, 2);
    EXPECT_EQ(count(output.err, "\n"), 1u) << output.err;
    EXPECT_NE(output.err.find(shown + "/report.xml: cannot write the JUnit report"),
              std::string::npos)
        << output.err;
}

// ---- the report's dialog line ----------------------------------------------------

TEST(Report, TheDialogLineShowsWhatAVariableHolds)
{
    // A value that is a variable's name shows what the variable holds as
    // written, through variables that name another; a block's own variable
    // is over the model's; other values are shown as typed.
    Folder dir;
    const std::string model = dir.write("m.json", R"({
        "variables": {"Ts": "0.01", "board": "'lab_board/pci'", "alias": " board ", "n": "3"},
        "blocks": [
          {"path": "m/A", "parameters": ["Ts", "alias", "768", "[]", "1:n", "0", "[]", "[]"]},
          {"path": "m/B", "variables": {"board": "'lab_board/isa'"},
           "parameters": ["Ts", " board", "768", "[]", "n", "0", "[]", "[]"]}]})");
    const Result r = bench({"run", model});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("dialog: parameter 1 (SampleTime) Ts = 0.01; parameter 2 (DrvName) alias "
                         "= 'lab_board/pci'; parameter 3 (DrvAddress) 768; parameter 4 "
                         "(DrvOptions) []; parameter 5 (Channels) 1:n;"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("parameter 2 (DrvName)  board = 'lab_board/isa'; parameter 3 (DrvAddress) "
                         "768; parameter 4 (DrvOptions) []; parameter 5 (Channels) n = 3;"),
              std::string::npos)
        << r.out;
    const Result one = bench({"quick", "--var", "chans=[1 2]", "--set", "Channels=chans"});
    EXPECT_NE(one.out.find("parameter 5 (Channels) chans = [1 2];"), std::string::npos) << one.out;
}

// ---- the page and the channel map's CSV -------------------------------------------

TEST(Page, RunWritesThePageAndTheCsvBesideTheReport)
{
    Folder dir;
    const std::string page = dir.path() + "/rig.html";
    const std::string csv = dir.path() + "/rig.csv";
    const Result r = bench({"run", example("test_rig.json"), "--html", page, "--channel-map-csv",
                            csv});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("result: no call left an error; 1 warning"), std::string::npos);
    EXPECT_EQ(readFile(csv), "board,channel,blocks,state\n"
                             "lab_board/pci,1-2,rig/Valves,driven\n"
                             "lab_board/pci,3,rig/Valves; rig/Heaters,conflict\n"
                             "lab_board/pci,4,rig/Heaters,driven\n"
                             "lab_board/pci,5-8,,free\n"
                             "quill_io/usb1,1,rig/Beacon,driven\n");
    const std::string html = readFile(page);
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(html.find("warning: Channel 3 of board &quot;lab_board/pci&quot; is driven twice"),
              std::string::npos);

    // Several scenarios share one page; the CSV is one scenario's.
    const Result several = bench({"run", example("pass.json"), example("test_rig.json"), "--html",
                                  page});
    EXPECT_EQ(several.status, 0) << several.err;
    EXPECT_NE(readFile(page).find("<a href=\"#scenario-2\">"), std::string::npos);
    const Result csvOfTwo = bench({"run", example("pass.json"), example("test_rig.json"),
                                   "--channel-map-csv", csv});
    EXPECT_EQ(csvOfTwo.status, 2);
    EXPECT_NE(csvOfTwo.err.find("--channel-map-csv writes the channel map of one scenario, but 2 "
                                "were given"),
              std::string::npos)
        << csvOfTwo.err;
    for (const char *option : {"--html", "--channel-map-csv"}) {
        const Result unwritable = bench({"quick", option, "/no/such/dir/x"});
        EXPECT_EQ(unwritable.status, 2) << option;
        EXPECT_NE(unwritable.err.find("/no/such/dir/x: cannot write the "), std::string::npos)
            << unwritable.err;
    }
}

// ---- the catalogue and the version -----------------------------------------------

TEST(Boards, ListsEachBoardWithItsChannels)
{
    const Result r = runHost({"boards"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("board            Other Output channels  description\n", 0), 0u)
        << r.out;
    EXPECT_NE(r.out.find("\nlab_board/pci    8                      bench laboratory board"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nfenwick_ai/pci   none reported"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n6 boards in "), std::string::npos) << r.out;

    Folder dir;
    const std::string one = dir.write("one.json", R"({"x/y": {"OtherOutputs": "NaN"}})");
    EXPECT_EQ(runHost({"boards", "--boards", one}).out,
              "board  Other Output channels\nx/y    NaN\n1 board in " + one + "\n");
}

TEST(Boards, JsonIsTheCatalogueInItsOwnFormAndReadsBack)
{
    Folder dir;
    const std::string mixed = dir.write(
        "mixed.json", R"({"b/x": {"OtherOutputs": "NaN"}, "a/y": {"OtherOutputs": 2.5e0},
                          "c/z": {"Description": "none \"reported\""}, "d/w": {"OtherOutputs": "8.9"},
                          "e/v": {"OtherOutputs": "-0"}, "f/u": {"OtherOutputs": "0x8"}})");
    for (const std::string &catalogue : {example("boards.json"), mixed}) {
        const Result r = runHost({"boards", "--json", "--boards", catalogue});
        ASSERT_EQ(r.status, 0) << r.err;
        const json doc = json::parse(r.out);
#ifdef MERVAXO_SCHEMA_VALIDATOR
        EXPECT_EQ(schemaErrors("boards.schema.json", doc), "");
#endif
        const std::string again = dir.write("again.json", r.out);
        const auto listing = [](const Result &l) { return l.out.substr(0, l.out.rfind(" in ")); };
        EXPECT_EQ(listing(runHost({"boards", "--boards", again})),
                  listing(runHost({"boards", "--boards", catalogue})));
    }
    const json doc = json::parse(runHost({"boards", "--json", "--boards", mixed}).out);
    EXPECT_EQ(doc, json::parse(R"({"a/y": {"OtherOutputs": 2.5}, "b/x": {"OtherOutputs": "NaN"},
                                   "c/z": {"Description": "none \"reported\""},
                                   "d/w": {"OtherOutputs": 8.9}, "e/v": {"OtherOutputs": "-0"},
                                   "f/u": {"OtherOutputs": "0x8"}})"));
}

// The build's program reads the shipped examples/boards.json itself, so an
// edit of it is seen without a rebuild, and names that file.
TEST(Boards, TheDefaultCatalogueIsTheShippedFile)
{
    const Result r = runHost({"boards"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string shipped = fs::canonical(example("boards.json")).string();
    EXPECT_NE(r.out.find("\n6 boards in " + shipped + "\n"), std::string::npos) << r.out;

    Folder source;
    Folder build;
    const std::string file = source.write("boards.json", R"({"a/b": {"OtherOutputs": 2}})");
    fs::create_symlink(file, build.path() + "/boards.json");
    const auto found = mervaxo::bench::findShippedCatalogue(build.path());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, fs::canonical(file));
}

TEST(Boards, AFileThatIsNoCatalogueIsNamedSo)
{
    Folder dir;
    struct Case {
        std::string text;
        std::string message;
    };
    for (const Case &c :
         {Case{readFile(example("pass.json")),
               "the document: not a board catalogue but a scenario (it has \"parameters\")"},
          Case{"[1, 2]", "the document: not a board catalogue: a board catalogue is a JSON "
                         "object of boards such as {\"lab_board/pci\": {\"OtherOutputs\": 8}}, "
                         "not a list"},
          Case{R"({"a": {"OtherOutputs": 1}, "b": 3})", "/b: not a board catalogue"}}) {
        const std::string file = dir.write("c.json", c.text);
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"boards", "--boards", file},
              std::vector<std::string>{"run", example("pass.json"), "--boards", file}}) {
            const Result r = bench(args);
            EXPECT_EQ(r.status, 2);
            EXPECT_NE(r.err.find(file + ": " + c.message), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "");
        }
    }
}

TEST(Program, AMistypedCommandGetsTheNearestOnes)
{
    struct Case {
        std::string word;
        std::string message;
    };
    const std::string commands = "; the commands are run, quick, eval and boards\n";
    for (const Case &c : {Case{"rn", "unknown command 'rn' (did you mean 'run'?)" + commands},
                          Case{"Run", "unknown command 'Run' (did you mean 'run'?)" + commands},
                          Case{"bord", "unknown command 'bord' (did you mean 'boards'?)" + commands},
                          Case{"qiuck", "unknown command 'qiuck' (did you mean 'quick'?)" + commands},
                          Case{"examples/pass.json", "unknown command 'examples/pass.json'" + commands},
                          // A word's control characters are shown, not sent to the terminal.
                          Case{"ru\nn\x1b[2J", "unknown command 'ru\\nn\\x1B[2J'" + commands}}) {
        const Result r = runHost({c.word, "x.json"});
        EXPECT_EQ(r.status, 2) << c.word;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "mervaxo-host: " + c.message + "Run with --help for more information.\n");
    }
}

TEST(Program, AFileOptionThatTookTheScenarioGetsAHint)
{
    for (const char *option : {"--junit", "--html", "--channel-map-csv", "--rtw"}) {
        const Result r = bench({"run", option, "ok.json"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, std::string("mervaxo-host: SCENARIO is required\n") + option +
                             " took ok.json as the file it writes; name the scenario apart from "
                             "it, as in: mervaxo-host run ok.json " + option +
                             " FILE\nRun with --help for more information.\n");
    }
    // A file that is no scenario's gets no hint.
    EXPECT_EQ(bench({"run", "--junit", "report.xml"}).err,
              "mervaxo-host: SCENARIO is required\nRun with --help for more information.\n");
}

TEST(Program, TheHelpReadsAsPlainWords)
{
    for (const char *command : {"run", "quick", "eval", "boards"}) {
        const Result r = runHost({command, "--help"});
        EXPECT_EQ(r.status, 0);
        // CLI11's marks for lists, requirements and checks say nothing to a reader.
        for (const char *mark : {"REQUIRED", " ... ...", "INT:INT", "SIZE:SIZE", "in [", "kb(=",
                                 " TEXT ...", "FOLDER ..."})
            EXPECT_EQ(r.out.find(mark), std::string::npos) << command << ": " << mark << "\n"
                                                           << r.out;
    }
    const Result run = runHost({"run", "--help"});
    EXPECT_NE(run.out.find("  SCENARIO FILE|FOLDER        scenario files or folders, one or more\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("  --read-budget SIZE          "), std::string::npos) << run.out;
    const Result quick = runHost({"quick", "--help"});
    EXPECT_NE(quick.out.find("  --accept-pairs COUNT        code-generation pairs the host's "
                             "writer accepts in a call, from 0 to 1073741824\n"),
              std::string::npos)
        << quick.out;
}

TEST(Program, PrintsItsVersion)
{
    const Result r = runHost({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "mervaxo-host " MERVAXO_VERSION "\n");
}

}  // namespace
