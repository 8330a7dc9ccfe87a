// A set of addresses in one flat table: open addressing with linear probing
// in a power-of-two table at most three quarters full. An address costs a
// slot of the table, with no allocation of its own; finding, adding and
// removing one take constant time on average. The table grows by doubling
// and, as the standard library's hash tables keep their buckets, never
// shrinks: letting a large table go while a model's records are released
// costs more than it gives back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace mervaxo::host::detail {

class AddressSet {
public:
    AddressSet() = default;
    AddressSet(const AddressSet &) = delete;
    AddressSet &operator=(const AddressSet &) = delete;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    bool contains(std::uintptr_t a) const
    {
        if (a == 0 || size_ == 0)
            return false;
        for (std::size_t i = home(a);; i = next(i)) {
            if (slots_[i] == a)
                return true;
            if (slots_[i] == 0)
                return false;
        }
    }
    bool contains(const void *p) const { return contains(reinterpret_cast<std::uintptr_t>(p)); }

    // Adds a (not 0). Throws std::bad_alloc when the table cannot grow; the
    // set is unchanged then.
    void insert(std::uintptr_t a)
    {
        if ((size_ + 1) * 4 > capacity_ * 3 && !rehash(capacity_ == 0 ? kFirst : capacity_ * 2))
            throw std::bad_alloc();
        std::size_t i = home(a);
        for (; slots_[i] != 0; i = next(i))
            if (slots_[i] == a)
                return;
        slots_[i] = a;
        ++size_;
    }
    void insert(const void *p) { insert(reinterpret_cast<std::uintptr_t>(p)); }

    // Removes a, if present.
    void erase(std::uintptr_t a) noexcept
    {
        if (a == 0 || size_ == 0)
            return;
        std::size_t hole = home(a);
        for (; slots_[hole] != a; hole = next(hole))
            if (slots_[hole] == 0)
                return;
        // Each later address of the run that may stand in the hole (the
        // hole lies between its home slot and where it is) moves up into it.
        const std::size_t mask = capacity_ - 1;
        for (std::size_t j = next(hole); slots_[j] != 0; j = next(j)) {
            const std::size_t h = home(slots_[j]);
            if (((j - h) & mask) >= ((j - hole) & mask)) {
                slots_[hole] = slots_[j];
                hole = j;
            }
        }
        slots_[hole] = 0;
        --size_;
    }
    void erase(const void *p) noexcept { erase(reinterpret_cast<std::uintptr_t>(p)); }

    // Empties the set, keeping its table.
    void clear() noexcept
    {
        for (std::size_t i = 0; i < capacity_; ++i)
            slots_[i] = 0;
        size_ = 0;
    }

    // Calls f with each address, in no particular order; f must not change
    // the set.
    template <class F>
    void forEach(F f) const
    {
        for (std::size_t i = 0; i < capacity_; ++i)
            if (slots_[i] != 0)
                f(slots_[i]);
    }

private:
    static constexpr std::size_t kFirst = 64;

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
        std::unique_ptr<std::uintptr_t[]> fresh(new (std::nothrow) std::uintptr_t[n]());
        if (!fresh)
            return false;
        std::unique_ptr<std::uintptr_t[]> old = std::move(slots_);
        const std::size_t oldCapacity = capacity_;
        slots_ = std::move(fresh);
        capacity_ = n;
        shift_ = 64;
        for (std::size_t c = n; c > 1; c >>= 1)
            --shift_;
        for (std::size_t i = 0; i < oldCapacity; ++i) {
            const std::uintptr_t a = old[i];
            if (a == 0)
                continue;
            std::size_t j = home(a);
            while (slots_[j] != 0)
                j = next(j);
            slots_[j] = a;
        }
        return true;
    }

    std::unique_ptr<std::uintptr_t[]> slots_;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
    unsigned shift_ = 64;
};

}  // namespace mervaxo::host::detail
