// The command line read again and again in one process, as the readers'
// fuzz target reads it: each reading starts from the defaults, whatever the
// ones before it held or refused.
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

TEST(CommandLineReadings, EachStartsFromTheDefaults)
{
    for (int round = 0; round < 2; ++round) {
        const CommandLine full = parsed({"quick", "--var", "a=1", "--set", "1=[1 2]", "--json",
                                         "--board", "b/pci=4", "--keep-going",
                                         "--accept-pairs", "3", "0.5", "[]"});
        EXPECT_EQ(full.command, CommandLine::Command::Quick);
        EXPECT_FALSE(full.exitNow);
        EXPECT_EQ(full.quick.vars, Strings{"a=1"});
        EXPECT_EQ(full.quick.sets, Strings{"1=[1 2]"});
        EXPECT_EQ(full.quick.params, (Strings{"0.5", "[]"}));
        EXPECT_EQ(full.quick.boards, Strings{"b/pci=4"});
        EXPECT_TRUE(full.quick.keepGoing);
        EXPECT_EQ(full.quick.acceptPairs, 3);
        EXPECT_TRUE(full.out.json);

        const CommandLine bare = parsed({"quick", "1"});
        EXPECT_EQ(bare.command, CommandLine::Command::Quick);
        EXPECT_EQ(bare.quick.params, Strings{"1"});
        EXPECT_TRUE(bare.quick.vars.empty());
        EXPECT_TRUE(bare.quick.sets.empty());
        EXPECT_TRUE(bare.quick.boards.empty());
        EXPECT_FALSE(bare.quick.keepGoing);
        EXPECT_FALSE(bare.quick.acceptPairs);
        EXPECT_FALSE(bare.out.json);
        EXPECT_EQ(bare.out.readBudget, ReadBudget::kDefaultBytes);

        EXPECT_EQ(parsed({"quick", "--no-such-option"}).exitNow, 2);
        EXPECT_EQ(parsed({}).exitNow, 2);  // a command is required

        const CommandLine run = parsed({"run", "--read-budget", "1MiB", "a.json", "[b].json"});
        EXPECT_EQ(run.command, CommandLine::Command::Run);
        EXPECT_EQ(run.scenarios, (Strings{"a.json", "[b].json"}));
        EXPECT_EQ(run.out.readBudget, 1u << 20);
        EXPECT_TRUE(run.quick.params.empty());

        const CommandLine eval = parsed({"eval", "chans(2:end)", "--var", "chans=[1 2 3]"});
        EXPECT_EQ(eval.command, CommandLine::Command::Eval);
        EXPECT_EQ(eval.eval.text, "chans(2:end)");
        EXPECT_EQ(eval.eval.vars, Strings{"chans=[1 2 3]"});
        EXPECT_TRUE(eval.scenarios.empty());

        // Expressions that start with a minus arrive as typed, anywhere
        // among the options; numbers and real options keep their meaning.
        const CommandLine negated = parsed({"eval", "-zeros(1,2)", "--json"});
        EXPECT_EQ(negated.command, CommandLine::Command::Eval);
        EXPECT_EQ(negated.eval.text, "-zeros(1,2)");
        EXPECT_TRUE(negated.eval.json);
        for (const char *text : {"-x", "-Inf", "-inf", "-nan", "-.5", "-0x10", "-1e3", "-pi"})
            EXPECT_EQ(parsed({"eval", "--var", "x=-y", text}).eval.text, text);
        const CommandLine params = parsed({"quick", "-1", "-'a'", "-[1 2]", "--set", "2=-x"});
        EXPECT_EQ(params.quick.params, (Strings{"-1", "-'a'", "-[1 2]"}));
        EXPECT_EQ(params.quick.sets, Strings{"2=-x"});
        EXPECT_EQ(parsed({"quick", "--accept-pairs", "-1"}).exitNow, 2);  // out of its range
        EXPECT_EQ(parsed({"eval", "-h"}).exitNow, 0);                      // help, not an expression
    }
}

}  // namespace
}  // namespace mervaxo::bench
