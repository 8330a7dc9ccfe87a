// What the bench draws of a played run for people who would rather look
// than read: one self-contained HTML page (the summary, a grid of each
// board's channels, each block's calls, the warnings), and the channel map
// as CSV for spreadsheets. Both are written from the trace's typed records.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "hostbench/trace.hpp"

namespace mervaxo::bench {

// One played (or unplayable) scenario of the run.
struct PageScenario {
    std::string file;
    int status = 0;
    std::string result;            // the summary's one line
    const Trace *trace = nullptr;  // none: not played
};

// What the grid draws of a board: a run of its channels in one state,
// driven by the same blocks (indices into the trace's blocks, each once,
// ascending); `noted`: a note or warning on one of those blocks names the
// run's channels (a channel listed twice, one that was not whole).
struct GridRun {
    enum class State { Free, Driven, Conflict };
    long long first = 0;
    long long last = 0;
    State state = State::Free;
    std::vector<std::size_t> blocks;
    bool noted = false;
};

// "free", "driven", "conflict".
const char *gridStateName(GridRun::State state);

// A board's channels as the grid draws them, ascending: its map's ranges
// (a conflict where two blocks or more drive them) and, when the board's
// count is known, its free runs, each split where the notes begin or end.
std::vector<GridRun> gridRuns(const ChannelMap &map, const std::vector<Warning> &warnings);

// The page: the run's summary (one row per scenario), then for each
// scenario its blocks, its boards' grids, each block's calls and the
// warnings. Every text from the scenario (paths, board names, messages) is
// escaped; the page loads nothing from elsewhere. Built a scenario at a
// time, so that no scenario's trace need outlive its own part.
class HtmlPage {
public:
    void add(const PageScenario &scenario);
    // The whole page; `module` as the reports name it, `worst` the run's
    // exit status.
    std::string text(const std::string &module, int worst) const;

private:
    struct Row {
        std::string file;
        int status;
        std::string result;
    };
    std::vector<Row> rows_;
    std::string sections_;
};

// The page of these scenarios at once.
std::string htmlPage(const std::vector<PageScenario> &scenarios, const std::string &module,
                     int worst);

// The channel map as CSV with the header "board,channel,blocks,state": a
// row per run of channels ("1-3", or "4") that the same blocks drive (a
// conflict where two or more do), one per run of free channels, one per range that is no channel of its board
// (state "not on the board"); blocks named by their paths, separated by
// "; ".
std::string channelMapCsv(const Trace &trace);

}  // namespace mervaxo::bench
