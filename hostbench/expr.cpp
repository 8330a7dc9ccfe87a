// The MATLAB expression reader. Text is split into tokens, then read by
// recursive descent, evaluating as it goes into plain values; the finished
// value becomes a host array through the mx functions only.
//
// Values hold their elements as long double: on the platforms the bench runs
// on it has a 64-bit significand, so every double, every float and every
// 64-bit integer is held exactly, and each class's arithmetic is done in that
// class's own precision before the result is stored.
#include "hostbench/expr.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace mervaxo::bench {

static_assert(std::numeric_limits<long double>::digits >= 64,
              "the expression reader holds 64-bit integers in long double");

namespace {

// ---- values ------------------------------------------------------------

enum class Cls {
    Double, Single, Logical, Char,
    Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, UInt64
};

bool isInt(Cls c) { return c >= Cls::Int8; }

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

struct Value {
    Cls cls = Cls::Double;
    std::vector<std::size_t> dims{1, 1};
    std::vector<long double> re;
    std::vector<long double> im;  // same length as re when complex, empty when real
    bool isString = false;        // made from "double-quoted" text

    bool complex() const { return !im.empty() || (re.empty() && complexEmpty); }
    bool complexEmpty = false;    // an empty array that is complex
    std::size_t numel() const { return re.size(); }
    bool scalar() const { return re.size() == 1; }
};

void setComplex(Value &v, bool on)
{
    if (on) {
        if (v.im.empty())
            v.im.assign(v.re.size(), 0.0L);
        v.complexEmpty = v.re.empty();
    } else {
        v.im.clear();
        v.complexEmpty = false;
    }
}

std::string dimsText(const std::vector<std::size_t> &dims)
{
    std::string s;
    for (std::size_t i = 0; i < dims.size(); ++i) {
        if (i > 0)
            s += 'x';
        s += std::to_string(dims[i]);
    }
    return s;
}

// Drops trailing singleton dimensions beyond the second.
void normalise(std::vector<std::size_t> &dims)
{
    while (dims.size() > 2 && dims.back() == 1)
        dims.pop_back();
    while (dims.size() < 2)
        dims.push_back(1);
}

// Number of elements of dims, or an error when it exceeds the limit.
std::size_t countOf(const std::vector<std::size_t> &dims, std::size_t pos)
{
    std::size_t n = 1;
    bool zero = false;
    for (std::size_t d : dims)
        if (d == 0)
            zero = true;
    if (zero)
        return 0;
    for (std::size_t d : dims) {
        if (n > kMaxExprElements / d)
            throw ExprError("the array would have more than " + std::to_string(kMaxExprElements) +
                                " elements",
                            pos);
        n *= d;
    }
    return n;
}

Value filledValue(Cls cls, std::vector<std::size_t> dims, long double v, std::size_t pos)
{
    normalise(dims);
    Value out;
    out.cls = cls;
    out.dims = dims;
    out.re.assign(countOf(out.dims, pos), v);
    return out;
}

Value scalarValue(long double v, Cls cls = Cls::Double)
{
    Value out;
    out.cls = cls;
    out.re = {v};
    return out;
}

// ---- conversions ---------------------------------------------------------

// A double to the nearest float, as IEEE arithmetic rounds it; values beyond
// the float range become infinities (no undefined conversion).
float toFloat(long double x)
{
    if (std::isnan(x))
        return std::numeric_limits<float>::quiet_NaN();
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

// A value held exactly as long double to the nearest double.
double toDouble(long double x) { return static_cast<double>(x); }

// To an integer class: round half away from zero, saturate, NaN gives 0.
long double toIntClass(long double x, Cls c)
{
    if (std::isnan(x))
        return 0.0L;
    const IntRange r = intRange(c);
    const long double v = std::roundl(x);
    if (v < r.lo)
        return r.lo;
    if (v > r.hi)
        return r.hi;
    return v;
}

// The value an element has in class c (elements are held as exact numbers).
long double inClass(long double x, Cls c)
{
    switch (c) {
    case Cls::Double: return toDouble(x);
    case Cls::Single: return toFloat(x);
    case Cls::Logical: return x != 0.0L ? 1.0L : 0.0L;
    case Cls::Char: return x;
    default: return toIntClass(x, c);
    }
}

[[noreturn]] void stringMisuse(std::size_t pos)
{
    throw ExprError("a string in double quotes can only stand alone here; use single quotes "
                    "for text",
                    pos);
}

Value convert(Value v, Cls target, std::size_t pos)
{
    if (v.isString)
        stringMisuse(pos);
    if (target == Cls::Logical) {
        if (v.complex())
            throw ExprError("complex values cannot be converted to logical", pos);
        if (v.cls == Cls::Char)
            throw ExprError("text cannot be converted to logical", pos);
        for (long double &x : v.re) {
            if (std::isnan(x))
                throw ExprError("NaN cannot be converted to logical", pos);
            x = x != 0.0L ? 1.0L : 0.0L;
        }
        v.cls = target;
        return v;
    }
    if (target == Cls::Char) {
        if (v.complex())
            throw ExprError("complex values cannot be made into text", pos);
        if (v.cls == Cls::Logical)
            throw ExprError("logical values cannot be made into text", pos);
        for (long double x : v.re)
            if (!(x >= 0.0L && x <= 65535.0L && x == std::floor(x)))
                throw ExprError("only whole numbers from 0 to 65535 can be made into text", pos);
        v.cls = target;
        return v;
    }
    for (long double &x : v.re)
        x = inClass(x, target);
    for (long double &x : v.im)
        x = inClass(x, target);
    v.cls = target;
    return v;
}

// ---- concatenation -------------------------------------------------------

struct Element {
    Value value;
    std::size_t pos;
};

bool isEmpty00(const Value &v) { return v.dims.size() == 2 && v.dims[0] == 0 && v.dims[1] == 0; }

// The class of a concatenation, by the platform's rules: text wins, then the
// leftmost integer class, then single; logical only when all are logical.
Cls concatClass(const std::vector<Element> &items)
{
    bool anyChar = false, anySingle = false, allLogical = true;
    std::optional<Cls> firstInt;
    for (const Element &e : items) {
        const Cls c = e.value.cls;
        anyChar = anyChar || c == Cls::Char;
        anySingle = anySingle || c == Cls::Single;
        allLogical = allLogical && c == Cls::Logical;
        if (isInt(c) && !firstInt)
            firstInt = c;
    }
    if (anyChar) {
        for (const Element &e : items)
            if (e.value.cls != Cls::Char && e.value.cls != Cls::Double &&
                e.value.cls != Cls::Single)
                throw ExprError(std::string("text cannot be combined with ") +
                                    className(e.value.cls) + " values",
                                e.pos);
        return Cls::Char;
    }
    if (firstInt)
        return *firstInt;
    if (anySingle)
        return Cls::Single;
    if (allLogical && !items.empty())
        return Cls::Logical;
    return Cls::Double;
}

// Joins items side by side (horizontal) or one above the other (vertical).
Value concatenate(std::vector<Element> items, bool horizontal, std::size_t openPos)
{
    if (items.empty()) {
        Value empty;
        empty.dims = {0, 0};
        return empty;
    }
    if (items.size() == 1)
        return std::move(items.front().value);
    for (const Element &e : items)
        if (e.value.isString)
            stringMisuse(e.pos);

    const Cls cls = concatClass(items);
    bool anyComplex = false;
    for (Element &e : items) {
        anyComplex = anyComplex || e.value.complex();
        if (e.value.cls != cls)
            e.value = convert(std::move(e.value), cls, e.pos);
    }

    std::vector<const Element *> kept;
    for (const Element &e : items) {
        if (e.value.dims.size() > 2)
            throw ExprError("arrays of more than two dimensions cannot be concatenated", e.pos);
        if (!isEmpty00(e.value))
            kept.push_back(&e);
    }

    Value out;
    out.cls = cls;
    if (kept.empty()) {
        out.dims = {0, 0};
        setComplex(out, anyComplex);
        return out;
    }
    const std::size_t fixedAxis = horizontal ? 0 : 1;  // must agree
    const std::size_t growAxis = horizontal ? 1 : 0;   // adds up
    const std::size_t fixed = kept.front()->value.dims[fixedAxis];
    std::size_t grown = 0;
    for (const Element *e : kept) {
        if (e->value.dims[fixedAxis] != fixed)
            throw ExprError(std::string("the arrays do not fit together: ") +
                                dimsText(kept.front()->value.dims) + " and " +
                                dimsText(e->value.dims) +
                                (horizontal ? " cannot stand side by side (their numbers of rows "
                                              "differ)"
                                            : " cannot stand one above the other (their numbers "
                                              "of columns differ)"),
                            e->pos);
        grown += e->value.dims[growAxis];
    }
    out.dims = horizontal ? std::vector<std::size_t>{fixed, grown}
                          : std::vector<std::size_t>{grown, fixed};
    const std::size_t total = countOf(out.dims, openPos);
    out.re.reserve(total);
    if (anyComplex)
        out.im.reserve(total);

    auto part = [](const Value &v, std::size_t i, bool imag) {
        return imag ? (v.im.empty() ? 0.0L : v.im[i]) : v.re[i];
    };
    if (horizontal) {
        // Column-major data: the columns of each item follow each other.
        for (const Element *e : kept)
            for (std::size_t i = 0; i < e->value.numel(); ++i) {
                out.re.push_back(part(e->value, i, false));
                if (anyComplex)
                    out.im.push_back(part(e->value, i, true));
            }
    } else {
        for (std::size_t c = 0; c < fixed; ++c)
            for (const Element *e : kept) {
                const std::size_t rows = e->value.dims[0];
                for (std::size_t r = 0; r < rows; ++r) {
                    out.re.push_back(part(e->value, c * rows + r, false));
                    if (anyComplex)
                        out.im.push_back(part(e->value, c * rows + r, true));
                }
            }
    }
    setComplex(out, anyComplex);
    return out;
}

// ---- arithmetic ----------------------------------------------------------

enum class Op { Add, Sub, Mul, Div, Pow };

Cls arithmeticClass(const Value &a, const Value &b, std::size_t pos)
{
    if (a.isString || b.isString)
        stringMisuse(pos);
    if (isInt(a.cls) && isInt(b.cls) && a.cls != b.cls)
        throw ExprError(std::string("integers of different classes (") + className(a.cls) +
                            " and " + className(b.cls) + ") cannot be combined",
                        pos);
    for (const Value *v : {&a, &b})
        if (isInt(v->cls) && v->complex())
            throw ExprError("arithmetic on complex integers is not supported", pos);
    if (isInt(a.cls))
        return a.cls;
    if (isInt(b.cls))
        return b.cls;
    if (a.cls == Cls::Single || b.cls == Cls::Single)
        return Cls::Single;
    return Cls::Double;
}

// Result dimensions when a and b are combined element by element: equal
// extents, or an extent of 1 that stretches to the other.
std::vector<std::size_t> broadcastDims(const Value &a, const Value &b, std::size_t pos)
{
    std::vector<std::size_t> da = a.dims, db = b.dims;
    const std::size_t n = std::max(da.size(), db.size());
    da.resize(n, 1);
    db.resize(n, 1);
    std::vector<std::size_t> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        if (da[k] == db[k] || db[k] == 1)
            out[k] = da[k];
        else if (da[k] == 1)
            out[k] = db[k];
        else
            throw ExprError("the sizes " + dimsText(a.dims) + " and " + dimsText(b.dims) +
                                " do not agree",
                            pos);
    }
    return out;
}

// Index into v of the element that lines up with result element `linear`.
std::size_t sourceIndex(const Value &v, const std::vector<std::size_t> &outDims,
                        std::size_t linear)
{
    std::size_t index = 0, stride = 1;
    for (std::size_t k = 0; k < outDims.size(); ++k) {
        const std::size_t sub = linear % outDims[k];
        linear /= outDims[k];
        const std::size_t extent = k < v.dims.size() ? v.dims[k] : 1;
        if (extent != 1)
            index += sub * stride;
        stride *= extent;
    }
    return index;
}

// One arithmetic operation on two values of the same type, real or complex.
template <typename V>
V apply(Op op, V x, V y)
{
    switch (op) {
    case Op::Add: return x + y;
    case Op::Sub: return x - y;
    case Op::Mul: return x * y;
    case Op::Div: return x / y;
    case Op::Pow: return std::pow(x, y);
    }
    return {};
}

// A real power whose result is complex: negative base, fractional exponent.
template <typename T>
bool powerNeedsComplex(T x, T y)
{
    return x < 0 && std::isfinite(y) && y != std::floor(y);
}

// Drops an imaginary part that is zero everywhere, as the platform does for
// the result of arithmetic.
void narrow(Value &v)
{
    if (v.im.empty())
        return;
    if (std::all_of(v.im.begin(), v.im.end(), [](long double x) { return x == 0.0L; }))
        setComplex(v, false);
}

Value arithmetic(Op op, bool elementwise, const Value &a, const Value &b, std::size_t pos)
{
    const Cls cls = arithmeticClass(a, b, pos);
    if (!elementwise && !a.scalar() && !b.scalar()) {
        if (op == Op::Mul)
            throw ExprError("'*' of two arrays is a matrix product, which is not supported; use "
                            "'.*' for element-wise products",
                            pos);
        if (op == Op::Div)
            throw ExprError("'/' by an array is not supported; use './' for element-wise "
                            "division",
                            pos);
        if (op == Op::Pow)
            throw ExprError("'^' of arrays is not supported; use '.^' for element-wise powers",
                            pos);
    }
    if (!elementwise && op == Op::Pow && !a.scalar())
        throw ExprError("'^' of an array is not supported; use '.^' for element-wise powers",
                        pos);
    if (!elementwise && op == Op::Div && !b.scalar())
        throw ExprError("'/' by an array is not supported; use './' for element-wise division",
                        pos);

    Value out;
    out.cls = cls;
    out.dims = broadcastDims(a, b, pos);
    normalise(out.dims);
    const std::size_t n = countOf(out.dims, pos);
    const bool cplx = a.complex() || b.complex();
    out.re.resize(n);
    std::vector<long double> im(n, 0.0L);
    bool anyImag = cplx;

    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t ia = sourceIndex(a, out.dims, k), ib = sourceIndex(b, out.dims, k);
        const long double xr = a.re[ia], yr = b.re[ib];
        const long double xi = a.im.empty() ? 0.0L : a.im[ia];
        const long double yi = b.im.empty() ? 0.0L : b.im[ib];
        if (cls == Cls::Single) {
            const float x = toFloat(xr), y = toFloat(yr);
            if (cplx || (op == Op::Pow && powerNeedsComplex(x, y))) {
                const auto r = apply<std::complex<float>>(op, {x, toFloat(xi)}, {y, toFloat(yi)});
                out.re[k] = r.real();
                im[k] = r.imag();
                anyImag = true;
            } else {
                out.re[k] = apply<float>(op, x, y);
            }
        } else if (cls == Cls::Int64 || cls == Cls::UInt64) {
            long double r = apply<long double>(op, xr, yr);
            if (op == Op::Pow && powerNeedsComplex(xr, yr))
                throw ExprError("the power of a negative integer to a fraction is complex, "
                                "which an integer class cannot hold",
                                pos);
            out.re[k] = toIntClass(r, cls);
        } else {
            // double, and the integer classes up to 32 bits, which the
            // platform computes in double and converts back.
            const double x = toDouble(xr), y = toDouble(yr);
            if (cplx || (op == Op::Pow && powerNeedsComplex(x, y))) {
                if (isInt(cls))
                    throw ExprError("the power of a negative integer to a fraction is complex, "
                                    "which an integer class cannot hold",
                                    pos);
                const auto r = apply<std::complex<double>>(op, {x, toDouble(xi)}, {y, toDouble(yi)});
                out.re[k] = r.real();
                im[k] = r.imag();
                anyImag = true;
            } else {
                const double r = apply<double>(op, x, y);
                out.re[k] = isInt(cls) ? toIntClass(r, cls) : r;
            }
        }
    }
    if (anyImag) {
        out.im = std::move(im);
        setComplex(out, true);
        narrow(out);
    }
    return out;
}

Value negate(Value v, std::size_t pos)
{
    if (v.isString)
        stringMisuse(pos);
    if (v.cls == Cls::Char || v.cls == Cls::Logical)
        v.cls = Cls::Double;
    for (long double &x : v.re)
        x = isInt(v.cls) ? toIntClass(-x, v.cls) : -x;
    for (long double &x : v.im)
        x = isInt(v.cls) ? toIntClass(-x, v.cls) : -x;
    narrow(v);
    return v;
}

Value unaryPlus(Value v, std::size_t pos)
{
    if (v.isString)
        stringMisuse(pos);
    if (v.cls == Cls::Char || v.cls == Cls::Logical)
        v.cls = Cls::Double;
    return v;
}

// ---- ranges --------------------------------------------------------------

// start:step:stop in double, with the end point snapped when it is within
// rounding of stop and the elements laid out symmetrically about the middle.
std::vector<double> rangeValues(double a, double d, double b, std::size_t pos)
{
    if (std::isnan(a) || std::isnan(d) || std::isnan(b))
        return {std::numeric_limits<double>::quiet_NaN()};
    if (d == 0.0 || (a < b && d < 0.0) || (b < a && d > 0.0))
        return {};
    if (!std::isfinite(a) || !std::isfinite(d) || !std::isfinite(b))
        throw ExprError("the range has no end: it would have infinitely many elements", pos);

    const double eps = std::numeric_limits<double>::epsilon();
    const double tol = 2.0 * eps * std::max(std::fabs(a), std::fabs(b));
    const double sig = d > 0.0 ? 1.0 : -1.0;
    double n;  // number of intervals
    if (a == std::floor(a) && d == 1.0) {
        n = std::floor(b) - a;
    } else if (a == std::floor(a) && d == std::floor(d)) {
        const double q = std::floor(a / d);
        const double r = a - q * d;
        n = std::floor((b - r) / d) - q;
    } else {
        n = std::round((b - a) / d);
        if (sig * (a + n * d - b) > tol)
            n -= 1.0;
    }
    if (!(n >= 0.0))
        return {};
    if (n + 1.0 > static_cast<double>(kMaxExprElements))
        throw ExprError("the range would have more than " + std::to_string(kMaxExprElements) +
                            " elements",
                        pos);
    const std::size_t count = static_cast<std::size_t>(n) + 1;
    double last = a + n * d;
    if (sig * (last - b) > -tol)
        last = b;
    std::vector<double> v(count);
    const std::size_t intervals = count - 1;
    for (std::size_t k = 0; k <= intervals / 2; ++k) {
        v[k] = a + static_cast<double>(k) * d;
        v[intervals - k] = last - static_cast<double>(k) * d;
    }
    if (intervals % 2 == 0)
        v[intervals / 2] = (a + last) / 2.0;
    return v;
}

Value range(const Value &start, const Value *step, const Value &stop, std::size_t pos)
{
    std::vector<const Value *> parts{&start, &stop};
    if (step != nullptr)
        parts.push_back(step);
    bool allChar = true;
    std::optional<Cls> intCls;
    bool anySingle = false;
    for (const Value *v : parts) {
        if (v->isString)
            stringMisuse(pos);
        if (!v->scalar())
            throw ExprError("the parts of a range must be single numbers, not " +
                                dimsText(v->dims) + " arrays",
                            pos);
        if (v->complex())
            throw ExprError("the parts of a range must be real", pos);
        allChar = allChar && v->cls == Cls::Char;
        anySingle = anySingle || v->cls == Cls::Single;
        if (isInt(v->cls)) {
            if (intCls && *intCls != v->cls)
                throw ExprError("a range cannot mix integer classes", pos);
            intCls = v->cls;
        }
    }
    const double a = toDouble(start.re[0]);
    const double d = step != nullptr ? toDouble(step->re[0]) : 1.0;
    const double b = toDouble(stop.re[0]);
    const std::vector<double> values = rangeValues(a, d, b, pos);
    Value out;
    out.cls = allChar ? Cls::Char : intCls ? *intCls : anySingle ? Cls::Single : Cls::Double;
    out.dims = {1, values.size()};
    out.re.reserve(values.size());
    for (double x : values)
        out.re.push_back(inClass(x, out.cls));
    return out;
}

// ---- tokens --------------------------------------------------------------

enum class Tok { Number, Text, String, Ident, Op, Newline, End };

struct Token {
    Tok kind = Tok::End;
    std::size_t pos = 0;
    std::size_t end = 0;
    bool spaceBefore = false;
    bool spaceAfter = false;
    std::string text;          // operator or name
    double number = 0.0;
    bool imaginary = false;
    std::vector<long double> units;  // text: UTF-16 code units
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isNameChar(char c) { return isLetter(c) || isDigit(c) || c == '_'; }

// UTF-8 text to UTF-16 code units; throws on malformed UTF-8.
std::vector<long double> utf16Units(std::string_view s, std::size_t pos)
{
    std::vector<long double> out;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        std::uint32_t cp;
        std::size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            len = 4;
        } else {
            throw ExprError("the text is not valid UTF-8", pos + i);
        }
        if (i + len > s.size())
            throw ExprError("the text is not valid UTF-8", pos + i);
        for (std::size_t k = 1; k < len; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                throw ExprError("the text is not valid UTF-8", pos + i);
            cp = (cp << 6) | (cc & 0x3F);
        }
        const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) ||
                              (len == 4 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            throw ExprError("the text is not valid UTF-8", pos + i);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(0xD800 + (cp >> 10));
            out.push_back(0xDC00 + (cp & 0x3FF));
        } else {
            out.push_back(cp);
        }
        i += len;
    }
    return out;
}

class Lexer {
public:
    explicit Lexer(std::string_view text) : s_(text) {}

    std::vector<Token> run()
    {
        std::vector<Token> tokens;
        std::size_t p = 0;
        while (true) {
            const std::size_t before = p;
            while (p < s_.size() && isSpace(s_[p]))
                ++p;
            Token t;
            t.spaceBefore = p > before;
            t.pos = p;
            if (p >= s_.size()) {
                t.kind = Tok::End;
                t.end = p;
                tokens.push_back(t);
                break;
            }
            const char c = s_[p];
            const bool afterValue = !tokens.empty() && !t.spaceBefore && endsValue(tokens.back());
            if (c == '\n') {
                t.kind = Tok::Newline;
                t.end = p + 1;
            } else if (isDigit(c) || (c == '.' && p + 1 < s_.size() && isDigit(s_[p + 1]))) {
                t.end = number(p, t);
            } else if (isLetter(c)) {
                std::size_t e = p;
                while (e < s_.size() && isNameChar(s_[e]))
                    ++e;
                t.kind = Tok::Ident;
                t.text = std::string(s_.substr(p, e - p));
                t.end = e;
            } else if (c == '\'' && !afterValue) {
                t.end = quoted(p, '\'', t);
                t.kind = Tok::Text;
            } else if (c == '"') {
                t.end = quoted(p, '"', t);
                t.kind = Tok::String;
            } else {
                t.end = op(p, t);
            }
            t.spaceAfter = t.end < s_.size() && (isSpace(s_[t.end]) || s_[t.end] == '\n');
            p = t.end;
            tokens.push_back(std::move(t));
        }
        return tokens;
    }

private:
    static bool endsValue(const Token &t)
    {
        switch (t.kind) {
        case Tok::Number: case Tok::Text: case Tok::String: case Tok::Ident: return true;
        case Tok::Op: return t.text == ")" || t.text == "]" || t.text == "}" || t.text == "'";
        default: return false;
        }
    }

    // A dot followed by * / ^ ' or \ begins an operator (.* ./ .^ .' .\).
    bool dotStartsOperator(std::size_t e) const
    {
        const char next = e + 1 < s_.size() ? s_[e + 1] : '\0';
        return next == '*' || next == '/' || next == '^' || next == '\'' || next == '\\';
    }

    std::size_t number(std::size_t p, Token &t)
    {
        std::string digits;
        std::size_t e = p;
        while (e < s_.size() && isDigit(s_[e]))
            digits += s_[e++];
        if (e < s_.size() && s_[e] == '.') {
            // "1.*2" is 1 .* 2: a dot that starts an operator is not the number's.
            if (!dotStartsOperator(e)) {
                digits += s_[e++];
                while (e < s_.size() && isDigit(s_[e]))
                    digits += s_[e++];
            }
        }
        if (e < s_.size() && (s_[e] == 'e' || s_[e] == 'E' || s_[e] == 'd' || s_[e] == 'D')) {
            std::size_t x = e + 1;
            std::string exponent = "e";
            if (x < s_.size() && (s_[x] == '+' || s_[x] == '-'))
                exponent += s_[x++];
            if (x >= s_.size() || !isDigit(s_[x]))
                throw ExprError("the exponent of the number has no digits", x);
            while (x < s_.size() && isDigit(s_[x]))
                exponent += s_[x++];
            digits += exponent;
            e = x;
        }
        if (e < s_.size() && (s_[e] == 'i' || s_[e] == 'j') &&
            !(e + 1 < s_.size() && isNameChar(s_[e + 1]))) {
            t.imaginary = true;
            ++e;
        }
        if (e < s_.size() && (isNameChar(s_[e]) || (s_[e] == '.' && !dotStartsOperator(e))))
            throw ExprError(std::string("unexpected '") + s_[e] + "' right after a number", e);

        const char *first = digits.data();
        const char *last = digits.data() + digits.size();
        double value = 0.0;
        const auto [ptr, ec] = std::from_chars(first, last, value);
        if (ec == std::errc::result_out_of_range) {
            // Overflow gives an infinity, underflow zero or a subnormal,
            // as strtod rounds them.
            value = std::strtod(digits.c_str(), nullptr);
        } else if (ec != std::errc() || ptr != last) {
            throw ExprError("the number cannot be read", p);
        }
        t.kind = Tok::Number;
        t.number = value;
        return e;
    }

    std::size_t quoted(std::size_t p, char quote, Token &t)
    {
        std::string body;
        std::size_t e = p + 1;
        while (true) {
            if (e >= s_.size() || s_[e] == '\n')
                throw ExprError(std::string("the text that starts here has no closing ") +
                                    (quote == '\'' ? "quote (')" : "double quote (\")"),
                                p);
            if (s_[e] == quote) {
                if (e + 1 < s_.size() && s_[e + 1] == quote) {
                    body += quote;
                    e += 2;
                    continue;
                }
                ++e;
                break;
            }
            body += s_[e++];
        }
        t.units = utf16Units(body, p + 1);
        return e;
    }

    std::size_t op(std::size_t p, Token &t)
    {
        static const char *const twoChar[] = {".*", "./", ".^", ".'", "==", "~=", "<=", ">=",
                                              "&&", "||", ".\\"};
        t.kind = Tok::Op;
        for (const char *o : twoChar)
            if (s_.substr(p, 2) == o) {
                t.text = o;
                return p + 2;
            }
        const char c = s_[p];
        if (s_.substr(p, 3) == "...")
            throw ExprError("line continuation (...) is not supported", p);
        switch (c) {
        case '+': case '-': case '*': case '/': case '^': case ':': case '(': case ')':
        case '[': case ']': case ',': case ';': case '\'': case '{': case '}': case '\\':
        case '=': case '<': case '>': case '&': case '|': case '~': case '@': case '!':
            t.text = std::string(1, c);
            return p + 1;
        case '%':
            throw ExprError("comments (%) are not supported", p);
        default:
            break;
        }
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", u);
            throw ExprError(std::string("unexpected byte ") + hex, p);
        }
        throw ExprError(std::string("unexpected character '") + c + "'", p);
    }

    std::string_view s_;
};

// ---- parser --------------------------------------------------------------

struct Ctx {
    bool inBracket = false;  // directly inside [ ]: spaces separate elements
};

class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : t_(std::move(tokens)) {}

    Value top()
    {
        skipNewlines();
        if (peek().kind == Tok::End)
            throw ExprError("there is nothing to read: the expression is empty", peek().pos);
        Value v = expression(Ctx{});
        skipNewlines();
        if (peek().kind != Tok::End)
            throw ExprError("unexpected " + describe(peek()) + " after the end of the expression",
                            peek().pos);
        return v;
    }

private:
    static constexpr int kMaxDepth = 200;

    class Depth {
    public:
        Depth(int &d, std::size_t pos) : d_(d)
        {
            if (++d_ > kMaxDepth)
                throw ExprError("the expression is nested too deeply", pos);
        }
        ~Depth() { --d_; }
        Depth(const Depth &) = delete;
        Depth &operator=(const Depth &) = delete;

    private:
        int &d_;
    };

    const Token &peek(std::size_t ahead = 0) const
    {
        const std::size_t i = std::min(i_ + ahead, t_.size() - 1);
        return t_[i];
    }
    const Token &take() { return t_[std::min(i_++, t_.size() - 1)]; }
    bool isOp(const Token &t, std::string_view o) const { return t.kind == Tok::Op && t.text == o; }
    void skipNewlines()
    {
        while (peek().kind == Tok::Newline)
            take();
    }

    static std::string describe(const Token &t)
    {
        switch (t.kind) {
        case Tok::End: return "the end of the text";
        case Tok::Newline: return "line break";
        case Tok::Number: return "number";
        case Tok::Text: return "text";
        case Tok::String: return "string";
        case Tok::Ident: return "name '" + t.text + "'";
        case Tok::Op: return "'" + t.text + "'";
        }
        return "token";
    }

    [[noreturn]] void unsupportedOperator(const Token &t)
    {
        if (t.text == "'" || t.text == ".'")
            throw ExprError("transpose (') is not supported", t.pos);
        if (t.text == "\\" || t.text == ".\\")
            throw ExprError("left division (\\) is not supported", t.pos);
        if (t.text == "{" || t.text == "}")
            throw ExprError("cell arrays ({ }) are not supported", t.pos);
        if (t.text == "=" )
            throw ExprError("assignment (=) is not supported: write the value only", t.pos);
        if (t.text == "@")
            throw ExprError("function handles (@) are not supported", t.pos);
        throw ExprError("the operator " + describe(t) + " is not supported", t.pos);
    }

    Value expression(Ctx ctx)
    {
        Value first = additive(ctx);
        if (!isOp(peek(), ":"))
            return first;
        const std::size_t colon = take().pos;
        Value second = additive(ctx);
        if (!isOp(peek(), ":"))
            return range(first, nullptr, second, colon);
        take();
        Value third = additive(ctx);
        if (isOp(peek(), ":"))
            throw ExprError("a range has at most two colons", peek().pos);
        return range(first, &second, third, colon);
    }

    Value additive(Ctx ctx)
    {
        Value v = multiplicative(ctx);
        while (true) {
            const Token &t = peek();
            if (!(isOp(t, "+") || isOp(t, "-")))
                return v;
            // Inside brackets "1 -2" is two elements, "1 - 2" and "1-2" one.
            if (ctx.inBracket && t.spaceBefore && !t.spaceAfter)
                return v;
            const Token &o = take();
            Value r = multiplicative(ctx);
            v = arithmetic(o.text == "+" ? Op::Add : Op::Sub, false, v, r, o.pos);
        }
    }

    Value multiplicative(Ctx ctx)
    {
        Value v = unary(ctx);
        while (true) {
            const Token &t = peek();
            if (!(isOp(t, "*") || isOp(t, "/") || isOp(t, ".*") || isOp(t, "./")))
                return v;
            const Token &o = take();
            Value r = unary(ctx);
            const bool mul = o.text == "*" || o.text == ".*";
            v = arithmetic(mul ? Op::Mul : Op::Div, o.text[0] == '.', v, r, o.pos);
        }
    }

    // Leading signs, each applied to what follows them, then `next`.
    template <class Next>
    Value withSigns(Ctx ctx, Next next)
    {
        const Token &t = peek();
        if (isOp(t, "-") || isOp(t, "+")) {
            Depth guard(depth_, t.pos);
            const Token &o = take();
            Value v = withSigns(ctx, next);
            return o.text == "-" ? negate(std::move(v), o.pos) : unaryPlus(std::move(v), o.pos);
        }
        return next(ctx);
    }

    Value unary(Ctx ctx)
    {
        return withSigns(ctx, [this](Ctx c) { return power(c); });
    }

    Value power(Ctx ctx)
    {
        Value base = postfix(ctx);
        while (isOp(peek(), "^") || isOp(peek(), ".^")) {
            const Token &o = take();
            Value exponent = powerOperand(ctx);
            base = arithmetic(Op::Pow, o.text == ".^", base, exponent, o.pos);
        }
        return base;
    }

    // The operand right of '^' may carry its own signs: 2^-1.
    Value powerOperand(Ctx ctx)
    {
        return withSigns(ctx, [this](Ctx c) { return postfix(c); });
    }

    Value postfix(Ctx ctx)
    {
        Value v = primary(ctx);
        const Token &t = peek();
        if (t.kind == Tok::Op && (t.text == "'" || t.text == ".'"))
            unsupportedOperator(t);
        if (isOp(t, "(") && !(ctx.inBracket && t.spaceBefore))
            throw ExprError("indexing with ( ) is not supported", t.pos);
        return v;
    }

    Value primary(Ctx ctx)
    {
        const Token &t = peek();
        switch (t.kind) {
        case Tok::Number: {
            take();
            Value v = scalarValue(t.number);
            if (t.imaginary) {
                v.re = {0.0L};
                v.im = {static_cast<long double>(t.number)};
            }
            return v;
        }
        case Tok::Text:
        case Tok::String: {
            take();
            Value v;
            v.cls = Cls::Char;
            v.re = t.units;
            v.dims = v.re.empty() ? std::vector<std::size_t>{0, 0}
                                  : std::vector<std::size_t>{1, v.re.size()};
            v.isString = t.kind == Tok::String;
            return v;
        }
        case Tok::Ident:
            return name(ctx);
        case Tok::Op:
            if (t.text == "(") {
                Depth guard(depth_, t.pos);
                take();
                Value v = expression(Ctx{});
                expectClose(")", t);
                return v;
            }
            if (t.text == "[") {
                Depth guard(depth_, t.pos);
                return matrix();
            }
            if (t.text == ")" || t.text == "]" || t.text == "," || t.text == ";" ||
                t.text == ":" || t.text == "*" || t.text == "/" || t.text == "^" ||
                t.text == ".*" || t.text == "./" || t.text == ".^")
                throw ExprError("expected a value, found " + describe(t), t.pos);
            unsupportedOperator(t);
        case Tok::Newline:
        case Tok::End:
            break;
        }
        throw ExprError("expected a value, found " + describe(t), t.pos);
    }

    void expectClose(std::string_view close, const Token &open)
    {
        const Token &t = peek();
        if (isOp(t, close)) {
            take();
            return;
        }
        throw ExprError("expected '" + std::string(close) + "' to close the '" + open.text +
                            "' at column " + std::to_string(open.pos + 1) + ", found " +
                            describe(t),
                        t.pos);
    }

    Value matrix()
    {
        const Token &open = take();
        std::vector<Element> rows;
        std::vector<Element> row;
        std::size_t rowPos = open.pos;
        bool afterElement = false;  // the last thing read was an element
        auto endRow = [&] {
            if (!row.empty()) {
                Value joined = concatenate(std::move(row), true, rowPos);
                rows.push_back(Element{std::move(joined), rowPos});
            }
            row.clear();
            afterElement = false;
        };
        while (true) {
            const Token &t = peek();
            if (isOp(t, "]")) {
                take();
                endRow();
                return concatenate(std::move(rows), false, open.pos);
            }
            if (t.kind == Tok::End)
                throw ExprError("expected ']' to close the '[' at column " +
                                    std::to_string(open.pos + 1) + ", found " + describe(t),
                                t.pos);
            if (isOp(t, ";") || t.kind == Tok::Newline) {
                take();
                endRow();
                continue;
            }
            if (isOp(t, ",")) {
                if (!afterElement)
                    throw ExprError("expected a value before ','", t.pos);
                take();
                afterElement = false;
                continue;
            }
            if (afterElement && !t.spaceBefore)
                throw ExprError("expected ',', ';' or ']' before " + describe(t), t.pos);
            if (row.empty())
                rowPos = t.pos;
            const std::size_t elementPos = t.pos;
            Value v = expression(Ctx{true});
            row.push_back(Element{std::move(v), elementPos});
            afterElement = true;
        }
    }

    // Arguments of a call: ( expr, expr, ... ), whitespace not significant.
    std::vector<Element> arguments(const Token &nameToken)
    {
        std::vector<Element> args;
        const Token &open = take();
        Depth guard(depth_, open.pos);
        if (isOp(peek(), ")")) {
            take();
            return args;
        }
        while (true) {
            const std::size_t pos = peek().pos;
            args.push_back(Element{expression(Ctx{}), pos});
            if (isOp(peek(), ",")) {
                take();
                continue;
            }
            const Token &t = peek();
            if (isOp(t, ")")) {
                take();
                return args;
            }
            throw ExprError("expected ',' or ')' in the arguments of " + nameToken.text +
                                ", found " + describe(t),
                            t.pos);
        }
    }

    Value name(Ctx ctx)
    {
        const Token &t = take();
        const std::string &n = t.text;
        const bool call = isOp(peek(), "(") && !(ctx.inBracket && peek().spaceBefore);
        std::vector<Element> args;
        if (call)
            args = arguments(t);
        auto noArgs = [&] {
            if (call)
                throw ExprError(n + " takes no arguments", t.pos);
        };
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        if (n == "pi") {
            noArgs();
            return scalarValue(3.141592653589793);
        }
        if (n == "eps") {
            noArgs();
            return scalarValue(std::numeric_limits<double>::epsilon());
        }
        if (n == "i" || n == "j") {
            noArgs();
            Value v = scalarValue(0.0L);
            v.im = {1.0L};
            return v;
        }
        if (n == "Inf" || n == "inf")
            return filled(t, args, inf, {Cls::Double, Cls::Single}, Cls::Double);
        if (n == "NaN" || n == "nan")
            return filled(t, args, nan, {Cls::Double, Cls::Single}, Cls::Double);
        if (n == "true")
            return filled(t, args, 1.0, {}, Cls::Logical);
        if (n == "false")
            return filled(t, args, 0.0, {}, Cls::Logical);
        const std::vector<Cls> numeric{Cls::Double, Cls::Single, Cls::Int8, Cls::UInt8,
                                       Cls::Int16, Cls::UInt16, Cls::Int32, Cls::UInt32,
                                       Cls::Int64, Cls::UInt64};
        if (n == "zeros")
            return filled(t, args, 0.0, numeric, Cls::Double);
        if (n == "ones")
            return filled(t, args, 1.0, numeric, Cls::Double);
        if (n == "complex")
            return makeComplex(t, args);
        if (const auto cls = classNamed(n); cls && *cls != Cls::Char) {
            if (args.size() != 1)
                throw ExprError(n + " takes exactly one argument", t.pos);
            return convert(std::move(args[0].value), *cls, args[0].pos);
        }
        if (call)
            throw ExprError("unknown function '" + n + "'", t.pos);
        throw ExprError("unknown name '" + n + "': only literal values can be read, not "
                        "variables",
                        t.pos);
    }

    // zeros, ones, true, false, NaN, Inf: () is 1x1, (n) n-by-n, (m,n,...)
    // and ([m n ...]) those sizes; an optional last argument names the class.
    Value filled(const Token &t, std::vector<Element> &args, double fill,
                 const std::vector<Cls> &classes, Cls cls)
    {
        if (!args.empty() && args.back().value.cls == Cls::Char && !args.back().value.isString) {
            const Element &last = args.back();
            std::string text;
            for (long double u : last.value.re)
                text += u < 128.0L ? static_cast<char>(u) : '?';
            const auto named = classNamed(text);
            if (!named || std::find(classes.begin(), classes.end(), *named) == classes.end())
                throw ExprError(t.text + " cannot make the class '" + text + "'", last.pos);
            cls = *named;
            args.pop_back();
        }
        std::vector<std::size_t> dims;
        auto sizeOf = [&](long double x, std::size_t pos) -> std::size_t {
            if (!std::isfinite(x) || x != std::floor(x))
                throw ExprError("sizes must be whole numbers", pos);
            if (x <= 0.0L)
                return 0;
            if (x > static_cast<long double>(kMaxExprElements))
                throw ExprError("the array would have more than " +
                                    std::to_string(kMaxExprElements) + " elements",
                                pos);
            return static_cast<std::size_t>(x);
        };
        for (const Element &a : args) {
            if (a.value.isString || a.value.cls == Cls::Char)
                throw ExprError("sizes must be numbers", a.pos);
            if (a.value.complex())
                throw ExprError("sizes must be real", a.pos);
        }
        if (args.empty()) {
            dims = {1, 1};
        } else if (args.size() == 1) {
            const Value &v = args[0].value;
            if (v.numel() == 1) {
                const std::size_t n = sizeOf(v.re[0], args[0].pos);
                dims = {n, n};
            } else if (v.numel() == 0) {
                dims = {0, 0};
            } else {
                for (long double x : v.re)
                    dims.push_back(sizeOf(x, args[0].pos));
            }
        } else {
            for (const Element &a : args) {
                if (!a.value.scalar())
                    throw ExprError("each size must be a single number", a.pos);
                dims.push_back(sizeOf(a.value.re[0], a.pos));
            }
        }
        return filledValue(cls, dims, inClass(fill, cls), t.pos);
    }

    Value makeComplex(const Token &t, std::vector<Element> &args)
    {
        if (args.empty() || args.size() > 2)
            throw ExprError("complex takes one or two arguments", t.pos);
        for (const Element &a : args) {
            if (a.value.isString || a.value.cls == Cls::Char || a.value.cls == Cls::Logical)
                throw ExprError("the arguments of complex must be numeric", a.pos);
            if (a.value.complex())
                throw ExprError("the arguments of complex must be real", a.pos);
        }
        if (args.size() == 1) {
            Value v = std::move(args[0].value);
            setComplex(v, true);
            return v;
        }
        const Value &re = args[0].value, &im = args[1].value;
        Cls cls;
        if (isInt(re.cls) || isInt(im.cls)) {
            if (isInt(re.cls) && isInt(im.cls) && re.cls != im.cls)
                throw ExprError("the arguments of complex must be of one integer class",
                                args[1].pos);
            cls = isInt(re.cls) ? re.cls : im.cls;
        } else {
            cls = (re.cls == Cls::Single || im.cls == Cls::Single) ? Cls::Single : Cls::Double;
        }
        if (!re.scalar() && !im.scalar() && re.dims != im.dims)
            throw ExprError("the arguments of complex must have the same size (" +
                                dimsText(re.dims) + " and " + dimsText(im.dims) + ")",
                            args[1].pos);
        Value out;
        out.cls = cls;
        out.dims = re.scalar() ? im.dims : re.dims;
        const std::size_t n = countOf(out.dims, t.pos);
        out.re.resize(n);
        out.im.resize(n);
        for (std::size_t k = 0; k < n; ++k) {
            out.re[k] = inClass(re.re[re.scalar() ? 0 : k], cls);
            out.im[k] = inClass(im.re[im.scalar() ? 0 : k], cls);
        }
        setComplex(out, true);
        return out;
    }

    std::vector<Token> t_;
    std::size_t i_ = 0;
    int depth_ = 0;
};

// ---- to a host array -----------------------------------------------------

template <typename T>
void fill(void *data, const std::vector<long double> &values)
{
    if (data == nullptr)
        return;
    T *out = static_cast<T *>(data);
    for (std::size_t k = 0; k < values.size(); ++k)
        out[k] = static_cast<T>(values[k]);
}

void fillPart(void *data, Cls cls, const std::vector<long double> &values)
{
    switch (cls) {
    case Cls::Double: fill<double>(data, values); break;
    case Cls::Single: fill<float>(data, values); break;
    case Cls::Int8: fill<std::int8_t>(data, values); break;
    case Cls::UInt8: fill<std::uint8_t>(data, values); break;
    case Cls::Int16: fill<std::int16_t>(data, values); break;
    case Cls::UInt16: fill<std::uint16_t>(data, values); break;
    case Cls::Int32: fill<std::int32_t>(data, values); break;
    case Cls::UInt32: fill<std::uint32_t>(data, values); break;
    case Cls::Int64: fill<std::int64_t>(data, values); break;
    case Cls::UInt64: fill<std::uint64_t>(data, values); break;
    case Cls::Logical: fill<mxLogical>(data, values); break;
    case Cls::Char: fill<mxChar>(data, values); break;
    }
}

mxClassID mxClassOf(Cls c)
{
    switch (c) {
    case Cls::Double: return mxDOUBLE_CLASS;
    case Cls::Single: return mxSINGLE_CLASS;
    case Cls::Logical: return mxLOGICAL_CLASS;
    case Cls::Char: return mxCHAR_CLASS;
    case Cls::Int8: return mxINT8_CLASS;
    case Cls::UInt8: return mxUINT8_CLASS;
    case Cls::Int16: return mxINT16_CLASS;
    case Cls::UInt16: return mxUINT16_CLASS;
    case Cls::Int32: return mxINT32_CLASS;
    case Cls::UInt32: return mxUINT32_CLASS;
    case Cls::Int64: return mxINT64_CLASS;
    case Cls::UInt64: return mxUINT64_CLASS;
    }
    return mxUNKNOWN_CLASS;
}

mxArray *toArray(const Value &v)
{
    std::vector<mwSize> dims(v.dims.begin(), v.dims.end());
    const mwSize nd = static_cast<mwSize>(dims.size());
    mxArray *a = nullptr;
    if (v.cls == Cls::Logical)
        a = mxCreateLogicalArray(nd, dims.data());
    else if (v.cls == Cls::Char)
        a = mxCreateCharArray(nd, dims.data());
    else
        a = mxCreateNumericArray(nd, dims.data(), mxClassOf(v.cls),
                                 v.complex() ? mxCOMPLEX : mxREAL);
    if (a == nullptr)
        throw ExprError("the host could not make the array", 0);
    if (!v.re.empty()) {
        fillPart(mxGetData(a), v.cls, v.re);
        if (!v.im.empty())
            fillPart(mxGetImagData(a), v.cls, v.im);
    }
    return a;
}

}  // namespace

mxArray *readExpression(std::string_view text)
{
    Value v = Parser(Lexer(text).run()).top();
    try {
        return toArray(v);
    } catch (const ExprError &) {
        throw;
    } catch (const std::exception &e) {
        throw ExprError(std::string("the host could not make the array: ") + e.what(), 0);
    }
}

std::string describeExprError(const ExprError &error)
{
    return std::string(error.what()) + " (at column " + std::to_string(error.position() + 1) +
           ")";
}

}  // namespace mervaxo::bench
