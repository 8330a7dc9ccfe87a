// Addresses, each with a small value or none, in one flat table: open
// addressing with linear probing in a power-of-two table at most half
// full, where the runs of taken slots that finding, adding and (above all)
// removing walk stay short (at three quarters, the embedded host's
// registry of live arrays cost nearly twice as much an array in a model of
// 10,000 blocks as in one of 1,000). An address costs a
// slot of the table (the address and its value), with no allocation of its
// own; finding, adding and removing one take constant time on average. The table grows by doubling and, as the
// standard library's hash tables keep their buckets, never shrinks: letting
// a large table go while a model's records are released costs more than it
// gives back. A table without values is a set of addresses (AddressSet).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

namespace mervaxo::host::detail {

struct NoValue {};

template <class V>
class AddressTable {
public:
    AddressTable() = default;
    AddressTable(const AddressTable &) = delete;
    AddressTable &operator=(const AddressTable &) = delete;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // The value of a, or null when a is not in the table.
    V *find(std::uintptr_t a)
    {
        if (a == 0 || size_ == 0)
            return nullptr;
        for (std::size_t i = home(a);; i = next(i)) {
            if (slots_[i].address == a)
                return &slots_[i].value;
            if (slots_[i].address == 0)
                return nullptr;
        }
    }
    const V *find(std::uintptr_t a) const { return const_cast<AddressTable *>(this)->find(a); }
    V *find(const void *p) { return find(reinterpret_cast<std::uintptr_t>(p)); }
    const V *find(const void *p) const { return find(reinterpret_cast<std::uintptr_t>(p)); }
    bool contains(std::uintptr_t a) const { return find(a) != nullptr; }
    bool contains(const void *p) const { return find(p) != nullptr; }

    // Adds a (not 0) with its value, or gives a that value. Throws
    // std::bad_alloc when the table cannot grow; the table is unchanged then.
    void insert(std::uintptr_t a, const V &value = V{})
    {
        if ((size_ + 1) * 2 > capacity_ && !rehash(capacity_ == 0 ? kFirst : capacity_ * 2))
            throw std::bad_alloc();
        std::size_t i = home(a);
        for (; slots_[i].address != 0; i = next(i))
            if (slots_[i].address == a) {
                slots_[i].value = value;
                return;
            }
        slots_[i] = Slot{a, value};
        ++size_;
    }
    void insert(const void *p, const V &value = V{})
    {
        insert(reinterpret_cast<std::uintptr_t>(p), value);
    }

    // Makes room for n more addresses, so that the next n insertions cannot
    // fail. Throws std::bad_alloc when the table cannot grow; it is
    // unchanged then.
    void reserve(std::size_t n)
    {
        if (n == 0)
            return;
        if (n > (SIZE_MAX / 8 - size_) / sizeof(Slot))
            throw std::bad_alloc();
        std::size_t capacity = capacity_ == 0 ? kFirst : capacity_;
        while ((size_ + n) * 2 > capacity)
            capacity *= 2;
        if (capacity != capacity_ && !rehash(capacity))
            throw std::bad_alloc();
    }
    std::size_t capacity() const { return capacity_; }

    // Removes a, if present.
    void erase(std::uintptr_t a) noexcept
    {
        if (a == 0 || size_ == 0)
            return;
        std::size_t hole = home(a);
        for (; slots_[hole].address != a; hole = next(hole))
            if (slots_[hole].address == 0)
                return;
        // Each later address of the run that may stand in the hole (the
        // hole lies between its home slot and where it is) moves up into it.
        const std::size_t mask = capacity_ - 1;
        for (std::size_t j = next(hole); slots_[j].address != 0; j = next(j)) {
            const std::size_t h = home(slots_[j].address);
            if (((j - h) & mask) >= ((j - hole) & mask)) {
                slots_[hole] = slots_[j];
                hole = j;
            }
        }
        slots_[hole] = Slot{};
        --size_;
    }
    void erase(const void *p) noexcept { erase(reinterpret_cast<std::uintptr_t>(p)); }

    // Empties the set, keeping its table.
    void clear() noexcept
    {
        for (std::size_t i = 0; i < capacity_; ++i)
            slots_[i] = Slot{};
        size_ = 0;
    }

    // Empties the set and lets its table go: for a table that grew far
    // beyond what it holds most of the time.
    void reset() noexcept
    {
        slots_.reset();
        capacity_ = 0;
        size_ = 0;
        shift_ = 64;
    }

    // Calls f with each address (and its value, if the table keeps values),
    // in no particular order; f must not change the table.
    // The walk ends at the last address, so an empty table costs nothing
    // however large it is (a call's tables stay at their size, and most
    // calls hold nothing when they end).
    template <class F>
    void forEach(F f) const
    {
        std::size_t left = size_;
        for (std::size_t i = 0; left != 0 && i < capacity_; ++i) {
            if (slots_[i].address == 0)
                continue;
            --left;
            if constexpr (std::is_same_v<V, NoValue>)
                f(slots_[i].address);
            else
                f(slots_[i].address, slots_[i].value);
        }
    }

private:
    static constexpr std::size_t kFirst = 64;

    struct Slot {
        std::uintptr_t address = 0;  // 0: a free slot
        [[no_unique_address]] V value{};
    };

    std::size_t home(std::uintptr_t a) const
    {
        // Fibonacci hashing: the high bits of the product, which every bit
        // of the address reaches.
        return static_cast<std::size_t>((static_cast<std::uint64_t>(a) * 0x9E3779B97F4A7C15ull) >>
                                        shift_);
    }
    std::size_t next(std::size_t i) const { return (i + 1) & (capacity_ - 1); }

    // The addresses in a table of n slots (a power of two, more than them);
    // false, the set unchanged, when there is no memory for it.
    bool rehash(std::size_t n) noexcept
    {
        std::unique_ptr<Slot[]> fresh(new (std::nothrow) Slot[n]());
        if (!fresh)
            return false;
        std::unique_ptr<Slot[]> old = std::move(slots_);
        const std::size_t oldCapacity = capacity_;
        slots_ = std::move(fresh);
        capacity_ = n;
        shift_ = 64;
        for (std::size_t c = n; c > 1; c >>= 1)
            --shift_;
        for (std::size_t i = 0; i < oldCapacity; ++i) {
            if (old[i].address == 0)
                continue;
            std::size_t j = home(old[i].address);
            while (slots_[j].address != 0)
                j = next(j);
            slots_[j] = old[i];
        }
        return true;
    }

    std::unique_ptr<Slot[]> slots_;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
    unsigned shift_ = 64;
};

using AddressSet = AddressTable<NoValue>;

}  // namespace mervaxo::host::detail
