/*
 * The module's side of the host's calling protocol.
 *
 * frame/ includes host/contract.h (all it uses of the host), block/block.h,
 * its own header and the standard library, nothing else. Of the block
 * record's members only frame/record_layout.cpp knows anything; the other
 * files of the frame reach the record through the contract's accessors and
 * the layout functions declared below.
 */
#ifndef MERVAXO_FRAME_FRAME_H
#define MERVAXO_FRAME_FRAME_H

#include <stdint.h>

#include "host/contract.h"

#if defined(__GNUC__)
#define MERVAXO_ENTRY __attribute__((visibility("default")))
#else
#define MERVAXO_ENTRY
#endif

extern "C" MERVAXO_ENTRY void mexFunction(int nlhs, mxArray *plhs[], int nrhs,
                                          const mxArray *prhs[]);

/* The S-function's compiled-in name. */
#define MERVAXO_SFUNCTION_NAME "mervaxo"

/* Method calls (negative left-hand count). */

/* The task identifier mdlOutputs gets: -2 when the host argument word holds
 * -2, 0 for every other value. */
static inline int outputsTaskId(const SimStruct *S) { return ssGetHostArg(S) == -2 ? -2 : 0; }

/* Runs the method that flag selects (read from its double with
 * mvxMethodFlag). */
void dispatchMethod(SimStruct *S, int flag);

/* The module's two stub methods (frame/stub_methods.cpp), entered in the
 * method table: the block has no such routines, and each only sets the
 * error status to its message. */
void mdlGetTimeOfNextVarHit(SimStruct *S);
void mdlZeroCrossings(SimStruct *S);

/* Initialisation and command-line calls (left-hand count 0 or more). */
void processInitialisationCall(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

/* The options bit that the initialisation path adds to the options word
 * once it has reported the sizes; the record keeps it. */
enum { SIZES_REPORTED_OPTION = 0x2000u };

/* ---- the block record as the frame must know it (frame/record_layout.cpp) */

/* A new stand-alone record for a command-line call, and its port-count
 * callbacks. */
SimStruct *createStandaloneRecord(int nrhs, const mxArray *prhs[]);
int standaloneSetNumInputPorts(void *arg, int n);
int standaloneSetNumOutputPorts(void *arg, int n);

/* Enters the block's methods and the two stubs in the eleven slots of a
 * host record's method table that the initialisation call fills. */
void installMethods(SimStruct *S);

/* The sizes record: the version word written, the 38 words read in order. */
void setVersionWord(SimStruct *S, int32_t version);
void readSizesWords(const SimStruct *S, uint32_t words[SS_SIZES_COUNT]);

/* The method-table slot a method flag calls, by the slot's kind; null when
 * the slot is empty, the record has no second method table, or the flag
 * calls no slot of that kind. The port width and dimension-info flags read
 * the one slot their direction shares by the dimensions-method bit. */
mdlMethodFcn methodSlot(const SimStruct *S, int flag);
mdlPortIntFcn portIntSlot(const SimStruct *S, int flag);
mdlPortSampleTimeFcn portSampleTimeSlot(const SimStruct *S, int flag);
mdlPortDimsFcn portDimsSlot(const SimStruct *S, int flag);

/* The values the host leaves in the model-information record for a port
 * method; zeros for a record without model information. */
typedef struct {
    int value;      /* width, data type, complex signal, frame data */
    void *dimsInfo; /* dimension information */
    double sampleTime;
    double offsetTime;
} PortCallValues;
PortCallValues portCallValues(const SimStruct *S);

#endif
