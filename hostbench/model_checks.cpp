// The model checks: channel maps per board and the warnings drawn from them.
#include "hostbench/model_checks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "hostbench/number_text.hpp"

namespace mervaxo::bench {

namespace {

// Whole numbers beyond this are not told apart by a double.
constexpr double kExactLimit = 9007199254740992.0;  // 2^53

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

// A message names this many blocks at most, then says how many more.
constexpr std::size_t kNamedBlocks = 8;

// "'A' (twice) and 'B'": each driver once, in model order, with how often it
// drives.
std::string driverList(const std::vector<BlockFacts> &blocks, const std::vector<std::size_t> &uses)
{
    std::map<std::size_t, std::size_t> counted;  // block, uses
    for (std::size_t b : uses)
        ++counted[b];
    std::string s;
    std::size_t k = 0;
    for (const auto &[b, n] : counted) {
        if (k == kNamedBlocks) {
            s += " and " + std::to_string(counted.size() - k) + " more blocks";
            break;
        }
        if (k > 0)
            s += k + 1 == counted.size() ? " and " : ", ";
        s += quotedPath(blocks, b);
        if (n > 1)
            s += " (" + times(n) + ")";
        ++k;
    }
    return s;
}

std::vector<std::size_t> distinct(std::vector<std::size_t> v)
{
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

ChannelMap mapBoard(const std::vector<BlockFacts> &blocks, const std::string &board,
                    std::vector<std::size_t> members, const ReportedCounts &counts)
{
    ChannelMap map;
    map.board = board;
    const auto it = counts.find(board);
    map.channels = wholeChannels(it != counts.end() ? it->second : std::nullopt);
    map.blocks = std::move(members);

    std::map<long long, std::vector<std::size_t>> driven;
    for (std::size_t b : map.blocks) {
        if (!blocks[b].channels)
            continue;
        for (double value : *blocks[b].channels) {
            ++map.uses;
            const std::optional<long long> c = channelNumber(value);
            // Without a count every whole channel from 1 may be the board's.
            if (c && *c >= 1 && (!map.channels || *c <= *map.channels))
                driven[*c].push_back(b);
            else
                map.outside.push_back(ForeignChannel{value, b});
        }
    }
    for (auto &[channel, users] : driven)
        map.driven.push_back(ChannelDrivers{channel, std::move(users)});
    if (map.channels) {
        long long next = 1;
        for (const ChannelDrivers &d : map.driven) {
            if (d.channel > next)
                map.free.emplace_back(next, d.channel - 1);
            next = d.channel + 1;
        }
        if (next <= *map.channels)
            map.free.emplace_back(next, *map.channels);
    }
    return map;
}

void checkBoard(const std::vector<BlockFacts> &blocks, const ChannelMap &map,
                std::vector<ModelWarning> &warnings)
{
    const std::string board = "board \"" + map.board + "\"";
    for (const ChannelDrivers &d : map.driven) {
        if (d.blocks.size() < 2)
            continue;
        ModelWarning w;
        w.kind = ModelWarning::Kind::ChannelConflict;
        w.board = map.board;
        w.channel = d.channel;
        w.blocks = distinct(d.blocks);
        w.message = "Channel " + std::to_string(d.channel) + " of " + board + " is driven " +
                    times(d.blocks.size()) + ": by " + driverList(blocks, d.blocks);
        warnings.push_back(std::move(w));
    }

    if (map.channels && map.uses > static_cast<unsigned long long>(*map.channels)) {
        ModelWarning w;
        w.kind = ModelWarning::Kind::BoardOvercommitted;
        w.board = map.board;
        std::string users;
        for (std::size_t b : map.blocks) {
            if (!blocks[b].channels || blocks[b].channels->empty())
                continue;
            w.blocks.push_back(b);
            if (w.blocks.size() <= kNamedBlocks)
                users += (users.empty() ? "" : ", ") + quotedPath(blocks, b) + " " +
                         std::to_string(blocks[b].channels->size());
        }
        if (w.blocks.size() > kNamedBlocks)
            users += " and " + std::to_string(w.blocks.size() - kNamedBlocks) + " more blocks";
        w.message = "The blocks on " + board + " use " + std::to_string(map.uses) +
                    " channels; it has " + std::to_string(*map.channels) + " (" + users + ")";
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
        ModelWarning w;
        w.kind = ModelWarning::Kind::SampleTimesDiffer;
        w.note = true;
        w.board = map.board;
        w.blocks = timed;
        std::string list;
        for (std::size_t k = 0; k < timed.size() && k < kNamedBlocks; ++k)
            list += (list.empty() ? "" : ", ") + quotedPath(blocks, timed[k]) + " " +
                    number(blocks[timed[k]].sampleTime->first) + " (offset " +
                    number(blocks[timed[k]].sampleTime->second) + ")";
        if (timed.size() > kNamedBlocks)
            list += " and " + std::to_string(timed.size() - kNamedBlocks) + " more blocks";
        w.message = "The blocks on " + board + " run at different sample times: " + list;
        warnings.push_back(std::move(w));
    }
}

}  // namespace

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
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        if (!blocks[b].board)
            continue;
        auto &list = members[*blocks[b].board];
        if (list.empty())
            boards.push_back(*blocks[b].board);
        list.push_back(b);
    }
    for (const std::string &board : boards) {
        out.maps.push_back(mapBoard(blocks, board, std::move(members[board]), counts));
        checkBoard(blocks, out.maps.back(), out.warnings);
    }
    return out;
}

std::string warningsText(const std::vector<ModelWarning> &warnings)
{
    std::string s;
    for (const ModelWarning &w : warnings)
        s += std::string(w.note ? "note: " : "warning: ") + w.message + "\n";
    return s;
}

std::string channelMapText(const std::vector<ChannelMap> &maps,
                           const std::vector<std::string> &paths)
{
    std::string s;
    for (const ChannelMap &m : maps) {
        s += "channel map of board \"" + m.board + "\" (";
        if (m.channels)
            s += std::to_string(*m.channels) + (*m.channels == 1 ? " channel" : " channels");
        else
            s += "its channel count is not known";
        s += "):\n";
        for (const ChannelDrivers &d : m.driven) {
            char head[32];
            std::snprintf(head, sizeof head, "  %6lld  ", d.channel);
            std::string users;
            std::size_t last = paths.size();
            for (std::size_t b : d.blocks) {
                if (b == last)
                    continue;  // one block driving a channel twice is named once
                users += (users.empty() ? "" : ", ") + paths[b];
                last = b;
            }
            s += head + users + (d.blocks.size() > 1 ? "   CONFLICT" : "") + "\n";
        }
        if (m.channels) {
            std::string free;
            for (const auto &[first, last] : m.free)
                free += (free.empty() ? "" : ", ") + std::to_string(first) +
                        (last > first ? "-" + std::to_string(last) : "");
            s += "    free  " + (free.empty() ? std::string("none") : free) + "\n";
        }
        if (!m.outside.empty()) {
            std::string list;
            for (const ForeignChannel &f : m.outside)
                list += (list.empty() ? "" : ", ") + number(f.value) + " (" + paths[f.block] + ")";
            s += "  not on the board: " + list + "\n";
        }
    }
    return s;
}

const char *warningKindName(ModelWarning::Kind kind)
{
    switch (kind) {
    case ModelWarning::Kind::ChannelConflict: return "channel_conflict";
    case ModelWarning::Kind::BoardOvercommitted: return "board_overcommitted";
    case ModelWarning::Kind::SampleTimesDiffer: return "sample_times_differ";
    }
    return "?";
}

}  // namespace mervaxo::bench
