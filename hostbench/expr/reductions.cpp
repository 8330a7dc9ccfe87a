// sum, max and min along a dimension, and evenly spaced points.
// Layer rule: see value.hpp (values only; no text, no host).
#include <cmath>
#include <cstdint>
#include <complex>
#include <limits>
#include <optional>
#include <type_traits>

#include "hostbench/expr/value.hpp"

namespace mervaxo::bench::expr {

namespace {

// The first dimension that is not 1 (the first when all are).
std::size_t firstLongDimension(const Dims &dims)
{
    for (std::size_t d = 0; d < dims.size(); ++d)
        if (dims[d] != 1)
            return d;
    return 0;
}

// Calls f(out, from, step, count) for each line of v along dimension d: the
// result element, the first element of the line and the distance between its
// elements.
template <class F>
void forEachLine(const Dims &dims, std::size_t d, F &&f)
{
    std::size_t inner = 1, outer = 1;
    for (std::size_t k = 0; k < d; ++k)
        inner *= dims[k];
    for (std::size_t k = d + 1; k < dims.size(); ++k)
        outer *= dims[k];
    const std::size_t len = dims[d];
    for (std::size_t o = 0; o < outer; ++o)
        for (std::size_t i = 0; i < inner; ++i)
            f(o * inner + i, o * inner * len + i, inner, len);
}

}  // namespace

Value reduce(Reduction r, Value v, ReadBudget &budget, std::size_t pos,
             std::optional<std::size_t> dim)
{
    if (v.isString)
        stringMisuse(pos);
    const bool isSum = r == Reduction::Sum;
    if (isInt(v.cls) && v.complex())
        throw ExprError("arithmetic on complex integers is not supported", pos);
    // A sum is a double, or a single of singles (integers, text and logical
    // values summed as doubles); max and min keep the class, text made double.
    Cls cls = v.cls;
    if (isSum ? cls != Cls::Single : cls == Cls::Char)
        cls = Cls::Double;
    if (dim && *dim >= v.dims.size()) {
        // Along a dimension beyond the array's: each element is its own line.
        v = convert(std::move(v), cls, budget, pos);
        narrow(v);
        return v;
    }
    const std::size_t d = dim ? *dim : firstLongDimension(v.dims);
    Dims dims = v.dims;
    if (isSum && !dim && dims == Dims{0, 0})
        dims = {1, 1};  // the sum of no numbers is 0
    else if (isSum || dims[d] != 0)
        dims[d] = 1;
    const Dims inDims = v.dims;
    if (cls != v.cls)
        v = convert(std::move(v), cls, budget, pos);
    Value out = isSum ? filledValue(cls, dims, 0.0, budget, pos)
                      : makeValue(cls, dims, v.complex(), budget, pos);
    if (isSum && v.complex())
        setComplex(out, true, budget, pos);  // zeros
    if (out.empty())
        return out;
    visitClass(cls, [&]<class T>(std::type_identity<T>) {
        const T *re = v.re.as<T>();
        T *o = out.re.as<T>();
        if (isSum) {
            if constexpr (std::is_floating_point_v<T>) {
                const auto sumOf = [&](const T *x, T *to) {
                    forEachLine(inDims, d, [&](std::size_t k, std::size_t from, std::size_t step,
                                               std::size_t len) {
                        T acc = 0;
                        for (std::size_t e = 0; e < len; ++e)
                            acc += x[from + e * step];
                        to[k] = acc;
                    });
                };
                sumOf(re, o);
                if (v.complex())
                    sumOf(v.im.as<T>(), out.im.as<T>());
            }
            return;
        }
        const bool isMax = r == Reduction::Max;
        if constexpr (std::is_floating_point_v<T>) {
            if (v.complex()) {
                const T *im = v.im.as<T>();
                T *oi = out.im.as<T>();
                forEachLine(inDims, d, [&](std::size_t k, std::size_t from, std::size_t step,
                                           std::size_t len) {
                    // As for real numbers, by magnitude, then phase angle; a
                    // NaN in either part is NaN.
                    const auto isNaN = [&](std::size_t e) {
                        return std::isnan(re[e]) || std::isnan(im[e]);
                    };
                    std::size_t best = from;
                    for (std::size_t e = 1; e < len; ++e) {
                        const std::size_t x = from + e * step;
                        bool better = isNaN(best) && !isNaN(x);
                        if (!isNaN(x) && !isNaN(best))
                            better = isMax ? complexAfter(re[x], im[x], re[best], im[best])
                                           : complexAfter(re[best], im[best], re[x], im[x]);
                        if (better)
                            best = x;
                    }
                    o[k] = re[best];
                    oi[k] = im[best];
                });
                return;
            }
        }
        forEachLine(inDims, d, [&](std::size_t k, std::size_t from, std::size_t step,
                                   std::size_t len) {
            // The first number that is not NaN, then any beyond it: a NaN
            // only when all are.
            T best = re[from];
            for (std::size_t e = 1; e < len; ++e) {
                const T x = re[from + e * step];
                bool better = isMax ? x > best : x < best;
                if constexpr (std::is_floating_point_v<T>)
                    better = better || (std::isnan(best) && !std::isnan(x));
                if (better)
                    best = x;
            }
            o[k] = best;
        });
    });
    narrow(out);
    return out;
}

Value linearSpace(const Value &a, const Value &b, std::size_t n, ReadBudget &budget,
                  std::size_t pos)
{
    const bool single = a.cls == Cls::Single || b.cls == Cls::Single;
    const bool complex = a.complex() || b.complex();
    const Cls cls = single ? Cls::Single : Cls::Double;
    Value out = makeValue(cls, {1, complex ? n : 0}, complex, budget, pos);
    if (n == 0)
        return out;
    visitClass(cls, [&]<class T>(std::type_identity<T>) {
        if constexpr (std::is_floating_point_v<T>) {
            const auto part = [&](const Value &v, bool imag) {
                if (imag && !v.complex())
                    return T(0);
                return static_cast<T>(inClass(elementAt(v, 0, imag), cls));
            };
            const T x1 = part(a, false), x2 = part(b, false);
            const T y1 = part(a, true), y2 = part(b, true);
            // The ends exact, the rest laid out from both ends toward the
            // middle, which is their mean.
            const bool opposite = x1 == -x2 && y1 == -y2;
            // Elements first ... first + count - 1 into o (where element
            // first goes).
            const auto fill = [n, opposite](T *o, std::size_t first, std::size_t count, T p1,
                                            T p2) {
                const T delta = n > 1 ? (p2 - p1) / static_cast<T>(n - 1) : T(0);
                const std::size_t end = first + count;
                // Counts converted as signed numbers (one instruction; no
                // array holds 2^63 elements).
                const auto at = [](std::size_t k) {
                    return static_cast<T>(static_cast<std::int64_t>(k));
                };
                if (first == 0 && count == n) {
                    // All the points: both halves in one pass.
                    o[n - 1] = p2;
                    if (n == 1)
                        return;
                    o[0] = p1;
                    for (std::size_t i = 1; i < n / 2; ++i) {
                        o[i] = p1 + at(i) * delta;
                        o[n - 1 - i] = p2 - at(i) * delta;
                    }
                    if (n % 2 == 1)
                        o[n / 2] = opposite ? T(0) : (p1 + p2) / T(2);
                    return;
                }
                for (std::size_t k = std::max<std::size_t>(first, 1); k < std::min(end, n / 2); ++k)
                    o[k - first] = p1 + at(k) * delta;
                for (std::size_t k = std::max(first, n - n / 2); k < std::min(end, n - 1); ++k)
                    o[k - first] = p2 - at(n - 1 - k) * delta;
                if (n % 2 == 1 && n > 1 && first <= n / 2 && n / 2 < end)
                    o[n / 2 - first] = opposite ? T(0) : (p1 + p2) / T(2);
                if (first == 0 && n > 1)
                    o[0] = p1;
                if (end == n)
                    o[n - 1 - first] = p2;
            };
            if (!complex) {
                // Written when first asked for: straight into a host array
                // when the points are the whole value.
                out.dims = {1, n};
                out.re = Buffer(
                    n, sizeof(T),
                    [fill, x1, x2](std::byte *to, std::size_t first, std::size_t count) {
                        fill(reinterpret_cast<T *>(to), first, count, x1, x2);
                    },
                    budget, pos);
                return;
            }
            fill(out.re.as<T>(), 0, n, x1, x2);
            fill(out.im.as<T>(), 0, n, y1, y2);
        }
    });
    narrow(out);
    return out;
}

}  // namespace mervaxo::bench::expr
