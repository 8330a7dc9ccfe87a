// The bench's checks on what the blocks registered, and its notes on what
// the module accepts but a user hardly meant.
//
// Across the blocks of a model, checks that no block can make on its own:
// which board channels the blocks drive together, whether two of them drive
// the same channel, whether a board is asked for more channels than it has,
// and whether the blocks on one board run at different rates. For one block
// (of a model or alone): channel numbers that are not whole, NaN or
// infinite, or listed twice, a tune that changes the length of Channels once
// the block has registered them, a tune of a parameter the block marked not
// tunable.
//
// Channels are told in ranges throughout: a map, a conflict, a note is a run
// of channels first..last, so what the checks write grows with the number of
// distinct runs, never with the number of channels. Pure functions over what
// the host knows of each block.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace mervaxo::bench {

// A run of channels first..last (numbered from 1, as a user counts them)
// that one block lists the same number of times.
struct ChannelRun {
    long long first = 0;
    long long last = 0;
    std::size_t times = 1;  // how often the block lists each channel of the run
};

// Channel numbers as ascending runs that do not overlap, each as long as it
// can be (next to each other, two runs list their channels a different
// number of times).
std::vector<ChannelRun> channelRuns(std::vector<long long> channels);

// The runs of a block's Channels record as the host read it: zero-based
// indices, whole numbers of int32's range; channelRuns of each plus one.
std::vector<ChannelRun> indexRuns(std::span<const double> indices);

// Channels as a user reads them: "1-3, 5, 7-9"; a run listed more than once
// says so ("2 (twice)"). At most `limit` runs, then "and N more".
std::string runsText(const std::vector<ChannelRun> &runs, std::size_t limit);

// What the host knows of one block of a model.
struct BlockFacts {
    std::string path;
    // The board the block names (its DrvName text); none when it names none.
    std::optional<std::string> board;
    // The channels the block registered: its Channels run-time parameter
    // record's zero-based indices, plus one, as the record stood after the
    // last call that registered or refreshed it. None when the block holds
    // no such record (it never registered, or the host refused its calls).
    std::optional<std::vector<ChannelRun>> channels;
    // Period and offset of the block's sample time; none before it is set.
    std::optional<std::pair<double, double>> sampleTime;
};

// The Other Output channel count each board's driver reports (the catalogue's
// count as the block reads it); none when the board reports no usable count.
using ReportedCounts = std::map<std::string, std::optional<double>>;

// A block that drives a range, and how often it lists each of its channels.
struct ChannelDriver {
    std::size_t block = 0;  // index in the model's blocks
    std::size_t times = 1;
};

// The unit of a channel map: channels first..last (numbered from 1) that the
// same blocks drive, each block the same number of times on every channel.
// Ranges are as long as they can be: two ranges next to each other differ
// in their drivers.
struct ChannelRange {
    long long first = 0;
    long long last = 0;
    std::vector<ChannelDriver> drivers;  // ascending by block, each block once

    // Two blocks or more drive these channels.
    bool conflict() const { return drivers.size() > 1; }
};

// Which blocks drive which channels of one board, and which are free.
struct ChannelMap {
    std::string board;
    // The board's whole channels 1..N; none when the board reports no count
    // (unknown to the catalogue, no OtherOutputs, NaN or infinite).
    std::optional<long long> channels;
    std::vector<std::size_t> blocks;                    // the blocks on the board, in model order
    std::vector<ChannelRange> ranges;                   // the board's driven channels, ascending
    std::vector<std::pair<long long, long long>> free;  // runs [first, last] nobody drives
    // Channel numbers that are no channel of the board (below 1, or beyond
    // its count), in the same form: index -1, which NaN and Inf register,
    // is channel 0.
    std::vector<ChannelRange> outside;
    std::size_t uses = 0;  // channel entries of its blocks in all
};

// One entry of a trace's `warnings`: a model check or a note on one block.
struct Warning {
    enum class Kind {
        ChannelConflict,     // two blocks or more drive a range of a board's channels
        BoardOvercommitted,  // the blocks on a board use more channels than it has
        SampleTimesDiffer,   // the blocks on a board run at different rates (a note)
        ChannelNotWhole,     // channel numbers with a fraction, and what they became
        ChannelNotFinite,    // NaN or infinite channel numbers, registered as index -1
        ChannelRepeated,     // a range of channels one block lists more than once
        ChannelsLengthTuned, // Channels tuned to another length after the block registered them
        TunedNotTunable,     // a tune of parameters the block marked not tunable
    };
    Kind kind = Kind::ChannelConflict;
    // A note informs and never changes the exit status; a warning does under --strict.
    bool note = false;
    std::optional<std::string> board;                        // a check of a board: its DrvName text
    std::optional<std::pair<long long, long long>> channels; // a range's first and last channel
    std::vector<std::size_t> blocks;                         // the blocks concerned
    std::optional<std::size_t> call;  // a note on a block: its entry in the block's calls
    std::string message;
};

struct ModelChecks {
    // What the host knows of each block, in the order of the blocks (a
    // one-block scenario's one).
    std::vector<BlockFacts> facts;
    std::vector<ChannelMap> maps;  // a model: one per board, in the order boards first appear
    // The notes on each block, in the order of the blocks and their calls,
    // then the checks across a model's blocks.
    std::vector<Warning> warnings;
};

// The channel a value drives once converted as for code generation (rounded
// to nearest, ties to even); none for a value with no whole number.
std::optional<long long> channelNumber(double value);

// The maps and warnings across the blocks (facts itself is left to the
// caller to keep).
ModelChecks checkModel(const std::vector<BlockFacts> &blocks, const ReportedCounts &counts);

// The notes on one block's Channels as it registered them in one call.
// `dialog`: the Channels values it was given; `indices`: the data of its
// Channels record (zero-based indices) as the host read it; `runs`: those
// as channels. Each note names `block` and `call`; its message is left for
// the caller to begin with where it was made (the block and the call).
void noteChannels(std::span<const double> dialog, std::span<const double> indices,
                  const std::vector<ChannelRun> &runs, std::size_t block, std::size_t call,
                  std::vector<Warning> &out);

// A tune of Channels to `tuned` elements once the block registered
// `registered`; `record`: what the host's record holds now, as the report
// words it.
Warning lengthTunedNote(std::size_t registered, std::size_t tuned, const std::string &record,
                        std::size_t block, std::size_t call, const std::string &where);

// A tune of the dialog parameters `indices` (zero-based), which the block
// marked not tunable.
Warning tunedNotTunableNote(const std::vector<int> &indices, std::size_t block, std::size_t call,
                            const std::string &where);

// "channel_conflict", "board_overcommitted", "sample_times_differ",
// "channel_not_whole", "channel_not_finite", "channel_repeated",
// "channels_length_tuned", "tuned_not_tunable".
const char *warningKindName(Warning::Kind kind);

// The entries of a list as the reports show it, shortened: "[1 2 3 ... (97
// more)]". `shown` holds the first entries of `total`.
std::string shortList(const std::vector<std::string> &shown, std::size_t total,
                      std::size_t limit);

// How many entries of a long list the reports show (warnings, a board's
// ranges, a block's channels, the audit's events); the rest they count.
inline constexpr std::size_t kReportEntries = 20;

// The same for people: one line per warning or note, and each board's map
// with the blocks named by their paths, each shortened with a count of
// what is left.
std::string warningsText(const std::vector<Warning> &warnings);
std::string channelMapText(const std::vector<ChannelMap> &maps,
                           const std::vector<std::string> &paths);

}  // namespace mervaxo::bench
