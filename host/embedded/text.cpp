// Text: char arrays hold UTF-16 code units; C strings in and out are UTF-8.
#include <cstring>

#include "host/embedded/internal.hpp"

namespace mervaxo::host::detail {

namespace {
constexpr char16_t kReplacement = 0xFFFD;
}

// Ill-formed input becomes U+FFFD, one for each maximal ill-formed subpart
// (as Unicode recommends): a stray byte, or a sequence cut short.
std::u16string utf8ToUtf16(std::string_view in)
{
    std::u16string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const auto lead = static_cast<unsigned char>(in[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        int need = 0;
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
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool whole = true;
        for (int k = 0; k < need; ++k, lo = 0x80, hi = 0xBF) {
            const auto c = j < in.size() ? static_cast<unsigned char>(in[j]) : 0;
            if (j >= in.size() || c < lo || c > hi) {
                whole = false;
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
            ++j;
        }
        i = j;
        if (!whole) {
            out.push_back(kReplacement);
        } else if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// A surrogate without its partner becomes U+FFFD.
std::string utf16ToUtf8(const mxChar *units, std::size_t count)
{
    std::string out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        char32_t cp = units[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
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
