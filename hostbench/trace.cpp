// The trace's JSON form, the one place it is written: each record's members
// in the order of their names (the order of a JSON object's keys), written
// straight from the typed records with JsonText. What reads the form as JSON
// values (the Octave bench, the tests) reads this text back.
#include "hostbench/trace.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <type_traits>
#include <variant>

#include <nlohmann/json.hpp>

#include "host/protocol.h"
#include "hostbench/json_text.hpp"

namespace mervaxo::bench {

using nlohmann::json;

namespace {

// dump(2)'s layout.
constexpr int kIndent = 2;

class TraceWriter {
public:
    explicit TraceWriter(JsonText &out) : w_(out) {}

    void trace(const Trace &t)
    {
        w_.beginObject();
        w_.key<"audit">();
        audit(t.audit, t.breaches);
        if (t.model()) {
            w_.key<"blocks">();
            w_.beginArray();
            for (const BlockRun &run : t.blocks)
                blockRun(run);
            w_.endArray();
            w_.key<"channel_map">();
            channelMap(t.checks.maps);
        } else {
            w_.key<"block">();
            block(t.block);
            w_.key<"calls">();
            calls(t.calls);
            w_.key<"parameters">();
            w_.texts(t.parameters);
        }
        w_.key<"result">();
        result(t);
        if (t.stoppedAfter) {
            w_.key<"stopped_after">();
            w_.whole(*t.stoppedAfter);
        }
        if (t.stoppedBlock) {
            w_.key<"stopped_block">();
            w_.whole(*t.stoppedBlock);
        }
        w_.key<"version">();
        w_.whole(kTraceVersion);
        // A model's checks; a block's notes, when it has some.
        if (t.model() || !t.checks.warnings.empty()) {
            w_.key<"warnings">();
            warnings(t.checks.warnings);
        }
        w_.endObject();
    }

    void label(const CallLabel &l)
    {
        std::visit(
            [&](const auto &v) {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, std::monostate>)
                    w_.null();
                else if constexpr (std::is_same_v<V, std::string>)
                    w_.text(v);
                else if constexpr (std::is_same_v<V, double>) {
                    // JSON has no NaN or infinity: null, as the library writes them.
                    if (std::isfinite(v))
                        w_.real(v);
                    else
                        w_.null();
                } else
                    w_.whole(v);
            },
            l.value);
    }

    void warnings(const std::vector<Warning> &list)
    {
        w_.beginArray();
        for (const Warning &m : list) {
            w_.beginObject();
            w_.key<"blocks">();
            w_.wholes(m.blocks);
            if (m.board) {
                w_.key<"board">();
                w_.text(*m.board);
            }
            if (m.call) {
                w_.key<"call">();
                w_.whole(*m.call);
            }
            if (m.channels) {
                w_.key<"first">();
                w_.whole(m.channels->first);
            }
            w_.key<"kind">();
            w_.text(warningKindName(m.kind));
            if (m.channels) {
                w_.key<"last">();
                w_.whole(m.channels->second);
            }
            w_.key<"level">();
            w_.text(m.note ? "note" : "warning");
            w_.key<"message">();
            w_.text(m.message);
            w_.endObject();
        }
        w_.endArray();
    }

    void channelMap(const std::vector<ChannelMap> &maps)
    {
        w_.beginArray();
        for (const ChannelMap &m : maps) {
            w_.beginObject();
            w_.key<"blocks">();
            w_.wholes(m.blocks);
            w_.key<"board">();
            w_.text(m.board);
            w_.key<"channels">();
            if (m.channels)
                w_.whole(*m.channels);
            else
                w_.null();
            w_.key<"free">();
            if (m.channels) {
                w_.beginArray();
                for (const auto &[first, last] : m.free) {
                    w_.beginArray();
                    w_.whole(first);
                    w_.whole(last);
                    w_.endArray();
                }
                w_.endArray();
            } else {
                w_.null();
            }
            w_.key<"outside">();
            ranges(m.outside);
            w_.key<"ranges">();
            ranges(m.ranges);
            w_.key<"uses">();
            w_.whole(m.uses);
            w_.endObject();
        }
        w_.endArray();
    }

private:
    // A value's text as last written, and the records it was written from.
    struct Memo {
        const void *first = nullptr;
        const void *second = nullptr;
        std::size_t depth = 0;
        std::string text;
    };

    // A value that the blocks of a model hold once (their shared records):
    // written as its text was at the last writing of the same records at
    // the same depth, else by `write`, its text kept for the next. The
    // trace does not change while it is written, so records that are alive
    // together are told apart by their addresses.
    // A record that no other block holds (`shared` false) is written without
    // keeping its text.
    template <class Write>
    void remembered(Memo &memo, const void *first, const void *second, Write write,
                    bool shared = true)
    {
        const std::size_t depth = w_.depth();
        if (memo.first == first && memo.second == second && memo.depth == depth) {
            w_.verbatim(memo.text);
            return;
        }
        if (!shared) {
            write();
            return;
        }
        w_.separate();
        const std::size_t from = w_.position();
        write();
        if (const std::optional<std::string_view> text = w_.writtenSince(from)) {
            memo.first = first;
            memo.second = second;
            memo.depth = depth;
            memo.text.assign(*text);
        } else {
            memo.first = nullptr;  // handed on in the middle: written anew the next time
        }
    }

    void ranges(const std::vector<ChannelRange> &list)
    {
        w_.beginArray();
        for (const ChannelRange &r : list) {
            w_.beginObject();
            w_.key<"blocks">();
            w_.beginArray();
            for (const ChannelDriver &d : r.drivers)
                w_.whole(d.block);
            w_.endArray();
            w_.key<"first">();
            w_.whole(r.first);
            w_.key<"last">();
            w_.whole(r.last);
            w_.key<"times">();
            w_.beginArray();
            for (const ChannelDriver &d : r.drivers)
                w_.whole(d.times);
            w_.endArray();
            w_.endObject();
        }
        w_.endArray();
    }

    void numbers(const record::Numbers &n)
    {
        if (!n.readable) {
            w_.null();
            return;
        }
        if (!n.complex) {
            w_.numbers(n.real.data(), n.real.size());
            return;
        }
        w_.beginArray();
        for (std::size_t k = 0; k < n.real.size(); ++k) {
            w_.beginArray();
            w_.number(n.real[k]);
            w_.number(n.imag[k]);
            w_.endArray();
        }
        w_.endArray();
    }

    void pair(const record::WrittenPair &p)
    {
        w_.beginObject();
        w_.key<"cols">();
        w_.whole(p.cols);
        w_.key<"dtype">();
        w_.whole(p.dataType);
        w_.key<"name">();
        w_.text(p.name);
        w_.key<"rows">();
        w_.whole(p.rows);
        w_.key<"type">();
        w_.whole(p.type);
        w_.key<"value">();
        if (p.missing)
            w_.null();
        else
            switch (mvxPairValueOf(p.type)) {
            case MVX_PAIR_TEXT: w_.text(p.text); break;
            case MVX_PAIR_TEXTS: w_.texts(p.texts); break;
            default: numbers(p.numbers);
            }
        if (!p.note.empty()) {
            w_.key<"value_note">();
            w_.text(p.note);
        }
        w_.endObject();
    }

    void runTimeParams(const std::vector<record::RunTimeParamView> &views)
    {
        w_.beginArray();
        if (paramMemos_.size() < views.size())
            paramMemos_.resize(views.size());
        for (std::size_t k = 0; k < views.size(); ++k) {
            const record::RunTimeParamView &v = views[k];
            remembered(paramMemos_[k], v.head.get(), v.data.get(), [&] { runTimeParam(v); },
                       v.data.use_count() > 1);
        }
        w_.endArray();
    }

    void runTimeParam(const record::RunTimeParamView &v)
    {
        const record::RunTimeParamView::Head &h = *v.head;
        w_.beginObject();
        w_.key<"complex">();
        w_.boolean(h.complex);
        w_.key<"data">();
        numbers(*v.data);
        if (!v.data->note.empty()) {
            w_.key<"data_note">();
            w_.text(v.data->note);
        }
        w_.key<"dialog">();
        w_.wholes(h.dialog);
        w_.key<"dims">();
        w_.wholes(h.dims);
        if (!h.dimsNote.empty()) {
            w_.key<"dims_note">();
            w_.text(h.dimsNote);
        }
        w_.key<"index">();
        w_.whole(h.index);
        w_.key<"name">();
        w_.text(h.name);
        w_.key<"transformed">();
        w_.whole(h.transformed);
        w_.key<"type">();
        w_.whole(h.type);
        w_.endObject();
    }

    void sampleTime(const std::pair<double, double> *st)
    {
        if (st == nullptr) {
            w_.null();
            return;
        }
        w_.beginArray();
        w_.number(st->first);
        w_.number(st->second);
        w_.endArray();
    }

    void error(const Boxed<std::string> &e)
    {
        if (e)
            w_.text(*e);
        else
            w_.null();
    }

    void call(const CallTrace &c)
    {
        const CallExtras &more = c.more();
        w_.beginObject();
        w_.key<"call">();
        label(c.label);
        if (c.cleanup) {
            w_.key<"cleanup">();
            w_.boolean(true);
        }
        w_.key<"error">();
        error(c.error);
        if (more.explanation) {
            w_.key<"explanation">();
            w_.text(*more.explanation);
        }
        if (more.hostNote) {
            w_.key<"host_note">();
            w_.text(*more.hostNote);
        }
        if (!more.hostRefusals.empty()) {
            w_.key<"host_refusals">();
            w_.texts(more.hostRefusals);
        }
        if (c.hostRefused) {
            w_.key<"host_refused">();
            w_.boolean(true);
        }
        if (c.pairs) {
            const std::vector<record::WrittenPair> *list = &*c.pairs;
            w_.key<"rtw">();
            remembered(accepted_, list, nullptr, [&] { pairs(*list, true); });
            if (std::any_of(list->begin(), list->end(),
                            [](const record::WrittenPair &p) { return !p.accepted; })) {
                w_.key<"rtw_refused">();
                remembered(refused_, list, nullptr, [&] { pairs(*list, false); });
            }
        }
        if (c.runTimeParams) {
            w_.key<"run_time_params">();
            runTimeParams(*c.runTimeParams);
        }
        if (c.hasSampleTime) {
            w_.key<"sample_time">();
            sampleTime(c.sampleTime ? &*c.sampleTime : nullptr);
        }
        if (c.hasSizes) {
            w_.key<"sizes">();
            if (c.sizes) {
                const std::vector<double> *sizes = &*c.sizes;
                remembered(sizes_, sizes, nullptr,
                           [&] { w_.numbers(sizes->data(), sizes->size()); });
            } else
                w_.null();
        }
        if (!more.tune.empty()) {
            // By the names JSON orders them by: "10" before "2".
            std::vector<std::pair<std::string, const std::string *>> typed;
            for (const auto &[index, text] : more.tune)
                typed.emplace_back(std::to_string(index), &text);
            std::sort(typed.begin(), typed.end());
            w_.key<"tune">();
            w_.beginObject();
            for (const auto &[name, text] : typed) {
                w_.key(name);
                w_.text(*text);
            }
            w_.endObject();
        }
        if (!more.tunedNotTunable.empty()) {
            w_.key<"tuned_not_tunable">();
            w_.wholes(more.tunedNotTunable);
        }
        w_.endObject();
    }

    void pairs(const std::vector<record::WrittenPair> &list, bool accepted)
    {
        w_.beginArray();
        for (const record::WrittenPair &p : list)
            if (p.accepted == accepted)
                pair(p);
        w_.endArray();
    }

    void calls(const CallList &list)
    {
        w_.beginArray();
        if (callMemos_.size() < list.size())
            callMemos_.resize(list.size());
        for (std::size_t k = 0; k < list.size(); ++k) {
            const CallTrace &c = list[k];
            remembered(callMemos_[k], &c, nullptr, [&] { call(c); }, list.shared(k));
        }
        w_.endArray();
    }

    void block(const BlockTrace &bt)
    {
        const record::BlockView &b = bt.state();
        w_.beginObject();
        w_.key<"input_ports">();
        remembered(view_[0], &b, nullptr, [&] { inputPorts(b); });
        w_.key<"methods">();
        remembered(view_[1], &b, nullptr, [&] { w_.texts(b.methods); });
        w_.key<"name">();
        w_.text(bt.name);
        w_.key<"output_ports">();
        remembered(view_[2], &b, nullptr, [&] { outputPorts(b); });
        w_.key<"path">();
        w_.text(bt.path);
        w_.key<"sample_time">();
        remembered(view_[3], &b, nullptr,
                   [&] { sampleTime(b.sampleTime ? &*b.sampleTime : nullptr); });
        w_.key<"tunable">();
        remembered(view_[4], &b, nullptr, [&] { w_.wholes(b.tunable); });
        w_.endObject();
    }

    void inputPorts(const record::BlockView &b)
    {
        w_.beginArray();
        for (const record::InputPortView &p : b.inputPorts) {
            w_.beginObject();
            w_.key<"contiguous">();
            w_.boolean(p.contiguous);
            w_.key<"feedthrough">();
            w_.boolean(p.feedthrough);
            w_.key<"reusable">();
            w_.boolean(p.reusable);
            w_.key<"width">();
            w_.whole(p.width);
            w_.endObject();
        }
        w_.endArray();
    }

    void outputPorts(const record::BlockView &b)
    {
        w_.beginArray();
        for (std::int32_t width : b.outputPortWidths) {
            w_.beginObject();
            w_.key<"width">();
            w_.whole(width);
            w_.endObject();
        }
        w_.endArray();
    }

    void blockRun(const BlockRun &run)
    {
        w_.beginObject();
        w_.key<"block">();
        block(run.block);
        w_.key<"calls">();
        calls(run.calls);
        w_.key<"parameters">();
        w_.texts(run.parameters);
        w_.key<"path">();
        w_.text(run.block.path);
        w_.endObject();
    }

    void events(const std::vector<record::AuditEvent> &list)
    {
        w_.beginArray();
        for (const record::AuditEvent &e : list) {
            w_.beginObject();
            w_.key<"call">();
            w_.text(e.call);
            w_.key<"detail">();
            w_.text(e.detail);
            w_.key<"rule">();
            w_.text(e.rule);
            w_.endObject();
        }
        w_.endArray();
    }

    void audit(const std::optional<record::AuditFigures> &a,
               const std::vector<record::AuditEvent> &breaches)
    {
        if (!a) {
            w_.null();
            return;
        }
        w_.beginObject();
        w_.key<"arrays_leaked">();
        w_.whole(a->arraysLeaked);
        w_.key<"bad_frees">();
        w_.whole(a->badFrees);
        w_.key<"breaches">();
        events(breaches);
        w_.key<"events">();
        events(a->events);
        w_.key<"host_arrays_destroyed">();
        w_.whole(a->hostArraysDestroyed);
        w_.key<"persistent_outstanding">();
        w_.whole(a->persistentOutstanding);
        w_.endObject();
    }

    void result(const Trace &t)
    {
        w_.beginObject();
        w_.key<"first_error">();
        if (const auto place = firstError(t)) {
            const CallTrace &c = callAt(t, *place);
            w_.beginObject();
            if (t.model()) {
                w_.key<"block">();
                w_.whole(place->block);
            }
            w_.key<"call">();
            label(c.label);
            w_.key<"error">();
            error(c.error);
            w_.key<"index">();
            w_.whole(place->index);
            w_.endObject();
        } else {
            w_.null();
        }
        w_.key<"status">();
        w_.whole(t.status);
        if (t.model() || !t.checks.warnings.empty()) {
            w_.key<"warnings">();
            w_.whole(warningCount(t));
        }
        w_.endObject();
    }

    JsonText &w_;
    // The values that a model's blocks share, as last written: the block
    // record's five, each call by its place in a block's calls, a call's
    // sizes and pairs, each run-time parameter record by its place in the
    // list.
    Memo view_[5];
    std::vector<Memo> callMemos_;
    Memo sizes_;
    Memo accepted_;
    Memo refused_;
    std::vector<Memo> paramMemos_;
};

// What `write` writes with a TraceWriter, read back as JSON values.
template <class Write>
json readBack(Write write)
{
    std::string text;
    {
        JsonText out(text, -1);
        TraceWriter w(out);
        write(w);
    }
    return json::parse(text);
}

}  // namespace

std::string labelText(const CallLabel &label)
{
    std::string text;
    {
        JsonText out(text, -1);
        TraceWriter(out).label(label);
    }
    return text;
}

json labelJson(const CallLabel &label)
{
    return readBack([&](TraceWriter &w) { w.label(label); });
}

json warningsJson(const std::vector<Warning> &warnings)
{
    return readBack([&](TraceWriter &w) { w.warnings(warnings); });
}

json channelMapJson(const std::vector<ChannelMap> &maps)
{
    return readBack([&](TraceWriter &w) { w.channelMap(maps); });
}

json traceJson(const Trace &t)
{
    return readBack([&](TraceWriter &w) { w.trace(t); });
}

void writeTrace(std::ostream &out, const Trace &t)
{
    JsonText text(out, kIndent);
    TraceWriter(text).trace(t);
}

ScenarioTracesWriter::ScenarioTracesWriter(std::ostream &out)
    : text_(std::make_unique<JsonText>(out, kIndent))
{
}

ScenarioTracesWriter::~ScenarioTracesWriter() = default;

// The document's members in the order of their names: "scenarios",
// "status", "version".
void ScenarioTracesWriter::begin()
{
    if (begun_)
        return;
    begun_ = true;
    text_->beginObject();
    text_->key<"scenarios">();
    text_->beginArray();
}

void ScenarioTracesWriter::add(const ScenarioTrace &p)
{
    begin();
    JsonText &text = *text_;
    text.beginObject();
    if (p.trace == nullptr) {
        text.key<"error">();
        text.text(p.error);
    }
    text.key<"file">();
    text.text(p.file);
    text.key<"status">();
    text.whole(p.status);
    if (p.trace != nullptr) {
        text.key<"trace">();
        TraceWriter(text).trace(*p.trace);
    }
    text.endObject();
    text.flush();
}

void ScenarioTracesWriter::finish(int worst)
{
    begin();
    JsonText &text = *text_;
    text.endArray();
    text.key<"status">();
    text.whole(worst);
    text.key<"version">();
    text.whole(kTraceVersion);
    text.endObject();
    text.flush();
}

namespace {

// Each call of `calls` as an entry of its own.
template <class Calls>
std::vector<std::shared_ptr<CallTrace>> ownEntries(const Calls &calls)
{
    std::vector<std::shared_ptr<CallTrace>> entries;
    entries.reserve(calls.size());
    for (const CallTrace &c : calls)
        entries.push_back(std::make_shared<CallTrace>(c));
    return entries;
}

}  // namespace

CallList::CallList(std::initializer_list<CallTrace> calls) : entries_(ownEntries(calls)) {}

CallList::CallList(const std::vector<CallTrace> &calls) : entries_(ownEntries(calls)) {}

void CallList::resize(std::size_t n)
{
    if (n <= entries_.size()) {
        entries_.resize(n);
        return;
    }
    entries_.reserve(n);
    while (entries_.size() < n)
        entries_.push_back(std::make_shared<CallTrace>());
}

void CallList::push_back(CallTrace call)
{
    entries_.push_back(std::make_shared<CallTrace>(std::move(call)));
}

// Every entry is made here as a CallTrace that may change; one that another
// list holds is changed by neither (own() copies it first).
void CallList::push_back(std::shared_ptr<const CallTrace> entry)
{
    entries_.push_back(std::const_pointer_cast<CallTrace>(std::move(entry)));
}

CallTrace &CallList::own(std::size_t k)
{
    std::shared_ptr<CallTrace> &e = entries_[k];
    if (e.use_count() > 1)
        e = std::make_shared<CallTrace>(*e);
    return *e;
}

CallList::iterator CallList::begin()
{
    for (std::size_t k = 0; k < entries_.size(); ++k)
        own(k);
    return iterator(entries_.begin());
}

namespace {

// The same double to the bit: -0.0 and 0.0 are written apart.
bool sameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

bool sameLabel(const CallLabel &a, const CallLabel &b)
{
    if (a.value.index() != b.value.index())
        return false;
    if (const auto *x = std::get_if<double>(&a.value))
        return sameBits(*x, std::get<double>(b.value));
    return a.value == b.value;
}

template <class T>
bool samePointer(const Shared<T> &a, const Shared<T> &b)
{
    return (a ? &*a : nullptr) == (b ? &*b : nullptr);
}

// Two entries that every reader reads alike: the same values, the same
// shared records; an entry with any of the rarely set fields is its own.
bool alike(const CallTrace &a, const CallTrace &b)
{
    if (!sameLabel(a.label, b.label) || a.hostRefused != b.hostRefused ||
        a.cleanup != b.cleanup || a.hasSizes != b.hasSizes ||
        a.hasSampleTime != b.hasSampleTime || a.extras || b.extras)
        return false;
    if (a.error.has_value() != b.error.has_value() || (a.error && *a.error != *b.error))
        return false;
    if (a.sampleTime.has_value() != b.sampleTime.has_value() ||
        (a.sampleTime && !(sameBits(a.sampleTime->first, b.sampleTime->first) &&
                           sameBits(a.sampleTime->second, b.sampleTime->second))))
        return false;
    return samePointer(a.sizes, b.sizes) && samePointer(a.runTimeParams, b.runTimeParams) &&
           samePointer(a.pairs, b.pairs);
}

}  // namespace

void CallShares::add(CallList &list)
{
    const std::size_t place = list.size();
    if (place >= last_.size())
        last_.resize(place + 1);
    std::shared_ptr<const CallTrace> &last = last_[place];
    if (!last || !alike(*last, filling_))
        last = std::make_shared<CallTrace>(std::move(filling_));  // not const: see push_back
    list.push_back(last);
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

}  // namespace mervaxo::bench
