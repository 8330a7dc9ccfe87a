// The reading budget: one allowance of memory and work for reading a whole
// scenario (its file, every value, tune and board count), so that outside
// input cannot make the bench take without bound.
//
// Layer rule: the standard library only. Every layer of the reader charges
// what it makes here before it makes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "hostbench/expr/error.hpp"

namespace mervaxo::bench {

// The budget was used up: reading what was asked would take more than the
// budget allows. position is the place in the expression being read (0 when
// the budget ran out outside an expression).
class BudgetExceeded : public ExprError {
public:
    using ExprError::ExprError;
};

class ReadBudget {
public:
    // Enough for every realistic block with room to spare: a dialog value of
    // 10^7 channels, read, computed on and tuned, takes a fraction of it.
    static constexpr std::uint64_t kDefaultBytes = std::uint64_t{512} << 20;

    explicit ReadBudget(std::uint64_t bytes = kDefaultBytes) : limit_(bytes) {}

    std::uint64_t limit() const { return limit_; }
    std::uint64_t used() const { return used_; }
    std::uint64_t left() const { return limit_ - used_; }

    // Takes bytes from the budget, or throws BudgetExceeded (naming pos) and
    // takes nothing when fewer are left.
    void charge(std::uint64_t bytes, std::size_t pos)
    {
        if (bytes > left())
            throw BudgetExceeded("reading would take more than the reading budget of " +
                                     sizeText(limit_) + " (" + sizeText(used_) +
                                     " already used, " + sizeText(bytes) + " more asked)",
                                 pos);
        used_ += bytes;
    }

    // Takes count elements of size bytes each, as charge does; a product
    // beyond what a count of bytes holds (the dimension of an empty array may
    // be that large) is refused, never wrapped round.
    void chargeEach(std::uint64_t count, std::uint64_t size, std::size_t pos)
    {
        const bool wraps = size != 0 && count > UINT64_MAX / size;
        charge(wraps ? UINT64_MAX : count * size, pos);
    }

    // Whether count elements of size bytes each still fit.
    bool fits(std::uint64_t count, std::uint64_t size) const
    {
        return size == 0 || count <= left() / size;
    }

    // 1073741824 as "1 GiB", 1536 as "1.5 KiB", 100 as "100 bytes", 1 as "1 byte".
    static std::string sizeText(std::uint64_t bytes)
    {
        static const char *const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
        if (bytes < 1024)
            return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
        int u = 0;
        double v = static_cast<double>(bytes);
        while (v >= 1024.0 && u < 6) {
            v /= 1024.0;
            ++u;
        }
        std::string text = std::to_string(v);
        // At most one decimal, none when whole: "1 GiB", "1.5 KiB".
        const auto dot = text.find('.');
        const std::string tenth = text.substr(dot + 1, 1);
        text = text.substr(0, dot) + (tenth == "0" ? "" : "." + tenth);
        return text + " " + units[u];
    }

private:
    std::uint64_t limit_;
    std::uint64_t used_ = 0;
};

}  // namespace mervaxo::bench
