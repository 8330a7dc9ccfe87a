/*
 * The block record as the frame must know it: the one file of the module
 * that reads or writes the record's members by name. It builds the
 * stand-alone record of a command-line call, reads and writes the sizes
 * words, fills the method table of a host record and reads the method
 * tables and the per-call values of port methods.
 *
 * Everything else in the module reaches the record through the accessors of
 * host/contract.h. A port of the module to another host replaces that
 * header and this file. Besides those, this file includes block/block.h,
 * frame/frame.h and the standard library.
 */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "block/block.h"
#include "frame/frame.h"

/* ---- the stand-alone record ------------------------------------------- */

SimStruct *createStandaloneRecord(int nrhs, const mxArray *prhs[])
{
    const int n = nrhs > 4 ? nrhs - 4 : 0;

    SimStruct *S = static_cast<SimStruct *>(mxCalloc(1, sizeof(SimStruct)));
    ssMdlInfo *info = static_cast<ssMdlInfo *>(mxCalloc(1, sizeof(ssMdlInfo)));
    S->root = S;
    S->mdlInfo = info;
    info->mode = 1;

    S->numSFcnParamsSupplied = n;
    S->modelName = MERVAXO_SFUNCTION_NAME;
    S->path = MERVAXO_SFUNCTION_NAME;
    if (n > 0) {
        S->sfcnParams = static_cast<const mxArray **>(mxCalloc(static_cast<size_t>(n),
                                                               sizeof(const mxArray *)));
        for (int i = 0; i < n; ++i)
            S->sfcnParams[i] = prhs[4 + i];
        /* One zero-filled tunability word per parameter, which
         * mdlInitializeSizes marks when there are eight. */
        S->sfcnParamAttribs = static_cast<decltype(S->sfcnParamAttribs)>(
            mxCalloc(static_cast<size_t>(n), sizeof *S->sfcnParamAttribs));
    }

    S->regNumInputPortsFcn = standaloneSetNumInputPorts;
    S->regNumInputPortsFcnArg = S;
    S->regNumOutputPortsFcn = standaloneSetNumOutputPorts;
    S->regNumOutputPortsFcnArg = S;
    return S;
}

int standaloneSetNumInputPorts(void *arg, int n)
{
    SimStruct *S = static_cast<SimStruct *>(arg);
    if (n < 0)
        return 0;
    S->sizes.flags |= SS_FLAG_PORTS_REGISTERED;
    S->sizes.numInputPorts = n;
    if (n > 0)
        S->inputPorts = static_cast<decltype(S->inputPorts)>(
            mxCalloc(static_cast<size_t>(n), sizeof *S->inputPorts));
    return 1;
}

int standaloneSetNumOutputPorts(void *arg, int n)
{
    SimStruct *S = static_cast<SimStruct *>(arg);
    if (n < 0)
        return 0;
    S->sizes.flags |= SS_FLAG_PORTS_REGISTERED;
    S->sizes.numOutputPorts = n;
    if (n > 0)
        S->outputPorts = static_cast<decltype(S->outputPorts)>(
            mxCalloc(static_cast<size_t>(n), sizeof *S->outputPorts));
    return 1;
}

/* ---- the sizes words -------------------------------------------------- */

void setVersionWord(SimStruct *S, int32_t version) { S->sizes.simStructVer = version; }

void readSizesWords(const SimStruct *S, uint32_t words[SS_SIZES_COUNT])
{
    static_assert(sizeof S->sizes == SS_SIZES_COUNT * sizeof(uint32_t), "38 words");
    memcpy(words, &S->sizes, sizeof S->sizes);
}

/* ---- the method tables ------------------------------------------------ */

void installMethods(SimStruct *S)
{
    ssModelMethods *m = &S->modelMethods;
    m->mdlInitializeSizes = mdlInitializeSizes;
    m->mdlSetWorkWidths = mdlSetWorkWidths;
    m->mdlRTW = mdlRTW;
    m->mdlInitializeSampleTimes = mdlInitializeSampleTimes;
    m->mdlStart = mdlStart;
    m->mdlCheckParameters = mdlCheckParameters;
    m->mdlProcessParameters = mdlProcessParameters;
    m->mdlGetTimeOfNextVarHit = mdlGetTimeOfNextVarHit;
    m->mdlOutputs = mdlOutputs;
    m->mdlZeroCrossings = mdlZeroCrossings;
    m->mdlTerminate = mdlTerminate;
}

mdlMethodFcn methodSlot(const SimStruct *S, int flag)
{
    const ssModelMethods *m = &S->modelMethods;
    switch (flag) {
    case SS_CALL_MDL_SET_WORK_WIDTHS: return m->mdlSetWorkWidths;
    case SS_CALL_MDL_CHECK_PARAMETERS: return m->mdlCheckParameters;
    case SS_CALL_MDL_START: return m->mdlStart;
    case SS_CALL_MDL_PROCESS_PARAMETERS: return m->mdlProcessParameters;
    case SS_CALL_MDL_RTW: return m->mdlRTW;
    default: break;
    }
    /* The second method table; a record without one has none of its methods. */
    const ssModelMethods2 *m2 = S->modelMethods2;
    if (m2 == nullptr)
        return nullptr;
    switch (flag) {
    case SS_CALL_MDL_SET_DEFAULT_PORT_DIMENSION_INFO: return m2->mdlSetDefaultPortDimensionInfo;
    case SS_CALL_MDL_SET_DEFAULT_PORT_DATA_TYPES: return m2->mdlSetDefaultPortDataTypes;
    case SS_CALL_MDL_SET_DEFAULT_PORT_COMPLEX_SIGNALS: return m2->mdlSetDefaultPortComplexSignals;
    default: return nullptr;
    }
}

mdlPortIntFcn portIntSlot(const SimStruct *S, int flag)
{
    const ssModelMethods *m = &S->modelMethods;
    switch (flag) {
    case SS_CALL_MDL_SET_INPUT_PORT_DATA_TYPE: return m->mdlSetInputPortDataType;
    case SS_CALL_MDL_SET_OUTPUT_PORT_DATA_TYPE: return m->mdlSetOutputPortDataType;
    case SS_CALL_MDL_SET_INPUT_PORT_WIDTH:
        return ssGetDimsMethodBit(S) ? nullptr : m->inputPortWidth.width;
    case SS_CALL_MDL_SET_OUTPUT_PORT_WIDTH:
        return ssGetDimsMethodBit(S) ? nullptr : m->outputPortWidth.width;
    case SS_CALL_MDL_SET_INPUT_PORT_COMPLEX_SIGNAL: return m->mdlSetInputPortComplexSignal;
    case SS_CALL_MDL_SET_OUTPUT_PORT_COMPLEX_SIGNAL: return m->mdlSetOutputPortComplexSignal;
    case SS_CALL_MDL_SET_INPUT_PORT_FRAME_DATA:
        return S->modelMethods2 != nullptr ? S->modelMethods2->mdlSetInputPortFrameData : nullptr;
    default: return nullptr;
    }
}

mdlPortSampleTimeFcn portSampleTimeSlot(const SimStruct *S, int flag)
{
    const ssModelMethods *m = &S->modelMethods;
    switch (flag) {
    case SS_CALL_MDL_SET_INPUT_PORT_SAMPLE_TIME: return m->mdlSetInputPortSampleTime;
    case SS_CALL_MDL_SET_OUTPUT_PORT_SAMPLE_TIME: return m->mdlSetOutputPortSampleTime;
    default: return nullptr;
    }
}

mdlPortDimsFcn portDimsSlot(const SimStruct *S, int flag)
{
    const ssModelMethods *m = &S->modelMethods;
    switch (flag) {
    case SS_CALL_MDL_SET_INPUT_PORT_DIMENSION_INFO:
        return ssGetDimsMethodBit(S) ? m->inputPortWidth.dimensionInfo : nullptr;
    case SS_CALL_MDL_SET_OUTPUT_PORT_DIMENSION_INFO:
        return ssGetDimsMethodBit(S) ? m->outputPortWidth.dimensionInfo : nullptr;
    default: return nullptr;
    }
}

PortCallValues portCallValues(const SimStruct *S)
{
    PortCallValues v = {0, nullptr, 0.0, 0.0};
    if (S->mdlInfo != nullptr) {
        const ssPortMethodValues &host = S->mdlInfo->portMethodValues;
        v.value = static_cast<int>(host.intValue);
        v.dimsInfo = host.dimsInfo;
        v.sampleTime = host.sampleTime;
        v.offsetTime = host.offsetTime;
    }
    return v;
}
