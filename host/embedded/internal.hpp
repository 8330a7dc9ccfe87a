// Inner workings of the embedded host, shared by its source files only.
//
// The host keeps all of its state in one HostState (state.cpp). It is
// single-threaded: the module, the host functions and the program that hosts
// them must all call in from one thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/audit_rules.hpp"
#include "host/address_table.hpp"
#include "host/embedded/embedded_host.hpp"
#include "host/embedded/mex_api.h"
#include "host/embedded/field_names.hpp"
#include "host/embedded/slab.hpp"
#include "host/short_list.hpp"

// Who holds a root array or a memory block: the host (outside every call),
// one call in progress (its depth on the call stack, from 1) or no call at all
// (persistent). A field has no holder of its own: its structure holds it.
namespace mervaxo::host::detail {
namespace rules = mervaxo::host::rules;  // the audit's names for the host's rules

using Holder = std::uint32_t;
inline constexpr Holder kHostHolder = 0;
inline constexpr Holder kPersistentHolder = static_cast<Holder>(-1);

// Under AddressSanitizer, which watches the bounds and the life of what the
// allocator hands out, every array record and every array's data is an
// allocation of its own; otherwise records come from the host's slabs,
// small data lies in its record and data a little larger in a slab of its
// size (SmallData).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAllocationsWatched = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAllocationsWatched = true;
#else
inline constexpr bool kAllocationsWatched = false;
#endif
#else
inline constexpr bool kAllocationsWatched = false;
#endif

// An array's data of at most kDataInPlace bytes (both parts, when complex)
// lies in its record, with no allocation of its own.
inline constexpr std::size_t kDataInPlace = kAllocationsWatched ? 0 : 8;

// An array's data part (real or imaginary) of more than kDataInPlace and at
// most kSmallDataBytes bytes comes from one of the host's slabs: a text of a
// few dozen characters, a short vector. Slab k (from 1) holds parts of up to
// 8 << k bytes; 0 is none, the data then in place or its own allocation.
inline constexpr std::size_t kSmallDataBytes = kAllocationsWatched ? 0 : 64;
inline constexpr unsigned smallDataSlab(std::size_t bytes)
{
    if (bytes <= kDataInPlace || bytes > kSmallDataBytes)
        return 0;
    unsigned k = 1;
    while ((std::size_t{8} << k) < bytes)
        ++k;
    return k;
}

class SmallData {
public:
    // A zeroed part from slab k (1 to 3); throws std::bad_alloc.
    void *take(unsigned k)
    {
        void *p = k == 1 ? s16_.take() : k == 2 ? s32_.take() : s64_.take();
        std::memset(p, 0, std::size_t{8} << k);
        return p;
    }
    // Gives back a part from slab k; null is ignored.
    void give(unsigned k, void *p) noexcept
    {
        if (k == 1)
            s16_.give(p);
        else if (k == 2)
            s32_.give(p);
        else
            s64_.give(p);
    }

private:
    Slab<16, 8> s16_;
    Slab<32, 8> s32_;
    Slab<64, 8> s64_;
};
static_assert(kSmallDataBytes == 0 || kSmallDataBytes == 64, "SmallData has slabs 1 to 3");
}  // namespace mervaxo::host::detail

namespace mervaxo::host::detail {

// An array's dimension list: two entries, as nearly every array has, in the
// array's record itself; a longer list in an allocation of its own.
using Dims = ShortList<mwSize, 2>;
// A structure's field values or a cell's elements: a structure of one
// element and up to two fields, as most are, holds them in its record.
using Children = ShortList<mxArray_tag *, 2>;

}  // namespace mervaxo::host::detail

struct mxArray_tag {
    // Records come from the host's slab (see kAllocationsWatched).
    static void *operator new(std::size_t bytes);
    static void operator delete(void *p) noexcept;

    mxArray_tag() = default;
    mxArray_tag(const mxArray_tag &) = delete;
    mxArray_tag &operator=(const mxArray_tag &) = delete;
    ~mxArray_tag();

    mxClassID cls : 8 = mxDOUBLE_CLASS;
    bool complex : 1 = false;
    bool sparse : 1 = false;      // a sparse array (see CompoundData::nzmax)
    bool result : 1 = false;      // handed back by the call that holds it, as it ends
    std::uint8_t dataSlab = 0;    // the small-data slab the data parts come from, or 0
    // Who holds the array, when it is a root (parent null).
    mervaxo::host::detail::Holder holder = mervaxo::host::detail::kHostHolder;
    mervaxo::host::detail::Dims dims;  // at least two, no trailing singletons beyond two
    std::size_t count = 0;        // number of elements
    void *real = nullptr;         // count * element size bytes; null when count is 0
    void *imag = nullptr;         // same, complex numeric arrays only
    // What only sparse arrays, structures, cells and function handles hold,
    // apart: a plain numeric or char array, the common kind, carries none of
    // it and allocates nothing for it.
    struct CompoundData {
        static void *operator new(std::size_t bytes);
        static void operator delete(void *p) noexcept;

        // Sparse arrays (double or logical, two dimensions): real and imag
        // hold nzmax elements, the nonzeros in column order; ir their row
        // indices and jc, columns() + 1 entries, where each column's
        // nonzeros start.
        std::size_t nzmax = 0;
        std::vector<mwIndex> ir;
        std::vector<mwIndex> jc;
        // Structures: field names, and count * names.size() values,
        // element-major.
        mervaxo::host::detail::FieldNames names;
        // Cells: count values, one per element, held like a structure's fields.
        mervaxo::host::detail::Children values;
        // Function handles (1-by-1, no data): the function as written ("@sin").
        std::string function;
    };
    std::unique_ptr<CompoundData> compound;
    // The compound data, made when first written.
    CompoundData &compoundData()
    {
        if (!compound)
            compound = std::make_unique<CompoundData>();
        return *compound;
    }
    // The compound data to read; empty when the array has none.
    const CompoundData &compoundData() const
    {
        static const CompoundData none{};
        return compound ? *compound : none;
    }
    // The product of dims[1..] (no more than count when dims[0] is not 0:
    // the product was checked when the array was made).
    std::size_t columns() const
    {
        if (dims.size() == 2)
            return dims[1];
        std::size_t n = 1;
        for (std::size_t i = 1; i < dims.size(); ++i)
            n *= dims[i];
        return n;
    }
    // The nonzeros a sparse array has room for; 0 for any other array.
    std::size_t nzmax() const { return compound ? compound->nzmax : 0; }
    mxArray_tag *parent = nullptr;  // the structure that holds this array as a field
    std::uint64_t serial = 0;       // creation order, for reports
    // The data (real, then imag) when it is this small: real points here.
    alignas(8) unsigned char inPlace[8] = {};
};

namespace mervaxo::host::detail {

// How the host ends a call: thrown by endCall, caught at the innermost module
// boundary. Deliberately not a std::exception, so that no handler in host
// functions or the module mistakes it for an ordinary failure.
struct CallError {
    std::string message;
};

enum class FrameKind { Module, Host };

// One call in progress. Module frames are call boundaries (callMexFunction,
// callInModule); host frames run a host function for mexCallMATLAB.
struct Frame {
    FrameKind kind = FrameKind::Module;
    AddressSet arrays;  // root arrays it holds
    AddressSet blocks;  // non-persistent memory it holds
};

// The calls in progress, innermost last. A frame and its tables stay at
// their depth when the call ends, empty, so that calls made one after
// another allocate nothing for them; a table that one call grew large is
// let go at its end.
class CallStack {
public:
    std::size_t size() const { return depth_; }
    bool empty() const { return depth_ == 0; }
    Frame &operator[](std::size_t i) { return *frames_[i]; }
    const Frame &operator[](std::size_t i) const { return *frames_[i]; }
    Frame &back() { return *frames_[depth_ - 1]; }
    // A new innermost frame; throws std::bad_alloc.
    void push(FrameKind kind);
    // Ends the innermost frame, whose tables are empty by now.
    void pop() noexcept;

private:
    std::vector<std::unique_ptr<Frame>> frames_;
    std::size_t depth_ = 0;
};

struct Block {
    std::size_t bytes = 0;
    Holder holder = kHostHolder;
    std::string label;  // call that made it persistent
};

struct HostState {
    // Every live array, fields included: a flat table, so that an array
    // costs a slot rather than a node of its own (a model holds many).
    AddressSet live;
    // Every live block from mxCalloc/mxMalloc, by address: ordered, so that
    // the block an address lies in is found without a walk through all of
    // them (a model of many blocks holds many).
    std::map<void *, Block> blocks;
    AddressSet freed;  // addresses of blocks released since given out
    CallStack frames;
    // Room for what one frame holds, taken before the frame holds it, so
    // that ending a frame (which must not fail) allocates nothing.
    std::vector<mxArray *> endingArrays;
    std::vector<void *> endingBlocks;
    // Shared, so that a call holds its function (which may unregister
    // itself) without a copy of it.
    std::unordered_map<std::string, std::shared_ptr<const HostFunction>> functions;
    std::string label;
    std::string functionName = "mervaxo";
    std::uint64_t serial = 0;        // arrays created so far
    std::uint64_t allocations = 0;
    std::uint64_t failAt = 0;  // allocation number that fails; 0: none
    Audit audit;
    Slab<sizeof(mxArray), alignof(mxArray)> records;  // array records
    Slab<sizeof(mxArray::CompoundData), alignof(mxArray::CompoundData)> compoundRecords;
    SmallData smallData;
};

// The host's state: made on first use and never destroyed, as the host must
// serve whoever calls last at process exit (static destructors of the
// hosting program), and what it still holds then stays reachable rather than
// leaked. Read through a plain pointer, as every host function does first.
extern constinit HostState *theHost;
HostState &makeState();
inline HostState &state() { return theHost != nullptr ? *theHost : makeState(); }

// Ends the current call with message. Inside any call it throws CallError,
// which the innermost module boundary reports (mexCallMATLAB turns it into
// std::runtime_error when no module call encloses it); outside every call it
// raises std::runtime_error for the host program.
[[noreturn]] void endCall(const std::string &message);

// True when a module call (a call boundary) is in progress.
bool insideModule();

// Records a breach of the host's rules under the current call label.
void record(std::string rule, std::string detail);

// Counts an allocation made inside a call, ending the call when it is the
// one set to fail.
void countAllocation();

// Largest block or array payload the host hands out, in bytes.
inline constexpr std::size_t kMaxBytes = std::size_t{1} << 40;

// Zero-filled storage of bytes (at least one) or the end of the call with
// "Out of memory". Not counted: callers count their allocation once.
void *allocateZeroed(std::size_t bytes);
// An array's data part of bytes (at least one), zeroed: from the small-data
// slab `slab` (see smallDataSlab), or allocateZeroed's when it is 0. Not
// counted, as allocateZeroed.
void *allocateData(std::size_t bytes, unsigned slab);

// Arrays recently made or found live, by address, so that the queries a
// module makes again and again on the same arrays (and on those it has just
// made) are answered without the registry of live arrays. A slot holds a
// live array or, when empty, an address that belongs to another slot, so
// that no pointer (null included) matches an empty slot. Registering an
// array and finding it in the registry fill slots; release() empties a slot
// before its array goes.
inline constexpr unsigned kLiveCacheBits = 4;
inline constexpr std::size_t kLiveCacheSlots = std::size_t{1} << kLiveCacheBits;
extern std::array<std::uintptr_t, kLiveCacheSlots> liveCache;
// The top bits of the address times the golden ratio (Fibonacci hashing),
// which every bit of the address reaches: arrays laid out at any regular
// stride (records of one size, one after the other) spread over all slots.
inline constexpr std::size_t liveCacheSlot(std::uintptr_t address)
{
    return static_cast<std::size_t>((static_cast<std::uint64_t>(address) * 0x9E3779B97F4A7C15ull) >>
                                    (64 - kLiveCacheBits));
}
// The first multiple of 16 that belongs to another slot.
inline constexpr std::uintptr_t liveCacheEmpty(std::size_t slot)
{
    std::uintptr_t address = 16;
    while (liveCacheSlot(address) == slot)
        address += 16;
    return address;
}

// Remembers live array a in its slot.
inline void cacheLive(const mxArray *a)
{
    const auto address = reinterpret_cast<std::uintptr_t>(a);
    liveCache[liveCacheSlot(address)] = address;
}

// True when a is in the cache, and so live; false says nothing.
inline bool cachedLive(const mxArray *a)
{
    const auto address = reinterpret_cast<std::uintptr_t>(a);
    return liveCache[liveCacheSlot(address)] == address;
}

// checkArray without the cache: asks the registry (and fills the cache).
bool checkArrayInRegistry(const mxArray *a, const char *operation);

// True for a live array; otherwise records "bad-array" naming the operation.
inline bool checkArray(const mxArray *a, const char *operation)
{
    return cachedLive(a) || checkArrayInRegistry(a, operation);
}

// The holder that new arrays and blocks get now: the innermost call, or the host.
Holder currentHolder();
Frame *frameOf(Holder h);

// A new m-by-n sparse array (double or logical) with room for nzmax
// nonzeros (at least one), none stored; counts one allocation.
std::unique_ptr<mxArray> makeSparse(mxClassID cls, bool complex, mwSize m, mwSize n,
                                    std::size_t nzmax);
// Registers a new root array with the current holder.
void adopt(mxArray *a);
// Registers a new array as a field of parent (the caller stores it).
void attach(mxArray *a, mxArray *parent);
// Stores value in *target, a field or cell slot of container (value null
// empties it): the earlier value goes; value becomes the container's. A
// container or value the running code may not change or give away is left
// as it is, recorded as "bad-array" under the call as written: `operation`
// with container, element `index`, the field's name (`field`, none for a
// cell) and value, the text made only for such a record.
void storeChild(mxArray *container, mxArray **target, mxArray *value, const char *operation,
                std::size_t index, const char *field);
// The outermost structure holding a (a itself for a root array).
const mxArray *rootOf(const mxArray *a);
// True when the code running now may destroy root array a or give it away:
// outside every call, any; in a call, those the call holds or persistent
// ones, and host-owned ones from a host function.
bool mayDispose(const mxArray *a);
// Moves a root array to holder h.
void moveTo(mxArray *a, Holder h);
// Releases an array and its fields now, with no checks.
void release(mxArray *a) noexcept;
// Releases a block now, with no checks.
void releaseBlock(void *p) noexcept;

// Ends the frame at the top of the stack. With keepResults, the arrays
// marked `result` move to the enclosing holder (which has room for them:
// see makeRoomForResults); everything else it holds is released, its arrays
// reported as leaked first when countLeaks.
void popFrame(bool countLeaks, bool keepResults) noexcept;
// Makes room in the holder enclosing the innermost frame for n arrays it
// hands back; throws std::bad_alloc.
void makeRoomForResults(std::size_t n);
// Adds block p to frame f; throws std::bad_alloc, f unchanged then.
void holdBlock(Frame &f, void *p);

std::string describe(const mxArray *a);
std::string pointerText(const void *p);

// Making arrays (the classes: host/embedded/classes.hpp).
// The dimensions as the host keeps them: at least two, trailing singletons
// beyond the second dropped; fewer than two given are filled with 1.
Dims shape(mwSize ndim, const mwSize *dims, const char *operation);
// A new array, not yet registered, with zeroed data (and nfields empty fields
// per element for a structure); counts one allocation. Ends the call with
// "Out of memory" when the sizes overflow or exceed what the host hands out.
std::unique_ptr<mxArray> makeArray(mxClassID cls, bool complex, Dims dims, std::size_t nfields);
// A new m-by-n sparse array (double or logical) with room for nzmax
// nonzeros (at least one), none stored; counts one allocation.
std::unique_ptr<mxArray> makeSparse(mxClassID cls, bool complex, mwSize m, mwSize n,
                                    std::size_t nzmax);
// Registers a new root array with the current holder.
mxArray *registered(std::unique_ptr<mxArray> a);

// Text conversions.
// utf8 as UTF-16 units, written to out (room for as many units as utf8 has
// bytes) unless it is null; returns how many units there are.
std::size_t utf8ToUtf16(std::string_view utf8, mxChar *out);
std::string utf16ToUtf8(const mxChar *units, std::size_t count);

}  // namespace mervaxo::host::detail
