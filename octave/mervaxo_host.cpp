// mervaxo_host: the host bench inside GNU Octave.
//
//   trace = mervaxo_host (SCENARIO)
//   trace = mervaxo_host (SCENARIO, MODULE, CATALOGUE)
//
// Loads the module file (default: mervaxo.mex beside this MEX file), plays
// the scenario with Octave's arrays and Octave's lumbrec, and returns the
// trace as the JSON text `mervaxo-host run SCENARIO --json` prints. Octave
// keeps no audit of the module's memory, so the trace has none.
#include <dlfcn.h>

#include <cmath>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "hostbench/expr.hpp"
#include "hostbench/host_services.hpp"
#include "hostbench/player.hpp"
#include "hostbench/scenario.hpp"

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
    void setHostFunction(const std::string &, HostFunctionBody) override {}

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

std::string argText(const mxArray *a, const char *what)
{
    if (!mxIsChar(a))
        throw std::runtime_error(std::string(what) + " must be text");
    char *text = mxArrayToString(a);
    std::string s = text != nullptr ? text : "";
    mxFree(text);
    return s;
}

// The catalogue as lumbrec.m reads it: counts as numbers, or as the text
// "NaN", "Inf", "-Inf" that JSON has no number for.
std::string catalogueForLumbrec(const Catalogue &boards)
{
    json doc = json::object();
    for (const auto &[name, board] : boards) {
        json entry = json::object();
        if (board.otherOutputs) {
            mxArray *value = readExpression(*board.otherOutputs);
            const double n = mxGetScalar(value);
            mxDestroyArray(value);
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

MexEntry loadModule(const std::string &path)
{
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        throw std::runtime_error(path + ": cannot load the module: " + dlerror());
    void *symbol = dlsym(handle, "mexFunction");
    if (symbol == nullptr)
        throw std::runtime_error(path + ": the module has no mexFunction");
    return reinterpret_cast<MexEntry>(symbol);
}

std::string playScenario(const std::string &scenarioFile, const std::string &modulePath,
                         const std::string &catalogueFile)
{
    const Scenario scenario = readScenarioFile(scenarioFile);
    const Catalogue boards = mergeBoards(readCatalogueFile(catalogueFile), scenario.boards);

    mxArray *in[2] = {mxCreateString("SetCatalogue"),
                      mxCreateString(catalogueForLumbrec(boards).c_str())};
    mexCallMATLAB(0, nullptr, 2, in, "lumbrec");
    mxDestroyArray(in[0]);
    mxDestroyArray(in[1]);

    OctaveServices host;
    PlayResult result = play(scenario, boards, host, loadModule(modulePath));
    result.trace.erase("audit");
    return result.trace.dump(2, ' ', false, json::error_handler_t::replace);
}

} // namespace

extern "C" void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    (void)nlhs;
    std::string failure;
    try {
        if (nrhs < 1 || nrhs > 3)
            throw std::runtime_error("usage: trace = mervaxo_host (SCENARIO [, MODULE [, CATALOGUE]])");
        const fs::path here = mexDir();
        const std::string scenario = argText(prhs[0], "SCENARIO");
        const std::string module =
            nrhs > 1 ? argText(prhs[1], "MODULE") : (here / "mervaxo.mex").string();
        std::string catalogue = nrhs > 2 ? argText(prhs[2], "CATALOGUE") : "";
        if (catalogue.empty()) {
            for (const fs::path &p : {here / "boards.json", here / ".." / "examples" / "boards.json"})
                if (fs::exists(p)) {
                    catalogue = p.string();
                    break;
                }
        }
        if (catalogue.empty())
            throw std::runtime_error("cannot find the board catalogue boards.json");
        plhs[0] = mxCreateString(playScenario(scenario, module, catalogue).c_str());
        return;
    } catch (const ScenarioError &e) {
        failure = e.what();
    } catch (const std::exception &e) {
        failure = e.what();
    }
    mexErrMsgTxt(failure.c_str());
}
