// JSON text written straight to a stream, element by element, laid out as
// nlohmann-json's dump lays a document out (two spaces a level, or
// compact), and the bench's one rule for writing a number as text. No JSON
// value is built: a long list costs the text it writes.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervaxo::bench {

// The bytes writeNumber and writeReal may write at out: the longest text
// (24 characters, as "-2.2250738585072014e-308") and the scratch beyond it
// that they copy in blocks of a fixed size (33 bytes at most).
inline constexpr std::size_t kNumberTextMax = 40;

// A double as JSON writes a floating-point number, in the shortest
// text that reads back as the same double (the digits std::to_chars gives), laid
// out as nlohmann-json lays it out: a fraction always ("1.0", "-0.0"),
// plain digits from 1e-5 to below 1e15 ("0.0001", "123.5"), an exponent
// beyond them ("1e-05", "1e+300"); NaN, Inf and -Inf as those words, bare.
// Returns the end of the text at out.
char *writeReal(char *out, double x);

// A double as the trace writes it: a whole number of magnitude below 2^53
// without a fraction ("3"; negative zero is "-0.0"), any other finite one
// as writeReal writes it, and NaN, Inf and -Inf as those words, quoted when
// `quoted` (in JSON) and bare (in a report or a message) otherwise.
char *writeNumber(char *out, double x, bool quoted);

// writeNumber's text with the words bare, and quoted.
std::string numberText(double x);
std::string numberJsonText(double x);

// Whether a byte of a text is written in JSON as it stands, without an
// escape or a repair: printable ASCII but the quote and the backslash.
constexpr bool plainByte(unsigned char c) { return c >= 0x20 && c <= 0x7e && c != '"' && c != '\\'; }

// A member's name that the program knows as it is built, laid out once as
// it is written: in quotes, with the colon and the space after it. A name
// that would need an escape is refused where it is made.
template <std::size_t N>
struct MemberName {
    char text[N + 3]{};

    consteval MemberName(const char (&name)[N])
    {
        text[0] = '"';
        for (std::size_t k = 0; k + 1 < N; ++k) {
            const char c = name[k];
            if (!plainByte(static_cast<unsigned char>(c)))
                throw "a member name written as it stands needs no escape";
            text[k + 1] = c;
        }
        text[N] = '"';
        text[N + 1] = ':';
        text[N + 2] = ' ';
    }
};

class JsonText {
public:
    // `indent` spaces a level, as dump(indent) writes; negative: compact,
    // as dump() writes. To a stream through a buffer of 64 KiB, or to the
    // end of a text through one of a few hundred bytes in the writer.
    JsonText(std::ostream &out, int indent);
    JsonText(std::string &out, int indent);
    ~JsonText();
    JsonText(const JsonText &) = delete;
    JsonText &operator=(const JsonText &) = delete;

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    // A member's name; its value follows.
    void key(std::string_view name);
    template <MemberName name>
    void key()
    {
        constexpr std::size_t n = sizeof name.text;
        static_assert(n <= kSlack);
        element();
        char *p = room(n);
        std::memcpy(p, name.text, n);
        done(p + (indent_ < 0 ? n - 1 : n));  // compact: no space after the colon
        afterKey_ = true;
    }

    void null();
    void boolean(bool b);
    template <std::integral Integer>
    void whole(Integer n)
    {
        if constexpr (std::is_same_v<Integer, bool>)
            boolean(n);
        else if constexpr (std::is_signed_v<Integer>)
            signedWhole(static_cast<std::int64_t>(n));
        else
            unsignedWhole(static_cast<std::uint64_t>(n));
    }
    // The trace's rule (writeNumber, the words quoted).
    void number(double x);
    // Every finite double as a floating-point number (writeReal), NaN, Inf
    // and -Inf as those words quoted.
    void real(double x);
    // Text in quotes, escaped as dump escapes it, bytes that are no UTF-8
    // replaced by U+FFFD.
    void text(std::string_view s);
    // An array of number(x[k]) or real(x[k]).
    void numbers(const double *x, std::size_t n);
    void reals(const double *x, std::size_t n);
    // A list of whole numbers or of texts.
    template <class List>
    void wholes(const List &list)
    {
        beginArray();
        for (const auto &n : list)
            whole(n);
        endArray();
    }
    template <class List>
    void texts(const List &list)
    {
        beginArray();
        for (const auto &s : list)
            text(s);
        endArray();
    }

    // Hands what is written so far to the stream.
    void flush();

    // A value's text written once and copied where the same value comes
    // again at the same depth: separate() writes the comma, line and
    // margin before the value (its text then starts at position()),
    // writtenSince() gives the text from a position on while the writer's
    // buffer still holds all of it, and verbatim() writes such a text in a
    // value's place.
    void separate()
    {
        element();
        afterKey_ = true;
    }
    std::size_t position() const { return handed_ + used_; }
    std::optional<std::string_view> writtenSince(std::size_t from) const
    {
        if (from < handed_)
            return std::nullopt;
        const std::size_t start = from - handed_;
        return std::string_view(buffer_ + start, used_ - start);
    }
    void verbatim(std::string_view value)
    {
        element();
        put(value);
    }
    // Objects and arrays open around the next value.
    std::size_t depth() const { return filled_.size(); }

private:
    void open(char bracket);
    void close(char bracket);
    // Before a value: the comma, line and margin its place needs.
    void element()
    {
        if (afterKey_)
            afterKey_ = false;
        else if (!filled_.empty())
            nextLine();
    }
    // The comma, the line and the margin copied as one block of bytes.
    void nextLine()
    {
        const bool more = filled_.back() != 0;
        filled_.back() = 1;
        if (indent_ >= 0) {
            const std::size_t spaces = filled_.size() * static_cast<std::size_t>(indent_);
            if (spaces + 2 <= kLine) {
                char *p = room(kLine);
                std::memcpy(p, more ? kComma : kNoComma, kLine);
                done(p + spaces + (more ? 2 : 1));
                return;
            }
        }
        otherLine(more);
    }
    // The same compact, or with a margin wider than the prepared lines.
    void otherLine(bool more);
    void margin(std::size_t depth);
    void signedWhole(std::int64_t n);
    void unsignedWhole(std::uint64_t n);
    void quoted(std::string_view s);
    template <bool trace>
    void list(const double *x, std::size_t n);
    // At least n bytes free at the returned position, n at most kSlack.
    char *room(std::size_t n)
    {
        if (used_ + n > size_)
            flush();
        return buffer_ + used_;
    }
    void done(const char *end) { used_ = static_cast<std::size_t>(end - buffer_); }
    void put(std::string_view s)
    {
        if (used_ + s.size() > size_)
            return putLong(s);
        std::memcpy(buffer_ + used_, s.data(), s.size());
        used_ += s.size();
    }
    void putLong(std::string_view s);

    // A line begun, after a comma and without, with the widest margin
    // copied in one block.
    static constexpr std::size_t kLine = 64;
    static constexpr char kComma[kLine + 1] =
        ",\n                                                              ";
    static constexpr char kNoComma[kLine + 1] =
        "\n                                                               ";
    static constexpr std::size_t kStreamBuffer = std::size_t{1} << 16;
    static constexpr std::size_t kSlack = 256;  // room() asks for no more
    std::ostream *stream_ = nullptr;  // where the text goes: a stream
    std::string *string_ = nullptr;   // or the end of a text
    int indent_;
    std::vector<unsigned char> filled_;  // for each open object or array: whether it has an element
    bool afterKey_ = false;     // a member's name is written, its value is next
    std::unique_ptr<char[]> owned_;
    char local_[2 * kSlack];
    char *buffer_;
    std::size_t size_;
    std::size_t used_ = 0;
    std::size_t handed_ = 0;  // bytes handed on before the buffer's
};

}  // namespace mervaxo::bench
