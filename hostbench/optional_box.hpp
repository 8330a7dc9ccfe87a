// Optionals of the bench's records that cost a pointer: Boxed keeps its
// value on the heap, Shared holds one value that several records share.
#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace mervaxo::bench {

// A value a record has or lacks, kept on the heap when it has one: in the
// record it costs a pointer, for what most records lack. Used as an
// optional; a copy copies the value.
template <class T>
class Boxed {
public:
    Boxed() = default;
    Boxed(std::nullopt_t) {}
    Boxed(const Boxed &o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
    Boxed(Boxed &&) noexcept = default;
    Boxed &operator=(const Boxed &o)
    {
        if (this != &o)
            p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
        return *this;
    }
    Boxed &operator=(Boxed &&) noexcept = default;
    Boxed &operator=(std::nullopt_t)
    {
        p_.reset();
        return *this;
    }
    Boxed &operator=(std::optional<T> v)
    {
        p_ = v ? std::make_unique<T>(std::move(*v)) : nullptr;
        return *this;
    }
    template <class U = T, class = std::enable_if_t<std::is_constructible_v<T, U &&> &&
                                                    !std::is_same_v<std::decay_t<U>, Boxed> &&
                                                    !std::is_same_v<std::decay_t<U>, std::nullopt_t>>>
    Boxed &operator=(U &&v)
    {
        p_ = std::make_unique<T>(std::forward<U>(v));
        return *this;
    }
    void reset() { p_.reset(); }
    explicit operator bool() const { return p_ != nullptr; }
    bool has_value() const { return p_ != nullptr; }
    T &operator*() { return *p_; }
    const T &operator*() const { return *p_; }
    T *operator->() { return p_.get(); }
    const T *operator->() const { return p_.get(); }
    // The value, made empty when there is none.
    T &get()
    {
        if (!p_)
            p_ = std::make_unique<T>();
        return *p_;
    }

private:
    std::unique_ptr<T> p_;
};

// A value a record has or lacks that several records may hold once (the
// same sizes or pairs from every block of a model): used as an optional of
// a value that no longer changes.
template <class T>
class Shared {
public:
    Shared() = default;
    Shared(std::nullopt_t) {}
    Shared(std::shared_ptr<const T> p) : p_(std::move(p)) {}
    Shared &operator=(std::nullopt_t)
    {
        p_.reset();
        return *this;
    }
    Shared &operator=(std::optional<T> v)
    {
        p_ = v ? std::make_shared<const T>(std::move(*v)) : nullptr;
        return *this;
    }
    template <class U = T, class = std::enable_if_t<std::is_constructible_v<T, U &&> &&
                                                    !std::is_same_v<std::decay_t<U>, Shared> &&
                                                    !std::is_same_v<std::decay_t<U>, std::nullopt_t>>>
    Shared &operator=(U &&v)
    {
        p_ = std::make_shared<const T>(std::forward<U>(v));
        return *this;
    }
    explicit operator bool() const { return p_ != nullptr; }
    bool has_value() const { return p_ != nullptr; }
    const T &operator*() const { return *p_; }
    const T *operator->() const { return p_.get(); }
    const T &value() const
    {
        if (!p_)
            throw std::bad_optional_access();
        return *p_;
    }

private:
    std::shared_ptr<const T> p_;
};

}  // namespace mervaxo::bench
