// The HTML page and the channel map's CSV, written from the trace.
#include "hostbench/page.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string_view>

#include "hostbench/junit.hpp"
#include "hostbench/report.hpp"

namespace mervaxo::bench {

namespace {

// A run longer than this is drawn as one wide cell; shorter ones a cell a
// channel.
constexpr long long kChannelsDrawn = 64;

// Texts from the scenario and the module as HTML text and attribute
// values: markup escaped, bytes that are not UTF-8 replaced.
std::string esc(const std::string &text) { return xmlEscape(text); }

// The blocks of a trace as the page shows them.
struct BlockOf {
    // These point into the trace and copy nothing, so the trace has to outlive the list that
    // blocksOf returns.
    const std::string *path;
    const std::vector<std::string> *parameters;
    const CallList *calls;
};

// A block's position in this list is its number throughout the page: drivers, warnings and colours
// refer to blocks by it. A trace that is not a model's gives exactly one entry, built from its own
// block, parameters and calls, so the callers need no second case.
std::vector<BlockOf> blocksOf(const Trace &t)
{
    std::vector<BlockOf> out;
    if (t.model())
        for (const BlockRun &b : t.blocks)
            out.push_back({&b.block.path, &b.parameters, &b.calls});
    else
        out.push_back({&t.block.path, &t.parameters, &t.calls});
    return out;
}

// Block b's colour: ten that tell apart well, then hues a golden angle apart.
std::string colour(std::size_t b)
{
    static const char *const palette[] = {"#8ecae6", "#ffb703", "#90be6d", "#f4a261",
                                          "#cdb4db", "#a8dadc", "#ffd6a5", "#b5e48c",
                                          "#bde0fe", "#e9c46a"};
    constexpr std::size_t n = sizeof palette / sizeof palette[0];
    // The fixed colours serve blocks 0 to 9; block 10 is the first with a computed hue.
    if (b < n)
        return palette[b];
    // Integer arithmetic keeps the hue a whole number of degrees from 0 to 359. Block 10 gives 10
    // * 137508 / 1000 = 1375, and 1375 % 360 = 295; block 11 gives 1512 % 360 = 72. The same block
    // number therefore gets the same colour in the table, the grid and the legend.
    char text[48];
    std::snprintf(text, sizeof text, "hsl(%.0f, 60%%, 75%%)",
                  static_cast<double>((b * 137508ULL / 1000ULL) % 360ULL));
    return text;
}

// Both ends are inclusive: 3 and 3 give "3", 3 and 7 give "3-7".
std::string runText(long long first, long long last)
{
    return first == last ? std::to_string(first)
                         : std::to_string(first) + "-" + std::to_string(last);
}

std::string runText(const GridRun &r) { return runText(r.first, r.last); }

// The blocks that drive a range, ascending.
std::vector<std::size_t> driverBlocks(const ChannelRange &r)
{
    // The order is that of r.drivers, nothing is sorted here. Runs are later compared by these
    // lists, so two ranges with the same blocks in another order would not be joined.
    std::vector<std::size_t> blocks;
    for (const ChannelDriver &d : r.drivers)
        blocks.push_back(d.block);
    return blocks;
}

// A note on one block (no board of its own) that names channels of a block
// on this board.
bool notesRun(const Warning &w, const ChannelMap &m)
{
    // Warnings that name a board are matched by boardSection through that name. The test for
    // channels also lets gridRuns dereference w.channels without a check of its own.
    if (w.board || !w.channels)
        return false;
    return std::any_of(w.blocks.begin(), w.blocks.end(), [&](std::size_t b) {
        return std::find(m.blocks.begin(), m.blocks.end(), b) != m.blocks.end();
    });
}

// A number beyond the list gives "?" instead of reading past its end. The fallback is static
// because the function returns a reference, which must stay valid after the return.
const std::string &pathOf(const std::vector<BlockOf> &of, std::size_t b)
{
    static const std::string unknown = "?";
    return b < of.size() ? *of[b].path : unknown;
}

// The paths are joined raw. The callers escape the finished text for the place it goes to, with
// esc for HTML and csvField for the CSV.
std::string pathList(const std::vector<std::size_t> &blocks, const std::vector<BlockOf> &of,
                     const char *separator)
{
    std::string s;
    for (std::size_t b : blocks)
        s += (s.empty() ? "" : separator) + pathOf(of, b);
    return s;
}

// The class names here are tied to the code below: "free" and "conflict" are words from
// gridStateName, "wide" and "noted" are added by cell, and the status classes end in the exit
// status. A name changed on one side only loses its styling.
const char *kStyle = R"(
body { font-family: sans-serif; margin: 1.5em; color: #1a1a1a; background: #fff; }
h1 { font-size: 1.5em; } h2 { font-size: 1.25em; margin-top: 1.8em; }
h3 { font-size: 1.05em; } h4 { font-size: 1em; margin: 1em 0 .4em; }
table { border-collapse: collapse; margin: .4em 0; }
th, td { border: 1px solid #ccc; padding: .2em .5em; text-align: left; vertical-align: top; }
th { background: #f2f2f2; }
code { font-family: monospace; }
.status-0 { color: #1b6e20; } .status-1 { color: #b00020; } .status-2 { color: #8a5a00; }
.grid { display: flex; flex-wrap: wrap; gap: 3px; max-width: 64em; }
.ch { display: inline-flex; align-items: center; justify-content: center; min-width: 2.8em;
      height: 2.6em; padding: 0 .2em; border: 1px solid #555; border-radius: 3px;
      font-size: .85em; box-sizing: border-box; }
.ch.wide { min-width: 7em; }
.ch.free { background: #fff; border: 1px dashed #999; color: #777; }
.ch.conflict { border: 3px solid #c00000; font-weight: bold; }
.swatch { display: inline-block; width: 1em; height: 1em; border: 1px solid #555;
          vertical-align: middle; margin-right: .3em; }
.swatch.free { border-style: dashed; background: #fff; }
.swatch.conflict { border: 2px solid #c00000; }
.ch.noted, .swatch.noted { box-shadow: inset 0 -5px 0 #5b2a86; }
.legend span.item { margin-right: 1.2em; white-space: nowrap; }
.warning { color: #b00020; } .note { color: #555; }
table.calls td:nth-child(2) { white-space: nowrap; }
div.detail { font-size: .85em; color: #333; }
)";

// Draws either the whole run as one wide cell or a single channel of it. With wide set, channel is
// ignored and the ends come from the run; otherwise both ends are that channel. The data
// attributes repeat what the colours show, for scripts that read the page.
void cell(std::ostringstream &out, const GridRun &r, const std::vector<BlockOf> &of,
          long long channel, bool wide)
{
    const char *state = gridStateName(r.state);
    const long long first = wide ? r.first : channel;
    const long long last = wide ? r.last : channel;
    out << "<span class=\"ch " << state << (wide ? " wide" : "") << (r.noted ? " noted" : "")
        << "\" data-first=\"" << first << "\" data-last=\"" << last << "\" data-state=\""
        << state << "\" data-noted=\"" << (r.noted ? 1 : 0) << "\" data-blocks=\"";
    // The block numbers, separated by spaces, are the same as in the data-block attributes of the
    // tables, so a cell can be matched with its rows there.
    for (std::size_t k = 0; k < r.blocks.size(); ++k)
        out << (k ? " " : "") << r.blocks[k];
    out << "\"";
    // A free run has no blocks, so front() may be called only in the two other states. A conflict
    // is striped in the colours of its first two blocks; with a single block listed both stripes
    // take that block's colour.
    if (r.state == GridRun::State::Driven)
        out << " style=\"background: " << colour(r.blocks.front()) << "\"";
    else if (r.state == GridRun::State::Conflict)
        out << " style=\"background: repeating-linear-gradient(45deg, " << colour(r.blocks.front())
            << " 0 5px, " << colour(r.blocks.size() > 1 ? r.blocks[1] : r.blocks.front())
            << " 5px 10px)\"";
    // The tooltip is put together unescaped and escaped once as a whole when written. For a wide
    // noted conflict it reads like "channels 0-99: conflict: a, b (see the notes)".
    const std::string where = wide ? "channels " + runText(r) : "channel " + std::to_string(channel);
    const std::string who = r.state == GridRun::State::Free
                                ? std::string("free")
                                : (r.state == GridRun::State::Conflict ? "conflict: " : "") +
                                      pathList(r.blocks, of, ", ");
    out << " title=\"" << esc(where + ": " + who + (r.noted ? " (see the notes)" : "")) << "\">"
        << (wide ? std::to_string(first) + "&#8211;" + std::to_string(last) : std::to_string(channel))
        << "</span>";
}

// Writes one board: its heading, the grid of cells, the legend, the ranges that lie off the board,
// and the notes that concern it. The warnings passed in are those of the whole trace; the ones for
// this board are picked out here.
void boardSection(std::ostringstream &out, const ChannelMap &m, const std::vector<BlockOf> &of,
                  const std::vector<Warning> &warnings)
{
    out << "<div class=\"board\" data-board=\"" << esc(m.board) << "\" data-channels=\""
        << (m.channels ? std::to_string(*m.channels) : std::string("unknown")) << "\">\n";
    out << "<h4>board &quot;" << esc(m.board) << "&quot;: "
        << (m.channels ? std::to_string(*m.channels) + (*m.channels == 1 ? " channel" : " channels")
                       : std::string("its channel count is not known"))
        << "</h4>\n<div class=\"grid\">";
    // Kept in a variable because the legend below looks through the same runs to decide which
    // marks it has to explain.
    const std::vector<GridRun> runs = gridRuns(m, warnings);
    for (const GridRun &r : runs) {
        // The ends are inclusive, hence the + 1: channels 0 to 63 make 64 cells, 0 to 64 make one
        // wide cell.
        if (r.last - r.first + 1 > kChannelsDrawn)
            cell(out, r, of, r.first, true);
        else
            for (long long c = r.first; c <= r.last; ++c)
                cell(out, r, of, c, false);
    }
    out << "</div>\n<p class=\"legend\">";
    for (std::size_t b : m.blocks)
        out << "<span class=\"item\"><span class=\"swatch\" style=\"background: " << colour(b)
            << "\"></span>" << esc(pathOf(of, b)) << "</span>";
    // Conflict and noted get a legend entry only when some run on this board shows them.
    if (std::any_of(runs.begin(), runs.end(),
                    [](const GridRun &r) { return r.state == GridRun::State::Conflict; }))
        out << "<span class=\"item\"><span class=\"swatch conflict\"></span>conflict</span>";
    // This entry depends on the channel count being known, not on whether a free run was drawn.
    if (m.channels)
        out << "<span class=\"item\"><span class=\"swatch free\"></span>free</span>";
    if (std::any_of(runs.begin(), runs.end(), [](const GridRun &r) { return r.noted; }))
        out << "<span class=\"item\"><span class=\"swatch noted\"></span>noted</span>";
    out << "</p>\n";
    // These ranges are not part of the runs that gridRuns returns, so this line is where the
    // board's section shows them.
    if (!m.outside.empty()) {
        out << "<p class=\"outside warning\">not on the board: ";
        for (std::size_t k = 0; k < m.outside.size(); ++k)
            out << (k ? ", " : "") << runText(m.outside[k].first, m.outside[k].last) << " ("
                << esc(pathList(driverBlocks(m.outside[k]), of, ", ")) << ")";
        out << "</p>\n";
    }
    std::string notes;
    // The two tests pick different warnings: the first needs a board name equal to this one, while
    // notesRun refuses a warning that names a board. An empty w.board compares unequal to any
    // name.
    for (const Warning &w : warnings)
        if (w.board == m.board || notesRun(w, m))
            notes += std::string("<li class=\"") + (w.note ? "note" : "warning") + "\">" +
                     (w.note ? "note: " : "warning: ") + esc(w.message) + "</li>\n";
    if (!notes.empty())
        out << "<ul class=\"notes\">\n" << notes << "</ul>\n";
    out << "</div>\n";
}

// The id counts from 1 and has to agree with the links that HtmlPage::text writes in its summary
// table.
void scenarioSection(std::ostringstream &out, const PageScenario &s, std::size_t index)
{
    out << "<section class=\"scenario\" id=\"scenario-" << index + 1 << "\" data-file=\""
        << esc(s.file) << "\" data-status=\"" << s.status << "\">\n";
    out << "<h2>" << esc(s.file) << " <span class=\"status-" << s.status << "\">(exit status "
        << s.status << ")</span></h2>\n";
    out << "<p class=\"result\">" << esc(s.result) << "</p>\n";
    // Without a trace the section consists of the heading and the result. It has to be closed
    // here, since the rest of the function reads the trace.
    if (s.trace == nullptr) {
        out << "</section>\n";
        return;
    }
    const Trace &t = *s.trace;
    const std::vector<BlockOf> of = blocksOf(t);

    // The blocks at a glance, as --summary shows them.
    out << "<h3>Blocks</h3>\n<table class=\"blocks\">\n<tr><th></th><th>block</th><th>board</th>"
           "<th>channels</th><th>outcome</th><th>first error</th></tr>\n";
    // The swatch takes its colour from the position in this list, so the list must be in the same
    // order as blocksOf for the table to agree with the grid.
    const std::vector<BlockAtAGlance> glance = blocksAtAGlance(t);
    for (std::size_t b = 0; b < glance.size(); ++b) {
        const BlockAtAGlance &g = glance[b];
        out << "<tr data-block=\"" << b << "\"><td><span class=\"swatch\" style=\"background: "
            << colour(b) << "\"></span></td><td>" << esc(g.path) << "</td><td>" << esc(g.board)
            << "</td><td>" << esc(g.channels) << "</td><td class=\""
            << (g.firstError.empty() ? "status-0" : "status-1") << "\">" << esc(g.outcome)
            << "</td><td>" << esc(g.firstError) << "</td></tr>\n";
    }
    out << "</table>\n";

    out << "<h3>Channels</h3>\n";
    if (t.checks.maps.empty())
        out << "<p>No block names a board.</p>\n";
    // Passes the full list of warnings; boardSection chooses from it.
    for (const ChannelMap &m : t.checks.maps)
        boardSection(out, m, of, t.checks.warnings);

    out << "<h3>Calls</h3>\n";
    for (std::size_t b = 0; b < of.size(); ++b) {
        out << "<h4>" << esc(*of[b].path) << "</h4>\n<table class=\"calls\" data-block=\"" << b
            << "\">\n<tr><th>#</th><th>call</th><th>outcome</th><th>message</th></tr>\n";
        const CallList &calls = *of[b].calls;
        // Line k describes call k: the loop reads both lists at the same index, so callLines must
        // not return more lines than there are calls. It is also told whether the run was stopped.
        const std::vector<CallLine> lines =
            callLines(*of[b].parameters, calls, t.stoppedAfter.has_value());
        for (std::size_t k = 0; k < lines.size(); ++k) {
            const CallTrace &c = calls[k];
            out << "<tr><td>" << k + 1 << "</td><td>" << esc(lines[k].name) << "</td><td class=\""
                << (c.error ? "status-1" : "status-0") << "\">" << lines[k].outcome
                << "</td><td>";
            // The explanation is looked at only for a call with an error, and is written under the
            // message.
            if (c.error) {
                out << esc(*c.error);
                if (c.more().explanation)
                    out << "<br>that is: " << esc(*c.more().explanation);
            }
            if (!lines[k].detail.empty())
                out << "<div class=\"detail\">" << esc(lines[k].detail) << "</div>";
            out << "</td></tr>\n";
        }
        if (calls.empty())
            out << "<tr><td colspan=\"4\">no calls</td></tr>\n";
        out << "</table>\n";
    }

    out << "<h3>Warnings</h3>\n";
    // Lists the trace's warnings in full, so those shown under a board appear here again, next to
    // those that belong to no board.
    if (t.checks.warnings.empty())
        out << "<p class=\"warnings\">none</p>\n";
    else {
        out << "<ul class=\"warnings\">\n";
        for (const Warning &w : t.checks.warnings)
            out << "<li class=\"" << (w.note ? "note" : "warning") << "\" data-kind=\""
                << warningKindName(w.kind) << "\">" << (w.note ? "note: " : "warning: ")
                << esc(w.message) << "</li>\n";
        out << "</ul>\n";
    }
    out << "</section>\n";
}

// A CSV field, quoted when it holds a comma, a quote, a line break or
// spaces at either end. Board names and block paths are outside input, and
// a spreadsheet runs a cell that starts with = + - @ (or a tab or carriage
// return before one) as a formula: such a field is written as text, behind a
// single quote, as spreadsheets mark a text cell.
std::string csvField(const std::string &text)
{
    // Only the first character decides, and the empty text is tested first because front() needs
    // one.
    const bool formula =
        !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
    // A formula field is quoted even if it holds no comma or quote, as the single quote is added
    // along with the opening double quote.
    const bool quote = formula || text.find_first_of(",\"\r\n") != std::string::npos ||
                       (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote)
        return text;
    // A quote inside the field is doubled: a"b becomes "a""b", and =A1 becomes "'=A1".
    std::string s = formula ? "\"'" : "\"";
    for (char c : text)
        s += c == '"' ? std::string("\"\"") : std::string(1, c);
    return s + "\"";
}

}  // namespace

// The words serve as CSS classes, as data-state values and as the state column of the CSV, so
// changing one changes all three.
const char *gridStateName(GridRun::State state)
{
    switch (state) {
    case GridRun::State::Free: return "free";
    case GridRun::State::Driven: return "driven";
    case GridRun::State::Conflict: return "conflict";
    }
    // Reached only for a value outside the enumeration. With no default in the switch, compilers
    // can warn when a new state is not handled.
    return "?";
}

// Turns a board's map into runs of channels that look alike. Driven ranges are cut where notes
// begin and end, free runs are slotted in between, and add joins neighbours that came out equal.
// Both map.ranges and map.free must be ascending for the merge to give ascending runs.
std::vector<GridRun> gridRuns(const ChannelMap &map, const std::vector<Warning> &warnings)
{
    // The channels each block's notes name.
    std::map<std::size_t, std::vector<std::pair<long long, long long>>> noted;
    // A note that names several blocks is filed under each of them, with the same channels.
    for (const Warning &w : warnings)
        if (notesRun(w, map))
            for (std::size_t b : w.blocks)
                noted[b].push_back(*w.channels);

    std::vector<GridRun> runs;
    // Joins a run to the previous one when it follows without a gap and has the same state, blocks
    // and noted mark. Free 0-3 and free 4-7 become 0-7. This also undoes cuts that made no
    // difference, such as one between two adjoining notes.
    const auto add = [&runs](GridRun r) {
        if (!runs.empty()) {
            GridRun &prev = runs.back();
            if (prev.last + 1 == r.first && prev.state == r.state && prev.blocks == r.blocks &&
                prev.noted == r.noted) {
                prev.last = r.last;
                return;
            }
        }
        runs.push_back(std::move(r));
    };
    // A driven range, split where its blocks' notes begin and end.
    const auto addDriven = [&](const ChannelRange &r) {
        // The template for the pieces: they share its state and blocks and differ in their ends
        // and in noted.
        const GridRun whole{r.first, r.last,
                            r.conflict() ? GridRun::State::Conflict : GridRun::State::Driven,
                            driverBlocks(r), false};
        // A block that lists a channel more than once marks the whole range as noted, even when no
        // note names it.
        const bool repeated = std::any_of(r.drivers.begin(), r.drivers.end(),
                                          [](const ChannelDriver &d) { return d.times > 1; });
        // The notes of this range's blocks, clipped to the range: for channels 0-9 a note on 8-12
        // counts as 8-9, and one on 12-15 is dropped. Without the clipping, cuts would fall
        // outside the range and make pieces it does not drive.
        std::vector<std::pair<long long, long long>> notes;
        for (std::size_t b : whole.blocks)
            if (const auto it = noted.find(b); it != noted.end())
                for (const auto &[first, last] : it->second)
                    if (first <= r.last && last >= r.first)
                        notes.emplace_back(std::max(first, r.first), std::min(last, r.last));
        // Each cut is the first channel of a piece, and the last cut is one past the range. Range
        // 0-9 with a note on 3-5 gives the cuts 0, 3, 6, 10 and so the pieces 0-2, 3-5 and 6-9, of
        // which the middle one is noted.
        std::vector<long long> cuts = {r.first, r.last + 1};
        for (const auto &[first, last] : notes) {
            cuts.push_back(first);
            cuts.push_back(last + 1);
        }
        std::sort(cuts.begin(), cuts.end());
        // Notes often share an end with each other or with the range. A cut left in twice would
        // make an empty piece whose last channel lies before its first.
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
            GridRun piece = whole;
            // The ends must be set before noted is worked out, as the test below reads them.
            piece.first = cuts[k];
            piece.last = cuts[k + 1] - 1;
            // Every end of a note is a cut, so a piece lies either wholly inside a note or wholly
            // outside it, and testing for containment is enough.
            piece.noted = repeated || std::any_of(notes.begin(), notes.end(), [&](const auto &n) {
                              return n.first <= piece.first && n.second >= piece.last;
                          });
            add(std::move(piece));
        }
    };
    // The free runs and the driven ranges, each list ascending, merged.
    std::size_t f = 0;
    // f carries on from range to range, so each free run is added once, before the first driven
    // range that starts after it.
    for (const ChannelRange &r : map.ranges) {
        for (; f < map.free.size() && map.free[f].first < r.first; ++f)
            add(GridRun{map.free[f].first, map.free[f].second, GridRun::State::Free, {}, false});
        addDriven(r);
    }
    // The free runs behind the last driven range, or all of them when nothing is driven.
    for (; f < map.free.size(); ++f)
        add(GridRun{map.free[f].first, map.free[f].second, GridRun::State::Free, {}, false});
    return runs;
}

// Writes one row for each run of channels, not for each channel, for example: main,0-3,a;
// b,conflict. The blocks are joined with semicolons so that the list alone does not force quotes.
// A free run has an empty blocks field.
std::string channelMapCsv(const Trace &trace)
{
    const std::vector<BlockOf> of = blocksOf(trace);
    std::string out = "board,channel,blocks,state\n";
    for (const ChannelMap &m : trace.checks.maps) {
        const std::string board = csvField(m.board);
        // The grid's runs, a channel listed more than once by its block not
        // set apart (the CSV has no notes).
        std::vector<GridRun> runs;
        // The empty list keeps notes from cutting the ranges, but a repeated channel still sets
        // noted, and that alone can keep equal neighbours apart. They are joined here without
        // looking at noted: 0-3 noted and 4-7 not, with the same state and blocks, become 0-7. The
        // returned vector lives until the loop ends, so its runs can be moved out.
        for (GridRun &r : gridRuns(m, {})) {
            if (!runs.empty() && runs.back().last + 1 == r.first &&
                runs.back().state == r.state && runs.back().blocks == r.blocks)
                runs.back().last = r.last;
            else
                runs.push_back(std::move(r));
        }
        for (const GridRun &r : runs)
            out += board + "," + runText(r) + "," + csvField(pathList(r.blocks, of, "; ")) + "," +
                   gridStateName(r.state) + "\n";
        // Ranges off the board follow the board's own rows, with a state text that gridStateName
        // does not have.
        for (const ChannelRange &r : m.outside)
            out += board + "," + runText(r.first, r.last) + "," +
                   csvField(pathList(driverBlocks(r), of, "; ")) + ",not on the board\n";
    }
    return out;
}

// The section is turned into text at once and only the file, status and result are kept for the
// summary, so the scenario's trace may be destroyed after this call.
void HtmlPage::add(const PageScenario &scenario)
{
    std::ostringstream out;
    // The number of rows so far is this scenario's index, so the row has to be added after the
    // section is written; the other way round the ids would be one ahead of the links.
    scenarioSection(out, scenario, rows_.size());
    sections_ += out.str();
    rows_.push_back({scenario.file, scenario.status, scenario.result});
}

// Builds the page from what add has gathered and changes nothing, so it can be called again after
// further scenarios. The worst status is the caller's figure, not worked out from the rows.
std::string HtmlPage::text(const std::string &module, int worst) const
{
    const std::vector<Row> &scenarios = rows_;
    std::ostringstream out;
    // The title is the file name for a single scenario and a count otherwise, so a page with none
    // says "0 scenarios".
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>mervaxo-host: "
        << (scenarios.size() == 1 ? esc(scenarios.front().file)
                                  : std::to_string(scenarios.size()) + " scenarios")
        << "</title>\n<style>" << kStyle << "</style>\n</head>\n<body>\n";
    out << "<h1>mervaxo-host</h1>\n<p>module <code>" << esc(module) << "</code>; exit status <span class=\"status-"
        << worst << "\" id=\"exit-status\">" << worst << "</span></p>\n";
    out << "<section id=\"summary\">\n<h2>Summary</h2>\n<table class=\"summary\">\n"
           "<tr><th>status</th><th>scenario</th><th>result</th></tr>\n";
    // Rows stand in the order of the add calls, which makes k + 1 the number in the id of the
    // matching section.
    for (std::size_t k = 0; k < scenarios.size(); ++k) {
        const Row &s = scenarios[k];
        out << "<tr><td class=\"status-" << s.status << "\">" << s.status
            << "</td><td><a href=\"#scenario-" << k + 1 << "\">" << esc(s.file)
            << "</a></td><td>" << esc(s.result) << "</td></tr>\n";
    }
    // The sections are finished HTML, their texts escaped when they were written; escaping them
    // again would show the markup as text.
    out << "</table>\n</section>\n" << sections_ << "</body>\n</html>\n";
    return out.str();
}

// For callers that hold all scenarios at once; using HtmlPage directly allows each trace to be
// dropped after it is added.
std::string htmlPage(const std::vector<PageScenario> &scenarios, const std::string &module,
                     int worst)
{
    HtmlPage page;
    for (const PageScenario &s : scenarios)
        page.add(s);
    return page.text(module, worst);
}

}  // namespace mervaxo::bench
