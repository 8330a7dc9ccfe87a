/*
 * The module's two stub methods. The initialisation call enters them in the
 * method table, and the dispatcher gives their messages for flags 103 and
 * 108 whatever the table holds: the block has neither a variable sample
 * time nor nonsampled zero crossings. Like every file of frame/, it
 * includes host/contract.h (through frame/frame.h), block/block.h, the
 * frame's own header and the standard library only.
 */
#include "frame/frame.h"

void mdlGetTimeOfNextVarHit(SimStruct *S)
{
    ssSetErrorStatus(S, "To have a variable sample time, you must define "
                        "MDL_GET_TIME_OF_NEXT_VAR_HIT and add a mdlGetTimeOfNextVarHit routine");
}

void mdlZeroCrossings(SimStruct *S)
{
    ssSetErrorStatus(S, "To have nonsampled zero crossings, you must define MDL_ZERO_CROSSINGS "
                        "and have a mdlZeroCrossings routine");
}
