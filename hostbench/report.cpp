// The human report and the code-generation record, both written from the trace.
#include "hostbench/report.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "host/protocol.h"
#include "host/simstruc.h"
#include "hostbench/dialog.hpp"
#include "hostbench/expr.hpp"
#include "hostbench/files.hpp"
#include "hostbench/model_checks.hpp"
#include "hostbench/json_text.hpp"

namespace mervaxo::bench {

namespace {

// A number as the trace writes it and a person reads it: plainly, NaN and
// Inf as written.
std::string number(double x) { return numberText(x); }

// Zero-based dialog indices as a user counts them: "parameter 5 (Channels)".
std::string parameterList(const std::vector<int> &indices,
                          std::string (*shown)(int) = dialogParameter)
{
    std::string s;
    for (int i : indices)
        s += (s.empty() ? "" : ", ") + shown(i);
    return s;
}

// Bits 0 to 31 of a word that are set: "1, 3, 4, 12 and 13".
std::string bitList(unsigned long long word)
{
    std::vector<std::string> bits;
    for (int b = 0; b < 32; ++b)
        if ((word >> b) & 1ULL)
            bits.push_back(std::to_string(b));
    if (bits.empty())
        return "none";
    std::string s;
    for (std::size_t k = 0; k < bits.size(); ++k)
        s += (k == 0 ? "" : k + 1 == bits.size() ? " and " : ", ") + bits[k];
    return s;
}

const char *typeName(int id)
{
    const char *name = mvxDataTypeName(id & SS_DTYPE_ID_MASK);
    return name != nullptr ? name : "type?";
}

// Up to kReportListed entries, then how many more: "[1 2+3i ... (5 more)]".
std::string list(const std::vector<std::string> &entries, std::size_t total)
{
    return shortList(entries, total, kReportListed);
}

std::string list(const std::vector<std::string> &entries) { return list(entries, entries.size()); }

std::string complexNumber(double re, double im)
{
    return number(re) + (im < 0 ? "" : "+") + number(im) + "i";
}

// Numbers read from the host's memory, of `total` (the record may keep only
// the first few); `readable` is the caller's to check. Only the entries
// shown are written.
std::string list(const record::Numbers &n, std::size_t total)
{
    std::vector<std::string> entries;
    for (std::size_t k = 0; k < n.real.size() && k < kReportListed; ++k)
        entries.push_back(n.complex ? complexNumber(n.real[k], n.imag[k]) : number(n.real[k]));
    // A record that kept more than the report shows kept the first of all.
    return list(entries, n.real.size() > kReportListed ? std::max(total, n.real.size())
                                                       : n.real.size());
}

std::string list(const record::Numbers &n) { return list(n, n.real.size()); }

std::size_t elementCount(const std::vector<mvxDim> &dims)
{
    std::size_t n = 1;
    for (mvxDim d : dims)
        n *= d > 0 ? static_cast<std::size_t>(d) : 0;
    return n;
}

std::string plural(long long n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Entry i of a sizes vector as a count or a word; 0 for what is none (a
// missing entry, NaN, a value no 64-bit integer holds).
long long entryOf(const std::vector<double> &sizes, std::size_t i)
{
    if (i >= sizes.size())
        return 0;
    const double d = sizes[i];
    if (!(d > -9223372036854775808.0 && d < 9223372036854775808.0))
        return 0;
    return static_cast<long long>(d);
}

std::string sizesSummary(const Shared<std::vector<double>> &returned)
{
    if (!returned)
        return "no sizes returned";
    const std::vector<double> &sizes = *returned;
    if (sizes.size() != SS_SIZES_COUNT)
        return "sizes vector of " + std::to_string(sizes.size()) + " entries (expected " +
               std::to_string(SS_SIZES_COUNT) + ")";
    const auto optionWord = static_cast<unsigned long long>(entryOf(sizes, SS_SIZES_OPTIONS)) &
                            0xFFFFFFFFULL;
    char options[96];
    std::snprintf(options, sizeof options, "0x%llX (bits %s)", optionWord,
                  bitList(optionWord).c_str());
    // The flags word: bit 0 the dimensions-method bit, bit 1 ports
    // registered, bits 2 to 5 the vector mode.
    const long long flagWord = entryOf(sizes, SS_SIZES_FLAGS);
    const auto flagBits = static_cast<unsigned long long>(flagWord) & 0xFFFFFFFFULL;
    std::string flags = std::to_string(flagWord) + " (vector mode " +
                        std::to_string((flagBits & SS_FLAG_VECTOR_MODE_MASK) >>
                                       SS_FLAG_VECTOR_MODE_SHIFT);
    if (flagBits & SS_FLAG_PORTS_REGISTERED)
        flags += ", ports registered";
    if (flagBits & SS_FLAG_DIMS_METHOD)
        flags += ", dimensions-method bit";
    const unsigned long long known =
        SS_FLAG_DIMS_METHOD | SS_FLAG_PORTS_REGISTERED | SS_FLAG_VECTOR_MODE_MASK;
    if (flagBits & ~known)
        flags += ", other bits " + bitList(flagBits & ~known);
    flags += ")";
    return "sizes: " +
           plural(entryOf(sizes, SS_SIZES_NUM_INPUT_PORTS), "input port", "input ports") + ", " +
           plural(entryOf(sizes, SS_SIZES_NUM_OUTPUT_PORTS), "output port", "output ports") +
           ", " +
           plural(entryOf(sizes, SS_SIZES_NUM_SAMPLE_TIMES), "sample time", "sample times") +
           ", " +
           plural(entryOf(sizes, SS_SIZES_NUM_SFCN_PARAMS), "dialog parameter",
                  "dialog parameters") +
           " expected, options " + options + ", flags " + flags;
}

// `typed`: the dialog parameters' texts as the user typed them, tunes
// included, so far.
std::string runTimeSummary(const std::vector<record::RunTimeParamView> &params,
                           const std::vector<std::string> &typed)
{
    if (params.empty())
        return "run-time parameters: none registered";
    std::string s = "run-time parameters: ";
    for (std::size_t k = 0; k < params.size(); ++k) {
        const record::RunTimeParamView::Head &p = *params[k].head;
        s += (k > 0 ? ", " : "") + p.name;
        // Named after its one dialog parameter: "Channels (parameter 5)".
        if (p.dialog.size() == 1 && p.name == dialogParameterName(p.dialog[0]))
            s += " (parameter " + std::to_string(p.dialog[0] + 1) + ")";
        else if (!p.dialog.empty())
            s += " from " + parameterList(p.dialog);
        s += ": " + recordText(params[k]);
        // The channel list: the indices the block hands on, beside what was typed.
        const bool channels = isChannelsRecord(p);
        if (channels && static_cast<std::size_t>(kChannelsParam) < typed.size())
            s += " (channels typed " + typed[kChannelsParam] + ")";
        if (!p.dimsNote.empty())
            s += " (dimensions: " + p.dimsNote + ")";
    }
    return s;
}

// A pair's value could not be read: the trace's null.
bool noValue(const record::WrittenPair &p)
{
    return p.missing || (mvxPairValueOf(p.type) != MVX_PAIR_TEXT &&
                         mvxPairValueOf(p.type) != MVX_PAIR_TEXTS && !p.numbers.readable);
}

std::string pairValue(const record::WrittenPair &p)
{
    switch (mvxPairValueOf(p.type)) {
    case MVX_PAIR_TEXT: return "\"" + p.text + "\"";
    case MVX_PAIR_TEXTS: return list(p.texts);
    default:
        if (p.numbers.real.size() == 1 && mvxPairIsScalar(p.type))
            return p.numbers.complex ? complexNumber(p.numbers.real[0], p.numbers.imag[0])
                                     : number(p.numbers.real[0]);
        return list(p.numbers);
    }
}

std::string pairSummary(const record::WrittenPair &p)
{
    if (noValue(p))
        return p.name + " (no value" + (p.note.empty() ? "" : ": " + p.note) + ")";
    return p.name + " " + pairValue(p) + (p.note.empty() ? "" : " (" + p.note + ")");
}

std::string rtwSummary(const std::vector<record::WrittenPair> &pairs)
{
    std::string accepted, refused;
    for (const record::WrittenPair &p : pairs) {
        std::string &to = p.accepted ? accepted : refused;
        to += (to.empty() ? "" : ", ") + pairSummary(p);
    }
    std::string s = "code generation: " + (accepted.empty() ? "no pairs written" : accepted);
    if (!refused.empty())
        s += "; refused by the host: " + refused;
    return s;
}

// The dialog parameters a call tuned, in the order the trace lists them.
std::vector<std::pair<int, std::string>> tunesOf(const CallTrace &c)
{
    const std::map<int, std::string> &tune = c.more().tune;
    std::vector<std::pair<int, std::string>> tunes(tune.begin(), tune.end());
    std::sort(tunes.begin(), tunes.end(), [](const auto &a, const auto &b) {
        return std::to_string(a.first) < std::to_string(b.first);
    });
    return tunes;
}

// The detail of one call: what it changed that the host can see.
std::string detail(const CallTrace &c, bool stopped, const std::vector<std::string> &typed)
{
    std::vector<std::string> parts;
    const CallExtras &more = c.more();
    if (!more.tune.empty()) {
        std::string t = "tuned";
        std::size_t k = 0;
        for (const auto &[index, text] : tunesOf(c))
            t += std::string(k++ > 0 ? "," : "") + " " + dialogParameterWithKey(index) + " to " +
                 text;
        parts.push_back(t);
    }
    if (!more.tunedNotTunable.empty())
        parts.push_back("not tunable, tuned anyway (a simulator would refuse): " +
                        parameterList(more.tunedNotTunable, dialogParameterWithKey));
    if (more.hostNote)
        parts.push_back("host: " + *more.hostNote);
    if (c.hasSizes)
        parts.push_back(sizesSummary(c.sizes));
    if (c.hasSampleTime)
        parts.push_back(c.sampleTime ? "sample time " + number(c.sampleTime->first) +
                                           ", offset " + number(c.sampleTime->second)
                                     : "no sample time set");
    if (c.runTimeParams)
        parts.push_back(runTimeSummary(*c.runTimeParams, typed));
    if (c.pairs)
        parts.push_back(rtwSummary(*c.pairs));
    for (const std::string &r : more.hostRefusals)
        parts.push_back("the host refused: " + r);
    if (c.cleanup)
        parts.push_back(stopped ? "run after the stop, so the block can release what it holds"
                                : "run after the last call, as a simulation ends, so the block "
                                  "can release what it holds");
    std::string s;
    for (const std::string &p : parts)
        s += (s.empty() ? "" : "; ") + p;
    return s;
}

std::string blockSummary(const BlockTrace &block)
{
    const record::BlockView &b = block.state();
    std::ostringstream s;
    s << "block '" << lineSafe(block.path) << "': ";
    if (b.sampleTime)
        s << "sample time " << number(b.sampleTime->first) << " (offset "
          << number(b.sampleTime->second) << ")";
    else
        s << "no sample time set";
    // Each attribute word against its parameter: nonzero is tunable.
    std::string tunable, fixed;
    for (std::size_t k = 0; k < b.tunable.size(); ++k) {
        std::string &to = b.tunable[k] != 0 ? tunable : fixed;
        to += (to.empty() ? "" : ", ") + dialogParameter(static_cast<int>(k));
    }
    if (b.tunable.empty())
        s << "; no parameters";
    else
        s << "; tunable: " << (tunable.empty() ? "none" : tunable)
          << "; not tunable: " << (fixed.empty() ? "none" : fixed);
    s << "; " << plural(static_cast<long long>(b.inputPorts.size()), "input port", "input ports");
    for (std::size_t k = 0; k < b.inputPorts.size(); ++k) {
        const record::InputPortView &p = b.inputPorts[k];
        s << (k == 0 ? " (" : ", ") << "width " << p.width;
        if (p.contiguous)
            s << " contiguous";
        if (p.feedthrough)
            s << " feedthrough";
        if (p.reusable)
            s << " reusable";
        if (k + 1 == b.inputPorts.size())
            s << ")";
    }
    s << "; " << plural(static_cast<long long>(b.outputPortWidths.size()), "output port",
                        "output ports");
    s << "; " << plural(static_cast<long long>(b.methods.size()), "method installed",
                        "methods installed");
    return s.str();
}

std::string auditSummary(const std::optional<record::AuditFigures> &audit)
{
    if (!audit)
        return "audit: the host keeps none\n";
    const auto count = [](std::size_t n) { return static_cast<long long>(n); };
    std::ostringstream s;
    s << "audit: " << plural(count(audit->arraysLeaked), "array leaked", "arrays leaked") << ", "
      << plural(count(audit->persistentOutstanding), "persistent block outstanding",
                "persistent blocks outstanding")
      << ", "
      << plural(count(audit->hostArraysDestroyed), "host array destroyed",
                "host arrays destroyed")
      << ", " << plural(count(audit->badFrees), "bad free", "bad frees") << "\n";
    for (std::size_t k = 0; k < audit->events.size(); ++k) {
        if (k == kReportEntries) {
            s << "  ... and " << audit->events.size() - k
              << " more (the --json trace lists them all)\n";
            break;
        }
        const record::AuditEvent &e = audit->events[k];
        s << "  " << e.rule << ": " << e.detail << (e.call.empty() ? "" : " [" + e.call + "]")
          << "\n";
    }
    return s.str();
}

// A number as a code-generation record writes it.
std::string rtwNumber(double x)
{
    if (std::isnan(x))
        return "rtNaN";
    if (std::isinf(x))
        return x > 0 ? "rtInf" : "rtMinusInf";
    return numberText(x);
}

std::string quoted(const std::string &text)
{
    std::string s = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            s += '\\';
            s += c;
        } else if (c == '\n') {
            s += "\\n";
        } else if (c == '\t') {
            s += "\\t";
        } else if (c == '\r') {
            s += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            // Three octal digits: unlike \x, the escape ends there whatever follows.
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", byte);
            s += octal;
        } else {
            s += c;
        }
    }
    return s + "\"";
}

std::string rtwValue(const record::WrittenPair &pair)
{
    const int type = pair.type;
    if (type == SSWRITE_VALUE_QSTR)
        return quoted(pair.text);
    if (type == SSWRITE_VALUE_STR)
        return pair.text;
    if (noValue(pair))
        return "[]";
    if (type == SSWRITE_VALUE_VECT_STR) {
        std::string s = "[";
        for (std::size_t k = 0; k < pair.texts.size(); ++k)
            s += (k > 0 ? ", " : "") + quoted(pair.texts[k]);
        return s + "]";
    }
    const record::Numbers &n = pair.numbers;
    const auto element = [&n](std::size_t k) {
        if (!n.complex)
            return rtwNumber(n.real[k]);
        return rtwNumber(n.real[k]) + (n.imag[k] < 0 ? "" : "+") + rtwNumber(n.imag[k]) + "i";
    };
    if (mvxPairIsScalar(type) && n.real.size() == 1)
        return element(0);
    const long long rows = pair.rows;
    const long long cols = pair.cols;
    std::string s = "[";
    if (mvxPairIsMatrix(type) && rows > 0 && cols > 0 &&
        static_cast<long long>(n.real.size()) == rows * cols) {
        // Column-major data, written row by row.
        for (long long r = 0; r < rows; ++r) {
            if (r > 0)
                s += "; ";
            for (long long c = 0; c < cols; ++c)
                s += (c > 0 ? ", " : "") + element(static_cast<std::size_t>(c * rows + r));
        }
    } else {
        for (std::size_t k = 0; k < n.real.size(); ++k)
            s += (k > 0 ? ", " : "") + element(k);
    }
    return s + "]";
}

}  // namespace

std::string callName(const CallLabel &label)
{
    if (const std::string *text = label.text())
        return *text;
    if (label.none())
        return "none";
    const char *method = mvxMethodFlagName(mvxMethodFlag(label.flag()));
    return labelText(label) + " " + (method != nullptr ? method : "(no method)");
}

bool isChannelsRecord(const record::RunTimeParamView::Head &head)
{
    return head.dialog.size() == 1 && head.dialog[0] == kChannelsParam && head.type == SS_INT32;
}

std::string recordText(const record::RunTimeParamView &view)
{
    const record::RunTimeParamView::Head &p = *view.head;
    std::string dims;
    for (mvxDim d : p.dims)
        dims += (dims.empty() ? "" : "x") + std::to_string(d);
    std::string s = std::string(typeName(p.type)) + (p.complex ? " complex " : " ") + dims + " ";
    if (!view.data->readable)
        return s + "(no data" + (view.data->note.empty() ? "" : ": " + view.data->note) + ")";
    return s + (isChannelsRecord(p) ? "zero-based indices " : "") +
           list(*view.data, elementCount(p.dims));
}

namespace {

using Variables = std::vector<std::pair<std::string, std::string>>;

// A dialog value as typed and, when it is a workspace variable's name, what
// that variable holds as written, followed through variables that are
// another's name: "board = 'lab_board/pci'". `own`: the block's variables,
// over the scenario's.
std::string typedWithValue(const std::string &text, const Variables &own, const Variables &scenario)
{
    const auto definition = [&](const std::string &name) -> const std::string * {
        for (const Variables *vars : {&own, &scenario})
            for (const auto &[n, value] : *vars)
                if (n == name)
                    return &value;
        return nullptr;
    };
    const auto trimmed = [](const std::string &s) {
        const auto first = s.find_first_not_of(" \t");
        return first == std::string::npos ? std::string()
                                          : s.substr(first, s.find_last_not_of(" \t") - first + 1);
    };
    std::string name = trimmed(text);
    const std::string *value = nullptr;
    // Each variable may name only the ones before it: the chain ends.
    for (std::size_t step = 0; step <= own.size() + scenario.size() && isVariableName(name);
         ++step) {
        const std::string *next = definition(name);
        if (next == nullptr)
            break;
        value = next;
        name = trimmed(*next);
    }
    return value == nullptr ? text : text + " = " + *value;
}

// The dialog as typed and one line per call of one block's run (a one-block
// trace, or one block of a model); counts the calls that left an error.
void runLines(std::ostream &out, const std::vector<std::string> &parameters,
              const Variables &own, const Variables &scenario,
              const CallList &calls, bool stopped, std::size_t &errors)
{
    out << "dialog:";
    if (parameters.empty())
        out << " no parameters";
    for (std::size_t k = 0; k < parameters.size(); ++k)
        out << (k == 0 ? " " : "; ") << dialogParameter(static_cast<int>(k)) << " "
            << typedWithValue(parameters[k], own, scenario);
    out << "\n";
    std::size_t width = 9;
    for (const CallTrace &c : calls)
        width = std::max(width, callName(c.label).size());
    const std::string indent(width + 15, ' ');  // where the detail starts
    const std::vector<CallLine> lines = callLines(parameters, calls, stopped);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const CallLine &line = lines[k];
        const CallTrace &c = calls[k];
        const std::string &d = line.detail;
        std::string name = line.name;
        name.resize(width, ' ');
        char head[32];
        std::snprintf(head, sizeof head, "%4zu  ", k + 1);
        out << head << name << " " << line.outcome;
        if (c.error || !d.empty())
            out << std::string(8 - std::min<std::size_t>(std::strlen(line.outcome), 7), ' ');
        if (c.error) {
            out << lineSafe(*c.error);
            if (c.more().explanation)
                out << "\n" << indent << "that is: " << lineSafe(*c.more().explanation);
            if (!d.empty())
                out << "\n" << indent << d;
            ++errors;
        } else {
            out << d;
        }
        out << "\n";
    }
    if (calls.empty())
        out << "  (no calls)\n";
}

void breachLine(std::ostream &out, const Trace &trace)
{
    if (trace.audit && !trace.breaches.empty()) {
        const record::AuditEvent &b = trace.breaches.front();
        out << "result: the module broke "
            << plural(static_cast<long long>(trace.breaches.size()), "rule", "rules")
            << " of the host; the first: " << b.rule << " in " << b.call << ": " << b.detail
            << "\n";
    }
}

// "; 2 warnings" when the trace has some, and what --strict made of them:
// the exit status is 1 for them alone when no call left an error and the
// module broke no rule.
std::string warnedText(const Trace &trace)
{
    const std::size_t warnings = warningCount(trace);
    if (warnings == 0)
        return "";
    const bool strictMadeIt =
        trace.status == 1 && !firstError(trace) && (!trace.audit || trace.breaches.empty());
    return "; " + plural(static_cast<long long>(warnings), "warning", "warnings") +
           (strictMadeIt ? " (exit status 1: --strict counts warnings)" : "");
}

// The result line, and the rules broken.
void resultLines(std::ostream &out, const Trace &trace, std::size_t errors,
                 const std::vector<std::string> &paths)
{
    const std::string warned = warnedText(trace);
    if (const auto first = firstError(trace)) {
        const CallTrace &c = callAt(trace, *first);
        out << "result: " << plural(static_cast<long long>(errors), "call", "calls")
            << " left an error" << warned << "; the first is ";
        if (trace.model())
            out << "block '" << paths[first->block] << "' ";
        out << "call " << first->index + 1 << " (" << callName(c.label)
            << "): " << lineSafe(*c.error) << "\n";
    } else {
        out << "result: no call left an error" << warned << "\n";
    }
    breachLine(out, trace);
}

// A report's first line: the scenario and the module, each name kept to
// the line (a file name may hold a newline).
std::string header(const std::string &source, const std::string &module)
{
    return "mervaxo-host: " + lineSafe(source) + " (module " + lineSafe(module) + ")\n";
}

std::string modelReport(const Trace &trace, const std::string &source, const std::string &module)
{
    std::ostringstream out;
    out << header(source, module);
    const std::vector<BlockRun> &blocks = trace.blocks;
    out << "model: " << plural(static_cast<long long>(blocks.size()), "block", "blocks")
        << " on one loaded module, each call made on every block before the next\n";
    std::size_t errors = 0;
    std::vector<std::string> paths;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        paths.push_back(lineSafe(blocks[b].block.path));
        out << "block " << b + 1 << " of " << blocks.size() << " '" << paths.back() << "'\n";
        runLines(out, blocks[b].parameters, blocks[b].variables, trace.variables, blocks[b].calls,
                 trace.stoppedAfter.has_value(),
                 errors);
        out << blockSummary(blocks[b].block) << "\n";
    }
    if (trace.stoppedAfter) {
        const std::size_t b = trace.stoppedBlock.value_or(0);
        out << "the model stopped after the call that left an error on '"
            << (b < paths.size() ? paths[b] : std::string()) << "' (/calls/"
            << *trace.stoppedAfter << "; keep_going is false)\n";
    }
    out << warningsText(trace.checks.warnings);
    out << channelMapText(trace.checks.maps, paths);
    out << auditSummary(trace.audit);
    resultLines(out, trace, errors, paths);
    return out.str();
}

void rtwBlock(std::ostream &out, const CallList &calls, const std::string &path)
{
    const std::vector<record::WrittenPair> *pairs = nullptr;
    for (const CallTrace &c : calls)
        if (c.pairs)
            pairs = &*c.pairs;
    out << "Block {\n";
    out << "  Type \"S-Function\"\n";
    out << "  Name " << quoted(path) << "\n";
    out << "  SFcnParamSettings {\n";
    if (pairs != nullptr)
        for (const record::WrittenPair &p : *pairs)
            if (p.accepted)
                out << "    " << p.name << " " << rtwValue(p) << "\n";
    out << "  }\n";
    out << "}\n";
}

}  // namespace

std::vector<CallLine> callLines(const std::vector<std::string> &parameters,
                                const CallList &calls, bool stopped)
{
    // The dialog as typed, then as tuned call by call.
    std::vector<std::string> typed = parameters;
    std::vector<CallLine> lines;
    lines.reserve(calls.size());
    for (const CallTrace &c : calls) {
        for (const auto &[index, text] : c.more().tune)
            if (index >= 0 && static_cast<std::size_t>(index) < typed.size())
                typed[static_cast<std::size_t>(index)] = text;
        lines.push_back(CallLine{callName(c.label),
                                 !c.error ? "ok" : c.hostRefused ? "REFUSED" : "ERROR",
                                 detail(c, stopped, typed)});
    }
    return lines;
}

std::string humanReport(const Trace &trace, const std::string &source, const std::string &module)
{
    if (trace.model())
        return modelReport(trace, source, module);
    std::ostringstream out;
    out << header(source, module);
    std::size_t errors = 0;
    runLines(out, trace.parameters, {}, trace.variables, trace.calls,
             trace.stoppedAfter.has_value(), errors);
    if (trace.stoppedAfter)
        out << "the run stopped after the call that left an error (keep_going is false)\n";
    out << blockSummary(trace.block) << "\n";
    out << warningsText(trace.checks.warnings);
    out << auditSummary(trace.audit);
    resultLines(out, trace, errors, {});
    return out.str();
}

std::vector<BlockAtAGlance> blocksAtAGlance(const Trace &trace, std::size_t *errors)
{
    // Each block's calls, its path and its facts.
    struct Row {
        const CallList *calls;
        std::string path;
    };
    std::vector<Row> rows;
    if (trace.model())
        for (const BlockRun &b : trace.blocks)
            rows.push_back({&b.calls, b.block.path});
    else
        rows.push_back({&trace.calls, trace.block.path});
    std::vector<BlockAtAGlance> out;
    for (std::size_t b = 0; b < rows.size(); ++b) {
        const BlockFacts *facts =
            b < trace.checks.facts.size() ? &trace.checks.facts[b] : nullptr;
        std::string outcome = "ok", first;
        for (std::size_t k = 0; k < rows[b].calls->size(); ++k) {
            const CallTrace &c = (*rows[b].calls)[k];
            if (!c.error)
                continue;
            if (errors != nullptr)
                ++*errors;
            if (!first.empty())
                continue;
            outcome = c.hostRefused ? "REFUSED" : "ERROR";
            first = "call " + std::to_string(k + 1) + " (" + callName(c.label) + "): " + *c.error;
        }
        out.push_back({rows[b].path, facts && facts->board ? *facts->board : "none",
                       facts && facts->channels ? runsText(*facts->channels, kReportEntries)
                                                : "none registered",
                       outcome, first});
    }
    return out;
}

std::string summaryReport(const Trace &trace, const std::string &source,
                          const std::string &module)
{
    std::ostringstream out;
    out << header(source, module);
    std::vector<std::array<std::string, 5>> table;
    table.push_back({"block", "board", "channels", "outcome", "first error"});
    std::vector<std::string> paths;
    std::size_t errors = 0;
    for (BlockAtAGlance &b : blocksAtAGlance(trace, &errors)) {
        paths.push_back(lineSafe(b.path));
        table.push_back({paths.back(), lineSafe(b.board), std::move(b.channels),
                         std::move(b.outcome), lineSafe(b.firstError)});
    }
    std::array<std::size_t, 5> width{};
    for (const auto &row : table)
        for (std::size_t c = 0; c < row.size(); ++c)
            width[c] = std::max(width[c], row[c].size());
    for (const auto &row : table) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c)
            line += "  " + row[c] + std::string(width[c] - row[c].size(), ' ');
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out << line << "\n";
    }
    out << warningsText(trace.checks.warnings);
    resultLines(out, trace, errors, paths);
    return out.str();
}

std::string rtwRecord(const Trace &trace)
{
    std::ostringstream out;
    if (trace.model())
        for (const BlockRun &b : trace.blocks)
            rtwBlock(out, b.calls, b.block.path);
    else
        rtwBlock(out, trace.calls, trace.block.path);
    return out.str();
}

}  // namespace mervaxo::bench
