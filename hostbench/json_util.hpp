// Small JSON helpers shared by the bench's trace writers and readers.
#pragma once

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

namespace mervaxo::bench {

// A double as the trace writes it: a JSON number, with whole numbers written
// without a fraction, and NaN, Inf and -Inf as those strings.
inline nlohmann::json jsonNumber(double x)
{
    if (std::isnan(x))
        return "NaN";
    if (std::isinf(x))
        return x > 0 ? "Inf" : "-Inf";
    if (x == std::trunc(x) && std::fabs(x) < 9007199254740992.0 && !(x == 0.0 && std::signbit(x)))
        return static_cast<long long>(x);
    return x;
}

// The number a trace value stands for (the inverse of jsonNumber); NaN for
// anything that is not a number or one of the three strings.
inline double numberFromJson(const nlohmann::json &j)
{
    if (j.is_number())
        return j.get<double>();
    if (j.is_string()) {
        const std::string &s = j.get_ref<const std::string &>();
        if (s == "Inf")
            return HUGE_VAL;
        if (s == "-Inf")
            return -HUGE_VAL;
    }
    return NAN;
}

}  // namespace mervaxo::bench
