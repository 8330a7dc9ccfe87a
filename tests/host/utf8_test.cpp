// The host side's UTF-8 codec: where ill-formed text starts and how much of
// it each replacement covers, and every code point there and back.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "host/utf8.hpp"

namespace {

namespace utf8 = mervaxo::utf8;

struct Case {
    const char *name;
    std::string text;
    std::size_t first_ill_formed;      // npos: none
    std::vector<std::size_t> lengths;  // of each step, in order
};

TEST(Utf8, IllFormedTextIsReadOneMaximalSubpartAtATime)
{
    constexpr std::size_t none = std::string_view::npos;
    const Case cases[] = {
        {"plain text", "ab", none, {1, 1}},
        {"empty", "", none, {}},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", none, {2, 3, 4}},
        {"a NUL is text", std::string("a\0b", 3), none, {1, 1, 1}},
        {"stray continuation byte", "a\x80", 1, {1, 1}},
        {"lead bytes that never lead", "\xC0\xC1\xF5\xFF", 0, {1, 1, 1, 1}},
        {"cut short before a byte that cannot follow", "\xE2\x82x", 0, {2, 1}},
        {"cut at the end", "a\xF0\x9F\x98", 1, {1, 3}},
        {"overlong three-byte form", "\xE0\x80\xAF", 0, {1, 1, 1}},
        {"encoded surrogate", "\xED\xA0\x80", 0, {1, 1, 1}},
        {"largest code point, then beyond it", "\xF4\x8F\xBF\xBF\xF4\x90", 4, {4, 1, 1}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(utf8::firstIllFormed(c.text), c.first_ill_formed) << c.name;
        std::vector<std::size_t> lengths;
        for (std::size_t i = 0; i < c.text.size(); i += lengths.back())
            lengths.push_back(utf8::decode(c.text, i).length);
        EXPECT_EQ(lengths, c.lengths) << c.name;
    }
}

TEST(Utf8, EveryCodePointGoesThereAndBack)
{
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        char bytes[4];
        const std::size_t n = utf8::encode(cp, bytes);
        ASSERT_EQ(n, cp < 0x80 ? 1u : cp < 0x800 ? 2u : cp < 0x10000 ? 3u : 4u) << unsigned(cp);
        const utf8::Step s = utf8::decode(std::string_view(bytes, n), 0);
        ASSERT_TRUE(s.well_formed) << unsigned(cp);
        ASSERT_EQ(s.length, n) << unsigned(cp);
        ASSERT_EQ(s.code_point, cp);

        char16_t units[2];
        const std::size_t k = utf8::toUtf16(cp, units);
        ASSERT_EQ(k, cp < 0x10000 ? 1u : 2u) << unsigned(cp);
        std::size_t i = 0;
        ASSERT_EQ(utf8::fromUtf16(units, k, i), cp);
        ASSERT_EQ(i, k) << unsigned(cp);
    }
}

TEST(Utf8, ASurrogateWithoutItsPartnerIsTheReplacement)
{
    const struct {
        const char *name;
        std::u16string units;
        std::u32string code_points;
    } cases[] = {
        {"a pair", u"\xD83D\xDE00", U"\x1F600"},
        {"a high surrogate at the end", {u'a', char16_t(0xD83D)}, {U'a', utf8::kReplacement}},
        {"a low surrogate alone", {char16_t(0xDE00), u'b'}, {utf8::kReplacement, U'b'}},
        {"two high surrogates", {char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)},
         {utf8::kReplacement, U'\x1F600'}},
    };
    for (const auto &c : cases) {
        std::u32string got;
        for (std::size_t i = 0; i < c.units.size();)
            got.push_back(utf8::fromUtf16(c.units.data(), c.units.size(), i));
        EXPECT_EQ(got, c.code_points) << c.name;
    }
}

}  // namespace
