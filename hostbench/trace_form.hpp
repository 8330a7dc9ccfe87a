// The parts of the trace's JSON form that its stream writer (trace_writer.cpp)
// builds one at a time: within the bench's trace files only.
#pragma once

#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "hostbench/trace.hpp"

namespace mervaxo::bench::trace_form {

// A placeholder's kind, the one byte of its binary value; a list of numbers
// has none.
inline constexpr std::uint8_t kPlaceholderTrace = 1;  // a whole trace of DeferredLists::traces
inline constexpr std::uint8_t kPlaceholderLong = 2;   // the trace's "blocks" or "calls"

nlohmann::json placeholder(std::uint8_t kind, std::size_t index);

// One call's entry of "calls", and one block's entry of a model's "blocks".
nlohmann::json callEntry(const CallTrace &c, const TraceJsonOptions &options);
nlohmann::json blockRunJson(const BlockRun &run, const TraceJsonOptions &options);

// Everything of the trace's JSON form but its longest part, a model's
// "blocks" or a one-block trace's "calls", which stands as `longest`.
nlohmann::json traceHead(const Trace &t, nlohmann::json longest);

}  // namespace mervaxo::bench::trace_form
