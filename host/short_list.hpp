// A list of up to N elements kept in place, a longer one in an allocation of
// its own: the lists the hosts keep for a block or an array (dimensions,
// dialog indices, a small structure's fields) are nearly always that short. A plain container of the
// host side; the module does not see it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <vector>

namespace mervaxo::host {

template <class T, std::size_t N>
class ShortList {
public:
    using value_type = T;
    using iterator = T *;
    using const_iterator = const T *;

    ShortList() = default;
    // Throw std::bad_alloc when a long list cannot be held.
    ShortList(std::initializer_list<T> list) { assign(list.begin(), list.size()); }
    explicit ShortList(const std::vector<T> &list) { assign(list.data(), list.size()); }
    ShortList(const ShortList &o) { assign(o.data(), o.size()); }
    ShortList(ShortList &&o) noexcept { take(o); }
    ShortList &operator=(const ShortList &o)
    {
        assign(o.data(), o.size());
        return *this;
    }
    ShortList &operator=(ShortList &&o) noexcept
    {
        if (this != &o) {
            release();
            take(o);
        }
        return *this;
    }
    ~ShortList() { release(); }

    // The list becomes [p, p + n), also when p points into it. Throws
    // std::bad_alloc when a long list cannot be held; the list is then
    // unchanged.
    void assign(const T *p, std::size_t n)
    {
        if (p == nullptr)
            n = 0;
        if (n > N) {
            T *list = new T[n];
            for (std::size_t i = 0; i < n; ++i)
                list[i] = p[i];
            release();
            long_ = list;
        } else {
            T kept[N > 0 ? N : 1];
            for (std::size_t i = 0; i < n; ++i)
                kept[i] = p[i];
            release();
            for (std::size_t i = 0; i < n; ++i)
                short_[i] = kept[i];
        }
        size_ = n;
    }
    // The list becomes n copies of value. Throws std::bad_alloc when a long
    // list cannot be held; the list is then unchanged.
    void fill(std::size_t n, const T &value)
    {
        T *list = n > N ? new T[n] : nullptr;
        release();
        if (list != nullptr)
            long_ = list;
        size_ = n;
        T *p = data();
        for (std::size_t i = 0; i < n; ++i)
            p[i] = value;
    }
    void clear() { release(); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T *data() { return size_ > N ? long_ : short_; }
    const T *data() const { return size_ > N ? long_ : short_; }
    T *begin() { return data(); }
    T *end() { return data() + size_; }
    const T *begin() const { return data(); }
    const T *end() const { return data() + size_; }
    const T &front() const { return data()[0]; }
    T &operator[](std::size_t i) { return data()[i]; }
    const T &operator[](std::size_t i) const { return data()[i]; }
    std::vector<T> list() const { return std::vector<T>(begin(), end()); }

    friend bool operator==(const ShortList &a, const std::vector<T> &b)
    {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < b.size(); ++i)
            if (!(a[i] == b[i]))
                return false;
        return true;
    }

private:
    // This list takes o's elements (its allocation, when long); o is left
    // empty. This list holds nothing of its own.
    void take(ShortList &o) noexcept
    {
        size_ = o.size_;
        if (size_ > N) {
            long_ = o.long_;
        } else {
            for (std::size_t i = 0; i < size_; ++i)
                short_[i] = o.short_[i];
        }
        o.size_ = 0;
    }
    void release()
    {
        if (size_ > N)
            delete[] long_;
        size_ = 0;
    }

    std::size_t size_ = 0;
    union {
        T short_[N > 0 ? N : 1] = {};
        T *long_;
    };
};

// Room in v for n elements in all, taken now, at least twice the room it had
// (as push_back grows it), so that what follows adds to v without
// allocating; throws std::bad_alloc, v unchanged then.
template <class T>
void roomFor(std::vector<T> &v, std::size_t n)
{
    if (v.capacity() < n)
        v.reserve(std::max(n, 2 * v.capacity()));
}

}  // namespace mervaxo::host
