// How a scenario names a call: "init", "cmdline" or the method flag as it was
// written. A flag keeps the kind of JSON number it was written as (117, -1,
// 104.5, 1e300), so that a trace and a report show it as the user wrote it.
// A plain value: the trace writes it as JSON (labelJson in trace.hpp).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace mervaxo::bench {

struct CallLabel {
    // None: a call that no scenario named (a trace entry made by hand).
    using Value = std::variant<std::monostate, std::string, std::uint64_t, std::int64_t, double>;
    Value value;

    CallLabel() = default;
    CallLabel(const char *text) : value(std::string(text)) {}
    CallLabel(std::string text) : value(std::move(text)) {}
    CallLabel(int flag) : value(static_cast<std::int64_t>(flag)) {}
    CallLabel(std::int64_t flag) : value(flag) {}
    CallLabel(std::uint64_t flag) : value(flag) {}
    CallLabel(double flag) : value(flag) {}

    bool none() const { return std::holds_alternative<std::monostate>(value); }
    const std::string *text() const { return std::get_if<std::string>(&value); }
    bool number() const { return !none() && text() == nullptr; }
    // The flag as a double, as the host passes it; 0 for a text or none.
    double flag() const;

    // Texts equal texts; numbers equal numbers of the same value whatever
    // their kind, as JSON numbers compare.
    friend bool operator==(const CallLabel &a, const CallLabel &b);
};

inline double CallLabel::flag() const
{
    if (const auto *u = std::get_if<std::uint64_t>(&value))
        return static_cast<double>(*u);
    if (const auto *i = std::get_if<std::int64_t>(&value))
        return static_cast<double>(*i);
    if (const auto *d = std::get_if<double>(&value))
        return *d;
    return 0.0;
}

inline bool operator==(const CallLabel &a, const CallLabel &b)
{
    if (a.number() && b.number()) {
        const auto *au = std::get_if<std::uint64_t>(&a.value);
        const auto *bu = std::get_if<std::uint64_t>(&b.value);
        const auto *ai = std::get_if<std::int64_t>(&a.value);
        const auto *bi = std::get_if<std::int64_t>(&b.value);
        if (au && bu)
            return *au == *bu;
        if (ai && bi)
            return *ai == *bi;
        if ((au || ai) && (bu || bi)) {  // one signed, one unsigned
            const std::int64_t s = ai ? *ai : *bi;
            const std::uint64_t u = au ? *au : *bu;
            return s >= 0 && static_cast<std::uint64_t>(s) == u;
        }
        return a.flag() == b.flag();
    }
    return a.value == b.value;
}

}  // namespace mervaxo::bench
