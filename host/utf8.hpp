// UTF-8 and UTF-16, one code point at a time, with no allocation: the one
// codec of the host side (the module does not see it). Well-formed UTF-8 is
// Unicode's: no overlong forms, no surrogates, nothing beyond U+10FFFF. An
// ill-formed sequence is read as Unicode recommends replacing it: one
// maximal ill-formed subpart at a time (a stray byte, or a sequence cut
// short where its next byte cannot follow).
#pragma once

#include <cstddef>
#include <string_view>

namespace mervaxo::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// What starts at one position of a text: a code point and the length of its
// sequence, or (well_formed false) the length of the ill-formed subpart
// there, at least 1.
struct Step {
    char32_t code_point = kReplacement;
    std::size_t length = 1;
    bool well_formed = false;
};

constexpr Step decode(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return {lead, 1, true};
    std::size_t need = 0;
    char32_t cp = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        cp = lead & 0x0F;
        lo = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        hi = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        cp = lead & 0x07;
        lo = lead == 0xF0 ? 0x90 : 0x80;  // no overlong forms
        hi = lead == 0xF4 ? 0x8F : 0xBF;  // nothing beyond U+10FFFF
    } else {
        return {};
    }
    std::size_t j = at + 1;
    for (std::size_t k = 0; k < need; ++k, lo = 0x80, hi = 0xBF) {
        if (j >= text.size() || byte(j) < lo || byte(j) > hi)
            return {kReplacement, j - at, false};
        cp = (cp << 6) | (byte(j) & 0x3F);
        ++j;
    }
    return {cp, j - at, true};
}

// The position of the first ill-formed sequence, or npos.
constexpr std::size_t firstIllFormed(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const Step s = decode(text, i);
        if (!s.well_formed)
            return i;
        i += s.length;
    }
    return std::string_view::npos;
}

// Writes a code point's UTF-8 bytes; returns how many (1 to 4).
constexpr std::size_t encode(char32_t cp, char out[4])
{
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

// Writes a code point's UTF-16 units; returns how many (1 or 2).
template <class Unit>
constexpr std::size_t toUtf16(char32_t cp, Unit out[2])
{
    if (cp < 0x10000) {
        out[0] = static_cast<Unit>(cp);
        return 1;
    }
    cp -= 0x10000;
    out[0] = static_cast<Unit>(0xD800 + (cp >> 10));
    out[1] = static_cast<Unit>(0xDC00 + (cp & 0x3FF));
    return 2;
}

// The code point of the UTF-16 units at units[i], moving i past them; a
// surrogate without its partner is U+FFFD.
template <class Unit>
constexpr char32_t fromUtf16(const Unit *units, std::size_t count, std::size_t &i)
{
    const char32_t u = units[i++];
    if (u >= 0xD800 && u <= 0xDBFF && i < count && units[i] >= 0xDC00 && units[i] <= 0xDFFF)
        return 0x10000 + ((u - 0xD800) << 10) + (static_cast<char32_t>(units[i++]) - 0xDC00);
    if (u >= 0xD800 && u <= 0xDFFF)
        return kReplacement;
    return u;
}

}  // namespace mervaxo::utf8
