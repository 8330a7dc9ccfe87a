// Values: class names, element storage, shapes, and conversions between
// classes.
// Layer rule: see value.hpp (no text, no host).
#include "hostbench/expr/value.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace mervaxo::bench::expr {

static_assert(std::numeric_limits<long double>::digits >= 64,
              "the expression reader holds 64-bit integers in long double");

namespace {

struct IntRange {
    long double lo, hi;
};

IntRange intRange(Cls c)
{
    switch (c) {
    case Cls::Int8: return {-128.0L, 127.0L};
    case Cls::UInt8: return {0.0L, 255.0L};
    case Cls::Int16: return {-32768.0L, 32767.0L};
    case Cls::UInt16: return {0.0L, 65535.0L};
    case Cls::Int32: return {-2147483648.0L, 2147483647.0L};
    case Cls::UInt32: return {0.0L, 4294967295.0L};
    case Cls::Int64: return {-9223372036854775808.0L, 9223372036854775807.0L};
    case Cls::UInt64: return {0.0L, 18446744073709551615.0L};
    default: return {0.0L, 0.0L};
    }
}

// Stores x, already a value of class c, in c's element type.
template <class T>
T stored(long double x, Cls c)
{
    if (c == Cls::Single)
        return static_cast<T>(toFloat(x));
    return static_cast<T>(x);
}

}  // namespace

const char *className(Cls c)
{
    switch (c) {
    case Cls::Double: return "double";
    case Cls::Single: return "single";
    case Cls::Logical: return "logical";
    case Cls::Char: return "char";
    case Cls::Int8: return "int8";
    case Cls::UInt8: return "uint8";
    case Cls::Int16: return "int16";
    case Cls::UInt16: return "uint16";
    case Cls::Int32: return "int32";
    case Cls::UInt32: return "uint32";
    case Cls::Int64: return "int64";
    case Cls::UInt64: return "uint64";
    }
    return "?";
}

std::optional<Cls> classNamed(std::string_view name)
{
    for (Cls c : {Cls::Double, Cls::Single, Cls::Logical, Cls::Char, Cls::Int8, Cls::UInt8,
                  Cls::Int16, Cls::UInt16, Cls::Int32, Cls::UInt32, Cls::Int64, Cls::UInt64})
        if (name == className(c))
            return c;
    return std::nullopt;
}

std::size_t elementSize(Cls c)
{
    return visitClass(c, []<class T>(std::type_identity<T>) { return sizeof(T); });
}

namespace {

void chargeBuffer(std::size_t count, std::size_t size, ReadBudget &budget, std::size_t pos)
{
    if (!budget.fits(count, size))
        throw BudgetExceeded("the array would have " + std::to_string(count) +
                                 " elements, more than the reading budget of " +
                                 ReadBudget::sizeText(budget.limit()) + " has room for (" +
                                 ReadBudget::sizeText(budget.left()) + " left)",
                             pos);
    budget.charge(count * size, pos);
}

}  // namespace

Buffer::Buffer(std::size_t count, std::size_t size, ReadBudget &budget, std::size_t pos)
{
    chargeBuffer(count, size, budget, pos);
    bytes_ = count * size;
    size_ = size;
    if (bytes_ > 0)
        data_ = std::make_unique_for_overwrite<std::byte[]>(bytes_);
}

Buffer::Buffer(std::size_t count, std::size_t size, Writer writer, ReadBudget &budget,
               std::size_t pos, int chain)
{
    chargeBuffer(count, size, budget, pos);
    bytes_ = count * size;
    size_ = size;
    if (bytes_ > 0) {
        writer_ = std::move(writer);
        chain_ = chain;
    }
}

std::byte *Buffer::bytes()
{
    if (writer_) {
        data_ = std::make_unique_for_overwrite<std::byte[]>(bytes_);
        Writer w = std::move(writer_);
        writer_ = nullptr;
        w(data_.get(), 0, bytes_ / size_);
    }
    return data_.get();
}

void Buffer::writeTo(std::byte *out) const
{
    if (bytes_ != 0)
        writeTo(out, 0, bytes_ / size_);
}

void Buffer::writeTo(std::byte *out, std::size_t first, std::size_t count) const
{
    if (count == 0)
        return;
    if (writer_)
        writer_(out, first, count);
    else
        std::memcpy(out, data_.get() + first * size_, count * size_);
}

bool DoubleRun::push(double x, const ReadBudget &budget)
{
    if (size_ == held_) {
        const std::size_t chunk =
            chunks_.empty() ? kFirstChunk : std::min(2 * chunkSizes_.back(), kLargestChunk);
        // The chunks and the value they become, both whole.
        const std::size_t doubles = 2 * (held_ + chunk);
        if (!budget.fits(doubles, sizeof(double)) ||
            budget.left() - doubles * sizeof(double) < 2 * kArrayOverhead)
            return false;
        chunks_.push_back(std::make_unique_for_overwrite<double[]>(chunk));
        chunkSizes_.push_back(chunk);
        held_ += chunk;
        next_ = chunks_.back().get();
    }
    *next_++ = x;
    ++size_;
    return true;
}

Value DoubleRun::take(ReadBudget &budget, std::size_t pos)
{
    budget.charge(held_ * sizeof(double), pos);
    Value v = makeValue(Cls::Double, {1, size_}, false, budget, pos);
    double *out = v.re.as<double>();
    std::size_t left = size_;
    for (std::size_t k = 0; k < chunks_.size() && left > 0; ++k) {
        const std::size_t n = std::min(left, chunkSizes_[k]);
        std::memcpy(out, chunks_[k].get(), n * sizeof(double));
        chunks_[k].reset();
        out += n;
        left -= n;
    }
    chunks_.clear();
    chunkSizes_.clear();
    size_ = held_ = 0;
    next_ = nullptr;
    return v;
}

std::size_t Value::numel() const
{
    std::size_t n = 1;
    for (std::size_t d : dims)
        n *= d;
    return n;
}

std::string dimsText(const Dims &dims)
{
    std::string s;
    for (std::size_t i = 0; i < dims.size(); ++i) {
        if (i > 0)
            s += 'x';
        s += std::to_string(dims[i]);
    }
    return s;
}

void normalise(Dims &dims)
{
    while (dims.size() > 2 && dims.back() == 1)
        dims.pop_back();
    while (dims.size() < 2)
        dims.push_back(1);
}

std::size_t countOf(const Dims &dims, std::size_t pos)
{
    // Far beyond any budget, and far below where a count of bytes overflows.
    constexpr std::size_t kCountable = std::size_t{1} << 52;
    for (std::size_t d : dims)
        if (d == 0)
            return 0;
    std::size_t n = 1;
    for (std::size_t d : dims) {
        if (n > kCountable / d)
            throw BudgetExceeded("the array would have more than " + std::to_string(kCountable) +
                                     " elements",
                                 pos);
        n *= d;
    }
    return n;
}

Value makeValue(Cls cls, Dims dims, bool complex, ReadBudget &budget, std::size_t pos)
{
    normalise(dims);
    const std::size_t n = countOf(dims, pos);
    budget.charge(kArrayOverhead, pos);
    Value v;
    v.cls = cls;
    v.dims = std::move(dims);
    v.isComplex = complex;
    const std::size_t size = elementSize(cls);
    if (complex && !budget.fits(n, 2 * size))
        throw BudgetExceeded("the complex array would have " + std::to_string(n) +
                                 " elements, more than the reading budget of " +
                                 ReadBudget::sizeText(budget.limit()) + " has room for (" +
                                 ReadBudget::sizeText(budget.left()) + " left)",
                             pos);
    v.re = Buffer(n, size, budget, pos);
    if (complex)
        v.im = Buffer(n, size, budget, pos);
    return v;
}

Value scalarValue(double x, ReadBudget &budget, Cls cls)
{
    Value v = makeValue(cls, {1, 1}, false, budget, 0);
    visitClass(cls, [&]<class T>(std::type_identity<T>) { v.re.as<T>()[0] = stored<T>(x, cls); });
    return v;
}

Value filledValue(Cls cls, Dims dims, double fill, ReadBudget &budget, std::size_t pos)
{
    Value v = makeValue(cls, {0, 0}, false, budget, pos);
    normalise(dims);
    const std::size_t n = countOf(dims, pos);
    v.dims = std::move(dims);
    // Written when first asked for: straight into a host array when the
    // filled array is the whole value.
    visitClass(cls, [&]<class T>(std::type_identity<T>) {
        const T x = stored<T>(inClass(fill, cls), cls);
        v.re = Buffer(
            n, sizeof(T),
            [x](std::byte *to, std::size_t, std::size_t count) {
                std::fill_n(reinterpret_cast<T *>(to), count, x);
            },
            budget, pos);
    });
    return v;
}

Value copyValue(const Value &v, ReadBudget &budget, std::size_t pos)
{
    Value out = makeValue(v.cls, v.dims, v.isComplex, budget, pos);
    out.isString = v.isString;
    const std::size_t bytes = v.numel() * elementSize(v.cls);
    if (bytes > 0) {
        std::memcpy(out.re.as<std::byte>(), v.re.raw(), bytes);
        if (v.isComplex)
            std::memcpy(out.im.as<std::byte>(), v.im.raw(), bytes);
    }
    return out;
}

void setComplex(Value &v, bool on, ReadBudget &budget, std::size_t pos)
{
    if (on == v.isComplex)
        return;
    v.isComplex = on;
    if (!on) {
        v.im = Buffer();
        return;
    }
    const std::size_t n = v.numel();
    v.im = Buffer(n, elementSize(v.cls), budget, pos);
    if (n > 0)
        std::memset(v.im.as<std::byte>(), 0, n * elementSize(v.cls));
}

void narrow(Value &v)
{
    if (!v.isComplex)
        return;
    // An empty result has no imaginary part that is not zero.
    const bool zero = visitClass(v.cls, [&]<class T>(std::type_identity<T>) {
        const T *im = v.im.as<T>();
        const std::size_t n = v.numel();
        for (std::size_t k = 0; k < n; ++k)
            if (!(im[k] == T(0)))
                return false;
        return true;
    });
    if (zero) {
        v.isComplex = false;
        v.im = Buffer();
    }
}

long double elementAt(const Value &v, std::size_t i, bool imag)
{
    if (imag && !v.isComplex)
        return 0.0L;
    const Buffer &b = imag ? v.im : v.re;
    return visitClass(v.cls, [&]<class T>(std::type_identity<T>) {
        return static_cast<long double>(b.as<T>()[i]);
    });
}

std::vector<long double> elementsOf(const Value &v)
{
    std::vector<long double> out(v.numel());
    for (std::size_t k = 0; k < out.size(); ++k)
        out[k] = elementAt(v, k);
    return out;
}

// ---- conversions ---------------------------------------------------------

float toFloat(long double x)
{
    if (std::isnan(x))  // keeps its sign, as the hardware's conversion does
        return std::copysign(std::numeric_limits<float>::quiet_NaN(), std::signbit(x) ? -1.0F : 1.0F);
    const long double max = std::numeric_limits<float>::max();
    // Half a unit in the last place above the largest float: from there on
    // round-to-nearest gives infinity.
    const long double limit = max + std::ldexp(1.0L, 103);
    if (x >= limit)
        return std::numeric_limits<float>::infinity();
    if (x <= -limit)
        return -std::numeric_limits<float>::infinity();
    if (x > max)
        return std::numeric_limits<float>::max();
    if (x < -max)
        return -std::numeric_limits<float>::max();
    return static_cast<float>(x);
}

namespace {

// x (double or long double) rounded in its own type, which is exact, and
// saturated into integer class c.
template <class F>
long double roundedInto(F x, Cls c)
{
    if (std::isnan(x))
        return 0.0L;
    const IntRange r = intRange(c);
    const long double v = std::round(x);
    if (v < r.lo)
        return r.lo;
    if (v > r.hi)
        return r.hi;
    return v;
}

}  // namespace

long double toIntClass(long double x, Cls c) { return roundedInto(x, c); }

long double toIntClass(double x, Cls c) { return roundedInto(x, c); }

long double inClass(long double x, Cls c)
{
    switch (c) {
    case Cls::Double: return static_cast<double>(x);
    case Cls::Single: return toFloat(x);
    case Cls::Logical: return x != 0.0L ? 1.0L : 0.0L;
    case Cls::Char: return x;
    default: return toIntClass(x, c);
    }
}

long double inClass(double x, Cls c)
{
    return isInt(c) ? toIntClass(x, c) : inClass(static_cast<long double>(x), c);
}

[[noreturn]] void stringMisuse(std::size_t pos)
{
    throw ExprError("a string in double quotes can only stand alone here; use single quotes "
                    "for text",
                    pos);
}

namespace {

// Whether every value of integer type S is a value of integer type D.
template <class S, class D>
constexpr bool holdsAll()
{
    if constexpr (std::is_integral_v<S> && std::is_integral_v<D>)
        return static_cast<long double>(std::numeric_limits<S>::lowest()) >=
                   static_cast<long double>(std::numeric_limits<D>::lowest()) &&
               static_cast<long double>(std::numeric_limits<S>::max()) <=
                   static_cast<long double>(std::numeric_limits<D>::max());
    return false;
}

// Every element of part `from` (class `src`) in class `dst`, into `to`.
// Logical and text are checked by the caller.
void convertPart(const Buffer &from, Cls src, Buffer &to, Cls dst, std::size_t n)
{
    visitClass(src, [&]<class S>(std::type_identity<S>) {
        visitClass(dst, [&]<class D>(std::type_identity<D>) {
            const S *in = from.as<S>();
            D *out = to.as<D>();
            // A cast is exact, or rounds to nearest as the language does.
            const bool cast = dst == Cls::Double || dst == Cls::Char ||
                              (dst == Cls::Single && src != Cls::Double) ||
                              (isInt(dst) && holdsAll<S, D>());
            if (cast) {
                for (std::size_t k = 0; k < n; ++k)
                    out[k] = static_cast<D>(in[k]);
            } else if (dst == Cls::Logical) {
                for (std::size_t k = 0; k < n; ++k)
                    out[k] = in[k] != S(0) ? 1 : 0;
            } else {
                // Every element type but the 64-bit integers is exact in a double.
                using Exact = std::conditional_t<sizeof(S) < 8 || std::is_same_v<S, double>,
                                                 double, long double>;
                for (std::size_t k = 0; k < n; ++k)
                    out[k] = stored<D>(inClass(static_cast<Exact>(in[k]), dst), dst);
            }
        });
    });
}

}  // namespace

Value convert(Value v, Cls target, ReadBudget &budget, std::size_t pos)
{
    if (v.isString)
        stringMisuse(pos);
    if (target == v.cls)
        return v;
    const std::size_t n = v.numel();
    if (target == Cls::Logical) {
        if (v.complex())
            throw ExprError("complex values cannot be converted to logical", pos);
        if (v.cls == Cls::Char)
            throw ExprError("text cannot be converted to logical", pos);
        for (std::size_t k = 0; k < n; ++k)
            if (std::isnan(elementAt(v, k)))
                throw ExprError("NaN cannot be converted to logical", pos);
    }
    if (target == Cls::Char) {
        if (v.complex())
            throw ExprError("complex values cannot be made into text", pos);
        if (v.cls == Cls::Logical)
            throw ExprError("logical values cannot be made into text", pos);
        for (std::size_t k = 0; k < n; ++k) {
            const long double x = elementAt(v, k);
            if (!(x >= 0.0L && x <= 65535.0L && x == std::floor(x)))
                throw ExprError("only whole numbers from 0 to 65535 can be made into text", pos);
        }
    }
    Value out = makeValue(target, v.dims, v.isComplex, budget, pos);
    convertPart(v.re, v.cls, out.re, target, n);
    if (v.isComplex)
        convertPart(v.im, v.cls, out.im, target, n);
    return out;
}

}  // namespace mervaxo::bench::expr
