// The lexer of the expression reader: text to tokens.
//
// Layer rule: this layer knows characters and tokens only. It makes no values
// and calls no host; a token's text is handed on as UTF-16 code units.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <cstdint>

#include "hostbench/expr/budget.hpp"
#include "hostbench/expr/error.hpp"

namespace mervaxo::bench::expr {

enum class Tok { Number, Text, String, Ident, Op, Newline, End };

struct Token {
    Tok kind = Tok::End;
    std::size_t pos = 0;
    std::size_t end = 0;
    bool spaceBefore = false;
    bool spaceAfter = false;
    std::string text;          // operator or name
    double number = 0.0;
    bool imaginary = false;
    // A hexadecimal or binary literal (0x2A, 0b1010, 0xFFs8): an integer of
    // literalBits bits, signed or not, its bits as written.
    bool integerLiteral = false;
    bool literalSigned = false;
    int literalBits = 0;
    std::uint64_t literalValue = 0;
    std::vector<std::uint16_t> units;  // text: UTF-16 code units
};

// Reads text one token at a time, as the parser asks for them; after the
// last, every call gives a token of kind End. Throws ExprError where the text
// cannot be split into tokens. Text held by tokens is charged to budget.
class Lexer {
public:
    Lexer(std::string_view text, ReadBudget &budget);
    Token next();
    // Just after a '(': how many arguments the parentheses hold, counted by
    // their commas outside any inner bracket, without moving on (0 for "()").
    // Text that cannot be split stops the count; the parser then meets it.
    std::size_t argumentCount() const;

    // Where the lexer is, to come back to: a parser that reads ahead on a
    // guess returns here when the guess fails, and what it read is read
    // again. While reading ahead the lexer charges `scratch` instead.
    struct Mark {
        std::size_t p;
        bool lastEndsValue;
    };
    Mark mark() const { return {p_, lastEndsValue_}; }
    void back(Mark m)
    {
        p_ = m.p;
        lastEndsValue_ = m.lastEndsValue;
    }
    void chargeTo(ReadBudget &budget) { budget_ = &budget; }

private:
    static bool endsValue(const Token &t);
    bool dotStartsOperator(std::size_t e) const;
    std::size_t number(std::size_t p, Token &t);
    std::size_t integerLiteral(std::size_t p, Token &t);
    std::size_t quoted(std::size_t p, char quote, Token &t);
    std::size_t op(std::size_t p, Token &t);

    std::string_view s_;
    ReadBudget *budget_;
    std::size_t p_ = 0;
    bool lastEndsValue_ = false;
};

}  // namespace mervaxo::bench::expr
