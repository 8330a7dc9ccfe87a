// The fuzz target: arbitrary hosts and call sequences played on mexFunction
// through the embedded host, with the host's rules checked after each call.
//
// Input format (read front to back; once the input is used up every read
// gives 0, so any byte string is a valid input):
//
//   host     byte  bit 0 no generic function        bit 1 no name-value writer
//                  bit 2 a second method table      bit 3 port and second-table
//                                                         slots hold host methods
//                  bit 4 input port counts refused  bit 5 output port counts refused
//                  bit 6 one sample-time entry      bit 7 lumbrec knows every board
//   generic  byte  bit 7 refuse the count; bits 0-2 records accepted (7: all)
//   writer   byte  bits 0-1 pairs accepted (3: all); bits 6-7 its result (1, 2, -1, 1)
//   lumbrec  byte  the kind of answer (mod 9, see Lumbrec::Reply), then a number:
//                  the board's Other Output count
//   name     byte  the record's name (mod 10, see kNames)
//   params   byte  below 200: 8 dialog parameters; else (b - 200) mod 13 of them;
//                  then that many arrays
//   calls    up to kMaxOps operations, each a byte (mod 10):
//            0 host initialisation call   1 command-line call
//            2-4 method call, flag 100 + byte mod 36
//            5 method call, flag a number  6 method call, flag any array
//            7 parameter tuned             8 host words and per-call values
//            9 the k-th allocation of the next call fails
//
//   number   byte  below kNumbers' size: that entry; below 250: a small whole
//                  number; else 8 bytes of a raw double
//   array    kind byte: bits 0-3 class (see decodeArray), bit 4 complex,
//                  bits 5-7 shape; then the shape's bytes, then the values
//
// Method calls are made only on a record with eight dialog parameters: a host
// refuses a block whose parameter count is wrong before any method runs.
// The second argument of a command-line call never carries the version stamp
// beside an address other than the record's: the module cannot tell such an
// address from a record's, so no host or user can be protected from it.
#include "fuzz/fuzz_target.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "host/embedded/embedded_host.hpp"
#include "tests/support/host_arrays.hpp"
#include "tests/support/host_block.hpp"
#include "tests/support/host_rules.hpp"

namespace mervaxo::fuzz {
namespace {

using test::HostArrays;
using test::HostBlock;
using test::Lumbrec;

constexpr int kMaxOps = 48;
constexpr std::size_t kMaxElements = 5000;
constexpr double kStamp = 5200229.0;

[[noreturn]] void broken(const std::string &what)
{
    std::fprintf(stderr, "mervaxo fuzz: rule broken: %s\n", what.c_str());
    std::fflush(stderr);
    __builtin_trap();
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

const double kNumbers[] = {
    0, 1, 2, 3, 4, 8, 8.9, -1, 0.5, 1.4, 1.5, 2.5, 3.5, -0.5, -0.0, 0.01, 0.002,
    768, 768.9, -768.9, 79, 80, 255, 256, 1e10, -1e10, 2147483647.0, 2147483648.0,
    -2147483648.0, -2147483649.0, 4294967296.0, 4294967297.0, 4294967400.0,
    9007199254740992.0, 9223372036854775808.0, -9223372036854775808.0,
    18446744073709551616.0, 1e300, -1e300, 5e-324, kNaN, kInf, -kInf, kStamp,
    kStamp + 0.5, 104.7, 100.9, 101, 104, 107, 111, 112, 117, 118, 119,
};
constexpr std::size_t kNumberCount = sizeof kNumbers / sizeof kNumbers[0];

class Reader {
public:
    Reader(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t u16()
    {
        const std::uint16_t low = byte();
        return static_cast<std::uint16_t>(low | (byte() << 8));
    }
    double number()
    {
        const std::uint8_t b = byte();
        if (b < kNumberCount)
            return kNumbers[b];
        if (b < 250)
            return static_cast<double>(b - kNumberCount);
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= static_cast<std::uint64_t>(byte()) << (8 * i);
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A double stored in an integer class as the platform converts: rounded,
// saturated, NaN to 0.
template <typename T>
T toInteger(double v)
{
    if (std::isnan(v))
        return 0;
    const double r = std::round(v);
    if (r <= static_cast<double>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (r >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(r);
}

void storeAs(mxClassID cls, void *data, std::size_t i, double v)
{
    switch (cls) {
    case mxDOUBLE_CLASS: static_cast<double *>(data)[i] = v; break;
    case mxSINGLE_CLASS:
        static_cast<float *>(data)[i] =
            std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max()
                ? std::copysign(std::numeric_limits<float>::infinity(), v)
                : static_cast<float>(v);
        break;
    case mxINT8_CLASS: static_cast<std::int8_t *>(data)[i] = toInteger<std::int8_t>(v); break;
    case mxUINT8_CLASS: static_cast<std::uint8_t *>(data)[i] = toInteger<std::uint8_t>(v); break;
    case mxINT16_CLASS: static_cast<std::int16_t *>(data)[i] = toInteger<std::int16_t>(v); break;
    case mxUINT16_CLASS:
        static_cast<std::uint16_t *>(data)[i] = toInteger<std::uint16_t>(v);
        break;
    case mxINT32_CLASS: static_cast<std::int32_t *>(data)[i] = toInteger<std::int32_t>(v); break;
    case mxUINT32_CLASS:
        static_cast<std::uint32_t *>(data)[i] = toInteger<std::uint32_t>(v);
        break;
    case mxINT64_CLASS: static_cast<std::int64_t *>(data)[i] = toInteger<std::int64_t>(v); break;
    case mxUINT64_CLASS:
        static_cast<std::uint64_t *>(data)[i] = toInteger<std::uint64_t>(v);
        break;
    case mxLOGICAL_CLASS: static_cast<mxLogical *>(data)[i] = v != 0.0 && !std::isnan(v); break;
    default: break;
    }
}

const mxClassID kClasses[] = {mxDOUBLE_CLASS, mxSINGLE_CLASS, mxINT8_CLASS,   mxUINT8_CLASS,
                              mxINT16_CLASS,  mxUINT16_CLASS, mxINT32_CLASS,  mxUINT32_CLASS,
                              mxINT64_CLASS,  mxUINT64_CLASS, mxLOGICAL_CLASS};

const char *const kBoardTexts[] = {
    test::kDefaultBoard, "lab_board/pci", "", "pci 6025e", "unknown_board",
    "a_very_long_board_name/with_slashes_and_underscores_that_goes_on_beyond_seventy_nine_"
    "characters/xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
};

// Text units beyond ASCII: a NUL, a lone surrogate, the largest unit, é.
const mxChar kSpecialUnits[] = {0x0000, 0xD800, 0xFFFF, 0x00E9};

const char *const kFieldNames[] = {"OtherOutputs", "Size", "x", "Name"};

// The dimensions of an array from its shape code and the bytes that follow.
std::vector<mwSize> decodeShape(Reader &r, unsigned shape)
{
    switch (shape) {
    case 0: return {1, 1};
    case 1: return {1, static_cast<mwSize>(r.byte() % 100)};
    case 2: return {static_cast<mwSize>(r.byte() % 100), 1};
    case 3: {
        const mwSize m = r.byte() % 5;
        return {m, static_cast<mwSize>(r.byte() % 5)};
    }
    case 4: return {0, 0};
    case 5: {
        const mwSize a = r.byte() % 4, b = r.byte() % 4;
        return {a, b, static_cast<mwSize>(r.byte() % 4)};
    }
    case 6: return {1, static_cast<mwSize>(r.u16() % (kMaxElements + 1))};
    default: return {2, 1};
    }
}

std::size_t elementCount(const std::vector<mwSize> &dims)
{
    std::size_t n = 1;
    for (mwSize d : dims)
        n *= d;
    return n;
}

mxArray *decodeArray(Reader &r, int depth);

mxArray *decodeStruct(Reader &r, std::vector<mwSize> dims, int depth)
{
    // A few elements at most: each one holds arrays of its own.
    if (elementCount(dims) > 4)
        dims = {1, 2};
    const int nfields = r.byte() % 5;
    std::vector<const char *> names(kFieldNames, kFieldNames + (nfields > 4 ? 4 : nfields));
    mxArray *s = mxCreateStructArray(dims.size(), dims.data(), static_cast<int>(names.size()),
                                     names.data());
    const std::size_t n = elementCount(dims);
    for (std::size_t i = 0; i < n; ++i)
        for (const char *name : names)
            if (depth < 2)
                mxSetField(s, i, name, decodeArray(r, depth + 1));
    return s;
}

// One host-owned array of any class, shape and contents.
mxArray *decodeArray(Reader &r, int depth)
{
    const std::uint8_t kind = r.byte();
    const unsigned cls = kind & 0x0F;
    const bool complex = (kind & 0x10) != 0;
    std::vector<mwSize> dims = decodeShape(r, kind >> 5);
    const std::size_t n = elementCount(dims);

    if (cls == 15)
        return mxCreateDoubleScalar(r.number());
    if (cls == 14) {
        const char *text = kBoardTexts[r.byte() % (sizeof kBoardTexts / sizeof kBoardTexts[0])];
        if (*text == '\0') {
            const mwSize none[2] = {0, 0};
            return mxCreateCharArray(2, none);
        }
        return mxCreateString(text);
    }
    if (cls == 12)
        return decodeStruct(r, dims, depth);
    if (cls == 11) {
        mxArray *a = mxCreateCharArray(dims.size(), dims.data());
        mxChar *units = mxGetChars(a);
        std::vector<mxChar> read;
        for (std::size_t i = 0; i < n && i < 128; ++i) {
            const std::uint8_t b = r.byte();
            read.push_back(b < 0x80 ? b : kSpecialUnits[b % 4]);
        }
        for (std::size_t i = 0; units != nullptr && i < n; ++i)
            units[i] = read[i % read.size()];
        return a;
    }

    const mxClassID id = cls < 11 ? kClasses[cls] : mxDOUBLE_CLASS;
    mxArray *a = id == mxLOGICAL_CLASS
                     ? mxCreateLogicalArray(dims.size(), dims.data())
                     : mxCreateNumericArray(dims.size(), dims.data(), id,
                                            complex ? mxCOMPLEX : mxREAL);
    std::vector<double> re, im;
    for (std::size_t i = 0; i < n && i < 8; ++i) {
        re.push_back(r.number());
        if (complex)
            im.push_back(r.number());
    }
    void *data = mxGetData(a);
    void *imag = complex ? mxGetImagData(a) : nullptr;
    for (std::size_t i = 0; data != nullptr && i < n; ++i) {
        storeAs(id, data, i, re[i % re.size()]);
        if (imag != nullptr)
            storeAs(id, imag, i, im[i % im.size()]);
    }
    return a;
}

// Whether an array would make the module take a command-line call for the
// host's initialisation call: two rows of double data, the stamp second.
bool carriesStamp(const mxArray *a)
{
    return mxIsDouble(a) && mxGetM(a) == 2 && mxGetNumberOfElements(a) >= 2 &&
           mxGetPr(a)[1] == kStamp;
}

// Host methods for the slots the block never fills.
const char kHostMethodRan[] = "a host method ran";
void hostMethod(SimStruct *S) { ssSetErrorStatus(S, kHostMethodRan); }
void hostPortInt(SimStruct *, int, int) {}
void hostPortDims(SimStruct *, int, void *) {}
void hostPortSampleTime(SimStruct *, int, double, double) {}

const char *const kNames[] = {
    "mervaxo", "mervaxo", "mervaxo", "mervaxo", "mervax", "mervaxo2", "", nullptr, "MERVAXO",
    "mervaxo_with_a_name_far_too_long_for_any_message_buffer_"
    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
};

const int kHostArgs[] = {0, -2, -1, 1, 3, 7, std::numeric_limits<int>::max(),
                         std::numeric_limits<int>::min()};

// The flag as the dispatcher will read it: truncated toward zero.
int effectiveFlag(const mxArray *flag)
{
    const double v = mxGetScalar(flag);
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return 0;
    return static_cast<int>(v);
}

class Life {
public:
    Life(Reader &r) : r_(r) {}

    void play()
    {
        readHost();
        for (int op = 0; op < kMaxOps && !r_.done(); ++op)
            step();
        finish();
    }

private:
    void readHost()
    {
        const std::uint8_t flags = r_.byte();
        const std::uint8_t generic = r_.byte();
        const std::uint8_t writer = r_.byte();
        const std::uint8_t reply = r_.byte();
        const double count = r_.number();
        const std::uint8_t name = r_.byte();
        const std::uint8_t pcount = r_.byte();
        const int nparams = pcount < 200 ? 8 : (pcount - 200) % 13;
        std::vector<mxArray *> params;
        for (int i = 0; i < nparams; ++i)
            params.push_back(arrays_.keep(decodeArray(r_, 0)));
        params_ = nparams;

        block_ = std::make_unique<HostBlock>(params);
        HostBlock &h = *block_;
        if (flags & 0x01)
            h.removeGenericFunction();
        if (flags & 0x02)
            h.removeWriter();
        if (flags & 0x04)
            h.useSecondTable();
        if (flags & 0x08) {
            ssModelMethods &m = h.S()->modelMethods;
            m.mdlSetInputPortDataType = hostPortInt;
            m.mdlSetOutputPortDataType = hostPortInt;
            m.mdlSetInputPortComplexSignal = hostPortInt;
            m.mdlSetOutputPortComplexSignal = hostPortInt;
            m.mdlSetInputPortSampleTime = hostPortSampleTime;
            m.mdlSetOutputPortSampleTime = hostPortSampleTime;
            hostSlots_ = true;
            fillWidthSlots();
            h.methods2.mdlSetInputPortFrameData = hostPortInt;
            h.methods2.mdlSetDefaultPortDimensionInfo = hostMethod;
            h.methods2.mdlSetDefaultPortDataTypes = hostMethod;
            h.methods2.mdlSetDefaultPortComplexSignals = hostMethod;
        }
        h.inputPortHost.refuse = (flags & 0x10) != 0;
        h.outputPortHost.refuse = (flags & 0x20) != 0;
        if (flags & 0x40)
            h.prepareSampleTimes(1, -99.0);
        h.generic.refuseCount = (generic & 0x80) != 0;
        h.generic.acceptRecords = (generic & 7) == 7 ? 1 << 30 : generic & 7;
        h.writer.acceptPairs = (writer & 3) == 3 ? 1 << 30 : writer & 3;
        static const int results[] = {1, 2, -1, 1};
        h.writer.result = results[writer >> 6];
        h.S()->modelName = kNames[name % (sizeof kNames / sizeof kNames[0])];

        lumbrec_.reply = static_cast<Lumbrec::Reply>(reply % 9);
        lumbrec_.boards = {{test::kDefaultBoard, count}, {"lab_board/pci", count}};
        if (flags & 0x80)
            lumbrec_.otherwise = count;
    }

    void step()
    {
        const std::uint8_t op = r_.byte();
        switch (op % 10) {
        case 0: initialisationCall(); break;
        case 1: commandLineCall(); break;
        case 2:
        case 3:
        case 4: methodCall(arrays_.scalar(100 + r_.byte() % 36)); break;
        case 5: methodCall(arrays_.scalar(r_.number())); break;
        case 6: methodCall(arrays_.keep(decodeArray(r_, 0))); break;
        case 7: tune(); break;
        case 8: hostWords(); break;
        default: failAt_ = 1 + r_.byte() % 32; break;
        }
    }

    // ---- the calls --------------------------------------------------------

    void initialisationCall()
    {
        const std::uint8_t how = r_.byte();
        const int nlhs = (how & 3) == 3 ? 2 + ((how >> 4) & 3) : ((how & 3) == 2 ? 0 : 1);
        std::vector<const mxArray *> prhs = {
            arrays_.empty(), arrays_.matrix(2, 1, {block_->address(), kStamp}), arrays_.empty(),
            arrays_.scalar(0.0)};
        switch ((how >> 2) & 3) {
        case 1: prhs.pop_back(); break;
        case 2: prhs.push_back(arrays_.keep(decodeArray(r_, 0))); break;
        case 3: prhs[3] = arrays_.keep(decodeArray(r_, 0)); break;
        default: break;
        }
        callInitPath("init", nlhs, prhs);
    }

    void commandLineCall()
    {
        const std::uint8_t how = r_.byte();
        const std::uint8_t which = r_.byte();
        const int nlhs = how % 3;
        std::vector<const mxArray *> prhs;
        for (int i = 0; i < 4; ++i)
            prhs.push_back((which >> i) & 1 ? safeArgument(i) : i == 3 ? arrays_.scalar(0.0)
                                                                      : arrays_.empty());
        if (how & 0x80) {
            for (int i = 0; i < params_; ++i)
                prhs.push_back(block_->param(i));
        } else {
            const int extra = (how >> 2) % 13;
            for (int i = 0; i < extra; ++i)
                prhs.push_back(arrays_.keep(decodeArray(r_, 0)));
        }
        if (which & 0x10)  // fewer than four
            prhs.resize(which >> 6);
        callInitPath("cmdline", nlhs, prhs);
    }

    // A command-line argument; as the second one it never pairs the stamp
    // with a foreign address (see the header of this file).
    const mxArray *safeArgument(int i)
    {
        mxArray *a = arrays_.keep(decodeArray(r_, 0));
        if (i == 1 && carriesStamp(a)) {
            static const double refused[] = {0.0, -1.0, 0.5, kNaN, kInf, 1e300};
            const std::uint8_t pick = r_.byte();
            mxGetPr(a)[0] = pick < 6 ? refused[pick] : block_->address() + (pick & 1);
        }
        return a;
    }

    void callInitPath(const char *what, int nlhs, std::vector<const mxArray *> prhs)
    {
        std::vector<mxArray *> plhs(static_cast<std::size_t>(nlhs < 1 ? 1 : nlhs), nullptr);
        host::setCallLabel(what);
        const bool failing = arm();
        const host::CallOutcome outcome = host::callMexFunction(
            mexFunction, nlhs, plhs.data(), static_cast<int>(prhs.size()), prhs.data());
        host::failAllocation(0);
        if (outcome.ended_by_error) {
            const bool known = outcome.error.find("mervaxo") != std::string::npos ||
                               (failing && outcome.error == "Out of memory");
            if (!known)
                broken(std::string(what) + " ended with an unexpected error: " + outcome.error);
        } else {
            const mxArray *sizes = plhs[0];
            if (sizes == nullptr || !mxIsDouble(sizes) || mxIsComplex(sizes) ||
                mxGetM(sizes) != 38 || mxGetN(sizes) != 1)
                broken(std::string(what) + " returned no 38-by-1 sizes vector");
        }
        for (mxArray *a : plhs)
            if (a != nullptr)
                mxDestroyArray(a);
        afterCall(what);
    }

    void methodCall(const mxArray *flag)
    {
        if (params_ != 8)
            return;  // the host has refused the block
        const int dispatched = effectiveFlag(flag);
        if (dispatched == 111) {
            if (registered_)
                registeredTwice_ = true;
            ran111_ = true;
        }
        const std::string label = "flag " + std::to_string(dispatched);
        const std::uint8_t how = r_.byte();
        const int nlhs = how % 4 == 3 ? std::numeric_limits<int>::min() : -1 - (how % 4);
        std::vector<const mxArray *> prhs = {arrays_.empty(), arrays_.empty(), arrays_.empty(),
                                             flag};
        for (int i = 0; i < ((how >> 2) & 3); ++i)
            prhs.push_back(arrays_.empty());
        mxArray *plhs[2] = {nullptr, reinterpret_cast<mxArray *>(block_->S())};

        block_->S()->errorStatus = nullptr;  // the host clears it before each call
        host::setCallLabel(label);
        const bool failing = arm();
        const host::CallOutcome outcome = host::callMexFunction(
            mexFunction, nlhs, plhs, static_cast<int>(prhs.size()), prhs.data());
        host::failAllocation(0);
        if (outcome.ended_by_error) {
            const bool known = outcome.error.rfind("lumbrec:", 0) == 0 ||
                               (failing && outcome.error == "Out of memory");
            if (!known)
                broken(label + " ended with an unexpected error: " + outcome.error);
        } else if (dispatched == 111) {
            registered_ = true;
        } else if (dispatched == 107) {
            registered_ = false;
        }
        if (plhs[0] != nullptr || plhs[1] != reinterpret_cast<mxArray *>(block_->S()))
            broken(label + " wrote into the result slots of a method call");
        checkStatus(label);
        afterCall(label);
    }

    // The error status must be a terminated text that outlives the call.
    void checkStatus(const std::string &label)
    {
        const char *status = ssGetErrorStatus(block_->S());
        if (status == nullptr)
            return;
        const std::size_t length = strnlen(status, 1024);
        if (length == 0 || length >= 256)
            broken(label + " left an error status of " + std::to_string(length) + " characters");
    }

    bool arm()
    {
        const bool failing = failAt_ != 0;
        host::failAllocation(failAt_);
        failAt_ = 0;
        return failing;
    }

    // ---- between calls ----------------------------------------------------

    void tune()
    {
        if (params_ == 0)
            return;
        const int i = r_.byte() % params_;
        block_->setParam(i, arrays_.keep(decodeArray(r_, 0)));
    }

    void hostWords()
    {
        const std::uint8_t how = r_.byte();
        HostBlock &h = *block_;
        h.setSizesWord(SS_SIZES_HOST_ARG, static_cast<std::uint32_t>(kHostArgs[how & 7]));
        if (how & 8)
            h.S()->sizes.flags |= SS_FLAG_DIMS_METHOD;
        else
            h.S()->sizes.flags &= ~SS_FLAG_DIMS_METHOD;
        if (hostSlots_)
            fillWidthSlots();
        ssPortMethodValues &v = h.info.portMethodValues;
        v.intValue = toInteger<std::int32_t>(r_.number());
        v.dimsInfo = &dimsInfo_;
        v.sampleTime = r_.number();
        v.offsetTime = r_.number();
        if (how & 0x10) {
            const int width = r_.byte() % 6;
            h.giveOutputPorts((how >> 5) % 4, width, r_.number());
        }
    }

    // A width slot holds the width method while the dimensions-method bit
    // is clear and the dimension-info method while it is set: the host
    // keeps the two in step.
    void fillWidthSlots()
    {
        ssModelMethods &m = block_->S()->modelMethods;
        if (ssGetDimsMethodBit(block_->S())) {
            m.inputPortWidth.dimensionInfo = hostPortDims;
            m.outputPortWidth.dimensionInfo = hostPortDims;
        } else {
            m.inputPortWidth.width = hostPortInt;
            m.outputPortWidth.width = hostPortInt;
        }
    }

    void afterCall(const std::string &label)
    {
        const auto breaches = hostRuleBreaches(test::Persistent::MayBeHeld);
        if (!breaches.empty())
            broken("after " + label + ":\n" + test::describe(breaches));
    }

    // ---- the end of the life ---------------------------------------------

    void finish()
    {
        if (ran111_) {
            failAt_ = 0;
            methodCall(arrays_.scalar(107));
            if (!registeredTwice_ && host::persistentBlocks() != 0)
                broken("a persistent block is still held after the final flag 107:\n" +
                       test::describe(hostRuleBreaches(test::Persistent::MustBeReleased)));
        } else if (host::persistentBlocks() != 0) {
            broken("memory was made persistent in a life without flag 111:\n" +
                   test::describe(hostRuleBreaches(test::Persistent::MustBeReleased)));
        }
    }

    Reader &r_;
    HostArrays arrays_;
    Lumbrec lumbrec_;
    std::unique_ptr<HostBlock> block_;
    int params_ = 0;
    std::uint64_t failAt_ = 0;
    bool ran111_ = false;
    // A host that runs 111 again after one that ended well, without 107 in
    // between, replaces the block's registration: the first buffer is lost
    // to the block (see fuzz/README.md), so the final check is waived.
    bool registered_ = false;
    bool registeredTwice_ = false;
    bool hostSlots_ = false;
    int dimsInfo_ = 0;
};

}  // namespace

void playInput(const std::uint8_t *data, std::size_t size)
{
    host::failAllocation(0);
    host::releasePersistent();
    host::resetAudit();
    const std::size_t arraysBefore = host::liveArrays();
    const std::size_t blocksBefore = host::liveBlocks();
    {
        Reader r(data, size);
        Life life(r);
        life.play();
    }
    host::releasePersistent();
    if (host::liveArrays() != arraysBefore)
        broken(std::to_string(host::liveArrays() - arraysBefore) +
               " arrays still alive after the input");
    if (host::liveBlocks() != blocksBefore)
        broken(std::to_string(host::liveBlocks() - blocksBefore) +
               " memory blocks still alive after the input");
    host::resetAudit();
}

}  // namespace mervaxo::fuzz
