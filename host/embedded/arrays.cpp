// Arrays: creation, queries, data, duplication and release.
#include <cstring>
#include <memory>
#include <new>

#include "host/embedded/classes.hpp"
#include "host/embedded/internal.hpp"

using namespace mervaxo::host::detail;
using mervaxo::host::className;
using mervaxo::host::classElementSize;
using mervaxo::host::isNumericClass;

namespace {

// Stores a * b in product and returns true if it fits in size_t. On false, product holds only the
// wrapped value, so a caller has to test the result before using it. The product may be the same
// variable as a factor, as in the loop of makeArray.
bool multiply(std::size_t a, std::size_t b, std::size_t &product)
{
    return !__builtin_mul_overflow(a, b, &product);
}

}  // namespace

namespace mervaxo::host::detail {

Dims shape(mwSize ndim, const mwSize *dims, const char *operation)
{
    if (ndim > 0 && dims == nullptr)
        endCall(std::string(operation) + ": no dimensions given");
    mwSize kept = ndim;
    while (kept > 2 && dims[kept - 1] == 1)
        --kept;
    Dims result;
    try {
        if (kept >= 2)
            result.assign(dims, kept);
        else
            result = {kept > 0 ? dims[0] : mwSize{1}, mwSize{1}};
    } catch (const std::bad_alloc &) {
        endCall("Out of memory");
    }
    return result;
}

std::unique_ptr<mxArray> makeArray(mxClassID cls, bool complex, Dims dims, std::size_t nfields)
{
    countAllocation();
    // Default-initialised: the members' own initialisers, not a zero fill first.
    std::unique_ptr<mxArray> a(new mxArray);
    a->cls = cls;
    a->complex = complex;
    a->dims = std::move(dims);

    std::size_t n = 1;
    bool zero = false;
    for (std::size_t i = 1; i < a->dims.size(); ++i)
        zero = zero || a->dims[i] == 0;
    if (zero) {
        n = 0;
    } else {
        for (std::size_t i = 1; i < a->dims.size(); ++i)
            if (!multiply(n, a->dims[i], n))
                endCall("Out of memory");
    }
    std::size_t count = 0;
    if (!multiply(a->dims[0], n, count))
        endCall("Out of memory");
    a->count = count;

    if (cls == mxSTRUCT_CLASS || cls == mxCELL_CLASS) {
        // A cell has one slot per element, a structure one per field.
        std::size_t slots = 0;
        std::size_t bytes = 0;
        if (!multiply(count, cls == mxCELL_CLASS ? 1 : nfields, slots) || !multiply(slots, sizeof(mxArray *), bytes) ||
            bytes > kMaxBytes)
            endCall("Out of memory");
        try {
            a->compoundData().values.fill(slots, nullptr);
        } catch (const std::bad_alloc &) {
            endCall("Out of memory");
        }
    } else if (count > 0 && classElementSize(cls) > 0) {  // a function handle holds no data
        std::size_t bytes = 0;
        if (!multiply(count, classElementSize(cls), bytes))
            endCall("Out of memory");
        if ((complex ? 2 * bytes : bytes) <= kDataInPlace) {
            a->real = a->inPlace;
            if (complex)
                a->imag = a->inPlace + bytes;
        } else {
            // Set first: a part made before a failure goes back where it came from.
            a->dataSlab = static_cast<std::uint8_t>(smallDataSlab(bytes));
            a->real = allocateData(bytes, a->dataSlab);
            if (complex)
                a->imag = allocateData(bytes, a->dataSlab);
        }
    }
    return a;
}

std::unique_ptr<mxArray> makeSparse(mxClassID cls, bool complex, mwSize m, mwSize n,
                                    std::size_t nzmax)
{
    if (nzmax == 0)
        nzmax = 1;
    // Storage for the nonzeros, then the array's own shape.
    auto a = makeArray(cls, complex, {nzmax, 1}, 0);
    std::size_t count = 0;
    std::size_t columnBytes = 0;
    if (!multiply(m, n, count) || n == SIZE_MAX ||
        !multiply(n + 1, sizeof(mwIndex), columnBytes) || columnBytes > kMaxBytes)
        endCall("Out of memory");
    a->dims = {m, n};
    a->count = count;
    a->sparse = true;
    try {
        a->compoundData().nzmax = nzmax;
        a->compoundData().ir.assign(nzmax, 0);
        a->compoundData().jc.assign(n + 1, 0);
    } catch (const std::bad_alloc &) {
        endCall("Out of memory");
    } catch (const std::length_error &) {
        endCall("Out of memory");
    }
    return a;
}

// Turns a finished array into one the host keeps track of. Between the two owners the raw pointer
// is held by nobody, so a failing adopt has to release it here before the error goes on.
mxArray *registered(std::unique_ptr<mxArray> a)
{
    mxArray *raw = a.release();
    try {
        adopt(raw);
    } catch (...) {
        release(raw);
        throw;
    }
    return raw;
}

}  // namespace mervaxo::host::detail

namespace {

bool isComplexity(mxComplexity c) { return c == mxREAL || c == mxCOMPLEX; }

// The class is read only after checkArray has accepted the pointer, so a rejected array is simply
// not of the class.
bool isClass(const mxArray *a, mxClassID cls, const char *operation)
{
    return checkArray(a, operation) && a->cls == cls;
}

mxArray *createNumeric(Dims dims, mxClassID cls, mxComplexity c,
                       const char *operation)
{
    if (!isNumericClass(cls))
        endCall(std::string(operation) + ": class " + std::to_string(static_cast<int>(cls)) +
                " is not a numeric class");
    if (!isComplexity(c))
        endCall(std::string(operation) + ": complexity must be mxREAL or mxCOMPLEX");
    return registered(makeArray(cls, c == mxCOMPLEX, std::move(dims), 0));
}

// A copy of src: a new root when parent is null, otherwise a field of parent
// stored in *slot. Fields are stored as soon as they exist, so that a failure
// part way leaves a consistent structure; a new root is then released.
mxArray *copyArray(const mxArray *src, mxArray *parent, mxArray **slot)
{
    auto fresh = src->sparse ? makeSparse(src->cls, src->complex, src->dims[0], src->columns(), src->nzmax())
                             : makeArray(src->cls, src->complex, src->dims, src->compoundData().names.size());
    if (src->compound) {
        const mxArray::CompoundData &from = *src->compound;
        mxArray::CompoundData &to = fresh->compoundData();
        to.names.share(from.names);
        to.function = from.function;
        to.ir = from.ir;
        to.jc = from.jc;
    }
    const std::size_t stored = src->sparse ? src->nzmax() : src->count;
    if (src->real != nullptr)
        std::memcpy(fresh->real, src->real, stored * classElementSize(src->cls));
    if (src->imag != nullptr)
        std::memcpy(fresh->imag, src->imag, stored * classElementSize(src->cls));
    mxArray *a = nullptr;
    if (parent == nullptr) {
        a = registered(std::move(fresh));
    } else {
        a = fresh.release();
        *slot = a;
        attach(a, parent);
    }
    try {
        const Children &values = src->compoundData().values;
        for (std::size_t i = 0; i < values.size(); ++i)
            if (values[i] != nullptr)
                copyArray(values[i], a, &a->compoundData().values[i]);
    } catch (...) {
        if (parent == nullptr)
            release(a);
        throw;
    }
    return a;
}

// mxGetScalar's full path: any array, checked, read by its element type.
// Kept out of line so that mxGetScalar's common case stays a leaf.
[[gnu::noinline]] double scalarOf(const mxArray *a)
{
    if (!checkArray(a, "mxGetScalar") || a->real == nullptr)
        return 0.0;
    // A sparse array's first element is stored only when it is not zero.
    if (a->sparse && (a->compoundData().jc[1] == 0 || a->compoundData().ir[0] != 0))
        return 0.0;
    const void *d = a->real;
    switch (a->cls) {
    case mxDOUBLE_CLASS: return *static_cast<const double *>(d);
    case mxSINGLE_CLASS: return *static_cast<const float *>(d);
    case mxINT8_CLASS: return *static_cast<const int8_t *>(d);
    case mxUINT8_CLASS: return *static_cast<const uint8_t *>(d);
    case mxINT16_CLASS: return *static_cast<const int16_t *>(d);
    case mxUINT16_CLASS: return *static_cast<const uint16_t *>(d);
    case mxINT32_CLASS: return *static_cast<const int32_t *>(d);
    case mxUINT32_CLASS: return *static_cast<const uint32_t *>(d);
    case mxINT64_CLASS: return static_cast<double>(*static_cast<const int64_t *>(d));
    case mxUINT64_CLASS: return static_cast<double>(*static_cast<const uint64_t *>(d));
    // Read as a byte: whatever the module stored there, any non-zero is true.
    case mxLOGICAL_CLASS: return *static_cast<const unsigned char *>(d) != 0 ? 1.0 : 0.0;
    case mxCHAR_CLASS: return *static_cast<const mxChar *>(d);
    default: return 0.0;
    }
}

}  // namespace

extern "C" {

/* ---- queries ---------------------------------------------------------- */

size_t mxGetNumberOfElements(const mxArray *a)
{
    // For a sparse array this is m * n, not the number of stored values. An array that checkArray
    // rejects gives 0, and the queries below answer likewise with a neutral value: null, false or
    // the unknown class.
    return checkArray(a, "mxGetNumberOfElements") ? a->count : 0;
}

size_t mxGetM(const mxArray *a) { return checkArray(a, "mxGetM") ? a->dims[0] : 0; }

size_t mxGetN(const mxArray *a) { return checkArray(a, "mxGetN") ? a->columns() : 0; }

mwSize mxGetNumberOfDimensions(const mxArray *a)
{
    return checkArray(a, "mxGetNumberOfDimensions") ? a->dims.size() : 0;
}

const mwSize *mxGetDimensions(const mxArray *a)
{
    // Points into the array's own record, so the caller must not free it or use it after the array
    // is gone. Its length is what mxGetNumberOfDimensions returns.
    return checkArray(a, "mxGetDimensions") ? a->dims.data() : nullptr;
}

size_t mxGetElementSize(const mxArray *a)
{
    // The size of one part of an element: a complex double gives 8, not 16, as its imaginary part
    // is stored apart.
    return checkArray(a, "mxGetElementSize") ? classElementSize(a->cls) : 0;
}

mxClassID mxGetClassID(const mxArray *a)
{
    return checkArray(a, "mxGetClassID") ? a->cls : mxUNKNOWN_CLASS;
}

const char *mxGetClassName(const mxArray *a)
{
    return checkArray(a, "mxGetClassName") ? className(a->cls) : "unknown";
}

// Goes by the shape: a sparse array with no nonzeros is not empty unless m or n is 0.
bool mxIsEmpty(const mxArray *a) { return checkArray(a, "mxIsEmpty") && a->count == 0; }
bool mxIsComplex(const mxArray *a) { return checkArray(a, "mxIsComplex") && a->complex; }
bool mxIsNumeric(const mxArray *a)
{
    return checkArray(a, "mxIsNumeric") && isNumericClass(a->cls);
}
bool mxIsDouble(const mxArray *a) { return isClass(a, mxDOUBLE_CLASS, "mxIsDouble"); }
bool mxIsSingle(const mxArray *a) { return isClass(a, mxSINGLE_CLASS, "mxIsSingle"); }
bool mxIsChar(const mxArray *a) { return isClass(a, mxCHAR_CLASS, "mxIsChar"); }
bool mxIsLogical(const mxArray *a) { return isClass(a, mxLOGICAL_CLASS, "mxIsLogical"); }
bool mxIsStruct(const mxArray *a) { return isClass(a, mxSTRUCT_CLASS, "mxIsStruct"); }
bool mxIsCell(const mxArray *a) { return isClass(a, mxCELL_CLASS, "mxIsCell"); }
bool mxIsFunctionHandle(const mxArray *a)
{
    return isClass(a, mxFUNCTION_CLASS, "mxIsFunctionHandle");
}
bool mxIsSparse(const mxArray *a) { return checkArray(a, "mxIsSparse") && a->sparse; }

mwIndex *mxGetIr(const mxArray *a)
{
    return checkArray(a, "mxGetIr") && a->sparse ? const_cast<mwIndex *>(a->compoundData().ir.data()) : nullptr;
}

mwIndex *mxGetJc(const mxArray *a)
{
    return checkArray(a, "mxGetJc") && a->sparse ? const_cast<mwIndex *>(a->compoundData().jc.data()) : nullptr;
}

mwSize mxGetNzmax(const mxArray *a) { return checkArray(a, "mxGetNzmax") ? a->nzmax() : 0; }

/* ---- data ------------------------------------------------------------- */
/* Data pointers are null for arrays without elements, whose storage is never
 * allocated. */

double *mxGetPr(const mxArray *a)
{
    // Any other class gives null, so that its bytes are not read as doubles; mxGetData has no such
    // test. For a sparse array the result is the nzmax stored values.
    if (!checkArray(a, "mxGetPr") || a->cls != mxDOUBLE_CLASS)
        return nullptr;
    return static_cast<double *>(a->real);
}

double *mxGetPi(const mxArray *a)
{
    if (!checkArray(a, "mxGetPi") || a->cls != mxDOUBLE_CLASS)
        return nullptr;
    return static_cast<double *>(a->imag);
}

void *mxGetData(const mxArray *a) { return checkArray(a, "mxGetData") ? a->real : nullptr; }

void *mxGetImagData(const mxArray *a) { return checkArray(a, "mxGetImagData") ? a->imag : nullptr; }

mxChar *mxGetChars(const mxArray *a)
{
    if (!checkArray(a, "mxGetChars") || a->cls != mxCHAR_CLASS)
        return nullptr;
    return static_cast<mxChar *>(a->real);
}

mxLogical *mxGetLogicals(const mxArray *a)
{
    if (!checkArray(a, "mxGetLogicals") || a->cls != mxLOGICAL_CLASS)
        return nullptr;
    return static_cast<mxLogical *>(a->real);
}

double mxGetScalar(const mxArray *a)
{
    // The common case first, in few instructions: a double array the host
    // has just found live (a method flag at every step, a sample time).
    if (cachedLive(a) && a->cls == mxDOUBLE_CLASS && a->real != nullptr && !a->sparse)
        return *static_cast<const double *>(a->real);
    // An array that is merely not in the cache is no error: the full path checks it properly.
    return scalarOf(a);
}

/* ---- creation --------------------------------------------------------- */

mxArray *mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity c)
{
    return createNumeric({m, n}, mxDOUBLE_CLASS, c, "mxCreateDoubleMatrix");
}

mxArray *mxCreateDoubleScalar(double v)
{
    // A 1 x 1 double has one element, so its data pointer is set and can be written without a
    // test.
    mxArray *a = createNumeric({1, 1}, mxDOUBLE_CLASS, mxREAL, "mxCreateDoubleScalar");
    *static_cast<double *>(a->real) = v;
    return a;
}

mxArray *mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID cls, mxComplexity c)
{
    return createNumeric({m, n}, cls, c, "mxCreateNumericMatrix");
}

mxArray *mxCreateNumericArray(mwSize ndim, const mwSize *dims, mxClassID cls, mxComplexity c)
{
    // shape runs before the class and complexity are tested, so bad dimensions are reported first.
    return createNumeric(shape(ndim, dims, "mxCreateNumericArray"), cls, c,
                         "mxCreateNumericArray");
}

mxArray *mxCreateLogicalArray(mwSize ndim, const mwSize *dims)
{
    return registered(
        makeArray(mxLOGICAL_CLASS, false, shape(ndim, dims, "mxCreateLogicalArray"), 0));
}

mxArray *mxCreateCharArray(mwSize ndim, const mwSize *dims)
{
    return registered(makeArray(mxCHAR_CLASS, false, shape(ndim, dims, "mxCreateCharArray"), 0));
}

mxArray *mxCreateSparse(mwSize m, mwSize n, mwSize nzmax, mxComplexity c)
{
    // Tested here because sparse arrays do not pass through createNumeric.
    if (!isComplexity(c))
        endCall("mxCreateSparse: complexity must be mxREAL or mxCOMPLEX");
    return registered(makeSparse(mxDOUBLE_CLASS, c == mxCOMPLEX, m, n, nzmax));
}

mxArray *mxCreateSparseLogicalMatrix(mwSize m, mwSize n, mwSize nzmax)
{
    return registered(makeSparse(mxLOGICAL_CLASS, false, m, n, nzmax));
}

mxArray *mxDuplicateArray(const mxArray *a)
{
    // The copy is a root of its own even when a is a field, so it can be destroyed or stored
    // elsewhere without touching the original.
    return checkArray(a, "mxDuplicateArray") ? copyArray(a, nullptr, nullptr) : nullptr;
}

/* ---- release ---------------------------------------------------------- */

void mxDestroyArray(mxArray *a)
{
    if (a == nullptr)
        return;
    auto &st = state();
    if (!cachedLive(a) && !st.live.contains(a)) {
        record(rules::kBadArray, "mxDestroyArray(" + pointerText(a) +
                                "): not a live array (destroyed already, or never created)");
        return;
    }
    if (a->parent != nullptr) {
        std::string detail = "mxDestroyArray(" + pointerText(a) + ") of a " + describe(a) +
                             " that is a field of a structure, which owns it";
        if (st.frames.empty()) {
            record(rules::kBadArray, std::move(detail));
        } else {
            ++st.audit.hostArraysDestroyed;
            record(rules::kHostArrayDestroyed, std::move(detail));
        }
        return;
    }
    if (!mayDispose(a)) {
        ++st.audit.hostArraysDestroyed;
        record(rules::kHostArrayDestroyed,
               "mxDestroyArray(" + pointerText(a) + ") of a " + describe(a) + " held by " +
                   (a->holder == kHostHolder ? "the host" : "an enclosing call") +
                   "; not destroyed");
        return;
    }
    release(a);
}

void mexMakeArrayPersistent(mxArray *a)
{
    if (!checkArray(a, "mexMakeArrayPersistent"))
        return;
    if (a->parent != nullptr || !mayDispose(a)) {
        record(rules::kBadArray, "mexMakeArrayPersistent(" + pointerText(a) + ") of a " +
                                describe(a) + " the caller does not own");
        return;
    }
    moveTo(a, kPersistentHolder);
}

}  // extern "C"
