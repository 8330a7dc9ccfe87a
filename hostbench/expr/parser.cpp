// The parser: precedence from ranges down to postfix operators, brackets
// with the language's spacing rules, calls of named functions.
// Layer rule: see parser.hpp (tokens and values; no host).
#include "hostbench/expr/parser.hpp"

#include <cctype>
#include <string>
#include <string_view>

#include "hostbench/expr/functions.hpp"
#include "hostbench/nearest_names.hpp"

namespace mervaxo::bench::expr {

namespace {

struct Ctx {
    bool inBracket = false;  // directly inside [ ]: spaces separate elements
};

bool isOp(const Token &t, std::string_view o) { return t.kind == Tok::Op && t.text == o; }

class Parser {
public:
    Parser(std::string_view text, ReadBudget &budget, const Variables *vars)
        : lexer_(text, budget), budget_(budget), text_(text), vars_(vars)
    {
        cur_ = lexer_.next();
    }

    Value top()
    {
        skipNewlines();
        if (peek().kind == Tok::End)
            throw ExprError("there is nothing to read: the expression is empty", peek().pos);
        Value v = expression(Ctx{});
        skipNewlines();
        if (peek().kind != Tok::End)
            throw ExprError("unexpected " + describe(peek()) + " after the end of the expression",
                            peek().pos);
        return v;
    }

private:
    static constexpr int kMaxDepth = 200;

    class Depth {
    public:
        Depth(int &d, std::size_t pos) : d_(d)
        {
            if (++d_ > kMaxDepth)
                throw ExprError("the expression is nested too deeply", pos);
        }
        ~Depth() { --d_; }
        Depth(const Depth &) = delete;
        Depth &operator=(const Depth &) = delete;

    private:
        int &d_;
    };

    // The token being looked at; it stays valid until the next take().
    const Token &peek() const { return cur_; }
    Token take()
    {
        Token t = std::move(cur_);
        cur_ = lexer_.next();
        return t;
    }
    void skipNewlines()
    {
        while (peek().kind == Tok::Newline)
            take();
    }

    static std::string describe(const Token &t)
    {
        switch (t.kind) {
        case Tok::End: return "the end of the text";
        case Tok::Newline: return "line break";
        case Tok::Number: return "number";
        case Tok::Text: return "text";
        case Tok::String: return "string";
        case Tok::Ident: return "name '" + t.text + "'";
        case Tok::Op: return "'" + t.text + "'";
        }
        return "token";
    }

    [[noreturn]] void unsupportedOperator(const Token &t)
    {
        if (t.text == "\\" || t.text == ".\\")
            throw ExprError("left division (\\) is not supported", t.pos);
        if (t.text == "{" || t.text == "}")
            throw ExprError("cell arrays ({ }) are not supported", t.pos);
        if (t.text == "=")
            throw ExprError("assignment (=) is not supported: write the value only", t.pos);
        if (t.text == "@")
            throw ExprError("function handles (@) are not supported", t.pos);
        throw ExprError("the operator " + describe(t) + " is not supported", t.pos);
    }

    Value integerLiteralValue(const Token &n)
    {
        static constexpr Cls kUnsigned[] = {Cls::UInt8, Cls::UInt16, Cls::UInt32, Cls::UInt64};
        static constexpr Cls kSigned[] = {Cls::Int8, Cls::Int16, Cls::Int32, Cls::Int64};
        const int k = n.literalBits == 8 ? 0 : n.literalBits == 16 ? 1 : n.literalBits == 32 ? 2 : 3;
        const Cls cls = n.literalSigned ? kSigned[k] : kUnsigned[k];
        Value v = makeValue(cls, {1, 1}, false, budget_, n.pos);
        visitClass(cls, [&]<class T>(std::type_identity<T>) {
            // The bits as written; a signed class reads them as two's complement.
            v.re.as<T>()[0] = static_cast<T>(n.literalValue);
        });
        return v;
    }

    Value expression(Ctx ctx)
    {
        Value first = additive(ctx);
        if (!isOp(peek(), ":"))
            return first;
        const std::size_t colon = take().pos;
        Value second = additive(ctx);
        if (!isOp(peek(), ":"))
            return range(first, nullptr, second, budget_, colon);
        take();
        Value third = additive(ctx);
        if (isOp(peek(), ":"))
            throw ExprError("a range has at most two colons", peek().pos);
        return range(first, &second, third, budget_, colon);
    }

    Value additive(Ctx ctx)
    {
        Value v = multiplicative(ctx);
        while (true) {
            const Token &t = peek();
            if (!(isOp(t, "+") || isOp(t, "-")))
                return v;
            // Inside brackets "1 -2" is two elements, "1 - 2" and "1-2" one.
            if (ctx.inBracket && t.spaceBefore && !t.spaceAfter)
                return v;
            const Token o = take();
            Value r = multiplicative(ctx);
            v = arithmetic(o.text == "+" ? Op::Add : Op::Sub, false, std::move(v), std::move(r),
                           budget_, o.pos);
        }
    }

    Value multiplicative(Ctx ctx)
    {
        Value v = unary(ctx);
        while (true) {
            const Token &t = peek();
            if (!(isOp(t, "*") || isOp(t, "/") || isOp(t, ".*") || isOp(t, "./")))
                return v;
            const Token o = take();
            Value r = unary(ctx);
            const bool mul = o.text == "*" || o.text == ".*";
            v = arithmetic(mul ? Op::Mul : Op::Div, o.text[0] == '.', std::move(v), std::move(r),
                           budget_, o.pos);
        }
    }

    // Leading signs, each applied to what follows them, then `next`.
    template <class Next>
    Value withSigns(Ctx ctx, Next next)
    {
        const Token &t = peek();
        if (isOp(t, "-") || isOp(t, "+")) {
            Depth guard(depth_, t.pos);
            const Token o = take();
            Value v = withSigns(ctx, next);
            return o.text == "-" ? negate(std::move(v), budget_, o.pos)
                                 : unaryPlus(std::move(v), budget_, o.pos);
        }
        return next(ctx);
    }

    Value unary(Ctx ctx)
    {
        return withSigns(ctx, [this](Ctx c) { return power(c); });
    }

    // Powers and transposes, one level, from left to right: [1 2].^2' is
    // ([1 2].^2)'.
    Value power(Ctx ctx)
    {
        Value base = postfix(ctx);
        while (true) {
            const Token &t = peek();
            if (isOp(t, "^") || isOp(t, ".^")) {
                const Token o = take();
                Value exponent = powerOperand(ctx);
                base = arithmetic(Op::Pow, o.text == ".^", std::move(base), std::move(exponent),
                                  budget_, o.pos);
            } else if (isOp(t, "'") || isOp(t, ".'")) {
                const Token o = take();
                base = transpose(std::move(base), o.text == "'", budget_, o.pos);
            } else {
                return base;
            }
        }
    }

    // The operand right of '^' may carry its own signs: 2^-1.
    Value powerOperand(Ctx ctx)
    {
        return withSigns(ctx, [this](Ctx c) { return postfix(c); });
    }

    Value postfix(Ctx ctx)
    {
        Value v = primary(ctx);
        const Token &t = peek();
        // The language indexes variables only: [1 2 3](2) and f(1)(2) are refused.
        if (isOp(t, "(") && !(ctx.inBracket && t.spaceBefore))
            throw ExprError("indexing with ( ) is for variables only: give the value a name "
                            "first",
                            t.pos);
        return v;
    }

    Value primary(Ctx ctx)
    {
        const Token &t = peek();
        switch (t.kind) {
        case Tok::Number: {
            const Token n = take();
            if (n.integerLiteral)
                return integerLiteralValue(n);
            if (!n.imaginary)
                return scalarValue(n.number, budget_);
            Value v = makeValue(Cls::Double, {1, 1}, true, budget_, n.pos);
            v.re.as<double>()[0] = 0.0;
            v.im.as<double>()[0] = n.number;
            return v;
        }
        case Tok::Text:
        case Tok::String: {
            const Token s = take();
            const std::size_t n = s.units.size();
            Value v = makeValue(Cls::Char, n == 0 ? Dims{0, 0} : Dims{1, n}, false, budget_,
                                s.pos);
            std::uint16_t *out = v.re.as<std::uint16_t>();
            for (std::size_t k = 0; k < n; ++k)
                out[k] = s.units[k];
            v.isString = s.kind == Tok::String;
            return v;
        }
        case Tok::Ident:
            return name(ctx);
        case Tok::Op:
            if (t.text == "(") {
                Depth guard(depth_, t.pos);
                const Token open = take();
                Value v = expression(Ctx{});
                expectClose(")", open);
                return v;
            }
            if (t.text == "[") {
                Depth guard(depth_, t.pos);
                return matrix();
            }
            if (t.text == ")" || t.text == "]" || t.text == "," || t.text == ";" ||
                t.text == ":" || t.text == "*" || t.text == "/" || t.text == "^" ||
                t.text == ".*" || t.text == "./" || t.text == ".^")
                throw ExprError("expected a value, found " + describe(t), t.pos);
            unsupportedOperator(t);
        case Tok::Newline:
        case Tok::End:
            break;
        }
        throw ExprError("expected a value, found " + describe(t), t.pos);
    }

    void expectClose(std::string_view close, const Token &open)
    {
        const Token &t = peek();
        if (isOp(t, close)) {
            take();
            return;
        }
        throw ExprError("expected '" + std::string(close) + "' to close the '" + open.text +
                            "' at column " + std::to_string(open.pos + 1) + ", found " +
                            describe(t),
                        t.pos);
    }

    Value matrix()
    {
        const Token open = take();
        std::vector<Element> rows;
        std::vector<Element> row;
        std::size_t rowPos = open.pos;
        bool afterElement = false;  // the last thing read was an element
        auto endRow = [&] {
            if (!row.empty()) {
                Value joined = concatenate(std::move(row), 1, budget_, rowPos);
                rows.push_back(Element{std::move(joined), rowPos});
            }
            row.clear();
            afterElement = false;
        };
        while (true) {
            const Token &t = peek();
            if (isOp(t, "]")) {
                take();
                endRow();
                return concatenate(std::move(rows), 0, budget_, open.pos);
            }
            if (t.kind == Tok::End)
                throw ExprError("expected ']' to close the '[' at column " +
                                    std::to_string(open.pos + 1) + ", found " + describe(t),
                                t.pos);
            if (isOp(t, ";") || t.kind == Tok::Newline) {
                take();
                endRow();
                continue;
            }
            if (isOp(t, ",")) {
                if (!afterElement)
                    throw ExprError("expected a value before ','", t.pos);
                take();
                afterElement = false;
                continue;
            }
            if (afterElement && !t.spaceBefore)
                throw ExprError("expected ',', ';' or ']' before " + describe(t), t.pos);
            if (row.empty() && !afterElement && numberRow(rows))
                continue;
            if (row.empty())
                rowPos = t.pos;
            const std::size_t elementPos = t.pos;
            Value v = expression(Ctx{true});
            // What holding an element until its row is joined costs.
            budget_.charge(sizeof(Element), elementPos);
            row.push_back(Element{std::move(v), elementPos});
            afterElement = true;
        }
    }

    // Whether t may begin an element of a row of plain numbers.
    static bool startsNumber(const Token &t)
    {
        return t.kind == Tok::Number || isOp(t, "-") || isOp(t, "+");
    }

    // Whether t, just after a number in brackets, ends that number's
    // element: the row goes on with another number or sign (as in [1 -2]),
    // or ends.
    static bool endsElement(const Token &t)
    {
        if (t.kind == Tok::Newline)
            return true;
        if (t.kind == Tok::Number)
            return t.spaceBefore;
        if (t.kind != Tok::Op)
            return false;
        if (t.text == "]" || t.text == ";" || t.text == ",")
            return true;
        return (t.text == "-" || t.text == "+") && t.spaceBefore && !t.spaceAfter;
    }

    // A row of numbers typed out ("0.1 -0.2 3e-4 ..."), each with at most
    // one sign, read straight into its doubles: the value the general
    // reading makes of the row, bit for bit, without a value for each
    // number. At anything else in the row, or where the budget has no room,
    // it comes back to where the row began, having charged nothing, and
    // the row is read the general way (which then fails as it always did).
    bool numberRow(std::vector<Element> &rows)
    {
        if (!startsNumber(peek()))
            return false;
        const Lexer::Mark mark = lexer_.mark();
        Token start = cur_;
        const std::size_t rowPos = start.pos;
        // What the lexer charges while reading ahead (text, which ends the
        // guess) is charged again when the row is read the general way.
        ReadBudget scratch(budget_.left());
        lexer_.chargeTo(scratch);
        DoubleRun run;
        bool whole = false;
        try {
            while (true) {
                bool negative = false;
                if (isOp(peek(), "-") || isOp(peek(), "+")) {
                    negative = peek().text == "-";
                    take();
                }
                const Token &n = peek();
                if (n.kind != Tok::Number || n.integerLiteral || n.imaginary)
                    break;
                const double x = negative ? -n.number : n.number;
                take();
                const Token &after = peek();
                if (!endsElement(after) || !run.push(x, budget_))
                    break;
                if (isOp(after, ",")) {
                    take();
                    if (startsNumber(peek()))
                        continue;
                    whole = isOp(peek(), "]") || isOp(peek(), ";") ||
                            peek().kind == Tok::Newline;
                    break;
                }
                if (isOp(after, "]") || isOp(after, ";") || after.kind == Tok::Newline) {
                    whole = true;
                    break;
                }
            }
        } catch (const ExprError &) {
            whole = false;  // the general reading meets the same text
        }
        lexer_.chargeTo(budget_);
        if (!whole) {
            lexer_.back(mark);
            cur_ = std::move(start);
            return false;
        }
        // What holding the row until the rows are joined costs.
        budget_.charge(sizeof(Element), rowPos);
        rows.push_back(Element{run.take(budget_, rowPos), rowPos});
        return true;
    }

    // Arguments of a call: ( expr, expr, ... ), whitespace not significant.
    std::vector<Element> arguments(const Token &nameToken)
    {
        std::vector<Element> args;
        const Token open = take();
        Depth guard(depth_, open.pos);
        if (isOp(peek(), ")")) {
            take();
            return args;
        }
        while (true) {
            const std::size_t pos = peek().pos;
            args.push_back(Element{expression(Ctx{}), pos});
            if (isOp(peek(), ",")) {
                take();
                continue;
            }
            const Token &t = peek();
            if (isOp(t, ")")) {
                take();
                return args;
            }
            throw ExprError("expected ',' or ')' in the arguments of " + nameToken.text +
                                ", found " + describe(t),
                            t.pos);
        }
    }

    Value name(Ctx ctx)
    {
        const Token t = take();
        const bool call = isOp(peek(), "(") && !(ctx.inBracket && peek().spaceBefore);
        if (t.text == "end")
            return endValue(t);
        if (vars_ != nullptr)
            if (const Value *value = vars_->find(t.text))
                return call ? indexed(t, *value) : copyValue(*value, budget_, t.pos);
        std::vector<Element> args;
        if (call)
            args = arguments(t);
        if (const NamedReader read = findNamed(t.text)) {
            NameUse use{t, call, args, budget_};
            return read(use);
        }
        if (call)
            throw ExprError("unknown function '" + t.text + "'", t.pos);
        throw ExprError("unknown name '" + t.text + "'" + textHint(t) + variablesText(t.text),
                        t.pos);
    }

    // The subscripts being read, innermost last: what 'end' stands for.
    struct Indexing {
        const Value *value;
        std::size_t subscript;  // the one being read
        std::size_t count;      // how many there are
    };

    Value endValue(const Token &t)
    {
        if (indexing_.empty())
            throw ExprError("'end' stands for the last index only inside the ( ) that index a "
                            "variable",
                            t.pos);
        const Indexing &in = indexing_.back();
        return scalarValue(static_cast<double>(indexExtent(*in.value, in.subscript, in.count)),
                           budget_);
    }

    // var(subscripts): each subscript a value, ':' alone, or one using end.
    Value indexed(const Token &nameToken, const Value &var)
    {
        const std::size_t count = lexer_.argumentCount();
        const Token open = take();
        Depth guard(depth_, open.pos);
        std::vector<Subscript> subs;
        indexing_.push_back(Indexing{&var, 0, count});
        struct Pop {
            std::vector<Indexing> &stack;
            ~Pop() { stack.pop_back(); }
        } pop{indexing_};
        if (isOp(peek(), ")")) {
            take();
            return index(var, subs, nameToken.text, budget_, open.pos);
        }
        while (true) {
            indexing_.back().subscript = subs.size();
            const std::size_t pos = peek().pos;
            if (isOp(peek(), ":")) {
                take();
                if (!isOp(peek(), ",") && !isOp(peek(), ")"))
                    throw ExprError("expected a value, found ':'", pos);
                subs.push_back(Subscript{true, Value{}, pos});
            } else {
                budget_.charge(sizeof(Subscript), pos);
                subs.push_back(Subscript{false, expression(Ctx{}), pos});
            }
            const Token &t = peek();
            if (isOp(t, ",")) {
                take();
                continue;
            }
            if (isOp(t, ")")) {
                take();
                return index(var, subs, nameToken.text, budget_, open.pos);
            }
            throw ExprError("expected ',' or ')' in the index of " + nameToken.text +
                                ", found " + describe(t),
                            t.pos);
        }
    }

    // "; the variables are Ts, chans" or "; there are no variables"; of
    // many, the few nearest to name and their count: " (did you mean
    // 'chans'?); there are 20000 variables".
    std::string variablesText(const std::string &name) const
    {
        constexpr std::size_t kListed = 8;
        const std::size_t count = vars_ == nullptr ? 0 : vars_->size();
        if (count == 0)
            return "; there are no variables";
        const std::vector<std::string> names = vars_->names();
        if (count > kListed)
            return didYouMean(nearestNames(name, names)) + "; there are " +
                   std::to_string(count) + " variables";
        std::string s = count == 1 ? "; the one variable is " : "; the variables are ";
        for (std::size_t k = 0; k < names.size(); ++k)
            s += (k > 0 ? ", " : "") + names[k];
        return s;
    }

    // A word run together with a slash (lab_board/pci) reads like text that
    // lost its quotes: the message shows it quoted.
    std::string textHint(const Token &t) const
    {
        std::size_t e = t.pos;
        auto wordChar = [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '/' ||
                   c == '.' || c == '-';
        };
        while (e < text_.size() && wordChar(text_[e]))
            ++e;
        const std::string_view word = text_.substr(t.pos, e - t.pos);
        if (word.find('/') == std::string_view::npos)
            return {};
        return " (text is written in quotes: '" + std::string(word) + "')";
    }

    Lexer lexer_;
    ReadBudget &budget_;
    std::string_view text_;
    const Variables *vars_;
    Token cur_;
    int depth_ = 0;
    std::vector<Indexing> indexing_;
};

}  // namespace

const Value *Variables::find(std::string_view name) const
{
    if (const auto it = index_.find(name); it != index_.end())
        return &entries_[it->second].second;
    return base_ != nullptr ? base_->find(name) : nullptr;
}

void Variables::define(const std::string &name, Value v, ReadBudget &budget)
{
    if (const auto it = index_.find(name); it != index_.end()) {
        entries_[it->second].second = std::move(v);
        return;
    }
    budget.charge(kEntryCost + name.size(), 0);
    const bool shadows = base_ != nullptr && base_->find(name) != nullptr;
    entries_.emplace_back(name, std::move(v));
    try {
        index_.emplace(entries_.back().first, entries_.size() - 1);
    } catch (...) {
        entries_.pop_back();
        throw;
    }
    shadowed_ += shadows ? 1 : 0;
}

std::size_t Variables::size() const
{
    return entries_.size() - shadowed_ + (base_ != nullptr ? base_->size() : 0);
}

std::vector<std::string> Variables::names() const
{
    std::vector<std::string> out;
    if (base_ != nullptr)
        out = base_->names();
    for (const auto &entry : entries_)
        if (base_ == nullptr || base_->find(entry.first) == nullptr)
            out.push_back(entry.first);
    return out;
}

void Variables::clear()
{
    index_.clear();
    entries_.clear();
    shadowed_ = 0;
}

Value parse(std::string_view text, ReadBudget &budget, const Variables *vars)
{
    return Parser(text, budget, vars).top();
}

}  // namespace mervaxo::bench::expr
