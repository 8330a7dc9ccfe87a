// The page and the CSV of a run's channel maps: the grid's runs of
// channels (conflicts, notes, free runs), long runs drawn as one cell,
// texts of the scenario escaped, CSV fields quoted. The page in a real
// browser is tests/page's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostbench/model_checks.hpp"
#include "hostbench/page.hpp"
#include "tests/hostbench/program.hpp"

namespace {

using namespace mervaxo::bench;
using State = GridRun::State;
using mervaxo::testing::count;

BlockFacts block(const std::string &path, const std::string &board,
                 std::vector<long long> channels)
{
    return BlockFacts{path, board, channelRuns(std::move(channels)), std::pair{0.01, 0.0}};
}

// A model's trace holding only its blocks' paths and its checks.
Trace modelTrace(const std::vector<BlockFacts> &facts, const ReportedCounts &counts,
                 std::vector<Warning> notes = {})
{
    Trace t;
    for (const BlockFacts &f : facts) {
        BlockRun run;
        run.block.path = f.path;
        t.blocks.push_back(std::move(run));
    }
    t.checks = checkModel(facts, counts);
    t.checks.warnings.insert(t.checks.warnings.begin(), notes.begin(), notes.end());
    t.checks.facts = facts;
    return t;
}

// A note on block b naming channels first..last, as the player makes them.
Warning note(std::size_t b, long long first, long long last)
{
    Warning w;
    w.kind = Warning::Kind::ChannelNotWhole;
    w.note = true;
    w.channels = std::pair{first, last};
    w.blocks = {b};
    w.message = "a note";
    return w;
}

TEST(Page, TheGridIsTheMapsRangesFreeRunsAndNotes)
{
    struct Case {
        std::vector<BlockFacts> blocks;
        std::optional<double> count;
        std::vector<Warning> notes;
        std::vector<GridRun> runs;
    };
    const std::vector<Case> cases = {
        // Neighbours driven by one block are one run; free channels fill the gaps.
        {{block("A", "b", {1, 2, 3}), block("B", "b", {5})},
         8.0,
         {},
         {{1, 3, State::Driven, {0}}, {4, 4, State::Free, {}}, {5, 5, State::Driven, {1}},
          {6, 8, State::Free, {}}}},
        // Two blocks on one channel conflict; one block listing a channel
        // twice is noted, not a conflict.
        {{block("A", "b", {1, 2}), block("B", "b", {2, 3, 3})},
         4.0,
         {},
         {{1, 1, State::Driven, {0}}, {2, 2, State::Conflict, {0, 1}},
          {3, 3, State::Driven, {1}, true}, {4, 4, State::Free, {}}}},
        // A note on some of a block's channels splits its run there; a note
        // on a block of another board marks nothing here.
        {{block("A", "b", {1, 2, 3, 4}), block("C", "c", {2})},
         6.0,
         {note(0, 2, 3), note(1, 2, 2)},
         {{1, 1, State::Driven, {0}}, {2, 3, State::Driven, {0}, true},
          {4, 4, State::Driven, {0}}, {5, 6, State::Free, {}}}},
        // Without a count nothing is free.
        {{block("A", "b", {2, 1}), block("B", "b", {3, 7})},
         std::nullopt,
         {},
         {{1, 2, State::Driven, {0}}, {3, 3, State::Driven, {1}}, {7, 7, State::Driven, {1}}}},
        // A board of 10^9 channels is a handful of runs.
        {{block("A", "b", {1000000000})},
         1e9,
         {},
         {{1, 999999999, State::Free, {}}, {1000000000, 1000000000, State::Driven, {0}}}},
    };
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const Case &c = cases[n];
        const Trace t = modelTrace(c.blocks, {{"b", c.count}, {"c", 4.0}}, c.notes);
        const std::vector<GridRun> runs = gridRuns(t.checks.maps.at(0), t.checks.warnings);
        ASSERT_EQ(runs.size(), c.runs.size()) << "case " << n;
        for (std::size_t k = 0; k < runs.size(); ++k) {
            SCOPED_TRACE("case " + std::to_string(n) + ", run " + std::to_string(k));
            EXPECT_EQ(runs[k].first, c.runs[k].first);
            EXPECT_EQ(runs[k].last, c.runs[k].last);
            EXPECT_EQ(runs[k].state, c.runs[k].state);
            EXPECT_EQ(runs[k].blocks, c.runs[k].blocks);
            EXPECT_EQ(runs[k].noted, c.runs[k].noted);
        }
    }
}

TEST(Page, ALongRunIsOneCellAndAShortOneACellAChannel)
{
    const Trace t = modelTrace({block("A", "b", {1, 2, 3})}, {{"b", 1e6}});
    const std::string page = htmlPage({{"s.json", 0, "no call left an error", &t}}, "m", 0);
    EXPECT_EQ(count(page, "<span class=\"ch "), 4u) << page;
    EXPECT_NE(page.find("data-first=\"4\" data-last=\"1000000\" data-state=\"free\""),
              std::string::npos);
    EXPECT_NE(page.find(">4&#8211;1000000</span>"), std::string::npos);
    EXPECT_EQ(count(page, "data-state=\"driven\" data-noted=\"0\" data-blocks=\"0\""), 3u);
}

TEST(Page, TheScenariosTextsAreEscapedAndNothingIsLoadedFromElsewhere)
{
    const std::string path = "rig/<script>x()</script> & \"q\" 'a'";
    const std::string board = "<b>&\"'/pci";
    const Trace t = modelTrace({block(path, board, {1})}, {{board, 2.0}});
    const std::vector<PageScenario> runs = {{"<i>s.json", 1, "call 1 (init): <u>", &t},
                                            {"bad.json", 2, "not played: x", nullptr}};
    const std::string page = htmlPage(runs, "<m>", 2);
    for (const char *raw : {"<script", "<b>", "<i>", "<u>", "<m>", "\"q\""})
        EXPECT_EQ(page.find(raw), std::string::npos) << raw;
    EXPECT_NE(page.find("rig/&lt;script&gt;x()&lt;/script&gt; &amp; &quot;q&quot; &apos;a&apos;"),
              std::string::npos);
    EXPECT_NE(page.find("data-board=\"&lt;b&gt;&amp;&quot;&apos;/pci\""), std::string::npos);
    for (const char *far : {"http:", "https:", "src=", "<link", "url(", "@import"})
        EXPECT_EQ(page.find(far), std::string::npos) << far;
    // The scenario that was not played is in the summary and has its section.
    EXPECT_NE(page.find("<td class=\"status-2\">2</td><td><a href=\"#scenario-2\">bad.json</a>"),
              std::string::npos);
}

TEST(Page, TheCsvNamesEachRangesBlocksAndQuotesWhatNeedsIt)
{
    const Trace t = modelTrace({block("rig/A, left", "b \"x\"", {1, 2, 3, 9}),
                                block("rig/B", "b \"x\"", {3})},
                               {{"b \"x\"", 5.0}});
    EXPECT_EQ(channelMapCsv(t), "board,channel,blocks,state\n"
                                "\"b \"\"x\"\"\",1-2,\"rig/A, left\",driven\n"
                                "\"b \"\"x\"\"\",3,\"rig/A, left; rig/B\",conflict\n"
                                "\"b \"\"x\"\"\",4-5,,free\n"
                                "\"b \"\"x\"\"\",9,\"rig/A, left\",not on the board\n");
    EXPECT_EQ(channelMapCsv(Trace{}), "board,channel,blocks,state\n");
}

// Board names and block paths are outside input: one that a spreadsheet
// would run as a formula is written as text.
TEST(Page, TheCsvWritesWhatASpreadsheetWouldRunAsText)
{
    const Trace t = modelTrace({block("=HYPERLINK(\"x\")", "+b", {1}), block("-A", "+b", {2}),
                                block("@SUM(1)", "+b", {3}), block("\tX", "+b", {4})},
                               {{"+b", 5.0}});
    EXPECT_EQ(channelMapCsv(t), "board,channel,blocks,state\n"
                                "\"'+b\",1,\"'=HYPERLINK(\"\"x\"\")\",driven\n"
                                "\"'+b\",2,\"'-A\",driven\n"
                                "\"'+b\",3,\"'@SUM(1)\",driven\n"
                                "\"'+b\",4,\"'\tX\",driven\n"
                                "\"'+b\",5,,free\n");
}

}  // namespace
