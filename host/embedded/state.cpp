// The host's state, the call stack and the audit.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <utility>

#include "host/embedded/internal.hpp"

void *mxArray_tag::operator new(std::size_t bytes)
{
    if constexpr (mervaxo::host::detail::kAllocationsWatched)
        return ::operator new(bytes);
    return mervaxo::host::detail::state().records.take();
}

void mxArray_tag::operator delete(void *p) noexcept
{
    if constexpr (mervaxo::host::detail::kAllocationsWatched)
        ::operator delete(p);
    else
        mervaxo::host::detail::state().records.give(p);
}

mxArray_tag::~mxArray_tag()
{
    if (real == inPlace)
        return;
    if (dataSlab != 0) {
        mervaxo::host::detail::SmallData &slabs = mervaxo::host::detail::state().smallData;
        slabs.give(dataSlab, real);
        slabs.give(dataSlab, imag);
    } else {
        std::free(real);
        std::free(imag);
    }
}

void *mxArray_tag::CompoundData::operator new(std::size_t bytes)
{
    if constexpr (mervaxo::host::detail::kAllocationsWatched)
        return ::operator new(bytes);
    return mervaxo::host::detail::state().compoundRecords.take();
}

void mxArray_tag::CompoundData::operator delete(void *p) noexcept
{
    if constexpr (mervaxo::host::detail::kAllocationsWatched)
        ::operator delete(p);
    else
        mervaxo::host::detail::state().compoundRecords.give(p);
}

namespace mervaxo::host {

namespace detail {

constinit HostState *theHost = nullptr;

HostState &makeState()
{
    static HostState *const made = new HostState;
    theHost = made;
    return *made;
}

namespace {
// A frame's table beyond this many slots is let go when its call ends.
constexpr std::size_t kFrameTableKept = 1024;
}  // namespace

void CallStack::push(FrameKind kind)
{
    if (depth_ == frames_.size())
        frames_.push_back(std::make_unique<Frame>());
    frames_[depth_]->kind = kind;
    ++depth_;
}

void CallStack::pop() noexcept
{
    Frame &f = back();
    if (f.arrays.capacity() > kFrameTableKept)
        f.arrays.reset();
    if (f.blocks.capacity() > kFrameTableKept)
        f.blocks.reset();
    --depth_;
}

bool insideModule()
{
    const CallStack &frames = state().frames;
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (frames[i].kind == FrameKind::Module)
            return true;
    return false;
}

void endCall(const std::string &message)
{
    if (!state().frames.empty())
        throw CallError{message};
    throw std::runtime_error(message);
}

void record(std::string rule, std::string detail)
{
    HostState &st = state();
    st.audit.events.push_back(AuditEvent{std::move(rule), std::move(detail), st.label});
}

void countAllocation()
{
    if (state().frames.empty())
        return;
    ++state().allocations;
    if (state().failAt != 0 && state().allocations == state().failAt) {
        state().failAt = 0;
        endCall("Out of memory");
    }
}

void *allocateZeroed(std::size_t bytes)
{
    if (bytes > kMaxBytes)
        endCall("Out of memory");
    void *p = std::calloc(bytes == 0 ? 1 : bytes, 1);
    if (p == nullptr)
        endCall("Out of memory");
    // The address is in use again: no longer a freed block.
    state().freed.erase(reinterpret_cast<std::uintptr_t>(p));
    return p;
}

void *allocateData(std::size_t bytes, unsigned slab)
{
    if (slab == 0)
        return allocateZeroed(bytes);
    void *p = nullptr;
    try {
        p = state().smallData.take(slab);
    } catch (const std::bad_alloc &) {
        endCall("Out of memory");
    }
    // As for allocateZeroed: the address is no longer a freed block's.
    state().freed.erase(reinterpret_cast<std::uintptr_t>(p));
    return p;
}

std::string pointerText(const void *p)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

std::string describe(const mxArray *a)
{
    std::string text = a->complex ? "complex " : "";
    text += mxGetClassName(a);
    text += ' ';
    for (std::size_t i = 0; i < a->dims.size(); ++i) {
        if (i > 0)
            text += 'x';
        text += std::to_string(a->dims[i]);
    }
    return text + " array";
}

namespace {
constexpr std::array<std::uintptr_t, kLiveCacheSlots> emptyLiveCache()
{
    std::array<std::uintptr_t, kLiveCacheSlots> slots{};
    for (std::size_t i = 0; i < kLiveCacheSlots; ++i)
        slots[i] = liveCacheEmpty(i);
    return slots;
}
static_assert([] {
    for (std::size_t i = 0; i < kLiveCacheSlots; ++i)
        if (liveCacheEmpty(i) == 0 || liveCacheSlot(liveCacheEmpty(i)) == i)
            return false;
    return true;
}(), "an empty slot must match no pointer");
}  // namespace

constinit std::array<std::uintptr_t, kLiveCacheSlots> liveCache = emptyLiveCache();

bool checkArrayInRegistry(const mxArray *a, const char *operation)
{
    if (a != nullptr && state().live.contains(a)) {
        cacheLive(a);
        return true;
    }
    record(rules::kBadArray, std::string(operation) + "(" + pointerText(a) + "): " +
                            (a == nullptr ? "a null pointer" : "not a live array"));
    return false;
}

Holder currentHolder() { return static_cast<Holder>(state().frames.size()); }

Frame *frameOf(Holder h)
{
    if (h == kHostHolder || h == kPersistentHolder || h > state().frames.size())
        return nullptr;
    return &state().frames[h - 1];
}

namespace {

// Adds root array a to frame f; throws std::bad_alloc, f unchanged then.
void holdArray(Frame &f, mxArray *a)
{
    roomFor(state().endingArrays, f.arrays.size() + 1);
    f.arrays.insert(a);
}

}  // namespace

void holdBlock(Frame &f, void *p)
{
    roomFor(state().endingBlocks, f.blocks.size() + 1);
    f.blocks.insert(p);
}

void makeRoomForResults(std::size_t n)
{
    Frame *f = frameOf(static_cast<Holder>(state().frames.size() - 1));
    if (f == nullptr)
        return;
    f->arrays.reserve(n);
    roomFor(state().endingArrays, f->arrays.size() + n);
}

void adopt(mxArray *a)
{
    a->serial = ++state().serial;
    a->parent = nullptr;
    a->holder = currentHolder();
    state().live.insert(a);
    if (Frame *f = frameOf(a->holder))
        holdArray(*f, a);
    cacheLive(a);
}

void attach(mxArray *a, mxArray *parent)
{
    a->serial = ++state().serial;
    a->parent = parent;
    state().live.insert(a);
    cacheLive(a);
}

void moveTo(mxArray *a, Holder h)
{
    if (h == a->holder)
        return;
    if (Frame *f = frameOf(h))
        holdArray(*f, a);
    if (Frame *f = frameOf(a->holder))
        f->arrays.erase(a);
    a->holder = h;
}

const mxArray *rootOf(const mxArray *a)
{
    while (a->parent != nullptr)
        a = a->parent;
    return a;
}

bool mayDispose(const mxArray *a)
{
    if (state().frames.empty())
        return true;
    if (a->holder == currentHolder() || a->holder == kPersistentHolder)
        return true;
    return state().frames.back().kind == FrameKind::Host && a->holder == kHostHolder;
}

void release(mxArray *a) noexcept
{
    // Read through the const view: an array without compound data gets none
    // made here (an allocation, in a function that must not fail).
    for (mxArray *field : std::as_const(*a).compoundData().values)
        if (field != nullptr)
            release(field);
    state().live.erase(a);
    const auto address = reinterpret_cast<std::uintptr_t>(a);
    if (liveCache[liveCacheSlot(address)] == address)
        liveCache[liveCacheSlot(address)] = liveCacheEmpty(liveCacheSlot(address));
    if (a->parent == nullptr)
        if (Frame *f = frameOf(a->holder))
            f->arrays.erase(a);
    delete a;
}

void releaseBlock(void *p) noexcept
{
    auto it = state().blocks.find(p);
    if (it == state().blocks.end())
        return;
    if (Frame *f = frameOf(it->second.holder))
        f->blocks.erase(p);
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    state().blocks.erase(it);
    std::free(p);
    // Remembered to tell a second mxFree from a stray pointer; forgotten in
    // bulk now and then so that a long session does not grow without bound.
    if (state().freed.size() >= (std::size_t{1} << 20))
        state().freed.clear();
    try {
        state().freed.insert(address);
    } catch (const std::bad_alloc &) {
        // Not remembered: a second mxFree of it reads as a stray pointer.
    }
}

void popFrame(bool countLeaks, bool keepResults) noexcept
{
    HostState &st = state();
    Frame &frame = st.frames.back();
    const Holder enclosing = static_cast<Holder>(st.frames.size() - 1);

    // The lists have room for what the frame holds (see holdArray): filling
    // them allocates nothing.
    std::vector<mxArray *> &arrays = st.endingArrays;
    arrays.clear();
    frame.arrays.forEach(
        [&arrays](std::uintptr_t address) { arrays.push_back(reinterpret_cast<mxArray *>(address)); });
    std::sort(arrays.begin(), arrays.end(),
              [](const mxArray *x, const mxArray *y) { return x->serial < y->serial; });
    for (mxArray *a : arrays) {
        if (keepResults && a->result) {
            a->result = false;
            moveTo(a, enclosing);  // the enclosing holder has room for it
            continue;
        }
        if (countLeaks) {
            ++state().audit.arraysLeaked;
            record(rules::kArrayLeaked, describe(a) + " " + pointerText(a) +
                                       " created in the call was neither destroyed nor returned");
        }
        release(a);
    }
    arrays.clear();
    std::vector<void *> &blocks = st.endingBlocks;
    blocks.clear();
    frame.blocks.forEach(
        [&blocks](std::uintptr_t address) { blocks.push_back(reinterpret_cast<void *>(address)); });
    for (void *p : blocks)
        releaseBlock(p);
    blocks.clear();
    st.frames.pop();
}

}  // namespace detail

using namespace detail;

Audit audit()
{
    Audit result = state().audit;
    const Block *first = nullptr;
    for (const auto &[p, block] : state().blocks) {
        if (block.holder != kPersistentHolder)
            continue;
        ++result.persistentOutstanding;
        if (first == nullptr)
            first = &block;
    }
    if (first != nullptr)
        result.events.push_back(AuditEvent{
            rules::kPersistentOutstanding,
            std::to_string(result.persistentOutstanding) +
                " persistent block(s) not freed, one of " + std::to_string(first->bytes) +
                " bytes",
            first->label});
    return result;
}

void resetAudit() { state().audit = Audit{}; }

void setCallLabel(std::string_view label) { state().label.assign(label); }

void failAllocation(std::uint64_t k)
{
    state().failAt = k == 0 ? 0 : state().allocations + k;
}

std::uint64_t allocationCount() { return state().allocations; }

std::size_t persistentBlocks()
{
    const auto &blocks = state().blocks;
    return static_cast<std::size_t>(std::count_if(blocks.begin(), blocks.end(), [](const auto &b) {
        return b.second.holder == kPersistentHolder;
    }));
}

void releasePersistent()
{
    std::vector<void *> blocks;
    for (const auto &[p, block] : state().blocks)
        if (block.holder == kPersistentHolder)
            blocks.push_back(p);
    for (void *p : blocks)
        releaseBlock(p);

    std::vector<mxArray *> arrays;
    state().live.forEach([&arrays](std::uintptr_t address) {
        auto *a = reinterpret_cast<mxArray *>(address);
        if (a->parent == nullptr && a->holder == kPersistentHolder)
            arrays.push_back(a);
    });
    for (mxArray *a : arrays)
        release(a);
}

std::size_t liveArrays() { return state().live.size(); }

std::size_t liveBlocks() { return state().blocks.size(); }

std::optional<std::size_t> blockBytesFrom(const void *p)
{
    // The block with the greatest start at or below p is the only one p can
    // lie in: live blocks do not overlap.
    const auto &blocks = state().blocks;
    auto it = blocks.upper_bound(const_cast<void *>(p));
    if (it == blocks.begin())
        return std::nullopt;
    --it;
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    const auto b = reinterpret_cast<std::uintptr_t>(it->first);
    if (a - b < it->second.bytes)
        return it->second.bytes - (a - b);
    return std::nullopt;
}

}  // namespace mervaxo::host
