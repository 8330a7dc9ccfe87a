// The checks across a model's blocks: channel maps, conflicts, boards asked
// for more than they have, and differing sample times on one board.
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "hostbench/model_checks.hpp"
#include "hostbench/trace.hpp"

namespace {

using namespace mervaxo::bench;
using Free = std::vector<std::pair<long long, long long>>;

BlockFacts block(const std::string &path, const std::string &board, std::vector<double> channels,
                 std::optional<std::pair<double, double>> sampleTime = std::pair{0.01, 0.0})
{
    return BlockFacts{path, board, std::move(channels), sampleTime};
}

const ModelWarning *find(const ModelChecks &c, ModelWarning::Kind kind)
{
    for (const ModelWarning &w : c.warnings)
        if (w.kind == kind)
            return &w;
    return nullptr;
}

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
    ASSERT_EQ(pci.driven.size(), 3u);
    EXPECT_EQ(pci.driven[0].channel, 1);
    EXPECT_EQ(pci.driven[2].channel, 5);
    EXPECT_EQ(pci.driven[2].blocks, std::vector<std::size_t>{2});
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
    const ModelWarning &w = c.warnings[0];
    EXPECT_EQ(w.kind, ModelWarning::Kind::ChannelConflict);
    EXPECT_FALSE(w.note);
    EXPECT_EQ(w.board, "pci");
    EXPECT_EQ(w.channel, 2);
    EXPECT_EQ(w.blocks, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(w.message, "Channel 2 of board \"pci\" is driven twice: by 'rig/A' and 'rig/B'");
    EXPECT_STREQ(warningKindName(w.kind), "channel_conflict");
}

TEST(ModelChecks, OneBlockDrivingAChannelTwiceConflictsToo)
{
    const ModelChecks c =
        checkModel({block("A", "pci", {3, 3}), block("B", "pci", {3})}, {{"pci", 8.0}});
    ASSERT_EQ(c.warnings.size(), 1u);
    EXPECT_EQ(c.warnings[0].blocks, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(c.warnings[0].message, "Channel 3 of board \"pci\" is driven 3 times: by 'A' "
                                     "(twice) and 'B'");
}

TEST(ModelChecks, ABoardAskedForMoreChannelsThanItHas)
{
    const ModelChecks c = checkModel({block("A", "small", {1, 2, 3}), block("B", "small", {1, 2})},
                                     {{"small", 4.0}});
    const ModelWarning *w = find(c, ModelWarning::Kind::BoardOvercommitted);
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
    const ModelWarning &w = c.warnings[0];
    EXPECT_EQ(w.kind, ModelWarning::Kind::SampleTimesDiffer);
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

TEST(ModelChecks, ValuesThatAreNoChannelOfTheBoardAreListedApart)
{
    const ModelChecks c = checkModel({block("A", "pci", {0, 9, NAN, 2.5, -INFINITY, 1e300})},
                                     {{"pci", 8.0}});
    const ChannelMap &m = c.maps[0];
    ASSERT_EQ(m.driven.size(), 1u);
    EXPECT_EQ(m.driven[0].channel, 2);  // 2.5 drives channel 2, as its index is rounded
    ASSERT_EQ(m.outside.size(), 5u);
    EXPECT_EQ(m.outside[0].value, 0.0);
    EXPECT_EQ(m.outside[1].value, 9.0);
    EXPECT_EQ(m.uses, 6u);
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
    ASSERT_EQ(c.maps[0].driven.size(), 1u);
    EXPECT_EQ(c.maps[0].driven[0].blocks, std::vector<std::size_t>{2});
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
              "       1  rig/A\n"
              "       2  rig/A\n"
              "       3  rig/A, rig/B   CONFLICT\n"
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
    EXPECT_EQ(maps[0]["driven"][2], nlohmann::json::parse(R"({"channel": 3, "blocks": [0, 1, 1]})"));
    EXPECT_EQ(maps[0]["free"], nlohmann::json::parse("[[4, 8]]"));
    EXPECT_EQ(maps[0]["outside"], nlohmann::json::parse(R"([{"value": 9, "block": 1}])"));
    EXPECT_TRUE(maps[2]["channels"].is_null());
    EXPECT_TRUE(maps[2]["free"].is_null());
    EXPECT_EQ(warningsJson(c.warnings)[0],
              nlohmann::json::parse(R"j({"kind": "channel_conflict", "level": "warning",
                  "board": "pci", "channel": 3, "blocks": [0, 1],
                  "message": "Channel 3 of board \"pci\" is driven 3 times: by 'rig/A' and 'rig/B' (twice)"})j"));
}

}  // namespace
