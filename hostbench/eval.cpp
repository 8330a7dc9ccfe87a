// The eval command of mervaxo-host: one expression read as the bench reads
// a dialog value, shown plainly or as JSON.
#include "hostbench/eval.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "hostbench/commands.hpp"
#include "hostbench/expr.hpp"
#include "hostbench/json_reader.hpp"
#include "hostbench/json_text.hpp"

namespace mervaxo::bench {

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
    for (mwSize k = 0; k < mxGetNumberOfDimensions(a); ++k) {
        if (k > 0)
            size += 'x';
        size += std::to_string(mxGetDimensions(a)[k]);
    }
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
                           "for (" + ReadBudget::sizeText(budget.left()) + "; " +
                           std::string(kMoreBudget) + ")");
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
    ReadBudget budget(e.readBudget);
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
            throw BadInput("--var " + v + ": " + describeExprError(err, kMoreBudget));
        }
    }
    mxArray *a = nullptr;
    try {
        a = readExpression(text, budget, &vars);
    } catch (const ExprError &err) {
        throw BadInput(quotedForMessage(text) + ": " + describeExprError(err, kMoreBudget));
    }
    if (e.json)
        writeValueJson(std::cout, a);
    else
        writeValueText(std::cout, a);
    mxDestroyArray(a);
    return kExitOk;
}

}  // namespace mervaxo::bench
