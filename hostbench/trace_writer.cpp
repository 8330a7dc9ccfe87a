// The trace's JSON form written to a stream: a document in dump(2)'s form,
// its lists of numbers and its longest part written from the records; a
// call's label as JSON text; and play() with the trace's JSON form.
#include "hostbench/trace.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <ostream>
#include <string_view>
#include <utility>

#include "hostbench/json_util.hpp"
#include "hostbench/player.hpp"
#include "hostbench/trace_form.hpp"

namespace mervaxo::bench {

using nlohmann::json;
using trace_form::blockRunJson;
using trace_form::kPlaceholderLong;
using trace_form::kPlaceholderTrace;
using trace_form::placeholder;
using trace_form::traceHead;

namespace {

// The writer of a document in dump(2)'s form, through a buffer of its own.
// Each value but an object, an array or a placeholder is nlohmann's own
// dump of it; a whole number in a list of numbers is written as that dump
// writes it.
class StreamWriter {
public:
    StreamWriter(std::ostream &out, const DeferredLists &deferred)
        : out_(out), deferred_(&deferred)
    {
    }
    ~StreamWriter() { flush(); }
    StreamWriter(const StreamWriter &) = delete;
    StreamWriter &operator=(const StreamWriter &) = delete;

    void value(const json &j, std::size_t indent)
    {
        if (j.is_object())
            object(j, indent);
        else if (j.is_array())
            array(j.size(), indent, [&](std::size_t k) { value(j[k], indent + 2); });
        else if (j.is_binary())
            deferred(j.get_binary(), indent);
        else
            leaf(j);
    }

    // The trace's JSON form; of its longest part, one block's (one call's)
    // value built at a time.
    void trace(const Trace &t, std::size_t indent)
    {
        const Trace *outer = trace_;
        trace_ = &t;
        value(traceHead(t, placeholder(kPlaceholderLong, 0)), indent);
        trace_ = outer;
    }

    void flush()
    {
        out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        buffer_.clear();
    }

private:
    void put(std::string_view text)
    {
        buffer_ += text;
        if (buffer_.size() >= kFlushAt)
            flush();
    }

    // A value that is neither an object nor an array, as dump writes it:
    // the common kinds written here, the rest (numbers with a fraction,
    // text with characters to escape or beyond ASCII) by dump itself.
    void leaf(const json &j)
    {
        switch (j.type()) {
        case json::value_t::null: put("null"); return;
        case json::value_t::boolean: put(j.get<bool>() ? "true" : "false"); return;
        case json::value_t::number_integer: whole(j.get<std::int64_t>()); return;
        case json::value_t::number_unsigned: whole(j.get<std::uint64_t>()); return;
        case json::value_t::string: text(j.get_ref<const std::string &>()); return;
        default: put(j.dump(-1, ' ', false, json::error_handler_t::replace));
        }
    }

    // Text in quotes; as it stands when no character of it needs escaping.
    void text(const std::string &s)
    {
        const bool plain = std::all_of(s.begin(), s.end(), [](char c) {
            return c >= 0x20 && c <= 0x7e && c != '"' && c != '\\';
        });
        if (!plain) {
            put(json(s).dump(-1, ' ', false, json::error_handler_t::replace));
            return;
        }
        put("\"");
        put(s);
        put("\"");
    }

    template <class Integer>
    void whole(Integer n)
    {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
        put(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }

    void margin(std::size_t indent)
    {
        static constexpr std::string_view spaces = "                                ";
        for (; indent > spaces.size(); indent -= spaces.size())
            put(spaces);
        put(spaces.substr(0, indent));
    }

    template <class Element>
    void array(std::size_t size, std::size_t indent, Element element)
    {
        if (size == 0) {
            put("[]");
            return;
        }
        put("[\n");
        for (std::size_t k = 0; k < size; ++k) {
            margin(indent + 2);
            element(k);
            put(k + 1 < size ? ",\n" : "\n");
        }
        margin(indent);
        put("]");
    }

    void object(const json &j, std::size_t indent)
    {
        if (j.empty()) {
            put("{}");
            return;
        }
        put("{\n");
        std::size_t k = 0;
        for (const auto &[key, member] : j.get_ref<const json::object_t &>()) {
            margin(indent + 2);
            text(key);
            put(": ");
            value(member, indent + 2);
            put(++k < j.size() ? ",\n" : "\n");
        }
        margin(indent);
        put("}");
    }

    void number(double x)
    {
        const json j = jsonNumber(x);
        if (!j.is_number_integer()) {
            leaf(j);
            return;
        }
        whole(j.get<std::int64_t>());
    }

    // A list of numbers as numbersJson would have built it, one element at
    // a time.
    void numbers(const record::Numbers &n, std::size_t indent)
    {
        array(n.real.size(), indent, [&](std::size_t k) {
            if (n.complex)
                array(2, indent + 2,
                      [&](std::size_t part) { number(part == 0 ? n.real[k] : n.imag[k]); });
            else
                number(n.real[k]);
        });
    }

    void deferred(const json::binary_t &b, std::size_t indent)
    {
        const auto index = static_cast<std::size_t>(b.subtype());
        if (b.empty())
            numbers(*deferred_->numbers.at(index), indent);
        else if (b.front() == kPlaceholderTrace)
            trace(*deferred_->traces.at(index), indent);
        else if (trace_->model())
            array(trace_->blocks.size(), indent, [&](std::size_t k) {
                part([&](const TraceJsonOptions &o) { return blockRunJson(trace_->blocks[k], o); },
                     indent + 2);
            });
        else
            array(trace_->calls.size(), indent, [&](std::size_t k) {
                part([&](const TraceJsonOptions &o) { return trace_form::callEntry(trace_->calls[k], o); },
                     indent + 2);
            });
    }

    // A value built, written and let go, its lists of numbers written from
    // the records.
    template <class Build>
    void part(Build build, std::size_t indent)
    {
        DeferredLists lists;
        TraceJsonOptions options;
        options.deferred = &lists;
        const json j = build(options);
        const DeferredLists *outer = deferred_;
        deferred_ = &lists;
        value(j, indent);
        deferred_ = outer;
    }

    static constexpr std::size_t kFlushAt = std::size_t{1} << 16;
    std::ostream &out_;
    const DeferredLists *deferred_;
    const Trace *trace_ = nullptr;  // the trace being written
    std::string buffer_;
};

}  // namespace

void writeJson(std::ostream &out, const json &doc, const DeferredLists &deferred)
{
    StreamWriter(out, deferred).value(doc, 0);
}

void writeTrace(std::ostream &out, const Trace &t)
{
    const DeferredLists none;
    StreamWriter(out, none).trace(t, 0);
}

// The document's keys come in the order dump writes them: "scenarios",
// "status", "version".
void ScenarioTracesWriter::add(const ScenarioTrace &p)
{
    out_ << (added_++ == 0 ? "{\n  \"scenarios\": [\n    " : ",\n    ");
    DeferredLists traces;
    json entry{{"file", p.file}, {"status", p.status}};
    if (p.trace == nullptr)
        entry["error"] = p.error;
    else
        entry["trace"] = tracePlaceholder(*p.trace, traces);
    StreamWriter(out_, traces).value(entry, 4);
}

void ScenarioTracesWriter::finish(int worst)
{
    out_ << (added_ == 0 ? "{\n  \"scenarios\": []" : "\n  ]");
    out_ << ",\n  \"status\": " << worst << ",\n  \"version\": " << kTraceVersion << "\n}";
}

std::string labelText(const CallLabel &label)
{
    return labelJson(label).dump(-1, ' ', false, json::error_handler_t::replace);
}

namespace {

// The player's records with, when asked, their JSON form.
PlayResult withJson(PlayRecord record, const PlayOptions &options)
{
    PlayResult result;
    static_cast<PlayRecord &>(result) = std::move(record);
    if (options.json)
        result.trace = traceJson(result.record);
    return result;
}

}  // namespace

// play() is playRecord() and, when asked, the JSON form of its records, put
// together here, where the player (which sees no JSON library) is done.
PlayResult play(const Scenario &scenario, const Catalogue &boards, HostServices &host,
                MexEntry entry, const PlayOptions &options)
{
    return withJson(playRecord(scenario, boards, host, entry, options), options);
}

PlayResult play(const Scenario &scenario, ScenarioValues &values, HostServices &host,
                MexEntry entry, const PlayOptions &options)
{
    return withJson(playRecord(scenario, values, host, entry, options), options);
}

}  // namespace mervaxo::bench
