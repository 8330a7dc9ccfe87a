/* Board and value checks: a board must be named, the initial and final
 * values must fit the channel list, and every channel must exist on the
 * board as its driver reports it through lumbrec. Like every file of
 * block/, it includes host/contract.h (through block/block.h), the block's
 * own headers and the standard library only. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "block/block.h"

char boardMessageBuffer[256];
char valueMessageBuffer[256];

namespace {

const char finalValueMessage[] =
    "Final value must be either scalar or a vector of the same length as the number of channels";

bool valueFits(const mxArray *value, size_t channels)
{
    const size_t n = mxGetNumberOfElements(value);
    return mxIsEmpty(value) || n == 1 || n == channels;
}

/* Element 0 of the structure `s`, field `name`, when s is a non-empty
 * structure that has it; null otherwise. */
const mxArray *structField(const mxArray *s, const char *name)
{
    if (s == nullptr || !mxIsStruct(s) || mxIsEmpty(s))
        return nullptr;
    return mxGetField(s, 0, name);
}

/* Reads OtherOutputs(1).Size from the driver's answer; 0 when the answer
 * does not hold it as a structure with a non-empty Size. */
int readOtherOutputsSize(const mxArray *caps, double *count)
{
    const mxArray *size = structField(structField(caps, MVX_CAPS_OTHER_OUTPUTS), MVX_CAPS_SIZE);
    if (size == nullptr || mxIsEmpty(size) || mxIsStruct(size))
        return 0;
    *count = mxGetScalar(size);
    return 1;
}

/* The count as shown in a message: truncated to a 64-bit integer, of which
 * the low 32 bits print as a signed number. */
int shownCount(double count)
{
    return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(truncToInt64(count))));
}

bool channelInRange(double channel, double count)
{
    return !(channel < 1.0 || channel > count);
}

} // namespace

int checkValueSizes(SimStruct *S, char *buffer)
{
    const size_t channels = mxGetNumberOfElements(ssGetSFcnParam(S, PARAM_CHANNELS));
    if (!valueFits(ssGetSFcnParam(S, PARAM_INITIAL_VALUE), channels)) {
        ssSetErrorStatus(S, "Initial value must be either scalar or a vector of the same length as "
                            "the number of channels");
        return 0;
    }
    if (!valueFits(ssGetSFcnParam(S, PARAM_FINAL_VALUE), channels)) {
        memcpy(buffer, finalValueMessage, sizeof finalValueMessage);
        ssSetErrorStatus(S, buffer);
        return 0;
    }
    return 1;
}

void mdlStart(SimStruct *S)
{
    if (mxIsEmpty(ssGetSFcnParam(S, PARAM_DRV_NAME))) {
        ssSetErrorStatus(S, "No data acquisition board has been set");
        return;
    }
    if (!checkValueSizes(S, valueMessageBuffer))
        return;
    mdlCheckParameters(S);
}

void mdlCheckParameters(SimStruct *S)
{
    const mxArray *drvName = ssGetSFcnParam(S, PARAM_DRV_NAME);

    char board[80];
    mvxReadText(drvName, board, sizeof board);
    for (char *c = board; *c != '\0'; ++c)
        if (*c == '_' || *c == '/')
            *c = ' ';

    mxArray *in[2];
    in[0] = mxCreateString(MVX_DRIVER_REQUEST);
    in[1] = const_cast<mxArray *>(drvName);
    mxArray *out[1] = {nullptr};
    (void)mexCallMATLAB(1, out, 2, in, MVX_DRIVER_QUERY);
    mxDestroyArray(in[0]);

    double count = 0.0;
    const int answered = readOtherOutputsSize(out[0], &count);
    if (out[0] != nullptr)
        mxDestroyArray(out[0]);
    if (!answered) {
        snprintf(boardMessageBuffer, sizeof boardMessageBuffer,
                 "The driver of board \"%s\" did not report its number of Other Output channels "
                 "(OtherOutputs.Size)",
                 board);
        ssSetErrorStatus(S, boardMessageBuffer);
        return;
    }

    if (count < 1.0) {
        snprintf(boardMessageBuffer, sizeof boardMessageBuffer,
                 "The board \"%s\" has no Other Output channels", board);
        ssSetErrorStatus(S, boardMessageBuffer);
        return;
    }

    const mxArray *channels = ssGetSFcnParam(S, PARAM_CHANNELS);
    const size_t n = mxGetNumberOfElements(channels);
    const double *x = mvxDoubleData(channels);
    for (size_t i = 0; i < n; ++i) {
        const double channel = x != nullptr ? x[i] : mvxElementAsDouble(channels, i);
        if (!channelInRange(channel, count)) {
            snprintf(boardMessageBuffer, sizeof boardMessageBuffer,
                     "Other Output channels must be between 1 and %d for board \"%s\"",
                     shownCount(count), board);
            ssSetErrorStatus(S, boardMessageBuffer);
            return;
        }
    }
}
