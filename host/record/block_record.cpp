// The host's record for one block and the host callbacks the module reaches
// from it.
#include "host/record/block_record.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

#include "host/address_table.hpp"

// Wide input signals straight from the system, as zero pages, where it has
// anonymous mappings; not under AddressSanitizer, which watches the bounds
// of what the allocator hands out.
#if defined(__SANITIZE_ADDRESS__)
#define MERVAXO_SIGNAL_PAGES 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MERVAXO_SIGNAL_PAGES 0
#endif
#endif
#if !defined(MERVAXO_SIGNAL_PAGES) && defined(__unix__) && __has_include(<sys/mman.h>)
// With this on, zeroedSignal maps large signals and FreeSignal unmaps them; both test the same
// macro, so a signal is released the way it was made.
#define MERVAXO_SIGNAL_PAGES 1
#include <sys/mman.h>
#endif
#ifndef MERVAXO_SIGNAL_PAGES
// Without mappings, input signals of any size come from calloc and go back through free.
#define MERVAXO_SIGNAL_PAGES 0
#endif

namespace mervaxo::record {

namespace {

// From this size on, an input signal is a mapping of its own.
[[maybe_unused]] constexpr std::size_t kSignalPageBytes = std::size_t{1} << 16;

// Limits beyond which the host refuses what a block declares.
constexpr int kMaxPorts = 4096;
constexpr int kMaxSampleTimes = 65536;
constexpr int kMaxRunTimeParams = 4096;
// Dimensions one run-time parameter record may list; registerRunTimeParam turns down a longer list
// before copying it.
constexpr int kMaxDims = 32;
constexpr int kMaxDialogIndices = 1024;
// 1,048,576 elements, which is 8 MiB of eight-byte doubles for one port.
constexpr std::int32_t kMaxPortWidth = 1 << 20;   // an output port
// 16,777,216 elements. prepareMethodCall applies it twice, to a single port and to the sum over
// the ports.
constexpr std::int32_t kMaxInputWidth = 1 << 24;  // an input port, and all of them together
constexpr std::size_t kMaxNameBytes = 256;

// Every live record's SimStruct, so that a callback reached with a pointer
// the host did not make refuses instead of following it: a model of many
// blocks finds each at once, and a record costs a slot of one table rather
// than an allocation of its own. The SimStruct is also the argument the
// port-count and writer callbacks receive.
host::detail::AddressSet &liveRecords()
{
    static host::detail::AddressSet records;
    return records;
}

std::string nameText(const char *name)
{
    // strnlen stops at kMaxNameBytes, so a name without a terminator is cut there instead of being
    // read on; null becomes an empty string.
    return name != nullptr ? std::string(name, strnlen(name, kMaxNameBytes)) : std::string();
}

// Elements a dimension list describes, kMaxReadElements + 1 when more; 0
// for no list.
std::size_t elementsOf(const mvxDim *dims, std::size_t n)
{
    if (n == 0 || dims == nullptr)
        return 0;
    std::size_t count = 1;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t d = static_cast<std::size_t>(dims[k]);
        // Dividing the limit instead of multiplying the count keeps the product from overflowing.
        // Were the limit 100, {20, 6} would stop here with 101, since 20 > 100 / 6 = 16. The test
        // for d != 0 guards the division, and a zero dimension then makes the count 0.
        if (d != 0 && count > kMaxReadElements / d)
            return kMaxReadElements + 1;
        count *= d;
    }
    // {2, 3, 4} gives 24.
    return count;
}

// v = [p, p + n), also when p points into v itself.
template <typename T, std::size_t N>
void assignList(ShortList<T, N> &v, const T *p, std::size_t n)
{
    v.assign(p, n);
}

// v becomes n copies of fill: in place, or (renew) in a new allocation of
// exactly n, the old one released at once.
template <typename T>
void remake(std::vector<T> &v, std::size_t n, const T &fill, bool renew)
{
    if (!renew) {
        // The vector may keep its buffer, so pointers a block held to the old elements may now
        // show the fill values.
        v.assign(n, fill);
        return;
    }
    // The new buffer is allocated while the old one still exists, so the two addresses differ; the
    // old elements go when fresh leaves scope.
    std::vector<T> fresh(n, fill);
    v.swap(fresh);
}

}  // namespace

// With SimStruct standard-layout and only a pointer beside it, Carrier is standard-layout too,
// which the cast in owner() depends on.
static_assert(std::is_standard_layout_v<SimStruct>);

BlockRecord::BlockRecord(std::string name, std::string path, HostSettings settings)
    : name_(std::move(name)),
      path_(std::move(path)),
      settings_(settings)
{
    static_assert(std::is_standard_layout_v<Carrier>);
    std::memset(&carrier_.ss, 0, sizeof carrier_.ss);
    carrier_.owner = this;
    liveRecords().insert(&carrier_.ss);
    reset();
}

BlockRecord::~BlockRecord()
{
    liveRecords().erase(&carrier_.ss);
    releaseOwned();
}

SimStruct &BlockRecord::ss() { return carrier_.ss; }
const SimStruct &BlockRecord::ss() const { return carrier_.ss; }
SimStruct *BlockRecord::simStruct() { return &carrier_.ss; }
const SimStruct *BlockRecord::simStruct() const { return &carrier_.ss; }

bool BlockRecord::isRecord(const void *p) { return p != nullptr && liveRecords().contains(p); }

BlockRecord *BlockRecord::owner(const SimStruct *S)
{
    // The lookup compares the address alone. The cast below reads through the pointer, so it must
    // come after this test.
    if (!isRecord(S))
        return nullptr;
    return reinterpret_cast<const Carrier *>(S)->owner;
}

BlockRecord *BlockRecord::fromArg(void *arg)
{
    // The callbacks' argument is the record's SimStruct.
    return owner(static_cast<const SimStruct *>(arg));
}

// The SimStruct's address as a double, or nothing when a double cannot hold it exactly.
std::optional<double> BlockRecord::address() const
{
    const auto a = reinterpret_cast<std::uintptr_t>(simStruct());
    const double d = static_cast<double>(a);
    // 9007199254740992 is 2^53, up to which a double represents each integer exactly. Testing the
    // range first also keeps the conversion back to an integer within bounds.
    if (d >= 9007199254740992.0 || static_cast<std::uintptr_t>(d) != a)
        return std::nullopt;
    return d;
}

void BlockRecord::reset()
{
    SimStruct &S = ss();
    std::memset(&S, 0, sizeof S);
    S.modelName = name_.c_str();
    S.path = path_.c_str();
    S.root = &S;
    S.numSFcnParamsSupplied = static_cast<int>(params_.size());
    S.sfcnParams = params_.empty() ? nullptr : params_.data();
    attributes_.assign(params_.size(), 1);  // every parameter starts tunable, the host's default
    S.sfcnParamAttribs = attributes_.empty() ? nullptr : attributes_.data();
    S.regNumInputPortsFcn = &BlockRecord::setInputPorts;
    S.regNumInputPortsFcnArg = &S;
    S.regNumOutputPortsFcn = &BlockRecord::setOutputPorts;
    S.regNumOutputPortsFcnArg = &S;

    info_ = ssMdlInfo{};
    info_.genericFcn = settings_.genericFunction ? &BlockRecord::genericFunction : nullptr;
    info_.writeRTWNameValuePairFcn = settings_.writer ? &BlockRecord::writePair : nullptr;
    info_.writeRTWFcnArg = &S;
    S.mdlInfo = &info_;
    methods2_ = ssModelMethods2{};
    S.modelMethods2 = &methods2_;

    inputs_.clear();
    outputs_.clear();
    inputSignals_.clear();
    outputSignals_.clear();
    sampleTimesSet_ = false;
    runTimeList_.clear();
    markCopiesNotCurrent();
    registrationsThisCall_ = 0;
    pairsThisCall_ = 0;
    log_.reset();
}

// The log of the current call, made on first use; a call that records nothing allocates none.
CallLog &BlockRecord::logged()
{
    if (!log_)
        log_ = std::make_unique<CallLog>();
    return *log_;
}

// ---- dialog parameters ------------------------------------------------------

void BlockRecord::restart(const HostSettings &settings)
{
    // The order matters: releaseOwned still needs owned_ and known_, and reset() reads params_ and
    // settings_, so those must hold their new values before it runs.
    releaseOwned();
    known_.clear();
    params_.clear();
    settings_ = settings;
    reset();
}

void BlockRecord::setParameters(const std::vector<const mxArray *> &params, Ownership ownership)
{
    params_.assign(params.begin(), params.end());
    attributes_.assign(params_.size(), 1);
    known_.reserve(params_.size());
    if (ownership == Ownership::Owned)
        host::roomFor(owned_, owned_.size() + params_.size());
    for (const mxArray *a : params_) {
        known_.add(a);
        if (ownership == Ownership::Owned)
            owned_.push_back(a);
    }
    SimStruct &S = ss();
    S.numSFcnParamsSupplied = static_cast<int>(params_.size());
    S.sfcnParams = params_.empty() ? nullptr : params_.data();
    S.sfcnParamAttribs = attributes_.empty() ? nullptr : attributes_.data();
}

// Swaps one parameter in place. The list does not move, so the SimStruct's pointer to it remains
// valid, and the replaced array is left to the caller, as tune() shows.
void BlockRecord::setParameter(int i, const mxArray *value, Ownership ownership)
{
    // at() throws std::out_of_range for an index outside the list, a negative one included, before
    // anything has changed.
    params_.at(static_cast<std::size_t>(i)) = value;
    known_.add(value);
    if (ownership == Ownership::Owned)
        owned_.push_back(value);
}

void BlockRecord::tune(int i, mxArray *value)
{
    const mxArray *old = params_.at(static_cast<std::size_t>(i));
    setParameter(i, value, Ownership::Owned);
    if (settings_.refreshDimensions) {
        for (std::size_t k = 0; k < runTimeList_.size(); ++k) {
            RunTimeParamCopy &c = copySlot(k);
            if (!c.current)
                continue;
            if (std::find(c.dialogIndices.begin(), c.dialogIndices.end(), i) ==
                c.dialogIndices.end())
                continue;
            c.rec.dimensions = mxGetDimensions(value);
            c.rec.nDimensions = static_cast<int>(mxGetNumberOfDimensions(value));
        }
    }
    if (!settings_.keepReplacedArrays && old != value &&
        std::find(params_.begin(), params_.end(), old) == params_.end())
        release(old);
}

// Destroys a replaced array the record owns (a borrowed one is its owner's).
void BlockRecord::release(const mxArray *a)
{
    const auto it = std::find(owned_.begin(), owned_.end(), a);
    if (it == owned_.end())
        return;
    // Taken off the list before it is destroyed, so that releaseOwned does not destroy it again.
    owned_.erase(it);
    known_.forget(a);
    mxDestroyArray(const_cast<mxArray *>(a));
}

// Destroys the arrays in owned_ but leaves params_ untouched, so a caller must drop those pointers
// next, as restart() does, or be the destructor.
void BlockRecord::releaseOwned()
{
    for (const mxArray *a : owned_) {
        known_.forget(a);
        mxDestroyArray(const_cast<mxArray *>(a));
    }
    owned_.clear();
}

// ---- the host's side of a call ----------------------------------------------

void BlockRecord::beginCall()
{
    // An error status found after the call is then one set during it, not one left over from
    // before.
    ss().errorStatus = nullptr;
    // The limits in acceptRunTimeParams and acceptPairs are counted afresh for each call.
    registrationsThisCall_ = 0;
    pairsThisCall_ = 0;
    // Discards the previous call's log; whoever wants it has to read it before this.
    log_.reset();
}

std::optional<std::string> BlockRecord::errorStatus() const
{
    // The pointer is the block's, so the text is copied out, and at most kMaxTextBytes of it.
    const char *s = ss().errorStatus;
    if (s == nullptr)
        return std::nullopt;
    return std::string(s, strnlen(s, kMaxTextBytes));
}

// Gives the block its sample-time arrays once it has declared how many it needs.
void BlockRecord::afterInit()
{
    const int declared = ss().sizes.numSampleTimes;
    if (declared > kMaxSampleTimes)
        return;  // method calls are refused until the count is sane
    // A count of 0 or below still gets one entry, so sampleTime() can read element 0 whatever was
    // declared.
    const std::size_t n = static_cast<std::size_t>(std::max(declared, 1));
    // The two arrays grow together and do not shrink here, and entries already present keep their
    // values.
    if (sampleTimes_.size() < n) {
        sampleTimes_.resize(n, 0.0);
        offsetTimes_.resize(n, 0.0);
    }
    ss().sampleTimes = sampleTimes_.data();
    ss().offsetTimes = offsetTimes_.data();
}

// Readies the SimStruct for a method call: flags, sample times, port counts, then signals. The
// result is empty when the method may be called, or else the reason it must not be. A refusal part
// way leaves the earlier steps in place.
std::optional<std::string> BlockRecord::prepareMethodCall(std::int32_t hostArg,
                                                          std::optional<bool> dimsBit)
{
    SimStruct &S = ss();
    setHostArg(hostArg);
    if (dimsBit)
        setDimsMethodBit(*dimsBit);

    // Read again because the block can change its sizes between calls; the count afterInit saw may
    // be out of date.
    const int declared = S.sizes.numSampleTimes;
    if (declared > kMaxSampleTimes)
        return "The block declares " + std::to_string(declared) +
               " sample times; the host makes at most " + std::to_string(kMaxSampleTimes);
    // A block that went from 1 sample time to 3 gets two more zero entries. resize may move the
    // arrays, so both pointers are set again. A null sampleTimes means none were handed out, and
    // it is left so.
    if (S.sampleTimes != nullptr && sampleTimes_.size() < static_cast<std::size_t>(declared)) {
        sampleTimes_.resize(static_cast<std::size_t>(declared), 0.0);
        offsetTimes_.resize(static_cast<std::size_t>(declared), 0.0);
        S.sampleTimes = sampleTimes_.data();
        S.offsetTimes = offsetTimes_.data();
    }

    // The counts lie in memory the block can write, while the vectors hold what setInputPorts and
    // setOutputPorts really made. A larger count would send the block past the end of them; a
    // smaller one passes.
    if (S.sizes.numInputPorts > static_cast<int>(inputs_.size()) ||
        S.sizes.numOutputPorts > static_cast<int>(outputs_.size()))
        return "The block's port counts (" + std::to_string(S.sizes.numInputPorts) +
               " inputs, " + std::to_string(S.sizes.numOutputPorts) +
               " outputs) are not the ports the host made";
    // Signals as wide as the ports say, so a method that reads or writes
    // them stays inside host memory. A signal is made, zeroed, when its
    // port's width is new; between calls it keeps what it holds, as a
    // simulator's signals do. An input signal's pages stay the system's
    // zero pages until the block reads or writes them, so the inputs may
    // be wide; together they are bounded all the same.
    std::size_t inputWidths = 0;
    // The first pass only checks, so a refusal over input widths comes before any signal is
    // allocated. A negative width counts as 0.
    for (std::size_t k = 0; k < inputs_.size(); ++k) {
        const std::int32_t w = inputs_[k].width;
        if (w > kMaxInputWidth)
            return "Input port " + std::to_string(k) + " is " + std::to_string(w) +
                   " wide; the host makes signals of at most " + std::to_string(kMaxInputWidth);
        inputWidths += static_cast<std::size_t>(std::max(w, 0));
    }
    // Two ports of 10,000,000 each pass the test above, but their sum of 20,000,000 exceeds
    // 16,777,216 and is refused here.
    if (inputWidths > static_cast<std::size_t>(kMaxInputWidth))
        return "The block's input ports are " + std::to_string(inputWidths) +
               " wide in all; the host makes input signals of at most " +
               std::to_string(kMaxInputWidth) + " in all";
    // inputSignals_ has one entry per port, because setInputPorts and reset() resize the two
    // together.
    for (std::size_t k = 0; k < inputs_.size(); ++k) {
        InputSignal &signal = inputSignals_[k];
        const auto width = static_cast<std::size_t>(std::max(inputs_[k].width, 0));
        if (signal.width != width) {
            // The old signal goes before the new one is made, so both are not held at once. With
            // width at 0, a failed allocation leaves a null signal that matches its width, and a
            // later call tries again.
            signal.data.reset();
            signal.width = 0;
            if (width > 0) {
                signal.data = zeroedSignal(width);
                if (!signal.data)
                    return "The host has no memory for input port " + std::to_string(k) +
                           "'s signal of " + std::to_string(width) + " elements";
            }
            signal.width = width;
        }
        // Set on each call, even for an unchanged signal: the port record may have been remade, or
        // its pointer overwritten by the block. A port of width 0 gets null.
        inputs_[k].signal = signal.data.get();
    }
    for (std::size_t k = 0; k < outputs_.size(); ++k) {
        const std::int32_t w = outputs_[k].width;
        // Checked port by port as the signals are made, so a refusal here can leave earlier output
        // ports already resized.
        if (w > kMaxPortWidth)
            return "Output port " + std::to_string(k) + " is " + std::to_string(w) +
                   " wide; the host makes signals of at most " + std::to_string(kMaxPortWidth);
        const auto width = static_cast<std::size_t>(std::max(w, 0));
        // Equal size means the signal is kept with its values, including the fill from
        // giveOutputPorts.
        if (outputSignals_[k].size() != width)
            outputSignals_[k].assign(width, 0.0);
        outputs_[k].signal = outputSignals_[k].empty() ? nullptr : outputSignals_[k].data();
    }
    return std::nullopt;
}

void BlockRecord::setHostArg(std::int32_t hostArg) { ss().sizes.hostArg = hostArg; }

// The bit tells which of two methods sits in the port width slots; blockView reads it to pick the
// name.
void BlockRecord::setDimsMethodBit(bool on)
{
    SimStruct &S = ss();
    S.sizes.flags = on ? (S.sizes.flags | SS_FLAG_DIMS_METHOD) : (S.sizes.flags & ~SS_FLAG_DIMS_METHOD);
}

// A refusal is the host's answer to one request, not an error of the
// block's: the error status stays as the block leaves it, and the log lists
// the refusal on its own.
int BlockRecord::refuse(std::string message)
{
    CallLog::opened(logged().refusals).push_back(std::move(message));
    return 0;
}

// ---- port-count callbacks ---------------------------------------------------

// width zeroed doubles, or null when the host has no memory for them.
std::unique_ptr<double[], BlockRecord::FreeSignal> BlockRecord::zeroedSignal(std::size_t width)
{
    // The deleter carries the byte count, which munmap needs and which tells it whether the signal
    // was mapped at all.
    FreeSignal free{width * sizeof(double)};
#if MERVAXO_SIGNAL_PAGES
    // With eight-byte doubles, 8192 elements are 65536 bytes and get a mapping, while 8191 are
    // 65528 and go to calloc. FreeSignal must make the same comparison.
    if (free.bytes >= kSignalPageBytes) {
        void *p = mmap(nullptr, free.bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
        // A unique_ptr holding null does not run its deleter, so a failed mapping is not unmapped.
        return {p == MAP_FAILED ? nullptr : static_cast<double *>(p), free};
    }
#endif
    return {static_cast<double *>(std::calloc(width, sizeof(double))), free};
}

int BlockRecord::setInputPorts(void *arg, int n)
{
    BlockRecord *h = fromArg(arg);
    if (h == nullptr)
        return 0;
    if (h->logging_)
        CallLog::opened(h->logged().inputPortRequests).push_back(n);
    if (h->settings_.refuseInputPorts || n < 0 || n > kMaxPorts)
        return 0;
    SimStruct &S = h->ss();
    remake(h->inputs_, static_cast<std::size_t>(n),
           h->newInputPort_ ? *h->newInputPort_ : ssInputPortRec{}, h->settings_.renewRecords);
    h->inputSignals_.resize(static_cast<std::size_t>(n));
    S.inputPorts = n > 0 ? h->inputs_.data() : nullptr;
    S.sizes.numInputPorts = n;
    S.sizes.flags |= SS_FLAG_PORTS_REGISTERED;
    return 1;
}

int BlockRecord::setOutputPorts(void *arg, int n)
{
    BlockRecord *h = fromArg(arg);
    if (h == nullptr)
        return 0;
    if (h->logging_)
        CallLog::opened(h->logged().outputPortRequests).push_back(n);
    if (h->settings_.refuseOutputPorts || n < 0 || n > kMaxPorts)
        return 0;
    SimStruct &S = h->ss();
    remake(h->outputs_, static_cast<std::size_t>(n), ssOutputPortRec{}, h->settings_.renewRecords);
    h->outputSignals_.resize(static_cast<std::size_t>(n));
    S.outputPorts = n > 0 ? h->outputs_.data() : nullptr;
    S.sizes.numOutputPorts = n;
    S.sizes.flags |= SS_FLAG_PORTS_REGISTERED;
    return 1;
}

// ---- generic function -------------------------------------------------------

int BlockRecord::genericFunction(SimStruct *S, int op, int value, void *ptr)
{
    BlockRecord *h = owner(S);
    if (h == nullptr)
        return 0;
    int accepted = 0;
    switch (op) {
    case SS_GEN_SET_NUM_RUN_TIME_PARAMS: accepted = h->setNumRunTimeParams(value); break;
    case SS_GEN_SET_RUN_TIME_PARAM_INFO:
        accepted = h->registerRunTimeParam(value, static_cast<const ssParamRec *>(ptr));
        break;
    default:
        accepted = h->refuse("The host's generic function has no operation " + std::to_string(op));
        break;
    }
    if (h->logging_)
        CallLog::opened(h->logged().generic).push_back(GenericCall{op, value, accepted != 0});
    return accepted;
}

int BlockRecord::setNumRunTimeParams(int n)
{
    if (settings_.acceptRunTimeParams == -1)
        return refuse("The host refused to set the number of run-time parameters to " +
                      std::to_string(n));
    if (n < 0 || n > kMaxRunTimeParams)
        return refuse("The host refused " + std::to_string(n) +
                      " run-time parameters: it takes 0 to " + std::to_string(kMaxRunTimeParams));
    const auto count = static_cast<std::size_t>(n);
    if (copySlots_ < count) {
        const std::size_t more = count - copySlots_;
        if (copySlots_ == 0) {
            firstCopies_ = CopyBlock{std::make_unique<RunTimeParamCopy[]>(more), more};
        } else {
            moreCopies_.reserve(moreCopies_.size() + 1);
            moreCopies_.push_back(CopyBlock{std::make_unique<RunTimeParamCopy[]>(more), more});
        }
        copySlots_ = count;
    }
    runTimeList_.assign(count, nullptr);
    markCopiesNotCurrent();
    SimStruct &S = ss();
    S.numRunTimeParams = n;
    S.runTimeParams = runTimeList_.empty() ? nullptr : runTimeList_.data();
    return 1;
}

int BlockRecord::registerRunTimeParam(int index, const ssParamRec *rec)
{
    // The parameter as a refusal names it (made only for one).
    const auto which = [index] { return "run-time parameter " + std::to_string(index); };
    const auto named = [&which, rec] {
        return rec != nullptr && rec->name != nullptr ? which() + " ('" + nameText(rec->name) + "')"
                                                      : which();
    };
    if (settings_.acceptRunTimeParams && registrationsThisCall_ >= *settings_.acceptRunTimeParams)
        return refuse("The host refused " + named() + ": it accepts " +
                      std::to_string(*settings_.acceptRunTimeParams) +
                      (*settings_.acceptRunTimeParams == 1 ? " run-time parameter registration"
                                                           : " run-time parameter registrations"));
    if (rec == nullptr)
        return refuse("The host refused " + which() + ": no record was given");
    if (index < 0 || static_cast<std::size_t>(index) >= runTimeList_.size())
        return refuse("The host refused " + named() + ": the block set " +
                      std::to_string(runTimeList_.size()) + " run-time parameters");
    if (rec->nDimensions < 0 || rec->nDimensions > kMaxDims ||
        (rec->nDimensions > 0 && rec->dimensions == nullptr))
        return refuse("The host refused " + named() + ": its record has " +
                      std::to_string(rec->nDimensions) + " dimensions" +
                      (rec->dimensions == nullptr ? " and no dimension list" : ""));
    if (rec->nDlgParamIndices < 0 || rec->nDlgParamIndices > kMaxDialogIndices ||
        (rec->nDlgParamIndices > 0 && rec->dlgParamIndices == nullptr))
        return refuse("The host refused " + named() + ": its record has " +
                      std::to_string(rec->nDlgParamIndices) + " dialog indices" +
                      (rec->dlgParamIndices == nullptr ? " and no index list" : ""));

    const auto slot = static_cast<std::size_t>(index);
    RunTimeParamCopy &copy = copySlot(slot);
    const ssParamRec given = *rec;  // rec may be the slot's own record
    copy.name.assign(nameText(given.name));
    assignList(copy.dims, given.dimensions, static_cast<std::size_t>(given.nDimensions));
    assignList(copy.dialogIndices, static_cast<const int *>(given.dlgParamIndices),
               static_cast<std::size_t>(given.nDlgParamIndices));
    copy.dimsAsPassed = given.dimensions;
    copy.rec = given;
    copy.rec.name = copy.name.c_str();
    if (settings_.copyDimensions)
        copy.rec.dimensions = copy.dims.empty() ? nullptr : copy.dims.data();
    copy.rec.dlgParamIndices = copy.dialogIndices.empty() ? nullptr : copy.dialogIndices.data();
    // The data pointer is kept as given: the block's own memory or a parameter's.
    copy.registeredData = given.data;
    const KnownMemory::Array *holder = known_.dataHolding(given.data);
    copy.dataInHostArray = holder != nullptr && holder->alive;
    copy.registeredElements = elementsOf(copy.dims.data(), copy.dims.size());

    runTimeList_[slot] = &copy.rec;
    copy.current = true;
    ++registrationsThisCall_;
    return 1;
}

RunTimeParamCopy &BlockRecord::copySlot(std::size_t i) const
{
    if (i < firstCopies_.size)
        return firstCopies_.slots[i];
    i -= firstCopies_.size;
    for (const CopyBlock &b : moreCopies_) {
        if (i < b.size)
            return b.slots[i];
        i -= b.size;
    }
    std::abort();  // below copySlots_, always found
}

void BlockRecord::markCopiesNotCurrent()
{
    for (std::size_t k = 0; k < firstCopies_.size; ++k)
        firstCopies_.slots[k].current = false;
    for (const CopyBlock &b : moreCopies_)
        for (std::size_t k = 0; k < b.size; ++k)
            b.slots[k].current = false;
}

// ---- name-value writer --------------------------------------------------------

void BlockRecord::readPair(WrittenPair &p, const void *value) const
{
    // Zero or negative rows or columns mean no elements, and count stays 0.
    const bool empty = p.rows <= 0 || p.cols <= 0;
    std::size_t count = 0;
    if (!empty) {
        // Both factors are positive ints here, so the 64-bit product cannot overflow. In 32 bits,
        // 65536 x 65536 would wrap to 0 and pass for an empty pair.
        if (static_cast<std::uint64_t>(p.rows) * static_cast<std::uint64_t>(p.cols) >
            kMaxReadElements)
            count = kMaxReadElements + 1;
        else
            count = static_cast<std::size_t>(p.rows) * static_cast<std::size_t>(p.cols);
    }
    // dataType packs the type id together with a flag bit for complex values.
    const int id = p.dataType & SS_DTYPE_ID_MASK;
    const bool complex = (p.dataType & SS_DTYPE_COMPLEX_BIT) != 0;
    // A host that reads no further than its arrays hold (see HostSettings).
    const std::size_t readLimit = settings_.pairReadElements;
    // SIZE_MAX stands for no limit.
    if (readLimit != SIZE_MAX) {
        // In this layout a complex element takes two adjacent numbers, so a limit of 10 allows 5
        // elements. Split pairs keep real and imaginary parts in separate arrays, and the limit
        // applies to each in full.
        const bool interleaved = complex && mvxPairValueOf(p.type) == MVX_PAIR_NUMBERS;
        count = std::min(count, interleaved ? readLimit / 2 : readLimit);
    }
    const char *whose = "the pair's rows and columns";

    switch (mvxPairValueOf(p.type)) {
    case MVX_PAIR_TEXT:
        // Rows and columns play no part for a single text.
        if (value != nullptr)
            p.text = boundedText(known_, static_cast<const char *>(value));
        else
            p.missing = true;
        break;
    case MVX_PAIR_TEXTS:
        // Too long a list is not read at all, not even its beginning.
        if (count > kMaxReadElements) {
            p.missing = true;
            p.note = "too many texts to read";
        } else if (count > 0 && value == nullptr) {
            p.missing = true;
        } else {
            const auto *texts = static_cast<const char *const *>(value);
            for (std::size_t k = 0; k < count; ++k)
                p.texts.push_back(boundedText(known_, texts[k]));
        }
        break;
    case MVX_PAIR_SPLIT_NUMBERS: {
        // Without elements the pointer is not followed, so a null value is no problem here.
        if (count == 0)
            break;
        if (value == nullptr) {
            p.missing = true;
            break;
        }
        // The value is an array of pointers: the real part first, then the imaginary one, which is
        // looked up only for complex data.
        const auto *parts = static_cast<const void *const *>(value);
        Numbers re = readNumbers(parts[0], id, count, false, known_.bytesFrom(parts[0]), whose);
        if (complex) {
            Numbers im =
                readNumbers(parts[1], id, count, false, known_.bytesFrom(parts[1]), whose);
            // Room for one note: the real part's wins if both have one.
            p.note = !re.note.empty() ? re.note : im.note;
            if (re.readable && im.readable) {
                // Each part is bounded by its own memory, so the lengths can differ. With 4 real
                // and 3 imaginary numbers, 3 are kept, which leaves each real part its partner.
                const std::size_t n = std::min(re.real.size(), im.real.size());
                p.numbers.complex = true;
                p.numbers.real.assign(re.real.begin(), re.real.begin() + static_cast<long>(n));
                p.numbers.imag.assign(im.real.begin(), im.real.begin() + static_cast<long>(n));
            } else {
                // One unreadable part makes the whole pair missing; half a complex value is not
                // shown.
                p.missing = true;
            }
        } else {
            p.note = re.note;
            p.missing = !re.readable;
            p.numbers = std::move(re);
        }
        break;
    }
    case MVX_PAIR_NUMBERS:
        p.numbers = readNumbers(value, id, count, complex, known_.bytesFrom(value), whose);
        p.note = p.numbers.note;
        p.missing = !p.numbers.readable;
        break;
    }
}

int BlockRecord::writePair(void *arg, int type, const char *name, const void *value,
                           int dataType, int rows, int cols)
{
    BlockRecord *h = fromArg(arg);
    if (h == nullptr)
        return 0;
    const bool refused = h->settings_.acceptPairs && h->pairsThisCall_ >= *h->settings_.acceptPairs;
    if (h->logging_) {
        WrittenPair &p = CallLog::opened(h->logged().pairs).emplace_back();
        p.type = type;
        p.nameNull = name == nullptr;
        p.name = boundedText(h->known_, name);
        p.value = value;
        p.dataType = dataType;
        p.rows = rows;
        p.cols = cols;
        p.accepted = !refused;
        h->readPair(p, value);
    } else if (h->settings_.readPairsUnlogged) {
        if (!h->unloggedPair_)
            h->unloggedPair_ = std::make_unique<WrittenPair>();
        WrittenPair &p = *h->unloggedPair_;
        p.type = type;
        p.name = boundedText(h->known_, name);
        p.value = value;
        p.dataType = dataType;
        p.rows = rows;
        p.cols = cols;
        p.missing = false;
        p.text.clear();
        p.texts.clear();
        p.numbers = Numbers{};
        p.note.clear();
        h->readPair(p, value);
    }
    if (refused)
        return h->refuse("The host's code-generation writer refused the pair '" +
                         boundedText(h->known_, name) + "': it accepts " +
                         std::to_string(*h->settings_.acceptPairs) +
                         (*h->settings_.acceptPairs == 1 ? " pair" : " pairs"));
    ++h->pairsThisCall_;
    return h->settings_.writerResult;
}

// ---- what the module did ----------------------------------------------------------

const RunTimeParamCopy *BlockRecord::runTimeParam(int i) const
{
    if (i < 0 || static_cast<std::size_t>(i) >= runTimeList_.size() ||
        !copySlot(static_cast<std::size_t>(i)).current)
        return nullptr;
    return &copySlot(static_cast<std::size_t>(i));
}

RunTimeParamCopy *BlockRecord::runTimeParam(int i)
{
    // Dropping const is allowed because this overload runs on a non-const record, whose copies are
    // not const either.
    return const_cast<RunTimeParamCopy *>(std::as_const(*this).runTimeParam(i));
}

// The dimension list the host's record holds now, read only where the host
// knows it may read; otherwise the list as the block registered it, and a
// note why.
void BlockRecord::currentDims(const RunTimeParamCopy &c, std::vector<mvxDim> &dims,
                              std::string &note) const
{
    note.clear();
    const mvxDim *p = c.rec.dimensions;
    if (p != nullptr && p != c.dims.data()) {
        if (const KnownMemory::Array *a = known_.dimsAt(p)) {
            if (a->alive) {
                const std::size_t n =
                    std::min(static_cast<std::size_t>(std::max(c.rec.nDimensions, 0)),
                             static_cast<std::size_t>(a->ndims));
                dims.assign(a->dims, a->dims + n);
                return;
            }
            note = "the record's dimension list belonged to a dialog array the host has "
                   "destroyed; shown as registered";
        } else {
            note = p == c.dimsAsPassed ? "the record's dimension list is the block's own memory; "
                                         "shown as registered"
                                       : "the record's dimension list has changed to memory the "
                                         "host does not know; shown as registered";
        }
    }
    dims.assign(c.dims.begin(), c.dims.end());
}

// The data read through the record's data pointer: within a live host array
// the host knows, or within the block's own memory as far as the host knows
// it reaches (its allocation, or else the elements the block registered).
void BlockRecord::readData(const RunTimeParamCopy &c, const std::vector<mvxDim> &dims,
                           std::size_t keep, Numbers &out) const
{
    const std::size_t count = elementsOf(dims.data(), dims.size());
    const void *data = c.rec.data;
    const int id = c.rec.dataTypeId;
    const bool complex = c.rec.complexSignal;
    const char *whose = "the record's dimensions";
    out.clear();
    // No elements read: an empty list, whatever the pointer holds.
    if (count == 0)
        return;
    out.readable = false;
    if (data == nullptr)
        return;
    if (const KnownMemory::Array *a = known_.dataHolding(data)) {
        if (a->alive)
            return readNumbers(out, data, id, count, complex, known_.bytesFrom(data), whose, keep);
        out.note = "the data pointer addresses a dialog array the host has destroyed";
        return;
    }
    if (data == c.registeredData && !c.dataInHostArray) {
        if (allocationExtent_)
            if (const std::optional<std::size_t> bytes = allocationExtent_(data))
                return readNumbers(out, data, id, count, complex, bytes, whose, keep);
        if (count <= c.registeredElements)
            return readNumbers(out, data, id, count, complex, std::nullopt, whose, keep);
        // The host knows the block's memory only as the block registered it.
        readNumbers(out, data, id, c.registeredElements, complex, std::nullopt, whose, keep);
        if (out.note.empty())
            out.note = std::string(whose) + " call for " + std::to_string(count) +
                       " elements but the data points at " + std::to_string(c.registeredElements);
        return;
    }
    out.note = "the data pointer has changed to memory the host does not know";
}

bool BlockRecord::readRunTimeParam(std::size_t i, RunTimeParamView::Head &head, Numbers &data,
                                   std::size_t keep) const
{
    if (i >= runTimeList_.size() || !copySlot(i).current)
        return false;
    const RunTimeParamCopy &c = copySlot(i);
    head.index = i;
    head.name = c.name;
    head.type = c.rec.dataTypeId;
    head.complex = c.rec.complexSignal;
    currentDims(c, head.dims, head.dimsNote);
    head.dialog.assign(c.dialogIndices.begin(), c.dialogIndices.end());
    head.transformed = c.rec.transformed;
    readData(c, head.dims, keep, data);
    return true;
}

std::vector<RunTimeParamView> BlockRecord::runTimeParamViews(std::size_t keep) const
{
    std::vector<RunTimeParamView> list;
    std::size_t current = 0;
    for (std::size_t i = 0; i < runTimeList_.size(); ++i)
        current += copySlot(i).current ? 1 : 0;
    list.reserve(current);
    for (std::size_t i = 0; i < runTimeList_.size(); ++i) {
        RunTimeParamView::Head h;
        Numbers n;
        if (!readRunTimeParam(i, h, n, keep))
            continue;
        RunTimeParamView v;
        v.data = std::make_shared<const Numbers>(std::move(n));
        v.head = std::make_shared<const RunTimeParamView::Head>(std::move(h));
        list.push_back(std::move(v));
    }
    return list;
}

// The first pair of sample time and offset, or nothing until one has been set.
std::optional<std::pair<double, double>> BlockRecord::sampleTime() const
{
    const SimStruct &S = ss();
    if (!sampleTimesSet_ || S.sampleTimes == nullptr || S.offsetTimes == nullptr)
        return std::nullopt;
    return std::make_pair(S.sampleTimes[0], S.offsetTimes[0]);
}

BlockView BlockRecord::blockView() const
{
    BlockView b;
    readBlockView(b);
    return b;
}

void BlockRecord::readBlockView(BlockView &b) const
{
    const SimStruct &S = ss();
    b.sampleTime = sampleTime();
    b.tunable.assign(attributes_.begin(), attributes_.end());
    b.inputPorts.clear();
    b.outputPortWidths.clear();
    b.methods.clear();
    for (const ssInputPortRec &p : inputs_)
        b.inputPorts.push_back(InputPortView{p.width, p.requiredContiguous != 0,
                                             p.directFeedThrough != 0, p.reusable != 0});
    for (const ssOutputPortRec &p : outputs_)
        b.outputPortWidths.push_back(p.width);

    const ssModelMethods &m = S.modelMethods;
    const ssModelMethods2 m2 = S.modelMethods2 != nullptr ? *S.modelMethods2 : ssModelMethods2{};
    const bool dims = (S.sizes.flags & SS_FLAG_DIMS_METHOD) != 0;
    const std::pair<bool, const char *> slots[] = {
        {m.mdlInitializeSizes != nullptr, "mdlInitializeSizes"},
        {m.mdlSetWorkWidths != nullptr, "mdlSetWorkWidths"},
        {m.mdlRTW != nullptr, "mdlRTW"},
        {m.mdlInitializeSampleTimes != nullptr, "mdlInitializeSampleTimes"},
        {m.mdlStart != nullptr, "mdlStart"},
        {m.mdlCheckParameters != nullptr, "mdlCheckParameters"},
        {m.mdlProcessParameters != nullptr, "mdlProcessParameters"},
        {m.mdlGetTimeOfNextVarHit != nullptr, "mdlGetTimeOfNextVarHit"},
        {m.mdlOutputs != nullptr, "mdlOutputs"},
        {m.mdlZeroCrossings != nullptr, "mdlZeroCrossings"},
        {m.mdlTerminate != nullptr, "mdlTerminate"},
        {m.mdlSetInputPortDataType != nullptr, "mdlSetInputPortDataType"},
        {m.mdlSetOutputPortDataType != nullptr, "mdlSetOutputPortDataType"},
        {m.inputPortWidth.width != nullptr,
         dims ? "mdlSetInputPortDimensionInfo" : "mdlSetInputPortWidth"},
        {m.outputPortWidth.width != nullptr,
         dims ? "mdlSetOutputPortDimensionInfo" : "mdlSetOutputPortWidth"},
        {m.mdlSetInputPortComplexSignal != nullptr, "mdlSetInputPortComplexSignal"},
        {m.mdlSetOutputPortComplexSignal != nullptr, "mdlSetOutputPortComplexSignal"},
        {m.mdlSetInputPortSampleTime != nullptr, "mdlSetInputPortSampleTime"},
        {m.mdlSetOutputPortSampleTime != nullptr, "mdlSetOutputPortSampleTime"},
        {m2.mdlSetInputPortFrameData != nullptr, "mdlSetInputPortFrameData"},
        {m2.mdlSetDefaultPortDimensionInfo != nullptr, "mdlSetDefaultPortDimensionInfo"},
        {m2.mdlSetDefaultPortDataTypes != nullptr, "mdlSetDefaultPortDataTypes"},
        {m2.mdlSetDefaultPortComplexSignals != nullptr, "mdlSetDefaultPortComplexSignals"},
    };
    for (const auto &[filled, name] : slots)
        if (filled)
            b.methods.emplace_back(name);
}

// ---- the record as a test or the fuzzer arranges it -----------------------------

void BlockRecord::prepareSampleTimes(int n, double fill)
{
    // Both arrays get the same n and fill, as the rest of the code relies on their equal length.
    // With renewRecords on, pointers the block kept from before no longer point into them.
    remake(sampleTimes_, static_cast<std::size_t>(n), fill, settings_.renewRecords);
    remake(offsetTimes_, static_cast<std::size_t>(n), fill, settings_.renewRecords);
    SimStruct &S = ss();
    S.sizes.numSampleTimes = n;
    S.sampleTimes = sampleTimes_.empty() ? nullptr : sampleTimes_.data();
    S.offsetTimes = offsetTimes_.empty() ? nullptr : offsetTimes_.data();
}

// Sets up output ports directly, without the port-count callback: no request is logged, no limit
// applies and the registered flag stays as it is.
void BlockRecord::giveOutputPorts(int n, int width, double fill)
{
    const bool renew = settings_.renewRecords;
    remake(outputs_, static_cast<std::size_t>(n), ssOutputPortRec{}, renew);
    if (renew)
        outputSignals_.clear();  // each signal a new allocation, the old ones released
    outputSignals_.assign(static_cast<std::size_t>(n),
                          std::vector<double>(static_cast<std::size_t>(width), fill));
    for (std::size_t k = 0; k < outputs_.size(); ++k) {
        // With the width matching the signal's size, prepareMethodCall finds nothing to remake and
        // the fill values reach the method.
        outputs_[k].width = width;
        outputs_[k].signal = outputSignals_[k].empty() ? nullptr : outputSignals_[k].data();
    }
    SimStruct &S = ss();
    S.outputPorts = outputs_.empty() ? nullptr : outputs_.data();
    S.sizes.numOutputPorts = n;
}

void BlockRecord::FreeSignal::operator()(double *p) const
{
#if MERVAXO_SIGNAL_PAGES
    // Repeats the size test of zeroedSignal. The two must change together, or a mapping would go
    // to free or a calloc block to munmap.
    if (bytes >= kSignalPageBytes) {
        munmap(p, bytes);
        return;
    }
#endif
    std::free(p);
}

// The table's contents stay in methods2_ while it is switched off and are there again when it is
// switched back on.
void BlockRecord::useSecondTable(bool use) { ss().modelMethods2 = use ? &methods2_ : nullptr; }

// Reads the sizes structure as a row of 32-bit words. i must lie between 0 and SS_SIZES_COUNT - 1.
std::uint32_t BlockRecord::sizesWord(int i) const
{
    std::uint32_t words[SS_SIZES_COUNT];
    // memcpy rather than a pointer cast, which would break the aliasing rules for fields of other
    // types.
    std::memcpy(words, &ss().sizes, sizeof words);
    return words[i];
}

// Copies all the words out, changes one and copies them back, so the others keep their bits. i has
// the same range as in sizesWord.
void BlockRecord::setSizesWord(int i, std::uint32_t v)
{
    std::uint32_t words[SS_SIZES_COUNT];
    std::memcpy(words, &ss().sizes, sizeof words);
    words[i] = v;
    std::memcpy(&ss().sizes, words, sizeof words);
}

}  // namespace mervaxo::record
