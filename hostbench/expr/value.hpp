// The values of the expression reader and the language's rules for them:
// classes, conversions between them, concatenation, arithmetic, ranges and
// the reshaping functions.
//
// Layer rule: this layer knows nothing of text or tokens and nothing of the
// host. It makes no host array and includes no host header; a caller passes
// the position in the text that an error is to name, and the budget that
// every element made is charged to.
//
// A value keeps its elements in its class's own element type (double,
// float, int8_t ... uint64_t; logical as one byte, char as UTF-16 units), in
// column-major order, the imaginary part in a second buffer. Arithmetic is
// done in the class's own precision: float for single, double for double and
// the integer classes up to 32 bits, long double (64-bit significand, exact
// for every 64-bit integer) for int64 and uint64.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "hostbench/expr/budget.hpp"
#include "hostbench/expr/error.hpp"

namespace mervaxo::bench::expr {

static_assert(sizeof(long double) >= 10, "the reader computes 64-bit integers in long double");

enum class Cls {
    Double, Single, Logical, Char,
    Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, UInt64
};

inline bool isInt(Cls c) { return c >= Cls::Int8; }
const char *className(Cls c);
std::optional<Cls> classNamed(std::string_view name);
std::size_t elementSize(Cls c);

// Calls f with std::type_identity<T>{} for the element type T of class c.
template <class F>
decltype(auto) visitClass(Cls c, F &&f)
{
    switch (c) {
    case Cls::Double: return f(std::type_identity<double>{});
    case Cls::Single: return f(std::type_identity<float>{});
    case Cls::Logical: return f(std::type_identity<std::uint8_t>{});
    case Cls::Char: return f(std::type_identity<std::uint16_t>{});
    case Cls::Int8: return f(std::type_identity<std::int8_t>{});
    case Cls::UInt8: return f(std::type_identity<std::uint8_t>{});
    case Cls::Int16: return f(std::type_identity<std::int16_t>{});
    case Cls::UInt16: return f(std::type_identity<std::uint16_t>{});
    case Cls::Int32: return f(std::type_identity<std::int32_t>{});
    case Cls::UInt32: return f(std::type_identity<std::uint32_t>{});
    case Cls::Int64: return f(std::type_identity<std::int64_t>{});
    case Cls::UInt64: return f(std::type_identity<std::uint64_t>{});
    }
    return f(std::type_identity<double>{});
}

using Dims = std::vector<std::size_t>;

// What keeping one array costs beyond its elements (its record and shape).
inline constexpr std::size_t kArrayOverhead = 64;

// The elements of one part of a value, uninitialised until written. A
// buffer may also be made with a writer of its elements, which runs when they
// are first asked for (a range that becomes a host array is then written
// straight into the host's memory, without a copy of its own). A writer
// writes any stretch of the elements asked of it, so that an operation on
// such a buffer can take its elements a stretch at a time.
class Buffer {
public:
    // Writes `count` elements from element `first` on to `to` (where
    // element `first` goes).
    using Writer = std::function<void(std::byte *to, std::size_t first, std::size_t count)>;

    // The most writers that wait on one another (an operation's writer on
    // its operands'), so that writing them nests only so deep.
    static constexpr int kMaxChain = 32;

    Buffer() = default;
    Buffer(std::size_t count, std::size_t size, ReadBudget &budget, std::size_t pos);
    // chain: how many writers this one waits on, itself included.
    Buffer(std::size_t count, std::size_t size, Writer writer, ReadBudget &budget,
           std::size_t pos, int chain = 1);

    template <class T>
    T *as()
    {
        return reinterpret_cast<T *>(bytes());
    }
    template <class T>
    const T *as() const
    {
        return reinterpret_cast<const T *>(const_cast<Buffer *>(this)->bytes());
    }
    const void *raw() const { return as<std::byte>(); }
    bool empty() const { return bytes_ == 0; }
    // Whether the elements are still to be written by a writer.
    bool pending() const { return static_cast<bool>(writer_); }
    // The writers a new one on this buffer would wait on (0 when written).
    int chain() const { return writer_ ? chain_ : 0; }
    // Writes the elements to out (bytes of them), without keeping a copy
    // when they have not been asked for yet.
    void writeTo(std::byte *out) const;
    // Writes count elements from element first on to out, the same way.
    void writeTo(std::byte *out, std::size_t first, std::size_t count) const;

private:
    std::byte *bytes();

    std::unique_ptr<std::byte[]> data_;
    std::size_t bytes_ = 0;
    std::size_t size_ = 0;  // of one element
    Writer writer_;
    int chain_ = 0;
};

struct Value {
    Cls cls = Cls::Double;
    Dims dims{1, 1};
    Buffer re;
    Buffer im;               // the imaginary part when complex and not empty
    bool isComplex = false;
    bool isString = false;   // made from "double-quoted" text

    bool complex() const { return isComplex; }
    std::size_t numel() const;
    bool scalar() const { return numel() == 1; }
    bool empty() const { return numel() == 0; }
};

// Doubles taken one at a time, then made one 1-by-n double value: a row of
// numbers typed out costs its doubles, not a value for each. They are held
// in chunks of growing size until take(), which copies them into the value
// a chunk at a time, each freed once copied. Nothing is charged before
// take(); push() refuses what the budget has no room for.
class DoubleRun {
public:
    DoubleRun() = default;
    DoubleRun(const DoubleRun &) = delete;
    DoubleRun &operator=(const DoubleRun &) = delete;

    // Appends x; false, appending nothing, when the chunks, the value and
    // its record would not all fit in what budget has left.
    bool push(double x, const ReadBudget &budget);
    std::size_t size() const { return size_; }
    // The 1-by-size() value, charged to budget with the chunks it was
    // gathered in; the run is empty after it.
    Value take(ReadBudget &budget, std::size_t pos);

private:
    static constexpr std::size_t kFirstChunk = 16;
    static constexpr std::size_t kLargestChunk = 8192;

    std::vector<std::unique_ptr<double[]>> chunks_;
    std::vector<std::size_t> chunkSizes_;
    std::size_t size_ = 0;
    std::size_t held_ = 0;     // the chunks' room, in doubles
    double *next_ = nullptr;  // where the next one goes
};

// A value and the place in the text it was read from.
struct Element {
    Value value;
    std::size_t pos;
};

// A value of class cls and these dimensions (normalised), its elements not
// yet written; complex ones get an imaginary part. Charged to budget.
Value makeValue(Cls cls, Dims dims, bool complex, ReadBudget &budget, std::size_t pos);
Value scalarValue(double x, ReadBudget &budget, Cls cls = Cls::Double);
Value filledValue(Cls cls, Dims dims, double fill, ReadBudget &budget, std::size_t pos);
// A copy of v, charged to budget.
Value copyValue(const Value &v, ReadBudget &budget, std::size_t pos);

// Gives v an imaginary part of zeros, or takes it away.
void setComplex(Value &v, bool on, ReadBudget &budget, std::size_t pos);
// Drops an imaginary part that is zero everywhere, as the language does for
// the result of arithmetic.
void narrow(Value &v);

std::string dimsText(const Dims &dims);
// Drops trailing singleton dimensions beyond the second.
void normalise(Dims &dims);
// The number of elements of dims; an error when it could not be counted.
std::size_t countOf(const Dims &dims, std::size_t pos);

// Element i of v (its imaginary part when imag), exactly, as long double.
long double elementAt(const Value &v, std::size_t i, bool imag = false);
// Every element of a real value, exactly, as long double.
std::vector<long double> elementsOf(const Value &v);

// ---- conversions ---------------------------------------------------------

// A double to the nearest float, as IEEE arithmetic rounds it; values beyond
// the float range become infinities (no undefined conversion).
float toFloat(long double x);
// To an integer class: round half away from zero, saturate, NaN gives 0.
// A double is rounded as a double (the same value, at a fraction of the cost).
long double toIntClass(long double x, Cls c);
long double toIntClass(double x, Cls c);
// The value an element has in class c (elements are held as exact numbers).
long double inClass(long double x, Cls c);
long double inClass(double x, Cls c);
[[noreturn]] void stringMisuse(std::size_t pos);
Value convert(Value v, Cls target, ReadBudget &budget, std::size_t pos);

// ---- operations ----------------------------------------------------------

// Joins items along a dimension (0-based): 0 one above the other, 1 side by
// side, 2 and beyond in the pages of a value of more dimensions.
Value concatenate(std::vector<Element> items, std::size_t axis, ReadBudget &budget,
                  std::size_t openPos);

enum class Op { Add, Sub, Mul, Div, Pow };
Value arithmetic(Op op, bool elementwise, Value a, Value b, ReadBudget &budget, std::size_t pos);
Value negate(Value v, ReadBudget &budget, std::size_t pos);
Value unaryPlus(Value v, ReadBudget &budget, std::size_t pos);
// v tiled reps[k] times along each dimension k (reps as long as v's
// dimensions at least).
Value tile(Value v, const Dims &reps, ReadBudget &budget, std::size_t pos);
// v' (conjugate: the imaginary part negated) or v.' of a two-dimensional v.
Value transpose(Value v, bool conjugate, ReadBudget &budget, std::size_t pos);

// mod, rem, max and min of two values, element by element, by the class
// rules of arithmetic (both are converted to the result's class first);
// two logical values give a logical one under max and min.
enum class Fn2 { Mod, Rem, Max, Min };
Value elementwise(Fn2 fn, Value a, Value b, ReadBudget &budget, std::size_t pos);

// Whether the complex number x comes after y in the order of max and min:
// by magnitude, then by phase angle (in (-pi, pi]). Neither is NaN.
template <class T>
bool complexAfter(T xr, T xi, T yr, T yi)
{
    const T ax = std::hypot(xr, xi), ay = std::hypot(yr, yi);
    if (ax != ay)
        return ax > ay;
    return std::atan2(xi, xr) > std::atan2(yi, yr);
}

// sum, max or min along dimension dim (0-based), or by default the first
// dimension that is not 1.
enum class Reduction { Sum, Max, Min };
Value reduce(Reduction r, Value v, ReadBudget &budget, std::size_t pos,
             std::optional<std::size_t> dim = std::nullopt);

// n points from a to b (single numbers), the ends exact.
Value linearSpace(const Value &a, const Value &b, std::size_t n, ReadBudget &budget,
                  std::size_t pos);

// start:stop or start:step:stop.
Value range(const Value &start, const Value *step, const Value &stop, ReadBudget &budget,
            std::size_t pos);

// One subscript of an index: a lone ':' (every place along its dimension)
// or a value (positive whole numbers, or a logical mask), read at pos.
struct Subscript {
    bool colon = false;
    Value value;
    std::size_t pos = 0;
};

// What 'end' stands for in subscript k of count: the extent of that
// dimension of v, the last subscript taking all dimensions from there on.
std::size_t indexExtent(const Value &v, std::size_t k, std::size_t count);

// v(subs...), as the language indexes a variable: one subscript counts
// through every element, several through one dimension each. name is the
// variable's, for the messages; pos the place of the '('.
Value index(const Value &v, const std::vector<Subscript> &subs, const std::string &name,
            ReadBudget &budget, std::size_t pos);

}  // namespace mervaxo::bench::expr
