/*
 * Facts of the calling protocol between a host and the module, shared by
 * both sides: the module (frame/, block/), the embedded host's record
 * library, the host bench, tests, benchmarks and the fuzzer all use these
 * names and nothing else.
 *
 *  - the version stamp an initialisation call carries;
 *  - the method flags and the rule that reads a flag from its double;
 *  - the host's data-type ids, with their names and element sizes;
 *  - the value codes of a code-generation name-value pair and what each
 *    value holds.
 *
 *  - the positions of the sizes vector's entries and the bits of its flags
 *    word;
 *  - the driver query: the host function the module asks about a board,
 *    the request it makes and the fields of the answer.
 *
 * The record layout is in host/simstruc.h and host/record_members.h.
 */
#ifndef MERVAXO_HOST_PROTOCOL_H
#define MERVAXO_HOST_PROTOCOL_H

#include <stddef.h>
#include <stdint.h>

/* ---- initialisation call ---------------------------------------------- */

/* The second right-hand argument of a host initialisation call is
 * [record address; SIMSTRUCT_VERSION_STAMP], and the sizes vector carries
 * the stamp in its version word. */
enum { SIMSTRUCT_VERSION_STAMP = 5200229 };

/* ---- sizes vector ------------------------------------------------------- */

/* Positions of the words in the sizes record, which are the entries of the
 * sizes vector. */
enum {
    SS_SIZES_NUM_OUTPUT_PORTS = 2,
    SS_SIZES_NUM_INPUT_PORTS = 3,
    SS_SIZES_HOST_ARG = 4,
    SS_SIZES_NUM_SAMPLE_TIMES = 6,
    SS_SIZES_NUM_SFCN_PARAMS = 7,
    SS_SIZES_NUM_RWORK = 8,
    SS_SIZES_NUM_IWORK = 9,
    SS_SIZES_NUM_PWORK = 10,
    SS_SIZES_CHECKSUM0 = 15,
    SS_SIZES_VERSION = 19,
    SS_SIZES_OPTIONS = 23,
    SS_SIZES_FLAGS = 31,
    SS_SIZES_COUNT = 38
};

/* Bits of the flags word. */
enum {
    SS_FLAG_DIMS_METHOD = 0x1,      /* port dimension-info methods in use */
    SS_FLAG_PORTS_REGISTERED = 0x2, /* a port count has been accepted */
    SS_FLAG_VECTOR_MODE_SHIFT = 2,  /* bits 2 to 5 hold the vector mode */
    SS_FLAG_VECTOR_MODE_MASK = 0x3C
};

/* ---- method calls ----------------------------------------------------- */

/* The flag of a method call (negative left-hand count) as the module reads
 * it from its double: truncated toward zero; a value with no 32-bit integer
 * (NaN, infinite, out of range) gives 0, an invalid flag. */
static inline int mvxMethodFlag(double value)
{
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return 0;
    return static_cast<int>(value);
}

/* The method flags a host sends. */
enum {
    SS_CALL_MDL_INITIALIZE_SAMPLE_TIMES = 101,
    SS_CALL_MDL_GET_TIME_OF_NEXT_VAR_HIT = 103,
    SS_CALL_MDL_OUTPUTS = 104,
    SS_CALL_MDL_TERMINATE = 107,
    SS_CALL_MDL_ZERO_CROSSINGS = 108,
    SS_CALL_MDL_SET_WORK_WIDTHS = 111,
    SS_CALL_MDL_CHECK_PARAMETERS = 112,
    SS_CALL_MDL_SET_INPUT_PORT_DATA_TYPE = 113,
    SS_CALL_MDL_SET_OUTPUT_PORT_DATA_TYPE = 114,
    SS_CALL_MDL_SET_INPUT_PORT_WIDTH = 115,
    SS_CALL_MDL_SET_OUTPUT_PORT_WIDTH = 116,
    SS_CALL_MDL_START = 117,
    SS_CALL_MDL_PROCESS_PARAMETERS = 118,
    SS_CALL_MDL_RTW = 119,
    SS_CALL_MDL_SET_INPUT_PORT_COMPLEX_SIGNAL = 120,
    SS_CALL_MDL_SET_OUTPUT_PORT_COMPLEX_SIGNAL = 121,
    SS_CALL_MDL_SET_INPUT_PORT_SAMPLE_TIME = 122,
    SS_CALL_MDL_SET_OUTPUT_PORT_SAMPLE_TIME = 123,
    SS_CALL_MDL_SET_INPUT_PORT_DIMENSION_INFO = 126,
    SS_CALL_MDL_SET_OUTPUT_PORT_DIMENSION_INFO = 127,
    SS_CALL_MDL_SET_INPUT_PORT_FRAME_DATA = 128,
    SS_CALL_MDL_SET_DEFAULT_PORT_DIMENSION_INFO = 131,
    SS_CALL_MDL_SET_DEFAULT_PORT_DATA_TYPES = 132,
    SS_CALL_MDL_SET_DEFAULT_PORT_COMPLEX_SIGNALS = 133
};

/* The method a flag calls, by its name ("mdlStart" for 117); null for a
 * flag that calls no method. */
static inline const char *mvxMethodFlagName(int flag)
{
    switch (flag) {
    case SS_CALL_MDL_INITIALIZE_SAMPLE_TIMES: return "mdlInitializeSampleTimes";
    case SS_CALL_MDL_GET_TIME_OF_NEXT_VAR_HIT: return "mdlGetTimeOfNextVarHit";
    case SS_CALL_MDL_OUTPUTS: return "mdlOutputs";
    case SS_CALL_MDL_TERMINATE: return "mdlTerminate";
    case SS_CALL_MDL_ZERO_CROSSINGS: return "mdlZeroCrossings";
    case SS_CALL_MDL_SET_WORK_WIDTHS: return "mdlSetWorkWidths";
    case SS_CALL_MDL_CHECK_PARAMETERS: return "mdlCheckParameters";
    case SS_CALL_MDL_SET_INPUT_PORT_DATA_TYPE: return "mdlSetInputPortDataType";
    case SS_CALL_MDL_SET_OUTPUT_PORT_DATA_TYPE: return "mdlSetOutputPortDataType";
    case SS_CALL_MDL_SET_INPUT_PORT_WIDTH: return "mdlSetInputPortWidth";
    case SS_CALL_MDL_SET_OUTPUT_PORT_WIDTH: return "mdlSetOutputPortWidth";
    case SS_CALL_MDL_START: return "mdlStart";
    case SS_CALL_MDL_PROCESS_PARAMETERS: return "mdlProcessParameters";
    case SS_CALL_MDL_RTW: return "mdlRTW";
    case SS_CALL_MDL_SET_INPUT_PORT_COMPLEX_SIGNAL: return "mdlSetInputPortComplexSignal";
    case SS_CALL_MDL_SET_OUTPUT_PORT_COMPLEX_SIGNAL: return "mdlSetOutputPortComplexSignal";
    case SS_CALL_MDL_SET_INPUT_PORT_SAMPLE_TIME: return "mdlSetInputPortSampleTime";
    case SS_CALL_MDL_SET_OUTPUT_PORT_SAMPLE_TIME: return "mdlSetOutputPortSampleTime";
    case SS_CALL_MDL_SET_INPUT_PORT_DIMENSION_INFO: return "mdlSetInputPortDimensionInfo";
    case SS_CALL_MDL_SET_OUTPUT_PORT_DIMENSION_INFO: return "mdlSetOutputPortDimensionInfo";
    case SS_CALL_MDL_SET_INPUT_PORT_FRAME_DATA: return "mdlSetInputPortFrameData";
    case SS_CALL_MDL_SET_DEFAULT_PORT_DIMENSION_INFO: return "mdlSetDefaultPortDimensionInfo";
    case SS_CALL_MDL_SET_DEFAULT_PORT_DATA_TYPES: return "mdlSetDefaultPortDataTypes";
    case SS_CALL_MDL_SET_DEFAULT_PORT_COMPLEX_SIGNALS: return "mdlSetDefaultPortComplexSignals";
    default: return nullptr;
    }
}

/* ---- data types ------------------------------------------------------- */

/* The host's built-in data-type ids. */
enum {
    SS_DOUBLE = 0,
    SS_SINGLE = 1,
    SS_INT8 = 2,
    SS_UINT8 = 3,
    SS_INT16 = 4,
    SS_UINT16 = 5,
    SS_INT32 = 6,
    SS_UINT32 = 7,
    SS_BOOLEAN = 8
};

/* The data-type word of a name-value pair: the id in its low 16 bits, and a
 * bit marking complex data. */
enum { SS_DTYPE_ID_MASK = 0xFFFF, SS_DTYPE_COMPLEX_BIT = 0x10000 };

/* The name of a built-in data type ("int32"); null for any other id. */
static inline const char *mvxDataTypeName(int id)
{
    switch (id) {
    case SS_DOUBLE: return "double";
    case SS_SINGLE: return "single";
    case SS_INT8: return "int8";
    case SS_UINT8: return "uint8";
    case SS_INT16: return "int16";
    case SS_UINT16: return "uint16";
    case SS_INT32: return "int32";
    case SS_UINT32: return "uint32";
    case SS_BOOLEAN: return "boolean";
    default: return nullptr;
    }
}

/* The element size of a built-in data type in bytes; 0 for any other id. */
static inline size_t mvxDataTypeSize(int id)
{
    switch (id) {
    case SS_DOUBLE: return 8;
    case SS_SINGLE: case SS_INT32: case SS_UINT32: return 4;
    case SS_INT16: case SS_UINT16: return 2;
    case SS_INT8: case SS_UINT8: case SS_BOOLEAN: return 1;
    default: return 0;
    }
}

/* ---- code-generation name-value pairs --------------------------------- */

/* Value type codes of ssWriteRTWNameValuePair. */
enum {
    SSWRITE_VALUE_STR = 0,            /* text, written as it is */
    SSWRITE_VALUE_QSTR = 1,           /* text, written in quotes */
    SSWRITE_VALUE_VECT_STR = 2,       /* a list of texts */
    SSWRITE_VALUE_NUM = 3,            /* one number */
    SSWRITE_VALUE_VECT = 4,           /* a vector of numbers */
    SSWRITE_VALUE_2DMAT = 5,          /* a matrix of numbers */
    SSWRITE_VALUE_DTYPE_NUM = 6,      /* one number of a data type */
    SSWRITE_VALUE_DTYPE_VECT = 7,     /* a vector of a data type */
    SSWRITE_VALUE_DTYPE_2DMAT = 8,    /* a matrix of a data type */
    SSWRITE_VALUE_DTYPE_ML_VECT = 9,  /* a vector of a data type, real and imaginary parts apart */
    SSWRITE_VALUE_DTYPE_ML_2DMAT = 10 /* a matrix of a data type, parts apart */
};
enum { SSWRITE_VALUE_LAST = SSWRITE_VALUE_DTYPE_ML_2DMAT };

/* What the value of a pair points at, by its type code. */
typedef enum {
    MVX_PAIR_TEXT,         /* a terminated text */
    MVX_PAIR_TEXTS,        /* rows times columns pointers to terminated texts */
    MVX_PAIR_NUMBERS,      /* rows times columns elements (pairs of parts when complex) */
    MVX_PAIR_SPLIT_NUMBERS /* two pointers: the real parts, then the imaginary parts */
} mvxPairValueKind;

static inline mvxPairValueKind mvxPairValueOf(int type)
{
    switch (type) {
    case SSWRITE_VALUE_STR:
    case SSWRITE_VALUE_QSTR: return MVX_PAIR_TEXT;
    case SSWRITE_VALUE_VECT_STR: return MVX_PAIR_TEXTS;
    case SSWRITE_VALUE_DTYPE_ML_VECT:
    case SSWRITE_VALUE_DTYPE_ML_2DMAT: return MVX_PAIR_SPLIT_NUMBERS;
    default: return MVX_PAIR_NUMBERS;
    }
}

/* True for the codes whose value is one number. */
static inline bool mvxPairIsScalar(int type)
{
    return type == SSWRITE_VALUE_NUM || type == SSWRITE_VALUE_DTYPE_NUM;
}

/* True for the codes whose value is a matrix (rows and columns both count). */
static inline bool mvxPairIsMatrix(int type)
{
    return type == SSWRITE_VALUE_2DMAT || type == SSWRITE_VALUE_DTYPE_2DMAT ||
           type == SSWRITE_VALUE_DTYPE_ML_2DMAT;
}

/* ---- the driver query ------------------------------------------------- */

/* The module asks the host-side driver query about its board:
 * MVX_DRIVER_QUERY(MVX_DRIVER_REQUEST, board name). The answer is a
 * structure: Name, the board's name, and OtherOutputs, a structure whose
 * Size is the board's count of other outputs (a board with none has no
 * OtherOutputs field). */
#define MVX_DRIVER_QUERY "lumbrec"
#define MVX_DRIVER_REQUEST "GetIOCaps"
#define MVX_CAPS_NAME "Name"
#define MVX_CAPS_OTHER_OUTPUTS "OtherOutputs"
#define MVX_CAPS_SIZE "Size"

#endif
