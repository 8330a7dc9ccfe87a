// Reading a scenario's expressions, each error in the bench's own form.
#include "hostbench/scenario_values.hpp"

#include <algorithm>
#include <new>
#include <string>

#include "hostbench/dialog.hpp"
#include "hostbench/expr.hpp"
#include "hostbench/json_reader.hpp"

namespace mervaxo::bench {

namespace {

std::string failure(const ExprError &e, const std::string &text, const std::string &file,
                    const std::string &where, const std::string &what)
{
    return file + ": " + where + ": cannot read " + what + " " + quotedForMessage(text) + ": " +
           describeExprError(e, kMoreBudget);
}

// place() gives where the text is and what it is, as the message names
// them: made only when the text cannot be read.
template <class Place>
mxArray *readOrFail(const std::string &text, ReadBudget &budget, ExpressionMemo &memo,
                    const std::string &file, Place place, ExpressionMemo::Hint *hint = nullptr)
{
    try {
        return hint != nullptr ? memo.read(text, budget, *hint) : memo.read(text, budget);
    } catch (const ExprError &e) {
        const auto [where, what] = place();
        throw ScenarioError(failure(e, text, file, where, what));
    }
}

}  // namespace

namespace {

void defineAll(Workspace &vars, const std::vector<std::pair<std::string, std::string>> &list,
               ReadBudget &budget, const std::string &file, const std::string &where)
{
    for (const auto &[name, text] : list) {
        try {
            vars.define(name, text, budget);
        } catch (const ExprError &e) {
            throw ScenarioError(failure(e, text, file, where + "/variables/" + name,
                                        "variable " + name));
        }
    }
}

}  // namespace

ScenarioValues::ScenarioValues(const Scenario &s, const Catalogue &boards, ReadBudget &budget)
{
    try {
        defineAll(vars_, s.variables, budget, s.file, "");
        boards_ = BoardCounts(boards, budget, vars_);
        // A scenario's texts repeat (a model's blocks share most of
        // theirs): each is read once.
        ExpressionMemo memo(&vars_);
        // Where the memo kept each dialog parameter's text of the block
        // read last: the next block's is most often the same.
        std::vector<ExpressionMemo::Hint> hints;
        if (s.blocks.empty()) {
            readBlock(s, s.parameters, std::nullopt, "", memo, hints, budget);
        } else {
            blocks_.reserve(s.blocks.size());
            for (std::size_t b = 0; b < s.blocks.size(); ++b) {
                const ModelBlock &block = s.blocks[b];
                if (block.variables.empty()) {
                    readBlock(s, block.parameters, b, block.where, memo, hints, budget);
                    continue;
                }
                // The block's own variables over the model's, which are read
                // once for every block.
                Workspace own = Workspace::over(vars_);
                defineAll(own, block.variables, budget, s.file, block.where);
                ExpressionMemo ownMemo(&own);
                readBlock(s, block.parameters, b, block.where, ownMemo, hints, budget);
            }
        }
    } catch (const std::bad_alloc &) {
        clear();
        noMemoryLeft(s.file, "the scenario's values", budget.limit());
    } catch (...) {
        clear();
        throw;
    }
}

void ScenarioValues::readBlock(const Scenario &s, const std::vector<std::string> &parameters,
                               std::optional<std::size_t> index, const std::string &where,
                               ExpressionMemo &memo, std::vector<ExpressionMemo::Hint> &hints,
                               ReadBudget &budget)
{
    Block &block = blocks_.emplace_back();
    // Room for every array first: each one read is held at once.
    block.parameters.reserve(parameters.size());
    if (hints.size() < parameters.size())
        hints.resize(parameters.size());
    for (std::size_t k = 0; k < parameters.size(); ++k)
        block.parameters.push_back(readOrFail(
            parameters[k], budget, memo, s.file,
            [&] {
                return std::pair(where + "/parameters/" + std::to_string(k),
                                 "dialog " + dialogParameter(static_cast<int>(k)));
            },
            &hints[k]));
    for (std::size_t c = 0; c < s.calls.size(); ++c) {
        const Call &call = s.calls[c];
        if (index && call.block && *call.block != *index)
            continue;  // made on another block of the model
        for (const auto &tune : call.tune) {
            const int i = tune.first;
            const std::string &text = tune.second;
            const auto key = call.tuneKeys.find(i);
            block.callValues().tunes[c].emplace_back(
                i, keep(readOrFail(text, budget, memo, s.file, [&] {
                    return std::pair(call.where + "/tune/" +
                                         pointerToken(key != call.tuneKeys.end()
                                                          ? key->second
                                                          : std::to_string(i)),
                                     "the new value of dialog " + dialogParameterWithKey(i));
                })));
        }
        if (call.arguments) {
            auto &list = block.callValues().arguments[c];
            for (std::size_t k = 0; k < call.arguments->size(); ++k)
                list.push_back(keep(readOrFail((*call.arguments)[k], budget, memo, s.file, [&] {
                    return std::pair(call.where + "/cmdline/" + std::to_string(k),
                                     "right-hand argument " + std::to_string(k + 1));
                })));
        }
    }
}

ScenarioValues::~ScenarioValues() { clear(); }

const mxArray *ScenarioValues::keep(mxArray *a)
{
    try {
        owned_.insert(a);
    } catch (...) {
        mxDestroyArray(a);
        throw;
    }
    return a;
}

const std::vector<std::pair<int, const mxArray *>> *ScenarioValues::tunes(std::size_t call,
                                                                          std::size_t b) const
{
    const Block &block = blocks_.at(b);
    if (!block.calls)
        return nullptr;
    const auto &tunes = block.calls->tunes;
    const auto it = tunes.find(call);
    return it == tunes.end() ? nullptr : &it->second;
}

const std::vector<const mxArray *> *ScenarioValues::arguments(std::size_t call,
                                                             std::size_t b) const
{
    const Block &block = blocks_.at(b);
    if (!block.calls)
        return nullptr;
    const auto &arguments = block.calls->arguments;
    const auto it = arguments.find(call);
    return it == arguments.end() ? nullptr : &it->second;
}

const std::vector<const mxArray *> &ScenarioValues::releaseParameters(std::size_t b)
{
    Block &block = blocks_.at(b);
    block.parametersHeld = false;
    return block.parameters;
}

mxArray *ScenarioValues::release(const mxArray *a)
{
    const auto it = owned_.find(const_cast<mxArray *>(a));
    if (it == owned_.end())
        return nullptr;
    mxArray *found = *it;
    owned_.erase(it);
    if (owned_.empty())  // a large model's table goes once every array is handed over
        std::unordered_set<mxArray *>().swap(owned_);
    return found;
}

void ScenarioValues::clear()
{
    for (mxArray *a : owned_)
        mxDestroyArray(a);
    owned_.clear();
    for (const Block &block : blocks_)
        if (block.parametersHeld)
            for (const mxArray *a : block.parameters)
                mxDestroyArray(const_cast<mxArray *>(a));
    blocks_.clear();
    boards_.clear();
    vars_.clear();
}

}  // namespace mervaxo::bench
