// A module for the bench's tests to play instead of the real one: an entry
// function that answers the initialisation call as a block of eight dialog
// parameters and one sample time would, and hands every method call to the
// test. One stand-in per process; each test sets it afresh (resetStandIn).
#pragma once

#include <cstdint>
#include <functional>

#include "host/simstruc.h"

namespace mervaxo::testing {

struct StandIn {
    // The initialisation call that carries a record, after the stand-in has
    // declared its parameters and sample times.
    std::function<void(SimStruct *)> onInit;
    // A method call with its flag.
    std::function<void(SimStruct *, int flag)> onMethod;
    int methodCalls = 0;
};

inline StandIn &standIn()
{
    static StandIn s;
    return s;
}

inline void resetStandIn() { standIn() = StandIn{}; }

// The entry function, mexFunction's shape.
inline void standInEntry(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    StandIn &s = standIn();
    if (nlhs >= 0) {
        if (nrhs >= 2 && mxGetM(prhs[1]) == 2 && mxGetPr(prhs[1]) != nullptr) {
            auto *S = reinterpret_cast<SimStruct *>(
                static_cast<std::uintptr_t>(mxGetPr(prhs[1])[0]));
            ssSetNumSFcnParams(S, 8);
            ssSetNumSampleTimes(S, 1);
            if (s.onInit)
                s.onInit(S);
        }
        plhs[0] = mxCreateDoubleMatrix(38, 1, mxREAL);
        return;
    }
    auto *S = reinterpret_cast<SimStruct *>(plhs[1]);
    ++s.methodCalls;
    if (s.onMethod)
        s.onMethod(S, static_cast<int>(mxGetScalar(prhs[3])));
}

}  // namespace mervaxo::testing
