// The stand-alone record of a command-line call and its port-count
// callbacks, called inside the embedded host's call boundary.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "block/block.h"
#include "frame/frame.h"
#include "host/embedded/embedded_host.hpp"
#include "tests/support/host_arrays.hpp"

namespace mervaxo::test {
namespace {

class StandaloneTest : public ::testing::Test {
protected:
    void SetUp() override { host::resetAudit(); }
    void TearDown() override
    {
        const host::Audit audit = host::audit();
        EXPECT_EQ(audit.arraysLeaked, 0u);
        EXPECT_EQ(audit.badFrees, 0u);
        EXPECT_EQ(host::persistentBlocks(), 0u) << "stand-alone memory lives only for its call";
    }
    void runOk(const std::function<void()> &body)
    {
        const host::CallOutcome outcome = host::callInModule(body);
        ASSERT_FALSE(outcome.endedByError) << outcome.error;
    }
    HostArrays arrays;
};

bool allZero(const void *p, std::size_t n)
{
    const auto *bytes = static_cast<const unsigned char *>(p);
    for (std::size_t i = 0; i < n; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

TEST_F(StandaloneTest, RecordRefersToTheCallersArguments)
{
    for (const int nrhs : {0, 3, 4, 5, 12, 13}) {
        SCOPED_TRACE(nrhs);
        std::vector<const mxArray *> prhs;
        for (int i = 0; i < nrhs; ++i)
            prhs.push_back(arrays.scalar(i));
        runOk([&] {
            SimStruct *S = createStandaloneRecord(nrhs, prhs.data());
            ASSERT_NE(S, nullptr);
            EXPECT_STREQ(ssGetModelName(S), "mervaxo");
            EXPECT_EQ(ssGetPath(S), ssGetModelName(S)) << "the name is not copied";
            EXPECT_EQ(ssGetRootSS(S), S);
            ASSERT_NE(S->mdlInfo, nullptr);
            EXPECT_EQ(S->mdlInfo->mode, 1);
            EXPECT_EQ(S->mdlInfo->genericFcn, nullptr);
            EXPECT_EQ(S->mdlInfo->writeRTWNameValuePairFcn, nullptr);
            const int n = nrhs > 4 ? nrhs - 4 : 0;
            EXPECT_EQ(ssGetSFcnParamsCount(S), n);
            if (n == 0) {
                EXPECT_EQ(S->sfcnParams, nullptr);
                EXPECT_EQ(S->sfcnParamAttribs, nullptr);
            } else {
                ASSERT_NE(S->sfcnParams, nullptr);
                for (int i = 0; i < n; ++i)
                    EXPECT_EQ(ssGetSFcnParam(S, i), prhs[static_cast<std::size_t>(4 + i)]);
                // One tunability word per parameter, zero until marked, inside
                // its own block.
                ASSERT_NE(S->sfcnParamAttribs, nullptr);
                EXPECT_TRUE(allZero(S->sfcnParamAttribs, n * sizeof *S->sfcnParamAttribs));
                EXPECT_EQ(host::blockBytesFrom(S->sfcnParamAttribs),
                          n * sizeof *S->sfcnParamAttribs);
            }
            EXPECT_EQ(S->regNumInputPortsFcn, &standaloneSetNumInputPorts);
            EXPECT_EQ(S->regNumInputPortsFcnArg, S);
            EXPECT_EQ(S->regNumOutputPortsFcn, &standaloneSetNumOutputPorts);
            EXPECT_EQ(S->regNumOutputPortsFcnArg, S);
            EXPECT_EQ(S->errorStatus, nullptr);
            EXPECT_TRUE(allZero(&S->sizes, sizeof S->sizes));
            EXPECT_TRUE(allZero(&S->modelMethods, sizeof S->modelMethods));
            EXPECT_EQ(S->modelMethods2, nullptr);
            EXPECT_EQ(S->inputPorts, nullptr);
            EXPECT_EQ(S->outputPorts, nullptr);
            EXPECT_EQ(S->sampleTimes, nullptr);
            EXPECT_EQ(S->runTimeParams, nullptr);
        });
    }
}

// With eight parameter arguments the block marks the tunability of its
// parameters in the stand-alone record's own words.
TEST_F(StandaloneTest, EightParametersAreMarkedInTheRecordsOwnWords)
{
    std::vector<const mxArray *> prhs;
    for (int i = 0; i < 12; ++i)
        prhs.push_back(arrays.scalar(i));
    runOk([&] {
        SimStruct *S = createStandaloneRecord(12, prhs.data());
        mdlInitializeSizes(S);
        ASSERT_NE(S->sfcnParamAttribs, nullptr);
        const std::vector<int> expected = {0, 0, 0, 0, 0, 1, 1, 1};  // Channels stays 0
        std::vector<int> marks;
        for (int i = 0; i < 8; ++i)
            marks.push_back(static_cast<int>(S->sfcnParamAttribs[i]));
        EXPECT_EQ(marks, expected);
        EXPECT_EQ(ssGetErrorStatus(S), nullptr);
    });
}

TEST_F(StandaloneTest, PortCountCallbacks)
{
    struct Direction {
        const char *label;
        int (*callback)(void *, int);
        int ssSizesRec::*count;
        bool input;
    };
    const Direction directions[] = {
        {"input", &standaloneSetNumInputPorts, &ssSizesRec::numInputPorts, true},
        {"output", &standaloneSetNumOutputPorts, &ssSizesRec::numOutputPorts, false},
    };
    for (const Direction &d : directions) {
        for (const int n : {-1, 0, 3}) {
            SCOPED_TRACE(std::string(d.label) + " " + std::to_string(n));
            runOk([&] {
                SimStruct *S = createStandaloneRecord(4, nullptr);
                S->sizes.flags = 0x40;
                S->sizes.*d.count = 5;
                const std::uint64_t allocations = host::allocationCount();

                const int result = d.callback(S, n);

                if (n < 0) {
                    EXPECT_EQ(result, 0);
                    EXPECT_EQ(S->sizes.flags, 0x40);
                    EXPECT_EQ(S->sizes.*d.count, 5);
                    EXPECT_EQ(host::allocationCount(), allocations);
                    return;
                }
                EXPECT_EQ(result, 1);
                EXPECT_EQ(S->sizes.flags, 0x40 | SS_FLAG_PORTS_REGISTERED);
                EXPECT_EQ(S->sizes.*d.count, n);
                const void *ports = d.input ? static_cast<const void *>(S->inputPorts)
                                            : static_cast<const void *>(S->outputPorts);
                if (n == 0) {
                    EXPECT_EQ(host::allocationCount(), allocations) << "no ports, no memory";
                    EXPECT_EQ(ports, nullptr);
                    return;
                }
                ASSERT_NE(ports, nullptr);
                const std::size_t bytes =
                    static_cast<std::size_t>(n) *
                    (d.input ? sizeof(ssInputPortRec) : sizeof(ssOutputPortRec));
                EXPECT_TRUE(allZero(ports, bytes)) << "port records start zero-filled";
                // The other direction is untouched.
                EXPECT_EQ(d.input ? static_cast<const void *>(S->outputPorts)
                                  : static_cast<const void *>(S->inputPorts),
                          nullptr);
            });
        }
    }
}

}  // namespace
}  // namespace mervaxo::test
