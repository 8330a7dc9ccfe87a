// mervaxo_host: the host bench inside GNU Octave.
//
//   trace = mervaxo_host (SCENARIO)
//   trace = mervaxo_host (SCENARIO, MODULE, CATALOGUE)
//   [trace, json] = mervaxo_host (...)
//   version = mervaxo_host ("--version")
//
// Loads the module file (default: mervaxo.mex beside this MEX file), plays
// the scenario with Octave's arrays and Octave's lumbrec, and returns the
// trace as a structure and as the JSON text `mervaxo-host run SCENARIO
// --json` prints. Octave keeps no audit of the module's memory, so the trace
// has none. The help text is in mervaxo_host.m beside this file.
#include <dlfcn.h>

#include <cmath>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "host/record/host_services.hpp"
#include "host/record/module.hpp"
#include "hostbench/dialog.hpp"
#include "hostbench/files.hpp"
#include "hostbench/lumbrec.hpp"
#include "hostbench/player.hpp"
#include "hostbench/scenario.hpp"
#include "hostbench/scenario_values.hpp"

#ifndef MERVAXO_VERSION
#error "MERVAXO_VERSION is set by the build"
#endif

namespace fs = std::filesystem;
using nlohmann::json;
using namespace mervaxo::bench;

namespace {

// The text an Octave error carries, without the "NAME: " that Octave's
// mexErrMsgTxt puts before the text of the MEX function that raised it.
std::string errorText(const char *what)
{
    std::string text = what != nullptr ? what : "";
    const std::string prefix = std::string(mexFunctionName()) + ": ";
    if (text.rfind(prefix, 0) == 0)
        text.erase(0, prefix.size());
    return text;
}

// Octave as the bench's host: its own call boundary (an error is a C++
// exception that unwinds to the caller), lumbrec from its function path.
class OctaveServices final : public HostServices {
public:
    void beginScenario() override {}

    CallOutcome call(const std::string &, MexEntry entry, int nlhs, mxArray *plhs[], int nrhs,
                     const mxArray *prhs[]) override
    {
        CallOutcome outcome;
        try {
            entry(nlhs, plhs, nrhs, prhs);
        } catch (const std::exception &e) {
            outcome.endedByError = true;
            outcome.error = errorText(e.what());
        }
        return outcome;
    }

    // lumbrec is Octave's own function file; it answers from the catalogue
    // that playScenario hands it.
    void setHostFunction(const std::string &, mervaxo::record::HostFunctionBody) override {}

    std::optional<AuditFigures> audit() override { return std::nullopt; }

    void unloadModule() override {}
};

fs::path mexDir()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&mexDir), &info) != 0 && info.dli_fname != nullptr)
        return fs::absolute(info.dli_fname).parent_path();
    return fs::current_path();
}

// An argument that names something: one row of text (or none) holding no
// NUL, which would cut the name short.
std::string argText(const mxArray *a, const char *what)
{
    if (!mxIsChar(a))
        throw std::runtime_error(std::string(what) + " must be text");
    const std::size_t length = mxGetNumberOfElements(a);
    if (mxGetNumberOfDimensions(a) != 2 || (mxGetM(a) != 1 && length != 0))
        throw std::runtime_error(std::string(what) + " must be one row of text, not a " +
                                 std::to_string(mxGetM(a)) + "-row character array");
    char *text = mxArrayToString(a);
    std::string s = text != nullptr ? text : "";
    mxFree(text);
    if (s.size() != length)
        throw std::runtime_error(std::string(what) + " holds a NUL character (at " +
                                 std::to_string(s.size() + 1) + "), which no file name has");
    return s;
}

// An optional argument: none for [] (its default), else as argText (an
// empty name is a name, of nothing).
std::optional<std::string> optionalText(const mxArray *a, const char *what)
{
    if (mxIsEmpty(a) && mxIsDouble(a))
        return std::nullopt;
    if (!mxIsChar(a))
        throw std::runtime_error(std::string(what) + " must be text, or [] for the default");
    return argText(a, what);
}

// The catalogue as lumbrec.m reads it: counts as numbers, or as the text
// "NaN", "Inf", "-Inf" that JSON has no number for.
std::string catalogueForLumbrec(const Catalogue &boards, const BoardCounts &counts)
{
    json doc = json::object();
    for (const auto &[name, board] : boards) {
        json entry = json::object();
        if (const mxArray *value = counts.count(name)) {
            const double n = mxGetScalar(value);
            if (std::isnan(n))
                entry["OtherOutputs"] = "NaN";
            else if (std::isinf(n))
                entry["OtherOutputs"] = n > 0 ? "Inf" : "-Inf";
            else
                entry["OtherOutputs"] = n;
        }
        doc[name] = entry;
    }
    return doc.dump();
}

// Every element of a list of objects gets every key that any of them has
// (null where it had none), so that Octave reads the list as a structure
// array rather than a cell array of structures of different shapes.
void oneShapePerList(json &j)
{
    if (j.is_object()) {
        for (auto &item : j.items())
            oneShapePerList(item.value());
        return;
    }
    if (!j.is_array() || j.empty())
        return;
    bool objects = true;
    for (json &e : j) {
        oneShapePerList(e);
        objects = objects && e.is_object();
    }
    if (!objects)
        return;
    json keys = json::object();
    for (const json &e : j)
        for (const auto &item : e.items())
            keys[item.key()] = nullptr;
    for (json &e : j)
        for (const auto &item : keys.items())
            if (!e.contains(item.key()))
                e[item.key()] = nullptr;
}

// A call's tune keyed by each parameter's name ("Channels"; "key_9" past
// the dialog) in place of its index: an index is no field name Octave's
// jsondecode can keep (it makes "x4").
void tunesByName(json &calls)
{
    if (!calls.is_array())
        return;
    for (json &c : calls) {
        if (!c.is_object() || !c.contains("tune") || !c["tune"].is_object())
            continue;
        json named = json::object();
        for (const auto &item : c["tune"].items()) {
            const std::optional<int> index = dialogParameterKey(item.key());
            const std::string name = index ? dialogParameterName(*index) : "";
            named[name.empty() ? "key_" + item.key() : name] = item.value();
        }
        c["tune"] = std::move(named);
    }
}

// The trace as an Octave structure, read by Octave's own jsondecode.
mxArray *traceStruct(json trace)
{
    if (trace.contains("calls"))
        tunesByName(trace["calls"]);
    if (trace.contains("blocks") && trace["blocks"].is_array())
        for (json &b : trace["blocks"])
            if (b.contains("calls"))
                tunesByName(b["calls"]);
    oneShapePerList(trace);
    mxArray *text = mxCreateString(trace.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
    mxArray *result = nullptr;
    mxArray *in[1] = {text};
    mexCallMATLAB(1, &result, 1, in, "jsondecode");
    mxDestroyArray(text);
    return result;
}

json playScenario(const std::string &scenarioFile, const std::string &modulePath,
                  const std::string &catalogueFile)
{
    ReadBudget budget;
    const Scenario scenario = readScenarioFile(scenarioFile, budget);
    const Catalogue boards =
        mergeBoards(readCatalogueFile(catalogueFile, budget), scenario.boards);
    ScenarioValues values(scenario, boards, budget);

    mxArray *in[2] = {mxCreateString("SetCatalogue"),
                      mxCreateString(catalogueForLumbrec(boards, values.boards()).c_str())};
    mexCallMATLAB(0, nullptr, 2, in, "lumbrec");
    mxDestroyArray(in[0]);
    mxDestroyArray(in[1]);

    OctaveServices host;
    PlayResult result = play(scenario, values, host, mervaxo::record::loadModule(modulePath).entry);
    result.trace.erase("audit");
    return std::move(result.trace);
}

} // namespace

extern "C" void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    std::string failure;
    try {
        if (nrhs < 1 || nrhs > 3 || nlhs > 2)
            throw std::runtime_error(
                "usage: [trace, json] = mervaxo_host (SCENARIO [, MODULE [, CATALOGUE]])");
        const std::string scenario = argText(prhs[0], "SCENARIO");
        if (nrhs == 1 && scenario == "--version") {
            plhs[0] = mxCreateString("mervaxo_host " MERVAXO_VERSION);
            return;
        }
        const fs::path here = mexDir();
        const std::string module = (nrhs > 1 ? optionalText(prhs[1], "MODULE") : std::nullopt)
                                       .value_or((here / "mervaxo.mex").string());
        std::string catalogue =
            (nrhs > 2 ? optionalText(prhs[2], "CATALOGUE") : std::nullopt).value_or("");
        if (catalogue.empty()) {
            const auto found = findShippedCatalogue(here);
            if (!found)
                throw std::runtime_error("cannot find the board catalogue " +
                                         std::string(kCatalogueFile) + " beside " +
                                         here.string());
            catalogue = found->string();
        }
        const json trace = playScenario(scenario, module, catalogue);
        if (nlhs > 1)
            plhs[1] = mxCreateString(
                trace.dump(2, ' ', false, json::error_handler_t::replace).c_str());
        plhs[0] = traceStruct(trace);
        return;
    } catch (const std::exception &e) {
        failure = e.what();
    }
    mexErrMsgTxt(failure.c_str());
}
