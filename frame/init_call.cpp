/* The initialisation path: the host's initialisation call, which installs
 * the block's methods in the host's record, and the command-line call, which
 * sizes a stand-alone block. Both report the 38-entry sizes vector. Like every
 * file of frame/, it includes host/contract.h (through frame/frame.h),
 * block/block.h, the frame's own header and the standard library only; the
 * record's members are frame/record_layout.cpp's. */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "block/block.h"
#include "frame/frame.h"

namespace {

const char label[] = "MEX level2 S-function \"" MERVAXO_SFUNCTION_NAME "\"";

/* Formats a message into the call's 256-byte buffer (cut to fit) and raises
 * it. The host ends the call; callers return right after in any case. */
void raiseError(const char *format, ...)
{
    char message[256];
    va_list ap;
    va_start(ap, format);
    vsnprintf(message, sizeof message, format, ap);
    va_end(ap);
    mexErrMsgTxt(message);
}

/* The flag argument of the initialisation path must hold one real number
 * with a 32-bit integer value. */
bool flagIsInteger(const mxArray *flag, int *value)
{
    if (mxGetM(flag) != 1 || mxGetN(flag) != 1 || mxIsComplex(flag) || !mxIsNumeric(flag))
        return false;
    const double v = mxGetScalar(flag); /* read by its own element type */
    *value = mvxMethodFlag(v);             /* 0 for a value with no 32-bit integer */
    return static_cast<double>(*value) == v;
}

} // namespace

void processInitialisationCall(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    if (nrhs < 4) {
        raiseError("%s must be called with at least 4 right hand arguments", label);
        return;
    }
    if (nlhs > 1) {
        raiseError("%s called with too many left hand arguments", label);
        return;
    }
    int flag = 0;
    if (!flagIsInteger(prhs[3], &flag)) {
        raiseError("The 4th right hand argument, FLAG, passed to %s must be an integer", label);
        return;
    }
    if (flag != 0) {
        raiseError("Invalid flag passed to %s", label);
        return;
    }

    SimStruct *S = nullptr;
    if (mvxCarriesHostRecord(prhs[1])) {
        S = mvxHostRecordAt(mxGetPr(prhs[1])[0]);
        if (S == nullptr) {
            raiseError("%s was passed an invalid block record address", label);
            return;
        }
        const char *name = ssGetModelName(S) != nullptr ? ssGetModelName(S) : "";
        if (strcmp(name, MERVAXO_SFUNCTION_NAME) != 0) {
            raiseError("S-function name mismatch. Name in source is \"#define S_FUNCTION_NAME "
                       "%s\", whereas name of the S-function MEX file is \"%s\". The source "
                       "needs to be updated",
                       MERVAXO_SFUNCTION_NAME, name);
            return;
        }
        installMethods(S);
    } else {
        S = createStandaloneRecord(nrhs, prhs);
    }

    setVersionWord(S, SIMSTRUCT_VERSION_STAMP);
    mdlInitializeSizes(S);

    mxArray *sizes = mxCreateDoubleMatrix(SS_SIZES_COUNT, 1, mxREAL);
    plhs[0] = sizes;
    double *entry = mxGetPr(sizes);
    uint32_t words[SS_SIZES_COUNT];
    readSizesWords(S, words);
    for (int i = 0; i < SS_SIZES_COUNT; ++i)
        entry[i] = static_cast<int32_t>(words[i]);

    /* The checksum words and the options word, with its new bit, are read
     * again as unsigned. */
    ssSetOptions(S, ssGetOptions(S) | SIZES_REPORTED_OPTION);
    readSizesWords(S, words);
    for (int i = SS_SIZES_CHECKSUM0; i < SS_SIZES_CHECKSUM0 + 4; ++i)
        entry[i] = words[i];
    entry[SS_SIZES_OPTIONS] = words[SS_SIZES_OPTIONS];
}
