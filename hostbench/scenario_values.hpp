// Every MATLAB expression of a scenario read into a host array once, before
// any call is made: the board counts, the dialog parameters, the tunes and
// the command-line arguments, all under the scenario's one reading budget.
// A model's blocks each get their own: a block's parameters, and the tunes
// and arguments of the calls made on it, read with the model's variables
// and then the block's own.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "hostbench/expr.hpp"
#include "hostbench/expr/budget.hpp"
#include "hostbench/lumbrec.hpp"
#include "hostbench/scenario.hpp"

namespace mervaxo::bench {

class ScenarioValues {
public:
    // Throws ScenarioError naming the file, the place, the text and what is
    // wrong with the first expression that cannot be read (or that takes
    // more than the budget has left); nothing is kept then.
    ScenarioValues(const Scenario &s, const Catalogue &boards, ReadBudget &budget);
    ~ScenarioValues();
    ScenarioValues(const ScenarioValues &) = delete;
    ScenarioValues &operator=(const ScenarioValues &) = delete;

    // The blocks read: 1 for a one-block scenario, a model's count otherwise.
    std::size_t blockCount() const { return blocks_.size(); }
    // Block b's dialog parameters (b 0 for a one-block scenario).
    const std::vector<const mxArray *> &parameters(std::size_t b = 0) const
    {
        return blocks_.at(b).parameters;
    }
    // The new values of call k's tune on block b, or nullptr when it tunes
    // nothing there.
    const std::vector<std::pair<int, const mxArray *>> *tunes(std::size_t call,
                                                            std::size_t b = 0) const;
    // Call k's own right-hand arguments on block b, or nullptr when it has none.
    const std::vector<const mxArray *> *arguments(std::size_t call, std::size_t b = 0) const;
    const BoardCounts &boards() const { return boards_; }
    // The scenario's (the model's) variables.
    const Workspace &variables() const { return vars_; }

    // Hands block b's dialog arrays over to a new owner (the block record,
    // which destroys a dialog array when a tune replaces it): they are no
    // longer destroyed here. The list stays readable through parameters(b).
    const std::vector<const mxArray *> &releaseParameters(std::size_t b = 0);
    // Hands one array of a tune or of a call's arguments over to a new
    // owner: it is no longer destroyed here. Null for an array this does
    // not hold (a dialog array among them: releaseParameters hands those).
    mxArray *release(const mxArray *a);

    // Destroys every array now.
    void clear();

private:
    // What the calls made on a block bring: few blocks have any, so a block
    // holds them only when it has some.
    struct CallValues {
        std::map<std::size_t, std::vector<std::pair<int, const mxArray *>>> tunes;  // by call
        std::map<std::size_t, std::vector<const mxArray *>> arguments;            // by call
    };
    struct Block {
        std::vector<const mxArray *> parameters;
        bool parametersHeld = true;  // destroyed here, not handed over
        std::unique_ptr<CallValues> calls;
        CallValues &callValues()
        {
            if (!calls)
                calls = std::make_unique<CallValues>();
            return *calls;
        }
    };

    const mxArray *keep(mxArray *a);
    void readBlock(const Scenario &s, const std::vector<std::string> &parameters,
                   std::optional<std::size_t> index, const std::string &where,
                   ExpressionMemo &memo, std::vector<ExpressionMemo::Hint> &hints,
                   ReadBudget &budget);

    // The arrays of the calls' tunes and arguments (a block's dialog
    // arrays are held by its Block): a set, so that each hand-over finds its
    // array at once.
    std::unordered_set<mxArray *> owned_;
    std::vector<Block> blocks_;
    Workspace vars_;
    BoardCounts boards_;
};

}  // namespace mervaxo::bench
