// The MATLAB expression reader: the literals a user types into a block dialog
// (numbers, text, brackets, ranges and a few constructors) read into a host
// array. Arrays are made only through the platform's array functions (mx*),
// so the reader runs against any host that offers them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/services.h"
#include "hostbench/expr/budget.hpp"
#include "hostbench/expr/error.hpp"

namespace mervaxo::bench {

// Reads text as one MATLAB expression and returns a new array that the
// caller owns (destroy it with mxDestroyArray). Throws ExprError.
//
// Supported: real and imaginary numbers (1, -2.5e3, .5, 3i, 1+2j), NaN, Inf,
// pi, eps, i, j; hexadecimal and binary integers (0x300, 0b1010, 0xFFs8,
// 0x1u32); text in single quotes ('it''s') and a string in double quotes
// (read as a row of characters); true, false; brackets with spaces, commas,
// semicolons and line breaks ([1 2; 3 4], [], [1 -2] is two elements, [1 - 2]
// one); ranges (1:8, 0:0.5:2); + - * / .* ./ ^ .^ on numbers, and * of two
// matrices (their matrix product); the transposes ' and .' (also twice,
// without a space: '', .'', '.'); parentheses; zeros, ones, true, false,
// NaN, Inf with sizes (and a class name for zeros and ones); complex(re, im);
// double, single, logical, int8 ... uint64 of an expression; hex2dec of text;
// numel, length, size, colon, horzcat, vertcat, cat (along any dimension),
// repmat, eye, reshape, abs, round, floor, ceil, fix, mod, rem, min, max (of
// complex values too: by magnitude, then phase angle), sum and linspace;
// values of more than two dimensions; workspace variables, and
// indexing them with ( ), ':' and end (chans(2:end), m(2,:), m(:), masks).
// Integer classes round half away from zero and saturate, NaN gives 0, as the
// platform's conversions do.
mxArray *readExpression(std::string_view text);

// Workspace variables: each defined by reading an expression, which may use
// the variables defined before it.
class Workspace {
public:
    Workspace();
    ~Workspace();
    Workspace(Workspace &&other) noexcept;
    Workspace &operator=(Workspace &&other) noexcept;
    Workspace(const Workspace &) = delete;
    Workspace &operator=(const Workspace &) = delete;

    // A workspace over base (a block's over its model's): it has base's
    // variables, found there, until it defines its own. base must outlive it
    // and stay unchanged while it does.
    static Workspace over(const Workspace &base);

    // Reads text and defines (or redefines) name as its value, in constant
    // time however many there are; the new name's entry is charged to
    // budget. Throws ExprError; the workspace is unchanged then.
    void define(const std::string &name, std::string_view text, ReadBudget &budget);
    // The names, in the order first defined (base's first).
    std::vector<std::string> names() const;
    // How many there are (base's included).
    std::size_t size() const;
    // Forgets every variable.
    void clear();

    struct Impl;

private:
    friend mxArray *readExpression(std::string_view, ReadBudget &, const Workspace *);
    friend class ExpressionMemo;
    std::unique_ptr<Impl> impl_;
};

// Whether name can name a variable: a letter, then letters, digits and
// underscores, at most 63 in all, and not one of the language's keywords.
bool isVariableName(std::string_view name);

// Whether name is one of the language's keywords (end, if, for, ...).
bool isKeyword(std::string_view name);

// The same, with every element the reading makes (intermediate results and
// the host array included) charged to budget: BudgetExceeded, an ExprError,
// when it has no room for them.
mxArray *readExpression(std::string_view text, ReadBudget &budget);

// The same, where a name may be one of the workspace's variables.
mxArray *readExpression(std::string_view text, ReadBudget &budget, const Workspace *vars);

// Reads expressions under one workspace as readExpression does, keeping the
// value of each small text read: reading the same text again makes a copy of
// that value, bit for bit the array a new reading makes, and charges the
// budget what the first reading took (a text whose cost no longer fits is
// read afresh, so that it fails as any reading does). What it keeps is
// bounded (kKeptBytes); past that, texts are read afresh. The workspace must
// stay unchanged while the memo is used.
class ExpressionMemo {
public:
    // Texts and values longer than these are not kept.
    static constexpr std::size_t kLongestText = 256;
    static constexpr std::size_t kLargestValue = 1024;
    // The most the kept texts and values take, an entry's own record counted
    // as kEntryBytes.
    static constexpr std::size_t kKeptBytes = std::size_t{4} << 20;
    static constexpr std::size_t kEntryBytes = 192;

    explicit ExpressionMemo(const Workspace *vars = nullptr);
    ~ExpressionMemo();
    ExpressionMemo(const ExpressionMemo &) = delete;
    ExpressionMemo &operator=(const ExpressionMemo &) = delete;

    // A new array that the caller owns. Throws ExprError as readExpression.
    mxArray *read(std::string_view text, ReadBudget &budget);

    // Where this memo kept the text it read last with the hint: a reader
    // whose texts repeat in order (a dialog's parameter from block to block)
    // hands it back with the next, and a text that is the same is found
    // without being looked up. A hint from another memo is not used.
    struct Hint {
        std::uint64_t memo = 0;  // the memo's serial number (none is 0)
        const void *entry = nullptr;
    };
    // read(text, budget), the hint looked at first and set to the text's entry.
    mxArray *read(std::string_view text, ReadBudget &budget, Hint &hint);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// "expected ']' at column 5" style text for an error in `text`: the message
// with the 1-based column where reading stopped.
std::string describeExprError(const ExprError &error);
// The same, and where the reading budget ran out (BudgetExceeded), "; " and
// `more`, which tells how to give more.
std::string describeExprError(const ExprError &error, std::string_view more);

}  // namespace mervaxo::bench
