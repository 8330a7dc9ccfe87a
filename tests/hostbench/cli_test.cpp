// The command line read again and again in one process, as the readers'
// fuzz target reads it: each reading gives what its words say, and starts
// from the defaults, whatever the ones before it held or refused.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostbench/cli.hpp"

namespace mervaxo::bench {
namespace {

CommandLine parsed(std::vector<const char *> words)
{
    words.insert(words.begin(), "mervaxo-host");
    return parseCommandLine(static_cast<int>(words.size()), words.data());
}

using Strings = std::vector<std::string>;
using Command = CommandLine::Command;

struct Reading {
    const char *name;
    std::vector<const char *> words;
    std::function<void(const CommandLine &)> expect;
};

const std::vector<Reading> &readings()
{
    static const std::vector<Reading> table = {
        {"every quick option",
         {"quick", "--var", "a=1", "--set", "1=[1 2]", "--json", "--board", "b/pci=4",
          "--keep-going", "--accept-pairs", "3", "0.5", "[]"},
         [](const CommandLine &c) {
             EXPECT_EQ(c.command, Command::Quick);
             EXPECT_FALSE(c.exitNow);
             EXPECT_EQ(c.quick.vars, Strings{"a=1"});
             EXPECT_EQ(c.quick.sets, Strings{"1=[1 2]"});
             EXPECT_EQ(c.quick.params, (Strings{"0.5", "[]"}));
             EXPECT_EQ(c.quick.boards, Strings{"b/pci=4"});
             EXPECT_TRUE(c.quick.keepGoing);
             EXPECT_EQ(c.quick.acceptPairs, 3);
             EXPECT_TRUE(c.out.json);
         }},
        {"a bare quick form keeps every default",
         {"quick", "1"},
         [](const CommandLine &c) {
             EXPECT_EQ(c.command, Command::Quick);
             EXPECT_EQ(c.quick.params, Strings{"1"});
             EXPECT_TRUE(c.quick.vars.empty());
             EXPECT_TRUE(c.quick.sets.empty());
             EXPECT_TRUE(c.quick.boards.empty());
             EXPECT_FALSE(c.quick.keepGoing);
             EXPECT_FALSE(c.quick.acceptPairs);
             EXPECT_FALSE(c.out.json);
             EXPECT_EQ(c.out.readBudget, ReadBudget::kDefaultBytes);
         }},
        {"an unknown option is refused",
         {"quick", "--no-such-option"},
         [](const CommandLine &c) { EXPECT_EQ(c.exitNow, 2); }},
        {"a command is required", {}, [](const CommandLine &c) { EXPECT_EQ(c.exitNow, 2); }},
        {"run with a budget and files, one that looks like a list",
         {"run", "--read-budget", "1MiB", "a.json", "[b].json"},
         [](const CommandLine &c) {
             EXPECT_EQ(c.command, Command::Run);
             EXPECT_EQ(c.scenarios, (Strings{"a.json", "[b].json"}));
             EXPECT_EQ(c.out.readBudget, 1u << 20);
             EXPECT_TRUE(c.quick.params.empty());
         }},
        {"eval with a budget",
         {"eval", "--read-budget", "2GiB", "x"},
         [](const CommandLine &c) {
             EXPECT_EQ(c.command, Command::Eval);
             EXPECT_EQ(c.eval.text, "x");
             EXPECT_EQ(c.eval.readBudget, std::uint64_t{2} << 30);
             EXPECT_EQ(c.out.readBudget, ReadBudget::kDefaultBytes);
         }},
        {"eval with a variable after the expression",
         {"eval", "chans(2:end)", "--var", "chans=[1 2 3]"},
         [](const CommandLine &c) {
             EXPECT_EQ(c.command, Command::Eval);
             EXPECT_EQ(c.eval.text, "chans(2:end)");
             EXPECT_EQ(c.eval.vars, Strings{"chans=[1 2 3]"});
             EXPECT_EQ(c.eval.readBudget, ReadBudget::kDefaultBytes);
             EXPECT_TRUE(c.scenarios.empty());
         }},
        // Expressions that start with a minus arrive as typed, anywhere
        // among the options; numbers and real options keep their meaning.
        {"a negated expression before an option",
         {"eval", "-zeros(1,2)", "--json"},
         [](const CommandLine &c) {
             EXPECT_EQ(c.command, Command::Eval);
             EXPECT_EQ(c.eval.text, "-zeros(1,2)");
             EXPECT_TRUE(c.eval.json);
         }},
        {"negated parameters and a negated value of --set",
         {"quick", "-1", "-'a'", "-[1 2]", "--set", "2=-x"},
         [](const CommandLine &c) {
             EXPECT_EQ(c.quick.params, (Strings{"-1", "-'a'", "-[1 2]"}));
             EXPECT_EQ(c.quick.sets, Strings{"2=-x"});
         }},
        {"a negative count out of its option's range",
         {"quick", "--accept-pairs", "-1"},
         [](const CommandLine &c) { EXPECT_EQ(c.exitNow, 2); }},
        {"-h is help, not an expression",
         {"eval", "-h"},
         [](const CommandLine &c) { EXPECT_EQ(c.exitNow, 0); }},
    };
    return table;
}

// Words that CLI11 would read as short options, each as the expression of
// eval after a variable whose value starts with a minus too.
const char *const kNegatedWords[] = {"-x",   "-Inf", "-inf", "-nan",
                                     "-.5",  "-0x10", "-1e3", "-pi"};

TEST(CommandLineReadings, EachGivesWhatItsWordsSay)
{
    for (const Reading &r : readings()) {
        SCOPED_TRACE(r.name);
        r.expect(parsed(r.words));
    }
}

TEST(CommandLineReadings, NegatedWordsArriveAsTyped)
{
    for (const char *text : kNegatedWords) {
        const CommandLine c = parsed({"eval", "--var", "x=-y", text});
        EXPECT_EQ(c.eval.text, text);
        EXPECT_EQ(c.eval.vars, Strings{"x=-y"}) << text;
    }
}

TEST(CommandLineReadings, EachStartsFromTheDefaultsWhateverCameBefore)
{
    // Forward, then backward: every reading follows every other at least once.
    const std::vector<Reading> &table = readings();
    for (int round = 0; round < 2; ++round)
        for (std::size_t k = 0; k < table.size(); ++k) {
            const Reading &r = table[round == 0 ? k : table.size() - 1 - k];
            SCOPED_TRACE(r.name);
            r.expect(parsed(r.words));
        }
}

// quick's repeatable options take one value each time: the dialog
// parameters typed after one are parameters, not more of its values.
TEST(CommandLineReadings, QuickParametersAfterARepeatableOptionStayParameters)
{
    struct Case {
        std::vector<const char *> words;
        Strings vars, sets, boards;
    };
    for (const Case &c :
         {Case{{"quick", "--board", "my/b=4", "0.01", "'my/b'"}, {}, {}, {"my/b=4"}},
          Case{{"quick", "--var", "x=1", "0.01", "'my/b'"}, {"x=1"}, {}, {}},
          Case{{"quick", "--set", "4=5", "0.01", "'my/b'"}, {}, {"4=5"}, {}},
          Case{{"quick", "--board", "a=1", "--board", "b", "--var", "x=1", "--var", "y=x",
                "--set", "4=y", "0.01", "'my/b'"},
               {"x=1", "y=x"},
               {"4=y"},
               {"a=1", "b"}}}) {
        const CommandLine cl = parsed(c.words);
        EXPECT_FALSE(cl.exitNow);
        EXPECT_EQ(cl.quick.params, (Strings{"0.01", "'my/b'"})) << c.words[1];
        EXPECT_EQ(cl.quick.vars, c.vars) << c.words[1];
        EXPECT_EQ(cl.quick.sets, c.sets) << c.words[1];
        EXPECT_EQ(cl.quick.boards, c.boards) << c.words[1];
    }
}

}  // namespace
}  // namespace mervaxo::bench
