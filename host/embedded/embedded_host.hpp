// The embedded host's own side: what a program that hosts the module (the
// bench, tests, the fuzzer) uses to call into it and to watch what it does.
//
// The host keeps one state per process (like a MATLAB session). Every entry
// into the module goes through a call boundary: inside it, arrays created and
// memory allocated belong to the current call; mexErrMsgTxt and a failing host
// function end the call; at its end, call memory is released and the audit
// records what the module left behind.
//
// The host is single-threaded: the module, host functions and the hosting
// program must all call it from one thread. Outside every call, where there
// is no call to end, mexErrMsgTxt, fail() and a failed allocation raise
// std::runtime_error in the hosting program instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/services.h"

// The library is built with hidden visibility; this API is exported.
#pragma GCC visibility push(default)

namespace mervaxo::host {

// The module's entry, as a host finds it in the module file.
using MexFunction = mvxMexFunction;

// How a call into the module ended.
struct CallOutcome {
    bool endedByError = false;  // mexErrMsgTxt, a failing host function, out of memory
    std::string error;            // the text raised, when endedByError
};

// Calls f(nlhs, plhs, nrhs, prhs) inside a call boundary. Arrays the module
// stores in plhs[0 .. max(nlhs,1)-1] are handed back to the caller of call()
// (who then owns them) when the call ends normally; on an error they are
// released. plhs must have room for max(nlhs, 1) entries when nlhs >= 0; for
// a negative nlhs (a method call) the slots are the caller's and untouched.
CallOutcome callMexFunction(MexFunction f, int nlhs, mxArray *plhs[], int nrhs,
                            const mxArray *prhs[]);

// A general boundary for code that stands in for the module (tests that call
// block methods directly): runs body as one call into the module.
CallOutcome callInModule(const std::function<void()> &body);

// Host functions reachable by name through mexCallMATLAB. A host function
// receives its inputs (owned by the caller) and fills nOut results, which it
// creates; it fails with fail(), which ends the module's call with the text.
using HostFunction = std::function<void(int nOut, mxArray *out[], int nIn, mxArray *in[])>;
void registerFunction(const std::string &name, HostFunction fn);
void unregisterFunction(const std::string &name);
[[noreturn]] void fail(const std::string &message);

// ---- the audit -------------------------------------------------------------

// One breach of the host's rules, with what and where.
struct AuditEvent {
    std::string rule;     // one of host/audit_rules.hpp's names
    std::string detail;   // e.g. "mxFree(0x...) of a pointer the host did not give out"
    std::string call;     // label of the call in which it happened (see setCallLabel)
};

struct Audit {
    std::size_t arraysLeaked = 0;          // module-created arrays neither destroyed nor handed back
    std::size_t hostArraysDestroyed = 0;  // host-owned arrays the module tried to destroy
    std::size_t badFrees = 0;              // mxFree of memory not given out (or freed twice)
    std::size_t persistentOutstanding = 0; // persistent blocks not yet freed (live figure)
    std::vector<AuditEvent> events;
};

Audit audit();       // current figures; persistentOutstanding is computed now
void resetAudit();   // clears counters and events (not live memory)
void setCallLabel(std::string_view label);  // names the calls that follow in events

// ---- host-owned arrays -----------------------------------------------------

// Arrays created outside any call boundary belong to the host. A host frees
// them with mxDestroyArray outside a call (never counted as a breach).

// ---- memory and allocation failure ----------------------------------------

// Counts every allocation the host makes on the module's behalf inside a call
// (mxCalloc, mxMalloc, every array creation). failAllocation(k) makes the k-th
// such allocation from now on (1-based) fail: the host ends the call with
// "Out of memory" as a host that cannot allocate does. 0 disables.
void failAllocation(std::uint64_t k);
std::uint64_t allocationCount();   // allocations inside calls since process start

// Live persistent blocks (mexMakeMemoryPersistent and not yet freed).
std::size_t persistentBlocks();
// Releases every persistent block (a host does so when it unloads the module),
// and every array made persistent with mexMakeArrayPersistent.
void releasePersistent();

// ---- further host-side views -----------------------------------------------

// Arrays alive now, fields included: host-owned, persistent, and those held
// by calls in progress.
std::size_t liveArrays();
// Blocks from mxCalloc/mxMalloc alive now, persistent or not.
std::size_t liveBlocks();
// Bytes from p to the end of the live block from mxCalloc/mxMalloc that p
// lies in; none when p is in no live block.
std::optional<std::size_t> blockBytesFrom(const void *p);

// A function handle (class function_handle, 1-by-1, no data) naming its
// function as written ("@sin"); the platform's MEX interface has no call
// that makes one. Made outside every call, it belongs to the host.
mxArray *makeFunctionHandle(const std::string &function);
// The function a handle names; "" for any other array.
std::string functionHandleText(const mxArray *a);

// The name mexFunctionName reports; "mervaxo" unless set.
void setFunctionName(const std::string &name);

}  // namespace mervaxo::host

#pragma GCC visibility pop
