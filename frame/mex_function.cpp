/* The module's one way in. Like every file of frame/, it includes
 * host/contract.h (through frame/frame.h), block/block.h, the frame's own
 * header and the standard library only. */
#include "block/block.h"
#include "frame/frame.h"

extern "C" void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    if (nlhs >= 0) {
        processInitialisationCall(nlhs, plhs, nrhs, prhs);
        return;
    }
    /* A method call: the host passes its block record in the second result
     * slot and the flag in the fourth argument. */
    SimStruct *S = reinterpret_cast<SimStruct *>(plhs[1]);
    const double flag = mxGetScalar(prhs[3]);
    if (flag == static_cast<double>(SS_CALL_MDL_OUTPUTS)) { /* the step: the most frequent call by far */
        mdlOutputs(S, outputsTaskId(S));
        return;
    }
    dispatchMethod(S, mvxMethodFlag(flag));
}
