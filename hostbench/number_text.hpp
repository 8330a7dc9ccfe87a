// A double as the trace writes it, as text, for the readers and reports that
// build no JSON values: the text of jsonNumber(x) (json_util.hpp).
#pragma once

#include <string>

namespace mervaxo::bench {

// Whole numbers of magnitude below 2^53 without a fraction ("3", "-0.0" for
// negative zero), other numbers in the shortest form that reads back as
// nlohmann-json writes it ("0.1", "1e+300"), and NaN, Inf and -Inf as those
// words.
std::string numberText(double x);

// The same as the trace's JSON text: NaN, Inf and -Inf quoted.
std::string numberJsonText(double x);

}  // namespace mervaxo::bench
