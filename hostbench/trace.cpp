// The trace's JSON form built from its records (trace_writer.cpp writes it).
#include "hostbench/trace.hpp"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <variant>

#include "host/protocol.h"
#include "hostbench/json_util.hpp"
#include "hostbench/trace_form.hpp"

namespace mervaxo::bench {

using nlohmann::json;

namespace {

json elementJson(const record::Numbers &n, std::size_t k)
{
    if (n.complex)
        return json::array({jsonNumber(n.real[k]), jsonNumber(n.imag[k])});
    return jsonNumber(n.real[k]);
}

json numbersJson(const record::Numbers &n, const TraceJsonOptions &o)
{
    if (!n.readable)
        return nullptr;
    if (o.deferred != nullptr && !n.real.empty()) {
        o.deferred->numbers.push_back(&n);
        return json::binary({}, o.deferred->numbers.size() - 1);
    }
    json out = json::array();
    for (std::size_t k = 0; k < n.real.size(); ++k)
        out.push_back(elementJson(n, k));
    return out;
}

json pairValueJson(const record::WrittenPair &p, const TraceJsonOptions &o)
{
    if (p.missing)
        return nullptr;
    switch (mvxPairValueOf(p.type)) {
    case MVX_PAIR_TEXT: return p.text;
    case MVX_PAIR_TEXTS: return p.texts;
    default: return numbersJson(p.numbers, o);
    }
}

json pairJson(const record::WrittenPair &p, const TraceJsonOptions &o)
{
    json j{{"name", p.name}, {"type", p.type}, {"dtype", p.dataType},
           {"rows", p.rows}, {"cols", p.cols}, {"value", pairValueJson(p, o)}};
    if (!p.note.empty())
        j["value_note"] = p.note;
    return j;
}

json runTimeParamsJson(const std::vector<record::RunTimeParamView> &views,
                       const TraceJsonOptions &o)
{
    json list = json::array();
    for (const record::RunTimeParamView &v : views) {
        const record::RunTimeParamView::Head &h = *v.head;
        json entry{{"index", h.index},   {"name", h.name},     {"type", h.type},
                   {"complex", h.complex}, {"dims", h.dims},   {"dialog", h.dialog},
                   {"transformed", h.transformed}, {"data", numbersJson(*v.data, o)}};
        if (!v.data->note.empty())
            entry["data_note"] = v.data->note;
        if (!h.dimsNote.empty())
            entry["dims_note"] = h.dimsNote;
        list.push_back(std::move(entry));
    }
    return list;
}

json sampleTimeJson(const std::pair<double, double> *st)
{
    if (st == nullptr)
        return nullptr;
    return json::array({jsonNumber(st->first), jsonNumber(st->second)});
}

json sizesJson(const Shared<std::vector<double>> &sizes)
{
    if (!sizes)
        return nullptr;
    json out = json::array();
    for (double d : *sizes)
        out.push_back(jsonNumber(d));
    return out;
}

json callJson(const CallTrace &c, const TraceJsonOptions &o)
{
    json out{{"call", labelJson(c.label)}, {"error", c.error ? json(*c.error) : json(nullptr)}};
    if (c.hostRefused)
        out["host_refused"] = true;
    if (c.cleanup)
        out["cleanup"] = true;
    const CallExtras &more = c.more();
    if (more.hostNote)
        out["host_note"] = *more.hostNote;
    if (!more.tune.empty()) {
        json typed = json::object();
        for (const auto &[index, text] : more.tune)
            typed[std::to_string(index)] = text;
        out["tune"] = std::move(typed);
    }
    if (!more.tunedNotTunable.empty())
        out["tuned_not_tunable"] = more.tunedNotTunable;
    if (c.hasSizes)
        out["sizes"] = sizesJson(c.sizes);
    if (c.hasSampleTime)
        out["sample_time"] = sampleTimeJson(c.sampleTime ? &*c.sampleTime : nullptr);
    if (c.runTimeParams)
        out["run_time_params"] = runTimeParamsJson(*c.runTimeParams, o);
    if (c.pairs) {
        json accepted = json::array();
        json refused = json::array();
        for (const record::WrittenPair &p : *c.pairs)
            (p.accepted ? accepted : refused).push_back(pairJson(p, o));
        out["rtw"] = std::move(accepted);
        if (!refused.empty())
            out["rtw_refused"] = std::move(refused);
    }
    if (!more.hostRefusals.empty())
        out["host_refusals"] = more.hostRefusals;
    if (more.explanation)
        out["explanation"] = *more.explanation;
    return out;
}

json blockJson(const BlockTrace &block)
{
    const record::BlockView &b = block.state();
    json inputs = json::array();
    for (const record::InputPortView &p : b.inputPorts)
        inputs.push_back({{"width", p.width},
                          {"contiguous", p.contiguous},
                          {"feedthrough", p.feedthrough},
                          {"reusable", p.reusable}});
    json outputs = json::array();
    for (std::int32_t w : b.outputPortWidths)
        outputs.push_back({{"width", w}});
    return json{{"name", block.name},
                {"path", block.path},
                {"sample_time", sampleTimeJson(b.sampleTime ? &*b.sampleTime : nullptr)},
                {"tunable", b.tunable},
                {"input_ports", inputs},
                {"output_ports", outputs},
                {"methods", b.methods}};
}

json eventJson(const record::AuditEvent &e)
{
    return {{"rule", e.rule}, {"detail", e.detail}, {"call", e.call}};
}

json auditJson(const std::optional<record::AuditFigures> &a,
               const std::vector<record::AuditEvent> &breaches)
{
    if (!a)
        return nullptr;
    json events = json::array();
    for (const record::AuditEvent &e : a->events)
        events.push_back(eventJson(e));
    json broken = json::array();
    for (const record::AuditEvent &e : breaches)
        broken.push_back(eventJson(e));
    return json{{"arrays_leaked", a->arraysLeaked},
                {"persistent_outstanding", a->persistentOutstanding},
                {"host_arrays_destroyed", a->hostArraysDestroyed},
                {"bad_frees", a->badFrees},
                {"events", std::move(events)},
                {"breaches", std::move(broken)}};
}

json callsJson(const std::vector<CallTrace> &calls, const TraceJsonOptions &o)
{
    json out = json::array();
    for (const CallTrace &c : calls)
        out.push_back(callJson(c, o));
    return out;
}

}  // namespace

json labelJson(const CallLabel &label)
{
    return std::visit(
        [](const auto &v) -> json {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>)
                return nullptr;
            else
                return v;
        },
        label.value);
}

json warningsJson(const std::vector<Warning> &warnings)
{
    json out = json::array();
    for (const Warning &w : warnings) {
        json j{{"kind", warningKindName(w.kind)}, {"level", w.note ? "note" : "warning"}};
        if (w.board)
            j["board"] = *w.board;
        if (w.channels) {
            j["first"] = w.channels->first;
            j["last"] = w.channels->second;
        }
        j["blocks"] = w.blocks;
        if (w.call)
            j["call"] = *w.call;
        j["message"] = w.message;
        out.push_back(std::move(j));
    }
    return out;
}

namespace {

json rangesJson(const std::vector<ChannelRange> &ranges)
{
    json out = json::array();
    for (const ChannelRange &r : ranges) {
        json blocks = json::array();
        json times = json::array();
        for (const ChannelDriver &d : r.drivers) {
            blocks.push_back(d.block);
            times.push_back(d.times);
        }
        out.push_back(
            {{"first", r.first}, {"last", r.last}, {"blocks", blocks}, {"times", times}});
    }
    return out;
}

}  // namespace

json channelMapJson(const std::vector<ChannelMap> &maps)
{
    json out = json::array();
    for (const ChannelMap &m : maps) {
        json free = json::array();
        for (const auto &[first, last] : m.free)
            free.push_back(json::array({first, last}));
        out.push_back({{"board", m.board},
                       {"channels", m.channels ? json(*m.channels) : json(nullptr)},
                       {"blocks", m.blocks},
                       {"ranges", rangesJson(m.ranges)},
                       {"free", m.channels ? free : json(nullptr)},
                       {"outside", rangesJson(m.outside)},
                       {"uses", m.uses}});
    }
    return out;
}

std::optional<CallPlace> firstError(const Trace &t)
{
    if (t.model())
        return t.firstModelError;
    for (std::size_t k = 0; k < t.calls.size(); ++k)
        if (t.calls[k].error)
            return CallPlace{0, k};
    return std::nullopt;
}

const CallTrace &callAt(const Trace &t, CallPlace place)
{
    return t.model() ? t.blocks.at(place.block).calls.at(place.index) : t.calls.at(place.index);
}

std::size_t warningCount(const Trace &t)
{
    return static_cast<std::size_t>(std::count_if(t.checks.warnings.begin(),
                                                  t.checks.warnings.end(),
                                                  [](const Warning &w) { return !w.note; }));
}

namespace trace_form {

json callEntry(const CallTrace &c, const TraceJsonOptions &options) { return callJson(c, options); }

json placeholder(std::uint8_t kind, std::size_t index)
{
    return json::binary(std::vector<std::uint8_t>{kind}, index);
}

json blockRunJson(const BlockRun &run, const TraceJsonOptions &options)
{
    return json{{"path", run.block.path},
                {"parameters", run.parameters},
                {"calls", callsJson(run.calls, options)},
                {"block", blockJson(run.block)}};
}

json traceHead(const Trace &t, json longest)
{
    json first = nullptr;
    if (const auto place = firstError(t)) {
        const CallTrace &c = callAt(t, *place);
        first = json::object();
        if (t.model())
            first["block"] = place->block;
        first["index"] = place->index;
        first["call"] = labelJson(c.label);
        first["error"] = c.error ? json(*c.error) : json(nullptr);
    }
    json result{{"status", t.status}, {"first_error", std::move(first)}};
    json out{{"version", kTraceVersion}, {"audit", auditJson(t.audit, t.breaches)}};
    if (t.model()) {
        out["blocks"] = std::move(longest);
        out["warnings"] = warningsJson(t.checks.warnings);
        out["channel_map"] = channelMapJson(t.checks.maps);
        result["warnings"] = warningCount(t);
    } else {
        out["parameters"] = t.parameters;
        out["calls"] = std::move(longest);
        out["block"] = blockJson(t.block);
        // A block's notes, when it has some.
        if (!t.checks.warnings.empty()) {
            out["warnings"] = warningsJson(t.checks.warnings);
            result["warnings"] = warningCount(t);
        }
    }
    out["result"] = std::move(result);
    if (t.stoppedAfter)
        out["stopped_after"] = *t.stoppedAfter;
    if (t.stoppedBlock)
        out["stopped_block"] = *t.stoppedBlock;
    return out;
}

}  // namespace trace_form

using trace_form::blockRunJson;
using trace_form::kPlaceholderLong;
using trace_form::kPlaceholderTrace;
using trace_form::placeholder;
using trace_form::traceHead;

json traceJson(const Trace &t, const TraceJsonOptions &options)
{
    json longest = json::array();
    if (t.model())
        for (const BlockRun &run : t.blocks)
            longest.push_back(blockRunJson(run, options));
    else
        longest = callsJson(t.calls, options);
    return traceHead(t, std::move(longest));
}

json tracePlaceholder(const Trace &t, DeferredLists &deferred)
{
    deferred.traces.push_back(&t);
    return placeholder(kPlaceholderTrace, deferred.traces.size() - 1);
}

}  // namespace mervaxo::bench
