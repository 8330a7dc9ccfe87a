// Storage for many records of one size: slots carved from chunks of 16 KiB,
// a freed slot reused before a new one is taken, and a chunk whose every
// slot is free handed back to the system (but one kept in reserve, so that a
// record made and released again and again costs no system call). A slot
// costs its size and no allocator header; taking or giving one back is a
// few instructions. Not thread-safe: the embedded host is single-threaded.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace mervaxo::host::detail {

template <std::size_t SlotBytes, std::size_t Align = alignof(std::max_align_t)>
class Slab {
public:
    static constexpr std::size_t kChunkBytes = std::size_t{1} << 14;

    Slab() = default;
    Slab(const Slab &) = delete;
    Slab &operator=(const Slab &) = delete;
    ~Slab()
    {
        // Slots still taken at the end are the owner's to know of; their
        // chunks stay, as a leaked record's memory would.
        std::free(reserve_);
    }

    // A free slot of SlotBytes bytes, aligned to Align; throws std::bad_alloc
    // when the system has no chunk to give.
    void *take()
    {
        if (open_ == nullptr)
            open(newChunk());
        Chunk *c = open_;
        void *slot = nullptr;
        if (c->freed != nullptr) {
            slot = c->freed;
            c->freed = c->freed->next;
        } else {
            slot = c->slot(c->carved++);
        }
        if (++c->taken == kSlots)
            close(c);
        return slot;
    }

    // Gives back a slot from take(); null is ignored.
    void give(void *p) noexcept
    {
        if (p == nullptr)
            return;
        Chunk *c = chunkOf(p);
        if (c->taken == kSlots)
            open(c);
        auto *f = static_cast<FreeSlot *>(p);
        f->next = c->freed;
        c->freed = f;
        if (--c->taken == 0) {
            close(c);
            if (reserve_ == nullptr) {
                reserve_ = c;
            } else {
                std::free(c);
                --chunks_;
            }
        }
    }

    // Chunks held from the system, the one in reserve included.
    std::size_t chunks() const { return chunks_; }
    static constexpr std::size_t slotsPerChunk() { return kSlots; }

private:
    struct FreeSlot {
        FreeSlot *next;
    };
    struct Chunk {
        Chunk *previous = nullptr;  // among the chunks with a free slot
        Chunk *next = nullptr;
        FreeSlot *freed = nullptr;  // slots given back, last first
        std::uint32_t taken = 0;
        std::uint32_t carved = 0;   // slots ever handed out; the rest lie untouched
        void *slot(std::size_t i)
        {
            return reinterpret_cast<unsigned char *>(this) + kHeader + i * kSlotStride;
        }
    };
    static_assert(Align >= alignof(FreeSlot) && (Align & (Align - 1)) == 0 &&
                  Align <= alignof(std::max_align_t));
    static constexpr std::size_t roundUp(std::size_t n) { return (n + Align - 1) / Align * Align; }
    static constexpr std::size_t kSlotStride = roundUp(std::max(SlotBytes, sizeof(FreeSlot)));
    static constexpr std::size_t kHeader = roundUp(sizeof(Chunk));
    static constexpr std::size_t kSlots = (kChunkBytes - kHeader) / kSlotStride;
    static_assert(kSlots >= 8, "a chunk holds at least a few slots");

    static Chunk *chunkOf(void *p)
    {
        return reinterpret_cast<Chunk *>(reinterpret_cast<std::uintptr_t>(p) & ~(kChunkBytes - 1));
    }

    Chunk *newChunk()
    {
        if (reserve_ != nullptr) {
            Chunk *c = reserve_;
            reserve_ = nullptr;
            return c;
        }
        void *memory = std::aligned_alloc(kChunkBytes, kChunkBytes);
        if (memory == nullptr)
            throw std::bad_alloc();
        ++chunks_;
        return new (memory) Chunk;
    }
    // c joins the chunks with a free slot, first.
    void open(Chunk *c) noexcept
    {
        c->previous = nullptr;
        c->next = open_;
        if (open_ != nullptr)
            open_->previous = c;
        open_ = c;
    }
    // c leaves the chunks with a free slot.
    void close(Chunk *c) noexcept
    {
        if (c->previous != nullptr)
            c->previous->next = c->next;
        else
            open_ = c->next;
        if (c->next != nullptr)
            c->next->previous = c->previous;
        c->previous = c->next = nullptr;
    }

    Chunk *open_ = nullptr;     // chunks with a free slot, most recently opened first
    Chunk *reserve_ = nullptr;  // an empty chunk kept for the next
    std::size_t chunks_ = 0;
};

}  // namespace mervaxo::host::detail
