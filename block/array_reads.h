/*
 * The module's reads of host arrays, which keep every access inside an
 * array whatever its class and read each element by its own type: a host's
 * mxGetPr is only meaningful for double arrays. Written with the operations
 * of host/contract.h only.
 *
 * block/ includes host/contract.h, its own headers and the standard
 * library. The host bench includes this header too, to read the dialog
 * parameters as the module reads them.
 */
#ifndef MERVAXO_BLOCK_ARRAY_READS_H
#define MERVAXO_BLOCK_ARRAY_READS_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "host/contract.h"

/* True for a full (not sparse) real or complex double array that holds at
 * least one element: the only arrays whose mxGetPr holds every element. A
 * sparse array's data holds only its nonzeros. */
static inline bool mvxHasDoubleData(const mxArray *a)
{
    return a != nullptr && mxIsDouble(a) && !mxIsSparse(a) && !mxIsEmpty(a);
}

/* Real double data of a, or null when a is not a double array with
 * elements. Safe to hand on to a host that reads it as doubles. */
static inline const double *mvxDoubleData(const mxArray *a)
{
    return mvxHasDoubleData(a) ? mxGetPr(a) : nullptr;
}

/* Where element i of the sparse array a is stored among its nonzeros, or -1
 * when it is not stored (a zero). Row indices rise within each column. */
static inline ptrdiff_t mvxSparseSlot(const mxArray *a, size_t i)
{
    const size_t m = mxGetM(a);
    const mwIndex *ir = mxGetIr(a);
    const mwIndex *jc = mxGetJc(a);
    if (m == 0 || ir == nullptr || jc == nullptr)
        return -1;
    const size_t column = i / m;
    const size_t row = i % m;
    size_t lo = static_cast<size_t>(jc[column]);
    size_t hi = static_cast<size_t>(jc[column + 1]);
    if (hi > static_cast<size_t>(mxGetNzmax(a)))
        hi = static_cast<size_t>(mxGetNzmax(a));
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const size_t r = static_cast<size_t>(ir[mid]);
        if (r == row)
            return static_cast<ptrdiff_t>(mid);
        if (r < row)
            lo = mid + 1;
        else
            hi = mid;
    }
    return -1;
}

/* Real part of element i as a double, read by the array's own element type.
 * Numeric, logical and char arrays convert as the platform's double() does,
 * sparse ones included; other classes (structure, cell) and an index past
 * the end give 0.0. */
static inline double mvxElementAsDouble(const mxArray *a, size_t i)
{
    if (a == nullptr || i >= mxGetNumberOfElements(a))
        return 0.0;
    const void *data = mxGetData(a);
    if (data == nullptr)
        return 0.0;
    if (mxIsSparse(a)) {
        const ptrdiff_t slot = mvxSparseSlot(a, i);
        if (slot < 0)
            return 0.0;
        i = static_cast<size_t>(slot);
    }
    switch (mxGetClassID(a)) {
    case mxDOUBLE_CLASS: return static_cast<const double *>(data)[i];
    case mxSINGLE_CLASS: return static_cast<const float *>(data)[i];
    case mxINT8_CLASS: return static_cast<const int8_t *>(data)[i];
    case mxUINT8_CLASS: return static_cast<const uint8_t *>(data)[i];
    case mxINT16_CLASS: return static_cast<const int16_t *>(data)[i];
    case mxUINT16_CLASS: return static_cast<const uint16_t *>(data)[i];
    case mxINT32_CLASS: return static_cast<const int32_t *>(data)[i];
    case mxUINT32_CLASS: return static_cast<const uint32_t *>(data)[i];
    case mxINT64_CLASS: return static_cast<double>(static_cast<const int64_t *>(data)[i]);
    case mxUINT64_CLASS: return static_cast<double>(static_cast<const uint64_t *>(data)[i]);
    case mxLOGICAL_CLASS: return static_cast<const mxLogical *>(data)[i] ? 1.0 : 0.0;
    case mxCHAR_CLASS: {
        /* A text unit is one byte in some hosts and two in others. */
        if (sizeof(mxChar) == 1)
            return static_cast<unsigned char>(static_cast<const char *>(data)[i]);
        return static_cast<const mxChar *>(data)[i];
    }
    default: return 0.0;
    }
}

/* Reads the text of a into an n-byte buffer (n >= 1) and guarantees that the
 * buffer holds a terminated text of at most n - 1 bytes, whatever a holds:
 * a host may fill nothing when a is not text. */
static inline void mvxReadText(const mxArray *a, char *buffer, size_t n)
{
    memset(buffer, 0, n);
    if (a != nullptr && mxIsChar(a))
        (void)mxGetString(a, buffer, static_cast<mwSize>(n));
    buffer[n - 1] = '\0';
}

/* True when arg, the second right-hand argument of a call with flag 0,
 * carries a host record: [address; SIMSTRUCT_VERSION_STAMP] as the real
 * double data of a full array (a sparse one's data holds only its nonzeros)
 * with two rows and at least two elements. Any other array makes a
 * command-line call; two rows with fewer than two elements are read no
 * further than they go. */
static inline bool mvxCarriesHostRecord(const mxArray *arg)
{
    const double *data = mvxDoubleData(arg);
    return data != nullptr && mxGetM(arg) == 2 &&
           mxGetNumberOfElements(arg) >= 2 &&
           data[1] == static_cast<double>(SIMSTRUCT_VERSION_STAMP);
}

#endif
