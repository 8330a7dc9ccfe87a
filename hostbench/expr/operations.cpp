// Operations on values: concatenation, arithmetic, signs and ranges, by the
// language's class rules.
// Layer rule: see value.hpp (no text, no host).
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "hostbench/expr/value.hpp"

namespace mervaxo::bench::expr {

namespace {

// -x in integer class T, saturated as the class saturates: the most
// negative value gives the most positive, and any unsigned value 0.
template <class T>
T negatedInt(T x)
{
    if constexpr (std::is_unsigned_v<T>)
        return T(0);
    else
        return x == std::numeric_limits<T>::min() ? std::numeric_limits<T>::max()
                                                  : static_cast<T>(-x);
}

// ---- concatenation -------------------------------------------------------

bool isEmpty00(const Value &v) { return v.dims.size() == 2 && v.dims[0] == 0 && v.dims[1] == 0; }

// The class of a concatenation, by the platform's rules: the leftmost
// integer class wins (text among integers becomes their codes, saturated),
// then text, then single; logical only when all are logical.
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
    if (anyChar && firstInt)
        return *firstInt;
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

// Copies count elements of part `imag` of v from element `from` to out[at...]
// (zeros for the imaginary part of a real value).
void copyPart(const Value &v, bool imag, std::size_t from, std::size_t count, std::byte *out,
              std::size_t size)
{
    if (count == 0)
        return;
    if (imag && !v.isComplex)
        std::memset(out, 0, count * size);
    else
        std::memcpy(out, (imag ? v.im : v.re).as<std::byte>() + from * size, count * size);
}

}  // namespace

Value concatenate(std::vector<Element> items, std::size_t axis, ReadBudget &budget,
                  std::size_t openPos)
{
    if (items.empty())
        return makeValue(Cls::Double, {0, 0}, false, budget, openPos);
    if (items.size() == 1)
        return std::move(items.front().value);
    for (const Element &e : items)
        if (e.value.isString)
            stringMisuse(e.pos);

    const Cls cls = concatClass(items);
    bool anyComplex = false;
    for (Element &e : items) {
        // An empty item adds no element, complex or not.
        anyComplex = anyComplex || (e.value.complex() && !e.value.empty());
        if (e.value.cls != cls)
            e.value = convert(std::move(e.value), cls, budget, e.pos);
    }

    // Every item's dimensions, as many as the most any has (and the axis).
    std::size_t rank = axis + 1;
    for (const Element &e : items)
        rank = std::max(rank, e.value.dims.size());
    const auto dimsOf = [rank](const Element *e) {
        Dims d = e->value.dims;
        d.resize(rank, 1);
        return d;
    };
    // Whether two items agree along every dimension but the axis.
    const auto fit = [&](const Element *x, const Element *y) {
        Dims dx = dimsOf(x), dy = dimsOf(y);
        dx[axis] = dy[axis] = 0;
        return dx == dy;
    };

    std::vector<const Element *> kept;
    for (const Element &e : items)
        if (!isEmpty00(e.value))
            kept.push_back(&e);
    if (kept.empty())
        return makeValue(cls, {0, 0}, anyComplex, budget, openPos);

    // An empty array that does not fit is left out beside one with
    // elements, as the language leaves it out (with a warning).
    const auto full = std::find_if(kept.begin(), kept.end(),
                                   [](const Element *e) { return !e->value.empty(); });
    if (full != kept.end()) {
        const Element *model = *full;
        std::erase_if(kept, [&](const Element *e) { return e->value.empty() && !fit(e, model); });
    }
    Dims dims = dimsOf(kept.front());
    dims[axis] = 0;
    for (const Element *e : kept) {
        if (!fit(e, kept.front())) {
            std::string how;
            if (axis == 1)
                how = " cannot stand side by side (their numbers of rows differ)";
            else if (axis == 0)
                how = " cannot stand one above the other (their numbers of columns differ)";
            else
                how = " cannot be joined along dimension " + std::to_string(axis + 1) +
                      " (their other dimensions differ)";
            throw ExprError(std::string("the arrays do not fit together: ") +
                                dimsText(kept.front()->value.dims) + " and " +
                                dimsText(e->value.dims) + how,
                            e->pos);
        }
        dims[axis] += dimsOf(e)[axis];
    }
    Value out = makeValue(cls, dims, anyComplex, budget, openPos);
    // Nothing to copy; an empty array's other dimension may be far too large
    // to walk.
    if (out.numel() == 0)
        return out;
    // Column-major data: each item gives a block of its elements up to and
    // including the axis, once for each place along the dimensions beyond.
    std::size_t outer = 1;
    for (std::size_t d = axis + 1; d < rank; ++d)
        outer *= dims[d];
    std::vector<std::size_t> blocks;
    for (const Element *e : kept)
        blocks.push_back(e->value.numel() / outer);
    const std::size_t size = elementSize(cls);
    for (const bool imag : {false, true}) {
        if (imag && !anyComplex)
            break;
        std::byte *dst = (imag ? out.im : out.re).as<std::byte>();
        for (std::size_t o = 0; o < outer; ++o)
            for (std::size_t k = 0; k < kept.size(); ++k) {
                copyPart(kept[k]->value, imag, o * blocks[k], blocks[k], dst, size);
                dst += blocks[k] * size;
            }
    }
    return out;
}

// ---- arithmetic ----------------------------------------------------------

namespace {

Cls arithmeticClass(const Value &a, const Value &b, std::size_t pos)
{
    if (a.isString || b.isString)
        stringMisuse(pos);
    if (isInt(a.cls) && isInt(b.cls) && a.cls != b.cls)
        throw ExprError(std::string("integers of different classes (") + className(a.cls) +
                            " and " + className(b.cls) + ") cannot be combined",
                        pos);
    if ((isInt(a.cls) || isInt(b.cls)) && (a.complex() || b.complex()))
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
Dims broadcastDims(const Value &a, const Value &b, std::size_t pos)
{
    Dims da = a.dims, db = b.dims;
    const std::size_t n = std::max(da.size(), db.size());
    da.resize(n, 1);
    db.resize(n, 1);
    Dims out(n);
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
    normalise(out);
    return out;
}

// How an operand's elements line up with the result's: all of them in order
// (same shape), one for all (scalar), or by strides that are 0 along the
// dimensions it is stretched over.
struct Layout {
    bool same = false;
    bool scalar = false;
    std::vector<std::size_t> strides;  // per result dimension
};

Layout layoutOf(const Value &v, const Dims &out)
{
    Layout l;
    l.scalar = v.scalar();
    Dims d = v.dims;
    d.resize(out.size(), 1);
    l.same = d == out;
    std::size_t stride = 1;
    for (std::size_t k = 0; k < out.size(); ++k) {
        l.strides.push_back(d[k] == 1 ? 0 : stride);
        stride *= d[k];
    }
    return l;
}

// Calls f(k, ia, ib) for every result element k with the elements of a and
// b that line up with it.
template <class F>
void forEachPair(const Dims &out, std::size_t n, const Layout &la, const Layout &lb, F &&f)
{
    if (la.same && lb.same) {
        for (std::size_t k = 0; k < n; ++k)
            f(k, k, k);
    } else if (la.same && lb.scalar) {
        for (std::size_t k = 0; k < n; ++k)
            f(k, k, std::size_t{0});
    } else if (la.scalar && lb.same) {
        for (std::size_t k = 0; k < n; ++k)
            f(k, std::size_t{0}, k);
    } else {
        std::vector<std::size_t> sub(out.size(), 0);
        std::size_t ia = 0, ib = 0;
        for (std::size_t k = 0; k < n; ++k) {
            f(k, ia, ib);
            for (std::size_t d = 0; d < out.size(); ++d) {
                ia += la.strides[d];
                ib += lb.strides[d];
                if (++sub[d] < out[d])
                    break;
                ia -= la.strides[d] * out[d];
                ib -= lb.strides[d] * out[d];
                sub[d] = 0;
            }
        }
    }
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

// The parts of an operand in the type C its class computes in: its own
// buffers when they hold C already, a converted copy otherwise.
template <class C>
struct Operand {
    const C *re = nullptr;
    const C *im = nullptr;
    std::unique_ptr<C[]> ownRe, ownIm;
};

template <class C>
Operand<C> operandIn(const Value &v, ReadBudget &budget, std::size_t pos)
{
    Operand<C> o;
    const std::size_t n = v.numel();
    const bool own = visitClass(v.cls, [&]<class S>(std::type_identity<S>) {
        return !std::is_same_v<S, C> || v.cls == Cls::Logical || v.cls == Cls::Char;
    });
    if (!own) {
        o.re = v.re.as<C>();
        o.im = v.isComplex ? v.im.as<C>() : nullptr;
        return o;
    }
    auto copy = [&](const Buffer &b, std::unique_ptr<C[]> &to) {
        budget.charge(n * sizeof(C), pos);
        to = std::make_unique_for_overwrite<C[]>(n);
        visitClass(v.cls, [&]<class S>(std::type_identity<S>) {
            const S *in = b.as<S>();
            for (std::size_t k = 0; k < n; ++k) {
                if constexpr (std::is_same_v<C, float>)
                    to[k] = toFloat(static_cast<long double>(in[k]));
                else
                    to[k] = static_cast<C>(in[k]);
            }
        });
        return to.get();
    };
    o.re = copy(v.re, o.ownRe);
    if (v.isComplex)
        o.im = copy(v.im, o.ownIm);
    return o;
}

// z^n by repeated squaring, as the language computes a whole power of a
// complex number (exactly, where the products are exact: i^2 is -1).
template <class C>
std::complex<C> wholePower(std::complex<C> z, long long n)
{
    unsigned long long m = n < 0 ? 0ULL - static_cast<unsigned long long>(n)
                                 : static_cast<unsigned long long>(n);
    std::complex<C> y = m % 2 != 0 ? z : std::complex<C>(1);
    while ((m >>= 1) != 0) {
        z = z * z;
        if (m % 2 != 0)
            y = y * z;
    }
    return n < 0 ? std::complex<C>(1) / y : y;
}

// x^y where either may be complex (a null imaginary part is a real operand):
// a whole real exponent by repeated squaring, a real base to a complex
// power by its logarithm, anything else as a complex power.
template <class C>
std::complex<C> complexPower(C xr, const C *xi, C yr, const C *yi)
{
    if (yi != nullptr && *yi == C(0))
        yi = nullptr;  // a real exponent, held as complex
    if (yi == nullptr) {
        if (std::fabs(yr) <= C(2147483647.0) && yr == std::trunc(yr))
            return wholePower(std::complex<C>(xr, xi ? *xi : C(0)), static_cast<long long>(yr));
        return std::pow(std::complex<C>(xr, xi ? *xi : C(0)), yr);
    }
    if (xi == nullptr)
        return std::pow(xr, std::complex<C>(yr, *yi));
    return std::pow(std::complex<C>(xr, *xi), std::complex<C>(yr, *yi));
}

[[noreturn]] void complexIntegerPower(std::size_t pos)
{
    throw ExprError("the power of a negative integer to a fraction is complex, which an "
                    "integer class cannot hold",
                    pos);
}

// out[k] = f(out[k], other) or f(other, out[k]) for one operator, the loop
// made once per operator so that it compiles to straight arithmetic.
template <class C, class Get>
void combineInPlace(Op op, C *out, std::size_t n, bool outLeft, Get other)
{
    const auto run = [&](auto f) {
        if (outLeft)
            for (std::size_t k = 0; k < n; ++k)
                out[k] = f(out[k], other(k));
        else
            for (std::size_t k = 0; k < n; ++k)
                out[k] = f(other(k), out[k]);
    };
    switch (op) {
    case Op::Add: run([](C p, C q) { return p + q; }); break;
    case Op::Sub: run([](C p, C q) { return p - q; }); break;
    case Op::Mul: run([](C p, C q) { return p * q; }); break;
    case Op::Div: run([](C p, C q) { return p / q; }); break;
    case Op::Pow: run([](C p, C q) { return apply<C>(Op::Pow, p, q); }); break;
    }
}

// A real sum, difference, product or quotient of two real operands in the
// result's own class, one of them (or both) of the result's shape and the
// other a single number: the result's elements are written when first asked
// for, into the place that asks (a host array, when the result is the whole
// value). The operand of the result's shape is written there first, and the
// result computed over it, so that a chain of such operations on a range
// makes no array of its own.
template <class C>
Value deferredArithmetic(Op op, Cls cls, Value a, Value b, bool aSame, bool bSame,
                         const Dims &dims, std::size_t n, ReadBudget &budget, std::size_t pos)
{
    Value out = makeValue(cls, {0, 0}, false, budget, pos);
    out.dims = dims;
    const bool baseLeft = aSame;
    auto base = std::make_shared<Value>(std::move(baseLeft ? a : b));
    auto other = std::make_shared<Value>(std::move(baseLeft ? b : a));
    const bool otherScalar = baseLeft ? !bSame : !aSame;
    const int chain = std::max(base->re.chain(), other->re.chain()) + 1;
    out.re = Buffer(
        n, sizeof(C),
        [op, base, other, baseLeft, otherScalar](std::byte *to, std::size_t first,
                                                 std::size_t count) {
            C *o = reinterpret_cast<C *>(to);
            base->re.writeTo(to, first, count);
            if (otherScalar) {
                const C y = other->re.as<C>()[0];
                combineInPlace<C>(op, o, count, baseLeft, [y](std::size_t) { return y; });
            } else if (!other->re.pending()) {
                const C *y = other->re.as<C>() + first;
                combineInPlace<C>(op, o, count, baseLeft, [y](std::size_t k) { return y[k]; });
            } else {
                // The other operand waits to be written too: a stretch at a
                // time, so that it needs no array of its own.
                constexpr std::size_t kStretch = 2048;
                std::vector<C> part(std::min(count, kStretch));
                for (std::size_t k = 0; k < count; k += kStretch) {
                    const std::size_t len = std::min(kStretch, count - k);
                    other->re.writeTo(reinterpret_cast<std::byte *>(part.data()), first + k, len);
                    const C *y = part.data();
                    combineInPlace<C>(op, o + k, len, baseLeft,
                                      [y](std::size_t i) { return y[i]; });
                }
            }
        },
        budget, pos, chain);
    return out;
}

// a op b in the floating class cls (double or single), computed in C.
template <class C>
Value floatArithmetic(Op op, Cls cls, Value &a, Value &b, const Dims &dims, ReadBudget &budget,
                      std::size_t pos)
{
    const std::size_t n = countOf(dims, pos);
    const Layout la = layoutOf(a, dims), lb = layoutOf(b, dims);
    if (op != Op::Pow && !a.complex() && !b.complex() && a.cls == cls && b.cls == cls &&
        (la.same || lb.same) && (la.same || la.scalar) && (lb.same || lb.scalar) && n > 1 &&
        std::max(a.re.chain(), b.re.chain()) < Buffer::kMaxChain)
        return deferredArithmetic<C>(op, cls, std::move(a), std::move(b), la.same, lb.same,
                                     dims, n, budget, pos);
    const Operand<C> x = operandIn<C>(a, budget, pos), y = operandIn<C>(b, budget, pos);
    const bool cplx = a.complex() || b.complex();
    if (cplx) {
        Value out = makeValue(cls, dims, true, budget, pos);
        C *re = out.re.as<C>(), *im = out.im.as<C>();
        forEachPair(dims, n, la, lb, [&](std::size_t k, std::size_t ia, std::size_t ib) {
            // With one operand real, sums and products are taken part by
            // part: a real factor never meets the other's imaginary part as
            // a complex product would (NaN * 0 stays out of it).
            const C xr = x.re[ia], yr = y.re[ib];
            if (y.im == nullptr && op != Op::Pow) {
                const C xi = x.im[ia];
                switch (op) {
                case Op::Add: re[k] = xr + yr; im[k] = xi; return;
                case Op::Sub: re[k] = xr - yr; im[k] = xi; return;
                case Op::Mul: re[k] = xr * yr; im[k] = xi * yr; return;
                case Op::Div: re[k] = xr / yr; im[k] = xi / yr; return;
                default: break;
                }
            }
            if (x.im == nullptr && (op == Op::Add || op == Op::Sub || op == Op::Mul)) {
                const C yi = y.im[ib];
                switch (op) {
                case Op::Add: re[k] = xr + yr; im[k] = yi; return;
                case Op::Sub: re[k] = xr - yr; im[k] = -yi; return;
                case Op::Mul: re[k] = xr * yr; im[k] = xr * yi; return;
                default: break;
                }
            }
            const std::complex<C> r =
                op == Op::Pow ? complexPower<C>(xr, x.im ? &x.im[ia] : nullptr, yr,
                                                y.im ? &y.im[ib] : nullptr)
                              : apply<std::complex<C>>(op, {xr, x.im ? x.im[ia] : C(0)},
                                                       {yr, y.im ? y.im[ib] : C(0)});
            re[k] = r.real();
            im[k] = r.imag();
        });
        narrow(out);
        return out;
    }
    if (op == Op::Pow) {
        // A negative base to a fractional power has a complex value.
        bool anyComplex = false;
        forEachPair(dims, n, la, lb, [&](std::size_t, std::size_t ia, std::size_t ib) {
            anyComplex = anyComplex || powerNeedsComplex(x.re[ia], y.re[ib]);
        });
        if (anyComplex) {
            Value out = makeValue(cls, dims, true, budget, pos);
            C *re = out.re.as<C>(), *im = out.im.as<C>();
            forEachPair(dims, n, la, lb, [&](std::size_t k, std::size_t ia, std::size_t ib) {
                if (powerNeedsComplex(x.re[ia], y.re[ib])) {
                    const std::complex<C> r =
                        std::pow(std::complex<C>(x.re[ia], 0), std::complex<C>(y.re[ib], 0));
                    re[k] = r.real();
                    im[k] = r.imag();
                } else {
                    re[k] = std::pow(x.re[ia], y.re[ib]);
                    im[k] = 0;
                }
            });
            narrow(out);
            return out;
        }
    }
    // A real result, written over an operand of its shape and type when
    // there is one (each element is read before it is written).
    Value out;
    if (la.same && !x.ownRe && a.cls == cls) {
        budget.charge(n * sizeof(C), pos);
        out = std::move(a);
    } else if (lb.same && !y.ownRe && b.cls == cls) {
        budget.charge(n * sizeof(C), pos);
        out = std::move(b);
    } else {
        out = makeValue(cls, dims, false, budget, pos);
    }
    out.dims = dims;
    C *re = out.re.as<C>();
    auto run = [&](auto f) {
        forEachPair(dims, n, la, lb, [&](std::size_t k, std::size_t ia, std::size_t ib) {
            re[k] = f(x.re[ia], y.re[ib]);
        });
    };
    switch (op) {
    case Op::Add: run([](C p, C q) { return p + q; }); break;
    case Op::Sub: run([](C p, C q) { return p - q; }); break;
    case Op::Mul: run([](C p, C q) { return p * q; }); break;
    case Op::Div: run([](C p, C q) { return p / q; }); break;
    case Op::Pow: run([](C p, C q) { return std::pow(p, q); }); break;
    }
    return out;
}

// a op b in the integer class cls, computed in C (double up to 32 bits,
// long double for 64), rounded and saturated into the class.
template <class C>
Value intArithmetic(Op op, Cls cls, const Value &a, const Value &b, const Dims &dims,
                    ReadBudget &budget, std::size_t pos)
{
    const std::size_t n = countOf(dims, pos);
    const Layout la = layoutOf(a, dims), lb = layoutOf(b, dims);
    const Operand<C> x = operandIn<C>(a, budget, pos), y = operandIn<C>(b, budget, pos);
    Value out = makeValue(cls, dims, false, budget, pos);
    visitClass(cls, [&]<class T>(std::type_identity<T>) {
        T *re = out.re.as<T>();
        forEachPair(dims, n, la, lb, [&](std::size_t k, std::size_t ia, std::size_t ib) {
            const C xa = x.re[ia], yb = y.re[ib];
            if (op == Op::Pow && powerNeedsComplex(xa, yb))
                complexIntegerPower(pos);
            re[k] = static_cast<T>(toIntClass(apply<C>(op, xa, yb), cls));
        });
    });
    return out;
}

// a * b, the matrix product of two two-dimensional arrays with elements, in
// the floating class cls: each element the sum of its row's and column's
// products in order. A real factor never meets the other's imaginary part.
Value matrixProduct(Cls cls, Value a, Value b, ReadBudget &budget, std::size_t pos)
{
    if (a.dims.size() > 2 || b.dims.size() > 2)
        throw ExprError("'*' of arrays of more than two dimensions (" + dimsText(a.dims) +
                            " and " + dimsText(b.dims) + ") is not defined; use '.*' for "
                            "element-wise products",
                        pos);
    if (a.dims[1] != b.dims[0])
        throw ExprError("'*' needs as many columns on its left (" + dimsText(a.dims) +
                            ") as rows on its right (" + dimsText(b.dims) + ")",
                        pos);
    const std::size_t m = a.dims[0], inner = a.dims[1], n = b.dims[1];
    // The work grows as the product of all three sizes, beyond what the
    // operands hold: each multiplication is charged to the budget as a byte,
    // so that a short text cannot ask for a product of hours.
    const long double terms = static_cast<long double>(m) * static_cast<long double>(n) *
                              static_cast<long double>(inner) * (a.complex() || b.complex() ? 4 : 1);
    if (terms > static_cast<long double>(budget.left()))
        throw BudgetExceeded("the matrix product of " + dimsText(a.dims) + " and " +
                                 dimsText(b.dims) + " would take more multiplications than the "
                                 "reading budget of " + ReadBudget::sizeText(budget.limit()) +
                                 " allows (one a byte, " + ReadBudget::sizeText(budget.left()) +
                                 " left)",
                             pos);
    budget.charge(static_cast<std::uint64_t>(terms), pos);
    a = convert(std::move(a), cls, budget, pos);
    b = convert(std::move(b), cls, budget, pos);
    const bool complex = a.complex() || b.complex();
    Value out = makeValue(cls, {m, n}, complex, budget, pos);
    visitClass(cls, [&]<class T>(std::type_identity<T>) {
        if constexpr (std::is_floating_point_v<T>) {
            // to += x * y, or -= when subtract; column by column, each sum
            // taken in the order of its terms.
            const auto add = [&](T *to, const T *x, const T *y, bool subtract) {
                for (std::size_t j = 0; j < n; ++j)
                    for (std::size_t p = 0; p < inner; ++p) {
                        const T f = subtract ? -y[j * inner + p] : y[j * inner + p];
                        const T *col = x + p * m;
                        T *o = to + j * m;
                        for (std::size_t i = 0; i < m; ++i)
                            o[i] += col[i] * f;
                    }
            };
            T *re = out.re.as<T>();
            std::fill_n(re, m * n, T(0));
            add(re, a.re.as<T>(), b.re.as<T>(), false);
            if (!complex)
                return;
            T *im = out.im.as<T>();
            std::fill_n(im, m * n, T(0));
            if (a.complex() && b.complex())
                add(re, a.im.as<T>(), b.im.as<T>(), true);
            if (b.complex())
                add(im, a.re.as<T>(), b.im.as<T>(), false);
            if (a.complex())
                add(im, a.im.as<T>(), b.re.as<T>(), false);
        }
    });
    narrow(out);
    return out;
}

}  // namespace

Value arithmetic(Op op, bool elementwise, Value a, Value b, ReadBudget &budget, std::size_t pos)
{
    const Cls cls = arithmeticClass(a, b, pos);
    if (!elementwise && op == Op::Mul && !a.scalar() && !b.scalar() &&
        (a.empty() || b.empty()) && a.dims.size() == 2 && b.dims.size() == 2 && !isInt(cls)) {
        // A matrix product with an empty operand: its sum over no terms is
        // zero, and an empty result has no elements at all.
        if (a.dims[1] != b.dims[0])
            throw ExprError("'*' needs as many columns on its left (" + dimsText(a.dims) +
                                ") as rows on its right (" + dimsText(b.dims) + ")",
                            pos);
        return filledValue(cls, {a.dims[0], b.dims[1]}, 0.0, budget, pos);
    }
    // [] is a square matrix: its powers, and a number to its power, are [].
    if (!elementwise && op == Op::Pow &&
        ((a.dims == Dims{0, 0} && b.scalar()) || (a.scalar() && b.dims == Dims{0, 0})))
        return filledValue(cls, {0, 0}, 0.0, budget, pos);
    if (!elementwise && op == Op::Div && b.empty() && !isInt(cls) && a.dims.size() == 2 &&
        b.dims.size() == 2 && a.dims[1] == b.dims[1])
        return filledValue(cls, {a.dims[0], b.dims[0]}, 0.0, budget, pos);
    if (!elementwise && op == Op::Pow && !b.scalar())
        throw ExprError("'^' to the power of an array is not supported; use '.^' for "
                        "element-wise powers",
                        pos);
    if (!elementwise && !a.scalar() && !b.scalar()) {
        if (op == Op::Mul && isInt(cls))
            throw ExprError("'*' of two integer arrays is a matrix product, which integer "
                            "classes do not have; use '.*' for element-wise products",
                            pos);
        if (op == Op::Mul)
            return matrixProduct(cls, std::move(a), std::move(b), budget, pos);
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

    const Dims dims = broadcastDims(a, b, pos);
    switch (cls) {
    case Cls::Single: return floatArithmetic<float>(op, cls, a, b, dims, budget, pos);
    case Cls::Int64:
    case Cls::UInt64: return intArithmetic<long double>(op, cls, a, b, dims, budget, pos);
    case Cls::Double: return floatArithmetic<double>(op, cls, a, b, dims, budget, pos);
    default:
        // The integer classes up to 32 bits, which the platform computes in
        // double and converts back.
        return intArithmetic<double>(op, cls, a, b, dims, budget, pos);
    }
}

namespace {

// The nearest whole number, halves up; what is not finite stays itself.
template <class T>
T nearestWhole(T x)
{
    return std::isfinite(x) ? std::floor(x + T(0.5)) : x;
}

// mod and rem of floating values: x - n*y with n the quotient floored
// (mod) or truncated (rem); a quotient within rounding of a whole number
// gives 0 when y is not whole (mod(0.3, 0.1) is 0); the result takes the
// sign of y (mod) or x (rem). mod(x, 0) is x, rem(x, 0) NaN.
template <class T>
T floatModulo(bool isMod, T x, T y)
{
    T r;
    if (y == 0) {
        r = isMod ? x : std::numeric_limits<T>::quiet_NaN();
    } else {
        const T q = x / y;
        const T nq = nearestWhole(q);
        if (nearestWhole(y) != y && nq != 0 && std::fabs((q - nq) / nq) < std::numeric_limits<T>::epsilon()) {
            r = 0;
        } else {
            // Stored, so that the product is rounded to T before the difference.
            volatile T product = y * (isMod ? std::floor(q) : std::trunc(q));
            r = x - product;
        }
    }
    if (x != y && y != 0)
        r = std::copysign(r, isMod ? y : x);
    return r;
}

// mod and rem of integers, exactly; mod(x, 0) is x, rem(x, 0) is 0.
template <class T>
T intModulo(bool isMod, T x, T y)
{
    if (y == 0)
        return isMod ? x : T(0);
    if constexpr (std::is_signed_v<T>) {
        if (y == T(-1))
            return T(0);  // also where x % y would overflow
    }
    T r = static_cast<T>(x % y);
    if constexpr (std::is_signed_v<T>) {
        if (isMod && r != 0 && ((r < 0) != (y < 0)))
            r = static_cast<T>(r + y);
    }
    return r;
}

// max and min of two numbers: a NaN gives way to the other; of two equal
// numbers the second.
template <class T>
T larger(bool isMax, T x, T y)
{
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(y))
            return x;
        if (std::isnan(x))
            return y;
    }
    return (isMax ? x > y : x < y) ? x : y;
}

// max and min of two values of which one at least is complex, element by
// element in the floating class cls: a NaN (in either part) gives way to
// the other; of two numbers neither after the other, the second.
Value complexLarger(bool isMax, Cls cls, Value a, Value b, ReadBudget &budget, std::size_t pos)
{
    const Dims dims = broadcastDims(a, b, pos);
    const std::size_t n = countOf(dims, pos);
    a = convert(std::move(a), cls, budget, pos);
    b = convert(std::move(b), cls, budget, pos);
    setComplex(a, true, budget, pos);
    setComplex(b, true, budget, pos);
    const Layout la = layoutOf(a, dims), lb = layoutOf(b, dims);
    Value out = makeValue(cls, dims, true, budget, pos);
    visitClass(cls, [&]<class T>(std::type_identity<T>) {
        if constexpr (std::is_floating_point_v<T>) {
            const T *xr = a.re.as<T>(), *xi = a.im.as<T>(), *yr = b.re.as<T>(), *yi = b.im.as<T>();
            T *re = out.re.as<T>(), *im = out.im.as<T>();
            forEachPair(dims, n, la, lb, [&](std::size_t k, std::size_t ia, std::size_t ib) {
                const bool xNaN = std::isnan(xr[ia]) || std::isnan(xi[ia]);
                const bool yNaN = std::isnan(yr[ib]) || std::isnan(yi[ib]);
                bool first;
                if (xNaN || yNaN)
                    first = yNaN;
                else if (isMax)
                    first = complexAfter(xr[ia], xi[ia], yr[ib], yi[ib]);
                else
                    first = complexAfter(yr[ib], yi[ib], xr[ia], xi[ia]);
                re[k] = first ? xr[ia] : yr[ib];
                im[k] = first ? xi[ia] : yi[ib];
            });
        }
    });
    narrow(out);
    return out;
}

}  // namespace

Value elementwise(Fn2 fn, Value a, Value b, ReadBudget &budget, std::size_t pos)
{
    const bool isMod = fn == Fn2::Mod, isMinMax = fn == Fn2::Max || fn == Fn2::Min;
    if (!isMinMax && (a.complex() || b.complex()))
        throw ExprError(std::string(isMod ? "mod" : "rem") + " of complex values is not supported",
                        pos);
    Cls cls = arithmeticClass(a, b, pos);
    if (a.complex() || b.complex())
        return complexLarger(fn == Fn2::Max, cls, std::move(a), std::move(b), budget, pos);
    if (isMinMax && a.cls == Cls::Logical && b.cls == Cls::Logical)
        cls = Cls::Logical;
    const Dims dims = broadcastDims(a, b, pos);
    const std::size_t n = countOf(dims, pos);
    a = convert(std::move(a), cls, budget, pos);
    b = convert(std::move(b), cls, budget, pos);
    const Layout la = layoutOf(a, dims), lb = layoutOf(b, dims);
    Value out = makeValue(cls, dims, false, budget, pos);
    visitClass(cls, [&]<class T>(std::type_identity<T>) {
        const T *x = a.re.as<T>(), *y = b.re.as<T>();
        T *o = out.re.as<T>();
        forEachPair(dims, n, la, lb, [&](std::size_t k, std::size_t ia, std::size_t ib) {
            if (isMinMax)
                o[k] = larger<T>(fn == Fn2::Max, x[ia], y[ib]);
            else if constexpr (std::is_floating_point_v<T>)
                o[k] = floatModulo<T>(isMod, x[ia], y[ib]);
            else
                o[k] = intModulo<T>(isMod, x[ia], y[ib]);
        });
    });
    return out;
}

Value negate(Value v, ReadBudget &budget, std::size_t pos)
{
    if (v.isString)
        stringMisuse(pos);
    if (v.cls == Cls::Char || v.cls == Cls::Logical)
        v = convert(std::move(v), Cls::Double, budget, pos);
    const std::size_t n = v.numel();
    budget.charge(n * elementSize(v.cls) * (v.isComplex ? 2 : 1), pos);
    visitClass(v.cls, [&]<class T>(std::type_identity<T>) {
        for (Buffer *b : {&v.re, &v.im}) {
            if (b == &v.im && !v.isComplex)
                break;
            T *p = b->as<T>();
            for (std::size_t k = 0; k < n; ++k) {
                if constexpr (std::is_floating_point_v<T>)
                    p[k] = -p[k];
                else
                    p[k] = negatedInt(p[k]);
            }
        }
    });
    narrow(v);
    return v;
}

Value unaryPlus(Value v, ReadBudget &budget, std::size_t pos)
{
    if (v.isString)
        stringMisuse(pos);
    if (v.cls == Cls::Char || v.cls == Cls::Logical)
        v = convert(std::move(v), Cls::Double, budget, pos);
    narrow(v);
    return v;
}

namespace {

// Fills out, which holds `outer` blocks of `block` bytes each repeated `r`
// times, from in, which holds the blocks once: each block copied, then the
// copies doubled.
void repeatBlocks(const std::byte *in, std::byte *out, std::size_t block, std::size_t r,
                  std::size_t outer)
{
    for (std::size_t o = 0; o < outer; ++o) {
        std::byte *to = out + o * block * r;
        std::memcpy(to, in + o * block, block);
        for (std::size_t done = 1; done < r;) {
            const std::size_t more = std::min(done, r - done);
            std::memcpy(to + done * block, to, more * block);
            done += more;
        }
    }
}

}  // namespace

Value tile(Value v, const Dims &reps, ReadBudget &budget, std::size_t pos)
{
    Dims dims = v.dims;
    dims.resize(reps.size(), 1);
    Dims outDims(dims.size());
    for (std::size_t k = 0; k < dims.size(); ++k) {
        // An empty array's dimension may be far beyond any count.
        if (dims[k] != 0 && reps[k] > std::numeric_limits<std::size_t>::max() / dims[k])
            throw BudgetExceeded("the array would have a dimension beyond any count", pos);
        outDims[k] = dims[k] * reps[k];
    }
    if (countOf(outDims, pos) == 0 || countOf(dims, pos) == 0)
        return makeValue(v.cls, outDims, v.complex(), budget, pos);
    const std::size_t size = elementSize(v.cls);
    // Along each dimension in turn, from the first, so that the smaller
    // array is the one copied in pieces and each later pass copies larger
    // blocks.
    for (std::size_t k = 0; k < dims.size(); ++k) {
        if (reps[k] == 1)
            continue;
        std::size_t block = size, outer = 1;
        for (std::size_t d = 0; d <= k; ++d)
            block *= dims[d];
        for (std::size_t d = k + 1; d < dims.size(); ++d)
            outer *= dims[d];
        Dims next = dims;
        next[k] *= reps[k];
        Value out = makeValue(v.cls, next, v.isComplex, budget, pos);
        repeatBlocks(v.re.as<std::byte>(), out.re.as<std::byte>(), block, reps[k], outer);
        if (v.isComplex)
            repeatBlocks(v.im.as<std::byte>(), out.im.as<std::byte>(), block, reps[k], outer);
        v = std::move(out);
        dims = next;
    }
    normalise(dims);
    v.dims = std::move(dims);
    return v;
}

namespace {

// The rows x cols elements of from, column by column, into to as cols x
// rows, each through element; in tiles, so that both sides stay in the
// cache.
template <class T, class F>
void transposeInto(const T *from, T *to, std::size_t rows, std::size_t cols, F element)
{
    constexpr std::size_t kTile = 32;
    for (std::size_t c0 = 0; c0 < cols; c0 += kTile)
        for (std::size_t r0 = 0; r0 < rows; r0 += kTile) {
            const std::size_t c1 = std::min(cols, c0 + kTile);
            const std::size_t r1 = std::min(rows, r0 + kTile);
            for (std::size_t c = c0; c < c1; ++c)
                for (std::size_t r = r0; r < r1; ++r)
                    to[r * cols + c] = element(from[c * rows + r]);
        }
}

}  // namespace

Value transpose(Value v, bool conjugate, ReadBudget &budget, std::size_t pos)
{
    if (v.isString)
        return v;  // a string is one element
    if (v.dims.size() > 2)
        throw ExprError("an array of more than two dimensions (" + dimsText(v.dims) +
                            ") has no transpose",
                        pos);
    const std::size_t rows = v.dims[0], cols = v.dims[1];
    const bool complex = v.complex();
    Value out = makeValue(v.cls, {cols, complex ? rows : 0}, complex, budget, pos);
    // Nothing to move in an empty array, however long its other dimension.
    if (rows == 0 || cols == 0) {
        out.dims = {cols, rows};
        narrow(out);
        return out;
    }
    const auto same = []<class T>(T x) { return x; };
    if (!complex) {
        // Written when first asked for: straight into a host array when the
        // transpose is the whole value.
        out.dims = {cols, rows};
        const std::size_t size = elementSize(v.cls);
        auto from = std::make_shared<const Value>(std::move(v));
        out.re = Buffer(
            rows * cols, size,
            [from, rows, cols, same](std::byte *to, std::size_t first, std::size_t count) {
                visitClass(from->cls, [&]<class T>(std::type_identity<T>) {
                    const T *in = from->re.as<T>();
                    T *out = reinterpret_cast<T *>(to);
                    if (first == 0 && count == rows * cols) {
                        transposeInto(in, out, rows, cols, same);
                        return;
                    }
                    // Element k of the transpose is (k / rows', k % rows') of
                    // a cols x rows array.
                    for (std::size_t k = first; k < first + count; ++k)
                        out[k - first] = in[(k % cols) * rows + k / cols];
                });
            },
            budget, pos, from->re.chain() + 1);
        return out;
    }
    visitClass(v.cls, [&]<class T>(std::type_identity<T>) {
        transposeInto(v.re.as<T>(), out.re.as<T>(), rows, cols, same);
        const T *from = v.im.as<T>();
        T *to = out.im.as<T>();
        if (!conjugate)
            transposeInto(from, to, rows, cols, same);
        else if constexpr (std::is_floating_point_v<T>)
            transposeInto(from, to, rows, cols, [](T x) { return -x; });
        else
            transposeInto(from, to, rows, cols, [](T x) { return negatedInt(x); });
    });
    narrow(out);
    return out;
}

// ---- ranges --------------------------------------------------------------

namespace {

// start:step:stop in double: the number of elements, with the end point
// snapped when it is within rounding of stop.
struct RangeShape {
    std::size_t count = 0;
    double last = 0.0;
    bool nan = false;
};

RangeShape rangeShape(double a, double d, double b, ReadBudget &budget, std::size_t pos)
{
    RangeShape r;
    if (std::isnan(a) || std::isnan(d) || std::isnan(b)) {
        r.nan = true;
        r.count = 1;
        return r;
    }
    if (d == 0.0 || (a < b && d < 0.0) || (b < a && d > 0.0))
        return r;
    if (std::isinf(d) && std::isfinite(a) && std::isfinite(b)) {
        // An infinite step goes past stop at once: start alone.
        r.count = 1;
        r.last = a;
        return r;
    }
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
        const double rest = a - q * d;
        n = std::floor((b - rest) / d) - q;
    } else {
        n = std::round((b - a) / d);
        if (sig * (a + n * d - b) > tol)
            n -= 1.0;
    }
    if (!(n >= 0.0))
        return r;
    if (!(n < static_cast<double>(budget.left() / sizeof(double))))
        throw BudgetExceeded("the range would have " + std::to_string(n + 1.0).substr(0, 20) +
                                 " elements, more than the reading budget of " +
                                 ReadBudget::sizeText(budget.limit()) + " has room for",
                             pos);
    r.count = static_cast<std::size_t>(n) + 1;
    r.last = a + n * d;
    if (sig * (r.last - b) > -tol)
        r.last = b;
    return r;
}

// Elements first ... first + count - 1 of the range into v, laid out
// symmetrically about the middle: up to the middle counted from start, the
// rest back from the end; the middle of an even count of intervals is the
// mean of the ends.
// A function of its own for each class: inlined into the writer that
// visits every class, the loop's numbers were kept in memory (live across
// the other classes' calls) and read again after every store, at up to
// twice the time when the data's addresses met theirs in the cache.
template <class T>
[[gnu::noinline]] void rangeFill(T *v, std::size_t first, std::size_t count, double a, double d,
                                 const RangeShape &r, Cls cls)
{
    auto put = [&](std::size_t k, double x) {
        if constexpr (std::is_same_v<T, double>)
            v[k - first] = x;
        else
            v[k - first] = static_cast<T>(inClass(x, cls));
    };
    if (r.nan) {
        put(0, std::numeric_limits<double>::quiet_NaN());
        return;
    }
    if (r.count == 1) {
        put(0, a);
        return;
    }
    const std::size_t end = first + count, intervals = r.count - 1, half = intervals / 2;
    const bool even = intervals % 2 == 0;
    // Read once: through `r` it would be read again after every store, which
    // might write it as far as the compiler knows.
    const double last = r.last;
    // Counts converted as signed numbers (one instruction; no array holds
    // 2^63 elements).
    const auto count_ = [](std::size_t k) { return static_cast<double>(static_cast<std::int64_t>(k)); };
    const std::size_t frontEnd = std::min(end, even ? half : half + 1);
    for (std::size_t k = first; k < frontEnd; ++k)
        put(k, a + count_(k) * d);
    if (even && first <= half && half < end)
        put(half, (a + last) / 2.0);
    for (std::size_t k = std::max(first, half + 1); k < end; ++k)
        put(k, last - count_(intervals - k) * d);
}

}  // namespace

Value range(const Value &start, const Value *step, const Value &stop, ReadBudget &budget,
            std::size_t pos)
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
    const double a = static_cast<double>(elementAt(start, 0));
    const double d = step != nullptr ? static_cast<double>(elementAt(*step, 0)) : 1.0;
    const double b = static_cast<double>(elementAt(stop, 0));
    const RangeShape shape = rangeShape(a, d, b, budget, pos);
    const Cls cls = allChar ? Cls::Char : intCls ? *intCls : anySingle ? Cls::Single : Cls::Double;
    // The elements are written when they are first needed: straight into a
    // host array when the range is the whole value.
    Value out = makeValue(cls, {1, 0}, false, budget, pos);
    out.dims = {1, shape.count};
    out.re = Buffer(
        shape.count, elementSize(cls),
        [a, d, shape, cls](std::byte *to, std::size_t first, std::size_t count) {
            visitClass(cls, [&]<class T>(std::type_identity<T>) {
                rangeFill(reinterpret_cast<T *>(to), first, count, a, d, shape, cls);
            });
        },
        budget, pos);
    return out;
}

}  // namespace mervaxo::bench::expr
