// The checks across a model's blocks: channel maps, conflicts, boards asked
// for more than they have, and differing sample times on one board, all
// told in ranges of channels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "hostbench/model_checks.hpp"
#include "hostbench/trace.hpp"

namespace {

using namespace mervaxo::bench;
using Free = std::vector<std::pair<long long, long long>>;

// A block that registered these channels (numbered from 1).
BlockFacts block(const std::string &path, const std::string &board,
                 std::vector<long long> channels,
                 std::optional<std::pair<double, double>> sampleTime = std::pair{0.01, 0.0})
{
    return BlockFacts{path, board, channelRuns(std::move(channels)), sampleTime};
}

const Warning *find(const ModelChecks &c, Warning::Kind kind)
{
    for (const Warning &w : c.warnings)
        if (w.kind == kind)
            return &w;
    return nullptr;
}

// A range as "first-last: block*times block*times".
std::string shown(const ChannelRange &r)
{
    std::string s = std::to_string(r.first) + "-" + std::to_string(r.last) + ":";
    for (const ChannelDriver &d : r.drivers)
        s += " " + std::to_string(d.block) + "*" + std::to_string(d.times);
    return s;
}

std::vector<std::string> shown(const std::vector<ChannelRange> &ranges)
{
    std::vector<std::string> out;
    for (const ChannelRange &r : ranges)
        out.push_back(shown(r));
    return out;
}

using Shown = std::vector<std::string>;

struct RunsCase {
    const char *what;
    std::vector<long long> channels;
    std::vector<std::string> runs;  // "first-last*times"
};

void PrintTo(const RunsCase &c, std::ostream *os) { *os << c.what; }

class Runs : public ::testing::TestWithParam<RunsCase> {};

std::vector<std::string> shown(const std::vector<ChannelRun> &runs)
{
    std::vector<std::string> out;
    for (const ChannelRun &r : runs)
        out.push_back(std::to_string(r.first) + "-" + std::to_string(r.last) + "*" +
                      std::to_string(r.times));
    return out;
}

// A block's channels as runs: sorted, each as long as it can be, a channel
// listed twice apart from its neighbours listed once; the same from the
// zero-based indices of its Channels record as the host reads them.
TEST_P(Runs, AreAscendingAndAsLongAsTheyCanBe)
{
    EXPECT_EQ(shown(channelRuns(GetParam().channels)), GetParam().runs);
    std::vector<double> indices;
    for (long long c : GetParam().channels)
        indices.push_back(static_cast<double>(c - 1));
    EXPECT_EQ(shown(indexRuns(indices)), GetParam().runs);
}

INSTANTIATE_TEST_SUITE_P(
    Channels, Runs,
    ::testing::Values(RunsCase{"none", {}, {}},
                      RunsCase{"a range", {1, 2, 3, 4}, {"1-4*1"}},
                      RunsCase{"unsorted with gaps", {9, 3, 1, 2}, {"1-3*1", "9-9*1"}},
                      RunsCase{"one listed twice", {3, 1, 2, 2, 4}, {"1-1*1", "2-2*2", "3-4*1"}},
                      RunsCase{"all twice", {1, 2, 1, 2}, {"1-2*2"}},
                      RunsCase{"index -1 and wide", {0, 0, 2147483648LL}, {"0-0*2", "2147483648-2147483648*1"}},
                      RunsCase{"a range whose last is listed again", {1, 2, 3, 3, 4, 5}, {"1-2*1", "3-3*2", "4-5*1"}},
                      RunsCase{"twice, then a range", {2, 2, 3, 4, 5}, {"2-2*2", "3-5*1"}},
                      RunsCase{"ranges that meet across a lone one", {1, 2, 3, 5, 4, 6, 7}, {"1-7*1"}},
                      RunsCase{"a range, then down again", {1, 2, 3, 1, 2}, {"1-2*2", "3-3*1"}},
                      RunsCase{"ranges listed twice over", {4, 5, 6, 4, 5, 6, 7}, {"4-6*2", "7-7*1"}}));

struct SweepCase {
    const char *what;
    std::vector<std::vector<long long>> blocks;  // each block's channels
    Shown ranges;
    Shown conflicts;  // the conflicts' messages
};

void PrintTo(const SweepCase &c, std::ostream *os) { *os << c.what; }

class Sweep : public ::testing::TestWithParam<SweepCase> {};

// Where the blocks' channels overlap, each stretch with the same drivers is
// one range, and each such stretch with two blocks or more one conflict.
TEST_P(Sweep, GivesOneRangePerStretchOfTheSameDrivers)
{
    std::vector<BlockFacts> blocks;
    for (std::size_t b = 0; b < GetParam().blocks.size(); ++b)
        blocks.push_back(block(std::string(1, static_cast<char>('A' + b)), "pci",
                               GetParam().blocks[b]));
    const ModelChecks c = checkModel(blocks, {{"pci", 100.0}});
    EXPECT_EQ(shown(c.maps.at(0).ranges), GetParam().ranges);
    Shown conflicts;
    for (const Warning &w : c.warnings)
        if (w.kind == Warning::Kind::ChannelConflict)
            conflicts.push_back(w.message);
    EXPECT_EQ(conflicts, GetParam().conflicts);
}

std::vector<long long> span(long long first, long long last)
{
    std::vector<long long> v;
    for (long long c = first; c <= last; ++c)
        v.push_back(c);
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, Sweep,
    ::testing::Values(
        SweepCase{"apart", {span(1, 7), span(9, 9)}, {"1-7: 0*1", "9-9: 1*1"}, {}},
        SweepCase{"next to each other", {span(1, 4), span(5, 8)}, {"1-4: 0*1", "5-8: 1*1"}, {}},
        SweepCase{"a staircase",
                  {span(1, 10), span(5, 15), span(8, 12)},
                  {"1-4: 0*1", "5-7: 0*1 1*1", "8-10: 0*1 1*1 2*1", "11-12: 1*1 2*1", "13-15: 1*1"},
                  {"Channels 5-7 of board \"pci\" are driven twice: by 'A' and 'B'",
                   "Channels 8-10 of board \"pci\" are driven 3 times: by 'A', 'B' and 'C'",
                   "Channels 11-12 of board \"pci\" are driven twice: by 'B' and 'C'"}},
        SweepCase{"the same channels",
                  {span(1, 50), span(1, 50)},
                  {"1-50: 0*1 1*1"},
                  {"Channels 1-50 of board \"pci\" are driven twice: by 'A' and 'B'"}},
        SweepCase{"one inside another", {span(1, 9), {5}}, {"1-4: 0*1", "5-5: 0*1 1*1", "6-9: 0*1"},
                  {"Channel 5 of board \"pci\" is driven twice: by 'A' and 'B'"}},
        SweepCase{"drivers in block order, whichever starts or ends first",
                  {span(5, 9), span(1, 12), span(3, 6), {4, 4, 5, 6}},
                  {"1-2: 1*1", "3-3: 1*1 2*1", "4-4: 1*1 2*1 3*2", "5-6: 0*1 1*1 2*1 3*1",
                   "7-9: 0*1 1*1", "10-12: 1*1"},
                  {"Channel 3 of board \"pci\" is driven twice: by 'B' and 'C'",
                   "Channel 4 of board \"pci\" is driven 4 times: by 'B', 'C' and 'D' (twice)",
                   "Channels 5-6 of board \"pci\" are driven 4 times: by 'A', 'B', 'C' and 'D'",
                   "Channels 7-9 of board \"pci\" are driven twice: by 'A' and 'B'"}},
        SweepCase{"one block listing a channel twice is no conflict",
                  {{1, 2, 2, 3}},
                  {"1-1: 0*1", "2-2: 0*2", "3-3: 0*1"},
                  {}}));

TEST(ModelChecks, TheMapSaysWhoDrivesEachChannelAndWhichAreFree)
{
    const ModelChecks c = checkModel({block("rig/A", "pci", {1, 2}), block("rig/B", "isa", {4}),
                                      block("rig/C", "pci", {5})},
                                     {{"pci", 8.0}, {"isa", 4.0}});
    ASSERT_EQ(c.maps.size(), 2u);  // in the order the boards first appear
    const ChannelMap &pci = c.maps[0];
    EXPECT_EQ(pci.board, "pci");
    EXPECT_EQ(pci.channels, 8);
    EXPECT_EQ(pci.blocks, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(shown(pci.ranges), (Shown{"1-2: 0*1", "5-5: 2*1"}));
    EXPECT_EQ(pci.free, (Free{{3, 4}, {6, 8}}));
    EXPECT_EQ(c.maps[1].board, "isa");
    EXPECT_EQ(c.maps[1].free, (Free{{1, 3}}));
    EXPECT_TRUE(c.warnings.empty());
}

TEST(ModelChecks, TwoBlocksOnOneChannelConflict)
{
    const ModelChecks c = checkModel(
        {block("rig/A", "pci", {1, 2}), block("rig/B", "pci", {2, 3}), block("rig/C", "isa", {2})},
        {{"pci", 8.0}, {"isa", 4.0}});
    ASSERT_EQ(c.warnings.size(), 1u);  // channel 2 of another board is another channel
    const Warning &w = c.warnings[0];
    EXPECT_EQ(w.kind, Warning::Kind::ChannelConflict);
    EXPECT_FALSE(w.note);
    EXPECT_EQ(w.board, "pci");
    EXPECT_EQ(w.channels, (std::pair<long long, long long>{2, 2}));
    EXPECT_EQ(w.blocks, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(w.message, "Channel 2 of board \"pci\" is driven twice: by 'rig/A' and 'rig/B'");
    EXPECT_STREQ(warningKindName(w.kind), "channel_conflict");
}

// A block listing a channel twice is the block's own note; with another
// block on it, it is a conflict that says so.
TEST(ModelChecks, OneBlockDrivingAChannelTwiceConflictsWithAnother)
{
    const ModelChecks c =
        checkModel({block("A", "pci", {3, 3}), block("B", "pci", {3})}, {{"pci", 8.0}});
    ASSERT_EQ(c.warnings.size(), 1u);
    EXPECT_EQ(c.warnings[0].blocks, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(c.warnings[0].message, "Channel 3 of board \"pci\" is driven 3 times: by 'A' "
                                     "(twice) and 'B'");
    EXPECT_TRUE(checkModel({block("A", "pci", {3, 3})}, {{"pci", 8.0}}).warnings.empty());
}

TEST(ModelChecks, ABoardAskedForMoreChannelsThanItHas)
{
    const ModelChecks c = checkModel({block("A", "small", {1, 2, 3}), block("B", "small", {1, 2})},
                                     {{"small", 4.0}});
    const Warning *w = find(c, Warning::Kind::BoardOvercommitted);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->blocks, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(w->message, "The blocks on board \"small\" use 5 channels; it has 4 ('A' 3, 'B' 2)");
    EXPECT_EQ(c.maps[0].uses, 5u);
    EXPECT_EQ(c.maps[0].free, (Free{{4, 4}}));
}

TEST(ModelChecks, DifferentSampleTimesOnOneBoardAreANote)
{
    const ModelChecks c = checkModel(
        {block("A", "pci", {1}, std::pair{0.01, 0.0}), block("B", "pci", {2}, std::pair{0.02, 0.0}),
         block("C", "pci", {3}, std::nullopt), block("D", "isa", {1}, std::pair{0.5, 0.0})},
        {{"pci", 8.0}, {"isa", 4.0}});
    ASSERT_EQ(c.warnings.size(), 1u);
    const Warning &w = c.warnings[0];
    EXPECT_EQ(w.kind, Warning::Kind::SampleTimesDiffer);
    EXPECT_TRUE(w.note);
    EXPECT_EQ(w.blocks, (std::vector<std::size_t>{0, 1}));  // C has none set yet
    EXPECT_EQ(w.message, "The blocks on board \"pci\" run at different sample times: 'A' 0.01 "
                         "(offset 0), 'B' 0.02 (offset 0)");
    // The same period with another offset differs too.
    EXPECT_EQ(checkModel({block("A", "pci", {1}, std::pair{0.01, 0.0}),
                          block("B", "pci", {2}, std::pair{0.01, 0.005})},
                         {{"pci", 8.0}})
                  .warnings.size(),
              1u);
}

struct CountCase {
    const char *what;
    std::optional<double> count;  // the board's reported count
    bool inCatalogue;
    std::optional<long long> channels;
    Free free;
};

void PrintTo(const CountCase &c, std::ostream *os) { *os << c.what; }

class BoardCount : public ::testing::TestWithParam<CountCase> {};

// The map counts whole channels from 1 to the count; without a usable count
// it lists what is driven and nothing as free.
TEST_P(BoardCount, GivesTheBoardsWholeChannels)
{
    const CountCase &k = GetParam();
    ReportedCounts counts;
    if (k.inCatalogue)
        counts["b"] = k.count;
    const ModelChecks c = checkModel({block("A", "b", {2})}, counts);
    ASSERT_EQ(c.maps.size(), 1u);
    EXPECT_EQ(c.maps[0].channels, k.channels);
    EXPECT_EQ(c.maps[0].free, k.free);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, BoardCount,
    ::testing::Values(CountCase{"eight", 8.0, true, 8, {{1, 1}, {3, 8}}},
                      CountCase{"fraction", 3.9, true, 3, {{1, 1}, {3, 3}}},
                      CountCase{"below one", 0.5, true, 0, {}},
                      CountCase{"NaN", NAN, true, std::nullopt, {}},
                      CountCase{"Inf", INFINITY, true, std::nullopt, {}},
                      CountCase{"no count", std::nullopt, true, std::nullopt, {}},
                      CountCase{"not in the catalogue", std::nullopt, false, std::nullopt, {}}));

// Channel 0 (index -1, which NaN registers), and channels beyond the
// count, in ranges as the board's own are; a range across the board's
// edge is split there.
TEST(ModelChecks, ChannelsThatAreNoChannelOfTheBoardAreListedApart)
{
    const ModelChecks c = checkModel(
        {block("A", "pci", {0, 9, 0, 2, 10, 11}), block("B", "pci", span(7, 12))}, {{"pci", 8.0}});
    const ChannelMap &m = c.maps[0];
    EXPECT_EQ(shown(m.ranges), (Shown{"2-2: 0*1", "7-8: 1*1"}));
    EXPECT_EQ(shown(m.outside), (Shown{"0-0: 0*2", "9-11: 0*1 1*1", "12-12: 1*1"}));
    EXPECT_EQ(m.uses, 12u);
    EXPECT_EQ(m.free, (Free{{1, 1}, {3, 6}}));
    EXPECT_EQ(find(c, Warning::Kind::ChannelConflict), nullptr);  // only the board's channels
    // Without a count every channel from 1 is the board's.
    EXPECT_EQ(shown(checkModel({block("A", "b", {0, 9})}, {}).maps[0].ranges), (Shown{"9-9: 0*1"}));
    EXPECT_EQ(channelNumber(3.5), 4);
    EXPECT_EQ(channelNumber(-0.5), 0);
    EXPECT_EQ(channelNumber(1e300), std::nullopt);
}

TEST(ModelChecks, BlocksWithoutABoardOrChannelNumbersAreLeftOutOfWhatTheyCannotShow)
{
    BlockFacts noBoard = block("A", "", {1});
    noBoard.board.reset();
    BlockFacts noChannels = block("B", "pci", {});
    noChannels.channels.reset();
    const ModelChecks c = checkModel({noBoard, noChannels, block("C", "pci", {1})}, {{"pci", 2.0}});
    ASSERT_EQ(c.maps.size(), 1u);
    EXPECT_EQ(c.maps[0].blocks, (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(shown(c.maps[0].ranges), (Shown{"1-1: 2*1"}));
    EXPECT_TRUE(c.warnings.empty());
}

TEST(ModelChecks, AConflictAmongManyBlocksNamesAFewAndCountsTheRest)
{
    std::vector<BlockFacts> blocks;
    for (int k = 0; k < 20; ++k)
        blocks.push_back(block("B" + std::to_string(k), "pci", {1}));
    const ModelChecks c = checkModel(blocks, {{"pci", 64.0}});
    ASSERT_EQ(c.warnings.size(), 1u);
    EXPECT_EQ(c.warnings[0].blocks.size(), 20u);
    const std::string &m = c.warnings[0].message;
    EXPECT_NE(m.find("is driven 20 times: by 'B0', 'B1'"), std::string::npos) << m;
    EXPECT_NE(m.find("'B7' and 12 more blocks"), std::string::npos) << m;
}

TEST(ModelChecks, TheReportShowsEachBoardsMapAndEveryWarning)
{
    const std::vector<BlockFacts> blocks = {block("rig/A", "pci", {1, 2, 3}),
                                            block("rig/B", "pci", {3, 3, 9}),
                                            block("rig/C", "usb", {1}, std::pair{0.1, 0.0}),
                                            block("rig/D", "nowhere", {2})};
    const ModelChecks c = checkModel(blocks, {{"pci", 8.0}, {"usb", 1.0}});
    EXPECT_EQ(channelMapText(c.maps, {"rig/A", "rig/B", "rig/C", "rig/D"}),
              "channel map of board \"pci\" (8 channels):\n"
              "     1-2  rig/A\n"
              "       3  rig/A, rig/B (twice)   CONFLICT\n"
              "    free  4-8\n"
              "  not on the board: 9 (rig/B)\n"
              "channel map of board \"usb\" (1 channel):\n"
              "       1  rig/C\n"
              "    free  none\n"
              "channel map of board \"nowhere\" (its channel count is not known):\n"
              "       2  rig/D\n");
    EXPECT_EQ(warningsText(c.warnings),
              "warning: Channel 3 of board \"pci\" is driven 3 times: by 'rig/A' and 'rig/B' "
              "(twice)\n");
    const nlohmann::json maps = channelMapJson(c.maps);
    EXPECT_EQ(maps[0]["ranges"][1],
              nlohmann::json::parse(R"({"first": 3, "last": 3, "blocks": [0, 1], "times": [1, 2]})"));
    EXPECT_EQ(maps[0]["free"], nlohmann::json::parse("[[4, 8]]"));
    EXPECT_EQ(maps[0]["outside"],
              nlohmann::json::parse(R"([{"first": 9, "last": 9, "blocks": [1], "times": [1]}])"));
    EXPECT_EQ(maps[0]["uses"], 6);
    EXPECT_TRUE(maps[2]["channels"].is_null());
    EXPECT_TRUE(maps[2]["free"].is_null());
    EXPECT_EQ(warningsJson(c.warnings)[0],
              nlohmann::json::parse(R"j({"kind": "channel_conflict", "level": "warning",
                  "board": "pci", "first": 3, "last": 3, "blocks": [0, 1],
                  "message": "Channel 3 of board \"pci\" is driven 3 times: by 'rig/A' and 'rig/B' (twice)"})j"));
}

// A map of many ranges, and many warnings, are shortened in the report with
// a count of what is left; the records keep them all.
TEST(ModelChecks, LongMapsAndWarningListsAreShortenedWithACountOfTheRest)
{
    std::vector<long long> odd, every;
    for (long long c = 1; c <= 200; ++c) {
        every.push_back(c);
        if (c % 2 == 1)
            odd.push_back(c);
    }
    const ModelChecks c =
        checkModel({block("A", "pci", odd), block("B", "pci", every)}, {{"pci", 1000.0}});
    ASSERT_EQ(c.maps[0].ranges.size(), 200u);
    ASSERT_EQ(c.warnings.size(), 100u);  // each odd channel a conflict
    const std::string map = channelMapText(c.maps, {"A", "B"});
    EXPECT_NE(map.find("\n      20  B\n     ...  and 180 more ranges\n    free  201-1000\n"),
              std::string::npos)
        << map;
    const std::string warnings = warningsText(c.warnings);
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 21);
    EXPECT_NE(warnings.find("\n... and 80 more (80 warnings, 0 notes; the --json trace lists them "
                            "all)\n"),
              std::string::npos)
        << warnings;
}

}  // namespace

// A value at any place of a block's Channels, eight tested at a time or
// alone at the end: the notes name it where it is not whole or not finite,
// and nothing where it is whole, however large.
TEST(ChannelNotes, NameEachValueThatIsNotWholeWhereverItStands)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        std::optional<Warning::Kind> note;
    };
    const Case cases[] = {
        {0.0, std::nullopt}, {-0.0, std::nullopt}, {-5.0, std::nullopt},
        {0x1p51 - 1, std::nullopt}, {0x1p51, std::nullopt}, {-0x1p51, std::nullopt},
        {0x1p52 + 2, std::nullopt}, {0x1p53, std::nullopt}, {-1e300, std::nullopt},
        {0.5, Warning::Kind::ChannelNotWhole}, {-0.5, Warning::Kind::ChannelNotWhole},
        {0x1p51 - 0.5, Warning::Kind::ChannelNotWhole}, {0x1p51 + 0.5, Warning::Kind::ChannelNotWhole},
        {-0x1p51 - 0.5, Warning::Kind::ChannelNotWhole}, {0x1p52 - 0.5, Warning::Kind::ChannelNotWhole},
        {5e-324, Warning::Kind::ChannelNotWhole}, {nan, Warning::Kind::ChannelNotFinite},
        {inf, Warning::Kind::ChannelNotFinite}, {-inf, Warning::Kind::ChannelNotFinite},
    };
    for (const Case &c : cases) {
        for (std::size_t at = 0; at < 19; ++at) {
            std::vector<double> dialog(19);
            for (std::size_t k = 0; k < dialog.size(); ++k)
                dialog[k] = static_cast<double>(k + 1);
            dialog[at] = c.value;
            std::vector<Warning> notes;
            noteChannels(dialog, {}, channelRuns({}), 0, 0, notes);
            const std::string what = "value " + std::to_string(c.value) + " at element " +
                                     std::to_string(at + 1);
            if (!c.note) {
                EXPECT_TRUE(notes.empty()) << what;
                continue;
            }
            ASSERT_EQ(notes.size(), 1u) << what;
            EXPECT_EQ(notes[0].kind, *c.note) << what;
            EXPECT_NE(notes[0].message.find("element " + std::to_string(at + 1) + " ("),
                      std::string::npos)
                << what << ": " << notes[0].message;
        }
    }
}
