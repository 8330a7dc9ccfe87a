// Text: char arrays hold UTF-16 code units; C strings in and out are UTF-8.
#include <cstring>

#include "host/embedded/internal.hpp"
#include "host/utf8.hpp"

namespace mervaxo::host::detail {

// Ill-formed input becomes U+FFFD, one for each maximal ill-formed subpart.
std::u16string utf8ToUtf16(std::string_view in)
{
    std::u16string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        const utf8::Step s = utf8::decode(in, i);
        char16_t units[2];
        out.append(units, utf8::toUtf16(s.code_point, units));
        i += s.length;
    }
    return out;
}

// A surrogate without its partner becomes U+FFFD.
std::string utf16ToUtf8(const mxChar *units, std::size_t count)
{
    std::string out;
    out.reserve(count);
    for (std::size_t i = 0; i < count;) {
        char bytes[4];
        out.append(bytes, utf8::encode(utf8::fromUtf16(units, count, i), bytes));
    }
    return out;
}

}  // namespace mervaxo::host::detail

using namespace mervaxo::host::detail;

namespace {

// The text of a char array as UTF-8, or false for any other array.
bool textOf(const mxArray *a, const char *operation, std::string &text)
{
    if (!checkArray(a, operation) || a->cls != mxCHAR_CLASS)
        return false;
    text = utf16ToUtf8(static_cast<const mxChar *>(a->real), a->count);
    return true;
}

}  // namespace

extern "C" {

mxArray *mxCreateString(const char *utf8)
{
    const std::u16string units = utf8ToUtf16(utf8 != nullptr ? utf8 : "");
    // The empty text is 0-by-0, a text of n units 1-by-n.
    Dims dims{units.empty() ? mwSize{0} : mwSize{1}, units.size()};
    auto a = makeArray(mxCHAR_CLASS, false, std::move(dims), 0);
    if (!units.empty())
        std::memcpy(a->real, units.data(), units.size() * sizeof(mxChar));
    return registered(std::move(a));
}

int mxGetString(const mxArray *a, char *buffer, mwSize n)
{
    std::string text;
    const bool isText = textOf(a, "mxGetString", text);
    if (buffer == nullptr || n == 0)
        return 1;
    std::size_t length = text.size();
    if (length > n - 1) {
        length = n - 1;
        // Back off to the start of the character that would be cut.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return isText && length == text.size() ? 0 : 1;
}

char *mxArrayToString(const mxArray *a)
{
    std::string text;
    if (!textOf(a, "mxArrayToString", text))
        return nullptr;
    auto *copy = static_cast<char *>(mxCalloc(text.size() + 1, 1));
    std::memcpy(copy, text.data(), text.size());
    return copy;
}

}  // extern "C"
