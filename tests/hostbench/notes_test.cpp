// The bench's checks on the real module, played in this process: what the
// blocks registered is what they drive, large models are told in ranges,
// and the notes on what the module accepts but a user hardly meant.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/record/module.hpp"
#include "hostbench/player.hpp"
#include "hostbench/report.hpp"

namespace {

using namespace mervaxo::bench;
using nlohmann::json;

MexEntry realModule()
{
    static const MexEntry entry = mervaxo::record::loadModule(MERVAXO_MODULE).entry;
    return entry;
}

std::string dialog(const std::string &channels, const std::string &board = "pci",
                   const std::string &tail = R"(, "0", "[]", "[]")")
{
    return R"(["0.01", "')" + board + R"('", "768", "[]", ")" + channels + "\"" + tail + "]";
}

std::string modelBlock(const std::string &path, const std::string &params)
{
    return R"({"path": ")" + path + R"(", "parameters": )" + params + "}";
}

PlayRecord playText(const std::string &text, const Catalogue &boards, bool strict = false,
                    std::size_t dataElements = kReportListed + 1)
{
    const Scenario s = readScenarioText(text, "m.json");
    Catalogue merged = mergeBoards(boards, s.boards);
    auto host = makeEmbeddedServices();
    PlayOptions options;
    options.strict = strict;
    options.dataElements = dataElements;
    return playRecord(s, merged, *host, realModule(), options);
}

Catalogue pciBoard(const std::string &count = "8")
{
    Catalogue boards;
    boards["pci"] = Board{count, "m.json: pci", ""};
    return boards;
}

std::size_t lines(const std::string &text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Thirty blocks each on the same million channels: the checks are told in
// ranges, so what they write does not grow with the channels.
TEST(LargeModels, ThirtyBlocksOnAMillionChannelsGiveASmallTraceAndReport)
{
    std::string text = R"({"blocks": [)";
    for (int b = 0; b < 30; ++b)
        text += (b > 0 ? ", " : "") + modelBlock("rig/B" + std::to_string(b), dialog("1:1e6"));
    text += R"(], "calls": ["init", 112, 101, 111, 117, 107]})";
    const PlayRecord r = playText(text, pciBoard("1e6"));
    ASSERT_FALSE(r.anyError);
    const std::string checks =
        warningsJson(r.record.checks.warnings).dump() + channelMapJson(r.record.checks.maps).dump();
    EXPECT_LT(checks.size(), 8000u);
    EXPECT_LE(r.record.checks.warnings.size(), 2u);  // the conflict and the overcommitted board

    const std::string report = humanReport(r.record, "m.json", "module");
    EXPECT_LT(lines(report), 30u * 13 + 40) << report.substr(report.size() - 4000);
    EXPECT_NE(report.find("warning: Channels 1-1000000 of board \"pci\" are driven 30 times: by "
                          "'rig/B0', 'rig/B1'"),
              std::string::npos)
        << report.substr(report.size() - 4000);
}

// A block whose every call the host refused (seven dialog parameters where
// the block declares eight) registered nothing: it drives nothing.
TEST(ModelFacts, ABlockWhoseCallsWereRefusedDrivesNothing)
{
    const std::string seven = R"(["0.01", "'pci'", "768", "[]", "[2 3]", "0", "[]"])";
    const PlayRecord r =
        playText(R"({"keep_going": true, "blocks": [)" + modelBlock("A", dialog("[1 2]")) + ", " +
                     modelBlock("B", seven) + "]}",
                 pciBoard());
    for (const Warning &w : r.record.checks.warnings)
        EXPECT_NE(w.kind, Warning::Kind::ChannelConflict) << w.message;
    const std::string report = humanReport(r.record, "m.json", "module");
    EXPECT_EQ(report.find("CONFLICT"), std::string::npos) << report;
    ASSERT_EQ(r.record.checks.facts.size(), 2u);
    EXPECT_FALSE(r.record.checks.facts[1].channels.has_value());
    const ChannelMap &map = r.record.checks.maps.at(0);
    EXPECT_EQ(map.blocks, (std::vector<std::size_t>{0, 1}));  // B names the board
    ASSERT_EQ(map.ranges.size(), 1u);                         // but drives nothing
    EXPECT_EQ(map.ranges[0].first, 1);
    EXPECT_EQ(map.ranges[0].last, 2);
    EXPECT_EQ(map.uses, 2u);
}

}  // namespace
