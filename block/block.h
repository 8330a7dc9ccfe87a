/*
 * The Other Output block's methods. Each takes the block record, reports a
 * failure through the error status and returns; the internal checks return
 * non-zero for success and 0 for failure with the status already set.
 *
 * block/ includes host/contract.h (all it uses of the host), its own
 * headers and the standard library, nothing else.
 */
#ifndef MERVAXO_BLOCK_BLOCK_H
#define MERVAXO_BLOCK_BLOCK_H

#include <stddef.h>
#include <stdint.h>

#include "block/array_reads.h"
#include "host/contract.h"

/* Dialog parameter indices. */
enum {
    PARAM_SAMPLE_TIME = 0,
    PARAM_DRV_NAME = 1,
    PARAM_DRV_ADDRESS = 2,
    PARAM_DRV_OPTIONS = 3,
    PARAM_CHANNELS = 4,
    PARAM_OPT_PARAM = 5,
    PARAM_INITIAL_VALUE = 6,
    PARAM_FINAL_VALUE = 7,
    NUM_DIALOG_PARAMS = 8
};

/* Block options set by mdlInitializeSizes. */
enum { BLOCK_OPTIONS = 0x101A };

/* Shape, sizes and sample time. */
void mdlInitializeSizes(SimStruct *S);
void mdlInitializeSampleTimes(SimStruct *S);
void mdlOutputs(SimStruct *S, int tid);

/* Run-time parameters. */
void mdlSetWorkWidths(SimStruct *S);
void mdlProcessParameters(SimStruct *S);
void mdlTerminate(SimStruct *S);

/* Converts the channel numbers of `channels` (numbered from 1) into
 * zero-based indices, writing at most `capacity` entries of `indices`.
 * Returns the number of entries written. */
size_t convertChannels(const mxArray *channels, int32_t *indices, size_t capacity);
/* The same conversion over n double channel numbers x into out. */
void convertChannelNumbers(const double *x, int32_t *out, size_t n);
/* The same by one version of its vector loop, whatever the processor would
 * choose, so that tests can prove each version where the processor has it.
 * Returns 0, having written nothing, when this build or processor lacks
 * that version. */
enum { CHANNEL_LOOP_BASE = 0, CHANNEL_LOOP_AVX2 = 1 };
int convertChannelNumbersBy(int version, const double *x, int32_t *out, size_t n);
/* One channel number to its zero-based index: rounded to nearest (ties to
 * even), low 32 bits, minus 1 with wrap-around; -1 when the rounded value has
 * no 64-bit integer (NaN, infinities, magnitudes of 2^63 or more). */
int32_t channelIndex(double x);

/* Board and value checks. */
void mdlStart(SimStruct *S);
void mdlCheckParameters(SimStruct *S);
int checkValueSizes(SimStruct *S, char *buffer);

/* Code-generation record. */
void mdlRTW(SimStruct *S);
int ssWriteRTWNameValuePair(SimStruct *S, int type, const char *name, const void *value, ...);

/* Whole-number conversions that are defined for every double. */

/* Truncates toward zero to a 64-bit integer; a value without one (NaN,
 * infinite, beyond the signed 64-bit range) gives INT64_MIN, the integer
 * with only the sign bit set. Used by the checks (a count shown in a
 * message) and the code-generation record (DrvAddress). */
static inline int64_t truncToInt64(double x)
{
    /* Every double in (-2^63 - 1, 2^63) truncates to a 64-bit integer. */
    if (x > -9223372036854775809.0 && x < 9223372036854775808.0)
        return static_cast<int64_t>(x);
    return INT64_MIN;
}

/* The module-wide message buffers (256 characters each). */
extern char boardMessageBuffer[256];
extern char valueMessageBuffer[256];

#endif
