// The rules of the host that a module can break, by the names its audit
// gives them (an audit event's rule, a breach in a trace).
#pragma once

namespace mervaxo::host::rules {

// An array the module made, neither destroyed nor handed back by the end of
// its call.
inline constexpr const char *kArrayLeaked = "array-leaked";
// mxDestroyArray of an array the host owns.
inline constexpr const char *kHostArrayDestroyed = "host-array-destroyed";
// mxFree of a pointer the host did not give out.
inline constexpr const char *kBadFree = "bad-free";
// mxFree of a block released already.
inline constexpr const char *kDoubleFree = "double-free";
// Persistent memory still held when the host unloads the module (or, for
// the bench, after the block was terminated).
inline constexpr const char *kPersistentOutstanding = "persistent-outstanding";
// An array function given something that is not a live array, or an array
// the caller may not change.
inline constexpr const char *kBadArray = "bad-array";
// mexMakeMemoryPersistent of a pointer that is not a live block.
inline constexpr const char *kBadPointer = "bad-pointer";
// A use of the host outside what it offers (the fuzz host's: a call ended
// outside every call, more results asked for than it hands back).
inline constexpr const char *kHostMisuse = "host-misuse";

}  // namespace mervaxo::host::rules
