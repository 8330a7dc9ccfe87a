/*
 * What the module needs of its host: every type, constant, operation and
 * accessor that frame/ and block/ use, and nothing else. The module includes
 * this header and the standard library only.
 *
 * The list below is the whole of it: first the names of the platform's
 * array, call and block-record services, then the few the platform leaves
 * unnamed. Each entry says what a host must give for it. Porting the module
 * to another host is: supply this list (the platform's own headers give the
 * named entries), and supply frame/record_layout.cpp, the one file of the
 * module that knows how a block record is laid out.
 *
 * Built normally, this header takes the entries from the host the module is
 * built for: host/services.h (the embedded host, or GNU Octave's <mex.h>
 * with MERVAXO_HOST_OCTAVE) and host/simstruc.h (the block record). Built
 * with MERVAXO_CONTRACT_DECLARATIONS_ONLY, it declares them itself, as
 * opaque types and functions only, so that frame/ and block/ (but for the
 * layout file) can be compiled against nothing but this list.
 */
#ifndef MERVAXO_HOST_CONTRACT_H
#define MERVAXO_HOST_CONTRACT_H

#include <stddef.h>
#include <stdint.h>

#if !defined(MERVAXO_CONTRACT_DECLARATIONS_ONLY)
#include "host/services.h"
#else

/* ==== array and call services ============================================ */

typedef struct mxArray_tag mxArray;     /* a host array, held by reference only */
typedef size_t mwSize;                  /* a count or a dimension */
typedef size_t mwIndex;                 /* an index into an array or its sparse lists */
typedef uint16_t mxChar;                /* one text unit (one or two bytes, either works) */
typedef bool mxLogical;                 /* one logical element */
typedef mwSize mvxDim;                  /* the element type of a dimension list */
/* The classes the module tells apart when it reads an element. */
typedef enum {
    mxUNKNOWN_CLASS, mxCELL_CLASS, mxSTRUCT_CLASS, mxLOGICAL_CLASS, mxCHAR_CLASS,
    mxVOID_CLASS, mxDOUBLE_CLASS, mxSINGLE_CLASS, mxINT8_CLASS, mxUINT8_CLASS,
    mxINT16_CLASS, mxUINT16_CLASS, mxINT32_CLASS, mxUINT32_CLASS, mxINT64_CLASS,
    mxUINT64_CLASS, mxFUNCTION_CLASS
} mxClassID;
typedef enum { mxREAL = 0 } mxComplexity; /* real data, for mxCreateDoubleMatrix */

extern "C" {
/* Counts: elements, rows, columns, dimensions. */
size_t mxGetNumberOfElements(const mxArray *a);
size_t mxGetM(const mxArray *a);
size_t mxGetN(const mxArray *a);
mwSize mxGetNumberOfDimensions(const mxArray *a);
/* The dimension sizes, valid while the array lives. */
const mwSize *mxGetDimensions(const mxArray *a);
/* True for no elements, complex data, a numeric class. */
bool mxIsEmpty(const mxArray *a);
bool mxIsComplex(const mxArray *a);
bool mxIsNumeric(const mxArray *a);
/* The real double data; null when the array holds none. */
double *mxGetPr(const mxArray *a);
/* The first real element as a double. */
double mxGetScalar(const mxArray *a);
/* A terminated text of at most n - 1 bytes in the buffer (cut to fit). */
int mxGetString(const mxArray *a, char *buffer, mwSize n);
/* Field `name` of element i of a structure, owned by the structure; null when absent. */
mxArray *mxGetField(const mxArray *s, mwIndex i, const char *name);
/* A new real m-by-n double array; a new text array; release of an array the module made. */
mxArray *mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity c);
mxArray *mxCreateString(const char *text);
void mxDestroyArray(mxArray *a);
/* Zero-filled memory, never null; its release; kept beyond the call until mxFree. */
void *mxCalloc(size_t count, size_t size);
void mxFree(void *p);
void mexMakeMemoryPersistent(void *p);
/* Runs a MATLAB function; does not return when it fails. */
int mexCallMATLAB(int nOut, mxArray *out[], int nIn, mxArray *in[], const char *name);
/* Reports an error and ends the call; does not return. */
[[noreturn]] void mexErrMsgTxt(const char *text);

/* Beyond those, which every MEX host has, for reading any array within its
 * data and by its own element type: */
/* The class; true for a double, sparse, text, structure or logical array. */
mxClassID mxGetClassID(const mxArray *a);
bool mxIsDouble(const mxArray *a);
bool mxIsSparse(const mxArray *a);
bool mxIsChar(const mxArray *a);
bool mxIsStruct(const mxArray *a);
bool mxIsLogical(const mxArray *a);
/* The real data of any numeric, logical or text class (a sparse array's nonzeros). */
void *mxGetData(const mxArray *a);
/* A sparse array's row indices, column starts (one more than the columns) and capacity. */
mwIndex *mxGetIr(const mxArray *a);
mwIndex *mxGetJc(const mxArray *a);
mwSize mxGetNzmax(const mxArray *a);
}

#endif

#include "host/protocol.h"

/* ==== block record: types ================================================
 * The block record itself (SimStruct) and the model-information record are
 * opaque to the module; it knows their members only in
 * frame/record_layout.cpp. */

typedef struct SimStruct_tag SimStruct;
typedef struct ssMdlInfo_tag ssMdlInfo;

/* A port-count callback: makes n port records for the record it was stored
 * with and returns non-zero when it accepts n. */
typedef int (*ssRegNumPortsFcn)(void *arg, int n);

/* The generic function: operation, integer, reference; non-zero when the
 * host accepts (operations: host/simstruc.h). */
typedef int (*ssGenericFcn)(SimStruct *S, int op, int value, void *ptr);

/* The host's name-value writer: (context, type code, name, value, data-type
 * word, rows, columns); non-zero when the pair was written. */
typedef int (*ssWriteRTWNameValuePairFcn)(void *arg, int type, const char *name,
                                          const void *value, int dataType, int nRows,
                                          int nCols);

/* The methods a method table holds. */
typedef void (*mdlMethodFcn)(SimStruct *S);
typedef void (*mdlOutputsFcn)(SimStruct *S, int tid);
typedef void (*mdlPortIntFcn)(SimStruct *S, int port, int value);
typedef void (*mdlPortDimsFcn)(SimStruct *S, int port, void *dimsInfo);
typedef void (*mdlPortSampleTimeFcn)(SimStruct *S, int port, double sampleTime,
                                     double offsetTime);

/* A run-time parameter record: the module fills one for the host to copy
 * (the host keeps its data reference) and reads back the host's. A host
 * gives these members; their order is the host's. */
typedef struct {
    const char *name;
    int nDimensions;
    const mvxDim *dimensions;
    int dataTypeId;
    bool complexSignal;
    void *data;
    const void *dataAttributes;
    int nDlgParamIndices;
    int *dlgParamIndices;
    int transformed;
    bool outputAsMatrix;
} ssParamRec;

#if !defined(MERVAXO_CONTRACT_DECLARATIONS_ONLY)
#include "host/simstruc.h"
#else

/* ==== block record: accessors ============================================
 * Each takes the block record. A host gives exactly what the line says and
 * need check nothing more: where a case is left open (a record without
 * attribute words, sample times or run-time parameter records, without a
 * root or model information), the module checks before it asks. */

/* Identity: the S-function's name as the host knows it, the root record
 * (a stand-alone record is its own). */
const char *ssGetModelName(const SimStruct *S);
SimStruct *ssGetRootSS(const SimStruct *S);
/* Stores a reference to the text in the root record, which the module has
 * made sure exists. */
void ssSetErrorStatus(SimStruct *S, const char *text);

/* Sizes words. */
void ssSetNumSFcnParams(SimStruct *S, int n);
void ssSetNumSampleTimes(SimStruct *S, int n);
void ssSetNumRWork(SimStruct *S, int n);
void ssSetNumIWork(SimStruct *S, int n);
void ssSetNumPWork(SimStruct *S, int n);
void ssSetOptions(SimStruct *S, uint32_t options);
/* Bits 2 to 5 of the flags word, the others kept. */
void ssSetVectorMode(SimStruct *S, int mode);
int ssGetNumOutputPorts(const SimStruct *S);

/* Dialog parameters: the count supplied, parameter i (0 <= i < count), and
 * the tunability word of parameter i, which the record has. */
int ssGetSFcnParamsCount(const SimStruct *S);
const mxArray *ssGetSFcnParam(const SimStruct *S, int i);
void ssSetSFcnParamTunable(SimStruct *S, int i, int tunable);

/* Ports: the count goes to the record's port-count callback with its stored
 * argument; the settings of an existing input port p; an output port's width
 * and real signal (width doubles). */
int ssSetNumInputPorts(SimStruct *S, int n);
int ssSetNumOutputPorts(SimStruct *S, int n);
void ssSetInputPortRequiredContiguous(SimStruct *S, int p, int v);
void ssSetInputPortDirectFeedThrough(SimStruct *S, int p, int v);
void ssSetInputPortReusable(SimStruct *S, int p, int v);
void ssSetInputPortWidth(SimStruct *S, int p, int width);
int ssGetOutputPortWidth(const SimStruct *S, int p);
double *ssGetOutputPortRealSignal(const SimStruct *S, int p);

/* Sample times: entry i (0 <= i < ssGetNumSampleTimes) of the host's
 * arrays, which the module has made sure exist. */
void ssSetSampleTime(SimStruct *S, int i, double t);
void ssSetOffsetTime(SimStruct *S, int i, double t);

/* Run-time parameters: the generic function's operations 0 and 1 (0 without
 * a generic function, which is then not called), and the host's record i
 * (0 <= i < ssGetNumRunTimeParams), or null. */
int ssSetNumRunTimeParams(SimStruct *S, int n);
int ssSetRunTimeParamInfo(SimStruct *S, int i, ssParamRec *rec);
ssParamRec *ssGetRunTimeParamInfo(const SimStruct *S, int i);

/* ---- the entries the platform leaves unnamed ---------------------------- */

/* The record at an address carried as a double, truncated toward zero; null
 * when no record can lie there. */
SimStruct *mvxHostRecordAt(double address);
/* The host argument word: the port of a port method, -2 for a minor step. */
int ssGetHostArg(const SimStruct *S);
/* The flags word's bit 0: port dimension-info methods in use (read by
 * frame/record_layout.cpp to choose a port's width slot). */
bool ssGetDimsMethodBit(const SimStruct *S);
/* The options word. */
uint32_t ssGetOptions(const SimStruct *S);
/* The number of sample times declared, and the host's sample-time and
 * offset-time entries for them, or null where it has made none. */
int ssGetNumSampleTimes(const SimStruct *S);
double *ssGetSampleTimePtr(const SimStruct *S);
double *ssGetOffsetTimePtr(const SimStruct *S);
/* The number of run-time parameter records the host holds. */
int ssGetNumRunTimeParams(const SimStruct *S);
/* The model-information record, or null when the record has none; the next
 * three read it and are asked only when it exists. */
ssMdlInfo *ssGetMdlInfo(const SimStruct *S);
/* The generic function, or null. */
ssGenericFcn ssGetGenericFcn(const SimStruct *S);
/* The host's name-value writer, or null, and the context argument it takes. */
ssWriteRTWNameValuePairFcn ssGetWriteRTWNameValuePairFcn(const SimStruct *S);
void *ssGetWriteRTWFcnArg(const SimStruct *S);

#endif

/* From host/protocol.h the module uses SIMSTRUCT_VERSION_STAMP, the method
 * flags SS_CALL_*, the sizes positions SS_SIZES_* and flag bits SS_FLAG_*,
 * the data-type ids SS_DOUBLE, SS_INT32, SS_UINT32 with
 * SS_DTYPE_COMPLEX_BIT, the value codes SSWRITE_VALUE_* with
 * SSWRITE_VALUE_LAST, mvxMethodFlag (a flag read from its double),
 * mvxPairValueOf and mvxPairIsMatrix (what a pair's value holds): facts of
 * the calling protocol, the same for every host. */

#endif
