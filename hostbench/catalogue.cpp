// Reading board catalogues: strict about keys and types, so that a typo is
// reported instead of silently changing what lumbrec answers.
#include "hostbench/catalogue.hpp"

#include <new>

#include "hostbench/document_reader.hpp"

namespace mervaxo::bench {

namespace {

Board readBoard(const DocumentReader &r, const Doc &j, const std::string &pointer)
{
    r.object(j, pointer);
    r.onlyKeys(j, pointer, {"OtherOutputs", "Description"});
    Board b;
    b.where = r.file() + ": " + pointer + "/OtherOutputs";
    if (j.contains("Description"))
        b.description = r.string(j["Description"], pointer + "/Description");
    if (j.contains("OtherOutputs")) {
        const Doc &v = j["OtherOutputs"];
        const std::string p = pointer + "/OtherOutputs";
        if (v.is_number())
            b.otherOutputs = v.dump();  // shortest text that reads back as the same number
        else if (v.is_string())
            b.otherOutputs = r.text(v.get<std::string>(), p);
        else
            r.fail(p, "must be a number or a MATLAB expression in a string (\"NaN\", \"8.9\"), "
                      "not " + jsonTypeName(v));
    }
    return b;
}

std::map<std::string, std::optional<Board>> readBoards(const DocumentReader &r, const Doc &j,
                                                       const std::string &pointer, bool allowNull)
{
    r.object(j, pointer);
    std::map<std::string, std::optional<Board>> boards;
    for (const auto &[name, entry] : j.items()) {
        const std::string p = pointer + "/" + pointerToken(name);
        (void)r.text(name, p);
        if (entry.is_null() && allowNull) {
            boards[name] = std::nullopt;
            continue;
        }
        if (!entry.is_object())
            r.fail(p, std::string("a board must be an object such as {\"OtherOutputs\": 8}") +
                          (allowNull ? " or null (to take the board away)" : "") + ", not " +
                          jsonTypeName(entry));
        boards[name] = readBoard(r, entry, p);
    }
    return boards;
}

}  // namespace

std::map<std::string, std::optional<Board>> readBoardsJson(const Doc &j, const std::string &file,
                                                           const std::string &pointer,
                                                           bool allowNull)
{
    return readBoards(DocumentReader(file), j, pointer, allowNull);
}

Catalogue readCatalogueJson(const Doc &doc, const std::string &file)
{
    const DocumentReader r(file);
    const std::string shape = "a board catalogue is a JSON object of boards such as "
                              "{\"lab_board/pci\": {\"OtherOutputs\": 8}}";
    if (!doc.is_object())
        r.fail("", "not a board catalogue: " + shape + ", not " + jsonTypeName(doc));
    for (const char *key : {"parameters", "blocks", "calls"})
        if (doc.contains(key) && !doc[key].is_object())
            r.fail("", std::string("not a board catalogue but a scenario (it has \"") + key +
                           "\"); " + shape);
    for (const auto &[name, entry] : doc.items())
        if (!entry.is_object())
            r.fail("/" + pointerToken(name), "not a board catalogue: " + shape + "; this entry is " +
                                                 jsonTypeName(entry));
    Catalogue c;
    for (auto &[name, board] : readBoards(r, doc, "", false))
        c[name] = *board;
    return c;
}

std::string catalogueJson(const Catalogue &boards)
{
    Doc doc = Doc::object();
    for (const auto &[name, board] : boards) {
        Doc entry = Doc::object();
        if (board.otherOutputs) {
            // A count that is a JSON number, written as the reader writes it
            // ("8", "2.5"), is one; any other text ("NaN", "-0", "0x8") an
            // expression.
            const Doc number = Doc::parse(*board.otherOutputs, nullptr, false);
            entry["OtherOutputs"] = number.is_number() && number.dump() == *board.otherOutputs
                                        ? number
                                        : Doc(*board.otherOutputs);
        }
        if (!board.description.empty())
            entry["Description"] = board.description;
        doc[name] = std::move(entry);
    }
    return doc.dump(2, ' ', false, Doc::error_handler_t::replace);
}

namespace {

Catalogue readCatalogue(const std::string &path, ReadBudget &budget, std::string_view more)
{
    const std::string text = readJsonFile(path, "board catalogue", budget, more);
    try {
        return readCatalogueJson(parseJsonDocument(text, path, budget, more), path);
    } catch (const std::bad_alloc &) {
        noMemoryLeft(path, "the board catalogue", budget.limit());
    }
}

}  // namespace

Catalogue readCatalogueFile(const std::string &path, ReadBudget &budget)
{
    return readCatalogue(path, budget, kMoreBudget);
}

Catalogue readCatalogueFile(const std::string &path)
{
    // A default budget that no option changes.
    ReadBudget budget;
    return readCatalogue(path, budget, {});
}

Catalogue mergeBoards(Catalogue base, const std::map<std::string, std::optional<Board>> &over)
{
    for (const auto &[name, board] : over) {
        if (board)
            base[name] = *board;
        else
            base.erase(name);
    }
    return base;
}

}  // namespace mervaxo::bench
