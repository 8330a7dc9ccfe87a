// Text: char arrays hold UTF-16 code units; C strings in and out are UTF-8.
#include <algorithm>
#include <cstring>

#include "host/embedded/internal.hpp"
#include "host/utf8.hpp"

namespace mervaxo::host::detail {

// Ill-formed input becomes U+FFFD, one for each maximal ill-formed subpart.
// Writes the units to out when it is not null; returns how many there are.
std::size_t utf8ToUtf16(std::string_view in, mxChar *out)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < in.size();) {
        const utf8::Step s = utf8::decode(in, i);
        char16_t units[2];
        const std::size_t k = utf8::toUtf16(s.code_point, units);
        if (out != nullptr)
            for (std::size_t j = 0; j < k; ++j)
                out[n + j] = units[j];
        n += k;
        i += s.length;
    }
    return n;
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
    const std::string_view text = utf8 != nullptr ? utf8 : "";
    // Counted first, then decoded into the array's own data.
    const std::size_t units = utf8ToUtf16(text, nullptr);
    // The empty text is 0-by-0, a text of n units 1-by-n.
    Dims dims{units == 0 ? mwSize{0} : mwSize{1}, units};
    auto a = makeArray(mxCHAR_CLASS, false, std::move(dims), 0);
    if (units > 0)
        utf8ToUtf16(text, static_cast<mxChar *>(a->real));
    return registered(std::move(a));
}

int mxGetString(const mxArray *a, char *buffer, mwSize n)
{
    const bool isText = checkArray(a, "mxGetString") && a->cls == mxCHAR_CLASS;
    if (buffer == nullptr || n == 0)
        return 1;
    // Written a character at a time, straight into the buffer: a character
    // that would not fit whole ends the text before it.
    std::size_t length = 0;
    bool whole = isText;
    const auto *units = isText ? static_cast<const mxChar *>(a->real) : nullptr;
    // ASCII, as nearly every text a block is given, a byte a unit.
    const std::size_t ascii = isText ? std::min<std::size_t>(a->count, n - 1) : 0;
    for (; length < ascii && units[length] < 0x80; ++length)
        buffer[length] = static_cast<char>(units[length]);
    for (std::size_t i = length; isText && i < a->count;) {
        char bytes[4];
        const std::size_t k = mervaxo::utf8::encode(
            mervaxo::utf8::fromUtf16(units, a->count, i), bytes);
        if (k > n - 1 - length) {
            whole = false;
            break;
        }
        std::memcpy(buffer + length, bytes, k);
        length += k;
    }
    buffer[length] = '\0';
    return whole ? 0 : 1;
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
