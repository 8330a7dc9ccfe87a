// Memory handed out with mxCalloc/mxMalloc: held by the call that asked for
// it (released at its end) unless made persistent; outside every call, by the
// host. The host only ever frees what it handed out itself.
#include "host/embedded/internal.hpp"

using namespace mervaxo::host::detail;

extern "C" {

void *mxCalloc(size_t count, size_t size)
{
    countAllocation();
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes))
        endCall("Out of memory");
    void *p = allocateZeroed(bytes);
    auto &st = state();
    const Holder holder = currentHolder();
    try {
        st.blocks.emplace(p, Block{bytes, holder, {}});
        if (Frame *f = frameOf(holder))
            holdBlock(*f, p);
    } catch (...) {
        st.blocks.erase(p);
        std::free(p);
        throw;
    }
    return p;
}

void *mxMalloc(size_t size) { return mxCalloc(size, 1); }

void mxFree(void *p)
{
    if (p == nullptr)
        return;
    auto &st = state();
    if (st.blocks.count(p) != 0) {
        releaseBlock(p);
        return;
    }
    ++st.audit.badFrees;
    if (st.freed.contains(p))
        record(rules::kDoubleFree, "mxFree(" + pointerText(p) +
                                  ") of a block released already (by mxFree, or at the end of "
                                  "the call that allocated it)");
    else
        record(rules::kBadFree, "mxFree(" + pointerText(p) + ") of a pointer the host did not give out");
}

void mexMakeMemoryPersistent(void *p)
{
    auto &st = state();
    auto it = st.blocks.find(p);
    if (it == st.blocks.end()) {
        record(rules::kBadPointer, "mexMakeMemoryPersistent(" + pointerText(p) +
                                  ") of a pointer that is not a live block from mxCalloc");
        return;
    }
    Block &block = it->second;
    if (block.holder == kPersistentHolder)
        return;
    if (Frame *f = frameOf(block.holder))
        f->blocks.erase(p);
    block.holder = kPersistentHolder;
    block.label = st.label;
}

}  // extern "C"
