// Checks across the blocks of a model that no block can make on its own:
// which board channels the blocks drive together, whether two of them drive
// the same channel, whether a board is asked for more channels than it has,
// and whether the blocks on one board run at different rates. Pure functions
// over what the host knows of each block.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mervaxo::bench {

// What the host knows of one block of a model.
struct BlockFacts {
    std::string path;
    // The board the block names (its DrvName text); none when it names none.
    std::optional<std::string> board;
    // The channel numbers the block drives, as its dialog gives them (numbered
    // from 1); none when its Channels are not numbers.
    std::optional<std::vector<double>> channels;
    // Period and offset of the block's sample time; none before it is set.
    std::optional<std::pair<double, double>> sampleTime;
};

// The Other Output channel count each board's driver reports (the catalogue's
// count as the block reads it); none when the board reports no usable count.
using ReportedCounts = std::map<std::string, std::optional<double>>;

// One channel and the blocks that drive it (by index, once per use).
struct ChannelDrivers {
    long long channel = 0;
    std::vector<std::size_t> blocks;
};

// A channel value a block gives that is no channel of its board.
struct ForeignChannel {
    double value = 0.0;
    std::size_t block = 0;
};

// Which block drives which channel of one board, and which are free.
struct ChannelMap {
    std::string board;
    // The board's whole channels 1..N; none when the board reports no count
    // (unknown to the catalogue, no OtherOutputs, NaN or infinite).
    std::optional<long long> channels;
    std::vector<std::size_t> blocks;                   // the blocks on the board, in model order
    std::vector<ChannelDrivers> driven;                // ascending by channel
    std::vector<std::pair<long long, long long>> free;  // runs [first, last] nobody drives
    std::vector<ForeignChannel> outside;               // values that are no channel of the board
    std::size_t uses = 0;                              // channel entries of its blocks in all
};

struct ModelWarning {
    enum class Kind { ChannelConflict, BoardOvercommitted, SampleTimesDiffer };
    Kind kind = Kind::ChannelConflict;
    // A note informs and never changes the exit status; a warning does under --strict.
    bool note = false;
    std::string board;
    std::optional<long long> channel;   // a channel conflict's channel
    std::vector<std::size_t> blocks;    // the blocks concerned
    std::string message;
};

struct ModelChecks {
    std::vector<ChannelMap> maps;  // one per board, in the order boards first appear
    std::vector<ModelWarning> warnings;
};

// The channel a value drives once converted as for code generation (rounded
// to nearest, ties to even); none for a value with no whole number.
std::optional<long long> channelNumber(double value);

ModelChecks checkModel(const std::vector<BlockFacts> &blocks, const ReportedCounts &counts);

// "channel_conflict", "board_overcommitted", "sample_times_differ".
const char *warningKindName(ModelWarning::Kind kind);

// The same for people: one line per warning or note, and each board's map
// with the blocks named by their paths.
std::string warningsText(const std::vector<ModelWarning> &warnings);
std::string channelMapText(const std::vector<ChannelMap> &maps,
                           const std::vector<std::string> &paths);

}  // namespace mervaxo::bench
