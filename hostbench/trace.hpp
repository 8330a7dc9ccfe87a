// The trace of a played scenario as typed records: what the player saw in
// each call and the block and audit at the end. writeTrace writes it in the
// trace's JSON form (docs/trace.schema.json), the form every reader of a
// trace gets: --json and the Octave bench; the human report is written
// from the same records.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "host/record/block_record.hpp"
#include "host/record/host_services.hpp"
#include "hostbench/call_label.hpp"
#include "hostbench/model_checks.hpp"
#include "hostbench/optional_box.hpp"

namespace mervaxo::bench {

class JsonText;

// The version of the trace's form (docs/trace.schema.json); it changes when
// a reader of an older trace would misread a newer one.
inline constexpr int kTraceVersion = 1;

// What few calls have: kept apart from the entry, which holds it only when
// the call has some of it.
struct CallExtras {
    std::optional<std::string> hostNote; // init: a parameter count the block did not expect
    std::map<int, std::string> tune;     // dialog parameters replaced before the call, as typed
    std::vector<int> tunedNotTunable;    // of those, the ones the block marked not tunable
    std::vector<std::string> hostRefusals;  // the host's refusals of the block's requests
    std::optional<std::string> explanation; // a failed check, in the dialog's terms
};

// One call as the host made it, or refused to. (A member added here is
// compared in CallShares' test of two entries alike, trace.cpp.)
struct CallTrace {
    CallLabel label;                     // "init", "cmdline" or the flag as given
    Boxed<std::string> error;            // the status text or the raised text
    bool hostRefused = false;            // the host did not make the call; error says why
    bool cleanup = false;                // the host's own closing 107
    bool hasSizes = false;               // init and cmdline: sizes is there (none: not returned)
    bool hasSampleTime = false;          // flag 101: sampleTime is there (none: not set)
    Boxed<CallExtras> extras;            // none: the call has none of them
    Shared<std::vector<double>> sizes;   // init and cmdline: the sizes vector
    // Flag 101: sample time 0, inline: every block of a model has one, and
    // most share their entry for the call.
    std::optional<std::pair<double, double>> sampleTime;
    // Flags 111 and 118: the host's run-time parameter records after the call.
    Shared<std::vector<record::RunTimeParamView>> runTimeParams;
    // Flag 119: every pair offered to the writer, accepted or refused (the
    // trace keeps no address: each pair's `value` is null).
    Shared<std::vector<record::WrittenPair>> pairs;

    // The rarely set fields, empty ones when the call has none.
    const CallExtras &more() const
    {
        static const CallExtras none;
        return extras ? *extras : none;
    }
};

// A block's calls in order. An entry may be held by the lists of several
// blocks of a model (CallShares below); it is no longer changed there:
// changing an entry, or reaching it to change it, makes it the list's own.
class CallList {
    using Entries = std::vector<std::shared_ptr<CallTrace>>;

public:
    template <bool Const>
    class Iterator {
        using Base = std::conditional_t<Const, Entries::const_iterator, Entries::iterator>;

    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = CallTrace;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<Const, const CallTrace &, CallTrace &>;
        using pointer = std::conditional_t<Const, const CallTrace *, CallTrace *>;

        Iterator() = default;
        explicit Iterator(Base at) : at_(at) {}
        reference operator*() const { return **at_; }
        pointer operator->() const { return at_->get(); }
        reference operator[](difference_type n) const { return *at_[n]; }
        Iterator &operator++() { ++at_; return *this; }
        Iterator operator++(int) { return Iterator(at_++); }
        Iterator &operator--() { --at_; return *this; }
        Iterator operator--(int) { return Iterator(at_--); }
        Iterator &operator+=(difference_type n) { at_ += n; return *this; }
        Iterator &operator-=(difference_type n) { at_ -= n; return *this; }
        friend Iterator operator+(Iterator i, difference_type n) { return i += n; }
        friend Iterator operator+(difference_type n, Iterator i) { return i += n; }
        friend Iterator operator-(Iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const Iterator &a, const Iterator &b) { return a.at_ - b.at_; }
        friend bool operator==(const Iterator &a, const Iterator &b) { return a.at_ == b.at_; }
        friend auto operator<=>(const Iterator &a, const Iterator &b) { return a.at_ <=> b.at_; }

    private:
        Base at_{};
    };
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;
    using value_type = CallTrace;
    using size_type = std::size_t;

    CallList() = default;
    CallList(std::initializer_list<CallTrace> calls);
    CallList(const std::vector<CallTrace> &calls);

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void reserve(std::size_t n) { entries_.reserve(n); }
    void clear() { entries_.clear(); }
    void resize(std::size_t n);
    void push_back(CallTrace call);
    // An entry another list may hold too.
    void push_back(std::shared_ptr<const CallTrace> entry);
    void pop_back() { entries_.pop_back(); }

    const CallTrace &operator[](std::size_t k) const { return *entries_[k]; }
    const CallTrace &at(std::size_t k) const { return *entries_.at(k); }
    const CallTrace &front() const { return *entries_.front(); }
    const CallTrace &back() const { return *entries_.back(); }
    const_iterator begin() const { return const_iterator(entries_.begin()); }
    // Whether another list holds entry k too.
    bool shared(std::size_t k) const { return entries_[k].use_count() > 1; }
    const_iterator end() const { return const_iterator(entries_.end()); }
    // To change: the entry made the list's own first.
    CallTrace &operator[](std::size_t k) { return own(k); }
    iterator begin();
    iterator end() { return iterator(entries_.end()); }

private:
    CallTrace &own(std::size_t k);
    Entries entries_;
};

// The entries of a model's blocks held once where a block's call came out
// as the last block's did at the same place in its calls: the blocks of a
// model mostly make the same calls with the same outcome.
class CallShares {
public:
    // An empty entry to fill for a block's next call, kept here for the
    // filling; add() then adds it.
    CallTrace &next()
    {
        filling_ = CallTrace{};
        return filling_;
    }
    // Adds the entry filled since next() to the end of `list`, as the entry
    // the last block has at that place when the two are alike.
    void add(CallList &list);
    // The same for an entry filled elsewhere.
    void add(CallList &list, CallTrace call)
    {
        next() = std::move(call);
        add(list);
    }

private:
    CallTrace filling_;
    std::vector<std::shared_ptr<const CallTrace>> last_;
};

struct BlockTrace {
    std::string name;
    std::string path;
    // The record after the last call; a model's blocks whose records are
    // alike hold it once.
    Shared<record::BlockView> view;

    // The view, an empty one when there is none.
    const record::BlockView &state() const
    {
        static const record::BlockView none;
        return view ? *view : none;
    }
};

// One block of a model: its dialog as typed, the calls made on it and its
// record after the last, as a one-block trace has them.
struct BlockRun {
    std::vector<std::string> parameters;
    // The block's own workspace variables (over the model's), as written.
    std::vector<std::pair<std::string, std::string>> variables;
    CallList calls;
    BlockTrace block;
};

// Where a call sits in a trace: the block (0 in a one-block trace) and the
// index of its entry in that block's calls.
struct CallPlace {
    std::size_t block = 0;
    std::size_t index = 0;
};

struct Trace {
    std::vector<std::string> parameters;  // the dialog as typed
    // The scenario's workspace variables, as written (a model's blocks
    // may have their own over them).
    std::vector<std::pair<std::string, std::string>> variables;
    CallList calls;
    BlockTrace block;
    // A model: its blocks in place of the three above, in the order of the
    // scenario's blocks.
    std::vector<BlockRun> blocks;
    // What the bench found of every block and, in a model, across them:
    // the blocks' facts, the channel maps (a one-block trace has its
    // board's, for the page and the CSV), and the warnings. The
    // records (BlockFacts, ChannelMap and its ChannelRange, Warning) are
    // model_checks.hpp's; their JSON form is warningsJson's and
    // channelMapJson's below.
    ModelChecks checks;
    std::optional<record::AuditFigures> audit;  // none: the host keeps none
    std::vector<record::AuditEvent> breaches;   // of the host's rules
    std::optional<std::size_t> stoppedAfter;    // the call that stopped the run
    std::optional<std::size_t> stoppedBlock;    // a model: the block whose call stopped it
    // A model: the first call that left an error in the order the calls
    // were made (each call on every block before the next).
    std::optional<CallPlace> firstModelError;
    int status = 0;                             // the exit status the trace gives

    bool model() const { return !blocks.empty(); }
};

// A call's label in the trace's JSON form: a text, the number as written,
// or null for none; and that value's JSON text ("init" in quotes, 104.5).
nlohmann::json labelJson(const CallLabel &label);
std::string labelText(const CallLabel &label);

// The call that left the first error; none when no call left one.
std::optional<CallPlace> firstError(const Trace &t);
// The call at a place firstError gave.
const CallTrace &callAt(const Trace &t, CallPlace place);

// The trace's warnings (a model's across its blocks), notes not counted.
std::size_t warningCount(const Trace &t);

// The checks as a trace carries them, blocks named by their index in the
// model (0 in a one-block trace):
//   `warnings`: [{"kind", "level" ("warning" or "note"), "board" (a check
//   of a board), "first" and "last" (a range of channels), "blocks",
//   "call" (a note on a block: its entry in the block's calls), "message"}]
//   `channel_map`: [{"board", "channels" (the count, or null), "blocks",
//   "ranges": [{"first", "last", "blocks", "times"}], "free": [[first,
//   last]] (null without a count), "outside": as "ranges", "uses"}], where
//   a range's "times" says beside each of its "blocks" how often that
//   block lists each channel of the range.
nlohmann::json warningsJson(const std::vector<Warning> &warnings);
nlohmann::json channelMapJson(const std::vector<ChannelMap> &maps);

// The trace in its JSON form, "version" and "result" included. A model's
// has "blocks", each with its "path", "parameters", "calls" and "block" as a
// one-block trace has them, and the checks as "warnings" and "channel_map".
// It is the text writeTrace writes, read back.
nlohmann::json traceJson(const Trace &t);

// Writes the trace's JSON form as its dump(2) writes it (the members of
// each object in the order of their names), straight from the records:
// no JSON value of the trace is built.
void writeTrace(std::ostream &out, const Trace &t);

// One scenario of a document of several traces: its file and exit status,
// and its trace, or (none) the error that kept it from playing.
struct ScenarioTrace {
    std::string file;
    int status = 0;
    const Trace *trace = nullptr;
    std::string error;
};

// Writes {"version", "status": worst, "scenarios": [{"file", "status",
// "trace" or "error"}, ...]} as dump(2) writes it, each trace as writeTrace
// writes it, one scenario at a time as each is added (handed to the stream
// before add returns): no trace need outlive its own writing.
class ScenarioTracesWriter {
public:
    explicit ScenarioTracesWriter(std::ostream &out);
    ~ScenarioTracesWriter();
    ScenarioTracesWriter(const ScenarioTracesWriter &) = delete;
    ScenarioTracesWriter &operator=(const ScenarioTracesWriter &) = delete;
    void add(const ScenarioTrace &scenario);
    // The end of the document, with the worst of the scenarios' statuses.
    void finish(int worst);

private:
    void begin();
    std::unique_ptr<JsonText> text_;
    bool begun_ = false;
};

}  // namespace mervaxo::bench
