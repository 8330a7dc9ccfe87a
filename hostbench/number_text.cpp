// Numbers as text without the JSON library's documents: its own conversion
// of a double (the one its serializer calls) is a header of its own.
#include "hostbench/number_text.hpp"

#include <cmath>

#include <nlohmann/detail/conversions/to_chars.hpp>

namespace mervaxo::bench {

std::string numberText(double x)
{
    if (std::isnan(x))
        return "NaN";
    if (std::isinf(x))
        return x > 0 ? "Inf" : "-Inf";
    if (x == std::trunc(x) && std::fabs(x) < 9007199254740992.0 && !(x == 0.0 && std::signbit(x)))
        return std::to_string(static_cast<long long>(x));
    char text[64];
    char *end = nlohmann::detail::to_chars(text, text + sizeof text, x);
    return std::string(text, end);
}

std::string numberJsonText(double x)
{
    if (!std::isfinite(x))
        return "\"" + numberText(x) + "\"";
    return numberText(x);
}

}  // namespace mervaxo::bench
