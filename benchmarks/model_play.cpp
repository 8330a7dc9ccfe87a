#include "benchmarks/models.hpp"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "benchmarks/bench_host.hpp"
#include "host/simstruc.h"
#include "hostbench/expr.hpp"
#include "hostbench/player.hpp"
#include "hostbench/scenario.hpp"
#include "hostbench/trace.hpp"

namespace mervaxo::perf {

namespace {

constexpr std::size_t kBlocksPerBoard = 16;
constexpr int kBoardChannels = 32;

std::string boardName(std::size_t block) { return "rig_" + std::to_string(block / kBlocksPerBoard) + "/pci"; }

long long heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return static_cast<long long>(m.uordblks + m.hblkhd);
}

// The embedded host's services, taking the heap in use when the player asks
// for the audit: the last thing it does before the host releases the
// model's records and arrays.
class MeasuringServices final : public bench::HostServices {
public:
    explicit MeasuringServices(std::unique_ptr<bench::HostServices> inner) : inner_(std::move(inner)) {}

    bool measure = false;
    long long heapAtAudit = 0;
    long long heapAtUnload = 0;

    void beginScenario() override { inner_->beginScenario(); }
    bench::CallOutcome call(const std::string &label, bench::MexEntry entry, int nlhs,
                            mxArray *plhs[], int nrhs, const mxArray *prhs[]) override
    {
        return inner_->call(label, entry, nlhs, plhs, nrhs, prhs);
    }
    void setHostFunction(const std::string &name, bench::HostFunctionBody body) override
    {
        inner_->setHostFunction(name, std::move(body));
    }
    std::optional<bench::AuditFigures> audit() override
    {
        if (measure)
            heapAtAudit = heapInUse();
        return inner_->audit();
    }
    void unloadModule() override
    {
        if (measure)
            heapAtUnload = heapInUse();
        inner_->unloadModule();
    }
    std::optional<std::size_t> allocationExtent(const void *p) override
    {
        return inner_->allocationExtent(p);
    }

private:
    std::unique_ptr<bench::HostServices> inner_;
};

}  // namespace

struct ModelPlay::State {
    bench::Scenario scenario;
    bench::Catalogue boards;
    std::unique_ptr<MeasuringServices> host;
};

ModelPlay::ModelPlay(std::size_t blocks) : state_(std::make_unique<State>()), blocks_(blocks)
{
    nlohmann::ordered_json doc;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    nlohmann::ordered_json catalogue = nlohmann::ordered_json::object();
    std::size_t dataBytes = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t first = 2 * (b % kBlocksPerBoard) + 1;
        std::string board = "'", channels = "[";
        board.append(boardName(b)).append("'");
        channels.append(std::to_string(first)).append(" ");
        channels.append(std::to_string(first + 1)).append("]");
        const std::vector<std::string> parameters = {"0.01",     board, "768", "[]",
                                                     channels,   "0",   "[]",  "[]"};
        for (const std::string &p : parameters) {
            mxArray *a = bench::readExpression(p);
            dataBytes += mxGetNumberOfElements(a) * mxGetElementSize(a);
            mxDestroyArray(a);
        }
        list.push_back({{"path", "model/Out " + std::to_string(b + 1)}, {"parameters", parameters}});
        catalogue[boardName(b)] = {{"OtherOutputs", kBoardChannels}};
    }
    doc["blocks"] = list;
    state_->scenario = bench::readScenarioJson(doc, "(benchmark model)");
    state_->boards = bench::readCatalogueJson(catalogue, "(benchmark boards)");
    state_->host = std::make_unique<MeasuringServices>(bench::makeEmbeddedServices());
    recordBytes_ = blocks == 0 ? 0.0
                               : static_cast<double>(sizeof(SimStruct)) +
                                     static_cast<double>(dataBytes) / static_cast<double>(blocks);
}

ModelPlay::~ModelPlay() = default;

namespace {

// A stream that keeps nothing: it counts the bytes written to it and, with
// `measure`, takes the highest heap in use each time the writer hands it a
// buffer's worth.
class CountingBuffer final : public std::streambuf {
public:
    bool measure = false;
    std::size_t bytes = 0;
    long long highest = 0;

protected:
    std::streamsize xsputn(const char *, std::streamsize n) override
    {
        bytes += static_cast<std::size_t>(n);
        if (measure)
            highest = std::max(highest, heapInUse());
        return n;
    }
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            ++bytes;
        return traits_type::not_eof(c);
    }
};

}  // namespace

ModelPlay::Outcome ModelPlay::play(bool measure)
{
    Outcome o;
    MeasuringServices &host = *state_->host;
    host.measure = measure;
    if (measure)
        malloc_trim(0);
    const long long before = measure ? heapInUse() : 0;
    // As mervaxo-host --json plays a scenario: the typed trace, then its
    // JSON form written from it.
    bench::PlayOptions options;
    options.json = false;
    const auto t0 = std::chrono::steady_clock::now();
    bench::PlayResult r = bench::play(state_->scenario, state_->boards, host, mexEntry(), options);
    CountingBuffer sink;
    sink.measure = measure;
    {
        std::ostream out(&sink);
        bench::writeTrace(out, r.record);
    }
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    o.jsonText = sink.bytes;
    if (measure) {
        o.heapAtEnd = host.heapAtAudit - before;
        o.heapWritten = std::max(sink.highest, heapInUse()) - before;
        o.heapHeld = heapInUse() - before;
        o.traceText = bench::traceJson(r.record).dump().size();
    }
    o.ok = !r.anyError && !r.rulesBroken;
    if (!o.ok)
        o.failure = bench::traceJson(r.record).dump().substr(0, 2000);
    o.traceBlocks = r.record.blocks.size();
    for (const bench::BlockRun &b : r.record.blocks)
        o.calls += b.calls.size();
    o.warnings = r.record.checks.warnings.size();
    return o;
}

}  // namespace mervaxo::perf
