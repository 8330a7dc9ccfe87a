#include "benchmarks/hostbench_life.hpp"

#include "benchmarks/bench_host.hpp"
#include "hostbench/player.hpp"
#include "hostbench/scenario.hpp"

namespace mervaxo::perf {

struct HostbenchLife::Scenario {
    bench::Scenario scenario;
    bench::Catalogue boards;
    std::unique_ptr<bench::HostServices> host;
};

HostbenchLife::HostbenchLife() : scenario_(std::make_unique<Scenario>())
{
    scenario_->scenario = bench::readScenarioText(R"({
        "parameters": ["0.01", "'pci_6025e'", "768", "[1 2]", "[1 2 3]", "0.5", "0", "0"],
        "calls": ["init", 101, 111, 117, 119, 104, 118, 107]
    })", "(benchmark life)");
    scenario_->boards = bench::readCatalogueJson(
        nlohmann::ordered_json::parse(R"({"pci_6025e": {"OtherOutputs": 8}})"), "(benchmark boards)");
    scenario_->host = bench::makeEmbeddedServices();
}

HostbenchLife::~HostbenchLife() = default;

bool HostbenchLife::play()
{
    const bench::PlayResult r =
        bench::play(scenario_->scenario, scenario_->boards, *scenario_->host, mexEntry());
    if (r.anyError) {
        failure = "hostbench life: " + r.trace.dump();
        return false;
    }
    return true;
}

}  // namespace mervaxo::perf
