// A whole block life played by the host bench's library (hostbench/), as
// mervaxo-host plays a scenario: the same calls as BenchBlock::life(), with
// the bench's own work (reading the parameters' expressions, the trace)
// around them. Built only when the tree has the host bench library.
#pragma once

#include <memory>
#include <string>

namespace mervaxo::perf {

class HostbenchLife {
public:
    HostbenchLife();
    HostbenchLife(const HostbenchLife &) = delete;
    HostbenchLife &operator=(const HostbenchLife &) = delete;
    ~HostbenchLife();

    // Plays init, 101, 111, 117, 119, 104, 118, 107 once; false when a call
    // ended with an error (`failure` says which).
    bool play();
    std::string failure;

private:
    struct Scenario;
    std::unique_ptr<Scenario> scenario_;
};

}  // namespace mervaxo::perf
