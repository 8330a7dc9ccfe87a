/*
 * The sizes record: 38 consecutive 32-bit words at the positions of
 * host/protocol.h, the one part of the block record whose layout is fixed.
 * Every layout of the embedded host's record takes it from here
 * (host/record_members.h, and the other layout the tests build with).
 */
#ifndef MERVAXO_HOST_SIZES_RECORD_H
#define MERVAXO_HOST_SIZES_RECORD_H

#include <stddef.h>
#include <stdint.h>

#include "host/protocol.h"

typedef struct {
    int32_t unused0[2];         /* 0, 1 */
    int32_t numOutputPorts;     /* 2 */
    int32_t numInputPorts;      /* 3 */
    int32_t hostArg;            /* 4: set by the host before a method call */
    int32_t unused5;            /* 5 */
    int32_t numSampleTimes;     /* 6 */
    int32_t numSFcnParams;      /* 7: dialog parameters the block expects */
    int32_t numRWork;           /* 8 */
    int32_t numIWork;           /* 9 */
    int32_t numPWork;           /* 10 */
    int32_t unused11[4];        /* 11 to 14 */
    uint32_t checksums[4];      /* 15 to 18 */
    int32_t simStructVer;       /* 19: version word */
    int32_t unused20[3];        /* 20 to 22 */
    uint32_t options;           /* 23 */
    int32_t unused24[7];        /* 24 to 30 */
    int32_t flags;              /* 31 */
    int32_t unused32[6];        /* 32 to 37 */
} ssSizesRec;

static_assert(sizeof(ssSizesRec) == SS_SIZES_COUNT * 4, "sizes record is 38 words");
static_assert(offsetof(ssSizesRec, hostArg) == SS_SIZES_HOST_ARG * 4, "host argument word");
static_assert(offsetof(ssSizesRec, checksums) == SS_SIZES_CHECKSUM0 * 4, "checksum words");
static_assert(offsetof(ssSizesRec, simStructVer) == SS_SIZES_VERSION * 4, "version word");
static_assert(offsetof(ssSizesRec, options) == SS_SIZES_OPTIONS * 4, "options word");
static_assert(offsetof(ssSizesRec, flags) == SS_SIZES_FLAGS * 4, "flags word");

#endif
