#include "host/record/known_memory.hpp"

#include <algorithm>
#include <cstdint>
#include <compare>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "host/protocol.h"

namespace mervaxo::record {

namespace {

// Compared as addresses: p may point anywhere.
bool inside(const void *p, const unsigned char *begin, std::size_t bytes)
{
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    const auto b = reinterpret_cast<std::uintptr_t>(begin);
    return begin != nullptr && a >= b && a - b < bytes;
}

template <typename T>
double load(const unsigned char *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return static_cast<double>(v);
}

// The elements of a real list, `width` bytes apart, each read as a double
// by `read`: a vector assigned from two of these is sized once and each
// element written once (resize would zero them all first).
template <typename Read, typename Width>
class Elements {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = double;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = double;

    Elements() = default;
    Elements(const unsigned char *at, Width width, Read read) : at_(at), width_(width), read_(read) {}

    double operator*() const { return read_(at_); }
    double operator[](difference_type k) const { return *(*this + k); }
    Elements &operator+=(difference_type k)
    {
        at_ += k * static_cast<difference_type>(width_);
        return *this;
    }
    Elements &operator-=(difference_type k) { return *this += -k; }
    Elements &operator++() { return *this += 1; }
    Elements &operator--() { return *this += -1; }
    Elements operator++(int) { Elements e = *this; ++*this; return e; }
    Elements operator--(int) { Elements e = *this; --*this; return e; }
    friend Elements operator+(Elements e, difference_type k) { return e += k; }
    friend Elements operator+(difference_type k, Elements e) { return e += k; }
    friend Elements operator-(Elements e, difference_type k) { return e -= k; }
    friend difference_type operator-(const Elements &a, const Elements &b)
    {
        return (a.at_ - b.at_) / static_cast<difference_type>(a.width_);
    }
    friend bool operator==(const Elements &a, const Elements &b) { return a.at_ == b.at_; }
    friend auto operator<=>(const Elements &a, const Elements &b) { return a.at_ <=> b.at_; }

private:
    const unsigned char *at_ = nullptr;
    Width width_{};
    Read read_{};
};

}  // namespace

void KnownMemory::add(const mxArray *a)
{
    if (a == nullptr)
        return;
    Array entry;
    entry.array = a;
    // A sparse array's data holds only its nonzeros, at most nzmax of them.
    const std::size_t stored = mxIsSparse(a) ? static_cast<std::size_t>(mxGetNzmax(a))
                                             : mxGetNumberOfElements(a);
    entry.bytes = stored * mxGetElementSize(a);
    entry.real = static_cast<const unsigned char *>(mxGetData(a));
    entry.imag = static_cast<const unsigned char *>(mxGetImagData(a));
    entry.dims = mxGetDimensions(a);
    // Read no further than a count this record holds (no array has more).
    entry.ndims = static_cast<std::uint32_t>(
        std::min<std::size_t>(mxGetNumberOfDimensions(a), UINT32_MAX));
    for (Array &known : arrays_)
        if (known.array == a && known.alive) {
            known = entry;
            return;
        }
    arrays_.push_back(entry);
}

void KnownMemory::forget(const mxArray *a)
{
    for (Array &known : arrays_)
        if (known.array == a)
            known.alive = false;
}

const KnownMemory::Array *KnownMemory::dataHolding(const void *p) const
{
    const Array *gone = nullptr;
    for (const Array &a : arrays_) {
        if (!inside(p, a.real, a.bytes) && !inside(p, a.imag, a.bytes))
            continue;
        if (a.alive)
            return &a;
        gone = &a;
    }
    return gone;
}

std::optional<std::size_t> KnownMemory::bytesFrom(const void *p) const
{
    for (const Array &a : arrays_) {
        if (!a.alive)
            continue;
        for (const unsigned char *part : {a.real, a.imag})
            if (inside(p, part, a.bytes))
                return a.bytes - static_cast<std::size_t>(static_cast<const unsigned char *>(p) -
                                                          part);
    }
    return std::nullopt;
}

const KnownMemory::Array *KnownMemory::dimsAt(const mvxDim *p) const
{
    const Array *gone = nullptr;
    for (const Array &a : arrays_) {
        if (p == nullptr || a.dims != p)
            continue;
        if (a.alive)
            return &a;
        gone = &a;
    }
    return gone;
}

double elementAsDouble(int id, const unsigned char *p)
{
    switch (id) {
    case SS_DOUBLE: return load<double>(p);
    case SS_SINGLE: return load<float>(p);
    case SS_INT8: return load<std::int8_t>(p);
    case SS_UINT8: return load<std::uint8_t>(p);
    case SS_INT16: return load<std::int16_t>(p);
    case SS_UINT16: return load<std::uint16_t>(p);
    case SS_INT32: return load<std::int32_t>(p);
    case SS_UINT32: return load<std::uint32_t>(p);
    case SS_BOOLEAN: return *p != 0 ? 1.0 : 0.0;
    default: return 0.0;
    }
}

Numbers readNumbers(const void *data, int id, std::size_t count, bool complex,
                    std::optional<std::size_t> bytes, const char *whose, std::size_t keep)
{
    Numbers out;
    readNumbers(out, data, id, count, complex, bytes, whose, keep);
    return out;
}

void readNumbers(Numbers &out, const void *data, int id, std::size_t count, bool complex,
                 std::optional<std::size_t> bytes, const char *whose, std::size_t keep)
{
    out.clear();
    out.complex = complex;
    const std::size_t size = mvxDataTypeSize(id);
    if (size == 0) {
        out.readable = false;
        out.note = "data type " + std::to_string(id) + " cannot be read by the host";
        return;
    }
    if (count > kMaxReadElements) {
        out.readable = false;
        out.note = std::to_string(count) + " elements are more than the host reads";
        return;
    }
    if (count == 0 && data == nullptr)
        return;
    if (data == nullptr) {
        out.readable = false;
        out.note = "no data for " + std::to_string(count) + " elements";
        return;
    }
    const std::size_t step = complex ? 2 * size : size;
    std::size_t n = count;
    if (bytes && *bytes / step != count) {
        const std::size_t held = *bytes / step;
        out.note = std::string(whose) + " call for " + std::to_string(count) + " element" +
                   (count == 1 ? "" : "s") + " but the data points at " + std::to_string(held);
        n = std::min(n, held);
    }
    n = std::min(n, keep);
    const auto *p = static_cast<const unsigned char *>(data);
    // One loop for the data type, as elementAsDouble reads each element; a
    // real list's elements one after the other (a stride the compiler knows).
    const auto read = [&](auto element, auto width) {
        if (!complex) {
            using List = Elements<decltype(element), decltype(width)>;
            out.real.assign(List(p, width, element), List(p + n * width, width, element));
            return;
        }
        out.real.resize(n);
        out.imag.resize(n);
        for (std::size_t k = 0; k < n; ++k) {
            out.real[k] = element(p + k * step);
            out.imag[k] = element(p + k * step + size);
        }
    };
    switch (id) {
    case SS_DOUBLE:
        read([](const unsigned char *e) { return load<double>(e); },
             std::integral_constant<std::size_t, sizeof(double)>{});
        break;
    case SS_INT32:
        read([](const unsigned char *e) { return double(load<std::int32_t>(e)); },
             std::integral_constant<std::size_t, sizeof(std::int32_t)>{});
        break;
    default:
        read([id](const unsigned char *e) { return elementAsDouble(id, e); }, step);
    }
}

std::string boundedText(const KnownMemory &known, const char *p)
{
    if (p == nullptr)
        return "";
    std::size_t limit = kMaxTextBytes;
    if (const auto bytes = known.bytesFrom(p))
        limit = std::min(limit, *bytes);
    return std::string(p, strnlen(p, limit));
}

}  // namespace mervaxo::record
