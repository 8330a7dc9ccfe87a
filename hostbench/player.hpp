// Plays a scenario: the host's side of a block's life, call by call, and the
// trace of what the host saw, as typed records and in its JSON form.
#pragma once

#include <nlohmann/json.hpp>

#include "hostbench/play_record.hpp"

namespace mervaxo::bench {

struct PlayResult : PlayRecord {
    nlohmann::json trace;   // the trace in its JSON form (null unless PlayOptions::json)
};

// Reads every expression of the scenario and of the catalogue first (a bad
// one throws ScenarioError and no call is made), then plays the calls. A
// model's blocks are played on the one module `entry` belongs to, each call
// on every block it is made on before the next call.
inline PlayResult play(const Scenario &scenario, const Catalogue &boards, HostServices &host,
                       MexEntry entry, const PlayOptions &options = {})
{
    PlayResult result{playRecord(scenario, boards, host, entry, options), nullptr};
    if (options.json)
        result.trace = traceJson(result.record);
    return result;
}

// Plays the calls with the scenario's expressions read already; the values
// are destroyed when the play ends.
inline PlayResult play(const Scenario &scenario, ScenarioValues &values, HostServices &host,
                       MexEntry entry, const PlayOptions &options = {})
{
    PlayResult result{playRecord(scenario, values, host, entry, options), nullptr};
    if (options.json)
        result.trace = traceJson(result.record);
    return result;
}

}  // namespace mervaxo::bench
