// The fuzzer's host: array and call services (see fuzz_host.hpp).
#include "fuzz/fuzz_host.hpp"

#include <sys/mman.h>

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "host/audit_rules.hpp"
#include "host/address_table.hpp"
#include "host/embedded/classes.hpp"
#include "host/utf8.hpp"

using mervaxo::fuzzhost::HostFunction;
namespace rules = mervaxo::host::rules;

struct mxArray_tag {
    std::uint32_t magic;
    mxClassID cls;
    bool complex;
    bool declared;     // data is the shared region, not held
    bool sparse;       // real/imag hold nzmax nonzeros; ir, jc their places
    std::uint32_t holder;
    std::size_t ndim;
    mwSize *dims;      // in this allocation
    std::size_t count; // elements
    std::size_t n;     // product of dims[1..]
    void *real;        // null when count is 0 or the class has no data
    void *imag;
    int nfields;
    char **names;      // nfields names, in this allocation
    mxArray **values;  // count * nfields slots, element-major, in this allocation
    mxArray *parent;   // the structure that holds this array as a field
    std::uint64_t serial;
    std::size_t bytes;  // of this allocation
    std::size_t nzmax;
    mwIndex *ir;       // nzmax row indices, in this allocation
    mwIndex *jc;       // n + 1 column starts, in this allocation
};

namespace mervaxo::fuzzhost {
namespace {

constexpr std::uint32_t kMagic = 0x6d787661;
constexpr std::uint32_t kHostHolder = 0;
constexpr std::uint32_t kPersistentHolder = 0xFFFFFFFFu;
constexpr std::size_t kMaxFrames = 8;
// No array declares more elements than this (the product of its dims).
constexpr std::size_t kMaxDeclared = std::size_t{1} << 52;

struct Block {
    std::size_t bytes;
    std::uint32_t holder;
};

struct Frame {
    bool host = false;
    std::vector<mxArray *> arrays;  // roots it holds, in creation order
    std::vector<void *> blocks;
};

// Addresses released lately, to tell a second release from a stray pointer.
class Released {
public:
    void add(const void *p)
    {
        ring_[next_++ % kSize] = p;
    }
    bool has(const void *p) const
    {
        for (const void *q : ring_)
            if (q == p && p != nullptr)
                return true;
        return false;
    }
    void clear()
    {
        for (auto &q : ring_)
            q = nullptr;
    }

private:
    static constexpr std::size_t kSize = 256;
    const void *ring_[kSize] = {};
    std::size_t next_ = 0;
};


// AddressSanitizer's poisoning, when its runtime is linked in (this file is
// built without its instrumentation; the replay build has no runtime).
extern "C" {
void __asan_poison_memory_region(void const volatile *addr, std::size_t size) __attribute__((weak));
void __asan_unpoison_memory_region(void const volatile *addr, std::size_t size)
    __attribute__((weak));
}

void poison(void *p, std::size_t bytes)
{
    if (__asan_poison_memory_region != nullptr && bytes != 0)
        __asan_poison_memory_region(p, bytes);
}

void unpoison(void *p, std::size_t bytes)
{
    if (__asan_unpoison_memory_region != nullptr && bytes != 0)
        __asan_unpoison_memory_region(p, bytes);
}

// Memory for arrays and blocks: chunks of a few sizes, each size with a queue
// of released chunks that are reused oldest first and only once many wait,
// so that a released chunk stays poisoned (AddressSanitizer reports any use
// of it) for a long while. A chunk in use is readable up to the size asked
// for and poisoned beyond it. Larger requests go to the system allocator.
class Pool {
public:
    void *get(std::size_t bytes)
    {
        const int c = sizeClass(bytes);
        if (c < 0)
            return std::calloc(1, bytes == 0 ? 1 : bytes);
        Queue &q = queues_[c];
        void *p = nullptr;
        if (q.size() > kQuarantine) {
            p = q.pop();
        } else {
            p = std::malloc(kSmallest << c);
            if (p == nullptr)
                return nullptr;
        }
        unpoison(p, bytes);
        std::memset(p, 0, bytes);
        poison(static_cast<char *>(p) + bytes, (kSmallest << c) - bytes);
        return p;
    }
    void put(void *p, std::size_t bytes)
    {
        const int c = sizeClass(bytes);
        if (c < 0) {
            std::free(p);
            return;
        }
        poison(p, kSmallest << c);
        queues_[c].push(p);
    }

private:
    static constexpr std::size_t kSmallest = 64;
    static constexpr int kClasses = 14;  // 64 bytes to 512 KB
    static constexpr std::size_t kQuarantine = 128;
    static int sizeClass(std::size_t bytes)
    {
        int c = 0;
        while (c < kClasses && (kSmallest << c) < bytes)
            ++c;
        return c < kClasses ? c : -1;
    }
    // A ring of released chunks that grows as needed.
    class Queue {
    public:
        std::size_t size() const { return count_; }
        void push(void *p)
        {
            if (count_ == ring_.size()) {
                std::vector<void *> bigger(ring_.empty() ? 256 : ring_.size() * 2);
                for (std::size_t i = 0; i < count_; ++i)
                    bigger[i] = ring_[(head_ + i) % ring_.size()];
                ring_.swap(bigger);
                head_ = 0;
            }
            ring_[(head_ + count_++) % ring_.size()] = p;
        }
        void *pop()
        {
            void *p = ring_[head_];
            head_ = (head_ + 1) % ring_.size();
            --count_;
            return p;
        }

    private:
        std::vector<void *> ring_;
        std::size_t head_ = 0, count_ = 0;
    };
    Queue queues_[kClasses];
};

struct State {
    host::detail::AddressSet arrays;  // every live array, fields included
    host::detail::AddressTable<Block> blocks;
    Released releasedArrays, releasedBlocks;
    Frame frames[kMaxFrames];
    std::size_t depth = 0;
    std::uint64_t serial = 0;
    std::uint64_t allocations = 0;
    std::uint64_t failAt = 0;
    char message[1024] = "";
    const char *label = "";
    BreachHandler breach = nullptr;
    const char *functionName = nullptr;
    HostFunction function = nullptr;
    void *functionContext = nullptr;
    Pool pool;
    std::vector<void *> persistentBlocks;      // made persistent and not released
    std::vector<mxArray *> persistentArrays;
    const unsigned char *zeros = nullptr;  // the shared region
    bool refusedSize = false;
    // Where the innermost module call goes when it ends by an error. Every
    // frame between it and the end of a call (the module's, this host's) is
    // a plain one that holds nothing to undo, so the call ends with a long
    // jump rather than an exception, which would cost more than the call.
    std::jmp_buf *unwind = nullptr;
};

State *const state = new State;

inline State &st() { return *state; }

const unsigned char *sharedZeros()
{
    State &s = st();
    if (s.zeros == nullptr) {
        const std::size_t page = 4096;
        const std::size_t bytes = kBackedElements * 8;
        void *m = mmap(nullptr, bytes + 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED)
            std::abort();
        auto *base = static_cast<unsigned char *>(m) + page;
        if (mprotect(base, bytes, PROT_READ) != 0)
            std::abort();
        s.zeros = base;
    }
    return s.zeros;
}

void breach(const char *rule, const std::string &detail)
{
    std::string text = detail + " (in call " + (st().label[0] ? st().label : "<none>") + ")";
    if (st().breach != nullptr)
        st().breach(rule, text);
    std::fprintf(stderr, "fuzz host: %s: %s\n", rule, text.c_str());
    std::abort();
}

std::string pointerText(const void *p)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

[[noreturn]] void endCall(const char *message);

[[noreturn]] void refuseSize()
{
    st().refusedSize = true;
    endCall("Out of memory");
}

[[noreturn]] void endCall(const char *message)
{
    if (st().depth == 0)
        breach(rules::kHostMisuse, std::string("a call ended outside every call: ") + message);
    std::snprintf(st().message, sizeof st().message, "%s", message);
    std::longjmp(*st().unwind, 1);
}

void countAllocation()
{
    State &s = st();
    if (s.depth == 0)
        return;
    ++s.allocations;
    if (s.failAt != 0 && s.allocations == s.failAt) {
        s.failAt = 0;
        endCall("Out of memory");
    }
}

bool live(const mxArray *a) { return a != nullptr && st().arrays.contains(a); }

bool checkArray(const mxArray *a, const char *operation)
{
    if (live(a))
        return true;
    breach(rules::kBadArray, std::string(operation) + "(" + pointerText(a) + "): " +
                            (a == nullptr                       ? "a null pointer"
                             : st().releasedArrays.has(a)       ? "an array destroyed already"
                                                                : "not a live array"));
    return false;
}

Frame *frameOf(std::uint32_t holder)
{
    if (holder == kHostHolder || holder == kPersistentHolder || holder > st().depth)
        return nullptr;
    return &st().frames[holder - 1];
}

void forgetFromFrame(std::vector<mxArray *> &list, mxArray *a)
{
    for (std::size_t i = list.size(); i-- > 0;)
        if (list[i] == a) {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

void moveTo(mxArray *a, std::uint32_t holder)
{
    if (Frame *f = frameOf(a->holder))
        forgetFromFrame(f->arrays, a);
    if (a->holder == kPersistentHolder)
        forgetFromFrame(st().persistentArrays, a);
    a->holder = holder;
    if (Frame *f = frameOf(holder))
        f->arrays.push_back(a);
    if (holder == kPersistentHolder)
        st().persistentArrays.push_back(a);
}

using host::classElementSize;
using host::isNumericClass;

bool hasData(mxClassID c) { return isNumericClass(c) || c == mxLOGICAL_CLASS || c == mxCHAR_CLASS; }

std::size_t roundUp(std::size_t n) { return (n + 15) & ~std::size_t{15}; }

// A new array registered with the current holder. Fields get empty slots;
// data is zeroed, or the shared region for a declared array.
mxArray *makeArray(mxClassID cls, bool complex, std::size_t ndim, const mwSize *dims, int nfields,
                   const char *const *names, bool declared, std::size_t nzmax = 0)
{
    const bool sparse = nzmax != 0;
    countAllocation();
    // Trailing singletons beyond the second are dropped; fewer than two are filled with 1.
    std::size_t kept = ndim;
    while (kept > 2 && dims[kept - 1] == 1)
        --kept;
    const std::size_t nd = kept < 2 ? 2 : kept;
    mwSize shape[64];
    if (nd > 64)
        refuseSize();
    for (std::size_t i = 0; i < nd; ++i)
        shape[i] = i < kept ? dims[i] : 1;

    std::size_t n = 1;
    bool zero = false;
    for (std::size_t i = 1; i < nd; ++i)
        zero = zero || shape[i] == 0;
    bool overflow = false;
    if (zero)
        n = 0;
    else
        for (std::size_t i = 1; i < nd; ++i)
            overflow = overflow || __builtin_mul_overflow(n, shape[i], &n);
    std::size_t count = 0;
    overflow = overflow || __builtin_mul_overflow(shape[0], n, &count);
    if (overflow || count > kMaxDeclared)
        refuseSize();

    const std::size_t fields = cls == mxSTRUCT_CLASS ? static_cast<std::size_t>(nfields)
                                                     : cls == mxCELL_CLASS ? 1 : 0;
    std::size_t nameBytes = 0;
    for (std::size_t f = 0; cls == mxSTRUCT_CLASS && f < fields; ++f)
        nameBytes += std::strlen(names[f]) + 1;
    std::size_t slots = 0, dataBytes = 0;
    if (__builtin_mul_overflow(count, fields, &slots) ||
        (!declared && hasData(cls) &&
         __builtin_mul_overflow(sparse ? nzmax : count, classElementSize(cls), &dataBytes)))
        refuseSize();
    // A sparse array is two-dimensional; its column starts are held.
    const std::size_t columnStarts = sparse ? n + 1 : 0;
    if (sparse && (nd != 2 || columnStarts > kMaxBlockBytes / sizeof(mwIndex) ||
                   nzmax > kMaxBlockBytes / sizeof(mwIndex)))
        refuseSize();
    if (dataBytes * (complex ? 2 : 1) > kMaxBlockBytes * 64 ||
        slots > kMaxBlockBytes / sizeof(mxArray *) ||
        (st().depth != 0 && dataBytes * (complex ? 2 : 1) > kMaxBlockBytes))
        refuseSize();

    const std::size_t offDims = roundUp(sizeof(mxArray));
    const std::size_t offNames = offDims + roundUp(nd * sizeof(mwSize));
    const std::size_t offChars = offNames + roundUp(fields * sizeof(char *));
    const std::size_t offValues = offChars + roundUp(nameBytes);
    const std::size_t offReal = offValues + roundUp(slots * sizeof(mxArray *));
    const std::size_t offImag = offReal + roundUp(dataBytes);
    const std::size_t offIr = offImag + roundUp(complex ? dataBytes : 0);
    const std::size_t offJc = offIr + roundUp(nzmax * sizeof(mwIndex));
    const std::size_t total = offJc + columnStarts * sizeof(mwIndex);
    auto *raw = static_cast<unsigned char *>(st().pool.get(total));
    if (raw == nullptr)
        endCall("Out of memory");

    auto *a = reinterpret_cast<mxArray *>(raw);
    a->bytes = total;
    a->magic = kMagic;
    a->cls = cls;
    a->complex = complex;
    a->declared = declared;
    a->ndim = nd;
    a->dims = reinterpret_cast<mwSize *>(raw + offDims);
    std::memcpy(a->dims, shape, nd * sizeof(mwSize));
    a->count = count;
    a->n = n;
    a->nfields = static_cast<int>(cls == mxSTRUCT_CLASS ? fields : 0);
    a->names = reinterpret_cast<char **>(raw + offNames);
    char *chars = reinterpret_cast<char *>(raw + offChars);
    for (int f = 0; f < a->nfields; ++f) {
        const std::size_t len = std::strlen(names[f]) + 1;
        std::memcpy(chars, names[f], len);
        a->names[f] = chars;
        chars += len;
    }
    a->values = reinterpret_cast<mxArray **>(raw + offValues);
    a->sparse = sparse;
    a->nzmax = nzmax;
    if (sparse) {
        a->ir = reinterpret_cast<mwIndex *>(raw + offIr);
        a->jc = reinterpret_cast<mwIndex *>(raw + offJc);
        a->real = raw + offReal;
        a->imag = complex ? raw + offImag : nullptr;
    } else if (hasData(cls) && count > 0) {
        if (declared) {
            a->real = const_cast<unsigned char *>(sharedZeros());
            a->imag = complex ? a->real : nullptr;
        } else {
            a->real = raw + offReal;
            a->imag = complex ? raw + offImag : nullptr;
        }
    }
    a->serial = ++st().serial;
    a->holder = static_cast<std::uint32_t>(st().depth);
    st().arrays.insert(a);
    if (Frame *f = frameOf(a->holder))
        f->arrays.push_back(a);
    return a;
}

void forgetPersistent(std::vector<mxArray *> &list, mxArray *a) { forgetFromFrame(list, a); }

void release(mxArray *a) noexcept
{
    const std::size_t slots = a->cls == mxSTRUCT_CLASS ? a->count * a->nfields
                              : a->cls == mxCELL_CLASS ? a->count
                                                       : 0;
    for (std::size_t i = 0; i < slots; ++i)
        if (a->values[i] != nullptr)
            release(a->values[i]);
    st().arrays.erase(a);
    st().releasedArrays.add(a);
    if (a->parent == nullptr) {
        if (Frame *f = frameOf(a->holder))
            forgetFromFrame(f->arrays, a);
        if (a->holder == kPersistentHolder)
            forgetPersistent(st().persistentArrays, a);
    }
    a->magic = 0;
    st().pool.put(a, a->bytes);
}

void releaseBlock(void *p) noexcept
{
    Block *b = st().blocks.find(p);
    if (b == nullptr)
        return;
    std::vector<void *> *list = nullptr;
    if (Frame *f = frameOf(b->holder))
        list = &f->blocks;
    else if (b->holder == kPersistentHolder)
        list = &st().persistentBlocks;
    if (list != nullptr)
        for (std::size_t i = list->size(); i-- > 0;)
            if ((*list)[i] == p) {
                list->erase(list->begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
    const std::size_t bytes = b->bytes;
    st().blocks.erase(p);
    st().releasedBlocks.add(p);
    st().pool.put(p, bytes);
}

const mxArray *rootOf(const mxArray *a)
{
    while (a->parent != nullptr)
        a = a->parent;
    return a;
}

bool mayDispose(const mxArray *a)
{
    const State &s = st();
    if (s.depth == 0)
        return true;
    if (a->holder == s.depth || a->holder == kPersistentHolder)
        return true;
    return s.frames[s.depth - 1].host && a->holder == kHostHolder;
}

std::size_t pushFrame(bool host)
{
    State &s = st();
    if (s.depth == kMaxFrames)
        endCall("Maximum recursion limit reached");
    Frame &f = s.frames[s.depth++];
    f.host = host;
    f.arrays.clear();
    f.blocks.clear();
    return s.depth;
}

// Ends the innermost frame: arrays listed in kept go to the enclosing
// holder, the rest is released (reported as leaked first when countLeaks).
void popFrame(bool countLeaks, mxArray *const *kept, std::size_t nkept)
{
    State &s = st();
    Frame &f = s.frames[s.depth - 1];
    const auto enclosing = static_cast<std::uint32_t>(s.depth - 1);
    while (!f.arrays.empty()) {
        mxArray *a = f.arrays.front();
        bool keep = false;
        for (std::size_t i = 0; i < nkept; ++i)
            keep = keep || kept[i] == a;
        if (keep) {
            moveTo(a, enclosing);
            continue;
        }
        if (countLeaks)
            breach(rules::kArrayLeaked, std::string(mxGetClassName(a)) + " array " + pointerText(a) +
                                       " created in the call was neither destroyed nor returned");
        release(a);
    }
    while (!f.blocks.empty())
        releaseBlock(f.blocks.back());
    --s.depth;
}

mxArray *copyArray(const mxArray *src)
{
    mxArray *a = makeArray(src->cls, src->complex, src->ndim, src->dims, src->nfields,
                           src->names, src->declared, src->nzmax);
    if (!src->declared && src->real != nullptr) {
        const std::size_t bytes = (src->sparse ? src->nzmax : src->count) * classElementSize(src->cls);
        std::memcpy(a->real, src->real, bytes);
        if (src->imag != nullptr)
            std::memcpy(a->imag, src->imag, bytes);
    }
    if (src->sparse) {
        std::memcpy(a->ir, src->ir, src->nzmax * sizeof(mwIndex));
        std::memcpy(a->jc, src->jc, (src->n + 1) * sizeof(mwIndex));
    }
    const std::size_t slots = src->cls == mxSTRUCT_CLASS ? src->count * src->nfields
                              : src->cls == mxCELL_CLASS ? src->count
                                                         : 0;
    // A failure part way ends the call, which releases a with what it holds.
    for (std::size_t i = 0; i < slots; ++i)
        if (src->values[i] != nullptr) {
            mxArray *field = copyArray(src->values[i]);
            moveTo(field, kHostHolder);
            field->parent = a;
            a->values[i] = field;
        }
    return a;
}

mxArray *handBack(mxArray *a, mxArray **kept, std::size_t &nkept)
{
    if (a == nullptr)
        return nullptr;
    if (!checkArray(a, "a result"))
        return nullptr;
    bool twice = false;
    for (std::size_t i = 0; i < nkept; ++i)
        twice = twice || kept[i] == a;
    mxArray *result = a;
    if (a->parent != nullptr || a->holder != st().depth || twice)
        result = copyArray(a);
    kept[nkept++] = result;
    return result;
}

// Text: UTF-16 units to UTF-8 and back, as the embedded host reads them.
// Writes at most two units per byte of text and returns how many; with a
// null out it only counts them.
std::size_t decodeUtf8(const char *text, mxChar *out)
{
    const std::string_view in(text);
    std::size_t n = 0;
    for (std::size_t i = 0; i < in.size();) {
        const mervaxo::utf8::Step s = mervaxo::utf8::decode(in, i);
        mxChar units[2];
        const std::size_t k = mervaxo::utf8::toUtf16(s.code_point, units);
        if (out != nullptr)
            std::memcpy(out + n, units, k * sizeof(mxChar));
        n += k;
        i += s.length;
    }
    return n;
}

// Element 0 as a double, by the element type.
double firstElement(const mxArray *a)
{
    if (a->real == nullptr || (a->sparse && (a->count == 0 || a->jc[1] == 0 || a->ir[0] != 0)))
        return 0.0;
    const void *d = a->real;
    switch (a->cls) {
    case mxDOUBLE_CLASS: return *static_cast<const double *>(d);
    case mxSINGLE_CLASS: return *static_cast<const float *>(d);
    case mxINT8_CLASS: return *static_cast<const std::int8_t *>(d);
    case mxUINT8_CLASS: return *static_cast<const std::uint8_t *>(d);
    case mxINT16_CLASS: return *static_cast<const std::int16_t *>(d);
    case mxUINT16_CLASS: return *static_cast<const std::uint16_t *>(d);
    case mxINT32_CLASS: return *static_cast<const std::int32_t *>(d);
    case mxUINT32_CLASS: return *static_cast<const std::uint32_t *>(d);
    case mxINT64_CLASS: return static_cast<double>(*static_cast<const std::int64_t *>(d));
    case mxUINT64_CLASS: return static_cast<double>(*static_cast<const std::uint64_t *>(d));
    case mxLOGICAL_CLASS: return *static_cast<const unsigned char *>(d) != 0 ? 1.0 : 0.0;
    case mxCHAR_CLASS: return *static_cast<const mxChar *>(d);
    default: return 0.0;
    }
}

}  // namespace

// ---- the host side ----------------------------------------------------------

Outcome callModule(ModuleFunction f, int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    State &s = st();
    constexpr std::size_t kMaxResults = 64;
    const std::size_t slots = nlhs >= 0 ? static_cast<std::size_t>(nlhs < 1 ? 1 : nlhs) : 0;
    if (slots > kMaxResults)
        breach(rules::kHostMisuse, "more results asked for than the fuzzer's host hands back");
    for (std::size_t i = 0; i < slots; ++i)
        plhs[i] = nullptr;
    const std::size_t outer = s.depth;
    s.refusedSize = false;
    std::jmp_buf end;
    std::jmp_buf *const enclosing = s.unwind;
    pushFrame(false);
    s.unwind = &end;
    if (setjmp(end) == 0) {
        f(nlhs, plhs, nrhs, prhs);
        mxArray *kept[kMaxResults];
        std::size_t nkept = 0;
        for (std::size_t i = 0; i < slots; ++i)
            plhs[i] = handBack(plhs[i], kept, nkept);
        popFrame(true, kept, nkept);
        s.unwind = enclosing;
        return Outcome{};
    }
    s.unwind = enclosing;
    for (std::size_t i = 0; i < slots; ++i)
        plhs[i] = nullptr;
    while (s.depth > outer)
        popFrame(false, nullptr, 0);
    return Outcome{true, s.message};
}

void setHostFunction(const char *name, HostFunction f, void *context)
{
    st().functionName = name;
    st().function = f;
    st().functionContext = context;
}

void fail(const char *message) { endCall(message); }

void setBreachHandler(BreachHandler handler) { st().breach = handler; }
void setLabel(const char *label) { st().label = label != nullptr ? label : ""; }

void failAllocation(std::uint64_t k) { st().failAt = k == 0 ? 0 : st().allocations + k; }
bool allocationFailurePending() { return st().failAt != 0; }
bool lastCallRefusedSize() { return st().refusedSize; }

mxArray *makeDeclared(mxClassID cls, bool complex, std::size_t ndim, const mwSize *dims)
{
    return makeArray(cls, complex && isNumericClass(cls), ndim, dims, 0, nullptr, true);
}

mxArray *makeCell(std::size_t ndim, const mwSize *dims)
{
    return makeArray(mxCELL_CLASS, false, ndim, dims, 0, nullptr, false);
}

mxArray *makeFunctionHandle()
{
    const mwSize one[2] = {1, 1};
    return makeArray(mxFUNCTION_CLASS, false, 2, one, 0, nullptr, false);
}

bool isDeclared(const mxArray *a) { return live(a) && a->declared; }

std::size_t liveArrays() { return st().arrays.size(); }
std::size_t liveBlocks() { return st().blocks.size(); }

std::size_t persistentBlocks() { return st().persistentBlocks.size(); }

std::size_t blockBytes(const void *p)
{
    const Block *b = st().blocks.find(p);
    return b != nullptr ? b->bytes : 0;
}

bool inPersistentBlock(const void *p, std::size_t bytes)
{
    const auto *q = static_cast<const unsigned char *>(p);
    for (void *start : st().persistentBlocks) {
        const auto *s0 = static_cast<const unsigned char *>(start);
        const std::size_t size = st().blocks.find(start)->bytes;
        if (q >= s0 && bytes <= size && static_cast<std::size_t>(q - s0) <= size - bytes)
            return true;
    }
    return false;
}

mxArray *makeSparse(mxClassID cls, bool complex, mwSize m, mwSize n, std::size_t nzmax)
{
    const mwSize dims[2] = {m, n};
    return makeArray(cls, complex && cls == mxDOUBLE_CLASS, 2, dims, 0, nullptr, false,
                     nzmax == 0 ? 1 : nzmax);
}

bool isHostMemory(const void *p, std::size_t bytes)
{
    const auto *q = static_cast<const unsigned char *>(p);
    auto within = [&](const void *start, std::size_t size) {
        const auto *b = static_cast<const unsigned char *>(start);
        return start != nullptr && q >= b && bytes <= size && q - b <= static_cast<std::ptrdiff_t>(size - bytes);
    };
    if (st().zeros != nullptr && within(st().zeros, kBackedElements * 8))
        return true;
    bool found = false;
    st().blocks.forEach([&](std::uintptr_t start, const Block &b) {
        found = found || within(reinterpret_cast<const void *>(start), b.bytes);
    });
    st().arrays.forEach([&](std::uintptr_t key) {
        const auto *a = reinterpret_cast<const mxArray *>(key);
        if (!a->declared && a->real != nullptr) {
            const std::size_t size = (a->sparse ? a->nzmax : a->count) * classElementSize(a->cls);
            found = found || within(a->real, size) || within(a->imag, size);
        }
    });
    return found;
}

void *hostMemory(std::size_t bytes)
{
    void *p = st().pool.get(bytes);
    if (p == nullptr)
        std::abort();
    return p;
}

void releaseHostMemory(void *p, std::size_t bytes)
{
    if (p != nullptr)
        st().pool.put(p, bytes);
}

void releasePersistent()
{
    while (!st().persistentBlocks.empty())
        releaseBlock(st().persistentBlocks.back());
    while (!st().persistentArrays.empty())
        release(st().persistentArrays.back());
}

void forgetReleased()
{
    st().releasedArrays.clear();
    st().releasedBlocks.clear();
}

}  // namespace mervaxo::fuzzhost

// ---- the platform's functions ------------------------------------------------

using namespace mervaxo::fuzzhost;

extern "C" {

size_t mxGetNumberOfElements(const mxArray *a)
{
    return checkArray(a, "mxGetNumberOfElements") ? a->count : 0;
}
size_t mxGetM(const mxArray *a) { return checkArray(a, "mxGetM") ? a->dims[0] : 0; }
size_t mxGetN(const mxArray *a) { return checkArray(a, "mxGetN") ? a->n : 0; }
mwSize mxGetNumberOfDimensions(const mxArray *a)
{
    return checkArray(a, "mxGetNumberOfDimensions") ? a->ndim : 0;
}
const mwSize *mxGetDimensions(const mxArray *a)
{
    return checkArray(a, "mxGetDimensions") ? a->dims : nullptr;
}
size_t mxGetElementSize(const mxArray *a)
{
    return checkArray(a, "mxGetElementSize") ? classElementSize(a->cls) : 0;
}
mxClassID mxGetClassID(const mxArray *a)
{
    return checkArray(a, "mxGetClassID") ? a->cls : mxUNKNOWN_CLASS;
}

const char *mxGetClassName(const mxArray *a)
{
    return checkArray(a, "mxGetClassName") ? mervaxo::host::className(a->cls) : "unknown";
}

bool mxIsEmpty(const mxArray *a) { return checkArray(a, "mxIsEmpty") && a->count == 0; }
bool mxIsComplex(const mxArray *a) { return checkArray(a, "mxIsComplex") && a->complex; }
bool mxIsNumeric(const mxArray *a) { return checkArray(a, "mxIsNumeric") && isNumericClass(a->cls); }
bool mxIsDouble(const mxArray *a) { return checkArray(a, "mxIsDouble") && a->cls == mxDOUBLE_CLASS; }
bool mxIsSingle(const mxArray *a) { return checkArray(a, "mxIsSingle") && a->cls == mxSINGLE_CLASS; }
bool mxIsChar(const mxArray *a) { return checkArray(a, "mxIsChar") && a->cls == mxCHAR_CLASS; }
bool mxIsLogical(const mxArray *a)
{
    return checkArray(a, "mxIsLogical") && a->cls == mxLOGICAL_CLASS;
}
bool mxIsStruct(const mxArray *a) { return checkArray(a, "mxIsStruct") && a->cls == mxSTRUCT_CLASS; }
bool mxIsSparse(const mxArray *a) { return checkArray(a, "mxIsSparse") && a->sparse; }

mwIndex *mxGetIr(const mxArray *a) { return checkArray(a, "mxGetIr") && a->sparse ? a->ir : nullptr; }
mwIndex *mxGetJc(const mxArray *a) { return checkArray(a, "mxGetJc") && a->sparse ? a->jc : nullptr; }
mwSize mxGetNzmax(const mxArray *a) { return checkArray(a, "mxGetNzmax") && a->sparse ? a->nzmax : 0; }

mxArray *mxCreateSparse(mwSize m, mwSize n, mwSize nzmax, mxComplexity c)
{
    return makeSparse(mxDOUBLE_CLASS, c == mxCOMPLEX, m, n, nzmax);
}
mxArray *mxCreateSparseLogicalMatrix(mwSize m, mwSize n, mwSize nzmax)
{
    return makeSparse(mxLOGICAL_CLASS, false, m, n, nzmax);
}

double *mxGetPr(const mxArray *a)
{
    if (!checkArray(a, "mxGetPr") || a->cls != mxDOUBLE_CLASS)
        return nullptr;
    return static_cast<double *>(a->real);
}
double *mxGetPi(const mxArray *a)
{
    if (!checkArray(a, "mxGetPi") || a->cls != mxDOUBLE_CLASS)
        return nullptr;
    return static_cast<double *>(a->imag);
}
void *mxGetData(const mxArray *a) { return checkArray(a, "mxGetData") ? a->real : nullptr; }
void *mxGetImagData(const mxArray *a) { return checkArray(a, "mxGetImagData") ? a->imag : nullptr; }
mxChar *mxGetChars(const mxArray *a)
{
    if (!checkArray(a, "mxGetChars") || a->cls != mxCHAR_CLASS)
        return nullptr;
    return static_cast<mxChar *>(a->real);
}
mxLogical *mxGetLogicals(const mxArray *a)
{
    if (!checkArray(a, "mxGetLogicals") || a->cls != mxLOGICAL_CLASS)
        return nullptr;
    return static_cast<mxLogical *>(a->real);
}
double mxGetScalar(const mxArray *a) { return checkArray(a, "mxGetScalar") ? firstElement(a) : 0.0; }

int mxGetString(const mxArray *a, char *buffer, mwSize n)
{
    if (buffer == nullptr || n == 0)
        return 1;
    buffer[0] = '\0';
    if (!checkArray(a, "mxGetString") || a->cls != mxCHAR_CLASS)
        return 1;
    const auto *units = static_cast<const mxChar *>(a->real);
    std::size_t used = 0, i = 0;
    while (i < a->count) {
        char bytes[4];
        const std::size_t len =
            mervaxo::utf8::encode(mervaxo::utf8::fromUtf16(units, a->count, i), bytes);
        if (used + len > n - 1) {
            buffer[used] = '\0';
            return 1;
        }
        std::memcpy(buffer + used, bytes, len);
        used += len;
    }
    buffer[used] = '\0';
    return 0;
}

char *mxArrayToString(const mxArray *a)
{
    if (!checkArray(a, "mxArrayToString") || a->cls != mxCHAR_CLASS)
        return nullptr;
    const std::size_t bytes = a->count * 3 + 1;
    auto *text = static_cast<char *>(mxCalloc(bytes, 1));
    mxGetString(a, text, bytes);
    return text;
}

mxArray *mxGetField(const mxArray *s, mwIndex i, const char *name)
{
    if (!checkArray(s, "mxGetField") || s->cls != mxSTRUCT_CLASS || name == nullptr ||
        i >= s->count)
        return nullptr;
    for (int f = 0; f < s->nfields; ++f)
        if (std::strcmp(s->names[f], name) == 0)
            return s->values[i * s->nfields + f];
    return nullptr;
}

void mxSetField(mxArray *s, mwIndex i, const char *name, mxArray *value)
{
    if (!checkArray(s, "mxSetField") || s->cls != mxSTRUCT_CLASS || name == nullptr ||
        i >= s->count)
        return;
    int field = -1;
    for (int f = 0; f < s->nfields; ++f)
        if (std::strcmp(s->names[f], name) == 0)
            field = f;
    if (field < 0)
        return;
    mxArray *&slot = s->values[i * s->nfields + field];
    if (slot == value)
        return;
    if (!mayDispose(rootOf(s)))
        breach(rules::kBadArray, "mxSetField on a structure the caller does not own");
    if (value != nullptr) {
        if (!checkArray(value, "mxSetField"))
            return;
        if (value->parent != nullptr || rootOf(s) == value || !mayDispose(value))
            breach(rules::kBadArray, "mxSetField with a value the caller cannot give away");
    }
    if (slot != nullptr)
        release(slot);
    slot = nullptr;
    if (value != nullptr) {
        moveTo(value, kHostHolder);
        value->parent = s;
        slot = value;
    }
}

int mxGetNumberOfFields(const mxArray *s)
{
    return checkArray(s, "mxGetNumberOfFields") && s->cls == mxSTRUCT_CLASS ? s->nfields : 0;
}
const char *mxGetFieldNameByNumber(const mxArray *s, int n)
{
    if (!checkArray(s, "mxGetFieldNameByNumber") || s->cls != mxSTRUCT_CLASS || n < 0 ||
        n >= s->nfields)
        return nullptr;
    return s->names[n];
}
mxArray *mxGetFieldByNumber(const mxArray *s, mwIndex i, int n)
{
    if (!checkArray(s, "mxGetFieldByNumber") || s->cls != mxSTRUCT_CLASS || n < 0 ||
        n >= s->nfields || i >= s->count)
        return nullptr;
    return s->values[i * s->nfields + n];
}
// The fuzzer's structures have a fixed set of fields: adding one is refused.
int mxAddField(mxArray *s, const char *)
{
    (void)checkArray(s, "mxAddField");
    return -1;
}

mxArray *mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity c)
{
    const mwSize dims[2] = {m, n};
    return mxCreateNumericArray(2, dims, mxDOUBLE_CLASS, c);
}
mxArray *mxCreateDoubleScalar(double v)
{
    mxArray *a = mxCreateDoubleMatrix(1, 1, mxREAL);
    *static_cast<double *>(a->real) = v;
    return a;
}
mxArray *mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID cls, mxComplexity c)
{
    const mwSize dims[2] = {m, n};
    return mxCreateNumericArray(2, dims, cls, c);
}
mxArray *mxCreateNumericArray(mwSize ndim, const mwSize *dims, mxClassID cls, mxComplexity c)
{
    if (!isNumericClass(cls) || (c != mxREAL && c != mxCOMPLEX) || (ndim > 0 && dims == nullptr))
        endCall("mxCreateNumericArray: bad arguments");
    return makeArray(cls, c == mxCOMPLEX, ndim, dims, 0, nullptr, false);
}
mxArray *mxCreateLogicalArray(mwSize ndim, const mwSize *dims)
{
    if (ndim > 0 && dims == nullptr)
        endCall("mxCreateLogicalArray: no dimensions");
    return makeArray(mxLOGICAL_CLASS, false, ndim, dims, 0, nullptr, false);
}
mxArray *mxCreateCharArray(mwSize ndim, const mwSize *dims)
{
    if (ndim > 0 && dims == nullptr)
        endCall("mxCreateCharArray: no dimensions");
    return makeArray(mxCHAR_CLASS, false, ndim, dims, 0, nullptr, false);
}
mxArray *mxCreateString(const char *utf8)
{
    if (utf8 == nullptr)
        endCall("mxCreateString: no text");
    // Sized by a first pass, then decoded into the array itself.
    const std::size_t count = decodeUtf8(utf8, nullptr);
    const mwSize dims[2] = {count == 0 ? 0u : 1u, count};
    mxArray *a = mxCreateCharArray(2, dims);
    if (count != 0)
        decodeUtf8(utf8, static_cast<mxChar *>(a->real));
    return a;
}
mxArray *mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char **names)
{
    const mwSize dims[2] = {m, n};
    return mxCreateStructArray(2, dims, nfields, names);
}
mxArray *mxCreateStructArray(mwSize ndim, const mwSize *dims, int nfields, const char **names)
{
    if (nfields < 0 || (nfields > 0 && names == nullptr) || (ndim > 0 && dims == nullptr))
        endCall("mxCreateStructArray: bad arguments");
    for (int f = 0; f < nfields; ++f) {
        if (names[f] == nullptr || names[f][0] == '\0')
            endCall("mxCreateStructArray: a field without a name");
        for (int g = 0; g < f; ++g)
            if (std::strcmp(names[f], names[g]) == 0)
                endCall("mxCreateStructArray: duplicate field name");
    }
    return makeArray(mxSTRUCT_CLASS, false, ndim, dims, nfields, names, false);
}
mxArray *mxDuplicateArray(const mxArray *a)
{
    return checkArray(a, "mxDuplicateArray") ? copyArray(a) : nullptr;
}

void mxDestroyArray(mxArray *a)
{
    if (a == nullptr)
        return;
    if (!checkArray(a, "mxDestroyArray"))
        return;
    if (a->parent != nullptr) {
        breach(rules::kHostArrayDestroyed, "mxDestroyArray of a field of a structure");
        return;
    }
    if (!mayDispose(a)) {
        breach(rules::kHostArrayDestroyed,
               std::string("mxDestroyArray of a ") + mxGetClassName(a) + " array held by " +
                   (a->holder == kHostHolder ? "the host" : "an enclosing call"));
        return;
    }
    release(a);
}

void mexMakeArrayPersistent(mxArray *a)
{
    if (!checkArray(a, "mexMakeArrayPersistent"))
        return;
    if (a->parent != nullptr || !mayDispose(a))
        breach(rules::kBadArray, "mexMakeArrayPersistent of an array the caller does not own");
    moveTo(a, kPersistentHolder);
}

void *mxCalloc(size_t count, size_t size)
{
    countAllocation();
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes) || bytes > kMaxBlockBytes)
        refuseSize();
    void *p = st().pool.get(bytes);
    if (p == nullptr)
        endCall("Out of memory");
    const auto holder = static_cast<std::uint32_t>(st().depth);
    st().blocks.insert(p, Block{bytes, holder});
    if (Frame *f = frameOf(holder))
        f->blocks.push_back(p);
    return p;
}

void *mxMalloc(size_t size) { return mxCalloc(size, 1); }

void mxFree(void *p)
{
    if (p == nullptr)
        return;
    if (st().blocks.find(p) != nullptr) {
        releaseBlock(p);
        return;
    }
    if (st().releasedBlocks.has(p))
        breach(rules::kDoubleFree, "mxFree(" + pointerText(p) + ") of a block released already");
    else
        breach(rules::kBadFree, "mxFree(" + pointerText(p) + ") of a pointer the host did not give out");
}

void mexMakeMemoryPersistent(void *p)
{
    Block *b = st().blocks.find(p);
    if (b == nullptr) {
        breach(rules::kBadPointer, "mexMakeMemoryPersistent(" + pointerText(p) +
                                  ") of a pointer that is not a live block");
        return;
    }
    if (b->holder == kPersistentHolder)
        return;
    if (Frame *f = frameOf(b->holder))
        for (std::size_t i = f->blocks.size(); i-- > 0;)
            if (f->blocks[i] == p) {
                f->blocks.erase(f->blocks.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
    b->holder = kPersistentHolder;
    st().persistentBlocks.push_back(p);
}

int mexCallMATLAB(int nOut, mxArray *out[], int nIn, mxArray *in[], const char *name)
{
    State &s = st();
    if (name == nullptr || nOut < 0 || nIn < 0 || (nOut > 0 && out == nullptr) ||
        (nIn > 0 && in == nullptr))
        endCall("mexCallMATLAB: bad arguments");
    for (int i = 0; i < nIn; ++i)
        if (!checkArray(in[i], "mexCallMATLAB"))
            endCall("mexCallMATLAB: an input is not a valid array");
    if (s.function == nullptr || std::strcmp(name, s.functionName) != 0) {
        char message[160];
        std::snprintf(message, sizeof message, "Undefined function '%.100s'", name);
        endCall(message);
    }
    for (int i = 0; i < nOut; ++i)
        out[i] = nullptr;
    mxArray *results[8] = {};
    if (nOut > 8)
        endCall("mexCallMATLAB: too many results asked for");
    const auto caller = static_cast<std::uint32_t>(s.depth);
    // A failure in the function ends the module's call, which ends this frame.
    const std::size_t self = pushFrame(true);
    s.function(s.functionContext, nOut, results, nIn, in);
    int assigned = 0;
    while (assigned < nOut && results[assigned] != nullptr)
        ++assigned;
    if (assigned < nOut)
        endCall("a host function assigned fewer results than requested");
    for (int i = 0; i < nOut; ++i) {
        if (!checkArray(results[i], "a host function's result"))
            endCall("a host function returned an invalid result");
        bool twice = false;
        for (int j = 0; j < i; ++j)
            twice = twice || results[j] == results[i];
        if (results[i]->parent != nullptr || results[i]->holder != self || twice)
            results[i] = copyArray(results[i]);
    }
    for (int i = 0; i < nOut; ++i)
        moveTo(results[i], caller);
    popFrame(false, nullptr, 0);
    for (int i = 0; i < nOut; ++i)
        out[i] = results[i];
    return 0;
}

void mexErrMsgTxt(const char *text) { endCall(text != nullptr ? text : ""); }

void mexPrintf(const char *format, ...)
{
    if (format == nullptr)
        return;
    char sink[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(sink, sizeof sink, format, args);
    va_end(args);
}

const char *mexFunctionName(void) { return "mervaxo"; }

}  // extern "C"
