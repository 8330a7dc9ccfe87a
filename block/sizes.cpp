/* The block's shape: dialog parameters, ports, work vectors, sample time.
 * Like every file of block/, it includes host/contract.h (through
 * block/block.h), the block's own headers and the standard library only. */
#include <stddef.h>

#include "block/block.h"

void mdlInitializeSizes(SimStruct *S)
{
    ssSetNumSFcnParams(S, NUM_DIALOG_PARAMS);
    if (ssGetSFcnParamsCount(S) != NUM_DIALOG_PARAMS)
        return; /* the host reports the mismatch against the declared count */

    /* Every record that supplies the parameters has a tunability word for
     * each (the stand-alone record of a command-line call too). */
    ssSetSFcnParamTunable(S, PARAM_SAMPLE_TIME, 0);
    ssSetSFcnParamTunable(S, PARAM_DRV_NAME, 0);
    ssSetSFcnParamTunable(S, PARAM_DRV_ADDRESS, 0);
    ssSetSFcnParamTunable(S, PARAM_DRV_OPTIONS, 0);
    ssSetSFcnParamTunable(S, PARAM_OPT_PARAM, 1);
    ssSetSFcnParamTunable(S, PARAM_INITIAL_VALUE, 1);
    ssSetSFcnParamTunable(S, PARAM_FINAL_VALUE, 1);

    ssSetVectorMode(S, 1);

    /* Port 0 exists only if the host accepted the count. */
    if (!ssSetNumInputPorts(S, 1))
        return;
    ssSetInputPortRequiredContiguous(S, 0, 1);
    ssSetInputPortDirectFeedThrough(S, 0, 1);
    ssSetInputPortReusable(S, 0, 1);
    ssSetInputPortWidth(S, 0,
                        static_cast<int>(mxGetNumberOfElements(ssGetSFcnParam(S, PARAM_CHANNELS))));

    (void)ssSetNumOutputPorts(S, 0);

    ssSetNumRWork(S, 0);
    ssSetNumIWork(S, 0);
    ssSetNumPWork(S, 0);

    ssSetNumSampleTimes(S, 1);
    ssSetOptions(S, BLOCK_OPTIONS);
}

void mdlInitializeSampleTimes(SimStruct *S)
{
    /* Entry 0 exists only when a sample time is declared and the host has
     * made its arrays. */
    if (ssGetNumSampleTimes(S) < 1)
        return;
    const mxArray *st = ssGetSFcnParam(S, PARAM_SAMPLE_TIME);
    if (ssGetSampleTimePtr(S) != nullptr)
        ssSetSampleTime(S, 0, mxGetScalar(st));
    /* The offset is read by the array's own element type, so a sample time
     * given as another class never makes the block read past its data. */
    if (ssGetOffsetTimePtr(S) != nullptr)
        ssSetOffsetTime(S, 0, mxGetNumberOfElements(st) > 1 ? mvxElementAsDouble(st, 1) : 0.0);
}

void mdlOutputs(SimStruct *S, int tid)
{
    (void)tid;
    for (int port = 0; port < ssGetNumOutputPorts(S); ++port) {
        double *y = ssGetOutputPortRealSignal(S, port);
        const int width = ssGetOutputPortWidth(S, port);
        for (int i = 0; i < width; ++i)
            y[i] = 0.0;
    }
}
