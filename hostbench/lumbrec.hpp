// The board catalogue as the host's driver query sees it: lumbrec, the
// host function the block runs through mexCallMATLAB.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/record/host_services.hpp"
#include "hostbench/catalogue.hpp"
#include "hostbench/expr.hpp"
#include "hostbench/expr/budget.hpp"
#include "hostbench/nearest_names.hpp"

namespace mervaxo::bench {

// The catalogue as lumbrec answers from it: every board's count read from
// its expression once, when the scenario is read, and the answer for each
// board made then, once, for every call to copy.
class BoardCounts {
public:
    BoardCounts() = default;
    // Reads every count; throws ScenarioError naming the file and the place
    // of the first that cannot be read, or that takes more than budget.
    BoardCounts(const Catalogue &boards, ReadBudget &budget, const Workspace &vars);
    BoardCounts(const Catalogue &boards, ReadBudget &budget);
    // With a budget of its own (a catalogue converts: lumbrec(catalogue, ...)).
    BoardCounts(const Catalogue &boards);  // NOLINT(google-explicit-constructor)
    ~BoardCounts();
    BoardCounts(BoardCounts &&other) noexcept;
    BoardCounts &operator=(BoardCounts &&other) noexcept;
    BoardCounts(const BoardCounts &) = delete;
    BoardCounts &operator=(const BoardCounts &) = delete;

    // Whether the catalogue knows the board, and its count (nullptr when
    // the board's entry has none).
    bool knows(std::string_view name) const { return answer(name) != nullptr; }
    const mxArray *count(std::string_view name) const;
    // lumbrec's answer for the board (nullptr when the catalogue does not
    // know it): the structure that each call hands the caller a copy of.
    // Found in constant time however many boards there are.
    const mxArray *answer(std::string_view name) const;
    // Every board's name, in order.
    std::vector<std::string> names() const;
    // Destroys every count now.
    void clear();

private:
    std::map<std::string, mxArray *> answers_;
    // The same answers by name, the names those of answers_.
    std::unordered_map<std::string_view, mxArray *> byName_;
};

using record::HostFunctionResult;

// lumbrec('GetIOCaps', drvName): a 1x1 structure with the field Name (the
// board name) and, when the board's entry has a count, the field
// OtherOutputs, a 1x1 structure whose field Size is a copy of that count.
// An unknown board, a request other than 'GetIOCaps' or a board name that is
// not text gives a failure naming what is wrong.
HostFunctionResult lumbrec(const BoardCounts &boards, int nIn, const mxArray *const in[]);

// A board name as lumbrec reads it from the block's DrvName: the text of a
// char array.
std::string boardNameText(const mxArray *drvName);

// The Other Output count lumbrec answers for a board as the block reads it
// (the first element of OtherOutputs.Size, NaN when it is empty); none when
// the board is unknown or its entry has no count.
std::optional<double> reportedCount(const BoardCounts &boards, const std::string &name);

// Reads every board's count expression once; throws ScenarioError naming
// the file and the place of the first that cannot be read.
void checkCatalogue(const Catalogue &boards);

}  // namespace mervaxo::bench
