// The call boundary, host functions and the MEX call services.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "host/embedded/internal.hpp"

namespace mervaxo::host {

using namespace detail;

namespace {

// True when a is a new root array of the innermost call, not yet taken as
// one of its results.
bool ownResult(const mxArray *a)
{
    return a->parent == nullptr && a->holder == currentHolder() && !a->result;
}

// Hands back what the module stored in a result slot, marked as a result. A
// result the call holds goes to the caller as it is; any other live array (a
// field, an argument, an array returned twice) goes back as a copy, so that
// no array has two owners.
mxArray *handBack(mxArray *a, std::size_t slot)
{
    if (a == nullptr)
        return nullptr;
    if (!state().live.contains(a)) {
        record(rules::kBadArray, "plhs[" + std::to_string(slot) + "] = " + pointerText(a) +
                                " is not a live array; the caller gets no result");
        return nullptr;
    }
    if (!ownResult(a))
        a = mxDuplicateArray(a);
    a->result = true;
    return a;
}

// Runs body as one call into the module; plhs[0 .. slots-1] are its results.
CallOutcome runBoundary(const std::function<void()> &body, mxArray *plhs[], std::size_t slots)
{
    auto &st = state();
    try {
        st.frames.push(FrameKind::Module);
    } catch (const std::bad_alloc &) {
        return CallOutcome{true, "Out of memory"};
    }
    const std::size_t depth = st.frames.size();
    CallOutcome outcome;
    try {
        body();
        std::size_t results = 0;
        for (std::size_t i = 0; i < slots; ++i)
            if ((plhs[i] = handBack(plhs[i], i)) != nullptr)
                ++results;
        makeRoomForResults(results);
        popFrame(true, true);
        return outcome;
    } catch (const CallError &e) {
        outcome = CallOutcome{true, e.message};
    } catch (const std::bad_alloc &) {
        outcome = CallOutcome{true, "Out of memory"};
    } catch (const std::exception &e) {
        outcome = CallOutcome{true, std::string("Unexpected C++ exception: ") + e.what()};
    } catch (...) {
        outcome = CallOutcome{true, "Unexpected exception"};
    }
    // Ended by an error: the results go with everything else the call held.
    for (std::size_t i = 0; i < slots; ++i)
        plhs[i] = nullptr;
    while (st.frames.size() >= depth)
        popFrame(false, false);
    return outcome;
}

// Holds a host function's frame for the length of its run.
class HostFrame {
public:
    HostFrame() : depth_(state().frames.size() + 1)
    {
        state().frames.push(FrameKind::Host);
    }
    ~HostFrame()
    {
        while (state().frames.size() >= depth_)
            popFrame(false, false);
    }
    HostFrame(const HostFrame &) = delete;
    HostFrame &operator=(const HostFrame &) = delete;

private:
    std::size_t depth_;
};

int callHostFunction(int nOut, mxArray *out[], int nIn, mxArray *in[], const char *name)
{
    auto &st = state();
    if (name == nullptr)
        endCall("mexCallMATLAB: no function name given");
    const std::string fname = name;
    if (nOut < 0 || nIn < 0)
        endCall("mexCallMATLAB: negative argument count in a call of '" + fname + "'");
    if (nOut > 0 && out == nullptr)
        endCall("mexCallMATLAB: no room for the results of '" + fname + "'");
    if (nIn > 0 && in == nullptr)
        endCall("mexCallMATLAB: no inputs given for '" + fname + "'");
    for (int i = 0; i < nIn; ++i)
        if (!checkArray(in[i], "mexCallMATLAB"))
            endCall("mexCallMATLAB: input " + std::to_string(i + 1) + " of '" + fname +
                    "' is not a valid array");
    auto it = st.functions.find(fname);
    if (it == st.functions.end())
        endCall("Undefined function '" + fname + "'");
    const std::shared_ptr<const HostFunction> fn = it->second;  // it may unregister itself

    for (int i = 0; i < nOut; ++i)
        out[i] = nullptr;
    const Holder caller = currentHolder();
    // Room for one result even when none is asked for, as a function may
    // always set its first; a few in place.
    constexpr std::size_t kResultsInPlace = 4;
    mxArray *resultsInPlace[kResultsInPlace] = {};
    std::vector<mxArray *> moreResults;
    const auto slots = static_cast<std::size_t>(std::max(nOut, 1));
    if (slots > kResultsInPlace)
        moreResults.assign(slots, nullptr);
    mxArray **const results = slots > kResultsInPlace ? moreResults.data() : resultsInPlace;
    HostFrame frame;
    try {
        (*fn)(nOut, results, nIn, in);
    } catch (const CallError &) {
        throw;
    } catch (const std::bad_alloc &) {
        endCall("Out of memory");
    } catch (const std::exception &e) {
        endCall("Error in '" + fname + "': " + e.what());
    } catch (...) {
        endCall("Error in '" + fname + "': unknown exception");
    }

    int assigned = 0;
    while (assigned < nOut && results[static_cast<std::size_t>(assigned)] != nullptr)
        ++assigned;
    if (assigned < nOut)
        endCall("Function '" + fname + "' assigned " + std::to_string(assigned) + " of the " +
                std::to_string(nOut) + " results requested");
    // Results are marked as they are taken; the marks go as they move to the
    // caller, and an error on the way releases them with the function's frame.
    for (int i = 0; i < nOut; ++i) {
        mxArray *&a = results[static_cast<std::size_t>(i)];
        if (!checkArray(a, "mexCallMATLAB"))
            endCall("Function '" + fname + "' returned an invalid array as result " +
                    std::to_string(i + 1));
        // Results must be new arrays of the caller's own: anything else is copied.
        if (!ownResult(a))
            a = mxDuplicateArray(a);
        a->result = true;
    }
    for (int i = 0; i < nOut; ++i) {
        mxArray *a = results[static_cast<std::size_t>(i)];
        a->result = false;
        moveTo(a, caller);
        out[i] = a;
    }
    return 0;
}

}  // namespace

CallOutcome callMexFunction(MexFunction f, int nlhs, mxArray *plhs[], int nrhs,
                            const mxArray *prhs[])
{
    if (f == nullptr)
        return CallOutcome{true, "callMexFunction: no module function"};
    if (nlhs >= 0 && plhs == nullptr)
        return CallOutcome{true, "callMexFunction: no room for results"};
    if (nrhs < 0 || (nrhs > 0 && prhs == nullptr))
        return CallOutcome{true, "callMexFunction: bad right-hand arguments"};
    const std::size_t slots = nlhs >= 0 ? static_cast<std::size_t>(std::max(nlhs, 1)) : 0;
    for (std::size_t i = 0; i < slots; ++i)
        plhs[i] = nullptr;
    // One reference captured: the body fits std::function's own storage, so
    // the boundary makes no heap allocation of its own for it.
    struct Arguments {
        MexFunction f;
        int nlhs;
        mxArray **plhs;
        int nrhs;
        const mxArray **prhs;
    } const args{f, nlhs, plhs, nrhs, prhs};
    return runBoundary([&args] { args.f(args.nlhs, args.plhs, args.nrhs, args.prhs); }, plhs,
                       slots);
}

CallOutcome callInModule(const std::function<void()> &body)
{
    if (!body)
        return CallOutcome{true, "callInModule: nothing to run"};
    return runBoundary(body, nullptr, 0);
}

void registerFunction(const std::string &name, HostFunction fn)
{
    if (fn)
        state().functions[name] = std::make_shared<const HostFunction>(std::move(fn));
    else
        state().functions.erase(name);
}

void unregisterFunction(const std::string &name) { state().functions.erase(name); }

void fail(const std::string &message) { endCall(message); }

void setFunctionName(const std::string &name) { state().functionName = name; }

}  // namespace mervaxo::host

using namespace mervaxo::host;
using namespace mervaxo::host::detail;

extern "C" {

int mexCallMATLAB(int nOut, mxArray *out[], int nIn, mxArray *in[], const char *name)
{
    try {
        return callHostFunction(nOut, out, nIn, in, name);
    } catch (const CallError &e) {
        // Called by the host program itself: it sees an ordinary exception.
        if (!insideModule())
            throw std::runtime_error(e.message);
        throw;
    }
}

void mexErrMsgTxt(const char *text) { endCall(text != nullptr ? text : ""); }

void mexPrintf(const char *format, ...)
{
    if (format == nullptr)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
}

const char *mexFunctionName(void) { return state().functionName.c_str(); }

}  // extern "C"
