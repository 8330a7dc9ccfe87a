/* The code-generation record: the driver's name, address and options as
 * name-value pairs, through the validating front end to the host's writer.
 * Like every file of block/, it includes host/contract.h (through
 * block/block.h), the block's own headers and the standard library only. */
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "block/block.h"

namespace {

int refuse(SimStruct *S, const char *message)
{
    ssSetErrorStatus(S, message);
    return 0;
}

} // namespace

int ssWriteRTWNameValuePair(SimStruct *S, int type, const char *name, const void *value, ...)
{
    if (static_cast<unsigned>(type) > SSWRITE_VALUE_LAST)
        return refuse(S, "Invalid SSWRITE_VALUE_type passed to ssWriteRTWNameValuePair");

    int dataType = 0;
    int rows = 1;
    int cols = 1;
    va_list ap;
    va_start(ap, value);
    switch (type) {
    case SSWRITE_VALUE_VECT_STR:
        rows = va_arg(ap, int);
        break;
    case SSWRITE_VALUE_NUM:
    case SSWRITE_VALUE_DTYPE_NUM:
        dataType = va_arg(ap, int);
        break;
    case SSWRITE_VALUE_VECT:
    case SSWRITE_VALUE_DTYPE_VECT:
    case SSWRITE_VALUE_DTYPE_ML_VECT:
        dataType = va_arg(ap, int);
        rows = va_arg(ap, int);
        break;
    case SSWRITE_VALUE_2DMAT:
    case SSWRITE_VALUE_DTYPE_2DMAT:
    case SSWRITE_VALUE_DTYPE_ML_2DMAT:
        dataType = va_arg(ap, int);
        rows = va_arg(ap, int);
        cols = va_arg(ap, int);
        break;
    default:
        break;
    }
    va_end(ap);

    if (name == nullptr || name[0] == '\0')
        return refuse(S, "Invalid name passed to ssWriteRTWNameValuePair");
    if (rows < 0 || cols < 0)
        return refuse(S, "Invalid number of rows or columns passed to ssWriteRTWNameValuePair");
    if (mvxPairIsMatrix(type) && ((rows == 0) != (cols == 0)))
        return refuse(S, "Invalid number of rows or columns passed to ssWriteRTWNameValuePair");

    /* An empty pair's value is never looked at. */
    if (rows != 0) {
        bool missing = value == nullptr;
        if (!missing && mvxPairValueOf(type) == MVX_PAIR_SPLIT_NUMBERS) {
            const void *const *parts = static_cast<const void *const *>(value);
            missing = parts[0] == nullptr ||
                      ((dataType & SS_DTYPE_COMPLEX_BIT) != 0 && parts[1] == nullptr);
        }
        if (missing)
            return refuse(S, "Invalid value (NULL) passed to ssWriteRTWNameValuePair");
    }

    const ssWriteRTWNameValuePairFcn write =
        ssGetMdlInfo(S) != nullptr ? ssGetWriteRTWNameValuePairFcn(S) : nullptr;
    if (write == nullptr)
        return refuse(S, "The host has no code-generation record for ssWriteRTWNameValuePair "
                         "to write to");
    return write(ssGetWriteRTWFcnArg(S), type, name, value, dataType, rows, cols);
}

void mdlRTW(SimStruct *S)
{
    char drvName[80];
    mvxReadText(ssGetSFcnParam(S, PARAM_DRV_NAME), drvName, sizeof drvName);
    if (!ssWriteRTWNameValuePair(S, SSWRITE_VALUE_QSTR, "DrvName", drvName))
        return;

    uint32_t address = static_cast<uint32_t>(
        static_cast<uint64_t>(truncToInt64(mxGetScalar(ssGetSFcnParam(S, PARAM_DRV_ADDRESS)))));
    if (!ssWriteRTWNameValuePair(S, SSWRITE_VALUE_DTYPE_NUM, "DrvAddress", &address,
                                 static_cast<int>(SS_UINT32)))
        return;

    /* Options of another numeric class go as a converted copy, so the pair
     * always holds doubles as its data-type word says, and so do sparse
     * options, whose data holds only the nonzeros; the host has written the
     * pair by the time the copy is released. Options that hold no
     * numbers (a structure) go without data. */
    const mxArray *options = ssGetSFcnParam(S, PARAM_DRV_OPTIONS);
    const size_t count = mxGetNumberOfElements(options);
    const void *data = nullptr;
    double *copy = nullptr;
    if (mxIsDouble(options) && !mxIsSparse(options)) {
        data = mxGetPr(options);
    } else if (count != 0 &&
               (mxIsNumeric(options) || mxIsLogical(options) || mxIsChar(options))) {
        copy = static_cast<double *>(mxCalloc(count, sizeof(double)));
        for (size_t i = 0; i < count; ++i)
            copy[i] = mvxElementAsDouble(options, i);
        data = copy;
    }
    (void)ssWriteRTWNameValuePair(S, SSWRITE_VALUE_DTYPE_VECT, "DrvOptions", data,
                                  static_cast<int>(SS_DOUBLE), static_cast<int>(count));
    if (copy != nullptr)
        mxFree(copy);
}
