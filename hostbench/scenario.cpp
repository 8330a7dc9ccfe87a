// Reading scenarios: strict about keys and types, so that a typo is
// reported instead of silently changing what is played.
#include "hostbench/scenario.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <new>

#include <nlohmann/json.hpp>

#include "hostbench/dialog.hpp"
#include "hostbench/document_reader.hpp"
#include "hostbench/expr.hpp"
#include "hostbench/json_reader.hpp"

namespace mervaxo::bench {

namespace {

// A flag as written, of the kind of JSON number it was written as.
CallLabel flagLabel(const Doc &j)
{
    // The parser keeps how a number was written: 117 is held as unsigned, -3 as signed and 117.0
    // as a double, so each reaches the label in its own form. The default branch would throw on
    // anything but a number, so callers must have checked that first.
    switch (j.type()) {
    case Doc::value_t::number_unsigned: return CallLabel(j.get<std::uint64_t>());
    case Doc::value_t::number_integer: return CallLabel(j.get<std::int64_t>());
    default: return CallLabel(j.get<double>());
    }
}

// Keeps the flag twice: as the double the call carries, and as a label made from the JSON value.
// An integer too large for a double to hold exactly still keeps all its digits in the label.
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
std::optional<std::size_t> readCallBlock(const DocumentReader &r, const Doc &j, const std::string &p,
                                         std::size_t blockCount)
{
    // A call given as a string or bare number has nowhere to put a block, so it counts as
    // untargeted, just like an object without the key.
    if (!j.is_object() || !j.contains("block"))
        return std::nullopt;
    const std::string bp = p + "/block";
    // Must come before the range check, whose upper bound would be -1 for an empty model and would
    // give a confusing message. With three blocks the accepted values are 0 to 2.
    if (blockCount == 0)
        r.fail(bp, "only a model's calls target a block (a scenario with \"blocks\")");
    return static_cast<std::size_t>(
        r.integer(j["block"], bp, 0, static_cast<long long>(blockCount) - 1));
}

// Turns one entry of a call list into a Call, from a string, a number or an object.
// `parameterCount` bounds the indices that "tune" may name. The "block" key is let through here
// but not stored; readScenarioJson reads it with readCallBlock and sets it afterwards.
Call readCall(const DocumentReader &r, const Doc &j, const std::string &p, std::size_t parameterCount)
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
    // A bare number is the short form of {"flag": n}: arg, dims_bit and tune keep their defaults.
    if (j.is_number())
        return methodCall(j.get<double>(), j, p);
    if (!j.is_object())
        r.fail(p, "a call must be \"init\", \"cmdline\", a method flag or an object, not " +
                      jsonTypeName(j));

    // Tested before "flag", so an object with both keys is refused by onlyKeys, because "flag" is
    // not among the keys of a command-line call.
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
        // An empty list is still assigned, while the plain string "cmdline" leaves the arguments
        // at their default.
        c.arguments = std::move(texts);
        if (j.contains("nlhs"))
            c.nlhs = static_cast<int>(r.integer(j["nlhs"], p + "/nlhs", 0, 32));
        return c;
    }
    // The key must be known to exist before j["flag"] is read: indexing a const JSON object with a
    // missing key is undefined behaviour.
    if (!j.contains("flag"))
        r.fail(p, "a call object needs \"flag\" (a method call) or \"cmdline\" (a command-line "
                  "call)");
    r.onlyKeys(j, p, {"flag", "arg", "tune", "dims_bit", "block"});
    // The number check runs while the arguments are evaluated, so flagLabel, called inside
    // methodCall, never sees a value of another type.
    Call c = methodCall(r.number(j["flag"], p + "/flag"), j["flag"], p);
    // The range is exactly that of int32, so the cast cannot change the value.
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
            // The key is resolved to a 0-based index, and the later checks work on that index
            // rather than on the spelling. The dereferences below rely on fail not returning.
            const std::optional<int> index = dialogParameterKey(key);
            if (!index)
                r.fail(tp, "the key \"" + key + "\" must be " + dialogKeyForms());
            // With 3 parameters the indices 0 to 2 pass. A negative index would become a huge
            // unsigned value and be refused here too.
            if (static_cast<std::size_t>(*index) >= parameterCount)
                r.fail(tp, noSuchDialogParameter(*index, parameterCount));
            // Two different spellings can stand for the same parameter, which the JSON object
            // itself cannot notice, so duplicates are looked for by index.
            for (const auto &[earlier, text] : c.tune)
                if (earlier == *index)
                    r.fail(tp, "tunes " + dialogParameterWithKey(*index) +
                                   " a second time in one call");
            c.tune.emplace_back(*index, r.string(value, tp));
            // The key is kept as written beside the index, so the spelling used in the scenario is
            // not lost.
            c.tuneKeys[*index] = key;
        }
        // Puts the tunes in order of parameter index, whatever order the object had: keys for
        // parameters 2 and 0 end up as 0, 2. The indices are distinct by now, so the result does
        // not depend on how the scenario was written.
        std::stable_sort(c.tune.begin(), c.tune.end(),
                         [](const auto &x, const auto &y) { return x.first < y.first; });
    }
    return c;
}

// One workspace variable at pointer p: a name that can name one, and a
// MATLAB expression in a string.
std::pair<std::string, std::string> readVariable(const DocumentReader &r, const std::string &name,
                                                 const Doc &value, const std::string &p)
{
    (void)r.text(name, p);
    if (!isVariableName(name))
        r.fail(p, "\"" + name + "\" cannot name a variable: a name starts with a "
                  "letter, goes on with letters, digits and underscores, has at most 63 "
                  "of them and is not a keyword");
    if (!value.is_string())
        r.fail(p, "must be a MATLAB expression in a string (for example \"0.01\" or "
                  "\"[1 2 3]\"), not " + jsonTypeName(value));
    // The expression is handed on as text together with its name; it is not evaluated at this
    // point.
    return {name, r.text(value.get<std::string>(), p)};
}

// Workspace variables, name and expression, in the order written.
std::vector<std::pair<std::string, std::string>> readVariables(const DocumentReader &r, const Doc &j,
                                                               const std::string &pointer)
{
    std::vector<std::pair<std::string, std::string>> out;
    const Doc &vars = r.object(j, pointer);
    for (const auto &[name, value] : vars.items())
        out.push_back(readVariable(r, name, value, pointer + "/" + pointerToken(name)));
    return out;
}

// Host settings: the keys given replace those of `host`, the others stay.
void readHost(const DocumentReader &r, const Doc &j, const std::string &pointer, HostSettings &host)
{
    const Doc &h = r.object(j, pointer);
    r.onlyKeys(h, pointer, {"generic_function", "accept_run_time_params", "accept_pairs",
                            "copy_dimensions", "refresh_dimensions", "keep_replaced_arrays"});
    // Each setting is touched only if its key is present, which lets the same function fill the
    // scenario's settings and then override them in a block's copy.
    if (h.contains("generic_function"))
        host.genericFunction = r.boolean(h["generic_function"], pointer + "/generic_function");
    // The lower bound is -1 here but 0 for accept_pairs, so a negative value is valid for this
    // setting alone. The upper bounds keep both casts to int exact.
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

std::vector<std::string> readParameters(const DocumentReader &r, const Doc &params,
                                        const std::string &pointer)
{
    // An empty list is accepted and gives a block without dialog parameters; any tune of that
    // block is then out of range.
    r.expect(params.is_array(), params, pointer, "a list of MATLAB expressions");
    std::vector<std::string> out;
    for (std::size_t k = 0; k < params.size(); ++k) {
        const std::string p = pointer + "/" + std::to_string(k);
        if (!params[k].is_string())
            r.fail(p, "must be a MATLAB expression in a string (for example \"768\" or "
                      "\"'lab_board/pci'\"), not " +
                          jsonTypeName(params[k]));
        out.push_back(r.text(params[k].get<std::string>(), p));
    }
    return out;
}

// A model's blocks. Each starts from the model's name and host settings;
// paths must tell the blocks apart.
std::vector<ModelBlock> readBlocks(const DocumentReader &r, const Doc &j, const Scenario &model)
{
    r.expect(j.is_array(), j, "/blocks",
             "a list of blocks such as [{\"path\": \"rig/Out A\", \"parameters\": [...]}]");
    // tunableCount takes the front of this list, and readCallBlock reads a count of 0 as "not a
    // model"; both depend on a model having at least one block.
    if (j.empty())
        r.fail("/blocks", "a model needs at least one block");
    std::vector<ModelBlock> blocks;
    // Maps each path to the index of the block that took it, so that the error can point at the
    // earlier block.
    std::map<std::string, std::size_t> paths;
    for (std::size_t k = 0; k < j.size(); ++k) {
        const std::string p = "/blocks/" + std::to_string(k);
        const Doc &b = r.object(j[k], p);
        r.onlyKeys(b, p, {"parameters", "path", "name", "variables", "host"});
        ModelBlock block;
        block.where = p;
        block.name = model.name;
        block.path = defaultBlockPath(k);
        // A copy, so a block's own "host" changes nothing for its neighbours. If the model sets
        // accept_pairs to 4 and a block gives just copy_dimensions, that block still has 4.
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
        // Default paths take part as well: if block 0 has no path, it holds "mervaxo_bench/Other
        // Output 1", and a later block that spells out this path is refused.
        if (const auto [it, fresh] = paths.emplace(block.path, k); !fresh)
            r.fail(p + "/path", "/blocks/" + std::to_string(it->second) + " has the same path \"" +
                                    block.path + "\": each block of a model needs its own");
        // The map holds its own copy of the path, so moving the block away leaves the recorded
        // paths intact.
        blocks.push_back(std::move(block));
    }
    return blocks;
}

// The dialog parameter count a model's call may tune: its block's, or the
// smallest of all when it is made on every block.
std::size_t tunableCount(const std::vector<ModelBlock> &blocks, std::optional<std::size_t> block)
{
    // The index was range-checked by readCallBlock against this same list.
    if (block)
        return blocks[*block].parameters.size();
    // A call on every block must be valid for each of them. With blocks of 11 and 9 parameters the
    // result is 9, so index 9 is refused here, though a call aimed at the first block may tune it.
    std::size_t n = blocks.front().parameters.size();
    for (const ModelBlock &b : blocks)
        n = std::min(n, b.parameters.size());
    return n;
}

}  // namespace

// The calls of a scenario that lists none. They go through readCall like written ones, so both
// kinds get their labels and pointers in the same way; the count of 0 is enough because none of
// them tunes anything.
std::vector<Call> defaultCalls()
{
    std::vector<Call> calls;
    const Doc list = Doc::parse(R"(["init", 112, 101, 111, 117, 119, 104, 107])");
    const DocumentReader r("(default calls)");
    for (std::size_t k = 0; k < list.size(); ++k)
        calls.push_back(readCall(r, list[k], "/calls/" + std::to_string(k), 0));
    return calls;
}

// Builds the scenario in dependency order: the shape and keys are checked first, then name and
// host are read, then the blocks that inherit them, and last the calls, which need the blocks'
// parameter counts.
Scenario readScenarioJson(const Doc &doc, const std::string &file)
{
    const DocumentReader r(file);
    if (!doc.is_object())
        r.fail("", "a scenario must be a JSON object, not " + jsonTypeName(doc));
    r.onlyKeys(doc, "", {"name", "path", "parameters", "blocks", "variables", "boards", "host",
                         "calls", "keep_going"});

    Scenario s;
    s.file = file;
    // Presence of the key decides, not its content: "blocks": [] is still a model and fails in
    // readBlocks.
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
        s.boards = readBoardsJson(doc["boards"], r.file(), "/boards", true);
    if (doc.contains("host"))
        readHost(r, doc["host"], "/host", s.host);
    // Must follow the reading of name and host, since readBlocks copies both from `s` into each
    // block as starting values.
    if (model)
        s.blocks = readBlocks(r, doc["blocks"], s);
    if (doc.contains("calls")) {
        const Doc &calls = doc["calls"];
        r.expect(calls.is_array(), calls, "/calls", "a list of calls");
        for (std::size_t k = 0; k < calls.size(); ++k) {
            const std::string p = "/calls/" + std::to_string(k);
            // The target comes first because the number of tunable parameters depends on it. In a
            // one-block scenario s.blocks is empty, so a "block" key is an error there.
            const std::optional<std::size_t> block = readCallBlock(r, calls[k], p, s.blocks.size());
            s.calls.push_back(
                readCall(r, calls[k], p, model ? tunableCount(s.blocks, block) : s.parameters.size()));
            s.calls.back().block = block;
        }
    } else {
        // Used when the key is absent; an empty "calls" list is taken as written and adds no
        // calls.
        s.calls = defaultCalls();
    }
    if (doc.contains("keep_going"))
        s.keepGoing = r.boolean(doc["keep_going"], "/keep_going");
    return s;
}

Scenario readScenarioText(const std::string &text, const std::string &file, ReadBudget &budget)
{
    try {
        // Charged by the length of the text before parsing starts, so an oversized scenario is
        // turned away before a document is built from it.
        budget.charge(text.size() * kJsonByteCost, 0);
    } catch (const BudgetExceeded &e) {
        throw ScenarioError(file + ": the scenario is larger than the reading budget has room "
                            "for: " + e.what());
    }
    try {
        return readScenarioJson(parseJsonDocument(text, file, budget), file);
    } catch (const std::bad_alloc &) {
        // Must not return, as nothing follows it to give the function a value. It turns running
        // out of memory into an error that names the file and the budget's limit.
        noMemoryLeft(file, "the scenario", budget.limit());
    }
}

// Numbers count from 1, while error pointers count from 0: the block at /blocks/0 is "Other Output
// 1".
std::string defaultBlockPath(std::size_t index)
{
    return "mervaxo_bench/Other Output " + std::to_string(index + 1);
}

// The budget lives for this one read; to make several reads share one limit, pass the same budget
// to the other overload.
Scenario readScenarioText(const std::string &text, const std::string &file)
{
    ReadBudget budget;
    return readScenarioText(text, file, budget);
}

Scenario readScenarioFile(const std::string &path, ReadBudget &budget)
{
    // readJsonFile is given the budget itself, so there is no separate charge here as there is for
    // text already in memory.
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

// Gives a single variable from elsewhere the same checks as an entry of a scenario's "variables";
// `file` and `pointer` say where errors are reported.
std::pair<std::string, std::string> readVariableJson(const std::string &name, const Doc &value,
                                                     const std::string &file,
                                                     const std::string &pointer)
{
    return readVariable(DocumentReader(file), name, value, pointer);
}

// Turns one call typed on the command line into a value of the kind readCall accepts. Objects are
// refused, so arguments, tunes and block targets cannot be given this way.
Doc callFromText(const std::string &text)
{
    // Compared before parsing, because these words without quotes are not valid JSON.
    if (text == "init" || text == "cmdline")
        return text;
    Doc j;
    try {
        j = parseJsonDocument(text, "(command line)");
    } catch (const ScenarioError &) {  // not JSON, or a number beyond a double
        // Null is not a number, so a failed parse falls into the check below and gets the same
        // message as valid JSON of the wrong type, such as a list.
        j = nullptr;
    }
    if (!j.is_number())
        throw ScenarioError("(command line): --calls: unknown call \"" + text +
                            "\" (a call is init, cmdline or a method flag such as 117)");
    // Returned as parsed rather than as a double, so flagLabel can still tell 117 from 117.0.
    return j;
}

}  // namespace mervaxo::bench
