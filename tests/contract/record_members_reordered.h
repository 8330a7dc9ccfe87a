/*
 * The embedded host's block record laid out otherwise: every record's
 * members in another order, and other widths wherever the block record
 * leaves them free (only the sizes record is fixed: 38 consecutive 32-bit
 * words at their positions). The module's tests are built and run against
 * it (tests/contract/CMakeLists.txt), which proves that the module knows the
 * record only through host/contract.h and frame/record_layout.cpp.
 *
 * It takes the place of host/record_members.h through MERVAXO_RECORD_MEMBERS.
 */
#ifndef MERVAXO_TESTS_CONTRACT_RECORD_MEMBERS_REORDERED_H
#define MERVAXO_TESTS_CONTRACT_RECORD_MEMBERS_REORDERED_H

/* The sizes record's layout is the protocol's. */
#include "host/sizes_record.h"

typedef struct {
    const void *signal;
    uint8_t complexSignal;
    int16_t dataTypeId;
    uint8_t reusable;
    uint8_t directFeedThrough;
    int64_t padding;            /* a member the module never sees */
    uint8_t requiredContiguous;
    int32_t width;
} ssInputPortRec;

typedef struct {
    double *signal;
    int16_t complexSignal;
    int64_t dataTypeId;
    int32_t width;
} ssOutputPortRec;

typedef struct {
    double offsetTime;
    void *dimsInfo;
    double sampleTime;
    int64_t intValue;
} ssPortMethodValues;

struct ssMdlInfo_tag {
    int8_t mode;
    ssPortMethodValues portMethodValues;
    void *writeRTWFcnArg;
    char reserved[13];
    ssWriteRTWNameValuePairFcn writeRTWNameValuePairFcn;
    ssGenericFcn genericFcn;
};

typedef union {
    mdlPortDimsFcn dimensionInfo;
    mdlPortIntFcn width;
} ssPortWidthSlot;

typedef struct {
    mdlPortSampleTimeFcn mdlSetOutputPortSampleTime;
    mdlPortSampleTimeFcn mdlSetInputPortSampleTime;
    mdlPortIntFcn mdlSetOutputPortComplexSignal;
    mdlPortIntFcn mdlSetInputPortComplexSignal;
    ssPortWidthSlot outputPortWidth;
    ssPortWidthSlot inputPortWidth;
    mdlPortIntFcn mdlSetOutputPortDataType;
    mdlPortIntFcn mdlSetInputPortDataType;
    mdlMethodFcn mdlRTW;
    mdlMethodFcn mdlProcessParameters;
    mdlMethodFcn mdlStart;
    mdlMethodFcn mdlCheckParameters;
    mdlMethodFcn mdlSetWorkWidths;
    mdlMethodFcn mdlZeroCrossings;
    mdlMethodFcn mdlTerminate;
    mdlOutputsFcn mdlOutputs;
    mdlMethodFcn mdlGetTimeOfNextVarHit;
    mdlMethodFcn mdlInitializeSampleTimes;
    mdlMethodFcn mdlInitializeSizes;
} ssModelMethods;

typedef struct {
    mdlMethodFcn mdlSetDefaultPortComplexSignals;
    mdlMethodFcn mdlSetDefaultPortDataTypes;
    mdlMethodFcn mdlSetDefaultPortDimensionInfo;
    mdlPortIntFcn mdlSetInputPortFrameData;
} ssModelMethods2;

struct SimStruct_tag {
    ssModelMethods2 *modelMethods2;
    ssModelMethods modelMethods;
    ssMdlInfo *mdlInfo;
    ssParamRec **runTimeParams;
    int64_t numRunTimeParams;
    double *offsetTimes;
    double *sampleTimes;
    ssOutputPortRec *outputPorts;
    ssInputPortRec *inputPorts;
    void *regNumOutputPortsFcnArg;
    ssRegNumPortsFcn regNumOutputPortsFcn;
    void *regNumInputPortsFcnArg;
    ssRegNumPortsFcn regNumInputPortsFcn;
    int32_t *sfcnParamAttribs;
    const mxArray **sfcnParams;
    int16_t spare;
    int64_t numSFcnParamsSupplied;
    ssSizesRec sizes;
    const char *errorStatus;
    SimStruct *root;
    const char *path;
    const char *modelName;
};

#endif
