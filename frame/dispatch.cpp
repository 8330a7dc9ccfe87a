/* Method calls: the flag selects a block method, run directly or through the
 * record's method tables, or a fixed message. The dispatcher keeps no state
 * and allocates nothing. */
#include "block/block.h"
#include "frame/frame.h"

namespace {

const char invalidFlag[] = "Invalid flag encountered in simulink";
const char varHitMessage[] = "To have a variable sample time, you must define "
                             "MDL_GET_TIME_OF_NEXT_VAR_HIT and add a mdlGetTimeOfNextVarHit "
                             "routine";
const char zeroCrossingsMessage[] = "To have nonsampled zero crossings, you must define "
                                    "MDL_ZERO_CROSSINGS and have a mdlZeroCrossings routine";

void runSlot(SimStruct *S, mdlMethodFcn slot, const char *missing)
{
    if (slot != nullptr)
        slot(S);
    else
        ssSetErrorStatus(S, missing);
}

/* Per-call values that the host leaves for a port method; a record without
 * model information offers zeros. */
ssPortMethodValues portValues(const SimStruct *S)
{
    const ssMdlInfo *info = ssGetMdlInfo(S);
    return info != nullptr ? info->portMethodValues : ssPortMethodValues{};
}

void runPortInt(SimStruct *S, mdlPortIntFcn slot, const char *missing)
{
    if (slot != nullptr)
        slot(S, ssGetHostArg(S), portValues(S).intValue);
    else
        ssSetErrorStatus(S, missing);
}

void runPortSampleTime(SimStruct *S, mdlPortSampleTimeFcn slot, const char *missing)
{
    if (slot != nullptr) {
        const ssPortMethodValues v = portValues(S);
        slot(S, ssGetHostArg(S), v.sampleTime, v.offsetTime);
    } else {
        ssSetErrorStatus(S, missing);
    }
}

void runPortDims(SimStruct *S, mdlPortDimsFcn slot, const char *missing)
{
    if (slot != nullptr)
        slot(S, ssGetHostArg(S), portValues(S).dimsInfo);
    else
        ssSetErrorStatus(S, missing);
}

} // namespace

int methodFlag(double value)
{
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return 0;
    return static_cast<int>(value);
}

void mdlGetTimeOfNextVarHit(SimStruct *S) { ssSetErrorStatus(S, varHitMessage); }

void mdlZeroCrossings(SimStruct *S) { ssSetErrorStatus(S, zeroCrossingsMessage); }

void dispatchMethod(SimStruct *S, int flag)
{
    ssModelMethods *m = ssGetModelMethods(S);
    switch (flag) {
    case 101: mdlInitializeSampleTimes(S); return;
    case 103: ssSetErrorStatus(S, varHitMessage); return;
    case 104: mdlOutputs(S, outputsTaskId(S)); return;
    case 107: mdlTerminate(S); return;
    case 108: ssSetErrorStatus(S, zeroCrossingsMessage); return;
    case 111: runSlot(S, m->mdlSetWorkWidths, "Unexpected call to mdlSetWorkWidths"); return;
    case 112: runSlot(S, m->mdlCheckParameters, "Unexpected call to mdlCheckParameters"); return;
    case 113:
        runPortInt(S, m->mdlSetInputPortDataType, "Unexpected call to mdlSetInputPortDataType");
        return;
    case 114:
        runPortInt(S, m->mdlSetOutputPortDataType, "Unexpected call to mdlSetOutputPortDataType");
        return;
    case 115:
        runPortInt(S, ssGetDimsMethodBit(S) ? nullptr : m->inputPortWidth.width,
                   "Unexpected call to mdlSetInputPortWidth");
        return;
    case 116:
        runPortInt(S, ssGetDimsMethodBit(S) ? nullptr : m->outputPortWidth.width,
                   "Unexpected call to mdlSetOutputPortWidth");
        return;
    case 117: runSlot(S, m->mdlStart, "Unexpected call to mdlStart"); return;
    case 118: runSlot(S, m->mdlProcessParameters, "Unexpected call to mdlProcessParameters"); return;
    case 119: runSlot(S, m->mdlRTW, "Unexpected call to mdlRTW"); return;
    case 120:
        runPortInt(S, m->mdlSetInputPortComplexSignal,
                   "Unexpected call to mdlSetInputPortComplexSignal");
        return;
    case 121:
        runPortInt(S, m->mdlSetOutputPortComplexSignal,
                   "Unexpected call to mdlSetOutputPortComplexSignal");
        return;
    case 122:
        runPortSampleTime(S, m->mdlSetInputPortSampleTime,
                          "Unexpected call to mdlSetInputPortSampleTime");
        return;
    case 123:
        runPortSampleTime(S, m->mdlSetOutputPortSampleTime,
                          "Unexpected call to mdlSetOutputPortSampleTime");
        return;
    case 126:
        runPortDims(S, ssGetDimsMethodBit(S) ? m->inputPortWidth.dimensionInfo : nullptr,
                    "Unexpected call to mdlSetInputPortDimensionInfo");
        return;
    case 127:
        runPortDims(S, ssGetDimsMethodBit(S) ? m->outputPortWidth.dimensionInfo : nullptr,
                    "Unexpected call to mdlSetOutputPortDimensionInfo");
        return;
    default:
        break;
    }

    /* The second method table; a record without one has none of its methods. */
    const ssModelMethods2 *m2 = ssGetModelMethods2(S);
    switch (flag) {
    case 128:
        runPortInt(S, m2 != nullptr ? m2->mdlSetInputPortFrameData : nullptr,
                   "Unexpected call to mdlSetInputPortFrameData");
        return;
    case 131:
        runSlot(S, m2 != nullptr ? m2->mdlSetDefaultPortDimensionInfo : nullptr,
                "Unexpected call to mdlSetDefaultPortDimensionInfo");
        return;
    case 132:
        runSlot(S, m2 != nullptr ? m2->mdlSetDefaultPortDataTypes : nullptr,
                "Unexpected call to mdlSetDefaultPortDataTypes");
        return;
    case 133:
        runSlot(S, m2 != nullptr ? m2->mdlSetDefaultPortComplexSignals : nullptr,
                "Unexpected call to mdlSetDefaultPortComplexSignals");
        return;
    default:
        ssSetErrorStatus(S, invalidFlag);
        return;
    }
}
