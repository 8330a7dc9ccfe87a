// A small MEX module for the loading test: built as its own shared object,
// loaded with dlopen, and served by the embedded host it links against.
#include <cstring>

#include "host/embedded/mex_api.h"

extern "C" __attribute__((visibility("default"))) void mexFunction(int nlhs, mxArray *plhs[],
                                                                   int nrhs, const mxArray *prhs[])
{
    char what[16] = "";
    if (nrhs > 0)
        mxGetString(prhs[0], what, sizeof what);
    if (std::strcmp(what, "error") == 0)
        mexErrMsgTxt("probe: stopped");
    if (std::strcmp(what, "query") == 0) {
        mxArray *in[] = {mxCreateString("GetIOCaps")};
        mxArray *out[1] = {};
        mexCallMATLAB(1, out, 1, in, "lumbrec");
        const double size = mxGetScalar(out[0]);
        mxDestroyArray(out[0]);
        mxDestroyArray(in[0]);
        if (nlhs >= 0)
            plhs[0] = mxCreateDoubleScalar(size);
        return;
    }
    if (std::strcmp(what, "leak") == 0)
        mxCreateDoubleScalar(1);
    if (nlhs >= 0)
        plhs[0] = mxCreateString(mexFunctionName());
}
