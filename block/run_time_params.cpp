/* Run-time parameters handed to code generation: the channel numbers as
 * zero-based 32-bit indices (a buffer the block owns) and the double data of
 * OptParam, InitialValue and FinalValue (the dialog parameters' own). */
#include <cmath>

#include "block/block.h"

namespace {

enum { RTP_CHANNELS = 0, RTP_OPT_PARAM = 1, RTP_INITIAL_VALUE = 2, RTP_FINAL_VALUE = 3,
       NUM_RUN_TIME_PARAMS = 4 };

const char *const runTimeParamNames[NUM_RUN_TIME_PARAMS] = {"Channels", "OptParam",
                                                           "InitialValue", "FinalValue"};

/* Fills a registration record for dialog parameter `dialogIndex`. */
void fillParamRec(ssParamRec *rec, int *dialogIndex, const mxArray *param, int runTimeIndex,
                  int dataTypeId, void *data, int transformed)
{
    rec->name = runTimeParamNames[runTimeIndex];
    rec->nDimensions = static_cast<int>(mxGetNumberOfDimensions(param));
    rec->dimensions = mxGetDimensions(param);
    rec->dataTypeId = dataTypeId;
    rec->complexSignal = false;
    rec->data = data;
    rec->dataAttributes = nullptr;
    rec->nDlgParamIndices = 1;
    rec->dlgParamIndices = dialogIndex;
    rec->transformed = transformed;
    rec->outputAsMatrix = false;
}

/* Registers one of the double parameters with its own data, not a copy.
 * A parameter that is not a double array hands the host no data rather
 * than memory it would read as doubles. */
int registerDoubleParam(SimStruct *S, int runTimeIndex, int dialogIndex)
{
    const mxArray *param = ssGetSFcnParam(S, dialogIndex);
    ssParamRec rec;
    int index = dialogIndex;
    fillParamRec(&rec, &index, param, runTimeIndex, SS_DOUBLE,
                 const_cast<double *>(mvxDoubleData(param)), 0);
    return ssSetRunTimeParamInfo(S, runTimeIndex, &rec);
}

/* Entries the channel index buffer was registered with, as the host's record
 * of it describes them. */
size_t registeredEntries(const ssParamRec *rec)
{
    if (rec->dimensions == nullptr || rec->nDimensions <= 0)
        return 0;
    size_t n = 1;
    for (int d = 0; d < rec->nDimensions; ++d) {
        const size_t extent = static_cast<size_t>(rec->dimensions[d]);
        if (extent != 0 && n > SIZE_MAX / extent)
            return 0;
        n *= extent;
    }
    return n;
}

/* Releases the data of a record that holds the block's own (transformed)
 * copy and leaves the record without it, so nothing frees it twice. */
void releaseOwnData(ssParamRec *rec)
{
    if (rec != nullptr && rec->transformed != 0 && rec->data != nullptr) {
        mxFree(rec->data);
        rec->data = nullptr;
    }
}

} // namespace

int32_t channelIndex(double x)
{
    const double r = std::nearbyint(x); /* current rounding mode: nearest, ties to even */
    /* -2^63 has an integer, but its low 32 bits are 0, so it lands on -1 with
     * every value that has none. */
    if (!(r > -9223372036854775808.0 && r < 9223372036854775808.0))
        return -1;
    const uint32_t low = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(r)));
    return static_cast<int32_t>(low - 1u);
}

size_t convertChannels(const mxArray *channels, int32_t *indices, size_t capacity)
{
    size_t n = mxGetNumberOfElements(channels);
    if (n > capacity)
        n = capacity;
    if (mvxHasDoubleData(channels)) {
        const double *x = mxGetPr(channels);
        for (size_t i = 0; i < n; ++i)
            indices[i] = channelIndex(x[i]);
    } else {
        for (size_t i = 0; i < n; ++i)
            indices[i] = channelIndex(mvxElementAsDouble(channels, i));
    }
    return n;
}

void mdlSetWorkWidths(SimStruct *S)
{
    if (ssGetGenericFcn(S) == nullptr)
        return;
    /* Registered again without a terminate in between: the earlier channel
     * buffer would be lost once the host takes the new records. */
    releaseOwnData(ssGetRunTimeParamInfo(S, RTP_CHANNELS));
    if (!ssSetNumRunTimeParams(S, NUM_RUN_TIME_PARAMS))
        return;

    const mxArray *channels = ssGetSFcnParam(S, PARAM_CHANNELS);
    const size_t n = mxGetNumberOfElements(channels);
    int32_t *buffer = static_cast<int32_t *>(mxCalloc(n, sizeof(int32_t)));
    mexMakeMemoryPersistent(buffer);
    convertChannels(channels, buffer, n);

    ssParamRec rec;
    int index = PARAM_CHANNELS;
    fillParamRec(&rec, &index, channels, RTP_CHANNELS, SS_INT32, buffer, 2);
    if (!ssSetRunTimeParamInfo(S, RTP_CHANNELS, &rec)) {
        mxFree(buffer); /* no record refers to it: nobody else would release it */
        return;
    }

    if (!registerDoubleParam(S, RTP_OPT_PARAM, PARAM_OPT_PARAM))
        return;
    if (!registerDoubleParam(S, RTP_INITIAL_VALUE, PARAM_INITIAL_VALUE))
        return;
    (void)registerDoubleParam(S, RTP_FINAL_VALUE, PARAM_FINAL_VALUE);
}

void mdlProcessParameters(SimStruct *S)
{
    /* Records missing because registration stopped early are skipped. */
    ssParamRec *channels = ssGetRunTimeParamInfo(S, RTP_CHANNELS);
    if (channels != nullptr) {
        int32_t *buffer = static_cast<int32_t *>(channels->data);
        if (buffer != nullptr)
            convertChannels(ssGetSFcnParam(S, PARAM_CHANNELS), buffer, registeredEntries(channels));
        channels->data = buffer;
    }
    for (int i = RTP_OPT_PARAM; i < NUM_RUN_TIME_PARAMS; ++i) {
        ssParamRec *rec = ssGetRunTimeParamInfo(S, i);
        if (rec != nullptr)
            rec->data = const_cast<double *>(
                mvxDoubleData(ssGetSFcnParam(S, PARAM_CHANNELS + i)));
    }
}

void mdlTerminate(SimStruct *S)
{
    for (int i = 0; i < NUM_RUN_TIME_PARAMS; ++i)
        releaseOwnData(ssGetRunTimeParamInfo(S, i)); /* only the channel buffer */
}
