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

// The function's static loads the module at the first call and keeps its entry for the whole
// process, so later plays reuse that entry rather than load again.
MexEntry realModule()
{
    static const MexEntry entry = mervaxo::record::loadModule(MERVAXO_MODULE).entry;
    return entry;
}

// Writes the eight dialog parameters as a JSON array of expression texts: dialog("1:8") gives
// ["0.01", "'pci'", "768", "[]", "1:8", "0", "[]", "[]"]. Channels is the fifth, which the
// messages call parameter 5 and the tunes key 4. The tail follows the closing quote of Channels,
// so it must bring its own leading comma. Nothing is escaped: a double quote or backslash in an
// argument would change the JSON.
std::string dialog(const std::string &channels, const std::string &board = "pci",
                   const std::string &tail = R"(, "0", "[]", "[]")")
{
    return R"(["0.01", "')" + board + R"('", "768", "[]", ")" + channels + "\"" + tail + "]";
}

// The path is put in quotes but params goes in as it stands, so it must already be JSON, such as
// the array dialog() returns.
std::string modelBlock(const std::string &path, const std::string &params)
{
    return R"({"path": ")" + path + R"(", "parameters": )" + params + "}";
}

// Reads the scenario, joins its own boards with the given ones and plays it under the name m.json.
// The scenario, the merged catalogue and the host end with this function, so the tests read
// everything from the returned record.
PlayRecord playText(const std::string &text, const Catalogue &boards, bool strict = false,
                    std::size_t dataElements = kReportListed + 1)
{
    const Scenario s = readScenarioText(text, "m.json");
    Catalogue merged = mergeBoards(boards, s.boards);
    // Each play gets a host of its own, while the module's entry is shared by all plays of the
    // process.
    auto host = makeEmbeddedServices();
    PlayOptions options;
    options.strict = strict;
    options.dataElements = dataElements;
    return playRecord(s, merged, *host, realModule(), options);
}

// The key is the board name dialog() writes by default. The count is text, so a test can give
// "1e6" as well as "8".
Catalogue pciBoard(const std::string &count = "8")
{
    Catalogue boards;
    boards["pci"] = Board{count, "m.json: pci", ""};
    return boards;
}

// Counts newline characters, so a last line without one is not counted.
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
    // The blocks make thirty million uses of channels between them. Even one byte for each would
    // pass the 8000 allowed here by far, so the bound holds only while both lists are told in
    // ranges.
    const std::string checks =
        warningsJson(r.record.checks.warnings).dump() + channelMapJson(r.record.checks.maps).dump();
    EXPECT_LT(checks.size(), 8000u);
    EXPECT_LE(r.record.checks.warnings.size(), 2u);  // the conflict and the overcommitted board

    const std::string report = humanReport(r.record, "m.json", "module");
    // The bound is 430 lines: thirteen for each of the thirty blocks and forty for the rest. A
    // line per channel would exceed it at once.
    EXPECT_LT(lines(report), 30u * 13 + 40) << report.substr(report.size() - 4000);
    // The text looked for ends after the second block's name, so the test leaves open how the
    // other twenty-eight are told.
    EXPECT_NE(report.find("warning: Channels 1-1000000 of board \"pci\" are driven 30 times: by "
                          "'rig/B0', 'rig/B1'"),
              std::string::npos)
        << report.substr(report.size() - 4000);
}

// A block whose every call the host refused (seven dialog parameters where
// the block declares eight) registered nothing: it drives nothing.
TEST(ModelFacts, ABlockWhoseCallsWereRefusedDrivesNothing)
{
    // Channel 2 is also in A's [1 2]. Were B wrongly taken to drive its [2 3], a conflict on
    // channel 2 would show up below.
    const std::string seven = R"(["0.01", "'pci'", "768", "[]", "[2 3]", "0", "[]"])";
    const PlayRecord r =
        playText(R"({"keep_going": true, "blocks": [)" + modelBlock("A", dialog("[1 2]")) + ", " +
                     modelBlock("B", seven) + "]}",
                 pciBoard());
    // Only the conflict is ruled out; warnings of other kinds may be there.
    for (const Warning &w : r.record.checks.warnings)
        EXPECT_NE(w.kind, Warning::Kind::ChannelConflict) << w.message;
    const std::string report = humanReport(r.record, "m.json", "module");
    EXPECT_EQ(report.find("CONFLICT"), std::string::npos) << report;
    ASSERT_EQ(r.record.checks.facts.size(), 2u);
    // Facts are indexed by block, so 1 is B. Its channels are absent altogether, which is not the
    // same as an empty list.
    EXPECT_FALSE(r.record.checks.facts[1].channels.has_value());
    const ChannelMap &map = r.record.checks.maps.at(0);
    EXPECT_EQ(map.blocks, (std::vector<std::size_t>{0, 1}));  // B names the board
    ASSERT_EQ(map.ranges.size(), 1u);                         // but drives nothing
    EXPECT_EQ(map.ranges[0].first, 1);
    EXPECT_EQ(map.ranges[0].last, 2);
    EXPECT_EQ(map.uses, 2u);
}

struct NoteCase {
    const char *what;
    const char *channels;  // the dialog's Channels
    // Members of a JSON object without the braces: the test splices them in after "parameters" and
    // closes the object itself.
    const char *calls;     // the scenario's calls and keep_going
    // "kind@call: parts|of the message", each note the block gets, in order
    std::vector<std::string> notes;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NoteCase. A failing case is then shown by its description instead of its bytes.
void PrintTo(const NoteCase &c, std::ostream *os) { *os << c.what; }

// The instantiated suite is named Channels/Notes, so the plain TEST(Notes, ...) further down,
// which has another fixture class, does not clash with it.
class Notes : public ::testing::TestWithParam<NoteCase> {};

// Calls are counted from zero in a warning's call field and from one in its message: 111 stands at
// index 3 here, so its notes are expected as "@3" and say "call 4".
const char *const kLife = R"("calls": ["init", 112, 101, 111, 117, 107])";

// What the module accepts but a user hardly meant: each a warning of its
// kind, naming the call where the block registered it.
TEST_P(Notes, SayWhatTheModuleAcceptedButAUserHardlyMeant)
{
    const NoteCase &c = GetParam();
    // The parameters stand at the top level without "blocks", so the scenario is a single block.
    // The messages name it 'mervaxo_bench/Other Output' and the warnings know it as block 0.
    const PlayRecord r = playText(
        std::string(R"({"parameters": )") + dialog(c.channels, "lab_board/pci") + ", " + c.calls + "}",
        Catalogue{{"lab_board/pci", Board{"8", "m.json", ""}}});
    std::vector<std::string> notes;
    for (const Warning &w : r.record.checks.warnings) {
        EXPECT_EQ(w.blocks, std::vector<std::size_t>{0}) << w.message;
        EXPECT_FALSE(w.note) << w.message;
        // Brings each warning into the form of the expected notes, "kind@call: message", with "-"
        // where it has no call.
        notes.push_back(std::string(warningKindName(w.kind)) + "@" +
                        (w.call ? std::to_string(*w.call) : "-") + ": " + w.message);
    }
    // The loop below indexes both lists with the same k, so a difference in length must end the
    // test here.
    ASSERT_EQ(notes.size(), c.notes.size()) << ::testing::PrintToString(notes);
    for (std::size_t k = 0; k < notes.size(); ++k) {
        const std::string head = c.notes[k].substr(0, c.notes[k].find(": "));
        // The comparison takes in the ": " after the head, so that an expected "@3" cannot pass
        // for "@30". For "channel_repeated@3" it covers 18 + 2 characters.
        EXPECT_EQ(notes[k].substr(0, head.size() + 2), head + ": ") << notes[k];
        // Its parts, in order, split at "|".
        std::size_t at = 0;
        std::string parts = c.notes[k].substr(c.notes[k].find(": ") + 2);
        // The body sets bar before the step expression reads it. "element 2 (1.2|to channel 2 and
        // 1 more" is searched as two parts, which leaves open the digits printed after 1.2. The
        // last part has no bar, so parts becomes empty and the loop ends.
        for (std::size_t bar; !parts.empty(); parts = bar == std::string::npos ? "" : parts.substr(bar + 1)) {
            bar = parts.find('|');
            const std::string part = parts.substr(0, bar);
            // The next search starts where this part was found, which keeps the parts in order.
            // Once one is missing, at is npos and those after it fail as well.
            at = notes[k].find(part, at);
            EXPECT_NE(at, std::string::npos) << notes[k] << "\nlacks: " << part;
        }
    }
    EXPECT_EQ(r.warnings, c.notes.size());
}

// Rounding decides several rows. In [1.5 2] the 1.5 becomes channel 2, which is then listed twice;
// 2.5 and 3.5 go to 2 and 4, so nothing repeats. Of 1.1:0.1:1.9, four values round to channel 1
// and five to channel 2. When [1 2 3] is tuned to [1 7] at flag 118, the record keeps its three
// places: 0 and 6 are the new zero-based indices and the final 2 is left from the old channel 3.
INSTANTIATE_TEST_SUITE_P(
    Channels, Notes,
    ::testing::Values(
        NoteCase{"whole channels on the board", "1:8", kLife, {}},
        NoteCase{"a fraction, and the channel it drives twice with it",
                 "[1.5 2]",
                 kLife,
                 {"channel_not_whole@3: Block 'mervaxo_bench/Other Output', call 4 (111 "
                  "mdlSetWorkWidths): Parameter 5 (Channels) holds a channel number that is not "
                  "whole, rounded by the block: element 1 (1.5) to channel 2",
                  "channel_repeated@3: Channel 2 is listed twice in parameter 5 (Channels)"}},
        NoteCase{"ties to even",
                 "[2.5 3.5 7]",
                 kLife,
                 {"channel_not_whole@3: 2 channel numbers that are not whole, rounded by the block: "
                  "element 1 (2.5) to channel 2 and element 2 (3.5) to channel 4"}},
        NoteCase{"NaN", "[1 2 NaN]", kLife,
                 {"channel_not_finite@3: holds a channel number that is NaN or infinite, which is "
                  "no channel: element 3 (NaN) as index -1"}},
        NoteCase{"Inf, which the check refuses, registered all the same",
                 "[Inf 1]",
                 R"("keep_going": true, "calls": ["init", 112, 111])",
                 {"channel_not_finite@2: element 1 (Inf) as index -1"}},
        NoteCase{"a range listed twice",
                 "[1:4 1:4 6]",
                 kLife,
                 {"channel_repeated@3: Channels 1-4 are listed twice in parameter 5 (Channels)"}},
        NoteCase{"many fractions, a few named",
                 "1.1:0.1:1.9",
                 kLife,
                 {"channel_not_whole@3: holds 9 channel numbers that are not whole, rounded by the "
                  "block: element 1 (1.1) to channel 1, element 2 (1.2|to channel 2 and 1 more",
                  "channel_repeated@3: Channel 1 is listed 4 times",
                  "channel_repeated@3: Channel 2 is listed 5 times"}},
        NoteCase{"Channels tuned to another length after 111",
                 "[1 2 3]",
                 R"("calls": ["init", 112, 101, 111, 117, {"flag": 118, "tune": {"4": "[1 7]"}}, 107])",
                 {"channels_length_tuned@5: Block 'mervaxo_bench/Other Output', call 6 (118 "
                  "mdlProcessParameters): Parameter 5 (Channels, key 4) was tuned from 3 to 2 elements "
                  "after the block registered its channels; the host's record of Channels now "
                  "holds int32 1x3 zero-based indices [0 6 2]"}},
        NoteCase{"a tune to another length before 111, and one of the same length after",
                 "[1 2 3]",
                 R"("calls": ["init", {"flag": 112, "tune": {"4": "[1 2]"}}, 101, 111, 117,
                              {"flag": 118, "tune": {"4": "[7 8]"}}, 107])",
                 {}},
        NoteCase{"a tune to another length at a flag 111 that registers them anew",
                 "[1 2 3]",
                 R"("calls": ["init", 112, 101, 111, {"flag": 111, "tune": {"4": "[1 2]"}}, 117, 107])",
                 {}},
        NoteCase{"a tune after 111 of a call other than 118",
                 "[1 2 3]",
                 R"("calls": ["init", 112, 101, 111, 117, {"flag": 104, "tune": {"4": "[1 2 3 4]"}}, 107])",
                 {"channels_length_tuned@5: call 6 (104 mdlOutputs): Parameter 5 (Channels, key 4) was "
                  "tuned from 3 to 4 elements after the block registered its channels; the host's "
                  "record of Channels now holds int32 1x3 zero-based indices [0 1 2]"}},
        NoteCase{"a tuned fraction is noted at the call that refreshes the channels",
                 "[1 2]",
                 R"("calls": ["init", 112, 101, 111, 117, {"flag": 118, "tune": {"4": "[1 2.25]"}}, 118, 107])",
                 {"channel_not_whole@5: call 6 (118 mdlProcessParameters): Parameter 5 (Channels) "
                  "holds a channel number that is not whole, rounded by the block: element 2 "
                  "(2.25) to channel 2"}},
        NoteCase{"a tune of a parameter the block marked not tunable",
                 "[1 2]",
                 R"("calls": ["init", 112, 101, 111, 117, {"flag": 118, "tune": {"1": "'lab_board/isa'", "2": "0"}}, 107])",
                 {"tuned_not_tunable@5: call 6 (118 mdlProcessParameters): Parameter 2 (DrvName, "
                  "key 1) and parameter 3 (DrvAddress, key 2) were tuned, which the block marked not tunable"}},
        NoteCase{"a block the host never called registers nothing to note",
                 "[1.5 NaN]",
                 R"("calls": ["init", 112])",
                 {}}));

// Under --strict a block's notes give exit status 1, and the result says
// that this is what made it; a model's notes carry their block.
TEST(Notes, CountUnderStrictAndTheResultSaysSo)
{
    const std::string text =
        std::string(R"({"parameters": )") + dialog("[1 1]", "lab_board/pci") + ", " + kLife + "}";
    const Catalogue boards{{"lab_board/pci", Board{"8", "m.json", ""}}};
    // The same play both ways: --strict may change the status and the result line, but not the
    // warning or its count.
    for (const bool strict : {false, true}) {
        const PlayRecord r = playText(text, boards, strict);
        EXPECT_EQ(r.record.status, strict ? 1 : 0);
        const std::string report = humanReport(r.record, "m.json", "module");
        // The newline in front and "audit: " behind pin the place too: the warning starts a line
        // of its own and the audit follows directly.
        EXPECT_NE(report.find("\nwarning: Block 'mervaxo_bench/Other Output', call 4 (111 "
                              "mdlSetWorkWidths): Channel 1 is listed twice in parameter 5 "
                              "(Channels)\naudit: "),
                  std::string::npos)
            << report;
        EXPECT_NE(report.find(strict ? "\nresult: no call left an error; 1 warning (exit status 1: "
                                       "--strict counts warnings)\n"
                                     : "\nresult: no call left an error; 1 warning\n"),
                  std::string::npos)
            << report;
        const json t = traceJson(r.record);
        EXPECT_EQ(t["warnings"][0]["kind"], "channel_repeated");
        EXPECT_EQ(t["warnings"][0]["first"], 1);
        // The trace counts calls from zero, so this is the call the report names as call 4.
        EXPECT_EQ(t["warnings"][0]["call"], 3);
        EXPECT_EQ(t["result"]["warnings"], 1);
    }
    // A call error makes the status 1 by itself: the result does not blame --strict.
    const PlayRecord failed = playText(
        std::string(R"({"parameters": )") + dialog("[1 1 9]", "lab_board/pci") +
            R"(, "keep_going": true, "calls": ["init", 112, 111]})",
        boards, true);
    // Channel 9 is beyond the board's 8, so call 2 (112) leaves an error. With keep_going the play
    // still reaches 111, where the repeated channel 1 gives the one warning.
    const std::string report = humanReport(failed.record, "m.json", "module");
    EXPECT_NE(report.find("\nresult: 1 call left an error; 1 warning; the first is call 2"),
              std::string::npos)
        << report;

    // The two blocks share no channel, so no conflict joins the note on B's NaN and exactly one
    // warning is left.
    const PlayRecord model = playText(
        R"({"blocks": [)" + modelBlock("A", dialog("[1 2]")) + ", " +
            modelBlock("B", dialog("[3 NaN]")) + "], " + kLife + "}",
        pciBoard());
    ASSERT_EQ(model.record.checks.warnings.size(), 1u);
    EXPECT_EQ(model.record.checks.warnings[0].blocks, std::vector<std::size_t>{1});
    // rfind with position 0 looks at the start only, so the message must begin with this text.
    EXPECT_EQ(model.record.checks.warnings[0].message.rfind("Block 'B', call 4 (111 ", 0), 0u);
}

}  // namespace
