/*
 * The array and call services as the module sees them.
 *
 * This is the one place that knows which host the module is built for:
 *  - the embedded host (default): host/embedded/mex_api.h;
 *  - GNU Octave (MERVAXO_HOST_OCTAVE defined): Octave's own <mex.h>.
 * Everything that differs between the two (the integer type of dimensions,
 * the text unit) is named here, so frame/ and block/ build unchanged.
 *
 * The module reaches these through host/contract.h, which lists what it
 * uses of them.
 */
#ifndef MERVAXO_HOST_SERVICES_H
#define MERVAXO_HOST_SERVICES_H

#include <stddef.h>
#include <stdint.h>

#if defined(MERVAXO_HOST_OCTAVE)
#include <mex.h>
#else
#include "host/embedded/mex_api.h"
#endif

/* The element type of a dimension list as the host hands it out. */
typedef mwSize mvxDim;

/* The module's one export, as a host finds it in the module file. */
typedef void (*mvxMexFunction)(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

#endif
