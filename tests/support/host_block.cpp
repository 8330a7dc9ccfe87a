#include "tests/support/host_block.hpp"

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include "host/embedded/embedded_host.hpp"
#include "tests/support/host_arrays.hpp"

namespace mervaxo::test {

namespace {

// The generic function receives the block record; this finds its host.
std::unordered_map<const SimStruct *, HostBlock *> &hosts()
{
    static std::unordered_map<const SimStruct *, HostBlock *> table;
    return table;
}

// Largest value a pair copy reads, so a wild count never runs away.
constexpr long long kMaxCopied = 1 << 16;

std::vector<double> copyDoubles(const void *p, long long n)
{
    if (p == nullptr || n <= 0 || n > kMaxCopied)
        return {};
    const double *d = static_cast<const double *>(p);
    return std::vector<double>(d, d + n);
}

std::vector<uint32_t> copyWords(const void *p, long long n)
{
    if (p == nullptr || n <= 0 || n > kMaxCopied)
        return {};
    const uint32_t *w = static_cast<const uint32_t *>(p);
    return std::vector<uint32_t>(w, w + n);
}

}  // namespace

HostBlock::HostBlock(std::vector<mxArray *> params)
{
    for (mxArray *p : params)
        params_.push_back(p);
    attribs.assign(params_.size(), 1);

    s_.modelName = "mervaxo";
    s_.path = "model/Other Output";
    s_.root = &s_;
    s_.numSFcnParamsSupplied = static_cast<int>(params_.size());
    s_.sfcnParams = params_.empty() ? nullptr : params_.data();
    s_.sfcnParamAttribs = attribs.empty() ? nullptr : attribs.data();
    s_.regNumInputPortsFcn = &HostBlock::registerInputPorts;
    s_.regNumInputPortsFcnArg = this;
    s_.regNumOutputPortsFcn = &HostBlock::registerOutputPorts;
    s_.regNumOutputPortsFcnArg = this;

    newInputPort.dataTypeId = 0;
    newInputPort.width = -1;  // dynamically sized until the block says otherwise

    info.genericFcn = &HostBlock::genericFunction;
    info.writeRTWNameValuePairFcn = &HostBlock::writeNameValuePair;
    info.writeRTWFcnArg = this;
    s_.mdlInfo = &info;

    hosts()[&s_] = this;
}

HostBlock::~HostBlock() { hosts().erase(&s_); }

double HostBlock::address() const
{
    return static_cast<double>(reinterpret_cast<uintptr_t>(&s_));
}

void HostBlock::setParam(int i, const mxArray *a)
{
    params_.at(static_cast<std::size_t>(i)) = a;
}

void HostBlock::prepareSampleTimes(int n, double fill)
{
    sampleTimes.assign(static_cast<std::size_t>(n), fill);
    offsetTimes.assign(static_cast<std::size_t>(n), fill);
    s_.sizes.numSampleTimes = n;
    s_.sampleTimes = sampleTimes.empty() ? nullptr : sampleTimes.data();
    s_.offsetTimes = offsetTimes.empty() ? nullptr : offsetTimes.data();
}

void HostBlock::giveOutputPorts(int n, int width, double fill)
{
    auto &ports = outputPorts.emplace_back(static_cast<std::size_t>(n));
    for (auto &port : ports) {
        auto &signal = outputSignals.emplace_back(static_cast<std::size_t>(width), fill);
        port.width = width;
        port.signal = signal.empty() ? nullptr : signal.data();
    }
    s_.outputPorts = ports.empty() ? nullptr : ports.data();
    s_.sizes.numOutputPorts = n;
}

const ParamRecordCopy *HostBlock::runTimeParam(int i) const
{
    if (s_.runTimeParams == nullptr || i < 0 || i >= s_.numRunTimeParams)
        return nullptr;
    const ssParamRec *rec = s_.runTimeParams[i];
    for (const auto &copy : records_)
        if (&copy.rec == rec)
            return &copy;
    return nullptr;
}

uint32_t HostBlock::sizesWord(int i) const
{
    uint32_t words[SS_SIZES_COUNT];
    std::memcpy(words, &s_.sizes, sizeof words);
    return words[i];
}

void HostBlock::setSizesWord(int i, uint32_t v)
{
    uint32_t words[SS_SIZES_COUNT];
    std::memcpy(words, &s_.sizes, sizeof words);
    words[i] = v;
    std::memcpy(&s_.sizes, words, sizeof words);
}

int HostBlock::registerInputPorts(void *arg, int n)
{
    auto *self = static_cast<HostBlock *>(arg);
    self->inputPortHost.requests.push_back(n);
    if (self->inputPortHost.refuse || n < 0)
        return 0;
    auto &ports = self->inputPorts.emplace_back(static_cast<std::size_t>(n), self->newInputPort);
    self->s_.inputPorts = ports.empty() ? nullptr : ports.data();
    self->s_.sizes.numInputPorts = n;
    self->s_.sizes.flags |= SS_FLAG_PORTS_REGISTERED;
    return 1;
}

int HostBlock::registerOutputPorts(void *arg, int n)
{
    auto *self = static_cast<HostBlock *>(arg);
    self->outputPortHost.requests.push_back(n);
    if (self->outputPortHost.refuse || n < 0)
        return 0;
    auto &ports = self->outputPorts.emplace_back(static_cast<std::size_t>(n));
    self->s_.outputPorts = ports.empty() ? nullptr : ports.data();
    self->s_.sizes.numOutputPorts = n;
    self->s_.sizes.flags |= SS_FLAG_PORTS_REGISTERED;
    return 1;
}

int HostBlock::genericFunction(SimStruct *S, int op, int value, void *ptr)
{
    auto it = hosts().find(S);
    if (it == hosts().end())
        return 0;
    HostBlock &self = *it->second;
    GenericCall call{op, value, false};

    if (op == SS_GEN_SET_NUM_RUN_TIME_PARAMS) {
        if (!self.generic.refuseCount && value >= 0 && ptr == nullptr) {
            self.runTimeList_.assign(static_cast<std::size_t>(value), nullptr);
            self.s_.numRunTimeParams = value;
            self.s_.runTimeParams = self.runTimeList_.empty() ? nullptr : self.runTimeList_.data();
            call.accepted = true;
        }
    } else if (op == SS_GEN_SET_RUN_TIME_PARAM_INFO) {
        int accepted = 0;
        for (const auto &c : self.generic.calls)
            if (c.op == SS_GEN_SET_RUN_TIME_PARAM_INFO && c.accepted)
                ++accepted;
        const auto *rec = static_cast<const ssParamRec *>(ptr);
        if (accepted < self.generic.acceptRecords && rec != nullptr && value >= 0 &&
            value < self.s_.numRunTimeParams) {
            ParamRecordCopy &copy = self.records_.emplace_back();
            copy.name = rec->name != nullptr ? rec->name : "";
            copy.dimsAsPassed = rec->dimensions;
            if (rec->dimensions != nullptr && rec->nDimensions > 0)
                copy.dims.assign(rec->dimensions, rec->dimensions + rec->nDimensions);
            if (rec->dlgParamIndices != nullptr && rec->nDlgParamIndices > 0)
                copy.dialogIndices.assign(rec->dlgParamIndices,
                                          rec->dlgParamIndices + rec->nDlgParamIndices);
            copy.rec = *rec;
            copy.rec.name = copy.name.c_str();
            copy.rec.dimensions = copy.dims.empty() ? nullptr : copy.dims.data();
            copy.rec.dlgParamIndices = copy.dialogIndices.empty() ? nullptr
                                                                  : copy.dialogIndices.data();
            self.runTimeList_[static_cast<std::size_t>(value)] = &copy.rec;
            call.accepted = true;
        }
    }
    self.generic.calls.push_back(call);
    return call.accepted ? 1 : 0;
}

int HostBlock::writeNameValuePair(void *arg, int type, const char *name, const void *value,
                                  int dataType, int nRows, int nCols)
{
    auto *self = static_cast<HostBlock *>(arg);
    WrittenPair pair;
    pair.type = type;
    pair.nameNull = name == nullptr;
    pair.name = name != nullptr ? name : "";
    pair.value = value;
    pair.dataType = dataType;
    pair.rows = nRows;
    pair.cols = nCols;

    const long long count = static_cast<long long>(nRows) * nCols;
    const int baseType = dataType & 0xFFFF;
    if (value != nullptr && count > 0) {
        switch (type) {
        case 0:
        case 1: pair.text = static_cast<const char *>(value); break;
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
            if (baseType == SS_DOUBLE)
                pair.doubles = copyDoubles(value, count);
            else if (baseType == SS_INT32 || baseType == SS_UINT32)
                pair.words = copyWords(value, count);
            break;
        case 9:
        case 10: {
            const void *const *parts = static_cast<const void *const *>(value);
            if (baseType == SS_DOUBLE) {
                pair.doubles = copyDoubles(parts[0], count);
                if ((dataType & SS_DTYPE_COMPLEX_BIT) != 0)
                    pair.imagDoubles = copyDoubles(parts[1], count);
            }
            break;
        }
        default: break;
        }
    }

    int written = 0;
    for (const auto &p : self->writer.pairs)
        if (p.accepted)
            ++written;
    pair.accepted = written < self->writer.acceptPairs;
    self->writer.pairs.push_back(pair);
    return pair.accepted ? self->writer.result : 0;
}

std::vector<mxArray *> defaultParams(HostArrays &arrays)
{
    return {arrays.scalar(0.01),          arrays.text(kDefaultBoard),
            arrays.scalar(768.0),         arrays.doubles({1.0, 2.0}),
            arrays.doubles({1, 2, 3}),    arrays.scalar(0.5),
            arrays.scalar(0.0),           arrays.scalar(0.0)};
}

// ---- lumbrec ---------------------------------------------------------------

namespace {

std::string textOf(const mxArray *a)
{
    if (a == nullptr || !mxIsChar(a))
        return {};
    std::vector<char> buffer(mxGetNumberOfElements(a) * 4 + 1, '\0');
    mxGetString(a, buffer.data(), buffer.size());
    return buffer.data();
}

mxArray *capsWithSize(mxArray *size)
{
    return make::structure(
        {{"Name", make::text("board")}, {"OtherOutputs", make::structure({{"Size", size}})}});
}

}  // namespace

Lumbrec::Lumbrec()
{
    host::registerFunction("lumbrec", [this](int nOut, mxArray *out[], int nIn, mxArray *in[]) {
        Call call;
        call.nOut = nOut;
        call.nIn = nIn;
        if (nIn >= 1)
            call.command = textOf(in[0]);
        if (nIn >= 2) {
            call.board = in[1];
            call.boardIsChar = mxIsChar(in[1]);
            call.boardText = textOf(in[1]);
        }
        calls.push_back(call);

        if (call.command != "GetIOCaps" || nOut < 1)
            host::fail("lumbrec: unknown request");
        if (reply == Reply::Fail)
            host::fail(failure);

        double count = 0.0;
        if (auto it = boards.find(call.boardText); it != boards.end())
            count = it->second;
        else if (otherwise)
            count = *otherwise;
        else
            host::fail("lumbrec: no driver for board \"" + call.boardText + "\"");

        switch (reply) {
        case Reply::Caps: out[0] = capsWithSize(make::scalar(count)); break;
        case Reply::WithoutOtherOutputs:
            out[0] = make::structure(
                {{"AnalogInputs", make::structure({{"Size", make::scalar(count)}})}});
            break;
        case Reply::WithoutSize:
            out[0] = make::structure(
                {{"OtherOutputs", make::structure({{"Width", make::scalar(count)}})}});
            break;
        case Reply::OtherOutputsNotStruct:
            out[0] = make::structure({{"OtherOutputs", make::scalar(count)}});
            break;
        case Reply::SizeEmpty: out[0] = capsWithSize(make::empty()); break;
        case Reply::SizeStruct:
            out[0] = capsWithSize(make::structure({{"Size", make::scalar(count)}}));
            break;
        case Reply::NotStruct: out[0] = make::scalar(count); break;
        case Reply::EmptyStruct: out[0] = make::structArray(0, 0, {"OtherOutputs"}); break;
        case Reply::Fail: break;
        }
        for (int i = 1; i < nOut; ++i)
            out[i] = make::empty();
    });
}

Lumbrec::~Lumbrec() { host::unregisterFunction("lumbrec"); }

std::string auditEvents()
{
    const host::Audit a = host::audit();
    std::ostringstream text;
    text << "arrays_leaked=" << a.arrays_leaked << " host_arrays_destroyed="
         << a.host_arrays_destroyed << " bad_frees=" << a.bad_frees
         << " persistent_outstanding=" << a.persistent_outstanding;
    for (const auto &e : a.events)
        text << "\n  [" << e.rule << "] " << e.detail << " (" << e.call << ")";
    return text.str();
}

}  // namespace mervaxo::test
