// The board catalogue that lumbrec answers from: its boards as plain
// records, read from a catalogue file or a scenario's "boards", and written
// back as the JSON text a catalogue file holds.
#pragma once

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "hostbench/expr/budget.hpp"
#include "hostbench/json_reader.hpp"

namespace mervaxo::bench {

// One board of the catalogue that lumbrec answers from.
struct Board {
    // The number of Other Output channels as a MATLAB expression ("8",
    // "NaN"); none: lumbrec's answer has no OtherOutputs field.
    std::optional<std::string> otherOutputs;
    std::string where;  // "FILE: /POINTER" of the OtherOutputs value, for messages
    std::string description;  // for people: what the board is
};

// Boards by their DrvName text.
using Catalogue = std::map<std::string, Board>;

// A board catalogue file: a JSON object whose keys are board names and whose
// values are board entries ({"OtherOutputs": 8}).
Catalogue readCatalogueFile(const std::string &path, ReadBudget &budget);
Catalogue readCatalogueFile(const std::string &path);
Catalogue readCatalogueJson(const nlohmann::ordered_json &doc, const std::string &file);
// The catalogue as the JSON text of the form readCatalogueJson reads: a
// count that is a plain number is a JSON number, any other its text.
std::string catalogueJson(const Catalogue &boards);

// The default catalogue with the scenario's boards merged over it.
Catalogue mergeBoards(Catalogue base, const std::map<std::string, std::optional<Board>> &over);

// Boards as a document gives them at pointer (a JSON object of board
// entries); with allowNull, a null entry (nullopt) takes a board away. Throws
// ScenarioError naming file and the place.
std::map<std::string, std::optional<Board>> readBoardsJson(const nlohmann::ordered_json &j,
                                                           const std::string &file,
                                                           const std::string &pointer,
                                                           bool allowNull);

}  // namespace mervaxo::bench
