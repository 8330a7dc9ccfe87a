// The player: prepares the host's arrays and record, makes each call as a
// simulator would, and writes down what every call left behind.
#include "hostbench/play_record.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "block/array_reads.h"
#include "host/audit_rules.hpp"
#include "host/protocol.h"
#include "host/record/block_record.hpp"
#include "hostbench/lumbrec.hpp"
#include "hostbench/model_checks.hpp"
#include "hostbench/json_text.hpp"
#include "hostbench/report.hpp"
#include "hostbench/scenario_values.hpp"

namespace mervaxo::bench {

namespace {

// Arrays made for one call only.
class CallArrays {
public:
    CallArrays() = default;
    CallArrays(const CallArrays &) = delete;
    CallArrays &operator=(const CallArrays &) = delete;
    ~CallArrays()
    {
        for (std::size_t k = 0; k < held_; ++k)
            mxDestroyArray(first_[k]);
        for (mxArray *a : more_)
            mxDestroyArray(a);
    }
    mxArray *add(mxArray *a)
    {
        if (held_ < first_.size())
            first_[held_++] = a;
        else
            more_.push_back(a);
        return a;
    }

private:
    // A method call's four arrays, and a command line's few, in place.
    std::array<mxArray *, 8> first_{};
    std::size_t held_ = 0;
    std::vector<mxArray *> more_;
};

// The arguments the host passes to the block's calls, made once for a play
// and handed to every call of every block: three empty matrices and the
// flag, the second one the record's stamp in an initialisation call. The
// module receives them as const and the host refuses to destroy them for
// it; one that a module changed all the same (its class, shape or data) is
// made anew before the next call, so that every call finds its arguments as
// new ones would be.
class CallInputs {
public:
    CallInputs() = default;
    CallInputs(const CallInputs &) = delete;
    CallInputs &operator=(const CallInputs &) = delete;
    ~CallInputs()
    {
        for (Input &in : inputs_)
            if (in.array != nullptr)
                mxDestroyArray(in.array);
    }

    // [] [] [] flag.
    std::array<const mxArray *, 4> method(double flag)
    {
        return {empty(kFirst), empty(kSecond), empty(kThird), scalar(kFlag, flag)};
    }
    // [] stamp [] 0: the stamp carries the record's address and the host's version.
    std::array<const mxArray *, 4> init(double address)
    {
        double *stamp = asMade(kStamp, 2, 1).data;
        stamp[0] = address;
        stamp[1] = SIMSTRUCT_VERSION_STAMP;
        return {empty(kFirst), inputs_[kStamp].array, empty(kThird), scalar(kFlag, 0.0)};
    }

private:
    enum Slot : std::size_t { kFirst, kSecond, kThird, kFlag, kStamp, kSlots };
    struct Input {
        mxArray *array = nullptr;
        double *data = nullptr;  // its data as made
    };

    const mxArray *empty(Slot slot) { return asMade(slot, 0, 0).array; }
    const mxArray *scalar(Slot slot, double value)
    {
        const Input &in = asMade(slot, 1, 1);
        *in.data = value;
        return in.array;
    }
    // The array in `slot`, a real double m-by-n matrix with the data it was
    // made with; made (anew) when it is none.
    const Input &asMade(Slot slot, std::size_t m, std::size_t n)
    {
        Input &in = inputs_[slot];
        mxArray *a = in.array;
        if (a != nullptr && mxGetClassID(a) == mxDOUBLE_CLASS && !mxIsComplex(a) &&
            !mxIsSparse(a) && mxGetNumberOfDimensions(a) == 2 && mxGetData(a) == in.data) {
            const mwSize *dims = mxGetDimensions(a);
            if (static_cast<std::size_t>(dims[0]) == m && static_cast<std::size_t>(dims[1]) == n)
                return in;
        }
        if (a != nullptr)
            mxDestroyArray(a);
        in.array = mxCreateDoubleMatrix(static_cast<mwSize>(m), static_cast<mwSize>(n), mxREAL);
        in.data = mxGetPr(in.array);
        return in;
    }

    std::array<Input, kSlots> inputs_{};
};

bool sameBits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

// Of the sizes vector a call returned, the elements the host reads.
std::size_t sizesRead(const mxArray *a)
{
    return std::min<std::size_t>(mxGetNumberOfElements(a), 4096);
}

// A full double array's real parts where they stand, as mvxElementAsDouble
// reads them; none for any other array.
const double *realDoubles(const mxArray *a)
{
    return mxIsDouble(a) && !mxIsSparse(a) ? static_cast<const double *>(mxGetData(a)) : nullptr;
}

// Whether the sizes vector a call returned reads as `v`.
bool sameSizes(const mxArray *a, const std::vector<double> &v)
{
    const std::size_t n = sizesRead(a);
    if (n != v.size())
        return false;
    if (const double *d = realDoubles(a))
        return n == 0 || std::memcmp(d, v.data(), n * sizeof(double)) == 0;
    for (std::size_t i = 0; i < n; ++i)
        if (!sameBits(mvxElementAsDouble(a, i), v[i]))
            return false;
    return true;
}

// The sizes vector a call returned, as far as the host reads it.
std::vector<double> readSizes(const mxArray *a)
{
    const std::size_t n = sizesRead(a);
    if (const double *d = realDoubles(a))
        return std::vector<double>(d, d + n);
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = mvxElementAsDouble(a, i);
    return out;
}

bool sameDoubles(const std::vector<double> &a, const std::vector<double> &b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameBits);
}

bool sameNumbers(const record::Numbers &a, const record::Numbers &b)
{
    return a.readable == b.readable && a.complex == b.complex && a.note == b.note &&
           sameDoubles(a.real, b.real) && sameDoubles(a.imag, b.imag);
}

// Alike as the trace keeps them: their addresses (`value`) aside.
bool samePair(const record::WrittenPair &a, const record::WrittenPair &b)
{
    return a.type == b.type && a.name == b.name && a.nameNull == b.nameNull &&
           a.dataType == b.dataType && a.rows == b.rows &&
           a.cols == b.cols && a.accepted == b.accepted && a.missing == b.missing &&
           a.text == b.text && a.texts == b.texts && sameNumbers(a.numbers, b.numbers) &&
           a.note == b.note;
}

bool sameView(const record::BlockView &a, const record::BlockView &b)
{
    const auto samePort = [](const record::InputPortView &x, const record::InputPortView &y) {
        return x.width == y.width && x.contiguous == y.contiguous &&
               x.feedthrough == y.feedthrough && x.reusable == y.reusable;
    };
    const auto sameName = [](const char *x, const char *y) { return std::strcmp(x, y) == 0; };
    return a.sampleTime.has_value() == b.sampleTime.has_value() &&
           (!a.sampleTime || (sameBits(a.sampleTime->first, b.sampleTime->first) &&
                              sameBits(a.sampleTime->second, b.sampleTime->second))) &&
           a.tunable == b.tunable &&
           std::equal(a.inputPorts.begin(), a.inputPorts.end(), b.inputPorts.begin(),
                      b.inputPorts.end(), samePort) &&
           a.outputPortWidths == b.outputPortWidths &&
           std::equal(a.methods.begin(), a.methods.end(), b.methods.begin(), b.methods.end(),
                      sameName);
}

bool sameHead(const record::RunTimeParamView::Head &a, const record::RunTimeParamView::Head &b)
{
    return a.index == b.index && a.name == b.name && a.type == b.type &&
           a.complex == b.complex && a.dims == b.dims && a.dialog == b.dialog &&
           a.transformed == b.transformed && a.dimsNote == b.dimsNote;
}

// What the blocks of a model report alike is held once: the value the last
// block reported, which the next block's record shares when it reports the
// same (the blocks of a board write the same pairs, every block returns the
// same sizes).
struct ModelShares {
    std::shared_ptr<const std::vector<double>> sizes;
    std::shared_ptr<const std::vector<record::WrittenPair>> pairs;
    std::shared_ptr<const record::BlockView> view;
    // By run-time parameter index: the record and the data last read.
    std::vector<std::shared_ptr<const record::RunTimeParamView::Head>> heads;
    std::vector<std::shared_ptr<const record::Numbers>> data;

    // The sizes vector the block returned (none: it returned none), as the
    // host reads it, held once.
    Shared<std::vector<double>> shareSizes(const mxArray *returned)
    {
        if (returned == nullptr)
            return std::nullopt;
        if (!sizes || !sameSizes(returned, *sizes))
            sizes = std::make_shared<const std::vector<double>>(readSizes(returned));
        return sizes;
    }
    // The pairs offered to the writer, held once; the trace keeps no
    // address, so the pairs of two blocks may be alike.
    Shared<std::vector<record::WrittenPair>> share(const std::vector<record::WrittenPair> &v)
    {
        if (pairs && std::equal(pairs->begin(), pairs->end(), v.begin(), v.end(), samePair))
            return pairs;
        std::vector<record::WrittenPair> kept = v;
        for (record::WrittenPair &p : kept)
            p.value = nullptr;
        pairs = std::make_shared<const std::vector<record::WrittenPair>>(std::move(kept));
        return pairs;
    }
    // A record's view after the last call, held once: read into a view
    // kept for the reading, copied only when it differs from the last.
    Shared<record::BlockView> shareView(const record::BlockRecord &r)
    {
        r.readBlockView(viewRead);
        if (!view || !sameView(*view, viewRead))
            view = std::make_shared<const record::BlockView>(viewRead);
        return view;
    }
    // The record of run-time parameter `index` as headRead holds it, held once.
    std::shared_ptr<const record::RunTimeParamView::Head> shareHead(std::size_t index)
    {
        if (index >= heads.size())
            heads.resize(index + 1);
        std::shared_ptr<const record::RunTimeParamView::Head> &last = heads[index];
        if (!last || !sameHead(*last, headRead))
            last = std::make_shared<const record::RunTimeParamView::Head>(headRead);
        return last;
    }
    // The data of run-time parameter `index`, held once.
    std::shared_ptr<const record::Numbers> &lastData(std::size_t index)
    {
        if (index >= data.size())
            data.resize(index + 1);
        return data[index];
    }

    // What a record is read into before it is compared: one of each for the
    // whole model, so that a block whose record is alike allocates nothing.
    record::BlockView viewRead;
    record::RunTimeParamView::Head headRead;
    record::Numbers dataRead;
};

std::string elementsText(std::size_t n)
{
    return std::to_string(n) + (n == 1 ? " element" : " elements");
}

// The count of Other Output channels the catalogue gives the board that
// parameter DrvName names, as lumbrec answers it; none when it gives none.
std::optional<double> boardCount(const BoardCounts &boards, const mxArray *drvName)
{
    if (drvName == nullptr || !mxIsChar(drvName) || mxGetNumberOfElements(drvName) > 4096)
        return std::nullopt;
    std::vector<char> text(mxGetNumberOfElements(drvName) + 1, '\0');
    if (mxGetString(drvName, text.data(), text.size()) != 0)
        return std::nullopt;
    return reportedCount(boards, text.data());
}

// What a failed check of the block means for its dialog, in the bench's
// words: which parameter, and for a channel out of range which element and
// value. None for a message that is no check of the dialog.
std::optional<std::string> explainCheck(const std::string &error, const record::BlockRecord &r,
                                        const BoardCounts &boards)
{
    auto param = [&](int i) -> const mxArray * {
        return i < r.parameterCount() ? r.parameter(i) : nullptr;
    };
    const std::optional<double> count = boardCount(boards, param(kDrvNameParam));
    const auto startsWith = [&](const char *prefix) { return error.rfind(prefix, 0) == 0; };
    if (error == "No data acquisition board has been set")
        return dialogParameter(kDrvNameParam) + " is empty: no board is named";
    const bool initial = startsWith("Initial value must be either scalar");
    if (initial || startsWith("Final value must be either scalar")) {
        const int i = initial ? kInitialValueParam : kFinalValueParam;
        const mxArray *value = param(i);
        const mxArray *channels = param(kChannelsParam);
        if (value == nullptr || channels == nullptr)
            return std::nullopt;
        const std::size_t n = mxGetNumberOfElements(channels);
        return dialogParameter(i) + " has " + elementsText(mxGetNumberOfElements(value)) +
               "; with " + std::to_string(n) + " channels in " + dialogParameter(kChannelsParam) +
               " it may have none, 1 or " + std::to_string(n);
    }
    const std::string range = "Other Output channels must be between 1 and ";
    if (startsWith(range.c_str())) {
        const mxArray *channels = param(kChannelsParam);
        if (channels == nullptr)
            return std::nullopt;
        double limit = 0.0;
        if (count) {
            limit = *count;
        } else {
            const std::size_t end = error.find(' ', range.size());
            try {
                limit = std::stod(error.substr(range.size(), end - range.size()));
            } catch (const std::exception &) {
                return std::nullopt;
            }
        }
        const std::size_t n = mxGetNumberOfElements(channels);
        for (std::size_t k = 0; k < n; ++k) {
            const double c = mvxElementAsDouble(channels, k);
            if (c < 1.0 || c > limit)
                return dialogParameter(kChannelsParam) + ", element " + std::to_string(k + 1) +
                       ", is " + numberJsonText(c) + "; the board's channels are 1 to " +
                       numberJsonText(limit);
        }
        return std::nullopt;
    }
    if (startsWith("The board \"") && error.find("\" has no Other Output channels") !=
                                          std::string::npos)
        return "lumbrec reports " + (count ? numberJsonText(*count) : std::string("fewer than 1")) +
               " Other Output channels for the board in " + dialogParameter(kDrvNameParam);
    if (startsWith("The driver of board \""))
        return "lumbrec's answer for the board in " + dialogParameter(kDrvNameParam) +
               " holds no OtherOutputs.Size";
    return std::nullopt;
}

class Player {
public:
    Player(std::size_t index, const ModelBlock &s, const std::string &file, HostServices &host,
           MexEntry entry, const BoardCounts &boards, ModelShares &shares, CallInputs &inputs,
           std::size_t dataElements)
        : index_(index), s_(s), file_(file), host_(host), entry_(entry),
          record_(s.name, s.path, s.host), boards_(boards), shares_(shares), inputs_(inputs),
          dataElements_(dataElements)
    {
        record_.setAllocationExtent([&host](const void *p) { return host.allocationExtent(p); });
    }

    // The record owns its dialog arrays from now on: a tune may destroy one.
    void setParameters(ScenarioValues &values)
    {
        record_.setParameters(values.releaseParameters(index_),
                              record::BlockRecord::Ownership::Owned);
    }

    // `called`: the call as the host names it (hostCallText).
    void init(CallTrace &out, const CallLabel &label, const std::string &called)
    {
        ++calls_;
        out.label = label;
        record_.beginCall();
        CallArrays arrays;
        const std::optional<double> address = record_.address();
        if (!address) {
            out.error = "The host's record address cannot be carried as a double";
            out.hostRefused = true;
            return;
        }
        std::array<const mxArray *, 4> prhs = inputs_.init(*address);
        mxArray *plhs[1] = {nullptr};
        const CallOutcome o = host_.call(called, entry_, 1, plhs, 4, prhs.data());
        if (plhs[0] != nullptr)
            arrays.add(plhs[0]);
        out.hasSizes = true;
        out.sizes = shares_.shareSizes(plhs[0]);

        if (o.endedByError) {
            out.error = o.error;
        } else {
            record_.afterInit();
            sized_ = true;
            const int declared = record_.simStruct()->sizes.numSFcnParams;
            const int supplied = record_.parameterCount();
            countError_.reset();
            if (declared != supplied)
                countError_ = "Block '" + s_.path + "' expects " + std::to_string(declared) +
                              " dialog parameters but " + std::to_string(supplied) +
                              (supplied == 1 ? " was" : " were") + " given";
            // The block may declare another count than it was given; the host
            // then calls none of its methods, but the initialisation call
            // itself reports only what the block set.
            out.error = record_.errorStatus();
            if (countError_)
                out.extras.get().hostNote = *countError_;
        }
        keepRefusals(out);
    }

    void commandLine(CallTrace &out, const CallLabel &label, const std::string &where,
                     const std::string &called, const std::vector<const mxArray *> *arguments,
                     int nlhs)
    {
        ++calls_;
        out.label = label;
        record_.beginCall();
        CallArrays arrays;
        std::vector<const mxArray *> prhs;
        if (arguments != nullptr) {
            prhs = *arguments;
        } else {
            const std::array<const mxArray *, 4> inputs = inputs_.method(0.0);
            prhs.assign(inputs.begin(), inputs.end());
            for (int k = 0; k < record_.parameterCount(); ++k)
                prhs.push_back(record_.parameter(k));
        }
        refuseForeignRecord(prhs, where);
        std::vector<mxArray *> plhs(static_cast<std::size_t>(std::max(nlhs, 1)), nullptr);
        const CallOutcome o = host_.call(called, entry_, nlhs, plhs.data(),
                                         static_cast<int>(prhs.size()),
                                         prhs.empty() ? nullptr : prhs.data());
        for (mxArray *a : plhs)
            if (a != nullptr)
                arrays.add(a);
        out.hasSizes = true;
        out.sizes = shares_.shareSizes(plhs[0]);
        // A command-line call's record is the module's own: only a raised
        // error reaches the caller.
        if (o.endedByError)
            out.error = o.error;
    }

    void method(CallTrace &out, const Call &call, const std::string &called,
                const std::vector<std::pair<int, const mxArray *>> *tune, bool cleanup,
                ScenarioValues *values)
    {
        ++calls_;
        out.label = call.label;
        out.cleanup = cleanup;
        record_.beginCall();
        if (auto refusal = refusalFor()) {
            out.error = *refusal;
            out.hostRefused = true;
            return;
        }
        // Channels tuned to another length than the block registered.
        std::optional<std::size_t> lengthTuned;
        if (tune != nullptr) {
            // A simulator would refuse to change a parameter the block marked
            // not tunable; the bench lets the user try it and says so.
            CallExtras &more = out.extras.get();
            for (const auto &[index, value] : *tune) {
                if (!record_.tunable(index))
                    more.tunedNotTunable.push_back(index);
                if (index == kChannelsParam) {
                    ++channelsTunes_;
                    if (needsTermination() && registeredLength_ &&
                        mxGetNumberOfElements(value) != *registeredLength_)
                        lengthTuned = mxGetNumberOfElements(value);
                }
                record_.tune(index, values->release(value));
            }
            more.tune = std::map<int, std::string>(call.tune.begin(), call.tune.end());
            if (!more.tunedNotTunable.empty())
                notes_.push_back(tunedNotTunableNote(more.tunedNotTunable, index_, calls_ - 1,
                                                     where(call.label)));
        }
        if (auto problem = record_.prepareMethodCall(call.arg, call.dimsBit)) {
            out.error = *problem;
            out.hostRefused = true;
            return;
        }

        std::array<const mxArray *, 4> prhs = inputs_.method(call.flag);
        // The host passes its record in the second result slot.
        mxArray *plhs[2] = {nullptr, reinterpret_cast<mxArray *>(record_.simStruct())};
        const CallOutcome o = host_.call(called, entry_, -1, plhs, 4, prhs.data());

        const int flag = mvxMethodFlag(call.flag);
        if (flag == 111) {
            ran111_ = true;
            terminatedLabel_.reset();
        }
        if (flag == 107 && ran111_)
            terminatedLabel_ = called;
        if (flag == 101)
            record_.markSampleTimesSet();

        const std::optional<std::string> status = record_.errorStatus();
        out.error = o.endedByError ? std::optional<std::string>(o.error) : status;
        if (status && !o.endedByError)
            if (std::optional<std::string> e = explainCheck(*status, record_, boards_))
                out.extras.get().explanation = std::move(e);
        if (flag == 101) {
            out.hasSampleTime = true;
            out.sampleTime = record_.sampleTime();
        }
        if (flag == 111 || flag == 118) {
            out.runTimeParams = runTimeParams();
            readRegistration(flag, call.label);
        }
        // A registration in the call itself made the record anew.
        if (lengthTuned && flag != 111)
            noteLengthTuned(*lengthTuned, call.label);
        if (flag == 119)
            out.pairs = shares_.share(record_.log().pairs);
        keepRefusals(out);
    }

    // Flag 111 has run and no flag 107 since.
    bool needsTermination() const { return ran111_ && !terminatedLabel_; }
    // The call that terminated the block after its last registration, if any.
    const Boxed<std::string> &terminatedBy() const { return terminatedLabel_; }
    BlockTrace blockState() const
    {
        return BlockTrace{s_.name, s_.path, shares_.shareView(record_)};
    }

    // What the host knows of the block for the bench's checks: the board
    // its dialog names, the channels it registered, its sample time. Taken
    // once the calls are over: the channels are moved out.
    BlockFacts takeFacts()
    {
        BlockFacts f;
        f.path = s_.path;
        if (record_.parameterCount() > kDrvNameParam) {
            const mxArray *name = record_.parameter(kDrvNameParam);
            if (mxIsChar(name) && !mxIsEmpty(name))
                f.board = boardNameText(name);
        }
        f.channels = std::move(registered_);
        registered_.reset();
        f.sampleTime = record_.sampleTime();
        return f;
    }

    // The bench's notes on the block, in the order of its calls.
    std::vector<Warning> &notes() { return notes_; }

private:
    // "Block 'rig/A', call 4 (111 mdlSetWorkWidths)": the call just made.
    std::string where(const CallLabel &label) const
    {
        return "Block '" + s_.path + "', call " + std::to_string(calls_) + " (" +
               callName(label) + ")";
    }

    // The host's Channels record as it stands, its data whole; none when
    // the block holds none.
    std::optional<record::RunTimeParamView> channelsRecord() const
    {
        const auto find = [](const std::vector<record::RunTimeParamView> &views)
            -> std::optional<record::RunTimeParamView> {
            for (const record::RunTimeParamView &v : views)
                if (isChannelsRecord(*v.head))
                    return v;
            return std::nullopt;
        };
        if (dataElements_ == SIZE_MAX && lastViews_)
            return find(*lastViews_);
        return find(record_.runTimeParamViews());
    }

    // After a call that registers or refreshes the run-time parameters:
    // the channels the block now drives, and the notes on them when the
    // dialog's Channels are new since the last look.
    void readRegistration(int flag, const CallLabel &label)
    {
        const std::optional<record::RunTimeParamView> v = channelsRecord();
        if (!v) {
            registered_.reset();
            return;
        }
        // The record's type is int32: each index is a whole number of its range.
        const std::vector<double> &indices = v->data->real;
        registered_ = indexRuns(indices);
        if (flag == 111)
            registeredLength_ = recordElements(*v->head);
        if (notedTunes_ == channelsTunes_ && notedOnce_)
            return;
        notedOnce_ = true;
        notedTunes_ = channelsTunes_;
        const mxArray *dialog = record_.parameterCount() > kChannelsParam
                                    ? record_.parameter(kChannelsParam)
                                    : nullptr;
        if (dialog == nullptr || !(mxIsNumeric(dialog) || mxIsLogical(dialog)))
            return;
        // A full double array's real parts read where they stand; any other
        // as mvxElementAsDouble reads each element.
        const std::size_t n = mxGetNumberOfElements(dialog);
        std::vector<double> converted;
        std::span<const double> values;
        if (const double *direct = realDoubles(dialog)) {
            values = std::span<const double>(direct, n);
        } else {
            converted.resize(n);
            for (std::size_t i = 0; i < n; ++i)
                converted[i] = mvxElementAsDouble(dialog, i);
            values = converted;
        }
        const std::size_t first = notes_.size();
        noteChannels(values, indices, *registered_, index_, calls_ - 1, notes_);
        if (notes_.size() > first) {
            const std::string at = where(label) + ": ";
            for (std::size_t k = first; k < notes_.size(); ++k)
                notes_[k].message.insert(0, at);
        }
    }

    static std::size_t recordElements(const record::RunTimeParamView::Head &h)
    {
        std::size_t n = 1;
        for (mvxDim d : h.dims)
            n *= static_cast<std::size_t>(std::max<mvxDim>(d, 0));
        return n;
    }

    void noteLengthTuned(std::size_t tuned, const CallLabel &label)
    {
        const std::optional<record::RunTimeParamView> v = channelsRecord();
        notes_.push_back(lengthTunedNote(*registeredLength_, tuned,
                                         v ? recordText(*v) : std::string("nothing"), index_,
                                         calls_ - 1, where(label)));
    }

    void keepRefusals(CallTrace &out) const
    {
        if (!record_.log().refusals.empty())
            out.extras.get().hostRefusals = record_.log().refusals;
    }

    // Data of at least this many elements is moved into the trace rather
    // than copied from the storage kept for reading it.
    static constexpr std::size_t kMovedElements = 1024;

    // The run-time parameter records as they stand; data the same as at the
    // last call that read it, or as another block's at its last, is held
    // once.
    Shared<std::vector<record::RunTimeParamView>> runTimeParams()
    {
        const auto count = static_cast<std::size_t>(std::max(record_.numRunTimeParams(), 0));
        std::vector<record::RunTimeParamView> views;
        views.reserve(count);
        record::RunTimeParamView::Head &head = shares_.headRead;
        record::Numbers &read = shares_.dataRead;
        for (std::size_t index = 0; index < count; ++index) {
            if (!record_.readRunTimeParam(index, head, read, dataElements_))
                continue;
            record::RunTimeParamView &v = views.emplace_back();
            v.head = shares_.shareHead(index);
            std::shared_ptr<const record::Numbers> last = lastData(index);
            std::shared_ptr<const record::Numbers> &model = shares_.lastData(index);
            if (last && sameNumbers(*last, read))
                v.data = std::move(last);
            else if (model && sameNumbers(*model, read))
                v.data = model;
            else if (read.real.size() + read.imag.size() >= kMovedElements)
                // Large data is handed over, not copied: the reading's
                // storage would otherwise hold a second copy of it for the
                // rest of the play.
                v.data = std::make_shared<const record::Numbers>(std::move(read));
            else
                v.data = std::make_shared<const record::Numbers>(read);
            model = v.data;
        }
        lastViews_ = std::move(views);
        return lastViews_;
    }

    // The data of run-time parameter `index` at the last call that read it.
    std::shared_ptr<const record::Numbers> lastData(std::size_t index) const
    {
        if (lastViews_)
            for (const record::RunTimeParamView &v : *lastViews_)
                if (v.head->index == index)
                    return v.data;
        return nullptr;
    }

    // A second argument that carries a record address the module would take
    // and that is no record of this host's would make the module read and
    // write whatever lies there: the host does not make such a call. An
    // address the module itself refuses (0, NaN, misaligned ...) reaches it.
    void refuseForeignRecord(const std::vector<const mxArray *> &prhs,
                             const std::string &where) const
    {
        if (prhs.size() < 2 || !mvxCarriesHostRecord(prhs[1]))
            return;
        const double address = mxGetPr(prhs[1])[0];
        const SimStruct *S = mvxHostRecordAt(address);
        if (S == nullptr || record::BlockRecord::isRecord(S))
            return;
        throw ScenarioError(file_ + ": " + where + "/cmdline/1: " + numberJsonText(address) +
                            " is not the address of a block record the host made; the host does "
                            "not hand the module a record it does not have");
    }

    // Why the host does not make a method call, if it does not.
    std::optional<std::string> refusalFor() const
    {
        if (countError_)
            return *countError_;
        if (!sized_ && record_.parameterCount() != kBlockDialogParams)
            return "The host does not call methods of block '" + s_.path +
                   "' before an initialisation call has sized it: it has " +
                   std::to_string(record_.parameterCount()) +
                   " dialog parameters where the block's dialog has " +
                   std::to_string(kBlockDialogParams);
        return std::nullopt;
    }

    std::size_t index_;  // in the model's blocks
    const ModelBlock &s_;
    const std::string &file_;
    HostServices &host_;
    MexEntry entry_;
    record::BlockRecord record_;
    bool sized_ = false;
    bool ran111_ = false;
    Boxed<std::string> terminatedLabel_;
    Boxed<std::string> countError_;
    const BoardCounts &boards_;
    ModelShares &shares_;
    CallInputs &inputs_;
    std::size_t dataElements_;
    Shared<std::vector<record::RunTimeParamView>> lastViews_;  // the last call's that read them
    std::size_t calls_ = 0;  // made on the block so far, the current one included
    // The channels of the Channels record the block holds, after the last
    // call that registered or refreshed it.
    std::optional<std::vector<ChannelRun>> registered_;
    std::optional<std::size_t> registeredLength_;  // its elements at the last flag 111
    std::size_t channelsTunes_ = 0;  // tunes of Channels so far
    std::size_t notedTunes_ = 0;     // ... when its values were last noted on
    bool notedOnce_ = false;
    std::vector<Warning> notes_;
};

// Leaves the host as a scenario found it, however the play ends.
class HostCleanup {
public:
    HostCleanup(HostServices &host, ScenarioValues &values) : host_(host), values_(values) {}
    HostCleanup(const HostCleanup &) = delete;
    HostCleanup &operator=(const HostCleanup &) = delete;
    ~HostCleanup()
    {
        host_.unloadModule();
        host_.setHostFunction(MVX_DRIVER_QUERY, {});
        values_.clear();
    }

private:
    HostServices &host_;
    ScenarioValues &values_;
};

}  // namespace

namespace {

// A one-block scenario's block, as a model's blocks are.
std::vector<ModelBlock> oneBlockOf(const Scenario &s)
{
    if (!s.blocks.empty())
        return {};
    ModelBlock b;
    b.name = s.name;
    b.path = s.path;
    b.parameters = s.parameters;
    b.host = s.host;
    return {b};
}

// A call as the host names it: where the scenario has it and what it is,
// "/calls/3 (111)", "/calls/0 (init)".
std::string hostCallText(const Call &c)
{
    switch (c.kind) {
    case Call::Kind::Init: return c.where + " (init)";
    case Call::Kind::CommandLine: return c.where + " (cmdline)";
    case Call::Kind::Method: break;
    }
    return c.where + " (" + labelText(c.label) + ")";
}

// Whether a call of the scenario is made on block b.
bool madeOn(const Call &call, std::size_t b) { return !call.block || *call.block == b; }

// The count each board's driver reports, for the boards the blocks name.
ReportedCounts reportedCounts(const BoardCounts &boards, const std::vector<BlockFacts> &facts)
{
    ReportedCounts counts;
    const std::string *last = nullptr;  // the board of the block before, counted already
    for (const BlockFacts &f : facts) {
        if (!f.board || (last != nullptr && *last == *f.board))
            continue;
        last = &*f.board;
        if (counts.count(*f.board) == 0)
            counts[*f.board] = reportedCount(boards, *f.board);
    }
    return counts;
}

}  // namespace

PlayRecord playRecord(const Scenario &scenario, const Catalogue &boards, HostServices &host,
                      MexEntry entry, const PlayOptions &options)
{
    ReadBudget budget;
    ScenarioValues values(scenario, boards, budget);
    return playRecord(scenario, values, host, entry, options);
}

PlayRecord playRecord(const Scenario &scenario, ScenarioValues &values, HostServices &host,
                      MexEntry entry, const PlayOptions &options)
{
    host.beginScenario();
    HostCleanup cleanup(host, values);
    const BoardCounts &boards = values.boards();
    host.setHostFunction(MVX_DRIVER_QUERY, [&boards](int nIn, const mxArray *const in[]) {
        return lumbrec(boards, nIn, in);
    });

    // One loaded module, one record per block. Each call is made on every
    // block it is made on, in order, before the next call; each block's
    // error status is read as soon as its call returns, before the next
    // block's call can rewrite the module's shared message buffers.
    const bool model = !scenario.blocks.empty();
    const std::vector<ModelBlock> oneBlock = oneBlockOf(scenario);
    const std::vector<ModelBlock> &blocks = model ? scenario.blocks : oneBlock;
    ModelShares shares;
    // Destroyed before the cleanup unloads the module.
    CallInputs inputs;
    std::vector<std::unique_ptr<Player>> players;
    players.reserve(blocks.size());
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        players.push_back(std::make_unique<Player>(b, blocks[b], scenario.file, host, entry,
                                                   boards, shares, inputs,
                                                   options.dataElements));
        players.back()->setParameters(values);
    }

    PlayRecord result;
    Trace &trace = result.record;
    trace.variables = scenario.variables;
    std::vector<BlockRun> runs(blocks.size());
    // The calls made on each block: those on every block and its own.
    std::size_t everyBlock = 0;
    std::vector<std::size_t> own(blocks.size(), 0);
    for (const Call &c : scenario.calls) {
        if (!c.block)
            ++everyBlock;
        else if (*c.block < own.size())
            ++own[*c.block];
    }
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        runs[b].parameters = blocks[b].parameters;
        runs[b].variables = blocks[b].variables;
        runs[b].calls.reserve(everyBlock + own[b]);
    }
    std::optional<CallPlace> firstFailure;
    CallShares callShares;
    for (std::size_t k = 0; k < scenario.calls.size() && !trace.stoppedAfter; ++k) {
        const Call &c = scenario.calls[k];
        const std::string called = hostCallText(c);
        for (std::size_t b = 0; b < blocks.size() && !trace.stoppedAfter; ++b) {
            if (!madeOn(c, b))
                continue;
            Player &player = *players[b];
            // Each call's entry is filled in one kept for the filling, then
            // added to the block's calls.
            CallTrace &entry = callShares.next();
            switch (c.kind) {
            case Call::Kind::Init: player.init(entry, c.label, called); break;
            case Call::Kind::CommandLine:
                player.commandLine(entry, c.label, c.where, called, values.arguments(k, b),
                                   c.nlhs);
                break;
            case Call::Kind::Method:
                player.method(entry, c, called, values.tunes(k, b), false, &values);
                break;
            }
            callShares.add(runs[b].calls);
            if (runs[b].calls.back().error) {
                result.anyError = true;
                if (!firstFailure)
                    firstFailure = CallPlace{b, runs[b].calls.size() - 1};
                if (!scenario.keepGoing) {
                    trace.stoppedAfter = k;
                    if (model)
                        trace.stoppedBlock = b;
                }
            }
        }
    }
    // A simulation that stops, or that ends, terminates every block it has
    // set up and not terminated since, once: the block releases what it holds.
    Call terminate;
    terminate.kind = Call::Kind::Method;
    terminate.flag = SS_CALL_MDL_TERMINATE;
    terminate.label = SS_CALL_MDL_TERMINATE;
    terminate.where = trace.stoppedAfter
                          ? "(after /calls/" + std::to_string(*trace.stoppedAfter) + ")"
                          : std::string("(after the last call)");
    const std::string terminateCalled = hostCallText(terminate);
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        Player &player = *players[b];
        if (!player.needsTermination())
            continue;
        CallTrace &entry = callShares.next();
        player.method(entry, terminate, terminateCalled, nullptr, true, &values);
        callShares.add(runs[b].calls);
        if (runs[b].calls.back().error) {
            result.anyError = true;
            if (!firstFailure)
                firstFailure = CallPlace{b, runs[b].calls.size() - 1};
        }
    }

    // The call that terminated the last block to hold a registration, when
    // every block that registered has been terminated since: persistent
    // memory left after it is the module's fault.
    std::optional<std::string> terminatedBy;
    for (const auto &player : players) {
        if (player->needsTermination()) {
            terminatedBy.reset();
            break;
        }
        if (player->terminatedBy())
            terminatedBy = *player->terminatedBy();
    }

    std::vector<BlockFacts> facts;
    facts.reserve(blocks.size());
    std::vector<Warning> notes;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        runs[b].block = players[b]->blockState();
        facts.push_back(players[b]->takeFacts());
        std::vector<Warning> &own = players[b]->notes();
        notes.insert(notes.end(), std::make_move_iterator(own.begin()),
                     std::make_move_iterator(own.end()));
    }
    if (model)
        trace.checks = checkModel(facts, reportedCounts(boards, facts));
    else  // one block keeps its board's channel map (the page and the CSV show it)
        trace.checks.maps = checkModel(facts, reportedCounts(boards, facts)).maps;
    trace.checks.warnings.insert(trace.checks.warnings.begin(),
                                 std::make_move_iterator(notes.begin()),
                                 std::make_move_iterator(notes.end()));
    trace.checks.facts = std::move(facts);
    if (model) {
        trace.firstModelError = firstFailure;
        trace.blocks = std::move(runs);
    } else {
        trace.parameters = std::move(runs[0].parameters);
        trace.calls = std::move(runs[0].calls);
        trace.block = std::move(runs[0].block);
    }
    result.warnings = warningCount(trace);
    // The audit is taken before the host unloads the module and frees what
    // it left persistent.
    trace.audit = host.audit();
    if (trace.audit) {
        // Each breach of the host's rules, with the call where it happened.
        // Persistent memory is the block's to hold until it is terminated.
        for (const AuditEvent &e : trace.audit->events)
            if (e.rule != host::rules::kPersistentOutstanding)
                trace.breaches.push_back(e);
        if (trace.audit->persistentOutstanding > 0 && terminatedBy)
            trace.breaches.push_back(AuditEvent{
                host::rules::kPersistentOutstanding,
                std::to_string(trace.audit->persistentOutstanding) +
                    " persistent block(s) still held after the block was terminated",
                *terminatedBy});
        result.rulesBroken = !trace.breaches.empty();
    }
    // The trace as a whole: the exit status it gives. A model's warnings
    // count only when asked to; its notes never do.
    const bool warned = options.strict && result.warnings > 0;
    trace.status = result.anyError || result.rulesBroken || warned ? 1 : 0;
    // The blocks' records are done with: they go before the trace's JSON
    // form is written (play()), so that a large model never holds both.
    players.clear();
    return result;
}

}  // namespace mervaxo::bench
