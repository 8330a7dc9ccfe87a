// Reading the bench's JSON files: nlohmann's parser, with the document's
// objects kept in the order written, a key given twice in one object refused,
// and every error naming the file and the place (a JSON pointer such as
// /calls/3) where the document went wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "hostbench/expr/budget.hpp"

namespace mervaxo::bench {

// A scenario or catalogue that cannot be played. The message names the file,
// the place in it (a JSON pointer such as /calls/3/flag) and what is wrong.
class ScenarioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What reading one byte of a JSON file costs of the reading budget: the text
// itself and the document made from it.
inline constexpr std::uint64_t kJsonByteCost = 8;
// What each array or object of a document costs beyond its text (the
// container the library allocates for it), and each key of an object (its
// entry and its place in the reader's index of the object's keys, beside
// the key's own length).
inline constexpr std::uint64_t kJsonContainerCost = 64;
inline constexpr std::uint64_t kJsonKeyCost = 96;
// Arrays and objects nest at most this deep: far beyond any file the bench
// reads (a scenario nests five deep), and a limit on the stack that writing
// or comparing a document takes.
inline constexpr std::size_t kMaxJsonDepth = 1000;

// What the bench's own command line tells a user whose input is larger than
// the reading budget.
inline constexpr std::string_view kMoreBudget = "mervaxo-host --read-budget SIZE gives more";

// The document in text. Throws ScenarioError ("FILE: not valid JSON: ...",
// "FILE: /boards: the key "x" is given twice in this object", nested more
// than kMaxJsonDepth, the machine out of memory). With a budget, the
// document's arrays, objects and keys are charged to it (its text is the
// caller's to charge: readJsonFile does) and one that takes more than it has
// is refused, `more` telling how to give more; without one, under a default
// budget.
nlohmann::ordered_json parseJsonDocument(std::string_view text, const std::string &file);
nlohmann::ordered_json parseJsonDocument(std::string_view text, const std::string &file,
                                         ReadBudget &budget,
                                         std::string_view more = kMoreBudget);

// Throws the ScenarioError that tells of a failed allocation while reading
// `what` ("the scenario", "its values") of file under a budget of that size.
[[noreturn]] void noMemoryLeft(const std::string &file, const std::string &what,
                               std::uint64_t budget);

// The whole of a file of JSON text, read without going past what the budget
// has room for (charged at kJsonByteCost a byte). `what` names the file's
// role in messages ("scenario", "board catalogue"); `more`, when not empty,
// tells how to give more budget. Throws ScenarioError for a folder, a file
// that cannot be read, one too large for the budget, and one too large for
// the machine.
std::string readJsonFile(const std::string &path, const std::string &what, ReadBudget &budget,
                         std::string_view more = kMoreBudget);

// The offset of the first byte of text that is not part of valid UTF-8, if any.
std::optional<std::size_t> invalidUtf8At(std::string_view text);

// One reference token of a JSON pointer: "~" as "~0" and "/" as "~1".
std::string pointerToken(const std::string &key);

// text as a message shows it: control bytes and bytes that are not UTF-8 as
// \xNN, a line break as \n.
std::string escapedForMessage(std::string_view text);

// text as a message quotes it: control bytes and bytes that are not UTF-8
// as \xNN, and a long text cut to its first part with its length given.
std::string quotedForMessage(std::string_view text);

}  // namespace mervaxo::bench
