// Text: UTF-8 in, UTF-16 units held, UTF-8 out cut on character boundaries.
#include <cstring>
#include <string>
#include <vector>

#include "host_fixture.hpp"

namespace mervaxo::host::testing {
namespace {

std::vector<mxChar> unitsOf(const mxArray *a)
{
    const mxChar *c = mxGetChars(a);
    if (c == nullptr)
        return {};
    return std::vector<mxChar>(c, c + mxGetNumberOfElements(a));
}

TEST_F(HostTest, CreateStringDecodesUtf8)
{
    struct Case {
        const char *what;
        std::string utf8;
        std::vector<mxChar> units;
    };
    const Case cases[] = {
        {"ascii", "lab/pci", {'l', 'a', 'b', '/', 'p', 'c', 'i'}},
        {"two-byte", "\xC3\xA9", {0xE9}},
        {"three-byte", "\xE2\x82\xAC", {0x20AC}},
        {"four-byte as a surrogate pair", "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
        {"largest code point", "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
        {"stray continuation byte", "a\x80" "b", {'a', 0xFFFD, 'b'}},
        {"invalid byte", "\xFF", {0xFFFD}},
        {"sequence cut short", "\xE2\x82" "x", {0xFFFD, 'x'}},
        {"sequence cut at the end", "a\xF0\x9F\x98", {'a', 0xFFFD}},
        {"overlong form", "\xC0\xAF", {0xFFFD, 0xFFFD}},
        {"overlong three-byte form", "\xE0\x80\xAF", {0xFFFD, 0xFFFD, 0xFFFD}},
        {"encoded surrogate", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        mxArray *a = mxCreateString(c.utf8.c_str());
        EXPECT_TRUE(mxIsChar(a));
        EXPECT_EQ(mxGetM(a), 1U);
        EXPECT_EQ(mxGetN(a), c.units.size());
        EXPECT_EQ(unitsOf(a), c.units);
        mxDestroyArray(a);
    }

    for (const char *empty : {"", static_cast<const char *>(nullptr)}) {
        mxArray *a = mxCreateString(empty);
        EXPECT_TRUE(mxIsChar(a));
        EXPECT_EQ(mxGetM(a), 0U);
        EXPECT_EQ(mxGetN(a), 0U);
        mxDestroyArray(a);
    }
}

TEST_F(HostTest, GetStringCutsOnACharacterBoundary)
{
    struct Case {
        std::string text;
        std::size_t n;
        std::string expected;
        int result;
    };
    const std::string e = "\xC3\xA9";           // 2 bytes
    const std::string euro = "\xE2\x82\xAC";    // 3 bytes
    const std::string smile = "\xF0\x9F\x98\x80";  // 4 bytes, two units
    const Case cases[] = {
        {"abc", 4, "abc", 0},
        {"abc", 80, "abc", 0},
        {"abc", 3, "ab", 1},
        {"abc", 1, "", 1},
        {"", 1, "", 0},
        {e, 2, "", 1},
        {e, 3, e, 0},
        {"a" + e, 3, "a", 1},
        {"a" + e, 4, "a" + e, 0},
        {euro + "x", 3, "", 1},
        {euro + "x", 4, euro, 1},
        {euro + "x", 5, euro + "x", 0},
        {smile, 4, "", 1},
        {smile, 5, smile, 0},
        {"ab" + smile + euro, 8, "ab" + smile, 1},
        {"\x7F~", 3, "\x7F~", 0},
        {"ab" + e + "cd", 7, "ab" + e + "cd", 0},
        {"ab" + e + "cd", 6, "ab" + e + "c", 1},
        {"ab" + e + "cd", 4, "ab", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text + " into " + std::to_string(c.n));
        mxArray *a = mxCreateString(c.text.c_str());
        std::vector<char> buffer(c.n + 4, '#');
        EXPECT_EQ(mxGetString(a, buffer.data(), c.n), c.result);
        EXPECT_STREQ(buffer.data(), c.expected.c_str());
        // Nothing written past the n bytes given.
        EXPECT_EQ(std::string(buffer.data() + c.n, 4), "####");
        mxDestroyArray(a);
    }
}

TEST_F(HostTest, GetStringOfWhatIsNotTextLeavesAnEmptyText)
{
    mxArray *number = mxCreateDoubleScalar(65);
    char buffer[8] = "xxxxxxx";
    EXPECT_EQ(mxGetString(number, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(mxArrayToString(number), nullptr);

    // No room at all: nothing is written.
    mxArray *text = mxCreateString("abc");
    EXPECT_EQ(mxGetString(text, buffer, 0), 1);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(mxGetString(text, nullptr, 8), 1);

    // Units that are no text (a lone surrogate) come out as U+FFFD.
    const mwSize dims[] = {1, 3};
    mxArray *units = mxCreateCharArray(2, dims);
    mxChar *c = mxGetChars(units);
    c[0] = 'a';
    c[1] = 0xD800;
    c[2] = 'b';
    EXPECT_EQ(mxGetString(units, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "a\xEF\xBF\xBD" "b");
    for (mxArray *a : {number, text, units})
        mxDestroyArray(a);
    EXPECT_TRUE(audit().events.empty());
}

TEST_F(HostTest, ArrayToStringGivesCallMemory)
{
    const std::string text = "Board \xE2\x80\x9Clab\xE2\x80\x9D \xF0\x9F\x98\x80";
    char *copy = nullptr;
    const CallOutcome outcome = callInModule([&] {
        mxArray *a = mxCreateString(text.c_str());
        copy = mxArrayToString(a);
        EXPECT_EQ(copy, text);
        mxDestroyArray(a);
    });
    EXPECT_FALSE(outcome.endedByError) << outcome.error;
    EXPECT_EQ(newBlocks(), 0U);  // released with the call
    EXPECT_EQ(audit().badFrees, 0U);

    mxArray *empty = mxCreateString("");
    char *own = mxArrayToString(empty);  // outside a call: the host's, kept until freed
    EXPECT_STREQ(own, "");
    EXPECT_EQ(newBlocks(), 1U);
    mxFree(own);
    mxDestroyArray(empty);
    EXPECT_EQ(audit().badFrees, 0U);
}

}  // namespace
}  // namespace mervaxo::host::testing
