// What the bench writes for people: the report of a played scenario, and
// the code-generation record of the pairs the host's writer accepted. Both
// are written from the trace's typed records.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "hostbench/trace.hpp"

namespace mervaxo::bench {

// How many elements of a list of numbers the report shows; a longer list
// ends in " ... (N more)". A trace that keeps one more element than this of each
// run-time parameter's data gives the report of the whole trace.
inline constexpr std::size_t kReportListed = 12;

// A call as the reports name it: "init", "cmdline", or the flag as given
// with the method it calls ("117 mdlStart", "102 (no method)").
std::string callName(const CallLabel &label);

// A call of one block's run as the report shows it: its name, its outcome
// ("ok", "ERROR", "REFUSED") and what it changed that the host can see (its
// error and the explanation are the trace's own).
struct CallLine {
    std::string name;
    const char *outcome = "ok";
    std::string detail;
};

// One entry per call, the dialog as typed (`parameters`) followed through
// each call's tunes; `stopped`: the run stopped after an error.
std::vector<CallLine> callLines(const std::vector<std::string> &parameters,
                                const CallList &calls, bool stopped);

// One line per call (its outcome and what it changed), then the block, the
// warnings, the audit and the result. `source` names the scenario, `module`
// the module file.
std::string humanReport(const Trace &trace, const std::string &source,
                        const std::string &module);

// One block at a glance, as --summary shows it: its path, its board
// ("none"), the channels it registered in ranges ("none registered"), its
// outcome ("ok", "ERROR", "REFUSED") and its first error ("" for none).
struct BlockAtAGlance {
    std::string path;
    std::string board;
    std::string channels;
    std::string outcome;
    std::string firstError;
};

// Each block of the trace so; `errors`, when given, counts the calls of all
// that left an error.
std::vector<BlockAtAGlance> blocksAtAGlance(const Trace &trace, std::size_t *errors = nullptr);

// The same at a glance (--summary): one line per block (its path, board,
// the channels it registered as ranges, its outcome and first error), the
// warnings and the result.
std::string summaryReport(const Trace &trace, const std::string &source,
                          const std::string &module);

// Whether a run-time parameter record is the block's channel list: the
// int32 indices it makes of parameter Channels.
bool isChannelsRecord(const record::RunTimeParamView::Head &head);

// A run-time parameter record's type, dimensions and data as the report
// shows them: "int32 1x3 zero-based indices [0 1 2]".
std::string recordText(const record::RunTimeParamView &view);

// The block's entry of a code-generation record, with the pairs that the
// last code-generation call (flag 119) wrote:
//   Block {
//     Type "S-Function"
//     Name "mervaxo_bench/Other Output"
//     SFcnParamSettings {
//       DrvName "lab_board/pci"
//       DrvAddress 768
//       DrvOptions [1, 2]
//     }
//   }
std::string rtwRecord(const Trace &trace);

}  // namespace mervaxo::bench
