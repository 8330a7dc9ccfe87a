// JSON text written element by element, and numbers as text.
#include "hostbench/json_text.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ostream>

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

// The decimal digits of n < 10^8, eight of them with leading zeros, as the
// bytes of one word in the order they are written (the first digit in the
// lowest byte of a little-endian word): two halves of four digits, four
// pairs, eight digits, each step a multiplication on every part at once.
inline std::uint64_t eightDigits(std::uint64_t n)
{
    const std::uint64_t halves = (n / 10000) | ((n % 10000) << 32);
    const std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007FULL;
    const std::uint64_t pairs = hundreds | ((halves - 100 * hundreds) << 16);
    const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000FULL;
    return tens | ((pairs - 10 * tens) << 8);
}

constexpr std::uint64_t kZeros = 0x3030303030303030ULL;  // eight '0's

// n < 2^53 in decimal, without leading zeros: at most 16 digits.
inline char *writeDigits(char *out, std::uint64_t n)
{
    if constexpr (std::endian::native != std::endian::little)
        return std::to_chars(out, out + 20, n).ptr;
    std::uint64_t high = n;
    std::uint64_t low = 0;
    const bool long_ = n >= 100000000;
    if (long_) {
        high = n / 100000000;
        low = n % 100000000;
    }
    const std::uint64_t digits = eightDigits(high);
    // Leading zero digits are the word's low zero bytes; n = 0 keeps one.
    const int lead = digits == 0 ? 7 : std::countr_zero(digits) / 8;
    const std::uint64_t text = (digits + kZeros) >> (8 * lead);
    std::memcpy(out, &text, 8);
    out += 8 - lead;
    if (long_) {
        const std::uint64_t rest = eightDigits(low) + kZeros;
        std::memcpy(out, &rest, 8);
        out += 8;
    }
    return out;
}

}  // namespace

char *writeReal(char *out, double x)
{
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
    // The shortest digits that read back as x, and where the point goes.
    char sci[kNumberTextMax];
    const char *end = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific).ptr;
    char digits[kNumberTextMax];
    int k = 0;
    const char *p = sci;
    for (; *p != 'e'; ++p)
        if (*p != '.')
            digits[k++] = *p;
    const bool negative = p[1] == '-';
    int exponent = 0;
    for (p += 2; p < end; ++p)
        exponent = exponent * 10 + (*p - '0');
    // x = 0.DIGITS * 10^n
    const int n = (negative ? -exponent : exponent) + 1;
    constexpr int kPlainFrom = -4;  // 0.0000DIGITS is the longest plain form below 1
    constexpr int kPlainTo = 15;    // and DIGITS of fifteen places before the point above it
    if (k <= n && n <= kPlainTo) {  // DIGITS000.0
        std::memcpy(out, digits, static_cast<std::size_t>(k));
        std::memset(out + k, '0', static_cast<std::size_t>(n - k));
        std::memcpy(out + n, ".0", 2);
        return out + n + 2;
    }
    if (0 < n && n <= kPlainTo) {  // DIG.ITS
        std::memcpy(out, digits, static_cast<std::size_t>(n));
        out[n] = '.';
        std::memcpy(out + n + 1, digits + n, static_cast<std::size_t>(k - n));
        return out + k + 1;
    }
    if (kPlainFrom < n && n <= 0) {  // 0.000DIGITS
        out[0] = '0';
        out[1] = '.';
        std::memset(out + 2, '0', static_cast<std::size_t>(-n));
        std::memcpy(out + 2 - n, digits, static_cast<std::size_t>(k));
        return out + 2 - n + k;
    }
    // D.IGITSe+XX: the exponent signed, of two digits at least
    *out++ = digits[0];
    if (k > 1) {
        *out++ = '.';
        std::memcpy(out, digits + 1, static_cast<std::size_t>(k - 1));
        out += k - 1;
    }
    *out++ = 'e';
    int e = n - 1;
    *out++ = e < 0 ? '-' : '+';
    e = std::abs(e);
    if (e < 10)
        *out++ = '0';
    return std::to_chars(out, out + 3, e).ptr;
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
    : out_(out), indent_(indent), buffer_(std::make_unique<char[]>(kSize))
{
    filled_.reserve(16);
}

JsonText::~JsonText() { flush(); }

void JsonText::flush()
{
    out_.write(buffer_.get(), static_cast<std::streamsize>(used_));
    used_ = 0;
}

void JsonText::put(std::string_view s)
{
    if (s.size() > kSize) {
        flush();
        out_.write(s.data(), static_cast<std::streamsize>(s.size()));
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

void JsonText::element()
{
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (filled_.empty())
        return;
    const bool more = filled_.back();
    filled_.back() = true;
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
    const bool any = filled_.back();
    filled_.pop_back();
    if (any && indent_ >= 0) {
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

void JsonText::quoted(std::string_view s)
{
    const bool plain = std::all_of(s.begin(), s.end(), [](char c) {
        return c >= 0x20 && c <= 0x7e && c != '"' && c != '\\';
    });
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
// quoted; the common case, a whole number of a few digits, inline.
template <bool trace>
inline char *listElement(char *p, double x)
{
    const double magnitude = std::fabs(x);
    if (magnitude < (trace ? kTwoTo53 : 1e15)) {
        const auto whole = static_cast<std::int64_t>(magnitude);
        // By the trace's rule -0 has a fraction ("-0.0"): the general case.
        if (static_cast<double>(whole) == magnitude && (!trace || whole != 0 || !std::signbit(x))) {
            *p = '-';
            p += std::signbit(x) ? 1 : 0;
            p = writeDigits(p, static_cast<std::uint64_t>(whole));
            if constexpr (!trace) {
                std::memcpy(p, ".0", 2);
                p += 2;
            }
            return p;
        }
    }
    if constexpr (trace)
        return writeNumber(p, x, true);
    if (nonFinite(p, x, true))
        return p;
    return writeReal(p, x);
}

// The elements of a long list written in one loop: the separator before
// each made once and copied as one fixed block of bytes, the buffer's room
// looked at once for as many elements as surely fit.
template <bool trace>
void JsonText::list(const double *x, std::size_t n)
{
    constexpr std::size_t kSeparator = 32;
    constexpr std::size_t kElement = kSeparator + kNumberTextMax;  // the most one element takes
    const std::size_t depth = filled_.size() + 1;  // of the list's elements
    const std::size_t spaces = indent_ < 0 ? 0 : depth * static_cast<std::size_t>(indent_);
    if (n == 0 || spaces + 2 > kSeparator) {
        beginArray();
        for (std::size_t k = 0; k < n; ++k)
            trace ? number(x[k]) : real(x[k]);
        endArray();
        return;
    }
    char separator[kSeparator];
    std::memset(separator, ' ', sizeof separator);
    separator[0] = ',';
    separator[1] = '\n';
    const std::size_t length = indent_ < 0 ? 1 : spaces + 2;
    beginArray();
    filled_.back() = true;
    put(std::string_view(separator + 1, length - 1));
    char *p = room(kElement);
    p = listElement<trace>(p, x[0]);
    done(p);
    for (std::size_t k = 1; k < n;) {
        p = room(kElement);
        const char *last = buffer_.get() + kSize - kElement;
        for (; k < n && p <= last; ++k) {
            std::memcpy(p, separator, kSeparator);
            p = listElement<trace>(p + length, x[k]);
        }
        done(p);
    }
    endArray();
}

}  // namespace mervaxo::bench
