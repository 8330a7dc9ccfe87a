// The fuzz target: arbitrary hosts and call sequences played on mexFunction
// through the fuzzer's host (fuzz_host.hpp) on the project's block record
// (host/record/block_record.hpp), with the host's rules checked after each
// call.
//
// Input format (read front to back; once the input is used up every read
// gives 0, so any byte string is a valid input):
//
//   host     byte  bit 0 no generic function        bit 1 no name-value writer
//                  bit 2 a second method table      bit 3 port and second-table
//                                                         slots hold host methods
//                  bit 4 input port counts refused  bit 5 output port counts refused
//                  bit 6 one sample-time entry      bit 7 lumbrec knows every board
//   generic  byte  bit 7 refuse the count; bits 0-2 records accepted in a call (7: all);
//                  bit 3 the host keeps the block's dimension pointers (no copy);
//                  bit 4 a tune points the records at the new array's dimensions;
//                  bit 5 a replaced dialog array is kept (else destroyed at once)
//   writer   byte  bits 0-1 pairs accepted in a call (3: all); bits 6-7 its result (1, 2, -1, 1)
//   lumbrec  an answer (see readAnswer)
//   name     byte  the record's name (mod 10, see kNames)
//   params   byte  below 200: 8 dialog parameters; else (b - 200) mod 13 of them;
//                  then that many arrays
//   calls    up to kMaxOps operations, each a byte (mod 12):
//            0 host initialisation call   1 command-line call
//            2-4 method call, flag 100 + byte mod 36
//            5 method call, flag a number  6 method call, flag any array
//            7 parameter tuned             8 host words and per-call values
//            9 the k-th allocation of the next call fails
//            10 a new lumbrec answer       11 parameter tuned, then flag 118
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

#include <pthread.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "fuzz/fuzz_host.hpp"
#include "host/protocol.h"
#include "host/record/block_record.hpp"

namespace mervaxo::fuzz {
namespace {

constexpr int kMaxOps = 48;
constexpr std::size_t kMaxElements = 4096;  // of an array that holds its data
constexpr std::size_t kMaxValues = 64;      // values read for one array; then they repeat
constexpr double kStamp = SIMSTRUCT_VERSION_STAMP;

[[noreturn]] void broken(const std::string &what)
{
    std::fprintf(stderr, "mervaxo fuzz: rule broken: %s\n", what.c_str());
    std::fflush(stderr);
    __builtin_trap();
}

void onBreach(const char *rule, const std::string &detail)
{
    broken(std::string("[") + rule + "] " + detail);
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
    std::uint32_t u32()
    {
        const std::uint32_t low = u16();
        return low | (static_cast<std::uint32_t>(u16()) << 16);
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

constexpr const char *kBoard = "pci_6025e";
const char *const kBoardTexts[] = {
    kBoard, "lab_board/pci", "", "pci 6025e", "unknown_board",
    "a_very_long_board_name/with_slashes_and_underscores_that_goes_on_beyond_seventy_nine_"
    "characters/xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
};

// Text units beyond ASCII: a NUL, a lone surrogate, the largest unit, é.
const mxChar kSpecialUnits[] = {0x0000, 0xD800, 0xFFFF, 0x00E9};

const char *const kFieldNames[] = {MVX_CAPS_OTHER_OUTPUTS, MVX_CAPS_SIZE, MVX_CAPS_NAME, "x"};

// Dimensions that declare far more elements than any host would back:
// counts at and around 2^31 and 2^32, and products that reach them.
const mwSize kDeclaredDims[][3] = {
    {1, 2147483647, 1}, {1, 2147483648, 1}, {1, 2147483649, 1}, {2147483648, 1, 1},
    {1, 4294967295, 1}, {1, 4294967296, 1}, {1, 4294967297, 1}, {46341, 46341, 1},
    {65536, 32768, 1},  {65536, 65536, 1},  {2, 1073741824, 1}, {2, 2147483648, 1},
    {1, 65537, 1},      {3, 1431655765, 1}, {0, 2147483648, 1}, {1024, 1024, 2048},
};
constexpr std::size_t kDeclaredCount = sizeof kDeclaredDims / sizeof kDeclaredDims[0];

// Two or three dimensions.
struct Dims {
    mwSize d[3] = {1, 1, 1};
    std::size_t nd = 2;
    Dims() = default;
    Dims(mwSize m, mwSize n) : d{m, n, 1} {}
    Dims(mwSize a, mwSize b, mwSize c) : d{a, b, c}, nd(3) {}
    std::size_t size() const { return nd; }
    const mwSize *data() const { return d; }
    mwSize operator[](std::size_t i) const { return d[i]; }
};

// The dimensions of an array from its shape code and the bytes that follow.
Dims decodeShape(Reader &r, unsigned shape)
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
    default: {
        const mwSize *d = kDeclaredDims[r.byte() % kDeclaredCount];
        return {d[0], d[1], d[2]};
    }
    }
}

std::size_t elementCount(const Dims &dims)
{
    std::size_t n = 1;
    for (std::size_t i = 0; i < dims.nd; ++i)
        n *= dims.d[i];
    return n;
}

mxArray *decodeArray(Reader &r, int depth);

mxArray *decodeStruct(Reader &r, Dims dims, int depth)
{
    // A few elements at most: each one holds arrays of its own.
    if (elementCount(dims) > 4)
        dims = {1, 2};
    const int nfields = r.byte() % 5;
    const char *names[4];
    for (int f = 0; f < nfields; ++f)
        names[f] = kFieldNames[f];
    mxArray *s = mxCreateStructArray(dims.size(), dims.data(), nfields, names);
    const std::size_t n = elementCount(dims);
    for (std::size_t i = 0; i < n; ++i)
        for (int f = 0; f < nfields; ++f)
            if (depth < 3)
                mxSetField(s, i, names[f], decodeArray(r, depth + 1));
    return s;
}

// A sparse array of the given dimensions (folded to two, a single column
// when there are many columns) with a few nonzeros at rising places.
mxArray *decodeSparse(Reader &r, const Dims &dims, mxClassID cls, bool complex)
{
    std::size_t m = dims[0], n = 1;
    for (std::size_t i = 1; i < dims.size(); ++i)
        n *= dims[i];
    if (n > kMaxElements) {
        m *= n;
        n = 1;
    }
    const std::size_t count = m * n;
    const std::size_t nzmax = 1 + r.byte() % 8;
    mxArray *a = fuzzhost::makeSparse(cls, complex, m, n, nzmax);
    mwIndex *ir = mxGetIr(a);
    mwIndex *jc = mxGetJc(a);
    std::size_t stored = 0;
    std::size_t next = 0;  // the least linear index the next nonzero may take
    std::size_t columns[8];
    while (stored < nzmax) {
        const std::uint8_t gap = r.byte();
        if (gap == 0)
            break;
        const std::size_t at = next + (gap == 255 ? r.u32() : gap - 1u);
        if (at >= count || at < next)
            break;
        ir[stored] = at % m;
        columns[stored] = at / m;
        const double v = r.number();
        if (cls == mxLOGICAL_CLASS)
            static_cast<mxLogical *>(mxGetData(a))[stored] = true;
        else
            mxGetPr(a)[stored] = v;
        if (complex)
            mxGetPi(a)[stored] = r.number();
        ++stored;
        next = at + 1;
    }
    std::size_t k = 0;
    for (std::size_t c = 0; c <= n; ++c) {
        while (k < stored && columns[k] < c)
            ++k;
        jc[c] = k;
    }
    return a;
}

// One array of any class, shape and contents, made by the host.
//   class 0-10 numeric and logical (kClasses), 11 char with any text units,
//   12 structure, 13 one of: cell, function handle, a structure with every
//   field name, sparse double, sparse logical, sparse complex double (of the
//   shape's dimensions, declared ones included), 14 a board text, 15 a
//   double scalar.
//   shape 0 1x1, 1 1xN, 2 Nx1, 3 MxN, 4 0x0, 5 three dimensions, 6 1xN up
//   to kMaxElements, 7 dimensions far beyond what the host backs (numeric,
//   logical and char classes only: the data is the host's region of zeros).
mxArray *decodeArray(Reader &r, int depth)
{
    const std::uint8_t kind = r.byte();
    const unsigned cls = kind & 0x0F;
    const bool complex = (kind & 0x10) != 0;
    const unsigned shape = kind >> 5;
    Dims dims = decodeShape(r, shape);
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
    if (shape == 7 && (cls <= 11))
        return fuzzhost::makeDeclared(cls < 11 ? kClasses[cls] : mxCHAR_CLASS, complex,
                                      dims.size(), dims.data());
    const Dims declaredDims = dims;
    if (shape == 7)
        dims = {2, 1};
    if (cls == 12)
        return decodeStruct(r, dims, depth);
    if (cls == 13) {
        const std::uint8_t which = r.byte() % 6;
        switch (which) {
        case 0: return fuzzhost::makeCell(dims.size(), dims.data());
        case 1: return fuzzhost::makeFunctionHandle();
        case 2:
            return mxCreateStructArray(dims.size() > 2 ? 2 : dims.size(), dims.data(), 4,
                                       const_cast<const char **>(kFieldNames));
        default:
            return decodeSparse(r, shape == 7 ? declaredDims : dims,
                                which == 4 ? mxLOGICAL_CLASS : mxDOUBLE_CLASS, which == 5);
        }
    }
    if (cls == 11) {
        mxArray *a = mxCreateCharArray(dims.size(), dims.data());
        mxChar *units = mxGetChars(a);
        mxChar read[kMaxValues];
        std::size_t nread = 0;
        for (; nread < n && nread < kMaxValues; ++nread) {
            const std::uint8_t b = r.byte();
            read[nread] = b < 0x80 ? b : kSpecialUnits[b % 4];
        }
        for (std::size_t i = 0; units != nullptr && i < n; ++i)
            units[i] = read[i % nread];
        return a;
    }

    const mxClassID id = kClasses[cls];
    mxArray *a = id == mxLOGICAL_CLASS
                     ? mxCreateLogicalArray(dims.size(), dims.data())
                     : mxCreateNumericArray(dims.size(), dims.data(), id,
                                            complex ? mxCOMPLEX : mxREAL);
    double re[kMaxValues], im[kMaxValues];
    std::size_t nread = 0;
    for (; nread < n && nread < kMaxValues; ++nread) {
        re[nread] = r.number();
        im[nread] = complex ? r.number() : 0.0;
    }
    void *data = mxGetData(a);
    void *imag = mxGetImagData(a);
    for (std::size_t i = 0; data != nullptr && i < n; ++i) {
        storeAs(id, data, i, re[i % nread]);
        if (imag != nullptr)
            storeAs(id, imag, i, im[i % nread]);
    }
    return a;
}

// Whether an array would make the module take a command-line call for the
// host's initialisation call: two rows of double data, the stamp second.
bool carriesStamp(const mxArray *a)
{
    return mxIsDouble(a) && !mxIsSparse(a) && !mxIsEmpty(a) && mxGetM(a) == 2 &&
           mxGetNumberOfElements(a) >= 2 &&
           mxGetPr(a)[1] == kStamp && !fuzzhost::isDeclared(a);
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

// Host argument words; the last entry stands for any 32-bit word read raw.
const int kHostArgs[] = {0, -2, -1, 1, 3, 7, std::numeric_limits<int>::max()};

// The flag as the dispatcher will read it.
int effectiveFlag(const mxArray *flag) { return mvxMethodFlag(mxGetScalar(flag)); }

// The stack of the thread that plays the inputs: an error status must never
// point into it once a call has returned.
struct StackRange {
    const char *low = nullptr;
    const char *high = nullptr;
    StackRange()
    {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) != 0)
            return;
        void *base = nullptr;
        std::size_t size = 0;
        if (pthread_attr_getstack(&attr, &base, &size) == 0) {
            low = static_cast<const char *>(base);
            high = low + size;
        }
        pthread_attr_destroy(&attr);
    }
    bool holds(const char *p) const { return low != nullptr && p >= low && p < high; }
};

const StackRange &stack()
{
    static const StackRange range;
    return range;
}

// Host-owned arrays that the life makes for its calls; destroyed with it.
class Arrays {
public:
    ~Arrays()
    {
        for (auto it = more_.rbegin(); it != more_.rend(); ++it)
            mxDestroyArray(*it);
        for (std::size_t i = n_; i-- > 0;)
            mxDestroyArray(first_[i]);
    }
    mxArray *keep(mxArray *a)
    {
        if (n_ < kFirst)
            first_[n_++] = a;
        else
            more_.push_back(a);
        return a;
    }
    mxArray *scalar(double v) { return keep(mxCreateDoubleScalar(v)); }
    mxArray *empty() { return keep(mxCreateDoubleMatrix(0, 0, mxREAL)); }

private:
    static constexpr std::size_t kFirst = 256;
    mxArray *first_[kFirst];
    std::size_t n_ = 0;
    std::vector<mxArray *> more_;
};

// The host-side driver query: its answer is read from the input, kept as a
// template and handed out as a fresh copy at each request.
class Lumbrec {
public:
    enum Mode { Caps, SizeIs, OtherOutputsIs, AnswerIs, Fails, AssignsNothing, EchoesBoard,
                CapsArray, kModes };

    ~Lumbrec() { clear(); }

    void read(Reader &r)
    {
        clear();
        mode_ = static_cast<Mode>(r.byte() % kModes);
        switch (mode_) {
        case Caps: template_ = caps(mxCreateDoubleScalar(r.number())); break;
        case SizeIs: template_ = caps(decodeArray(r, 1)); break;
        case OtherOutputsIs: {
            const char *names[] = {MVX_CAPS_NAME, MVX_CAPS_OTHER_OUTPUTS};
            template_ = mxCreateStructMatrix(1, 1, 2, names);
            mxSetField(template_, 0, MVX_CAPS_OTHER_OUTPUTS, decodeArray(r, 1));
            break;
        }
        case AnswerIs: template_ = decodeArray(r, 0); break;
        case CapsArray: {
            const mwSize m = r.byte() % 3, n = r.byte() % 3;
            const char *names[] = {MVX_CAPS_OTHER_OUTPUTS};
            template_ = mxCreateStructMatrix(m, n, 1, names);
            for (std::size_t i = 0; i < m * n; ++i) {
                const char *size[] = {MVX_CAPS_SIZE};
                mxArray *o = mxCreateStructMatrix(1, 1, 1, size);
                mxSetField(o, 0, MVX_CAPS_SIZE, mxCreateDoubleScalar(r.number()));
                mxSetField(template_, i, MVX_CAPS_OTHER_OUTPUTS, o);
            }
            break;
        }
        default: break;
        }
    }

    bool everyBoard = false;

    static void answer(void *context, int nOut, mxArray *out[], int nIn, mxArray *in[])
    {
        auto *self = static_cast<Lumbrec *>(context);
        char command[16];
        if (nIn != 2 || nOut != 1 || mxGetString(in[0], command, sizeof command) != 0 ||
            std::strcmp(command, MVX_DRIVER_REQUEST) != 0)
            broken("the module asked lumbrec something other than GetIOCaps of one board");
        char board[128];
        mxGetString(in[1], board, sizeof board);
        const bool known = std::strcmp(board, kBoard) == 0 ||
                           std::strcmp(board, "lab_board/pci") == 0 || self->everyBoard;
        switch (self->mode_) {
        case Caps:
            if (!known)
                fuzzhost::fail("lumbrec: no driver for this board");
            out[0] = mxDuplicateArray(self->template_);
            return;
        case Fails: fuzzhost::fail("lumbrec: the driver is not installed");
        case AssignsNothing: return;
        case EchoesBoard: out[0] = in[1]; return;
        default: out[0] = mxDuplicateArray(self->template_); return;
        }
    }

private:
    static mxArray *caps(mxArray *size)
    {
        const char *outer[] = {MVX_CAPS_NAME, MVX_CAPS_OTHER_OUTPUTS};
        const char *inner[] = {MVX_CAPS_SIZE};
        mxArray *s = mxCreateStructMatrix(1, 1, 2, outer);
        mxArray *o = mxCreateStructMatrix(1, 1, 1, inner);
        mxSetField(o, 0, MVX_CAPS_SIZE, size);
        mxSetField(s, 0, MVX_CAPS_NAME, mxCreateString("board"));
        mxSetField(s, 0, MVX_CAPS_OTHER_OUTPUTS, o);
        return s;
    }
    void clear()
    {
        if (template_ != nullptr)
            mxDestroyArray(template_);
        template_ = nullptr;
    }

    Mode mode_ = Caps;
    mxArray *template_ = nullptr;
};

record::BlockRecord &sharedRecord()
{
    static record::BlockRecord record("mervaxo", "model/Other Output");
    return record;
}

class Life {
public:
    explicit Life(Reader &r) : r_(r) {}
    Life(const Life &) = delete;
    Life &operator=(const Life &) = delete;
    // The record's arrays go with the life; its storage serves the next.
    ~Life() { record_->restart(record::HostSettings{}); }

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
        lumbrec_.read(r_);
        lumbrec_.everyBoard = (flags & 0x80) != 0;
        fuzzhost::setHostFunction(MVX_DRIVER_QUERY, &Lumbrec::answer, &lumbrec_);
        const std::uint8_t name = r_.byte();
        const std::uint8_t pcount = r_.byte();
        const int nparams = pcount < 200 ? 8 : (pcount - 200) % 13;
        static std::vector<const mxArray *> params;  // its storage kept from life to life
        params.clear();
        for (int i = 0; i < nparams; ++i)
            params.push_back(decodeArray(r_, 0));
        params_ = nparams;

        record::HostSettings b;
        b.genericFunction = (flags & 0x01) == 0;
        b.writer = (flags & 0x02) == 0;
        b.refuseInputPorts = (flags & 0x10) != 0;
        b.refuseOutputPorts = (flags & 0x20) != 0;
        if ((generic & 0x80) != 0)
            b.acceptRunTimeParams = -1;  // the count itself refused
        else if ((generic & 7) != 7)
            b.acceptRunTimeParams = generic & 7;
        b.copyDimensions = (generic & 0x08) == 0;
        b.refreshDimensions = (generic & 0x10) != 0;
        b.keepReplacedArrays = (generic & 0x20) != 0;
        if ((writer & 3) != 3)
            b.acceptPairs = writer & 3;
        static const int results[] = {1, 2, -1, 1};
        b.writerResult = results[writer >> 6];
        // Records made anew at every request and read no further than the
        // fuzzer's arrays hold.
        b.renewRecords = true;
        b.pairReadElements = fuzzhost::kBackedElements;
        b.readPairsUnlogged = true;
        record::BlockRecord &h = *record_;
        h.restart(b);
        h.setLogging(false);  // nothing reads the log; the writer still reads every pair
        // The model's name as the host gives it, none included.
        h.simStruct()->modelName = kNames[name % (sizeof kNames / sizeof kNames[0])];
        h.setParameters(params, record::BlockRecord::Ownership::Owned);
        h.newInputPort().width = -1;  // a port's width is the block's to set
        h.useSecondTable((flags & 0x04) != 0);
        if (flags & 0x08) {
            ssModelMethods &m = h.simStruct()->modelMethods;
            m.mdlSetInputPortDataType = hostPortInt;
            m.mdlSetOutputPortDataType = hostPortInt;
            m.mdlSetInputPortComplexSignal = hostPortInt;
            m.mdlSetOutputPortComplexSignal = hostPortInt;
            m.mdlSetInputPortSampleTime = hostPortSampleTime;
            m.mdlSetOutputPortSampleTime = hostPortSampleTime;
            hostSlots_ = true;
            fillWidthSlots();
            ssModelMethods2 &m2 = h.methods2();
            m2.mdlSetInputPortFrameData = hostPortInt;
            m2.mdlSetDefaultPortDimensionInfo = hostMethod;
            m2.mdlSetDefaultPortDataTypes = hostMethod;
            m2.mdlSetDefaultPortComplexSignals = hostMethod;
        }
        if (flags & 0x40)
            h.prepareSampleTimes(1, -99.0);
    }

    void step()
    {
        const std::uint8_t op = r_.byte();
        switch (op % 12) {
        case 0: initialisationCall(); break;
        case 1: commandLineCall(); break;
        case 2:
        case 3:
        case 4: methodCall(flag(100 + r_.byte() % 36)); break;
        case 5: methodCall(arrays_.scalar(r_.number())); break;
        case 6: methodCall(arrays_.keep(decodeArray(r_, 0))); break;
        case 7: tune(); break;
        case 8: hostWords(); break;
        case 9: failAt_ = 1 + r_.byte() % 32; break;
        case 10: lumbrec_.read(r_); break;
        default:
            tune();
            methodCall(flag(118));
            break;
        }
    }

    // A flag array for method calls, one per flag for the whole life.
    const mxArray *flag(int f)
    {
        mxArray *&a = flags_[f - 100];
        if (a == nullptr)
            a = arrays_.scalar(f);
        return a;
    }

    // ---- the calls --------------------------------------------------------

    void initialisationCall()
    {
        const std::uint8_t how = r_.byte();
        const int nlhs = (how & 3) == 3 ? 2 + ((how >> 4) & 3) : ((how & 3) == 2 ? 0 : 1);
        mxArray *address = arrays_.keep(mxCreateDoubleMatrix(2, 1, mxREAL));
        mxGetPr(address)[0] = recordAddress();
        mxGetPr(address)[1] = kStamp;
        Arguments prhs;
        prhs.push_back(empty());
        prhs.push_back(address);
        prhs.push_back(empty());
        prhs.push_back(flag0());
        switch ((how >> 2) & 3) {
        case 1: prhs.n = 3; break;
        case 2: prhs.push_back(arrays_.keep(decodeArray(r_, 0))); break;
        case 3: prhs.a[3] = arrays_.keep(decodeArray(r_, 0)); break;
        default: break;
        }
        callInitPath("init", nlhs, prhs);
    }

    void commandLineCall()
    {
        const std::uint8_t how = r_.byte();
        const std::uint8_t which = r_.byte();
        const int nlhs = how % 3;
        Arguments prhs;
        for (int i = 0; i < 4; ++i)
            prhs.push_back((which >> i) & 1 ? safeArgument(i) : i == 3 ? flag0() : empty());
        if (how & 0x80) {
            for (int i = 0; i < params_; ++i)
                prhs.push_back(record_->parameter(i));
        } else {
            const int extra = (how >> 2) % 13;
            for (int i = 0; i < extra; ++i)
                prhs.push_back(arrays_.keep(decodeArray(r_, 0)));
        }
        if (which & 0x10)  // fewer than four
            prhs.n = which >> 6;
        callInitPath("cmdline", nlhs, prhs);
    }

    const mxArray *empty()
    {
        if (empty_ == nullptr)
            empty_ = arrays_.empty();
        return empty_;
    }
    const mxArray *flag0()
    {
        if (zero_ == nullptr)
            zero_ = arrays_.scalar(0.0);
        return zero_;
    }

    // A command-line argument; as the second one it never pairs the stamp
    // with a foreign address (see the header of this file).
    const mxArray *safeArgument(int i)
    {
        mxArray *a = arrays_.keep(decodeArray(r_, 0));
        if (i == 1 && carriesStamp(a)) {
            static const double refused[] = {0.0, -1.0, 0.5, kNaN, kInf, 1e300};
            const std::uint8_t pick = r_.byte();
            mxGetPr(a)[0] = pick < 6 ? refused[pick] : recordAddress() + (pick & 1);
        }
        return a;
    }

    // Whether an error that ended a call is one the host itself raises.
    static bool hostError(const fuzzhost::Outcome &outcome, bool failing)
    {
        return std::strcmp(outcome.error, "Out of memory") == 0 &&
               (failing || fuzzhost::lastCallRefusedSize());
    }

    // The right-hand arguments of an initialisation or command-line call.
    struct Arguments {
        const mxArray *a[4 + 13] = {};
        int n = 0;
        void push_back(const mxArray *x) { a[n++] = x; }
    };

    void callInitPath(const char *what, int nlhs, Arguments &prhs)
    {
        mxArray *plhs[8] = {};
        fuzzhost::setLabel(what);
        const bool failing = arm();
        const fuzzhost::Outcome outcome =
            fuzzhost::callModule(mexFunction, nlhs, plhs, prhs.n, prhs.a);
        fuzzhost::failAllocation(0);
        if (outcome.ended) {
            if (std::strstr(outcome.error, "mervaxo") == nullptr && !hostError(outcome, failing))
                broken(std::string(what) + " ended with an unexpected error: " + outcome.error);
        } else {
            const mxArray *sizes = plhs[0];
            if (sizes == nullptr || !mxIsDouble(sizes) || mxIsComplex(sizes) ||
                mxGetM(sizes) != SS_SIZES_COUNT || mxGetN(sizes) != 1)
                broken(std::string(what) + " returned no " + std::to_string(SS_SIZES_COUNT) +
                       "-by-1 sizes vector");
        }
        for (mxArray *a : plhs)
            if (a != nullptr)
                mxDestroyArray(a);
    }

    void methodCall(const mxArray *flag)
    {
        if (params_ != 8)
            return;  // the host has refused the block
        const int dispatched = effectiveFlag(flag);
        if (dispatched == 111)
            ran111_ = true;
        setLabel(dispatched);
        const std::uint8_t how = r_.byte();
        const int nlhs = how % 4 == 3 ? std::numeric_limits<int>::min() : -1 - (how % 4);
        const mxArray *prhs[7] = {empty(), empty(), empty(), flag, empty(), empty(), empty()};
        const int nrhs = 4 + ((how >> 2) & 3);
        mxArray *plhs[2] = {nullptr, reinterpret_cast<mxArray *>(record_->simStruct())};

        record_->beginCall();  // the host clears the error status before each call
        fuzzhost::setLabel(label_);
        const bool failing = arm();
        const fuzzhost::Outcome outcome = fuzzhost::callModule(mexFunction, nlhs, plhs, nrhs, prhs);
        fuzzhost::failAllocation(0);
        if (outcome.ended) {
            const bool known = std::strncmp(outcome.error, "lumbrec:", 8) == 0 ||
                               std::strcmp(outcome.error,
                                           "a host function assigned fewer results than "
                                           "requested") == 0 ||
                               hostError(outcome, failing);
            if (!known)
                broken(std::string(label_) + " ended with an unexpected error: " + outcome.error);
        }
        if (plhs[0] != nullptr || plhs[1] != reinterpret_cast<mxArray *>(record_->simStruct()))
            broken(std::string(label_) + " wrote into the result slots of a method call");
        checkStatus();
        if (dispatched == 111 && !outcome.ended)
            if (const char *problem = checkRegisteredData())
                broken(std::string(label_) + ": " + problem);
    }

    // The record's address as a host passes it in its initialisation call
    // (a user-space address is a whole number a double holds).
    double recordAddress() const { return record_->address().value_or(0.0); }

    // Checks after a registration that ended well: each host record's data
    // holds what its dimensions say it does. Returns the first problem, or
    // null.
    const char *checkRegisteredData() const
    {
        const SimStruct *S = record_->simStruct();
        for (int i = 0; i < S->numRunTimeParams; ++i) {
            const record::RunTimeParamCopy *copy = record_->runTimeParam(i);
            const ssParamRec *rec = copy != nullptr ? &copy->rec : nullptr;
            if (rec == nullptr || rec->data == nullptr)
                continue;
            std::size_t count = 1;
            for (int d = 0; d < rec->nDimensions; ++d)
                if (__builtin_mul_overflow(count, rec->dimensions[d], &count))
                    return "a run-time parameter's dimensions overflow";
            const std::size_t size = mvxDataTypeSize(rec->dataTypeId & SS_DTYPE_ID_MASK);
            if (count == 0 || size == 0)
                continue;
            std::size_t bytes = 0;
            if (__builtin_mul_overflow(count, size, &bytes) || count > fuzzhost::kBackedElements)
                bytes = size;  // an array that declares more than it holds: its first element
            // The dialog array's own data, as the block registers it, or
            // else any memory of the host's that is long enough.
            const int dialog = copy->dialogIndices.empty() ? -1 : copy->dialogIndices.front();
            const mxArray *own =
                dialog >= 0 && dialog < record_->parameterCount() ? record_->parameter(dialog)
                                                                  : nullptr;
            const auto *start =
                own != nullptr ? static_cast<const char *>(mxGetData(own)) : nullptr;
            const auto *at = static_cast<const char *>(rec->data);
            const std::size_t ownBytes =
                own != nullptr && !mxIsSparse(own)
                    ? mxGetNumberOfElements(own) * mxGetElementSize(own)
                    : 0;
            const bool inOwn = start != nullptr && at >= start && bytes <= ownBytes &&
                               static_cast<std::size_t>(at - start) <= ownBytes - bytes;
            if (!inOwn && rec->transformed == 0 && !fuzzhost::isHostMemory(rec->data, bytes))
                return "a run-time parameter's data is not as long as its dimensions say";
            if (rec->transformed != 0 && !fuzzhost::inPersistentBlock(rec->data, bytes))
                return "the block's own copy of a run-time parameter is not a persistent block";
        }
        return nullptr;
    }

    // The call's name in reports: "flag N".
    void setLabel(int flag)
    {
        static char names[36][12];
        if (flag >= 100 && flag < 136) {
            char *name = names[flag - 100];
            if (name[0] == '\0')
                std::snprintf(name, sizeof names[0], "flag %d", flag);
            std::memcpy(label_, name, sizeof names[0]);
        } else {
            std::snprintf(label_, sizeof label_, "flag %d", flag);
        }
    }

    // The error status must be a terminated text that outlives the call.
    void checkStatus()
    {
        const char *status = ssGetErrorStatus(record_->simStruct());
        if (status == nullptr)
            return;
        if (stack().holds(status))
            broken(std::string(label_) + " left an error status that points into the stack");
        const std::size_t length = strnlen(status, 1024);
        if (length == 0 || length >= 256)
            broken(std::string(label_) + " left an error status of " + std::to_string(length) +
                   " characters");
    }

    bool arm()
    {
        const bool failing = failAt_ != 0;
        fuzzhost::failAllocation(failAt_);
        failAt_ = 0;
        return failing;
    }

    // ---- between calls ----------------------------------------------------

    void tune()
    {
        if (params_ == 0)
            return;
        const int i = r_.byte() % params_;
        record_->tune(i, decodeArray(r_, 0));
    }

    void hostWords()
    {
        const std::uint8_t how = r_.byte();
        record::BlockRecord &h = *record_;
        const unsigned arg = how & 7;
        h.setHostArg(arg < 7 ? kHostArgs[arg] : static_cast<std::int32_t>(r_.u32()));
        h.setDimsMethodBit((how & 8) != 0);
        if (hostSlots_)
            fillWidthSlots();
        ssPortMethodValues &v = h.info().portMethodValues;
        v.intValue = toInteger<std::int32_t>(r_.number());
        v.dimsInfo = &dimsInfo_;
        v.sampleTime = r_.number();
        v.offsetTime = r_.number();
        if (how & 0x10) {
            const int width = r_.byte() % 6;
            h.giveOutputPorts((how >> 5) % 4, width, r_.number());
        }
        if ((how & 0xE0) == 0xE0)
            h.prepareSampleTimes(r_.byte() % 4, r_.number());
    }

    // A width slot holds the width method while the dimensions-method bit
    // is clear and the dimension-info method while it is set: the host
    // keeps the two in step.
    void fillWidthSlots()
    {
        ssModelMethods &m = record_->simStruct()->modelMethods;
        if (ssGetDimsMethodBit(record_->simStruct())) {
            m.inputPortWidth.dimensionInfo = hostPortDims;
            m.outputPortWidth.dimensionInfo = hostPortDims;
        } else {
            m.inputPortWidth.width = hostPortInt;
            m.outputPortWidth.width = hostPortInt;
        }
    }

    // ---- the end of the life ---------------------------------------------

    void finish()
    {
        if (ran111_) {
            failAt_ = 0;
            methodCall(flag(107));
            if (fuzzhost::persistentBlocks() != 0)
                broken("a persistent block is still held after the final flag 107");
        } else if (fuzzhost::persistentBlocks() != 0) {
            broken("memory was made persistent in a life without flag 111");
        }
    }

    Reader &r_;
    Arrays arrays_;
    Lumbrec lumbrec_;
    // One record for every life of the process, warmed by the first ones
    // (a host's record allocates as it grows, not at every call).
    record::BlockRecord *record_ = &sharedRecord();
    mxArray *flags_[36] = {};
    mxArray *empty_ = nullptr;
    mxArray *zero_ = nullptr;
    int params_ = 0;
    std::uint64_t failAt_ = 0;
    bool ran111_ = false;
    bool hostSlots_ = false;
    int dimsInfo_ = 0;
    char label_[32] = "";
};

}  // namespace

void playInput(const std::uint8_t *data, std::size_t size)
{
    fuzzhost::setBreachHandler(onBreach);
    fuzzhost::failAllocation(0);
    fuzzhost::releasePersistent();
    fuzzhost::forgetReleased();
    const std::size_t arraysBefore = fuzzhost::liveArrays();
    const std::size_t blocksBefore = fuzzhost::liveBlocks();
    {
        Reader r(data, size);
        Life life(r);
        life.play();
    }
    fuzzhost::releasePersistent();
    if (fuzzhost::liveArrays() != arraysBefore)
        broken(std::to_string(fuzzhost::liveArrays() - arraysBefore) +
               " arrays still alive after the input");
    if (fuzzhost::liveBlocks() != blocksBefore)
        broken(std::to_string(fuzzhost::liveBlocks() - blocksBefore) +
               " memory blocks still alive after the input");
}

}  // namespace mervaxo::fuzz
