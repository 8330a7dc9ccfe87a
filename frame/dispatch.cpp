/* Method calls: the flag selects a block method, run directly or through the
 * record's method tables, or a fixed message. The dispatcher keeps no state
 * and allocates nothing. Like every file of frame/, it includes
 * host/contract.h (here through frame/frame.h), block/block.h, the frame's
 * own header and the standard library only; the tables are read through
 * the layout functions. */
#include "block/block.h"
#include "frame/frame.h"

namespace {

const char invalidFlag[] = "Invalid flag encountered in simulink";

void runSlot(SimStruct *S, mdlMethodFcn slot, const char *missing)
{
    if (slot != nullptr)
        slot(S);
    else
        ssSetErrorStatus(S, missing);
}

void runPortInt(SimStruct *S, mdlPortIntFcn slot, const char *missing)
{
    if (slot != nullptr)
        slot(S, ssGetHostArg(S), portCallValues(S).value);
    else
        ssSetErrorStatus(S, missing);
}

void runPortSampleTime(SimStruct *S, mdlPortSampleTimeFcn slot, const char *missing)
{
    if (slot != nullptr) {
        const PortCallValues v = portCallValues(S);
        slot(S, ssGetHostArg(S), v.sampleTime, v.offsetTime);
    } else {
        ssSetErrorStatus(S, missing);
    }
}

void runPortDims(SimStruct *S, mdlPortDimsFcn slot, const char *missing)
{
    if (slot != nullptr)
        slot(S, ssGetHostArg(S), portCallValues(S).dimsInfo);
    else
        ssSetErrorStatus(S, missing);
}

} // namespace

void dispatchMethod(SimStruct *S, int flag)
{
    /* The error status lives in the root record: a record without one has
     * nowhere to hold a failure, so no method runs on it. */
    if (ssGetRootSS(S) == nullptr)
        return;
    switch (flag) {
    case SS_CALL_MDL_INITIALIZE_SAMPLE_TIMES: mdlInitializeSampleTimes(S); return;
    case SS_CALL_MDL_GET_TIME_OF_NEXT_VAR_HIT: mdlGetTimeOfNextVarHit(S); return;
    case SS_CALL_MDL_OUTPUTS: mdlOutputs(S, outputsTaskId(S)); return;
    case SS_CALL_MDL_TERMINATE: mdlTerminate(S); return;
    case SS_CALL_MDL_ZERO_CROSSINGS: mdlZeroCrossings(S); return;
    case SS_CALL_MDL_SET_WORK_WIDTHS:
        runSlot(S, methodSlot(S, flag), "Unexpected call to mdlSetWorkWidths");
        return;
    case SS_CALL_MDL_CHECK_PARAMETERS:
        runSlot(S, methodSlot(S, flag), "Unexpected call to mdlCheckParameters");
        return;
    case SS_CALL_MDL_SET_INPUT_PORT_DATA_TYPE:
        runPortInt(S, portIntSlot(S, flag), "Unexpected call to mdlSetInputPortDataType");
        return;
    case SS_CALL_MDL_SET_OUTPUT_PORT_DATA_TYPE:
        runPortInt(S, portIntSlot(S, flag), "Unexpected call to mdlSetOutputPortDataType");
        return;
    case SS_CALL_MDL_SET_INPUT_PORT_WIDTH:
        runPortInt(S, portIntSlot(S, flag), "Unexpected call to mdlSetInputPortWidth");
        return;
    case SS_CALL_MDL_SET_OUTPUT_PORT_WIDTH:
        runPortInt(S, portIntSlot(S, flag), "Unexpected call to mdlSetOutputPortWidth");
        return;
    case SS_CALL_MDL_START: runSlot(S, methodSlot(S, flag), "Unexpected call to mdlStart"); return;
    case SS_CALL_MDL_PROCESS_PARAMETERS:
        runSlot(S, methodSlot(S, flag), "Unexpected call to mdlProcessParameters");
        return;
    case SS_CALL_MDL_RTW: runSlot(S, methodSlot(S, flag), "Unexpected call to mdlRTW"); return;
    case SS_CALL_MDL_SET_INPUT_PORT_COMPLEX_SIGNAL:
        runPortInt(S, portIntSlot(S, flag), "Unexpected call to mdlSetInputPortComplexSignal");
        return;
    case SS_CALL_MDL_SET_OUTPUT_PORT_COMPLEX_SIGNAL:
        runPortInt(S, portIntSlot(S, flag), "Unexpected call to mdlSetOutputPortComplexSignal");
        return;
    case SS_CALL_MDL_SET_INPUT_PORT_SAMPLE_TIME:
        runPortSampleTime(S, portSampleTimeSlot(S, flag),
                          "Unexpected call to mdlSetInputPortSampleTime");
        return;
    case SS_CALL_MDL_SET_OUTPUT_PORT_SAMPLE_TIME:
        runPortSampleTime(S, portSampleTimeSlot(S, flag),
                          "Unexpected call to mdlSetOutputPortSampleTime");
        return;
    case SS_CALL_MDL_SET_INPUT_PORT_DIMENSION_INFO:
        runPortDims(S, portDimsSlot(S, flag), "Unexpected call to mdlSetInputPortDimensionInfo");
        return;
    case SS_CALL_MDL_SET_OUTPUT_PORT_DIMENSION_INFO:
        runPortDims(S, portDimsSlot(S, flag), "Unexpected call to mdlSetOutputPortDimensionInfo");
        return;
    case SS_CALL_MDL_SET_INPUT_PORT_FRAME_DATA:
        runPortInt(S, portIntSlot(S, flag), "Unexpected call to mdlSetInputPortFrameData");
        return;
    case SS_CALL_MDL_SET_DEFAULT_PORT_DIMENSION_INFO:
        runSlot(S, methodSlot(S, flag), "Unexpected call to mdlSetDefaultPortDimensionInfo");
        return;
    case SS_CALL_MDL_SET_DEFAULT_PORT_DATA_TYPES:
        runSlot(S, methodSlot(S, flag), "Unexpected call to mdlSetDefaultPortDataTypes");
        return;
    case SS_CALL_MDL_SET_DEFAULT_PORT_COMPLEX_SIGNALS:
        runSlot(S, methodSlot(S, flag), "Unexpected call to mdlSetDefaultPortComplexSignals");
        return;
    default:
        ssSetErrorStatus(S, invalidFlag);
        return;
    }
}
