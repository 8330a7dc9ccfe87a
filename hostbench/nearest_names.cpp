// Names near a mistyped one.
#include "hostbench/nearest_names.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

namespace mervaxo::bench {

namespace {

// Levenshtein distance, letters compared without regard to case.
std::size_t editDistance(const std::string &a, const std::string &b)
{
    // std::tolower is undefined for negative values other than EOF, and the bytes of non-ASCII
    // names can be negative as char, hence the cast.
    const auto lower = [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    // One row stands for the whole table: row[j] is the distance from the letters of a taken so
    // far to the first j letters of b.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous row's value at j - 1, which row[j - 1] has already lost by the time
        // it is needed.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const std::size_t change = diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1);
            row[j] = std::min({above + 1, row[j - 1] + 1, change});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::vector<std::string> nearestNames(const std::string &name,
                                      const std::vector<std::string> &known)
{
    // Names of up to 8 letters get 2 edits, one of 12 letters gets 4.
    const std::size_t limit = std::max<std::size_t>(2, name.size() / 3);
    std::vector<std::pair<std::size_t, std::string>> near;
    for (const std::string &k : known) {
        // Names far longer or shorter than the limit allows cannot be near.
        const std::size_t gap = k.size() > name.size() ? k.size() - name.size() : name.size() - k.size();
        // Each edit changes the length by at most one, so this skip loses no match.
        if (gap > limit)
            continue;
        const std::size_t d = editDistance(name, k);
        if (d <= limit)
            near.emplace_back(d, k);
    }
    std::sort(near.begin(), near.end());
    std::vector<std::string> out;
    // Distances 1, 2 and 3 keep the first two names. The size test comes first, so near[0] is not
    // read when the list is empty.
    for (std::size_t k = 0; k < near.size() && k < 3 && near[k].first <= near[0].first + 1; ++k)
        out.push_back(near[k].second);
    return out;
}

std::string didYouMean(const std::vector<std::string> &names)
{
    if (names.empty())
        return {};
    std::string s = " (did you mean ";
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (k > 0)
            s += k + 1 == names.size() ? " or " : ", ";
        s += "'" + names[k] + "'";
    }
    return s + "?)";
}

}  // namespace mervaxo::bench
