// Values to host arrays: the one place of the reader that makes host
// arrays, and the public entry points.
// Layer rule: this layer turns finished values into arrays through the mx
// functions only (host/services.h); it reads no text itself.
#include "hostbench/expr.hpp"

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "hostbench/expr/lexer.hpp"
#include "hostbench/expr/parser.hpp"
#include "hostbench/expr/value.hpp"

namespace mervaxo::bench {

namespace {

using expr::Buffer;
using expr::Cls;
using expr::Value;

static_assert(sizeof(mxLogical) == 1, "logical elements are one byte");
static_assert(sizeof(mxChar) == 1 || sizeof(mxChar) == 2, "a text unit is one or two bytes");

// One part of v into the host's data of a: the host's element type is the
// value's own, except for text units, which some hosts keep as one byte.
void fillPart(void *data, const Value &v, const Buffer &part)
{
    const std::size_t n = v.numel();
    if (data == nullptr || n == 0)
        return;
    if (v.cls == Cls::Char && sizeof(mxChar) == 1) {
        const std::uint16_t *in = part.as<std::uint16_t>();
        mxChar *out = static_cast<mxChar *>(data);
        for (std::size_t k = 0; k < n; ++k)
            out[k] = static_cast<mxChar>(in[k]);
        return;
    }
    part.writeTo(static_cast<std::byte *>(data));
}

mxClassID mxClassOf(Cls c)
{
    switch (c) {
    case Cls::Double: return mxDOUBLE_CLASS;
    case Cls::Single: return mxSINGLE_CLASS;
    case Cls::Logical: return mxLOGICAL_CLASS;
    case Cls::Char: return mxCHAR_CLASS;
    case Cls::Int8: return mxINT8_CLASS;
    case Cls::UInt8: return mxUINT8_CLASS;
    case Cls::Int16: return mxINT16_CLASS;
    case Cls::UInt16: return mxUINT16_CLASS;
    case Cls::Int32: return mxINT32_CLASS;
    case Cls::UInt32: return mxUINT32_CLASS;
    case Cls::Int64: return mxINT64_CLASS;
    case Cls::UInt64: return mxUINT64_CLASS;
    }
    return mxUNKNOWN_CLASS;
}

mxArray *toArray(const Value &v)
{
    // The host's dimensions, on the stack for all but values of many.
    constexpr std::size_t kFew = 8;
    mwSize few[kFew];
    std::vector<mwSize> many;
    mwSize *dims = few;
    if (v.dims.size() > kFew) {
        many.resize(v.dims.size());
        dims = many.data();
    }
    for (std::size_t k = 0; k < v.dims.size(); ++k)
        dims[k] = static_cast<mwSize>(v.dims[k]);
    const mwSize nd = static_cast<mwSize>(v.dims.size());
    mxArray *a = nullptr;
    if (v.cls == Cls::Logical)
        a = mxCreateLogicalArray(nd, dims);
    else if (v.cls == Cls::Char)
        a = mxCreateCharArray(nd, dims);
    else
        a = mxCreateNumericArray(nd, dims, mxClassOf(v.cls),
                                 v.complex() ? mxCOMPLEX : mxREAL);
    if (a == nullptr)
        throw ExprError("the host could not make the array", 0);
    fillPart(mxGetData(a), v, v.re);
    if (v.complex())
        fillPart(mxGetImagData(a), v, v.im);
    return a;
}

std::string noMemoryText(const ReadBudget &budget)
{
    return "the machine has no memory left for the value (within the reading budget of " +
           ReadBudget::sizeText(budget.limit()) + ")";
}

}  // namespace

mxArray *readExpression(std::string_view text)
{
    ReadBudget budget;
    return readExpression(text, budget);
}

struct Workspace::Impl {
    explicit Impl(const expr::Variables *base = nullptr) : vars(base) {}
    expr::Variables vars;
};

Workspace::Workspace() : impl_(std::make_unique<Impl>()) {}
Workspace::~Workspace() = default;
Workspace::Workspace(Workspace &&other) noexcept = default;
Workspace &Workspace::operator=(Workspace &&other) noexcept = default;

Workspace Workspace::over(const Workspace &base)
{
    Workspace w;
    w.impl_ = std::make_unique<Impl>(base.impl_ ? &base.impl_->vars : nullptr);
    return w;
}

void Workspace::define(const std::string &name, std::string_view text, ReadBudget &budget)
{
    if (!impl_)
        impl_ = std::make_unique<Impl>();
    try {
        impl_->vars.define(name, expr::parse(text, budget, &impl_->vars), budget);
    } catch (const std::bad_alloc &) {
        throw ExprError(noMemoryText(budget), 0);
    }
}

std::vector<std::string> Workspace::names() const
{
    return impl_ ? impl_->vars.names() : std::vector<std::string>{};
}

std::size_t Workspace::size() const { return impl_ ? impl_->vars.size() : 0; }

void Workspace::clear()
{
    if (impl_)
        impl_->vars.clear();
}

bool isKeyword(std::string_view name)
{
    static constexpr std::string_view kKeywords[] = {
        "break", "case", "catch", "classdef", "continue", "else", "elseif", "end",
        "for", "function", "global", "if", "otherwise", "parfor", "persistent", "return",
        "spmd", "switch", "try", "while"};
    for (const std::string_view k : kKeywords)
        if (name == k)
            return true;
    return false;
}

bool isVariableName(std::string_view name)
{
    if (name.empty() || name.size() > 63 || !std::isalpha(static_cast<unsigned char>(name[0])))
        return false;
    for (const char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'))
            return false;
    return !isKeyword(name);
}

mxArray *readExpression(std::string_view text, ReadBudget &budget)
{
    return readExpression(text, budget, nullptr);
}

namespace {

// Runs a reading, its failures told as the reader's own errors.
template <class Read>
mxArray *guarded(ReadBudget &budget, Read read)
{
    try {
        return read();
    } catch (const ExprError &) {
        throw;
    } catch (const std::bad_alloc &) {
        throw ExprError(noMemoryText(budget), 0);
    } catch (const std::exception &e) {
        throw ExprError(std::string("the host could not make the array: ") + e.what(), 0);
    }
}

std::uint64_t arrayBytes(const Value &v)
{
    return v.numel() * expr::elementSize(v.cls) * (v.complex() ? 2 : 1);
}

}  // namespace

mxArray *readExpression(std::string_view text, ReadBudget &budget, const Workspace *vars)
{
    return guarded(budget, [&] {
        const Value v = expr::parse(
            text, budget, vars != nullptr && vars->impl_ ? &vars->impl_->vars : nullptr);
        // The host's array is memory that reading takes too.
        budget.charge(arrayBytes(v), 0);
        return toArray(v);
    });
}

struct ExpressionMemo::Impl {
    struct Entry {
        Value value;
        std::uint64_t cost;  // of the budget, by the first reading
    };
    const expr::Variables *vars;
    // Found by the text itself, without a copy of it.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view t) const
        {
            return std::hash<std::string_view>{}(t);
        }
    };
    std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> entries;
    std::size_t keptBytes = 0;
    // Told apart from every other memo of the process, live or gone, by
    // the hints it gives.
    std::uint64_t serial = 0;
};

namespace {
std::atomic<std::uint64_t> memosMade{0};
}  // namespace

ExpressionMemo::ExpressionMemo(const Workspace *vars) : impl_(std::make_unique<Impl>())
{
    impl_->vars = vars != nullptr && vars->impl_ ? &vars->impl_->vars : nullptr;
    impl_->serial = ++memosMade;
}
ExpressionMemo::~ExpressionMemo() = default;

mxArray *ExpressionMemo::read(std::string_view text, ReadBudget &budget)
{
    Hint none;
    return read(text, budget, none);
}

mxArray *ExpressionMemo::read(std::string_view text, ReadBudget &budget, Hint &hint)
{
    return guarded(budget, [&]() -> mxArray * {
        Impl &m = *impl_;
        using Kept = std::pair<const std::string, Impl::Entry>;
        const auto *kept = hint.memo == m.serial ? static_cast<const Kept *>(hint.entry)
                                                    : nullptr;
        if (kept == nullptr || kept->first != text) {
            const auto it = text.size() <= kLongestText ? m.entries.find(text)
                                                         : m.entries.end();
            kept = it != m.entries.end() ? &*it : nullptr;
        }
        // Read afresh what does not fit: it then fails as a first reading
        // does, at the same place with the same message.
        if (kept != nullptr && kept->second.cost <= budget.left()) {
            budget.charge(kept->second.cost, 0);
            hint = Hint{m.serial, kept};
            return toArray(kept->second.value);
        }
        const std::uint64_t before = budget.used();
        Value v = expr::parse(text, budget, m.vars);
        const std::uint64_t valueBytes = arrayBytes(v);
        budget.charge(valueBytes, 0);
        mxArray *a = toArray(v);
        const std::uint64_t bytes = valueBytes + text.size() + kEntryBytes;
        if (kept == nullptr && text.size() <= kLongestText && valueBytes <= kLargestValue &&
            m.keptBytes + bytes <= kKeptBytes) {
            try {
                const auto added = m.entries.emplace(
                    std::string(text), Impl::Entry{std::move(v), budget.used() - before});
                m.keptBytes += bytes;
                hint = Hint{m.serial, &*added.first};
            } catch (const std::bad_alloc &) {
                // Not kept: the next reading of the text reads it again.
            }
        }
        return a;
    });
}

std::string describeExprError(const ExprError &error)
{
    return std::string(error.what()) + " (at column " + std::to_string(error.position() + 1) +
           ")";
}

std::string describeExprError(const ExprError &error, std::string_view more)
{
    std::string text = describeExprError(error);
    if (dynamic_cast<const BudgetExceeded *>(&error) != nullptr)
        text.append("; ").append(more);
    return text;
}

}  // namespace mervaxo::bench
