// The eval command of mervaxo-host: one expression read as the bench reads
// a dialog value, shown plainly or as JSON.
#include "hostbench/commands.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "hostbench/expr.hpp"
#include "hostbench/json_reader.hpp"

namespace mervaxo::bench {

using Doc = nlohmann::ordered_json;

namespace {

// Element k of part `imag` of a, as JSON: a number, or "NaN", "Inf", "-Inf".
Doc elementJson(const mxArray *a, std::size_t k, bool imag)
{
    const void *data = imag ? mxGetImagData(a) : mxGetData(a);
    switch (mxGetClassID(a)) {
    case mxINT64_CLASS: return static_cast<const std::int64_t *>(data)[k];
    case mxUINT64_CLASS: return static_cast<const std::uint64_t *>(data)[k];
    case mxINT32_CLASS: return static_cast<const std::int32_t *>(data)[k];
    case mxUINT32_CLASS: return static_cast<const std::uint32_t *>(data)[k];
    case mxINT16_CLASS: return static_cast<const std::int16_t *>(data)[k];
    case mxUINT16_CLASS: return static_cast<const std::uint16_t *>(data)[k];
    case mxINT8_CLASS: return static_cast<const std::int8_t *>(data)[k];
    case mxUINT8_CLASS: return static_cast<const std::uint8_t *>(data)[k];
    case mxCHAR_CLASS: return static_cast<const mxChar *>(data)[k];
    case mxLOGICAL_CLASS: return static_cast<const mxLogical *>(data)[k] ? 1 : 0;
    default: break;
    }
    const double x = mxGetClassID(a) == mxSINGLE_CLASS ? static_cast<const float *>(data)[k]
                                                       : static_cast<const double *>(data)[k];
    if (std::isnan(x))
        return "NaN";
    if (std::isinf(x))
        return x > 0 ? "Inf" : "-Inf";
    return x;
}

}  // namespace

int evalCommand(const EvalOptions &e)
{
    Workspace vars;
    ReadBudget budget;
    for (const std::string &v : e.vars) {
        const auto eq = v.find('=');
        const std::string name = eq == std::string::npos ? v : v.substr(0, eq);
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
        a = readExpression(e.text, budget, &vars);
    } catch (const ExprError &err) {
        throw BadInput(quotedForMessage(e.text) + ": " + describeExprError(err));
    }
    Doc doc{{"class", mxGetClassName(a)}};
    Doc dims = Doc::array();
    for (mwSize k = 0; k < mxGetNumberOfDimensions(a); ++k)
        dims.push_back(mxGetDimensions(a)[k]);
    doc["dims"] = dims;
    doc["complex"] = mxIsComplex(a);
    const std::size_t n = mxGetNumberOfElements(a);
    for (const bool imag : {false, true}) {
        if (imag && !mxIsComplex(a))
            break;
        Doc part = Doc::array();
        for (std::size_t k = 0; k < n; ++k)
            part.push_back(elementJson(a, k, imag));
        doc[imag ? "imag" : "real"] = std::move(part);
    }
    mxDestroyArray(a);
    if (e.json) {
        std::cout << doc.dump() << "\n";
        return kExitOk;
    }
    std::string size;
    for (const auto &d : doc["dims"])
        size += (size.empty() ? "" : "x") + std::to_string(d.get<std::size_t>());
    std::cout << doc["class"].get<std::string>() << " " << size
              << (doc["complex"].get<bool>() ? " complex" : " real") << "\n";
    // The shortest text that reads back as the same number.
    auto show = [](const Doc &x) {
        if (x.is_string())
            return x.get<std::string>();
        if (!x.is_number_float())
            return x.dump();
        char text[32];
        const auto r = std::to_chars(text, text + sizeof text, x.get<double>());
        return std::string(text, r.ptr);
    };
    for (const char *part : {"real", "imag"}) {
        if (!doc.contains(part))
            continue;
        std::cout << part << ":";
        for (const auto &x : doc[part])
            std::cout << " " << show(x);
        std::cout << "\n";
    }
    return kExitOk;
}

}  // namespace mervaxo::bench
