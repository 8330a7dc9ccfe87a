/* The module's one way in. */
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
    dispatchMethod(S, methodFlag(mxGetScalar(prhs[3])));
}
