// Reading scenarios and board catalogues: strict about keys and types, so
// that a typo is reported instead of silently changing what is played.
#include "hostbench/scenario.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <new>

#include <nlohmann/json.hpp>

#include "hostbench/dialog.hpp"
#include "hostbench/expr.hpp"
#include "hostbench/json_reader.hpp"

namespace mervaxo::bench {

// The document as written: objects keep the order of their keys.
using Doc = nlohmann::ordered_json;

namespace {

std::string typeName(const Doc &j)
{
    switch (j.type()) {
    case Doc::value_t::null: return "null";
    case Doc::value_t::boolean: return "true/false";
    case Doc::value_t::string: return "a string";
    case Doc::value_t::array: return "a list";
    case Doc::value_t::object: return "an object";
    case Doc::value_t::number_integer:
    case Doc::value_t::number_unsigned:
    case Doc::value_t::number_float: return "a number";
    default: return "a value of another kind";
    }
}

class Reader {
public:
    explicit Reader(std::string file) : file_(std::move(file)) {}

    [[noreturn]] void fail(const std::string &pointer, const std::string &what) const
    {
        throw ScenarioError(file_ + ": " + (pointer.empty() ? std::string("the document")
                                                            : pointer) +
                            ": " + what);
    }

    void onlyKeys(const Doc &obj, const std::string &pointer,
                  std::initializer_list<const char *> known) const
    {
        for (const auto &[key, value] : obj.items()) {
            bool ok = false;
            for (const char *k : known)
                ok = ok || key == k;
            if (!ok) {
                std::string list;
                for (const char *k : known)
                    list += (list.empty() ? "" : ", ") + std::string(k);
                fail(pointer + "/" + pointerToken(key),
                     "unknown key \"" + key + "\" (the keys here are " + list + ")");
            }
        }
    }

    void expect(bool ok, const Doc &j, const std::string &pointer, const std::string &what) const
    {
        if (!ok)
            fail(pointer, "must be " + what + ", not " + typeName(j));
    }

    const Doc &object(const Doc &j, const std::string &pointer) const
    {
        expect(j.is_object(), j, pointer, "an object");
        return j;
    }

    std::string string(const Doc &j, const std::string &pointer) const
    {
        expect(j.is_string(), j, pointer, "a string");
        return text(j.get<std::string>(), pointer);
    }

    // A text of the document, which must be UTF-8 (a document built from a
    // command line may hold any bytes).
    std::string text(std::string s, const std::string &pointer) const
    {
        if (const auto at = invalidUtf8At(s)) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(s[*at]));
            fail(pointer, std::string("not valid UTF-8: byte ") + hex + " at byte " +
                              std::to_string(*at + 1) + " of " + quotedForMessage(s));
        }
        return s;
    }

    bool boolean(const Doc &j, const std::string &pointer) const
    {
        expect(j.is_boolean(), j, pointer, "true or false");
        return j.get<bool>();
    }

    double number(const Doc &j, const std::string &pointer) const
    {
        expect(j.is_number(), j, pointer, "a number");
        return j.get<double>();
    }

    long long integer(const Doc &j, const std::string &pointer, long long lo, long long hi) const
    {
        expect(j.is_number(), j, pointer, "a whole number");
        long long v = 0;
        if (j.is_number_unsigned()) {
            const auto u = j.get<unsigned long long>();
            if (u > static_cast<unsigned long long>(hi))
                fail(pointer, "must be from " + std::to_string(lo) + " to " + std::to_string(hi) +
                                  ", not " + j.dump());
            v = static_cast<long long>(u);
        } else if (j.is_number_integer()) {
            v = j.get<long long>();
        } else {
            const double d = j.get<double>();
            if (!(d == std::trunc(d)))
                fail(pointer, "must be a whole number, not " + j.dump());
            if (!(d >= static_cast<double>(lo) && d <= static_cast<double>(hi)))
                fail(pointer, "must be from " + std::to_string(lo) + " to " + std::to_string(hi) +
                                  ", not " + j.dump());
            v = static_cast<long long>(d);
        }
        if (v < lo || v > hi)
            fail(pointer, "must be from " + std::to_string(lo) + " to " + std::to_string(hi) +
                              ", not " + j.dump());
        return v;
    }

    const std::string &file() const { return file_; }

private:
    std::string file_;
};

Board readBoard(const Reader &r, const Doc &j, const std::string &pointer)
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
                      "not " + typeName(v));
    }
    return b;
}

std::map<std::string, std::optional<Board>> readBoards(const Reader &r, const Doc &j,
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
                          typeName(entry));
        boards[name] = readBoard(r, entry, p);
    }
    return boards;
}

// A flag as written, of the kind of JSON number it was written as.
CallLabel flagLabel(const Doc &j)
{
    switch (j.type()) {
    case Doc::value_t::number_unsigned: return CallLabel(j.get<std::uint64_t>());
    case Doc::value_t::number_integer: return CallLabel(j.get<std::int64_t>());
    default: return CallLabel(j.get<double>());
    }
}

Call methodCall(double flag, const Doc &label, const std::string &where)
{
    Call c;
    c.kind = Call::Kind::Method;
    c.flag = flag;
    c.label = flagLabel(label);
    c.where = where;
    return c;
}

// The block a model's call object targets ("block": i, 0-based), checked
// against the model; a one-block scenario has no blocks to target.
std::optional<std::size_t> readCallBlock(const Reader &r, const Doc &j, const std::string &p,
                                         std::size_t blockCount)
{
    if (!j.is_object() || !j.contains("block"))
        return std::nullopt;
    const std::string bp = p + "/block";
    if (blockCount == 0)
        r.fail(bp, "only a model's calls target a block (a scenario with \"blocks\")");
    return static_cast<std::size_t>(
        r.integer(j["block"], bp, 0, static_cast<long long>(blockCount) - 1));
}

Call readCall(const Reader &r, const Doc &j, const std::string &p, std::size_t parameterCount)
{
    if (j.is_string()) {
        const std::string s = j.get<std::string>();
        Call c;
        c.where = p;
        c.label = s;
        if (s == "init") {
            c.kind = Call::Kind::Init;
            return c;
        }
        if (s == "cmdline") {
            c.kind = Call::Kind::CommandLine;
            return c;
        }
        r.fail(p, "unknown call \"" + s + "\" (a call is \"init\", \"cmdline\", a method flag "
                  "such as 117, or an object)");
    }
    if (j.is_number())
        return methodCall(j.get<double>(), j, p);
    if (!j.is_object())
        r.fail(p, "a call must be \"init\", \"cmdline\", a method flag or an object, not " +
                      typeName(j));

    if (j.contains("cmdline")) {
        r.onlyKeys(j, p, {"cmdline", "nlhs", "block"});
        Call c;
        c.kind = Call::Kind::CommandLine;
        c.label = "cmdline";
        c.where = p;
        const Doc &args = j["cmdline"];
        r.expect(args.is_array(), args, p + "/cmdline",
                 "a list of MATLAB expressions (the right-hand arguments)");
        std::vector<std::string> texts;
        for (std::size_t k = 0; k < args.size(); ++k)
            texts.push_back(r.string(args[k], p + "/cmdline/" + std::to_string(k)));
        c.arguments = std::move(texts);
        if (j.contains("nlhs"))
            c.nlhs = static_cast<int>(r.integer(j["nlhs"], p + "/nlhs", 0, 32));
        return c;
    }
    if (!j.contains("flag"))
        r.fail(p, "a call object needs \"flag\" (a method call) or \"cmdline\" (a command-line "
                  "call)");
    r.onlyKeys(j, p, {"flag", "arg", "tune", "dims_bit", "block"});
    Call c = methodCall(r.number(j["flag"], p + "/flag"), j["flag"], p);
    if (j.contains("arg"))
        c.arg = static_cast<std::int32_t>(
            r.integer(j["arg"], p + "/arg", std::numeric_limits<std::int32_t>::min(),
                      std::numeric_limits<std::int32_t>::max()));
    if (j.contains("dims_bit"))
        c.dimsBit = r.boolean(j["dims_bit"], p + "/dims_bit");
    if (j.contains("tune")) {
        const Doc &tune = r.object(j["tune"], p + "/tune");
        for (const auto &[key, value] : tune.items()) {
            const std::string tp = p + "/tune/" + pointerToken(key);
            const std::optional<int> index = dialogParameterKey(key);
            if (!index)
                r.fail(tp, "the key \"" + key + "\" must be " + dialogKeyForms());
            if (static_cast<std::size_t>(*index) >= parameterCount)
                r.fail(tp, noSuchDialogParameter(*index, parameterCount));
            for (const auto &[earlier, text] : c.tune)
                if (earlier == *index)
                    r.fail(tp, "tunes " + dialogParameterWithKey(*index) +
                                   " a second time in one call");
            c.tune.emplace_back(*index, r.string(value, tp));
            c.tuneKeys[*index] = key;
        }
        std::stable_sort(c.tune.begin(), c.tune.end(),
                         [](const auto &x, const auto &y) { return x.first < y.first; });
    }
    return c;
}

// One workspace variable at pointer p: a name that can name one, and a
// MATLAB expression in a string.
std::pair<std::string, std::string> readVariable(const Reader &r, const std::string &name,
                                                 const Doc &value, const std::string &p)
{
    (void)r.text(name, p);
    if (!isVariableName(name))
        r.fail(p, "\"" + name + "\" cannot name a variable: a name starts with a "
                  "letter, goes on with letters, digits and underscores, has at most 63 "
                  "of them and is not a keyword");
    if (!value.is_string())
        r.fail(p, "must be a MATLAB expression in a string (for example \"0.01\" or "
                  "\"[1 2 3]\"), not " + typeName(value));
    return {name, r.text(value.get<std::string>(), p)};
}

// Workspace variables, name and expression, in the order written.
std::vector<std::pair<std::string, std::string>> readVariables(const Reader &r, const Doc &j,
                                                               const std::string &pointer)
{
    std::vector<std::pair<std::string, std::string>> out;
    const Doc &vars = r.object(j, pointer);
    for (const auto &[name, value] : vars.items())
        out.push_back(readVariable(r, name, value, pointer + "/" + pointerToken(name)));
    return out;
}

// Host settings: the keys given replace those of `host`, the others stay.
void readHost(const Reader &r, const Doc &j, const std::string &pointer, HostSettings &host)
{
    const Doc &h = r.object(j, pointer);
    r.onlyKeys(h, pointer, {"generic_function", "accept_run_time_params", "accept_pairs",
                            "copy_dimensions", "refresh_dimensions", "keep_replaced_arrays"});
    if (h.contains("generic_function"))
        host.genericFunction = r.boolean(h["generic_function"], pointer + "/generic_function");
    if (h.contains("accept_run_time_params"))
        host.acceptRunTimeParams = static_cast<int>(
            r.integer(h["accept_run_time_params"], pointer + "/accept_run_time_params", -1,
                      std::numeric_limits<int>::max()));
    if (h.contains("accept_pairs"))
        host.acceptPairs = static_cast<int>(r.integer(h["accept_pairs"], pointer + "/accept_pairs",
                                                      0, std::numeric_limits<int>::max()));
    if (h.contains("copy_dimensions"))
        host.copyDimensions = r.boolean(h["copy_dimensions"], pointer + "/copy_dimensions");
    if (h.contains("refresh_dimensions"))
        host.refreshDimensions = r.boolean(h["refresh_dimensions"], pointer + "/refresh_dimensions");
    if (h.contains("keep_replaced_arrays"))
        host.keepReplacedArrays =
            r.boolean(h["keep_replaced_arrays"], pointer + "/keep_replaced_arrays");
}

std::vector<std::string> readParameters(const Reader &r, const Doc &params,
                                        const std::string &pointer)
{
    r.expect(params.is_array(), params, pointer, "a list of MATLAB expressions");
    std::vector<std::string> out;
    for (std::size_t k = 0; k < params.size(); ++k) {
        const std::string p = pointer + "/" + std::to_string(k);
        if (!params[k].is_string())
            r.fail(p, "must be a MATLAB expression in a string (for example \"768\" or "
                      "\"'lab_board/pci'\"), not " +
                          typeName(params[k]));
        out.push_back(r.text(params[k].get<std::string>(), p));
    }
    return out;
}

// A model's blocks. Each starts from the model's name and host settings;
// paths must tell the blocks apart.
std::vector<ModelBlock> readBlocks(const Reader &r, const Doc &j, const Scenario &model)
{
    r.expect(j.is_array(), j, "/blocks",
             "a list of blocks such as [{\"path\": \"rig/Out A\", \"parameters\": [...]}]");
    if (j.empty())
        r.fail("/blocks", "a model needs at least one block");
    std::vector<ModelBlock> blocks;
    std::map<std::string, std::size_t> paths;
    for (std::size_t k = 0; k < j.size(); ++k) {
        const std::string p = "/blocks/" + std::to_string(k);
        const Doc &b = r.object(j[k], p);
        r.onlyKeys(b, p, {"parameters", "path", "name", "variables", "host"});
        ModelBlock block;
        block.where = p;
        block.name = model.name;
        block.path = defaultBlockPath(k);
        block.host = model.host;
        if (!b.contains("parameters"))
            r.fail(p + "/parameters", "missing: the block's dialog parameters, a list of "
                                      "MATLAB expressions");
        block.parameters = readParameters(r, b["parameters"], p + "/parameters");
        if (b.contains("path"))
            block.path = r.string(b["path"], p + "/path");
        if (b.contains("name"))
            block.name = r.string(b["name"], p + "/name");
        if (b.contains("host"))
            readHost(r, b["host"], p + "/host", block.host);
        if (b.contains("variables"))
            block.variables = readVariables(r, b["variables"], p + "/variables");
        if (const auto [it, fresh] = paths.emplace(block.path, k); !fresh)
            r.fail(p + "/path", "/blocks/" + std::to_string(it->second) + " has the same path \"" +
                                    block.path + "\": each block of a model needs its own");
        blocks.push_back(std::move(block));
    }
    return blocks;
}

// The dialog parameter count a model's call may tune: its block's, or the
// smallest of all when it is made on every block.
std::size_t tunableCount(const std::vector<ModelBlock> &blocks, std::optional<std::size_t> block)
{
    if (block)
        return blocks[*block].parameters.size();
    std::size_t n = blocks.front().parameters.size();
    for (const ModelBlock &b : blocks)
        n = std::min(n, b.parameters.size());
    return n;
}

}  // namespace

std::vector<Call> defaultCalls()
{
    std::vector<Call> calls;
    const Doc list = Doc::parse(R"(["init", 112, 101, 111, 117, 119, 104, 107])");
    const Reader r("(default calls)");
    for (std::size_t k = 0; k < list.size(); ++k)
        calls.push_back(readCall(r, list[k], "/calls/" + std::to_string(k), 0));
    return calls;
}

Scenario readScenarioJson(const Doc &doc, const std::string &file)
{
    const Reader r(file);
    if (!doc.is_object())
        r.fail("", "a scenario must be a JSON object, not " + typeName(doc));
    r.onlyKeys(doc, "", {"name", "path", "parameters", "blocks", "variables", "boards", "host",
                         "calls", "keep_going"});

    Scenario s;
    s.file = file;
    const bool model = doc.contains("blocks");
    if (model && doc.contains("parameters"))
        r.fail("/parameters", "a scenario has \"parameters\" (one block) or \"blocks\" (a "
                              "model), not both");
    if (model && doc.contains("path"))
        r.fail("/path", "a model's blocks carry their own paths (/blocks/N/path)");
    if (!model && !doc.contains("parameters"))
        r.fail("/parameters", "missing: the block's dialog parameters, a list of MATLAB "
                              "expressions such as [\"0.01\", \"'lab_board/pci'\", ...] "
                              "(or \"blocks\" for a model)");
    if (!model)
        s.parameters = readParameters(r, doc["parameters"], "/parameters");

    if (doc.contains("variables"))
        s.variables = readVariables(r, doc["variables"], "/variables");
    if (doc.contains("name"))
        s.name = r.string(doc["name"], "/name");
    if (doc.contains("path"))
        s.path = r.string(doc["path"], "/path");
    if (doc.contains("boards"))
        s.boards = readBoards(r, doc["boards"], "/boards", true);
    if (doc.contains("host"))
        readHost(r, doc["host"], "/host", s.host);
    if (model)
        s.blocks = readBlocks(r, doc["blocks"], s);
    if (doc.contains("calls")) {
        const Doc &calls = doc["calls"];
        r.expect(calls.is_array(), calls, "/calls", "a list of calls");
        for (std::size_t k = 0; k < calls.size(); ++k) {
            const std::string p = "/calls/" + std::to_string(k);
            const std::optional<std::size_t> block = readCallBlock(r, calls[k], p, s.blocks.size());
            s.calls.push_back(
                readCall(r, calls[k], p, model ? tunableCount(s.blocks, block) : s.parameters.size()));
            s.calls.back().block = block;
        }
    } else {
        s.calls = defaultCalls();
    }
    if (doc.contains("keep_going"))
        s.keepGoing = r.boolean(doc["keep_going"], "/keep_going");
    return s;
}

Scenario readScenarioText(const std::string &text, const std::string &file, ReadBudget &budget)
{
    try {
        budget.charge(text.size() * kJsonByteCost, 0);
    } catch (const BudgetExceeded &e) {
        throw ScenarioError(file + ": the scenario is larger than the reading budget has room "
                            "for: " + e.what());
    }
    try {
        return readScenarioJson(parseJsonDocument(text, file, budget), file);
    } catch (const std::bad_alloc &) {
        noMemoryLeft(file, "the scenario", budget.limit());
    }
}

std::string defaultBlockPath(std::size_t index)
{
    return "mervaxo_bench/Other Output " + std::to_string(index + 1);
}

Scenario readScenarioText(const std::string &text, const std::string &file)
{
    ReadBudget budget;
    return readScenarioText(text, file, budget);
}

Scenario readScenarioFile(const std::string &path, ReadBudget &budget)
{
    const std::string text = readJsonFile(path, "scenario", budget);
    try {
        return readScenarioJson(parseJsonDocument(text, path, budget), path);
    } catch (const std::bad_alloc &) {
        noMemoryLeft(path, "the scenario", budget.limit());
    }
}

Scenario readScenarioFile(const std::string &path)
{
    ReadBudget budget;
    return readScenarioFile(path, budget);
}

Catalogue readCatalogueJson(const Doc &doc, const std::string &file)
{
    const Reader r(file);
    const std::string shape = "a board catalogue is a JSON object of boards such as "
                              "{\"lab_board/pci\": {\"OtherOutputs\": 8}}";
    if (!doc.is_object())
        r.fail("", "not a board catalogue: " + shape + ", not " + typeName(doc));
    for (const char *key : {"parameters", "blocks", "calls"})
        if (doc.contains(key) && !doc[key].is_object())
            r.fail("", std::string("not a board catalogue but a scenario (it has \"") + key +
                           "\"); " + shape);
    for (const auto &[name, entry] : doc.items())
        if (!entry.is_object())
            r.fail("/" + pointerToken(name), "not a board catalogue: " + shape + "; this entry is " +
                                                 typeName(entry));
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

std::pair<std::string, std::string> readVariableJson(const std::string &name, const Doc &value,
                                                     const std::string &file,
                                                     const std::string &pointer)
{
    return readVariable(Reader(file), name, value, pointer);
}

Doc callFromText(const std::string &text)
{
    if (text == "init" || text == "cmdline")
        return text;
    Doc j;
    try {
        j = parseJsonDocument(text, "(command line)");
    } catch (const ScenarioError &) {  // not JSON, or a number beyond a double
        j = nullptr;
    }
    if (!j.is_number())
        throw ScenarioError("(command line): --calls: unknown call \"" + text +
                            "\" (a call is init, cmdline or a method flag such as 117)");
    return j;
}

}  // namespace mervaxo::bench
