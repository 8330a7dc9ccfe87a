// The lexer: numbers, names, text in both quotes and operators, with the
// spacing the parser needs to tell [1 -2] from [1 - 2].
// Layer rule: see lexer.hpp (characters and tokens only).
#include "hostbench/expr/lexer.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace mervaxo::bench::expr {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isNameChar(char c) { return isLetter(c) || isDigit(c) || c == '_'; }

// UTF-8 text to UTF-16 code units; throws on malformed UTF-8.
std::vector<std::uint16_t> utf16Units(std::string_view s, std::size_t pos)
{
    std::vector<std::uint16_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        std::uint32_t cp;
        std::size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            len = 4;
        } else {
            throw ExprError("the text is not valid UTF-8", pos + i);
        }
        if (i + len > s.size())
            throw ExprError("the text is not valid UTF-8", pos + i);
        for (std::size_t k = 1; k < len; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                throw ExprError("the text is not valid UTF-8", pos + i);
            cp = (cp << 6) | (cc & 0x3F);
        }
        const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) ||
                              (len == 4 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            throw ExprError("the text is not valid UTF-8", pos + i);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<std::uint16_t>(cp));
        }
        i += len;
    }
    return out;
}

}  // namespace

Lexer::Lexer(std::string_view text, ReadBudget &budget) : s_(text), budget_(&budget) {}

std::size_t Lexer::argumentCount() const
{
    // A scout of its own, charging a budget of its own as large as what is
    // left: what it reads is read again by this lexer.
    ReadBudget scratch(budget_->left());
    Lexer scout(s_, scratch);
    scout.p_ = p_;
    scout.lastEndsValue_ = lastEndsValue_;
    std::size_t count = 0, depth = 0;
    try {
        for (Token t = scout.next(); t.kind != Tok::End; t = scout.next()) {
            if (t.kind != Tok::Op) {
                count = std::max<std::size_t>(count, 1);
                continue;
            }
            if (t.text == "(" || t.text == "[" || t.text == "{") {
                ++depth;
            } else if (t.text == ")" || t.text == "]" || t.text == "}") {
                if (depth == 0)
                    return count;
                --depth;
            } else if (t.text == "," && depth == 0) {
                count = std::max<std::size_t>(count, 1) + 1;
                continue;
            }
            count = std::max<std::size_t>(count, 1);
        }
    } catch (const ExprError &) {
    }
    return count;
}

Token Lexer::next()
{
    std::size_t p = p_;
    while (p < s_.size() && isSpace(s_[p]))
        ++p;
    Token t;
    t.spaceBefore = p > p_;
    t.pos = p;
    if (p >= s_.size()) {
        t.kind = Tok::End;
        t.end = p;
        p_ = p;
        return t;
    }
    const char c = s_[p];
    const bool afterValue = lastEndsValue_ && !t.spaceBefore;
    if (c == '\n') {
        t.kind = Tok::Newline;
        t.end = p + 1;
    } else if (isDigit(c) || (c == '.' && p + 1 < s_.size() && isDigit(s_[p + 1]))) {
        t.end = number(p, t);
    } else if (isLetter(c)) {
        std::size_t e = p;
        while (e < s_.size() && isNameChar(s_[e]))
            ++e;
        t.kind = Tok::Ident;
        t.text = std::string(s_.substr(p, e - p));
        t.end = e;
    } else if (c == '\'' && !afterValue) {
        t.end = quoted(p, '\'', t);
        t.kind = Tok::Text;
    } else if (c == '"') {
        t.end = quoted(p, '"', t);
        t.kind = Tok::String;
    } else {
        t.end = op(p, t);
    }
    t.spaceAfter = t.end < s_.size() && (isSpace(s_[t.end]) || s_[t.end] == '\n');
    p_ = t.end;
    lastEndsValue_ = endsValue(t);
    return t;
}

bool Lexer::endsValue(const Token &t)
{
    switch (t.kind) {
    case Tok::Number: case Tok::Text: case Tok::String: case Tok::Ident: return true;
    case Tok::Op:
        return t.text == ")" || t.text == "]" || t.text == "}" || t.text == "'" || t.text == ".'";
    default: return false;
    }
}

// A dot followed by * / ^ ' or \ begins an operator (.* ./ .^ .' .\).
bool Lexer::dotStartsOperator(std::size_t e) const
{
    const char next = e + 1 < s_.size() ? s_[e + 1] : '\0';
    return next == '*' || next == '/' || next == '^' || next == '\'' || next == '\\';
}

// 0x or 0b, then hexadecimal or binary digits, then an optional suffix
// u8 ... u64 or s8 ... s64. Without one the literal is of the smallest
// unsigned class that holds its value; with s its bits are read as a
// two's-complement number of that width.
std::size_t Lexer::integerLiteral(std::size_t p, Token &t)
{
    const bool hex = s_[p + 1] == 'x' || s_[p + 1] == 'X';
    const unsigned base = hex ? 16 : 2;
    auto digit = [&](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0' < static_cast<int>(base) ? c - '0' : -1;
        if (hex && c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (hex && c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::size_t e = p + 2;
    std::uint64_t value = 0;
    for (; e < s_.size() && digit(s_[e]) >= 0; ++e) {
        if (value > (std::numeric_limits<std::uint64_t>::max() >> (hex ? 4 : 1)))
            throw ExprError(std::string("the ") + (hex ? "hexadecimal" : "binary") +
                                " number has more than 64 bits",
                            p);
        value = value * base + static_cast<unsigned>(digit(s_[e]));
    }
    int bits = value <= 0xFFU ? 8 : value <= 0xFFFFU ? 16 : value <= 0xFFFFFFFFU ? 32 : 64;
    bool isSigned = false;
    if (e < s_.size() && (s_[e] == 'u' || s_[e] == 's')) {
        std::size_t x = e + 1;
        while (x < s_.size() && isDigit(s_[x]))
            ++x;
        const std::string_view width = s_.substr(e + 1, x - e - 1);
        if (width == "8" || width == "16" || width == "32" || width == "64") {
            const int wanted = std::stoi(std::string(width));
            if (wanted < bits)
                throw ExprError(std::string("the number does not fit in ") +
                                    (s_[e] == 's' ? "int" : "uint") + std::string(width) +
                                    " (it needs " + std::to_string(bits) + " bits)",
                                e);
            bits = wanted;
            isSigned = s_[e] == 's';
            e = x;
        }
    }
    if (e < s_.size() && (isNameChar(s_[e]) || (s_[e] == '.' && !dotStartsOperator(e))))
        throw ExprError(std::string("unexpected '") + s_[e] + "' right after a number", e);
    t.kind = Tok::Number;
    t.integerLiteral = true;
    t.literalSigned = isSigned;
    t.literalBits = bits;
    t.literalValue = value;
    return e;
}

std::size_t Lexer::number(std::size_t p, Token &t)
{
    if (s_[p] == '0' && p + 2 < s_.size()) {
        const char kind = s_[p + 1];
        const char first = s_[p + 2];
        const bool hexDigit = isDigit(first) || (first >= 'a' && first <= 'f') ||
                              (first >= 'A' && first <= 'F');
        if (((kind == 'x' || kind == 'X') && hexDigit) ||
            ((kind == 'b' || kind == 'B') && (first == '0' || first == '1')))
            return integerLiteral(p, t);
    }
    // The number's text is read where it stands; only an exponent written
    // with d or D (1d3) is copied, as 1e3.
    std::size_t e = p;
    while (e < s_.size() && isDigit(s_[e]))
        ++e;
    if (e < s_.size() && s_[e] == '.') {
        // "1.*2" is 1 .* 2: a dot that starts an operator is not the number's.
        if (!dotStartsOperator(e)) {
            ++e;
            while (e < s_.size() && isDigit(s_[e]))
                ++e;
        }
    }
    std::size_t exponentAt = std::string_view::npos;
    if (e < s_.size() && (s_[e] == 'e' || s_[e] == 'E' || s_[e] == 'd' || s_[e] == 'D')) {
        std::size_t x = e + 1;
        if (x < s_.size() && (s_[x] == '+' || s_[x] == '-'))
            ++x;
        if (x >= s_.size() || !isDigit(s_[x]))
            throw ExprError("the exponent of the number has no digits", x);
        while (x < s_.size() && isDigit(s_[x]))
            ++x;
        exponentAt = e;
        e = x;
    }
    const std::size_t numberEnd = e;
    if (e < s_.size() && (s_[e] == 'i' || s_[e] == 'j') &&
        !(e + 1 < s_.size() && isNameChar(s_[e + 1]))) {
        t.imaginary = true;
        ++e;
    }
    if (e < s_.size() && (isNameChar(s_[e]) || (s_[e] == '.' && !dotStartsOperator(e))))
        throw ExprError(std::string("unexpected '") + s_[e] + "' right after a number", e);

    std::string copied;
    std::string_view digits = s_.substr(p, numberEnd - p);
    if (exponentAt != std::string_view::npos && (s_[exponentAt] == 'd' || s_[exponentAt] == 'D')) {
        copied = std::string(digits);
        copied[exponentAt - p] = 'e';
        digits = copied;
    }
    const char *first = digits.data();
    const char *last = digits.data() + digits.size();
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec == std::errc::result_out_of_range) {
        // Overflow gives an infinity, underflow zero or a subnormal,
        // as strtod rounds them.
        value = std::strtod(std::string(digits).c_str(), nullptr);
    } else if (ec != std::errc() || ptr != last) {
        throw ExprError("the number cannot be read", p);
    }
    t.kind = Tok::Number;
    t.number = value;
    return e;
}

std::size_t Lexer::quoted(std::size_t p, char quote, Token &t)
{
    std::string body;
    std::size_t e = p + 1;
    while (true) {
        if (e >= s_.size() || s_[e] == '\n')
            throw ExprError(std::string("the text that starts here has no closing ") +
                                (quote == '\'' ? "quote (')" : "double quote (\")"),
                            p);
        if (s_[e] == quote) {
            if (e + 1 < s_.size() && s_[e + 1] == quote) {
                body += quote;
                e += 2;
                continue;
            }
            ++e;
            break;
        }
        body += s_[e++];
    }
    // The text and its code units are held while the token lives.
    budget_->charge(body.size() + 2 * body.size(), p);
    t.units = utf16Units(body, p + 1);
    return e;
}

std::size_t Lexer::op(std::size_t p, Token &t)
{
    static const char *const twoChar[] = {".*", "./", ".^", ".'", "==", "~=", "<=", ">=",
                                          "&&", "||", ".\\"};
    t.kind = Tok::Op;
    for (const char *o : twoChar)
        if (s_.compare(p, 2, o) == 0) {
            t.text.assign(o, 2);
            return p + 2;
        }
    const char c = s_[p];
    if (s_.substr(p, 3) == "...")
        throw ExprError("line continuation (...) is not supported", p);
    switch (c) {
    case '+': case '-': case '*': case '/': case '^': case ':': case '(': case ')':
    case '[': case ']': case ',': case ';': case '\'': case '{': case '}': case '\\':
    case '=': case '<': case '>': case '&': case '|': case '~': case '@': case '!':
        t.text = std::string(1, c);
        return p + 1;
    case '%':
        throw ExprError("comments (%) are not supported", p);
    default:
        break;
    }
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", u);
        throw ExprError(std::string("unexpected byte ") + hex, p);
    }
    throw ExprError(std::string("unexpected character '") + c + "'", p);
}


}  // namespace mervaxo::bench::expr
