// Names near a mistyped one, for a "did you mean": the board a user meant,
// the variable.
#pragma once

#include <string>
#include <vector>

namespace mervaxo::bench {

// The known names nearest to `name`, nearest first, for a "did you mean":
// at most three, each within an edit distance (letters compared without
// regard to case) of a third of the name's length, and at least 2, and at
// most one edit further than the nearest; ties in name order.
std::vector<std::string> nearestNames(const std::string &name,
                                      const std::vector<std::string> &known);

// " (did you mean 'a', 'b' or 'c'?)", or nothing when no name is near.
std::string didYouMean(const std::vector<std::string> &names);

}  // namespace mervaxo::bench
