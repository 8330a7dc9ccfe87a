/* Run-time parameters handed to code generation: the channel numbers as
 * zero-based 32-bit indices (a buffer the block owns, converted by
 * block/channel_conversion.cpp) and the double data of OptParam,
 * InitialValue and FinalValue (the dialog parameters' own). Like every file
 * of block/, it includes host/contract.h (through block/block.h), the
 * block's own headers and the standard library only. */
#include <stddef.h>
#include <stdint.h>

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

/* The channel index buffer keeps its capacity with it: one 64-bit word in
 * front of the entries, which are what the record's data pointer addresses.
 * The block relies on nothing else the host keeps of the record (the host
 * may copy it without the dimension list it points to, and a tuned Channels
 * array may already be gone), and keeps no module-wide state. */
const size_t BUFFER_HEADER_ENTRIES = sizeof(uint64_t) / sizeof(int32_t);

/* A new persistent buffer of n entries, zero-filled; the pointer addresses
 * the first entry. An empty list still gets the room of one entry, so that
 * the pointer addresses memory of its own block and not the end of it. */
int32_t *allocateChannelBuffer(size_t n)
{
    const size_t room = n > 0 ? n : 1;
    /* A count this large cannot be allocated; the host refuses it and ends
     * the call, as it does for every allocation it cannot make. */
    const size_t entries = room <= SIZE_MAX / sizeof(int32_t) - BUFFER_HEADER_ENTRIES
                               ? room + BUFFER_HEADER_ENTRIES
                               : SIZE_MAX / sizeof(int32_t);
    uint64_t *block = static_cast<uint64_t *>(mxCalloc(entries, sizeof(int32_t)));
    mexMakeMemoryPersistent(block);
    block[0] = static_cast<uint64_t>(n);
    return reinterpret_cast<int32_t *>(block + 1);
}

/* The block as the host's allocator gave it, from the entries' pointer. */
void *channelBufferBlock(void *entries)
{
    return static_cast<uint64_t *>(entries) - 1;
}

size_t channelBufferCapacity(const void *entries)
{
    return static_cast<size_t>(static_cast<const uint64_t *>(entries)[-1]);
}

/* The host's record of run-time parameter i, or null when the host holds
 * no record at i (none at all before the first registration). */
ssParamRec *hostParamRec(const SimStruct *S, int i)
{
    return i < ssGetNumRunTimeParams(S) ? ssGetRunTimeParamInfo(S, i) : nullptr;
}

/* Releases the data of a record that holds the block's own (transformed)
 * copy and leaves the record without it, so nothing frees it twice. */
void releaseOwnData(ssParamRec *rec)
{
    if (rec != nullptr && rec->transformed != 0 && rec->data != nullptr) {
        mxFree(channelBufferBlock(rec->data));
        rec->data = nullptr;
    }
}

} // namespace

size_t convertChannels(const mxArray *channels, int32_t *indices, size_t capacity)
{
    size_t n = mxGetNumberOfElements(channels);
    if (n > capacity)
        n = capacity;
    if (mvxHasDoubleData(channels)) {
        convertChannelNumbers(mxGetPr(channels), indices, n);
    } else {
        for (size_t i = 0; i < n; ++i)
            indices[i] = channelIndex(mvxElementAsDouble(channels, i));
    }
    return n;
}

void mdlSetWorkWidths(SimStruct *S)
{
    if (ssGetMdlInfo(S) == nullptr || ssGetGenericFcn(S) == nullptr)
        return;
    /* Registered again without a terminate in between: the earlier channel
     * buffer would be lost once the host takes the new records. */
    releaseOwnData(hostParamRec(S, RTP_CHANNELS));
    if (!ssSetNumRunTimeParams(S, NUM_RUN_TIME_PARAMS))
        return;

    const mxArray *channels = ssGetSFcnParam(S, PARAM_CHANNELS);
    const size_t n = mxGetNumberOfElements(channels);
    int32_t *buffer = allocateChannelBuffer(n);
    convertChannels(channels, buffer, n);

    ssParamRec rec;
    int index = PARAM_CHANNELS;
    fillParamRec(&rec, &index, channels, RTP_CHANNELS, SS_INT32, buffer, 2);
    if (!ssSetRunTimeParamInfo(S, RTP_CHANNELS, &rec)) {
        /* no record refers to it: nobody else would release it */
        mxFree(channelBufferBlock(buffer));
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
    ssParamRec *channels = hostParamRec(S, RTP_CHANNELS);
    if (channels != nullptr) {
        int32_t *buffer = static_cast<int32_t *>(channels->data);
        if (buffer != nullptr)
            convertChannels(ssGetSFcnParam(S, PARAM_CHANNELS), buffer,
                            channelBufferCapacity(buffer));
        channels->data = buffer;
    }
    for (int i = RTP_OPT_PARAM; i < NUM_RUN_TIME_PARAMS; ++i) {
        ssParamRec *rec = hostParamRec(S, i);
        if (rec != nullptr)
            rec->data = const_cast<double *>(
                mvxDoubleData(ssGetSFcnParam(S, PARAM_CHANNELS + i)));
    }
}

void mdlTerminate(SimStruct *S)
{
    for (int i = 0; i < NUM_RUN_TIME_PARAMS; ++i)
        releaseOwnData(hostParamRec(S, i)); /* only the channel buffer */
}
