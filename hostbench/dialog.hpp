// The Other Output block's dialog as its users count it: parameters
// numbered from 1, with their names, in the bench's reports and messages;
// a key (a tune's, --set's) names a parameter or gives its index from 0.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mervaxo::bench {

// The Other Output block's dialog has eight parameters. Before an
// initialisation call has sized a block, the host calls its methods only
// when it has this many (the methods read them all).
inline constexpr int kBlockDialogParams = 8;

// Zero-based positions of the parameters the bench explains.
inline constexpr int kDrvNameParam = 1;
inline constexpr int kChannelsParam = 4;
inline constexpr int kInitialValueParam = 6;
inline constexpr int kFinalValueParam = 7;

// The dialog's parameter names, in order.
inline constexpr std::array<const char *, kBlockDialogParams> kDialogParameterNames = {
    "SampleTime", "DrvName",  "DrvAddress",   "DrvOptions",
    "Channels",   "OptParam", "InitialValue", "FinalValue"};

// The name of the parameter at zero-based `index` ("Channels" for 4); ""
// past the dialog.
inline const char *dialogParameterName(int index)
{
    return index >= 0 && index < kBlockDialogParams ? kDialogParameterNames[index] : "";
}

// The parameter at zero-based `index` as a user counts it:
// "parameter 5 (Channels)"; "parameter 10" past the dialog.
inline std::string dialogParameter(int index)
{
    const std::string name = dialogParameterName(index);
    return "parameter " + std::to_string(static_cast<long long>(index) + 1) +
           (name.empty() ? std::string() : " (" + name + ")");
}

// The same with the key that names it from 0, as tunes and --set take it:
// "parameter 5 (Channels, key 4)"; "parameter 10 (key 9)" past the dialog.
inline std::string dialogParameterWithKey(int index)
{
    const std::string name = dialogParameterName(index);
    return "parameter " + std::to_string(static_cast<long long>(index) + 1) + " (" +
           (name.empty() ? std::string() : name + ", ") + "key " + std::to_string(index) + ")";
}

// The zero-based index a key gives: its digits (at most 9, counted from 0)
// or a parameter's name; none for anything else.
inline std::optional<int> dialogParameterKey(std::string_view key)
{
    bool digits = !key.empty() && key.size() <= 9;
    for (char ch : key)
        digits = digits && ch >= '0' && ch <= '9';
    if (digits) {
        int index = 0;
        for (char ch : key)
            index = index * 10 + (ch - '0');
        return index;
    }
    for (int k = 0; k < kBlockDialogParams; ++k)
        if (key == kDialogParameterNames[k])
            return k;
    return std::nullopt;
}

// What a key may be, for a message about one that is none:
// "a parameter's name (SampleTime, DrvName, ...) or its index counted from 0 (...)".
inline std::string dialogKeyForms()
{
    std::string names;
    for (const char *n : kDialogParameterNames)
        names += (names.empty() ? "" : ", ") + std::string(n);
    return "a parameter's name (" + names + ") or its index counted from 0 (\"4\" is Channels)";
}

// A key past the dialog of a block with `count` parameters:
// "there is no dialog parameter 10 (key 9): the block has 8 (keys 0 to 7)".
inline std::string noSuchDialogParameter(int index, std::size_t count)
{
    return "there is no dialog " + dialogParameterWithKey(index) + ": " +
           (count == 0 ? std::string("the block has no dialog parameters")
                       : "the block has " + std::to_string(count) + " (keys 0 to " +
                             std::to_string(count - 1) + ")");
}

}  // namespace mervaxo::bench
