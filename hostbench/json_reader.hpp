// Reading the bench's JSON files: nlohmann's parser, with the document's
// objects kept in the order written, a key given twice in one object refused,
// and every error naming the file and the place (a JSON pointer such as
// /calls/3) where the document went wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "hostbench/expr/budget.hpp"

namespace mervaxo::bench {

// What reading one byte of a JSON file costs of the reading budget: the text
// itself and the document made from it.
inline constexpr std::uint64_t kJsonByteCost = 8;

// The document in text. Throws ScenarioError ("FILE: not valid JSON: ...",
// "FILE: /boards: the key "x" is given twice in this object", ...).
nlohmann::ordered_json parseJsonDocument(std::string_view text, const std::string &file);

// The whole of a file of JSON text, read without going past what the budget
// has room for (charged at kJsonByteCost a byte). `what` names the file's
// role in messages ("scenario", "board catalogue"). Throws ScenarioError for
// a folder, a file that cannot be read, and one too large for the budget.
std::string readJsonFile(const std::string &path, const std::string &what, ReadBudget &budget);

// The offset of the first byte of text that is not part of valid UTF-8, if any.
std::optional<std::size_t> invalidUtf8At(std::string_view text);

// One reference token of a JSON pointer: "~" as "~0" and "/" as "~1".
std::string pointerToken(const std::string &key);

// text as a message quotes it: control bytes and bytes that are not UTF-8
// as \xNN, and a long text cut to its first part with its length given.
std::string quotedForMessage(std::string_view text);

}  // namespace mervaxo::bench
