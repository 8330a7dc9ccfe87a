// The model checks and the notes on one block, all in ranges of channels.
#include "hostbench/model_checks.hpp"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstring>

#include "hostbench/dialog.hpp"
#include "hostbench/files.hpp"
#include "hostbench/json_text.hpp"

namespace mervaxo::bench {

namespace {

// Whole numbers beyond this are not told apart by a double.
constexpr double kExactLimit = 9007199254740992.0;  // 2^53

// A finite whole number. Below 2^52 a double with a fraction loses it in a
// conversion to long long; from 2^52 on every finite double is whole.
bool isWhole(double v)
{
    if (std::fabs(v) < kExactLimit / 2)
        return static_cast<double>(static_cast<long long>(v)) == v;
    return std::isfinite(v);
}

// A whole number of magnitude below 2^51 comes back unchanged from adding
// and taking away 1.5 * 2^52, since the sum is exact (in any rounding mode);
// a fraction is lost in the sum, and NaN, infinities and larger magnitudes
// fail the test of the range. For a double, or for two at once in GCC's and
// Clang's vector type (each lane -1 or 0), which the processor's vectors do
// without a branch.
using Lanes = double __attribute__((vector_size(16)));

template <class T>
auto smallWhole(T x)
{
    constexpr double kShift = 0x1.8p52, kRange = 0x1p51;
    return (x < kRange) & (x > -kRange) & (((x + kShift) - kShift) == x);
}

// The first element of v from k on that is not a small whole number (the
// size when there is none): eight tested at a time, the rest one by one.
std::size_t skipSmallWhole(std::span<const double> v, std::size_t k)
{
    for (; k + 8 <= v.size(); k += 8) {
        Lanes x[4];
        std::memcpy(x, v.data() + k, sizeof x);
        const auto m = smallWhole(x[0]) & smallWhole(x[1]) & smallWhole(x[2]) & smallWhole(x[3]);
        if ((m[0] & m[1]) == 0)
            break;
    }
    while (k < v.size() && smallWhole(v[k]))
        ++k;
    return k;
}

// The board's channels 1..N from the count its driver reports: a block may
// use every channel from 1 up to the count, so a count of 8.9 gives 8.
std::optional<long long> wholeChannels(const std::optional<double> &count)
{
    if (!count || !std::isfinite(*count) || *count >= kExactLimit)
        return std::nullopt;
    if (*count < 1.0)
        return 0;
    return static_cast<long long>(std::floor(*count));
}

std::string number(double x) { return numberText(x); }

std::string quotedPath(const std::vector<BlockFacts> &blocks, std::size_t i)
{
    return "'" + blocks[i].path + "'";
}

std::string times(std::size_t n) { return n == 2 ? "twice" : std::to_string(n) + " times"; }

// "1-7", or "3" for a run of one.
std::string rangeText(long long first, long long last)
{
    return std::to_string(first) + (last > first ? "-" + std::to_string(last) : "");
}

// "Channel 3" or "Channels 1-7", and the verb that goes with it.
std::string channelsNamed(long long first, long long last, const char *one, const char *many)
{
    return (last > first ? "Channels " : "Channel ") + rangeText(first, last) + " " +
           (last > first ? many : one);
}

// A message names this many blocks, elements or runs at most, then says how
// many more.
constexpr std::size_t kNamed = 8;

std::string moreText(std::size_t n, const char *what)
{
    return std::to_string(n) + " more" + (what[0] != '\0' ? std::string(" ") + what : "");
}

// "a, b and c": the first kNamed of `total` entries, then a count of the rest.
std::string named(const std::vector<std::string> &shown, std::size_t total, const char *what)
{
    std::string s;
    const std::size_t n = std::min(shown.size(), kNamed);
    for (std::size_t k = 0; k < n; ++k)
        s += (k == 0 ? "" : k + 1 == n && total == n ? " and " : ", ") + shown[k];
    if (total > n)
        s += " and " + moreText(total - n, what);
    return s;
}

// "'A' (twice) and 'B'": each driver once, in model order, with how often it
// drives each channel.
std::string driverList(const std::vector<BlockFacts> &blocks,
                       const std::vector<ChannelDriver> &drivers)
{
    std::vector<std::string> shown;
    for (std::size_t k = 0; k < drivers.size() && k < kNamed; ++k)
        shown.push_back(quotedPath(blocks, drivers[k].block) +
                        (drivers[k].times > 1 ? " (" + times(drivers[k].times) + ")" : ""));
    return named(shown, drivers.size(), "blocks");
}

std::size_t totalUses(const std::vector<ChannelDriver> &drivers)
{
    std::size_t n = 0;
    for (const ChannelDriver &d : drivers)
        n += d.times;
    return n;
}

std::size_t usesOf(const std::vector<ChannelRun> &runs)
{
    std::size_t n = 0;
    for (const ChannelRun &r : runs)
        n += static_cast<std::size_t>(r.last - r.first + 1) * r.times;
    return n;
}

// One block's runs starting or ending: at `at` the block drives `times`
// (start) or stops driving (end) each channel.
struct Edge {
    long long at = 0;
    bool start = false;
    std::size_t block = 0;
    std::size_t times = 0;
};

// The ranges the blocks' runs make together, each as long as it can be.
std::vector<ChannelRange> sweep(const std::vector<BlockFacts> &blocks,
                                const std::vector<std::size_t> &members)
{
    std::vector<Edge> edges;
    for (std::size_t b : members)
        if (blocks[b].channels)
            for (const ChannelRun &r : *blocks[b].channels) {
                edges.push_back(Edge{r.first, true, b, r.times});
                edges.push_back(Edge{r.last + 1, false, b, r.times});
            }
    // At one place a block's run ends before its next starts; the ends,
    // and the starts, of one place by block.
    std::sort(edges.begin(), edges.end(), [](const Edge &x, const Edge &y) {
        if (x.at != y.at)
            return x.at < y.at;
        return x.start != y.start ? x.start < y.start : x.block < y.block;
    });
    std::vector<ChannelRange> out;
    // The blocks driving the channels from the last place on, ascending by
    // block: at each place the ends taken out and the starts merged in, in
    // one pass over them.
    std::vector<ChannelDriver> active, next;
    const auto byBlock = [](const ChannelDriver &x, const ChannelDriver &y) {
        return x.block < y.block;
    };
    for (std::size_t k = 0; k < edges.size();) {
        const long long at = edges[k].at;
        std::size_t starts = k;
        while (starts < edges.size() && edges[starts].at == at && !edges[starts].start)
            ++starts;
        std::size_t end = starts;
        while (end < edges.size() && edges[end].at == at)
            ++end;
        next.clear();
        std::size_t e = k;
        for (const ChannelDriver &d : active) {
            if (e < starts && edges[e].block == d.block)
                ++e;
            else
                next.push_back(d);
        }
        const std::size_t kept = next.size();
        for (std::size_t j = starts; j < end; ++j)
            next.push_back(ChannelDriver{edges[j].block, edges[j].times});
        std::inplace_merge(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(kept),
                           next.end(), byBlock);
        active.swap(next);
        k = end;
        if (active.empty() || k == edges.size())
            continue;
        out.push_back(ChannelRange{at, edges[k].at - 1, active});
    }
    return out;
}

bool sameDrivers(const ChannelRange &a, const ChannelRange &b)
{
    return std::equal(a.drivers.begin(), a.drivers.end(), b.drivers.begin(), b.drivers.end(),
                      [](const ChannelDriver &x, const ChannelDriver &y) {
                          return x.block == y.block && x.times == y.times;
                      });
}

// The part first..last of `from` (none when first > last), added to `to`;
// with `take`, from's drivers are moved, for its last part.
void addRange(std::vector<ChannelRange> &to, long long first, long long last,
              ChannelRange &from, bool take)
{
    if (first > last)
        return;
    if (!to.empty() && to.back().last + 1 == first && sameDrivers(to.back(), from)) {
        to.back().last = last;
        return;
    }
    if (take)
        to.push_back(ChannelRange{first, last, std::move(from.drivers)});
    else
        to.push_back(ChannelRange{first, last, from.drivers});
}

ChannelMap mapBoard(const std::vector<BlockFacts> &blocks, const std::string &board,
                    std::vector<std::size_t> members, const ReportedCounts &counts)
{
    ChannelMap map;
    map.board = board;
    const auto it = counts.find(board);
    map.channels = wholeChannels(it != counts.end() ? it->second : std::nullopt);
    map.blocks = std::move(members);
    for (std::size_t b : map.blocks)
        if (blocks[b].channels)
            map.uses += usesOf(*blocks[b].channels);

    // Without a count every channel from 1 may be the board's.
    const long long top = map.channels ? *map.channels : static_cast<long long>(1) << 62;
    for (ChannelRange &r : sweep(blocks, map.blocks)) {
        // The range's parts below channel 1, on the board and beyond it.
        const long long below = std::min(r.last, 0LL), onFirst = std::max(r.first, 1LL);
        const long long onLast = std::min(r.last, top), beyond = std::max(r.first, top + 1);
        const bool onBoard = onFirst <= onLast, pastBoard = beyond <= r.last;
        addRange(map.outside, r.first, below, r, !onBoard && !pastBoard);
        addRange(map.ranges, onFirst, onLast, r, !pastBoard);
        addRange(map.outside, beyond, r.last, r, true);
    }
    if (map.channels) {
        long long next = 1;
        for (const ChannelRange &r : map.ranges) {
            if (r.first > next)
                map.free.emplace_back(next, r.first - 1);
            next = r.last + 1;
        }
        if (next <= *map.channels)
            map.free.emplace_back(next, *map.channels);
    }
    return map;
}

void checkBoard(const std::vector<BlockFacts> &blocks, const ChannelMap &map,
                std::vector<Warning> &warnings)
{
    const std::string board = "board \"" + map.board + "\"";
    for (const ChannelRange &r : map.ranges) {
        if (!r.conflict())
            continue;
        Warning w;
        w.kind = Warning::Kind::ChannelConflict;
        w.board = map.board;
        w.channels = std::pair{r.first, r.last};
        for (const ChannelDriver &d : r.drivers)
            w.blocks.push_back(d.block);
        w.message = (r.last > r.first ? "Channels " : "Channel ") + rangeText(r.first, r.last) +
                    " of " + board + (r.last > r.first ? " are" : " is") + " driven " +
                    times(totalUses(r.drivers)) + ": by " + driverList(blocks, r.drivers);
        warnings.push_back(std::move(w));
    }

    if (map.channels && map.uses > static_cast<unsigned long long>(*map.channels)) {
        Warning w;
        w.kind = Warning::Kind::BoardOvercommitted;
        w.board = map.board;
        std::vector<std::string> users;
        for (std::size_t b : map.blocks) {
            if (!blocks[b].channels || blocks[b].channels->empty())
                continue;
            w.blocks.push_back(b);
            if (users.size() < kNamed)
                users.push_back(quotedPath(blocks, b) + " " +
                                std::to_string(usesOf(*blocks[b].channels)));
        }
        std::string list;
        for (const std::string &u : users)
            list += (list.empty() ? "" : ", ") + u;
        if (w.blocks.size() > kNamed)
            list += " and " + moreText(w.blocks.size() - kNamed, "blocks");
        w.message = "The blocks on " + board + " use " + std::to_string(map.uses) +
                    " channels; it has " + std::to_string(*map.channels) + " (" + list + ")";
        warnings.push_back(std::move(w));
    }

    std::vector<std::size_t> timed;
    for (std::size_t b : map.blocks)
        if (blocks[b].sampleTime)
            timed.push_back(b);
    const bool differ = std::any_of(timed.begin(), timed.end(), [&](std::size_t b) {
        return *blocks[b].sampleTime != *blocks[timed.front()].sampleTime;
    });
    if (differ) {
        Warning w;
        w.kind = Warning::Kind::SampleTimesDiffer;
        w.note = true;
        w.board = map.board;
        w.blocks = timed;
        std::string list;
        for (std::size_t k = 0; k < timed.size() && k < kNamed; ++k)
            list += (list.empty() ? "" : ", ") + quotedPath(blocks, timed[k]) + " " +
                    number(blocks[timed[k]].sampleTime->first) + " (offset " +
                    number(blocks[timed[k]].sampleTime->second) + ")";
        if (timed.size() > kNamed)
            list += " and " + moreText(timed.size() - kNamed, "blocks");
        w.message = "The blocks on " + board + " run at different sample times: " + list;
        warnings.push_back(std::move(w));
    }
}

// A text as a sentence begins with it: "Parameter 5 (Channels)".
std::string capitalised(std::string s)
{
    if (!s.empty())
        s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    return s;
}

std::string channelsParameter() { return capitalised(dialogParameter(kChannelsParam)); }

Warning blockNote(Warning::Kind kind, std::size_t block, std::size_t call, std::string message)
{
    Warning w;
    w.kind = kind;
    w.blocks = {block};
    w.call = call;
    w.message = std::move(message);
    return w;
}

std::string howMany(std::size_t n, const char *what)
{
    return n == 1 ? std::string("a ") + what + " that is"
                  : std::to_string(n) + " " + what + "s that are";
}

}  // namespace

namespace {

// Appends the channels first..last, each listed `times` times, to runs that
// end below first: merged into the last run where they continue it.
void appendRun(std::vector<ChannelRun> &runs, long long first, long long last, std::size_t times)
{
    if (!runs.empty() && runs.back().last + 1 == first && runs.back().times == times)
        runs.back().last = last;
    else
        runs.push_back(ChannelRun{first, last, times});
}

// The runs of the whole numbers v, each plus `plus`, when v ascends; none
// when it does not. A stretch of numbers that each follow the one before is
// taken at once: a block's channels are mostly such.
template <class T>
std::optional<std::vector<ChannelRun>> ascendingRuns(std::span<const T> v, long long plus)
{
    const auto channel = [&](std::size_t k) { return static_cast<long long>(v[k]) + plus; };
    std::vector<ChannelRun> runs;
    const std::size_t n = v.size();
    for (std::size_t k = 0; k < n;) {
        std::size_t j = k;
        while (j + 1 < n && v[j + 1] == v[j] + 1)
            ++j;
        if (j > k) {  // v[k] to v[j - 1] once each; v[j] may be listed again
            appendRun(runs, channel(k), channel(j - 1), 1);
            k = j;
        }
        std::size_t m = 1;
        while (k + m < n && v[k + m] == v[k])
            ++m;
        if (k + m < n && !(v[k + m] > v[k]))
            return std::nullopt;
        appendRun(runs, channel(k), channel(k), m);
        k += m;
    }
    return runs;
}

}  // namespace

std::vector<ChannelRun> channelRuns(std::vector<long long> channels)
{
    if (!std::is_sorted(channels.begin(), channels.end()))
        std::sort(channels.begin(), channels.end());
    return *ascendingRuns(std::span<const long long>(channels), 0);
}

std::vector<ChannelRun> indexRuns(std::span<const double> indices)
{
    if (std::optional<std::vector<ChannelRun>> runs = ascendingRuns(indices, 1))
        return std::move(*runs);
    std::vector<long long> channels;
    channels.reserve(indices.size());
    for (double i : indices)
        channels.push_back(static_cast<long long>(i) + 1);
    return channelRuns(std::move(channels));
}

std::string runsText(const std::vector<ChannelRun> &runs, std::size_t limit)
{
    if (runs.empty())
        return "none";
    std::string s;
    for (std::size_t k = 0; k < runs.size(); ++k) {
        if (k == limit) {
            s += " and " + moreText(runs.size() - k, "runs");
            break;
        }
        s += (k > 0 ? ", " : "") + rangeText(runs[k].first, runs[k].last) +
             (runs[k].times > 1 ? " (" + times(runs[k].times) + ")" : "");
    }
    return s;
}

std::optional<long long> channelNumber(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double r = std::nearbyint(value);  // the current rounding mode: nearest, ties to even
    if (!(std::fabs(r) < kExactLimit))
        return std::nullopt;
    return static_cast<long long>(r);
}

ModelChecks checkModel(const std::vector<BlockFacts> &blocks, const ReportedCounts &counts)
{
    ModelChecks out;
    std::vector<std::string> boards;  // in the order they first appear
    std::map<std::string, std::vector<std::size_t>> members;
    // The list of the block before, for a block on the same board.
    const std::string *lastBoard = nullptr;
    std::vector<std::size_t> *lastList = nullptr;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        if (!blocks[b].board)
            continue;
        const std::string &board = *blocks[b].board;
        if (lastBoard == nullptr || *lastBoard != board) {
            lastBoard = &board;
            lastList = &members[board];
            if (lastList->empty())
                boards.push_back(board);
        }
        lastList->push_back(b);
    }
    for (const std::string &board : boards) {
        out.maps.push_back(mapBoard(blocks, board, std::move(members[board]), counts));
        checkBoard(blocks, out.maps.back(), out.warnings);
    }
    return out;
}

void noteChannels(std::span<const double> dialog, std::span<const double> indices,
                  const std::vector<ChannelRun> &runs, std::size_t block, std::size_t call,
                  std::vector<Warning> &out)
{
    // What element k became: the index the block registered for it, when
    // the host could read it.
    const auto registered = [&](std::size_t k) -> std::optional<long long> {
        if (k < indices.size())
            return channelNumber(indices[k]);
        return std::nullopt;
    };
    std::vector<std::string> fractions, infinite;
    std::size_t fractionCount = 0, infiniteCount = 0;
    for (std::size_t k = skipSmallWhole(dialog, 0); k < dialog.size();
         k = skipSmallWhole(dialog, k + 1)) {
        const double v = dialog[k];
        if (isWhole(v))
            continue;
        const bool finite = std::isfinite(v);
        // Only the elements a message names are written out.
        if (!finite ? ++infiniteCount > kNamed : ++fractionCount > kNamed)
            continue;
        const std::string element = "element " + std::to_string(k + 1) + " (" + number(v) + ")";
        const std::optional<long long> index = registered(k);
        if (!finite) {
            infinite.push_back(element + (index ? " as index " + std::to_string(*index) : ""));
        } else {
            const std::optional<long long> channel =
                index ? std::optional<long long>(*index + 1) : channelNumber(v);
            fractions.push_back(element +
                                (channel ? " to channel " + std::to_string(*channel) : ""));
        }
    }
    // Made only for a note.
    const auto head = [] { return channelsParameter() + " holds "; };
    if (fractionCount > 0)
        out.push_back(blockNote(Warning::Kind::ChannelNotWhole, block, call,
                                head() + howMany(fractionCount, "channel number") +
                                    " not whole, rounded by the block: " +
                                    named(fractions, fractionCount, "")));
    if (infiniteCount > 0)
        out.push_back(blockNote(Warning::Kind::ChannelNotFinite, block, call,
                                head() + howMany(infiniteCount, "channel number") +
                                    " NaN or infinite, which is no channel: " +
                                    named(infinite, infiniteCount, "")));
    for (const ChannelRun &r : runs) {
        if (r.times < 2 || r.last < 1)
            continue;
        const long long first = std::max(r.first, 1LL);
        Warning w = blockNote(Warning::Kind::ChannelRepeated, block, call,
                              channelsNamed(first, r.last, "is", "are") +
                                  " listed " + times(r.times) + " in " +
                                  dialogParameter(kChannelsParam));
        w.channels = std::pair{first, r.last};
        out.push_back(std::move(w));
    }
}

Warning lengthTunedNote(std::size_t registered, std::size_t tuned, const std::string &record,
                        std::size_t block, std::size_t call, const std::string &where)
{
    return blockNote(Warning::Kind::ChannelsLengthTuned, block, call,
                     where + ": " + capitalised(dialogParameterWithKey(kChannelsParam)) +
                         " was tuned from " +
                         std::to_string(registered) + " to " + std::to_string(tuned) +
                         (tuned == 1 ? " element" : " elements") +
                         " after the block registered its channels; the host's record of "
                         "Channels now holds " +
                         record);
}

Warning tunedNotTunableNote(const std::vector<int> &indices, std::size_t block, std::size_t call,
                            const std::string &where)
{
    std::vector<std::string> shown;
    for (int i : indices)
        shown.push_back(dialogParameterWithKey(i));
    std::string list;
    for (std::size_t k = 0; k < shown.size(); ++k)
        list += (k == 0 ? "" : k + 1 == shown.size() ? " and " : ", ") + shown[k];
    return blockNote(Warning::Kind::TunedNotTunable, block, call,
                     where + ": " + capitalised(list) + (indices.size() == 1 ? " was" : " were") +
                         " tuned, which the block marked not tunable (a simulator would "
                         "refuse the change)");
}

std::string shortList(const std::vector<std::string> &shown, std::size_t total,
                      std::size_t limit)
{
    std::string s = "[";
    for (std::size_t k = 0; k < shown.size() && k < limit; ++k)
        s += (k > 0 ? " " : "") + shown[k];
    if (total > limit)
        s += " ... (" + moreText(total - std::min(limit, total), "") + ")";
    return s + "]";
}

std::string warningsText(const std::vector<Warning> &warnings)
{
    std::string s;
    for (std::size_t k = 0; k < warnings.size(); ++k) {
        if (k == kReportEntries) {
            std::size_t notes = 0;
            for (std::size_t j = k; j < warnings.size(); ++j)
                notes += warnings[j].note;
            s += "... and " + std::to_string(warnings.size() - k) + " more (" +
                 std::to_string(warnings.size() - k - notes) + " warnings, " +
                 std::to_string(notes) + " notes; the --json trace lists them all)\n";
            break;
        }
        s += std::string(warnings[k].note ? "note: " : "warning: ") + lineSafe(warnings[k].message) + "\n";
    }
    return s;
}

std::string channelMapText(const std::vector<ChannelMap> &maps,
                           const std::vector<std::string> &paths)
{
    const auto users = [&](const ChannelRange &r) {
        std::vector<std::string> shown;
        for (std::size_t k = 0; k < r.drivers.size() && k < kNamed; ++k)
            shown.push_back(paths[r.drivers[k].block] +
                            (r.drivers[k].times > 1 ? " (" + times(r.drivers[k].times) + ")" : ""));
        std::string s;
        for (const std::string &u : shown)
            s += (s.empty() ? "" : ", ") + u;
        if (r.drivers.size() > kNamed)
            s += " and " + moreText(r.drivers.size() - kNamed, "blocks");
        return s;
    };
    std::string s;
    for (const ChannelMap &m : maps) {
        s += "channel map of board \"" + m.board + "\" (";
        if (m.channels)
            s += std::to_string(*m.channels) + (*m.channels == 1 ? " channel" : " channels");
        else
            s += "its channel count is not known";
        s += "):\n";
        const std::size_t shown = std::min(m.ranges.size(), kReportEntries);
        std::size_t width = 6;
        for (std::size_t k = 0; k < shown; ++k)
            width = std::max(width, rangeText(m.ranges[k].first, m.ranges[k].last).size());
        const auto column = [&](const std::string &text) {
            return "  " + std::string(width - std::min(width, text.size()), ' ') + text + "  ";
        };
        for (std::size_t k = 0; k < shown; ++k) {
            const ChannelRange &r = m.ranges[k];
            s += column(rangeText(r.first, r.last)) + users(r) +
                 (r.conflict() ? "   CONFLICT" : "") + "\n";
        }
        if (m.ranges.size() > shown)
            s += column("...") + "and " + moreText(m.ranges.size() - shown, "ranges") + "\n";
        if (m.channels) {
            std::string free;
            for (std::size_t k = 0; k < m.free.size(); ++k) {
                if (k == kReportEntries) {
                    free += " and " + moreText(m.free.size() - k, "runs");
                    break;
                }
                free += (free.empty() ? "" : ", ") + rangeText(m.free[k].first, m.free[k].second);
            }
            s += column("free") + (free.empty() ? "none" : free) + "\n";
        }
        if (!m.outside.empty()) {
            std::string list;
            for (std::size_t k = 0; k < m.outside.size(); ++k) {
                if (k == kNamed) {
                    list += " and " + moreText(m.outside.size() - k, "ranges");
                    break;
                }
                list += (list.empty() ? "" : ", ") +
                        rangeText(m.outside[k].first, m.outside[k].last) + " (" +
                        users(m.outside[k]) + ")";
            }
            s += "  not on the board: " + list + "\n";
        }
    }
    return s;
}

const char *warningKindName(Warning::Kind kind)
{
    switch (kind) {
    case Warning::Kind::ChannelConflict: return "channel_conflict";
    case Warning::Kind::BoardOvercommitted: return "board_overcommitted";
    case Warning::Kind::SampleTimesDiffer: return "sample_times_differ";
    case Warning::Kind::ChannelNotWhole: return "channel_not_whole";
    case Warning::Kind::ChannelNotFinite: return "channel_not_finite";
    case Warning::Kind::ChannelRepeated: return "channel_repeated";
    case Warning::Kind::ChannelsLengthTuned: return "channels_length_tuned";
    case Warning::Kind::TunedNotTunable: return "tuned_not_tunable";
    }
    return "?";
}

}  // namespace mervaxo::bench
