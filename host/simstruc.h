/*
 * The embedded host's block record: one per block, owned by the host (or,
 * for a command-line call, a stand-alone record the module builds for that
 * call), and the accessors of host/contract.h over it.
 *
 * It is a plain record of plain records and function tables, shared by the
 * module and by every host that builds records for it (the embedded host's
 * bench, the Octave bench, tests). Its members are in host/record_members.h
 * (or, for a build that proves the module against another layout, in the
 * header MERVAXO_RECORD_MEMBERS names). The accessors read and write what
 * they name and check nothing: what the module cannot rely on, it checks
 * itself.
 */
#ifndef MERVAXO_HOST_SIMSTRUC_H
#define MERVAXO_HOST_SIMSTRUC_H

#include <stddef.h>
#include <stdint.h>

#include "host/contract.h"

#if defined(MERVAXO_RECORD_MEMBERS)
#include MERVAXO_RECORD_MEMBERS
#else
#include "host/record_members.h"
#endif

/* Operations of the generic function. */
enum { SS_GEN_SET_NUM_RUN_TIME_PARAMS = 0, SS_GEN_SET_RUN_TIME_PARAM_INFO = 1 };

/* ---- the record an initialisation call carries ------------------------ */

/* The record at an address carried as a double, truncated toward zero;
 * null when the value cannot be the address of a record (below 1, beyond
 * 64 bits, NaN, or not aligned as a record is). */
static inline SimStruct *mvxHostRecordAt(double address)
{
    if (!(address >= 1.0 && address < 18446744073709551616.0))
        return nullptr;
    const uintptr_t a = static_cast<uintptr_t>(static_cast<uint64_t>(address));
    if (a % alignof(SimStruct) != 0)
        return nullptr;
    return reinterpret_cast<SimStruct *>(a);
}

/* ---- accessors -------------------------------------------------------- */

/* identity and error status */
static inline const char *ssGetModelName(const SimStruct *S) { return S->modelName; }
static inline const char *ssGetPath(const SimStruct *S) { return S->path; }
static inline SimStruct *ssGetRootSS(const SimStruct *S) { return S->root; }
static inline void ssSetErrorStatus(SimStruct *S, const char *text) { S->root->errorStatus = text; }
static inline const char *ssGetErrorStatus(const SimStruct *S) { return S->root->errorStatus; }

/* sizes */
static inline void ssSetNumSFcnParams(SimStruct *S, int n) { S->sizes.numSFcnParams = n; }
static inline int ssGetNumSFcnParams(const SimStruct *S) { return S->sizes.numSFcnParams; }
static inline void ssSetNumSampleTimes(SimStruct *S, int n) { S->sizes.numSampleTimes = n; }
static inline int ssGetNumSampleTimes(const SimStruct *S) { return S->sizes.numSampleTimes; }
static inline void ssSetNumRWork(SimStruct *S, int n) { S->sizes.numRWork = n; }
static inline void ssSetNumIWork(SimStruct *S, int n) { S->sizes.numIWork = n; }
static inline void ssSetNumPWork(SimStruct *S, int n) { S->sizes.numPWork = n; }
static inline void ssSetOptions(SimStruct *S, uint32_t options) { S->sizes.options = options; }
static inline uint32_t ssGetOptions(const SimStruct *S) { return S->sizes.options; }
static inline void ssSetVectorMode(SimStruct *S, int mode)
{
    S->sizes.flags = static_cast<int32_t>(
        (static_cast<uint32_t>(S->sizes.flags) & ~static_cast<uint32_t>(SS_FLAG_VECTOR_MODE_MASK)) |
        ((static_cast<uint32_t>(mode) << SS_FLAG_VECTOR_MODE_SHIFT) & SS_FLAG_VECTOR_MODE_MASK));
}
static inline int ssGetHostArg(const SimStruct *S) { return S->sizes.hostArg; }
static inline bool ssGetDimsMethodBit(const SimStruct *S)
{
    return (S->sizes.flags & SS_FLAG_DIMS_METHOD) != 0;
}

/* dialog parameters */
static inline int ssGetSFcnParamsCount(const SimStruct *S)
{
    return static_cast<int>(S->numSFcnParamsSupplied);
}
static inline const mxArray *ssGetSFcnParam(const SimStruct *S, int i) { return S->sfcnParams[i]; }
static inline void ssSetSFcnParamTunable(SimStruct *S, int i, int tunable)
{
    S->sfcnParamAttribs[i] = tunable;
}

/* ports: the count goes to the host's callback, which makes the records */
static inline int ssSetNumInputPorts(SimStruct *S, int n)
{
    return S->regNumInputPortsFcn(S->regNumInputPortsFcnArg, n);
}
static inline int ssSetNumOutputPorts(SimStruct *S, int n)
{
    return S->regNumOutputPortsFcn(S->regNumOutputPortsFcnArg, n);
}
static inline int ssGetNumInputPorts(const SimStruct *S) { return S->sizes.numInputPorts; }
static inline int ssGetNumOutputPorts(const SimStruct *S) { return S->sizes.numOutputPorts; }
static inline void ssSetInputPortRequiredContiguous(SimStruct *S, int p, int v)
{
    S->inputPorts[p].requiredContiguous = v;
}
static inline void ssSetInputPortDirectFeedThrough(SimStruct *S, int p, int v)
{
    S->inputPorts[p].directFeedThrough = v;
}
static inline void ssSetInputPortReusable(SimStruct *S, int p, int v) { S->inputPorts[p].reusable = v; }
static inline void ssSetInputPortWidth(SimStruct *S, int p, int width) { S->inputPorts[p].width = width; }
static inline int ssGetOutputPortWidth(const SimStruct *S, int p) { return S->outputPorts[p].width; }
static inline double *ssGetOutputPortRealSignal(const SimStruct *S, int p)
{
    return S->outputPorts[p].signal;
}

/* sample times */
static inline double *ssGetSampleTimePtr(const SimStruct *S) { return S->sampleTimes; }
static inline double *ssGetOffsetTimePtr(const SimStruct *S) { return S->offsetTimes; }
static inline void ssSetSampleTime(SimStruct *S, int i, double t) { S->sampleTimes[i] = t; }
static inline void ssSetOffsetTime(SimStruct *S, int i, double t) { S->offsetTimes[i] = t; }

/* model information and run-time parameters */
static inline ssMdlInfo *ssGetMdlInfo(const SimStruct *S) { return S->mdlInfo; }
static inline ssGenericFcn ssGetGenericFcn(const SimStruct *S) { return S->mdlInfo->genericFcn; }
static inline ssWriteRTWNameValuePairFcn ssGetWriteRTWNameValuePairFcn(const SimStruct *S)
{
    return S->mdlInfo->writeRTWNameValuePairFcn;
}
static inline void *ssGetWriteRTWFcnArg(const SimStruct *S) { return S->mdlInfo->writeRTWFcnArg; }
/* Without a generic function, nothing is called and the answer is 0. */
static inline int ssSetNumRunTimeParams(SimStruct *S, int n)
{
    ssGenericFcn f = ssGetGenericFcn(S);
    return f != nullptr ? f(S, SS_GEN_SET_NUM_RUN_TIME_PARAMS, n, nullptr) : 0;
}
static inline int ssSetRunTimeParamInfo(SimStruct *S, int i, ssParamRec *rec)
{
    ssGenericFcn f = ssGetGenericFcn(S);
    return f != nullptr ? f(S, SS_GEN_SET_RUN_TIME_PARAM_INFO, i, rec) : 0;
}
static inline int ssGetNumRunTimeParams(const SimStruct *S)
{
    return static_cast<int>(S->numRunTimeParams);
}
static inline ssParamRec *ssGetRunTimeParamInfo(const SimStruct *S, int i)
{
    return S->runTimeParams[i];
}

#endif
