/*
 * The members of the embedded host's block record and of the records it
 * reaches: the layout that host/simstruc.h's accessors, the host side
 * (host/record/) and the module's layout file (frame/record_layout.cpp)
 * read by name. Only the sizes record's layout is fixed (38 consecutive
 * 32-bit words at their positions); every other order and width is this
 * host's choice, and the test command builds the module's tests against
 * another (tests/contract/).
 *
 * Included by host/simstruc.h only, after the types of host/contract.h.
 */
#ifndef MERVAXO_HOST_RECORD_MEMBERS_H
#define MERVAXO_HOST_RECORD_MEMBERS_H

#include "host/sizes_record.h"

/* ---- ports ------------------------------------------------------------ */

typedef struct {
    int32_t width;
    int32_t requiredContiguous;
    int32_t directFeedThrough;
    int32_t reusable;           /* optimisation option */
    int32_t dataTypeId;
    int32_t complexSignal;
    const void *signal;         /* the host's input signal, when it has one */
} ssInputPortRec;

typedef struct {
    int32_t width;
    int32_t dataTypeId;
    int32_t complexSignal;
    double *signal;             /* real signal, width doubles */
} ssOutputPortRec;

/* ---- model-information record ----------------------------------------- */

typedef struct {
    int32_t intValue;           /* width, data type, complex signal, frame data */
    void *dimsInfo;             /* dimension information */
    double sampleTime;
    double offsetTime;
} ssPortMethodValues;

struct ssMdlInfo_tag {
    ssGenericFcn genericFcn;
    ssWriteRTWNameValuePairFcn writeRTWNameValuePairFcn;
    void *writeRTWFcnArg;
    ssPortMethodValues portMethodValues;
    int mode;
};

/* ---- method tables ---------------------------------------------------- */

/* One width slot per port direction: it holds the width method while the
 * dimensions-method bit is clear, the dimension-info method while it is set. */
typedef union {
    mdlPortIntFcn width;
    mdlPortDimsFcn dimensionInfo;
} ssPortWidthSlot;

typedef struct {
    mdlMethodFcn mdlInitializeSizes;
    mdlMethodFcn mdlInitializeSampleTimes;
    mdlMethodFcn mdlGetTimeOfNextVarHit;
    mdlOutputsFcn mdlOutputs;
    mdlMethodFcn mdlTerminate;
    mdlMethodFcn mdlZeroCrossings;
    mdlMethodFcn mdlSetWorkWidths;
    mdlMethodFcn mdlCheckParameters;
    mdlMethodFcn mdlStart;
    mdlMethodFcn mdlProcessParameters;
    mdlMethodFcn mdlRTW;
    mdlPortIntFcn mdlSetInputPortDataType;
    mdlPortIntFcn mdlSetOutputPortDataType;
    ssPortWidthSlot inputPortWidth;
    ssPortWidthSlot outputPortWidth;
    mdlPortIntFcn mdlSetInputPortComplexSignal;
    mdlPortIntFcn mdlSetOutputPortComplexSignal;
    mdlPortSampleTimeFcn mdlSetInputPortSampleTime;
    mdlPortSampleTimeFcn mdlSetOutputPortSampleTime;
} ssModelMethods;

typedef struct {
    mdlPortIntFcn mdlSetInputPortFrameData;
    mdlMethodFcn mdlSetDefaultPortDimensionInfo;
    mdlMethodFcn mdlSetDefaultPortDataTypes;
    mdlMethodFcn mdlSetDefaultPortComplexSignals;
} ssModelMethods2;

/* ---- the record ------------------------------------------------------- */

struct SimStruct_tag {
    const char *modelName;      /* the S-function's name as the host knows it */
    const char *path;           /* the block's path */
    SimStruct *root;            /* root record; holds the error status */
    const char *errorStatus;

    ssSizesRec sizes;

    /* dialog parameters */
    int numSFcnParamsSupplied;
    const mxArray **sfcnParams;
    int32_t *sfcnParamAttribs;  /* one tunability word per parameter, or null */

    /* ports */
    ssRegNumPortsFcn regNumInputPortsFcn;
    void *regNumInputPortsFcnArg;
    ssRegNumPortsFcn regNumOutputPortsFcn;
    void *regNumOutputPortsFcnArg;
    ssInputPortRec *inputPorts;
    ssOutputPortRec *outputPorts;

    /* sample times: numSampleTimes entries each, made by the host */
    double *sampleTimes;
    double *offsetTimes;

    /* run-time parameters: the host's records, numRunTimeParams entries */
    int numRunTimeParams;
    ssParamRec **runTimeParams;

    ssMdlInfo *mdlInfo;
    ssModelMethods modelMethods;
    ssModelMethods2 *modelMethods2;
};

#endif
