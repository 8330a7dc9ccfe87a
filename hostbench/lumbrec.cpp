// lumbrec over the board catalogue.
#include "hostbench/lumbrec.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "block/array_reads.h"
#include "host/protocol.h"
#include "hostbench/expr.hpp"
#include "hostbench/json_reader.hpp"

namespace mervaxo::bench {

namespace {

constexpr std::size_t kMaxText = 4096;  // longer texts name no request or board

std::string shapeText(const mxArray *a)
{
    std::string s;
    const mwSize nd = mxGetNumberOfDimensions(a);
    const mwSize *d = mxGetDimensions(a);
    for (mwSize k = 0; k < nd; ++k)
        s.append(k > 0 ? "x" : "").append(std::to_string(d[k]));
    return s + " " + mxGetClassName(a) + " array";
}

// The text of a char array as UTF-8 (column-major order, as the host reads
// it), up to its first NUL as mxGetString writes it. A text of ASCII
// characters alone, as requests and board names are, is taken from the
// characters themselves; any other is written by the host.
std::string textOf(const mxArray *a)
{
    const std::size_t n = mxGetNumberOfElements(a);
    if (const mxChar *units = n > 0 ? mxGetChars(a) : nullptr) {
        using Unit = std::make_unsigned_t<mxChar>;
        std::size_t k = 0;
        while (k < n && units[k] != 0 && static_cast<Unit>(units[k]) < 0x80)
            ++k;
        if (k == n || units[k] == 0)
            return std::string(units, units + k);
    }
    // A UTF-16 unit takes at most 3 bytes of UTF-8; the host terminates the text.
    const std::size_t size = n * 3 + 1;
    char small[128];
    std::vector<char> large;
    char *buffer = small;
    if (size > sizeof small) {
        large.resize(size);
        buffer = large.data();
    }
    std::memset(buffer, 0, size);
    (void)mxGetString(a, buffer, static_cast<mwSize>(size));
    return std::string(buffer, strnlen(buffer, size));
}

// lumbrec's answer for board `name` whose count is `count` (none: the
// board's entry has none); the answer owns the count from now on.
mxArray *makeAnswer(const std::string &name, mxArray *count)
{
    const bool hasCaps = count != nullptr;
    const char *fields[] = {MVX_CAPS_NAME, MVX_CAPS_OTHER_OUTPUTS};
    mxArray *caps = mxCreateStructMatrix(1, 1, hasCaps ? 2 : 1, fields);
    mxSetField(caps, 0, MVX_CAPS_NAME, mxCreateString(name.c_str()));
    if (hasCaps) {
        const char *sizeField[] = {MVX_CAPS_SIZE};
        mxArray *outputs = mxCreateStructMatrix(1, 1, 1, sizeField);
        mxSetField(outputs, 0, MVX_CAPS_SIZE, count);
        mxSetField(caps, 0, MVX_CAPS_OTHER_OUTPUTS, outputs);
    }
    return caps;
}

HostFunctionResult failure(std::string message)
{
    HostFunctionResult r;
    r.failure = std::move(message);
    return r;
}

}  // namespace

BoardCounts::BoardCounts(const Catalogue &boards, ReadBudget &budget)
    : BoardCounts(boards, budget, Workspace())
{
}

BoardCounts::BoardCounts(const Catalogue &boards, ReadBudget &budget, const Workspace &vars)
{
    try {
        for (const auto &[name, board] : boards) {
            mxArray *count = nullptr;
            if (board.otherOutputs) {
                try {
                    count = readExpression(*board.otherOutputs, budget, &vars);
                } catch (const ExprError &e) {
                    throw ScenarioError(board.where + ": cannot read the count of board '" +
                                        name + "', " + quotedForMessage(*board.otherOutputs) +
                                        ": " + describeExprError(e, kMoreBudget));
                }
            }
            mxArray *answer = makeAnswer(name, count);
            const auto kept = answers_.emplace(name, answer).first;
            byName_[kept->first] = answer;
        }
    } catch (...) {
        clear();
        throw;
    }
}

BoardCounts::BoardCounts(const Catalogue &boards)
{
    ReadBudget budget;
    *this = BoardCounts(boards, budget);
}

BoardCounts::~BoardCounts() { clear(); }

BoardCounts::BoardCounts(BoardCounts &&other) noexcept
    : answers_(std::move(other.answers_)), byName_(std::move(other.byName_))
{
    other.answers_.clear();
    other.byName_.clear();
}

BoardCounts &BoardCounts::operator=(BoardCounts &&other) noexcept
{
    if (this != &other) {
        clear();
        answers_ = std::move(other.answers_);
        byName_ = std::move(other.byName_);
        other.answers_.clear();
        other.byName_.clear();
    }
    return *this;
}

std::vector<std::string> BoardCounts::names() const
{
    std::vector<std::string> out;
    out.reserve(answers_.size());
    for (const auto &entry : answers_)
        out.push_back(entry.first);
    return out;
}

const mxArray *BoardCounts::answer(std::string_view name) const
{
    const auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
}

const mxArray *BoardCounts::count(std::string_view name) const
{
    const mxArray *caps = answer(name);
    const mxArray *outputs = caps != nullptr ? mxGetField(caps, 0, MVX_CAPS_OTHER_OUTPUTS) : nullptr;
    return outputs != nullptr ? mxGetField(outputs, 0, MVX_CAPS_SIZE) : nullptr;
}

void BoardCounts::clear()
{
    byName_.clear();
    for (auto &[name, caps] : answers_)
        mxDestroyArray(caps);
    answers_.clear();
}

HostFunctionResult lumbrec(const BoardCounts &boards, int nIn, const mxArray *const in[])
{
    if (nIn < 1 || in == nullptr || in[0] == nullptr)
        return failure("lumbrec: no request given; call it as lumbrec('GetIOCaps', board name)");
    if (!mxIsChar(in[0]) || mxGetNumberOfElements(in[0]) > kMaxText)
        return failure("lumbrec: the request must be text such as 'GetIOCaps', not a " +
                       shapeText(in[0]));
    const std::string request = textOf(in[0]);
    if (request != MVX_DRIVER_REQUEST)
        return failure("lumbrec: unknown request '" + request +
                       "'; the only request is 'GetIOCaps'");
    if (nIn < 2 || in[1] == nullptr)
        return failure("lumbrec: GetIOCaps needs the board name as its second argument");
    if (nIn > 2)
        return failure("lumbrec: GetIOCaps takes the board name only, but " +
                       std::to_string(nIn) + " arguments were given");

    const mxArray *drvName = in[1];
    if (!mxIsChar(drvName))
        return failure("lumbrec: the board name must be text, not a " + shapeText(drvName));
    if (mxGetNumberOfElements(drvName) > kMaxText)
        return failure("lumbrec: unknown board (a name of " +
                       std::to_string(mxGetNumberOfElements(drvName)) + " characters)");
    // An empty name is looked up like any other: a catalogue may know it.
    if (!mxIsEmpty(drvName) && (mxGetM(drvName) != 1 || mxGetNumberOfDimensions(drvName) != 2))
        return failure("lumbrec: the board name must be one row of text, not a " +
                       shapeText(drvName));
    const std::string name = textOf(drvName);
    const mxArray *answer = boards.answer(name);
    if (answer == nullptr) {
        std::vector<std::string> known;
        // A name too long to be a board's is compared with none.
        if (name.size() <= 256)
            known = boards.names();
        return failure("lumbrec: unknown board '" + name + "'" +
                       didYouMean(nearestNames(name, known)));
    }
    // The caller gets a copy of its own, which belongs to the host
    // function's call until handed back; the caller may change or destroy
    // it.
    HostFunctionResult r;
    r.value = mxDuplicateArray(answer);
    return r;
}

std::string boardNameText(const mxArray *drvName) { return textOf(drvName); }

std::optional<double> reportedCount(const BoardCounts &boards, const std::string &name)
{
    const mxArray *count = boards.count(name);
    if (count == nullptr)
        return std::nullopt;
    return mxGetNumberOfElements(count) > 0 ? mvxElementAsDouble(count, 0) : std::nan("");
}

void checkCatalogue(const Catalogue &boards) { (void)BoardCounts(boards); }

}  // namespace mervaxo::bench
