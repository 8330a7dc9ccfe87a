// The commands of mervaxo-host that make a document of what the command
// line gives: the quick form (its options as a scenario document) and eval
// (one expression read as the bench reads a dialog value, shown plainly or
// as JSON).
#include "hostbench/quick.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "hostbench/commands.hpp"
#include "hostbench/dialog.hpp"
#include "hostbench/expr.hpp"
#include "hostbench/json_reader.hpp"
#include "hostbench/json_text.hpp"
#include "hostbench/scenario.hpp"

namespace mervaxo::bench {

namespace {

// The block the quick form plays unless told otherwise.
const std::vector<std::string> kQuickParameters = {
    "0.01", "'lab_board/pci'", "768", "[1 2]", "[1 2 3]", "0", "[]", "[]"};

using Doc = nlohmann::ordered_json;

// The document without the variables, its keys (and the boards) in the
// order of their names, a board given twice as given last.
Doc quickDocument(const QuickOptions &q)
{
    std::vector<std::string> params = q.params.empty() ? kQuickParameters : q.params;
    for (const std::string &set : q.sets) {
        const auto eq = set.find('=');
        const std::optional<int> index =
            eq == std::string::npos ? std::nullopt
                                    : dialogParameterKey(std::string_view(set).substr(0, eq));
        if (!index)
            throw BadInput("(command line): --set " + set + ": write KEY=EXPRESSION, the key " +
                           dialogKeyForms() + ", for example --set Channels=\"[1 9]\"");
        if (static_cast<std::size_t>(*index) >= params.size())
            throw BadInput("(command line): --set " + set + ": " +
                           noSuchDialogParameter(*index, params.size()));
        params[static_cast<std::size_t>(*index)] = set.substr(eq + 1);
    }
    std::map<std::string, Doc> boards;
    for (const std::string &b : q.boards) {
        const auto eq = b.rfind('=');
        if (eq == std::string::npos)
            boards[b] = Doc::object();  // a board that reports no OtherOutputs
        else
            boards[b.substr(0, eq)] = {{"OtherOutputs", b.substr(eq + 1)}};
    }
    Doc host = Doc::object();
    if (q.acceptPairs)
        host["accept_pairs"] = *q.acceptPairs;
    if (q.acceptRunTimeParams)
        host["accept_run_time_params"] = *q.acceptRunTimeParams;
    if (q.noGeneric)
        host["generic_function"] = false;
    Doc calls = Doc::array();
    if (!q.calls.empty()) {
        std::size_t start = 0;
        while (start <= q.calls.size()) {
            const auto comma = q.calls.find(',', start);
            const std::string item =
                q.calls.substr(start, comma == std::string::npos ? std::string::npos
                                                                 : comma - start);
            try {
                calls.push_back(callFromText(item));
            } catch (const ScenarioError &e) {
                throw BadInput(e.what());
            }
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }

    Doc doc = Doc::object();
    if (!boards.empty()) {
        Doc &named = doc["boards"] = Doc::object();
        for (auto &[name, board] : boards)
            named[name] = std::move(board);
    }
    if (!q.calls.empty())
        doc["calls"] = std::move(calls);
    if (!host.empty())
        doc["host"] = std::move(host);
    if (q.keepGoing)
        doc["keep_going"] = true;
    if (!q.name.empty())
        doc["name"] = q.name;
    doc["parameters"] = params;
    if (!q.path.empty())
        doc["path"] = q.path;
    return doc;
}

}  // namespace

namespace {

// One --var as typed: name, expression and the option's own text.
struct Definition {
    std::string name;
    std::string text;
    const std::string *option;
};

std::vector<Definition> definitions(const QuickOptions &q)
{
    std::vector<Definition> out;
    for (const std::string &v : q.vars) {
        const auto eq = v.find('=');
        if (eq == std::string::npos || eq == 0)
            throw BadInput("(command line): --var " + v + ": write NAME=EXPRESSION, for "
                           "example --var chans=\"[1 2 3]\"");
        out.push_back(Definition{v.substr(0, eq), v.substr(eq + 1), &v});
    }
    return out;
}

// The first definition that gives a name defined before it a new value, and
// that earlier one; nothing when each name is defined once.
std::optional<std::pair<const Definition *, const Definition *>>
firstRedefinition(const std::vector<Definition> &list)
{
    std::unordered_map<std::string_view, const Definition *> first;
    for (const Definition &d : list) {
        const auto [it, added] = first.emplace(d.name, &d);
        if (!added)
            return std::make_pair(&d, it->second);
    }
    return std::nullopt;
}

}  // namespace

nlohmann::ordered_json quickScenario(const QuickOptions &q)
{
    Doc doc = quickDocument(q);
    // Variables in the order typed: each may use the ones before it. A file
    // defines each once, so a name defined again cannot be written.
    const std::vector<Definition> list = definitions(q);
    if (const auto again = firstRedefinition(list))
        throw BadInput("(command line): --var " + *again->first->option + ": " +
                       again->first->name + " is defined again (--var " +
                       *again->second->option + " before it); a scenario file defines each "
                       "variable once, so these definitions cannot be written as one: give "
                       "the new value a name of its own");
    if (!list.empty()) {
        Doc vars = Doc::object();
        for (const Definition &d : list)
            vars[d.name] = d.text;
        doc["variables"] = std::move(vars);
    }
    return doc;
}

Scenario readQuickScenario(const QuickOptions &q, std::string *fileText)
{
    const std::vector<Definition> list = definitions(q);
    if (fileText != nullptr || !firstRedefinition(list)) {
        const Doc doc = quickScenario(q);
        Scenario s = readScenarioJson(doc, "(command line)");
        if (fileText != nullptr)
            *fileText = doc.dump(2);
        return s;
    }
    // A name defined again takes its new value where it is defined, as at
    // the MATLAB prompt: the definitions are kept in the order typed, each
    // checked as a file's variable is.
    Scenario s = readScenarioJson(quickDocument(q), "(command line)");
    for (const Definition &d : list)
        s.variables.push_back(readVariableJson(d.name, Doc(d.text), "(command line)",
                                               "/variables/" + pointerToken(d.name)));
    return s;
}

namespace {

// Calls visit(elements, n) with part `imag` of a's data as the type its
// elements are stored in: a double array's as doubles, a single array's,
// the integer classes', text's and logical arrays' as their own types.
template <class Visit>
void visitElements(const mxArray *a, bool imag, Visit visit)
{
    const void *data = imag ? mxGetImagData(a) : mxGetData(a);
    const std::size_t n = mxGetNumberOfElements(a);
    switch (mxGetClassID(a)) {
    case mxINT64_CLASS: return visit(static_cast<const std::int64_t *>(data), n);
    case mxUINT64_CLASS: return visit(static_cast<const std::uint64_t *>(data), n);
    case mxINT32_CLASS: return visit(static_cast<const std::int32_t *>(data), n);
    case mxUINT32_CLASS: return visit(static_cast<const std::uint32_t *>(data), n);
    case mxINT16_CLASS: return visit(static_cast<const std::int16_t *>(data), n);
    case mxUINT16_CLASS: return visit(static_cast<const std::uint16_t *>(data), n);
    case mxINT8_CLASS: return visit(static_cast<const std::int8_t *>(data), n);
    case mxUINT8_CLASS: return visit(static_cast<const std::uint8_t *>(data), n);
    case mxCHAR_CLASS: return visit(static_cast<const mxChar *>(data), n);
    case mxLOGICAL_CLASS: return visit(static_cast<const mxLogical *>(data), n);
    case mxSINGLE_CLASS: return visit(static_cast<const float *>(data), n);
    default: return visit(static_cast<const double *>(data), n);
    }
}

// An element as the number it stands for: a logical one as 0 or 1.
template <class T>
auto elementValue(T v)
{
    if constexpr (std::is_same_v<T, mxLogical>)
        return v ? 1 : 0;
    else if constexpr (std::is_floating_point_v<T>)
        return static_cast<double>(v);
    else
        return v;
}

// {"class", "dims", "complex", "real", "imag"} in one line, each element a
// JSON number (a double's with a fraction), NaN, Inf and -Inf as those
// words; written as it goes, element by element.
void writeValueJson(std::ostream &out, const mxArray *a)
{
    JsonText json(out, -1);
    json.beginObject();
    json.key("class");
    json.text(mxGetClassName(a));
    json.key("dims");
    json.beginArray();
    for (mwSize k = 0; k < mxGetNumberOfDimensions(a); ++k)
        json.whole(mxGetDimensions(a)[k]);
    json.endArray();
    json.key("complex");
    json.boolean(mxIsComplex(a));
    for (const bool imag : {false, true}) {
        if (imag && !mxIsComplex(a))
            break;
        json.key(imag ? "imag" : "real");
        visitElements(a, imag, [&](const auto *x, std::size_t n) {
            using T = std::remove_cv_t<std::remove_pointer_t<decltype(x)>>;
            if constexpr (std::is_same_v<T, double>) {
                json.reals(x, n);
            } else {
                json.beginArray();
                for (std::size_t k = 0; k < n; ++k)
                    if constexpr (std::is_same_v<T, float>)
                        json.real(x[k]);
                    else
                        json.whole(elementValue(x[k]));
                json.endArray();
            }
        });
    }
    json.endObject();
    json.flush();
    out << "\n";
}

// The class, the size, and each element in the shortest text that reads
// back as the same number, NaN, Inf and -Inf as those words.
void writeValueText(std::ostream &out, const mxArray *a)
{
    std::string size;
    for (mwSize k = 0; k < mxGetNumberOfDimensions(a); ++k)
        size += (size.empty() ? "" : "x") + std::to_string(mxGetDimensions(a)[k]);
    out << mxGetClassName(a) << " " << size << (mxIsComplex(a) ? " complex" : " real") << "\n";
    for (const bool imag : {false, true}) {
        if (imag && !mxIsComplex(a))
            break;
        out << (imag ? "imag" : "real") << ":";
        visitElements(a, imag, [&](const auto *x, std::size_t n) {
            for (std::size_t k = 0; k < n; ++k) {
                const auto v = elementValue(x[k]);
                char text[kNumberTextMax];
                char *end = text;
                if constexpr (std::is_floating_point_v<decltype(v)>) {
                    if (std::isnan(v))
                        end = std::copy_n("NaN", 3, text);
                    else if (std::isinf(v))
                        end = v > 0 ? std::copy_n("Inf", 3, text) : std::copy_n("-Inf", 4, text);
                    else
                        end = std::to_chars(text, text + sizeof text, v).ptr;
                } else {
                    end = std::to_chars(text, text + sizeof text, v).ptr;
                }
                out << " " << std::string_view(text, static_cast<std::size_t>(end - text));
            }
        });
        out << "\n";
    }
}

// The expression eval reads: as typed, or the whole of a file or of
// standard input ("-"), read in pieces and never beyond what the budget has
// room for. A line break at the end of the file is not part of it.
std::string expressionText(const EvalOptions &e, ReadBudget &budget)
{
    const std::string path = !e.file.empty() ? e.file : e.text == "-" ? "-" : "";
    if (path.empty()) {
        if (e.text.empty())
            throw BadInput("eval needs an expression: mervaxo-host eval EXPR, or --file FILE "
                           "(- for standard input)");
        return e.text;
    }
    const bool standardInput = path == "-";
    const std::string name = standardInput ? "standard input" : path;
    std::error_code ec;
    if (!standardInput && std::filesystem::is_directory(path, ec))
        throw BadInput(name + ": is a folder, not a file holding an expression");
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> in(
        standardInput ? stdin : std::fopen(path.c_str(), "rb"),
        standardInput ? [](std::FILE *) { return 0; } : &std::fclose);
    if (!in)
        throw BadInput(name + ": cannot read the expression (" +
                       (errno == ENOENT ? std::string("no such file") : std::strerror(errno)) +
                       ")");
    std::string text;
    char piece[1 << 16];
    while (true) {
        const std::size_t got = std::fread(piece, 1, sizeof piece, in.get());
        if (text.size() + got > budget.left())
            throw BadInput(name + ": the expression is longer than the reading budget has room "
                           "for (" + ReadBudget::sizeText(budget.left()) + ")");
        text.append(piece, got);
        if (got < sizeof piece) {
            if (std::ferror(in.get()))
                throw BadInput(name + ": cannot read the expression (" + std::strerror(errno) +
                               ")");
            break;
        }
    }
    budget.charge(text.size(), 0);
    if (text.ends_with("\r\n"))
        text.resize(text.size() - 2);
    else if (text.ends_with('\n'))
        text.pop_back();
    return text;
}

}  // namespace

int evalCommand(const EvalOptions &e)
{
    Workspace vars;
    ReadBudget budget;
    const std::string text = expressionText(e, budget);
    for (const std::string &v : e.vars) {
        const auto eq = v.find('=');
        const std::string name = eq == std::string::npos ? v : v.substr(0, eq);
        if (eq != std::string::npos && isKeyword(name))
            throw BadInput("--var " + v + ": " + name + " is a keyword of the language and "
                           "cannot name a variable");
        if (eq == std::string::npos || !isVariableName(name))
            throw BadInput("--var " + v + ": write NAME=EXPRESSION with a name that starts "
                           "with a letter, for example --var chans=\"[1 2 3]\"");
        try {
            vars.define(name, std::string_view(v).substr(eq + 1), budget);
        } catch (const ExprError &err) {
            throw BadInput("--var " + v + ": " + describeExprError(err));
        }
    }
    mxArray *a = nullptr;
    try {
        a = readExpression(text, budget, &vars);
    } catch (const ExprError &err) {
        throw BadInput(quotedForMessage(text) + ": " + describeExprError(err));
    }
    if (e.json)
        writeValueJson(std::cout, a);
    else
        writeValueText(std::cout, a);
    mxDestroyArray(a);
    return kExitOk;
}

}  // namespace mervaxo::bench
