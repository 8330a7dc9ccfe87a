// Plays a scenario into the trace's typed records: the host's side of a
// block's life, call by call. player.hpp adds the trace's JSON form as JSON
// values; this header, as the player itself, sees no JSON library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/record/host_services.hpp"
#include "hostbench/dialog.hpp"
#include "hostbench/scenario.hpp"
#include "hostbench/scenario_values.hpp"
#include "hostbench/trace.hpp"

namespace mervaxo::bench {

// The bench plays on the host services of the record library.
using record::AuditEvent;
using record::AuditFigures;
using record::CallOutcome;
using record::HostFunctionBody;
using record::HostServices;
using record::makeEmbeddedServices;
using record::MexEntry;

struct PlayOptions {
    // A model's warnings make the trace's status 1, as a call error does.
    bool strict = false;
    // Of each run-time parameter record's data, the record keeps the first
    // `dataElements` (a reader that shows a few needs no more).
    std::size_t dataElements = SIZE_MAX;
    // Whether play() writes the trace's JSON form too.
    bool json = true;
};

// What a play leaves: the trace as typed records and what it says.
struct PlayRecord {
    Trace record;           // what the host saw, as typed records
    bool anyError = false;  // some call left an error
    bool rulesBroken = false;  // the module broke a rule of the host (audit breaches)
    std::size_t warnings = 0;  // a model's warnings across its blocks, notes not counted
};

// play() (player.hpp) without the trace's JSON form: PlayOptions::json is
// not looked at.
PlayRecord playRecord(const Scenario &scenario, const Catalogue &boards, HostServices &host,
                      MexEntry entry, const PlayOptions &options = {});
PlayRecord playRecord(const Scenario &scenario, ScenarioValues &values, HostServices &host,
                      MexEntry entry, const PlayOptions &options = {});

}  // namespace mervaxo::bench
