// The fuzzer's host: the array and call services of host/embedded/mex_api.h
// implemented for speed and for hostility, linked into the fuzz binaries in
// place of the embedded host.
//
// What it does that the embedded host does not:
//  - it makes arrays that declare any dimensions without holding the data
//    they declare (element counts near and beyond 2^31): their data is one
//    shared read-only region of zeros, long enough for every read a module
//    may make without allocating in proportion (see kBackedElements), and
//    fenced by inaccessible pages;
//  - it makes cell and function-handle arrays (no data a module may read);
//  - it refuses, with "Out of memory", any block or array the module asks
//    for beyond kMaxBlockBytes, so that no module loop runs over a count the
//    host does not back with memory;
//  - each array is one allocation (header, dimension list, field slots and
//    data together), released at once when destroyed, so that
//    AddressSanitizer reports any later read of it, its dimension list
//    included;
//  - it keeps no per-call strings and no node-based containers: a call costs
//    a few table lookups.
//
// It enforces the same rules as the embedded host's audit (the rule names
// are those of tests/support/host_rules.hpp): a broken rule is reported at
// once to the breach handler, which the fuzz target makes fatal.
//
// Single-threaded, one state per process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/embedded/mex_api.h"

namespace mervaxo::fuzzhost {

// The module's entry.
using ModuleFunction = void (*)(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

// How a call into the module ended.
struct Outcome {
    bool ended = false;  // mexErrMsgTxt, a failing host function, out of memory
    const char *error = "";  // the text raised (host storage, valid to the next call)
};

// Calls f inside a call boundary, as callMexFunction of the embedded host
// does: arrays stored in plhs[0 .. max(nlhs, 1) - 1] (64 at most) are handed
// back (the caller then owns them) when the call ends normally and released
// when it ends by an error; for a negative nlhs the slots are left alone.
// A call ends by an error with a long jump out of the module (mexErrMsgTxt
// and a failing host function do not return), so the module must hold no
// object with a destructor across a host call: it holds plain records only.
Outcome callModule(ModuleFunction f, int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

// The one host function a module may call by name (lumbrec). It runs in a
// host frame: arrays it creates are its own until it returns them.
using HostFunction = void (*)(void *context, int nOut, mxArray *out[], int nIn, mxArray *in[]);
void setHostFunction(const char *name, HostFunction f, void *context);
// Ends the module's call with the message (from a host function).
[[noreturn]] void fail(const char *message);

// A broken rule: rule is one of host/audit_rules.hpp's names.
using BreachHandler = void (*)(const char *rule, const std::string &detail);
void setBreachHandler(BreachHandler handler);
// Names the call in progress in breach reports.
void setLabel(const char *label);

// The k-th allocation (array or block) made inside the next calls, counted
// from now, ends its call with "Out of memory"; 0 disables.
void failAllocation(std::uint64_t k);
bool allocationFailurePending();
// True when the last call ended because the module asked for more than the
// host gives (kMaxBlockBytes) or for an array whose size overflows.
bool lastCallRefusedSize();

// Largest block (mxCalloc) or array payload the host gives a module.
inline constexpr std::size_t kMaxBlockBytes = std::size_t{1} << 18;
// Elements of the shared region behind arrays that declare more than they
// hold: every element of any class up to 8 bytes. A module that allocates
// no more than kMaxBlockBytes can size no loop of 4-byte or larger entries
// beyond it.
inline constexpr std::size_t kBackedElements = kMaxBlockBytes / 4;

// Arrays the host makes itself (outside every call: the host's own; inside
// a host function: that function's). Besides the mx functions:
// an array of a numeric, logical or char class that declares dims and
// holds no data of its own (its data is the shared region of zeros);
mxArray *makeDeclared(mxClassID cls, bool complex, std::size_t ndim, const mwSize *dims);
// a cell array (its elements are empty: no module service reaches them) and
// a 1-by-1 function handle.
mxArray *makeCell(std::size_t ndim, const mwSize *dims);
mxArray *makeFunctionHandle();
// An m-by-n sparse double (complex or not) or logical array with room for
// nzmax nonzeros; the caller fills its data, mxGetIr and mxGetJc.
mxArray *makeSparse(mxClassID cls, bool complex, mwSize m, mwSize n, std::size_t nzmax);
// True for an array made by makeDeclared (or a copy of one).
bool isDeclared(const mxArray *a);

// Memory for the host's own records that a module writes into (port
// records, output signals): zeroed, poisoned beyond `bytes` and once
// released, as arrays and blocks are. Not a block of the module's.
void *hostMemory(std::size_t bytes);
void releaseHostMemory(void *p, std::size_t bytes);

// ---- views for the checks ----------------------------------------------------

std::size_t liveArrays();
std::size_t liveBlocks();
std::size_t persistentBlocks();
// Bytes of the live block that starts at p; 0 when p starts none.
std::size_t blockBytes(const void *p);
// True when [p, p + bytes) lies in a persistent block.
bool inPersistentBlock(const void *p, std::size_t bytes);
// True when [p, p + bytes) lies in the data of a live array or in a live
// block, or in the shared region of declared arrays.
bool isHostMemory(const void *p, std::size_t bytes);
// Releases every persistent block and array (the host unloads the module).
void releasePersistent();
// Forgets the blocks and arrays released so far (kept to tell a second
// release from a stray pointer).
void forgetReleased();

}  // namespace mervaxo::fuzzhost
