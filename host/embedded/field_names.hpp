// A structure's field names: the names it is made with in one allocation
// (their texts and the table of them), each name added later in one of its
// own with a new table. A text, once given out, stays where it is while
// the structure lives, as the names a module holds must. The allocations
// never change once made, so a copy of a structure shares them (each counts
// who holds it) instead of copying them.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>

namespace mervaxo::host::detail {

class FieldNames {
public:
    FieldNames() = default;
    FieldNames(const FieldNames &) = delete;
    FieldNames &operator=(const FieldNames &) = delete;
    ~FieldNames() { release(); }

    std::size_t size() const { return size_; }
    const char *operator[](std::size_t i) const { return table(newest_)[i]; }
    // The number of the field called name, or -1.
    int find(const char *name) const
    {
        for (std::size_t i = 0; i < size_; ++i)
            if (std::strcmp(table(newest_)[i], name) == 0)
                return static_cast<int>(i);
        return -1;
    }

    // The names become [names, names + n) (none before). Throws
    // std::bad_alloc; the names are then unchanged.
    void assign(const char *const *names, std::size_t n)
    {
        Block *fresh = n > 0 ? make(nullptr, 0, names, n, nullptr) : nullptr;
        release();
        newest_ = fresh;
        size_ = n;
    }
    // The names become other's, shared with it; allocates nothing.
    void share(const FieldNames &other) noexcept
    {
        if (&other == this)
            return;
        if (other.newest_ != nullptr)
            ++other.newest_->holders;
        release();
        newest_ = other.newest_;
        size_ = other.size_;
    }
    // Adds name after the others (the names it shares stay as they are for
    // those it shares them with). Throws std::bad_alloc; the names are then
    // unchanged.
    void add(const char *name)
    {
        // The new allocation takes over this list's hold on the older ones.
        newest_ = make(size_ > 0 ? table(newest_) : nullptr, size_, &name, 1, newest_);
        ++size_;
    }

private:
    // The header of an allocation; the table of names and the texts follow.
    // An allocation is held by the lists whose newest it is and by the
    // allocation made after it, if any.
    struct Block {
        Block *older;
        std::size_t holders;
    };
    static const char **table(Block *b) { return reinterpret_cast<const char **>(b + 1); }

    // A block whose table holds the `keep` names of kept (texts held by
    // older blocks) and then copies of the n texts of fresh.
    static Block *make(const char *const *kept, std::size_t keep, const char *const *fresh,
                       std::size_t n, Block *older)
    {
        std::size_t bytes = sizeof(Block) + (keep + n) * sizeof(const char *);
        for (std::size_t i = 0; i < n; ++i)
            bytes += std::strlen(fresh[i]) + 1;
        auto *b = static_cast<Block *>(::operator new(bytes));
        b->older = older;
        b->holders = 1;
        const char **names = table(b);
        for (std::size_t i = 0; i < keep; ++i)
            names[i] = kept[i];
        char *text = reinterpret_cast<char *>(names + keep + n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t length = std::strlen(fresh[i]) + 1;
            std::memcpy(text, fresh[i], length);
            names[keep + i] = text;
            text += length;
        }
        return b;
    }
    void release() noexcept
    {
        while (newest_ != nullptr && --newest_->holders == 0) {
            Block *older = newest_->older;
            ::operator delete(newest_);
            newest_ = older;
        }
        newest_ = nullptr;
        size_ = 0;
    }

    Block *newest_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace mervaxo::host::detail
