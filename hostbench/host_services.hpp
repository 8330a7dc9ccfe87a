// What the bench needs of the host it runs on: calls into the module inside
// the host's call boundary, host functions the module reaches through
// mexCallMATLAB, and the host's view of what the module did with memory.
// The player uses only this interface and the mx array functions, so the
// bench can run on any host that implements both.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/services.h"

namespace mervaxo::bench {

// The module's entry point as the host finds it.
using MexEntry = void (*)(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

struct CallOutcome {
    bool endedByError = false;  // mexErrMsgTxt, a failing host function, out of memory
    std::string error;          // the text raised
};

struct AuditEvent {
    std::string rule;
    std::string detail;
    std::string call;
};

struct AuditFigures {
    std::size_t arraysLeaked = 0;
    std::size_t persistentOutstanding = 0;
    std::size_t hostArraysDestroyed = 0;
    std::size_t badFrees = 0;
    std::vector<AuditEvent> events;
};

// What a host function gives back: its one result (a new array), or the
// message it fails with.
struct HostFunctionResult {
    mxArray *value = nullptr;
    std::string failure;
};
using HostFunctionBody = std::function<HostFunctionResult(int nIn, const mxArray *const in[])>;

class HostServices {
public:
    virtual ~HostServices() = default;

    // Starts a scenario: the audit counts from here.
    virtual void beginScenario() = 0;
    // One call of the module; `label` names it in the host's audit events.
    virtual CallOutcome call(const std::string &label, MexEntry entry, int nlhs, mxArray *plhs[],
                             int nrhs, const mxArray *prhs[]) = 0;
    // Makes `name` callable by the module; an empty body removes it.
    virtual void setHostFunction(const std::string &name, HostFunctionBody body) = 0;
    // The audit so far, when the host keeps one.
    virtual std::optional<AuditFigures> audit() = 0;
    // Releases what the module made persistent, as a host unloading it does.
    virtual void unloadModule() = 0;
};

// The services of the embedded host (libmervaxo-embedded).
std::unique_ptr<HostServices> makeEmbeddedServices();

}  // namespace mervaxo::bench
