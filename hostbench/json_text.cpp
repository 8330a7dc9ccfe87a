// JSON text written element by element, and numbers as text.
#include "hostbench/json_text.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ostream>
#include <stdexcept>

#include <dragonbox/dragonbox.h>
#include <nlohmann/json.hpp>

namespace mervaxo::bench {

namespace {

// The largest double whose every whole value has an exact integer.
constexpr double kTwoTo53 = 9007199254740992.0;

char *word(char *out, const char *w, bool quoted)
{
    if (quoted)
        *out++ = '"';
    const std::size_t n = std::strlen(w);
    std::memcpy(out, w, n);
    out += n;
    if (quoted)
        *out++ = '"';
    return out;
}

// NaN, Inf and -Inf as words; false for a finite x.
bool nonFinite(char *&out, double x, bool quoted)
{
    if (std::isnan(x))
        out = word(out, "NaN", quoted);
    else if (std::isinf(x))
        out = word(out, x > 0 ? "Inf" : "-Inf", quoted);
    else
        return false;
    return true;
}

// Decimal digits two at a time: the digits of 0 to 99.
constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// n / 10^p as a number with 32 bits after the point, a little above it, so
// that each multiplication of its fraction by 100 brings the next two digits
// before the point: exact for every n < 10^(p+2) (checked for all of them).
template <int p>
inline std::uint64_t fraction(std::uint32_t n)
{
    constexpr std::uint64_t power = [] {
        std::uint64_t v = 1;
        for (int k = 0; k < p; ++k)
            v *= 10;
        return v;
    }();
    constexpr std::uint64_t scale = ((std::uint64_t{1} << 48) + power - 1) / power + 1;
    return ((std::uint64_t{n} * scale) >> 16) + 1;
}

// The digits of n < 10^(p+2) that has p+1 digits (one) or p+2.
template <int p>
[[gnu::always_inline]] inline char *digitsOf(char *out, std::uint32_t n, bool one)
{
    std::uint64_t y = fraction<p>(n);
    if (one) {
        *out++ = static_cast<char>('0' + (y >> 32));
    } else {
        std::memcpy(out, kPairs + 2 * (y >> 32), 2);
        out += 2;
    }
#pragma GCC unroll 4
    for (int k = 0; k < p / 2; ++k) {
        y = (y & 0xFFFFFFFFu) * 100;
        std::memcpy(out, kPairs + 2 * (y >> 32), 2);
        out += 2;
    }
    return out;
}

// n < 10^8 in decimal without leading zeros.
[[gnu::always_inline]] inline char *shortDigits(char *out, std::uint32_t n)
{
    if (n < 100) {
        if (n < 10) {
            *out = static_cast<char>('0' + n);
            return out + 1;
        }
        std::memcpy(out, kPairs + 2 * n, 2);
        return out + 2;
    }
    if (n < 10000)
        return digitsOf<2>(out, n, n < 1000);
    if (n < 1000000)
        return digitsOf<4>(out, n, n < 100000);
    return digitsOf<6>(out, n, n < 10000000);
}

// n < 10^16 in decimal without leading zeros.
[[gnu::always_inline]] inline char *writeDigits(char *out, std::uint64_t n)
{
    constexpr std::uint64_t kEight = 100000000;
    if (n < kEight)
        return shortDigits(out, static_cast<std::uint32_t>(n));
    out = shortDigits(out, static_cast<std::uint32_t>(n / kEight));
    return digitsOf<6>(out, static_cast<std::uint32_t>(n % kEight), false);  // all eight
}

// The digits of 0 to 9999, four to an entry, leading zeros included, in
// the order of memory as a word of the processor's byte order holds them.
constexpr auto kFours = [] {
    std::array<std::uint32_t, 10000> t{};
    constexpr bool little = std::endian::native == std::endian::little;
    std::size_t n = 0;
    for (std::uint32_t a = '0'; a <= '9'; ++a)
        for (std::uint32_t b = '0'; b <= '9'; ++b)
            for (std::uint32_t c = '0'; c <= '9'; ++c)
                for (std::uint32_t d = '0'; d <= '9'; ++d)
                    t[n++] = little ? a | b << 8 | c << 16 | d << 24 : d | c << 8 | b << 16 | a << 24;
    return t;
}();

// n / 10^4 for n < 10^8, as n * (2^40 / 10^4 rounded up) / 2^40: the
// excess, below 10^8 * 0.23 / 2^40, never reaches the next whole number.
[[gnu::always_inline]] inline std::uint32_t tenThousands(std::uint32_t n)
{
    return static_cast<std::uint32_t>((std::uint64_t{n} * 109951163) >> 40);
}

// The 17 digits of n < 10^17, leading zeros included; with `again`, the
// last 16 once more after them, so that a block of 16 read from any of the
// first 17 places reads what was written.
template <bool again = false>
[[gnu::always_inline]] inline void seventeenDigits(char *out, std::uint64_t n)
{
    constexpr std::uint64_t kEight = 100000000;
    const std::uint64_t high = n / kEight;  // below 10^9
    // high / 10^8 as high * (2^57 / 10^8 rounded up) / 2^57: the excess,
    // below 10^9 * 0.24 / 2^57, never reaches the next whole number
    const std::uint64_t top = (high * 1441151881) >> 57;
    *out = static_cast<char>('0' + top);
    const auto middle = static_cast<std::uint32_t>(high - top * kEight);
    const auto low = static_cast<std::uint32_t>(n - high * kEight);
    const std::uint32_t middleHigh = tenThousands(middle);
    const std::uint32_t lowHigh = tenThousands(low);
    using Words = std::uint32_t __attribute__((vector_size(16)));
    const Words rest{kFours[middleHigh], kFours[middle - middleHigh * 10000], kFours[lowHigh],
                     kFours[low - lowHigh * 10000]};
    std::memcpy(out + 1, &rest, sizeof rest);
    if constexpr (again)
        std::memcpy(out + 17, &rest, sizeof rest);
}

// The powers of ten below 10^18.
constexpr std::uint64_t kPowers[] = {
    1,           10,           100,           1000,           10000,           100000,
    1000000,     10000000,     100000000,     1000000000,     10000000000,     100000000000,
    1000000000000, 10000000000000, 100000000000000, 1000000000000000, 10000000000000000,
    100000000000000000};

// The plain layouts of x = 0.DIGITS * 10^n: 0.0000DIGITS is the longest
// below 1, and DIGITS of fifteen places before the point above it.
constexpr std::ptrdiff_t kPlainFrom = -4;
constexpr std::ptrdiff_t kPlainTo = 15;

// 0 < n < 10^17 as its digit count and the same digits left-aligned in 17
// places (n * 10^(17 - count)). By n's highest bit (0 to 56), which leaves
// two counts: the fewer, and one more from kMoreDigits[bit] on; the two
// entries of kAligned from 2 * bit. With the count, the most digits before
// the point in DIG.ITS (fewer than the count, at most kPlainTo): DIG.ITS
// has 1 to `pointAfter` of them.
struct Aligned {
    std::uint64_t multiplier;
    std::uint32_t digits;
    std::uint32_t pointAfter;
};
constexpr int kFewerDigits(std::size_t bit) { return static_cast<int>(((bit + 1) * 1233) >> 12); }
constexpr auto kMoreDigits = [] {
    std::array<std::uint64_t, 57> t{};
    for (std::size_t bit = 0; bit < t.size(); ++bit)
        t[bit] = kPowers[kFewerDigits(bit)];
    return t;
}();
constexpr auto kAligned = [] {
    std::array<Aligned, 2 * 57> t{};
    const auto entry = [](int digits) {
        const auto within = static_cast<std::uint32_t>(std::min<std::ptrdiff_t>(digits - 1, kPlainTo));
        return Aligned{kPowers[17 - digits], static_cast<std::uint32_t>(digits), within};
    };
    for (std::size_t bit = 0; bit < t.size() / 2; ++bit) {
        const int fewer = kFewerDigits(bit);
        t[2 * bit] = entry(fewer);
        if (fewer < 17)  // 2^56 and above have 17 digits
            t[2 * bit + 1] = entry(fewer + 1);
    }
    return t;
}();

struct Seventeen {
    std::ptrdiff_t digits;
    std::uint64_t seventeen;
    std::size_t pointAfter;
};
[[gnu::always_inline]] inline Seventeen aligned(std::uint64_t n)
{
    if (n == 0)
        __builtin_unreachable();
    const auto bit = static_cast<std::size_t>(63 ^ __builtin_clzll(n));
    const Aligned &a = kAligned[2 * bit + (n >= kMoreDigits[bit] ? 1 : 0)];
    return {static_cast<std::ptrdiff_t>(a.digits), n * a.multiplier, a.pointAfter};
}

// A word of kFours without its first `drop` digits (0 to 3): the rest come
// first in memory.
inline std::uint32_t dropDigits(std::uint32_t word, unsigned drop)
{
    return std::endian::native == std::endian::little ? word >> (8 * drop) : word << (8 * drop);
}

// 0 < n < 10^8 in decimal without leading zeros: its eight digits from the
// table as one word, shifted past the zeros it begins with.
[[gnu::always_inline]] inline char *wholeDigits(char *out, std::uint32_t n)
{
    constexpr bool little = std::endian::native == std::endian::little;
    constexpr std::uint64_t kZeros = 0x3030303030303030;
    const std::uint32_t high = tenThousands(n);
    const std::uint64_t first = kFours[high];
    const std::uint64_t second = kFours[n - high * 10000];
    std::uint64_t word = little ? first | second << 32 : first << 32 | second;
    // the first digit that is no zero is the first byte that differs from '0'
    const int zeros = (little ? __builtin_ctzll(word ^ kZeros) : __builtin_clzll(word ^ kZeros)) / 8;
    word = little ? word >> (8 * zeros) : word << (8 * zeros);
    std::memcpy(out, &word, 8);
    return out + 8 - zeros;
}

// A positive finite x, not a whole number of up to 15 digits, in the
// shortest text that reads back as x (Dragonbox's digits: the nearest to x
// of the fewest digits, ties to even, as std::to_chars chooses them). The
// digits are copied into place in blocks of a fixed size, so that up to
// kNumberTextMax bytes at out are written; the text is what comes before the
// returned end.
[[gnu::always_inline]] inline char *shortestText(char *out, double x)
{
    const auto decimal = jkj::dragonbox::to_decimal(x, jkj::dragonbox::policy::sign::ignore);
    // The k digits left-aligned in 17 places, zeros after them, and
    // x = 0.DIGITS * 10^n
    const auto [k, seventeen, pointAfter] = aligned(decimal.significand);
    const std::ptrdiff_t n = k + decimal.exponent;
    if (static_cast<std::size_t>(n - 1) < pointAfter) {  // DIG.ITS: at most 15 and 16 digits
        // The 17 places, and the fraction moved one place on to make room
        // for the point.
        seventeenDigits<true>(out, seventeen);
        char fraction[16];
        std::memcpy(fraction, out + n, 16);
        out[n] = '.';
        std::memcpy(out + n + 1, fraction, 16);
        return out + k + 1;
    }
    if (kPlainFrom < n && n <= 0) {  // 0.000DIGITS
        std::memcpy(out, "0.000000", 8);
        seventeenDigits(out + 2 - n, seventeen);
        return out + 2 - n + k;
    }
    if (k <= n && n <= kPlainTo) {  // DIGITS000.0: the 17 places end in zeros
        seventeenDigits(out, seventeen);
        std::memcpy(out + n, ".0", 2);
        return out + n + 2;
    }
    // D.IGITSe+XX: the exponent signed, of two digits at least
    seventeenDigits(out + 1, seventeen);
    out[0] = out[1];
    out[1] = '.';
    out += k > 1 ? k + 1 : 1;
    auto e = static_cast<int>(n - 1);
    out[0] = 'e';
    out[1] = e < 0 ? '-' : '+';
    e = std::abs(e);
    if (e >= 100) {
        out[2] = static_cast<char>('0' + e / 100);
        std::memcpy(out + 3, kPairs + 2 * (e % 100), 2);
        return out + 5;
    }
    std::memcpy(out + 2, kPairs + 2 * e, 2);
    return out + 4;
}

// The same out of line, where it is not written in a loop.
[[gnu::noinline]] char *writeShortest(char *out, double x) { return shortestText(out, x); }

}  // namespace

char *writeReal(char *out, double x)
{
    if (nonFinite(out, x, false))
        return out;
    if (std::signbit(x)) {
        *out++ = '-';
        x = -x;
    }
    if (x == 0.0) {
        std::memcpy(out, "0.0", 3);
        return out + 3;
    }
    // A whole number of at most 15 digits: its digits and ".0".
    if (x < 1e15) {
        const auto whole = static_cast<std::uint64_t>(x);
        if (static_cast<double>(whole) == x) {
            out = writeDigits(out, whole);
            std::memcpy(out, ".0", 2);
            return out + 2;
        }
    }
    return writeShortest(out, x);
}

char *writeNumber(char *out, double x, bool quoted)
{
    if (std::fabs(x) < kTwoTo53) {
        const auto whole = static_cast<std::int64_t>(x);
        if (static_cast<double>(whole) == x && (whole != 0 || !std::signbit(x))) {
            if (whole < 0)
                *out++ = '-';
            return writeDigits(out, static_cast<std::uint64_t>(whole < 0 ? -whole : whole));
        }
        return writeReal(out, x);
    }
    if (nonFinite(out, x, quoted))
        return out;
    return writeReal(out, x);
}

std::string numberText(double x)
{
    char text[kNumberTextMax];
    return std::string(text, writeNumber(text, x, false));
}

std::string numberJsonText(double x)
{
    char text[kNumberTextMax];
    return std::string(text, writeNumber(text, x, true));
}

JsonText::JsonText(std::ostream &out, int indent)
    : stream_(&out),
      indent_(indent),
      owned_(std::make_unique_for_overwrite<char[]>(kStreamBuffer)),
      buffer_(owned_.get()),
      size_(kStreamBuffer)
{
    filled_.reserve(16);
}

JsonText::JsonText(std::string &out, int indent)
    : string_(&out), indent_(indent), buffer_(local_), size_(sizeof local_)
{
}

JsonText::~JsonText() { flush(); }

void JsonText::flush()
{
    if (stream_ != nullptr)
        stream_->write(buffer_, static_cast<std::streamsize>(used_));
    else
        string_->append(buffer_, used_);
    handed_ += used_;
    used_ = 0;
}

void JsonText::putLong(std::string_view s)
{
    if (s.size() > size_) {
        flush();
        if (stream_ != nullptr)
            stream_->write(s.data(), static_cast<std::streamsize>(s.size()));
        else
            string_->append(s);
        handed_ += s.size();
        return;
    }
    char *p = room(s.size());
    std::memcpy(p, s.data(), s.size());
    done(p + s.size());
}

void JsonText::margin(std::size_t depth)
{
    static constexpr std::string_view kSpaces = "                                ";
    for (std::size_t n = depth * static_cast<std::size_t>(indent_); n > 0;) {
        const std::size_t part = std::min(n, kSpaces.size());
        put(kSpaces.substr(0, part));
        n -= part;
    }
}

void JsonText::otherLine(bool more)
{
    if (indent_ < 0) {
        if (more)
            put(",");
        return;
    }
    put(more ? ",\n" : "\n");
    margin(filled_.size());
}

void JsonText::open(char bracket)
{
    element();
    put(std::string_view(&bracket, 1));
    filled_.push_back(false);
}

void JsonText::close(char bracket)
{
    // A close without its open is the writer's caller's fault: told, not
    // read past the list of open levels.
    if (filled_.empty())
        throw std::logic_error(std::string("JSON text: '") + bracket + "' closes nothing");
    const bool any = filled_.back() != 0;
    filled_.pop_back();
    if (any && indent_ >= 0) {
        const std::size_t spaces = filled_.size() * static_cast<std::size_t>(indent_);
        if (spaces + 2 <= kLine) {
            char *p = room(kLine);
            std::memcpy(p, kNoComma, kLine);
            p[spaces + 1] = bracket;
            done(p + spaces + 2);
            return;
        }
        put("\n");
        margin(filled_.size());
    }
    put(std::string_view(&bracket, 1));
}

void JsonText::key(std::string_view name)
{
    element();
    quoted(name);
    put(indent_ < 0 ? ":" : ": ");
    afterKey_ = true;
}

void JsonText::null()
{
    element();
    put("null");
}

void JsonText::boolean(bool b)
{
    element();
    put(b ? "true" : "false");
}

void JsonText::signedWhole(std::int64_t n)
{
    element();
    char *p = room(24);
    done(std::to_chars(p, p + 24, n).ptr);
}

void JsonText::unsignedWhole(std::uint64_t n)
{
    element();
    char *p = room(24);
    done(std::to_chars(p, p + 24, n).ptr);
}

void JsonText::number(double x)
{
    element();
    char *p = room(kNumberTextMax);
    done(writeNumber(p, x, true));
}

void JsonText::real(double x)
{
    element();
    char *p = room(kNumberTextMax);
    if (!nonFinite(p, x, true))
        p = writeReal(p, x);
    done(p);
}

void JsonText::text(std::string_view s)
{
    element();
    quoted(s);
}

namespace {

// plainByte for every byte of a block of sixteen or eight bytes (GCC's and
// Clang's vector types, the processor's vectors where it has them).
using Sixteen = unsigned char __attribute__((vector_size(16)));
using Eight = unsigned char __attribute__((vector_size(8)));

template <class Bytes>
[[gnu::always_inline]] inline bool plainBlock(Bytes b)
{
    static_assert(sizeof(Bytes) == 16 || sizeof(Bytes) == 8);
    const auto bad = (b < 0x20) | (b > 0x7e) | (b == '"') | (b == '\\');
    std::uint64_t half[sizeof(Bytes) / 8];
    std::memcpy(half, &bad, sizeof half);
    if constexpr (sizeof(Bytes) == 16)
        return (half[0] | half[1]) == 0;
    else
        return half[0] == 0;
}

template <class Bytes>
[[gnu::always_inline]] inline Bytes blockAt(const char *s)
{
    Bytes b;
    std::memcpy(&b, s, sizeof b);
    return b;
}

template <class Bytes>
[[gnu::always_inline]] inline bool plainBlock(const char *s)
{
    return plainBlock(blockAt<Bytes>(s));
}

// A plain text of one to two blocks' length in quotes at p, when it is
// plain: its first and its last block looked at and copied as they are
// read (they overlap where the text is shorter than two). Whether it was.
template <class Bytes>
[[gnu::always_inline]] inline bool quoteBlocks(char *p, std::string_view s)
{
    const std::size_t n = s.size();
    const Bytes first = blockAt<Bytes>(s.data());
    const Bytes last = blockAt<Bytes>(s.data() + n - sizeof(Bytes));
    if (!plainBlock(first) || !plainBlock(last))
        return false;
    *p = '"';
    std::memcpy(p + 1 + n - sizeof(Bytes), &last, sizeof last);
    std::memcpy(p + 1, &first, sizeof first);
    p[n + 1] = '"';
    return true;
}

// The same for all of s: in blocks of sixteen bytes, the last block
// overlapping the one before it; a shorter text in two blocks of eight that
// overlap, and one below eight bytes a byte at a time.
bool plainText(std::string_view s)
{
    const char *p = s.data();
    const std::size_t n = s.size();
    if (n < 8)
        return std::all_of(s.begin(), s.end(), [](char c) { return plainByte(static_cast<unsigned char>(c)); });
    if (n < 16)
        return plainBlock<Eight>(p) && plainBlock<Eight>(p + n - 8);
    for (std::size_t k = 0; k + 16 <= n; k += 16)
        if (!plainBlock<Sixteen>(p + k))
            return false;
    return plainBlock<Sixteen>(p + n - 16);
}

}  // namespace

void JsonText::quoted(std::string_view s)
{
    // The lengths of most names and labels, without a call to copy them.
    const std::size_t n = s.size();
    if (n >= sizeof(Eight) && n <= 2 * sizeof(Sixteen)) {
        char *p = room(n + 2);
        if (n <= 2 * sizeof(Eight) ? quoteBlocks<Eight>(p, s) : quoteBlocks<Sixteen>(p, s)) {
            done(p + n + 2);
            return;
        }
    }
    const bool plain = plainText(s);
    if (plain && s.size() + 2 <= kSlack) {
        char *p = room(s.size() + 2);
        *p = '"';
        std::memcpy(p + 1, s.data(), s.size());
        p[s.size() + 1] = '"';
        done(p + s.size() + 2);
        return;
    }
    if (plain) {
        put("\"");
        put(s);
        put("\"");
        return;
    }
    // Escapes and the repair of bytes that are no UTF-8, as the library
    // writes them.
    put(nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void JsonText::numbers(const double *x, std::size_t n) { list<true>(x, n); }

void JsonText::reals(const double *x, std::size_t n) { list<false>(x, n); }

// x's text by the trace's rule (trace) or writeReal's, NaN, Inf and -Inf
// quoted; the common cases inline: a whole number of a few digits, and a
// positive double below 10^8 that is none (no sign, zero or whole number of
// fifteen digits to look for).
template <bool trace>
[[gnu::always_inline]] inline char *listElement(char *p, double x)
{
    // A positive whole number below 10^8 (a channel, an index, a count):
    // its digits, and ".0" by writeReal's rule.
    if (x >= 1.0 && !(x >= 1e8)) {  // as x < 1e8 once x >= 1, at one instruction less
        const auto whole = static_cast<std::int64_t>(x);
        if (static_cast<double>(whole) == x) {
            p = wholeDigits(p, static_cast<std::uint32_t>(whole));
            if constexpr (!trace) {
                std::memcpy(p, ".0", 2);
                p += 2;
            }
            return p;
        }
        return shortestText(p, x);
    }
    if constexpr (trace)
        return writeNumber(p, x, true);
    if (nonFinite(p, x, true))
        return p;
    return writeReal(p, x);
}

namespace {

// Whether every x[k] is a whole number in [low, high), 1 <= low < high <=
// 10^8: adding 2^52 to a whole number below 2^52 and taking it away again
// gives it back, in every rounding mode, gives any other finite number of
// that range back as a whole one and NaN as NaN; the least and the largest
// element catch the rest, infinities included. Two elements at a time
// (GCC's and Clang's vector type, the processor's vectors where it has
// them), without a branch but the loop's.
bool allWholeWithin(const double *x, std::size_t n, double low, double high)
{
    using Pair = double __attribute__((vector_size(16)));
    using Mask = std::uint64_t __attribute__((vector_size(16)));
    constexpr double kTwoTo52 = 4503599627370496.0;
    const Pair shift{kTwoTo52, kTwoTo52};
    Pair least{low, low};
    Pair largest{low, low};
    Mask whole = ~Mask{};
    std::size_t k = 0;
    for (; k + 2 <= n; k += 2) {
        Pair v;
        std::memcpy(&v, x + k, sizeof v);
        least = least < v ? least : v;
        largest = largest > v ? largest : v;
        whole &= std::bit_cast<Mask>((v + shift) - shift == v);
    }
    if (k < n) {
        const Pair v{x[k], x[k]};
        least = v < least ? v : least;
        largest = v > largest ? v : largest;
        whole &= std::bit_cast<Mask>((v + shift) - shift == v);
    }
    return (whole[0] & whole[1]) == ~std::uint64_t{0} && least[0] >= low && least[1] >= low &&
           largest[0] < high && largest[1] < high;
}

// The powers of ten below 10^9.
constexpr std::uint32_t kTens[] = {1,      10,      100,      1000,      10000,
                                   100000, 1000000, 10000000, 100000000};

// What comes before each element of a list but the first: the comma, the
// line and the margin, copied as one block of bytes. The first element
// comes after the same copied with a length of 0.
struct Separator {
    static constexpr std::size_t kSize = 32;
    char text[kSize];
    std::size_t length;
};

// The most one element takes with its separator.
constexpr std::size_t kElement = Separator::kSize + kNumberTextMax;

// x[0] to x[n - 1], whole numbers of `digits` digits (1 to 8), each after
// the separator, at p, where there is room for n elements; the end of the
// text. Four digits at a time from a table, without a test per element.
template <bool trace>
[[gnu::noinline]] char *wholeRun(char *p, const double *x, std::size_t n, unsigned digits, const Separator &separator)
{
    using Block = char __attribute__((vector_size(16)));
    Block head;
    Block tail;
    std::memcpy(&head, separator.text, sizeof head);
    std::memcpy(&tail, separator.text + sizeof head, sizeof tail);
    const std::size_t length = separator.length;
    const auto separate = [&] {
        std::memcpy(p, &head, sizeof head);
        std::memcpy(p + sizeof head, &tail, sizeof tail);
        p += length;
    };
    if (digits <= 4) {
        for (std::size_t k = 0; k < n; ++k) {
            separate();
            const std::uint32_t word = dropDigits(kFours[static_cast<std::uint32_t>(x[k])], 4 - digits);
            std::memcpy(p, &word, 4);
            p += digits;
            if constexpr (!trace) {
                std::memcpy(p, ".0", 2);
                p += 2;
            }
        }
        return p;
    }
    for (std::size_t k = 0; k < n; ++k) {
        separate();
        const auto whole = static_cast<std::uint32_t>(x[k]);
        const std::uint32_t high = whole / 10000;
        const std::uint32_t word = dropDigits(kFours[high], 8 - digits);
        std::memcpy(p, &word, 4);
        p += digits - 4;
        std::memcpy(p, &kFours[whole - high * 10000], 4);
        p += 4;
        if constexpr (!trace) {
            std::memcpy(p, ".0", 2);
            p += 2;
        }
    }
    return p;
}

// x[0] to x[n - 1], any doubles, each after the separator, at p, where
// there is room for n elements; the end of the text. The conversion is
// written out in the loop, as everything it calls (flatten).
template <bool trace>
[[gnu::noinline, gnu::flatten]] char *anyRun(char *p, const double *x, std::size_t n, const Separator &separator)
{
    for (const double *end = x + n; x != end; ++x) {
        std::memcpy(p, separator.text, Separator::kSize);
        p = listElement<trace>(p + separator.length, *x);
    }
    return p;
}

}  // namespace

// The elements of a long list written in stretches: the separator before
// each made once and copied as one fixed block of bytes, the buffer's room
// looked at once for a stretch of as many elements as surely fit. A stretch
// of whole numbers below 10^8 that all have the digits of its first (a
// list of channels, indices or counts) is looked at once and written
// without a test per element.
template <bool trace>
void JsonText::list(const double *x, std::size_t n)
{
    constexpr std::size_t kStretch = 128;  // elements looked at together at most
    const std::size_t depth = filled_.size() + 1;  // of the list's elements
    const std::size_t spaces = indent_ < 0 ? 0 : depth * static_cast<std::size_t>(indent_);
    if (n == 0 || spaces + 2 > Separator::kSize) {
        beginArray();
        for (std::size_t k = 0; k < n; ++k)
            trace ? number(x[k]) : real(x[k]);
        endArray();
        return;
    }
    Separator separator;
    std::memset(separator.text, ' ', sizeof separator.text);
    separator.text[0] = ',';
    separator.text[1] = '\n';
    separator.length = 0;
    beginArray();
    filled_.back() = 1;
    const std::size_t length = indent_ < 0 ? 1 : spaces + 2;
    put(std::string_view(separator.text + 1, length - 1));
    done(anyRun<trace>(room(kElement), x, 1, separator));
    separator.length = length;
    for (std::size_t k = 1; k < n;) {
        char *p = room(kElement);
        const auto fit = static_cast<std::size_t>(buffer_ + size_ - p) / kElement;
        const std::size_t stretch = std::min({fit, n - k, kStretch});
        const double first = x[k];
        if (first >= 1.0 && first < 1e8 && static_cast<double>(static_cast<std::uint32_t>(first)) == first) {
            const auto digits = static_cast<unsigned>(aligned(static_cast<std::uint32_t>(first)).digits);
            const double low = kTens[digits - 1];
            const double high = kTens[digits];
            // its middle and its last element first: a stretch of others is
            // not looked at twice
            const auto within = [&](double v) {
                return v >= low && v < high && static_cast<double>(static_cast<std::uint32_t>(v)) == v;
            };
            if (within(x[k + stretch / 2]) && within(x[k + stretch - 1]) && allWholeWithin(x + k, stretch, low, high))
                p = wholeRun<trace>(p, x + k, stretch, digits, separator);
            else
                p = anyRun<trace>(p, x + k, stretch, separator);
        } else {
            p = anyRun<trace>(p, x + k, stretch, separator);
        }
        done(p);
        k += stretch;
    }
    endArray();
}

}  // namespace mervaxo::bench
