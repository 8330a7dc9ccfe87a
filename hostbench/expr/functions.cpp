// The table of named values and functions, and the readers behind it.
// Layer rule: see functions.hpp (parser layer; values through the value layer).
#include "hostbench/expr/functions.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

namespace mervaxo::bench::expr {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// What each entry of a list of sizes or counts given as one array costs
// while it is read: its value, its place in the text, and its entry in the
// dimension list made of it. A short text names a long list (true(true(2000))
// lists four million sizes), and the lists it makes are charged before
// they are made, as every array is.
constexpr std::size_t kListEntryBytes = sizeof(long double) + 2 * sizeof(std::size_t);

void chargeList(NameUse &u, const Element &list)
{
    u.budget.chargeEach(list.value.numel(), kListEntryBytes, list.pos);
}

void noArguments(const NameUse &u)
{
    if (u.called)
        throw ExprError(u.name.text + " takes no arguments", u.name.pos);
}

// The text of a char value (its code units below 128; others as '?').
std::string asciiText(const Value &v)
{
    std::string text;
    for (std::size_t k = 0; k < v.numel(); ++k) {
        const long double c = elementAt(v, k);
        text += c < 128.0L ? static_cast<char>(c) : '?';
    }
    return text;
}

// zeros, ones, true, false, NaN, Inf: () is 1x1, (n) n-by-n, (m,n,...)
// and ([m n ...]) those sizes; an optional last argument names the class.
Value filled(NameUse &u, double fill, const std::vector<Cls> &classes, Cls cls)
{
    std::vector<Element> &args = u.args;
    const Token &t = u.name;
    if (!args.empty() && args.back().value.cls == Cls::Char && !args.back().value.isString) {
        const Element &last = args.back();
        const std::string text = asciiText(last.value);
        const auto named = classNamed(text);
        if (!named || std::find(classes.begin(), classes.end(), *named) == classes.end())
            throw ExprError(t.text + " cannot make the class '" + text + "'", last.pos);
        cls = *named;
        args.pop_back();
    }
    Dims dims;
    std::vector<std::size_t> places;  // where each size was written
    auto sizeOf = [&](long double x, std::size_t pos) {
        if (!std::isfinite(x) || x != std::floor(x))
            throw ExprError("sizes must be whole numbers", pos);
        // Anything beyond the budget is refused below; this keeps the
        // conversion defined.
        const long double most = 0x1p62L;
        dims.push_back(x <= 0.0L ? 0 : static_cast<std::size_t>(std::min(x, most)));
        places.push_back(pos);
    };
    for (const Element &a : args) {
        if (a.value.isString || a.value.cls == Cls::Char)
            throw ExprError("sizes must be numbers", a.pos);
        if (a.value.complex())
            throw ExprError("sizes must be real", a.pos);
    }
    if (args.empty()) {
        dims = {1, 1};
        places = {t.pos, t.pos};
    } else if (args.size() == 1) {
        const Value &v = args[0].value;
        if (v.numel() == 1) {
            sizeOf(elementAt(v, 0), args[0].pos);
            dims.push_back(dims[0]);
            places.push_back(args[0].pos);
        } else if (v.numel() == 0) {
            dims = {0, 0};
            places = {args[0].pos, args[0].pos};
        } else {
            chargeList(u, args[0]);
            for (std::size_t k = 0; k < v.numel(); ++k)
                sizeOf(elementAt(v, k), args[0].pos);
        }
    } else {
        for (const Element &a : args) {
            if (!a.value.scalar())
                throw ExprError("each size must be a single number", a.pos);
            sizeOf(elementAt(a.value, 0), a.pos);
        }
    }
    // Too large for the budget: named at the first size that makes it so.
    if (std::find(dims.begin(), dims.end(), std::size_t{0}) == dims.end()) {
        long double count = 1.0L;
        for (std::size_t k = 0; k < dims.size(); ++k) {
            count *= static_cast<long double>(dims[k]);
            if (count * static_cast<long double>(elementSize(cls)) >
                static_cast<long double>(u.budget.left())) {
                char text[64];
                std::snprintf(text, sizeof text, "%.0Lf", count);
                throw BudgetExceeded(std::string("the array would have ") +
                                         (k + 1 < dims.size() ? "at least " : "") + text +
                                         " elements, more than the reading budget of " +
                                         ReadBudget::sizeText(u.budget.limit()) +
                                         " has room for (" +
                                         ReadBudget::sizeText(u.budget.left()) + " left)",
                                     places[k]);
            }
        }
    }
    return filledValue(cls, dims, fill, u.budget, t.pos);
}

const std::vector<Cls> kFloatClasses{Cls::Double, Cls::Single};
const std::vector<Cls> kNumericClasses{Cls::Double, Cls::Single, Cls::Int8,  Cls::UInt8,
                                       Cls::Int16,  Cls::UInt16, Cls::Int32, Cls::UInt32,
                                       Cls::Int64,  Cls::UInt64};

Value makeComplex(NameUse &u)
{
    std::vector<Element> &args = u.args;
    const Token &t = u.name;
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
        setComplex(v, true, u.budget, t.pos);
        return v;
    }
    const Value &re = args[0].value, &im = args[1].value;
    Cls cls;
    if (isInt(re.cls) || isInt(im.cls)) {
        if (isInt(re.cls) && isInt(im.cls) && re.cls != im.cls)
            throw ExprError("the arguments of complex must be of one integer class", args[1].pos);
        cls = isInt(re.cls) ? re.cls : im.cls;
    } else {
        cls = (re.cls == Cls::Single || im.cls == Cls::Single) ? Cls::Single : Cls::Double;
    }
    if (!re.scalar() && !im.scalar() && re.dims != im.dims)
        throw ExprError("the arguments of complex must have the same size (" + dimsText(re.dims) +
                            " and " + dimsText(im.dims) + ")",
                        args[1].pos);
    // Each part in the result's class, stretched when it is a single number.
    Value a = convert(copyValue(re, u.budget, t.pos), cls, u.budget, args[0].pos);
    Value b = convert(copyValue(im, u.budget, t.pos), cls, u.budget, args[1].pos);
    Value out = makeValue(cls, re.scalar() ? im.dims : re.dims, true, u.budget, t.pos);
    const std::size_t n = out.numel();
    visitClass(cls, [&]<class T>(std::type_identity<T>) {
        const T *x = a.re.as<T>(), *y = b.re.as<T>();
        T *outRe = out.re.as<T>(), *outIm = out.im.as<T>();
        for (std::size_t k = 0; k < n; ++k) {
            outRe[k] = x[a.scalar() ? 0 : k];
            outIm[k] = y[b.scalar() ? 0 : k];
        }
    });
    return out;
}

// hex2dec(text): each row of the text a hexadecimal number, read as a double.
Value hexToDouble(NameUse &u)
{
    if (u.args.size() != 1)
        throw ExprError("hex2dec takes exactly one argument", u.name.pos);
    const Element &arg = u.args[0];
    const Value &text = arg.value;
    if (text.cls != Cls::Char)
        throw ExprError("hex2dec reads text, not a " + std::string(className(text.cls)) +
                            " value",
                        arg.pos);
    if (text.empty())
        return makeValue(Cls::Double, {0, 0}, false, u.budget, u.name.pos);
    const std::size_t rows = text.dims[0], cols = text.numel() / rows;
    Value out = makeValue(Cls::Double, {rows, 1}, false, u.budget, u.name.pos);
    double *v = out.re.as<double>();
    const std::uint16_t *units = text.re.as<std::uint16_t>();
    for (std::size_t r = 0; r < rows; ++r) {
        double x = 0.0;
        for (std::size_t c = 0; c < cols; ++c) {
            const std::uint16_t ch = units[c * rows + r];
            int d = -1;
            if (ch >= '0' && ch <= '9')
                d = ch - '0';
            else if (ch >= 'a' && ch <= 'f')
                d = ch - 'a' + 10;
            else if (ch >= 'A' && ch <= 'F')
                d = ch - 'A' + 10;
            if (d < 0)
                throw ExprError("hex2dec: character " + std::to_string(c + 1) +
                                    (rows > 1 ? " of row " + std::to_string(r + 1) : "") +
                                    " is not a hexadecimal digit",
                                arg.pos);
            x = x * 16.0 + d;
        }
        v[r] = x;
    }
    return out;
}

// ---- shape and arrangement -----------------------------------------------

void argumentCount(const NameUse &u, std::size_t least, std::size_t most)
{
    const std::size_t n = u.args.size();
    if (n < least || n > most) {
        const std::string name = u.name.text;
        std::string wanted = least == most ? std::to_string(least)
                                           : std::to_string(least) + " to " + std::to_string(most);
        throw ExprError(name + " takes " + wanted + (most == 1 ? " argument" : " arguments") +
                            ", not " + std::to_string(n),
                        u.name.pos);
    }
}

// A whole, real, finite number from a single-number argument; a count that
// is negative is 0.
long double wholeArgument(const Element &a, const std::string &what)
{
    if (a.value.isString || a.value.cls == Cls::Char || a.value.complex() || !a.value.scalar())
        throw ExprError(what + " must be a single real number", a.pos);
    const long double x = elementAt(a.value, 0);
    if (!std::isfinite(x) || x != std::floor(x))
        throw ExprError(what + " must be a whole number", a.pos);
    return x;
}

Value numelOf(NameUse &u)
{
    argumentCount(u, 1, 1);
    return scalarValue(static_cast<double>(u.args[0].value.numel()), u.budget);
}

Value lengthOf(NameUse &u)
{
    argumentCount(u, 1, 1);
    const Value &v = u.args[0].value;
    const std::size_t n =
        v.empty() ? 0 : *std::max_element(v.dims.begin(), v.dims.end());
    return scalarValue(static_cast<double>(n), u.budget);
}

// size(x): a row of its dimensions; size(x, d): dimension d (1 beyond them).
Value sizeOf(NameUse &u)
{
    argumentCount(u, 1, 2);
    const Dims &dims = u.args[0].value.dims;
    if (u.args.size() == 2) {
        const long double d = wholeArgument(u.args[1], "the dimension of size");
        if (d < 1)
            throw ExprError("the dimension of size must be 1 or more", u.args[1].pos);
        const std::size_t k = d > static_cast<long double>(dims.size())
                                  ? dims.size()
                                  : static_cast<std::size_t>(d) - 1;
        return scalarValue(k < dims.size() ? static_cast<double>(dims[k]) : 1.0, u.budget);
    }
    Value out = makeValue(Cls::Double, {1, dims.size()}, false, u.budget, u.name.pos);
    for (std::size_t k = 0; k < dims.size(); ++k)
        out.re.as<double>()[k] = static_cast<double>(dims[k]);
    return out;
}

// colon(a, b) is a:b; colon(a, step, b) is a:step:b.
Value colonOf(NameUse &u)
{
    argumentCount(u, 2, 3);
    std::vector<Element> &a = u.args;
    if (a.size() == 2)
        return range(a[0].value, nullptr, a[1].value, u.budget, u.name.pos);
    return range(a[0].value, &a[1].value, a[2].value, u.budget, u.name.pos);
}

Value horzcatOf(NameUse &u) { return concatenate(std::move(u.args), 1, u.budget, u.name.pos); }
Value vertcatOf(NameUse &u) { return concatenate(std::move(u.args), 0, u.budget, u.name.pos); }

// cat(1, ...) stacks, cat(2, ...) joins side by side, cat(3, ...) and
// beyond make pages of more dimensions.
Value catOf(NameUse &u)
{
    argumentCount(u, 1, std::numeric_limits<std::size_t>::max());
    const long double d = wholeArgument(u.args[0], "the dimension of cat");
    if (d < 1)
        throw ExprError("the dimension of cat must be 1 or more", u.args[0].pos);
    // Beyond any array's dimensions (each would be one more dimension of 1).
    if (d > 64)
        throw ExprError("the dimension of cat must be at most 64", u.args[0].pos);
    std::vector<Element> items(std::make_move_iterator(u.args.begin() + 1),
                               std::make_move_iterator(u.args.end()));
    return concatenate(std::move(items), static_cast<std::size_t>(d) - 1, u.budget, u.name.pos);
}

// repmat(A, n), repmat(A, m, n, ...), repmat(A, [m n ...]): A tiled that
// many times along each dimension (n alone: n by n).
Value repmatOf(NameUse &u)
{
    argumentCount(u, 2, std::numeric_limits<std::size_t>::max());
    std::vector<long double> counts;
    if (u.args.size() > 2) {
        for (std::size_t k = 1; k < u.args.size(); ++k)
            counts.push_back(wholeArgument(u.args[k], "the count of repmat"));
    } else if (u.args[1].value.numel() >= 2 && !u.args[1].value.complex() &&
               u.args[1].value.cls != Cls::Char) {
        chargeList(u, u.args[1]);
        counts = elementsOf(u.args[1].value);
        for (const long double x : counts)
            if (!std::isfinite(x) || x != std::floor(x))
                throw ExprError("the counts of repmat must be whole numbers", u.args[1].pos);
    } else {
        const long double n = wholeArgument(u.args[1], "the count of repmat");
        counts = {n, n};
    }
    Value &a = u.args[0].value;
    Dims reps(std::max(counts.size(), a.dims.size()), 1);
    Dims dims = a.dims;
    dims.resize(reps.size(), 1);
    // What the tiles take, before any is made; a count beyond it is refused
    // before it is converted.
    long double elements = 1;
    bool none = false;
    for (std::size_t k = 0; k < reps.size(); ++k) {
        const long double c = k < counts.size() ? std::max(counts[k], 0.0L) : 1.0L;
        // Beyond any count of elements (tiles of an empty array may be
        // counted so): refused, so that every count converts exactly.
        if (c > 0x1p62L)
            throw ExprError("a count of repmat is too large",
                            u.args[std::min(k + 1, u.args.size() - 1)].pos);
        none = none || c == 0 || dims[k] == 0;
        elements *= c * static_cast<long double>(dims[k]);
        reps[k] = static_cast<std::size_t>(c);
    }
    const long double bytes = none ? 0.0L
                                   : elements * static_cast<long double>(elementSize(a.cls)) *
                                         (a.complex() ? 2 : 1);
    if (bytes > static_cast<long double>(u.budget.left()))
        throw BudgetExceeded("repmat would make more than the reading budget of " +
                                 ReadBudget::sizeText(u.budget.limit()) + " has room for",
                             u.name.pos);
    // A string is one element: it tiles only once, or into nothing.
    const auto any = [&](auto p) { return std::any_of(reps.begin(), reps.end(), p); };
    if (a.isString && !any([](std::size_t r) { return r == 0; }) &&
        any([](std::size_t r) { return r != 1; }))
        stringMisuse(u.args[0].pos);
    return tile(std::move(a), reps, u.budget, u.name.pos);
}

// reshape(A, m, n, ...) or reshape(A, [m n ...]): the same elements in the
// same order, in new dimensions; one size given as [] is what the others
// leave.
Value reshapeOf(NameUse &u)
{
    argumentCount(u, 2, std::numeric_limits<std::size_t>::max());
    Element &a = u.args[0];
    if (a.value.isString)
        stringMisuse(a.pos);
    std::vector<long double> sizes;
    std::vector<std::size_t> places;
    std::optional<std::size_t> free;  // the size written []
    const auto whole = [](long double x) { return std::isfinite(x) && x == std::floor(x); };
    if (u.args.size() == 2) {
        const Element &d = u.args[1];
        if (d.value.isString || d.value.cls == Cls::Char || d.value.complex() ||
            d.value.numel() < 2)
            throw ExprError("the sizes of reshape must be at least two real numbers", d.pos);
        chargeList(u, d);
        for (const long double x : elementsOf(d.value)) {
            sizes.push_back(x);
            places.push_back(d.pos);
        }
    } else {
        for (std::size_t k = 1; k < u.args.size(); ++k) {
            const Element &d = u.args[k];
            if (d.value.empty() && !d.value.isString && d.value.cls != Cls::Char) {
                if (free)
                    throw ExprError("reshape takes only one size written []", d.pos);
                free = sizes.size();
                sizes.push_back(1);
            } else {
                if (d.value.isString || d.value.cls == Cls::Char || d.value.complex() ||
                    !d.value.scalar())
                    throw ExprError("each size of reshape must be a single real number", d.pos);
                sizes.push_back(elementAt(d.value, 0));
            }
            places.push_back(d.pos);
        }
    }
    const std::size_t n = a.value.numel();
    long double known = 1;
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        if (!whole(sizes[k]) || sizes[k] < 0)
            throw ExprError("the sizes of reshape must be whole numbers, 0 or more", places[k]);
        // Beyond any count of elements (an empty array's other sizes may be
        // anything): refused, so that every size converts exactly.
        if (sizes[k] > 0x1p62L)
            throw ExprError("a size of reshape is too large", places[k]);
        if (!free || k != *free)
            known *= sizes[k];
    }
    if (free) {
        if (known == 0 || std::fmod(static_cast<long double>(n), known) != 0)
            throw ExprError("reshape cannot share " + std::to_string(n) +
                                " elements among the other sizes",
                            places[*free]);
        sizes[*free] = static_cast<long double>(n) / known;
        known *= sizes[*free];
    }
    if (known != static_cast<long double>(n))
        throw ExprError("reshape cannot make " + std::to_string(n) + " elements into those sizes",
                        u.name.pos);
    Value v = std::move(a.value);
    Dims dims;
    for (const long double x : sizes)
        dims.push_back(static_cast<std::size_t>(x));
    normalise(dims);
    v.dims = std::move(dims);
    return v;
}

// eye takes the sizes (and class) zeros does, with ones on the diagonal.
Value eyeOf(NameUse &u)
{
    const std::size_t sizes =
        u.args.size() - (!u.args.empty() && u.args.back().value.cls == Cls::Char ? 1 : 0);
    if (sizes > 2)
        throw ExprError("eye takes at most two sizes, not " + std::to_string(sizes), u.name.pos);
    Value v = filled(u, 0.0, kNumericClasses, Cls::Double);
    if (v.dims.size() > 2)
        throw ExprError("eye makes two-dimensional arrays only", u.name.pos);
    const std::size_t rows = v.dims[0], diagonal = std::min(v.dims[0], v.dims[1]);
    visitClass(v.cls, [&]<class T>(std::type_identity<T>) {
        for (std::size_t k = 0; k < diagonal; ++k)
            v.re.as<T>()[k * rows + k] = T(1);
    });
    return v;
}

// ---- element by element ---------------------------------------------------

enum class Rounding { Round, Floor, Ceil, Fix };

// The argument of abs, round, floor, ceil or fix: numeric, in its own class;
// text and logical values are read as doubles, as the language does.
Value elementwiseArgument(NameUse &u)
{
    argumentCount(u, 1, 1);
    Element &a = u.args[0];
    if (a.value.isString)
        stringMisuse(a.pos);
    if (isInt(a.value.cls) && a.value.complex())
        throw ExprError("arithmetic on complex integers is not supported", a.pos);
    if (a.value.cls == Cls::Char || a.value.cls == Cls::Logical)
        return convert(std::move(a.value), Cls::Double, u.budget, a.pos);
    return std::move(a.value);
}

// round (half away from zero), floor, ceil and fix (toward zero), on the
// real and imaginary parts alike; integers are whole already.
template <Rounding R>
Value rounded(NameUse &u)
{
    Value v = elementwiseArgument(u);
    if (isInt(v.cls))
        return v;
    const auto apply = [](auto x) {
        switch (R) {
        case Rounding::Round: return std::round(x);
        case Rounding::Floor: return std::floor(x);
        case Rounding::Ceil: return std::ceil(x);
        case Rounding::Fix: return std::trunc(x);
        }
        return x;
    };
    const std::size_t n = v.numel();
    visitClass(v.cls, [&]<class T>(std::type_identity<T>) {
        if constexpr (std::is_floating_point_v<T>) {
            T *re = v.re.as<T>();
            for (std::size_t k = 0; k < n; ++k)
                re[k] = apply(re[k]);
            if (v.complex()) {
                T *im = v.im.as<T>();
                for (std::size_t k = 0; k < n; ++k)
                    im[k] = apply(im[k]);
            }
        }
    });
    narrow(v);
    return v;
}

// abs: the magnitude, real in the argument's class; integers saturate
// (abs(int8(-128)) is 127).
Value absOf(NameUse &u)
{
    Value v = elementwiseArgument(u);
    const std::size_t n = v.numel();
    Value out = makeValue(v.cls, v.dims, false, u.budget, u.name.pos);
    visitClass(v.cls, [&]<class T>(std::type_identity<T>) {
        const T *re = v.re.as<T>();
        T *o = out.re.as<T>();
        if constexpr (std::is_floating_point_v<T>) {
            if (v.complex()) {
                const T *im = v.im.as<T>();
                for (std::size_t k = 0; k < n; ++k)
                    o[k] = std::abs(std::complex<T>(re[k], im[k]));
            } else {
                for (std::size_t k = 0; k < n; ++k)
                    o[k] = std::fabs(re[k]);
            }
        } else if constexpr (std::is_signed_v<T>) {
            for (std::size_t k = 0; k < n; ++k)
                o[k] = re[k] < 0 ? (re[k] == std::numeric_limits<T>::min()
                                        ? std::numeric_limits<T>::max()
                                        : static_cast<T>(-re[k]))
                                 : re[k];
        } else {
            std::copy(re, re + n, o);
        }
    });
    return out;
}

// ---- mod, rem, max, min, sum, linspace ------------------------------------

// mod(x, y) and rem(x, y).
template <Fn2 F>
Value twoArguments(NameUse &u)
{
    argumentCount(u, 2, 2);
    return elementwise(F, std::move(u.args[0].value), std::move(u.args[1].value), u.budget,
                       u.args[1].pos);
}

// max(x) and min(x) along the first dimension that is not 1; max(x, y) and
// min(x, y) element by element.
template <Fn2 F, Reduction R>
Value largest(NameUse &u)
{
    argumentCount(u, 1, 2);
    if (u.args.size() == 1)
        return reduce(R, std::move(u.args[0].value), u.budget, u.args[0].pos);
    return elementwise(F, std::move(u.args[0].value), std::move(u.args[1].value), u.budget,
                       u.args[1].pos);
}

// sum(x) along the first dimension that is not 1; sum(x, dim) along dim.
Value sumOf(NameUse &u)
{
    argumentCount(u, 1, 2);
    std::optional<std::size_t> dim;
    if (u.args.size() == 2) {
        const long double d = wholeArgument(u.args[1], "the dimension of sum");
        if (d < 1)
            throw ExprError("the dimension of sum must be 1 or more", u.args[1].pos);
        dim = static_cast<std::size_t>(std::min(d, 0x1p62L)) - 1;
    }
    return reduce(Reduction::Sum, std::move(u.args[0].value), u.budget, u.args[0].pos, dim);
}

// linspace(a, b): 100 points from a to b; linspace(a, b, n): n of them (n
// rounded down; none when it is below 1 or NaN).
Value linspaceOf(NameUse &u)
{
    argumentCount(u, 2, 3);
    for (std::size_t k = 0; k < 2; ++k) {
        const Element &e = u.args[k];
        if (e.value.isString)
            stringMisuse(e.pos);
        if (e.value.cls == Cls::Char)
            throw ExprError("the ends of linspace must be numbers, not text", e.pos);
        if (isInt(e.value.cls) && e.value.complex())
            throw ExprError("arithmetic on complex integers is not supported", e.pos);
        if (!e.value.scalar())
            throw ExprError("the ends of linspace must be single numbers", e.pos);
    }
    std::size_t n = 100;
    if (u.args.size() == 3) {
        const Element &e = u.args[2];
        if (e.value.isString || e.value.cls == Cls::Char || e.value.complex() ||
            !e.value.scalar())
            throw ExprError("the number of points of linspace must be a single real number",
                            e.pos);
        const long double x = std::floor(elementAt(e.value, 0));
        if (x == std::numeric_limits<long double>::infinity())
            throw ExprError("the number of points of linspace must be finite", e.pos);
        // Beyond any budget; the limit keeps the conversion defined.
        n = !(x >= 1) ? 0 : static_cast<std::size_t>(std::min(x, 0x1p62L));
    }
    return linearSpace(u.args[0].value, u.args[1].value, n, u.budget, u.name.pos);
}

// double, single, logical, int8 ... uint64 of one expression.
template <Cls C>
Value convertTo(NameUse &u)
{
    if (u.args.size() != 1)
        throw ExprError(u.name.text + " takes exactly one argument", u.name.pos);
    return convert(std::move(u.args[0].value), C, u.budget, u.args[0].pos);
}

struct Named {
    std::string_view name;
    NamedReader read;
};

const Named kNamed[] = {
    {"pi", [](NameUse &u) { noArguments(u); return scalarValue(3.141592653589793, u.budget); }},
    {"eps", [](NameUse &u) {
         noArguments(u);
         return scalarValue(std::numeric_limits<double>::epsilon(), u.budget);
     }},
    {"i", [](NameUse &u) {
         noArguments(u);
         Value v = makeValue(Cls::Double, {1, 1}, true, u.budget, u.name.pos);
         v.re.as<double>()[0] = 0.0;
         v.im.as<double>()[0] = 1.0;
         return v;
     }},
    {"j", [](NameUse &u) { return findNamed("i")(u); }},
    {"Inf", [](NameUse &u) { return filled(u, kInf, kFloatClasses, Cls::Double); }},
    {"inf", [](NameUse &u) { return filled(u, kInf, kFloatClasses, Cls::Double); }},
    {"NaN", [](NameUse &u) { return filled(u, kNaN, kFloatClasses, Cls::Double); }},
    {"nan", [](NameUse &u) { return filled(u, kNaN, kFloatClasses, Cls::Double); }},
    {"true", [](NameUse &u) { return filled(u, 1.0, {}, Cls::Logical); }},
    {"false", [](NameUse &u) { return filled(u, 0.0, {}, Cls::Logical); }},
    {"zeros", [](NameUse &u) { return filled(u, 0.0, kNumericClasses, Cls::Double); }},
    {"ones", [](NameUse &u) { return filled(u, 1.0, kNumericClasses, Cls::Double); }},
    {"complex", makeComplex},
    {"hex2dec", hexToDouble},
    {"numel", numelOf},
    {"length", lengthOf},
    {"size", sizeOf},
    {"colon", colonOf},
    {"horzcat", horzcatOf},
    {"vertcat", vertcatOf},
    {"cat", catOf},
    {"repmat", repmatOf},
    {"eye", eyeOf},
    {"reshape", reshapeOf},
    {"abs", absOf},
    {"round", rounded<Rounding::Round>},
    {"floor", rounded<Rounding::Floor>},
    {"ceil", rounded<Rounding::Ceil>},
    {"fix", rounded<Rounding::Fix>},
    {"mod", twoArguments<Fn2::Mod>},
    {"rem", twoArguments<Fn2::Rem>},
    {"max", largest<Fn2::Max, Reduction::Max>},
    {"min", largest<Fn2::Min, Reduction::Min>},
    {"sum", sumOf},
    {"linspace", linspaceOf},
    {"double", convertTo<Cls::Double>},
    {"single", convertTo<Cls::Single>},
    {"logical", convertTo<Cls::Logical>},
    {"int8", convertTo<Cls::Int8>},
    {"uint8", convertTo<Cls::UInt8>},
    {"int16", convertTo<Cls::Int16>},
    {"uint16", convertTo<Cls::UInt16>},
    {"int32", convertTo<Cls::Int32>},
    {"uint32", convertTo<Cls::UInt32>},
    {"int64", convertTo<Cls::Int64>},
    {"uint64", convertTo<Cls::UInt64>},
};

}  // namespace

NamedReader findNamed(std::string_view name)
{
    for (const Named &n : kNamed)
        if (n.name == name)
            return n.read;
    return nullptr;
}

}  // namespace mervaxo::bench::expr
