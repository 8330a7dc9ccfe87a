// The parser of the expression reader: tokens to one value, by recursive
// descent, evaluating as it goes.
//
// Layer rule: the parser knows tokens and values. It builds values only
// through the value layer and the table of named functions, and calls no
// host.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hostbench/expr/lexer.hpp"
#include "hostbench/expr/value.hpp"

namespace mervaxo::bench::expr {

// Workspace variables by name: each defined, redefined and found in
// constant time. A workspace may stand over another (a block's over its
// model's): a name it does not define is the other's, which is not changed
// while this one stands over it.
class Variables {
public:
    explicit Variables(const Variables *base = nullptr) : base_(base) {}
    Variables(const Variables &) = delete;
    Variables &operator=(const Variables &) = delete;

    // What defining a new name costs of the reading budget beyond its
    // value: its entry and its place in the index.
    static constexpr std::uint64_t kEntryCost = 128;

    // The value of name, its own before its base's; null when neither has it.
    const Value *find(std::string_view name) const;
    // Defines name, or gives it a new value; a new name is charged
    // kEntryCost and its length to budget.
    void define(const std::string &name, Value v, ReadBudget &budget);
    // How many names there are, its own and its base's, each once.
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    // The names, its base's first, each in the order first defined.
    std::vector<std::string> names() const;
    // Forgets its own variables.
    void clear();

private:
    const Variables *base_;
    // A deque: an entry stays where it is as others are added, so the
    // index can point at its name.
    std::deque<std::pair<std::string, Value>> entries_;
    std::unordered_map<std::string_view, std::size_t> index_;
    std::size_t shadowed_ = 0;  // own names that the base has too
};

// The value of the one expression that text holds, every element it makes
// charged to budget; a name may be one of vars (before the language's own
// names). Throws ExprError.
Value parse(std::string_view text, ReadBudget &budget, const Variables *vars = nullptr);

}  // namespace mervaxo::bench::expr
