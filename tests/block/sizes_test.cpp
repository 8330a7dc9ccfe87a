// The block's shape: mdlInitializeSizes, mdlInitializeSampleTimes and
// mdlOutputs on host records.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "tests/block/block_fixture.hpp"

namespace mervaxo::test {
namespace {

using SizesTest = BlockTest;

constexpr uint32_t kHostWord = 0xA5000000u;  // what the host left in the sizes words

void prefillSizes(TestRecord &host)
{
    for (int i = 0; i < SS_SIZES_COUNT; ++i)
        host.setSizesWord(i, kHostWord + static_cast<uint32_t>(i));
}

TEST_F(SizesTest, EightParametersGiveTheBlockSettings)
{
    withParam(PARAM_CHANNELS, arrays.doubles({1, 2, 5}));
    prefillSizes(*host);
    // Host flag bits besides the vector mode, and a vector mode of 15.
    host->setSizesWord(SS_SIZES_FLAGS, 0x40u | SS_FLAG_DIMS_METHOD | SS_FLAG_VECTOR_MODE_MASK);
    host->newInputPort().dataTypeId = 5;
    host->newInputPort().complexSignal = 3;

    runOk([&] { mdlInitializeSizes(S()); });

    EXPECT_EQ(ssGetNumSFcnParams(S()), 8);
    EXPECT_EQ(host->log().inputPortRequests, std::vector<int>{1});
    EXPECT_EQ(host->log().outputPortRequests, std::vector<int>{0});
    EXPECT_EQ(S()->sizes.numInputPorts, 1);
    EXPECT_EQ(S()->sizes.numOutputPorts, 0);
    ASSERT_NE(S()->inputPorts, nullptr);
    const ssInputPortRec &port = S()->inputPorts[0];
    EXPECT_EQ(port.requiredContiguous, 1);
    EXPECT_EQ(port.directFeedThrough, 1);
    EXPECT_EQ(port.reusable, 1);
    EXPECT_EQ(port.width, 3);
    EXPECT_EQ(port.dataTypeId, 5) << "a port property outside the block's settings changed";
    EXPECT_EQ(port.complexSignal, 3) << "a port property outside the block's settings changed";
    EXPECT_EQ(S()->sizes.numRWork, 0);
    EXPECT_EQ(S()->sizes.numIWork, 0);
    EXPECT_EQ(S()->sizes.numPWork, 0);
    EXPECT_EQ(S()->sizes.numSampleTimes, 1);
    EXPECT_EQ(ssGetOptions(S()), 0x101Au) << "the options are assigned, not merged";
    // Vector mode 1 in bits 2 to 5; the host's other bits and the
    // ports-registered bit its callback set stay.
    EXPECT_EQ(host->sizesWord(SS_SIZES_FLAGS),
              0x40u | SS_FLAG_DIMS_METHOD | SS_FLAG_PORTS_REGISTERED | (1u << 2));

    // Words the block does not set are as the host left them.
    const std::vector<int> set = {SS_SIZES_NUM_OUTPUT_PORTS, SS_SIZES_NUM_INPUT_PORTS,
                                  SS_SIZES_NUM_SAMPLE_TIMES, SS_SIZES_NUM_SFCN_PARAMS,
                                  SS_SIZES_NUM_RWORK,        SS_SIZES_NUM_IWORK,
                                  SS_SIZES_NUM_PWORK,        SS_SIZES_OPTIONS,
                                  SS_SIZES_FLAGS};
    for (int i = 0; i < SS_SIZES_COUNT; ++i) {
        if (std::find(set.begin(), set.end(), i) != set.end())
            continue;
        EXPECT_EQ(host->sizesWord(i), kHostWord + static_cast<uint32_t>(i)) << "sizes word " << i;
    }
    EXPECT_EQ(ssGetErrorStatus(S()), nullptr);
}

TEST_F(SizesTest, TunabilityMarksReplaceTheHostsAndLeaveChannelsAlone)
{
    for (const int32_t before : {0, 1, 42}) {
        SCOPED_TRACE(before);
        rebuild(defaultParams(arrays));
        host->attributes().assign(8, before);
        runOk([&] { mdlInitializeSizes(S()); });
        EXPECT_EQ(host->attributes(), (std::vector<int32_t>{0, 0, 0, 0, before, 1, 1, 1}));
    }
}

TEST_F(SizesTest, InputWidthIsTheNumberOfChannelElementsWhateverTheShape)
{
    struct Case {
        const char *label;
        std::function<mxArray *()> channels;
        int width;
    };
    const Case cases[] = {
        {"row [1 2 5]", [] { return make::doubles({1, 2, 5}); }, 3},
        {"2-by-2", [] { return make::matrix(2, 2, {1, 2, 3, 4}); }, 4},
        {"column of 2", [] { return make::matrix(2, 1, {1, 2}); }, 2},
        {"empty", [] { return make::empty(); }, 0},
        {"int32 [1 2]", [] { return make::numeric(mxINT32_CLASS, {1, 2}); }, 2},
        {"text of 3", [] { return make::text("abc"); }, 3},
        {"1-by-2 structure", [] { return make::structArray(1, 2, {"a"}); }, 2},
        {"1-by-3 cell", [] { return make::cell({make::scalar(1), nullptr, make::scalar(3)}); }, 3},
        {"function handle", [] { return make::functionHandle("@channels"); }, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        rebuild(defaultParams(arrays));
        withParam(PARAM_CHANNELS, arrays.keep(c.channels()));
        runOk([&] { mdlInitializeSizes(S()); });
        ASSERT_NE(S()->inputPorts, nullptr);
        EXPECT_EQ(S()->inputPorts[0].width, c.width);
    }
}

TEST_F(SizesTest, AParameterCountOtherThanEightSetsOnlyTheDeclaredCount)
{
    for (const int supplied : {0, 7, 9}) {
        SCOPED_TRACE(supplied);
        std::vector<mxArray *> params = defaultParams(arrays);
        params.resize(static_cast<std::size_t>(supplied), nullptr);
        for (auto &p : params)
            if (p == nullptr)
                p = arrays.scalar(1.0);
        rebuild(params);
        prefillSizes(*host);
        host->attributes().assign(static_cast<std::size_t>(supplied), 42);
        const ssSizesRec before = S()->sizes;

        runOk([&] { mdlInitializeSizes(S()); });

        EXPECT_EQ(ssGetNumSFcnParams(S()), 8);
        EXPECT_EQ(ssGetSFcnParamsCount(S()), supplied) << "the host's own count changed";
        ssSizesRec after = S()->sizes;
        after.numSFcnParams = before.numSFcnParams;
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0)
            << "a sizes word other than the parameter count changed";
        EXPECT_EQ(host->attributes(), std::vector<int32_t>(static_cast<std::size_t>(supplied), 42));
        EXPECT_TRUE(host->log().inputPortRequests.empty());
        EXPECT_TRUE(host->log().outputPortRequests.empty());
        EXPECT_EQ(S()->inputPorts, nullptr);
        EXPECT_EQ(ssGetErrorStatus(S()), nullptr);
    }
}

TEST_F(SizesTest, RefusedInputPortIsNeverConfigured)
{
    host->settings().refuseInputPorts = true;
    const host::CallOutcome outcome = run([&] { mdlInitializeSizes(S()); });
    ASSERT_FALSE(outcome.endedByError) << outcome.error;
    EXPECT_EQ(host->log().inputPortRequests, std::vector<int>{1});
    EXPECT_EQ(S()->inputPorts, nullptr);
    EXPECT_EQ(S()->sizes.numInputPorts, 0);
    // What came before the port still holds.
    EXPECT_EQ(ssGetNumSFcnParams(S()), 8);
    EXPECT_EQ(host->attributes(), (std::vector<int32_t>{0, 0, 0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(ssGetErrorStatus(S()), nullptr);
}

TEST_F(SizesTest, RefusedOutputPortCountDoesNotStopTheRest)
{
    host->settings().refuseOutputPorts = true;
    runOk([&] { mdlInitializeSizes(S()); });
    EXPECT_EQ(host->log().outputPortRequests, std::vector<int>{0});
    EXPECT_EQ(S()->sizes.numSampleTimes, 1);
    EXPECT_EQ(ssGetOptions(S()), 0x101Au);
    EXPECT_EQ(ssGetErrorStatus(S()), nullptr);
}

TEST_F(SizesTest, SampleTimeAndOffsetComeFromParameterZero)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *label;
        std::function<mxArray *()> param;
        double sampleTime;
        double offset;
    };
    const Case cases[] = {
        {"0.01", [] { return make::scalar(0.01); }, 0.01, 0.0},
        {"[0.01 0.002]", [] { return make::doubles({0.01, 0.002}); }, 0.01, 0.002},
        {"[0.01 0.002 7]", [] { return make::doubles({0.01, 0.002, 7}); }, 0.01, 0.002},
        {"column [0.1; 0.05]", [] { return make::matrix(2, 1, {0.1, 0.05}); }, 0.1, 0.05},
        {"-1 goes as read", [] { return make::scalar(-1.0); }, -1.0, 0.0},
        {"0 goes as read", [] { return make::scalar(0.0); }, 0.0, 0.0},
        {"[inf 0]", [=] { return make::doubles({inf, 0.0}); }, inf, 0.0},
        {"int32 [10 3]", [] { return make::numeric(mxINT32_CLASS, {10, 3}); }, 10.0, 3.0},
        {"single [0.5 0.25]", [] { return make::numeric(mxSINGLE_CLASS, {0.5, 0.25}); }, 0.5, 0.25},
        {"1-by-2 structure", [] { return make::structArray(1, 2, {"t"}); }, 0.0, 0.0},
        {"cell {0.1, 0.05}", [] { return make::cell({make::scalar(0.1), make::scalar(0.05)}); },
         0.0, 0.0},
        {"function handle", [] { return make::functionHandle("@rate"); }, 0.0, 0.0},
        {"empty", [] { return make::empty(); }, 0.0, 0.0},
        {"sparse [0.5 0]", [] { return make::sparse(1, 2, {0.5, 0}); }, 0.5, 0.0},
        {"sparse [0 0.25]", [] { return make::sparse(1, 2, {0, 0.25}); }, 0.0, 0.25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        rebuild(defaultParams(arrays));
        withParam(PARAM_SAMPLE_TIME, arrays.keep(c.param()));
        host->prepareSampleTimes(1, -99.0);
        runOk([&] { mdlInitializeSampleTimes(S()); });
        EXPECT_EQ(host->sampleTimes()[0], c.sampleTime);
        EXPECT_EQ(host->offsetTimes()[0], c.offset);
        EXPECT_EQ(ssGetErrorStatus(S()), nullptr);
    }
}

// The block writes a sample time only where the host holds entries for
// one: a record never sized holds none, and its accessors check nothing.
TEST_F(SizesTest, SampleTimeGoesOnlyWhereTheHostHoldsEntries)
{
    struct Case {
        const char *label;
        int entries;       // sample times the host holds
        int declared;      // the count in the sizes record
        bool written;
    };
    const Case cases[] = {
        {"no entries, none declared", 0, 0, false},
        {"no entries, one declared (the arrays never made)", 0, 1, false},
        {"one entry, none declared", 1, 0, false},
        {"one entry", 1, 1, true},
        {"two entries: the first", 2, 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        rebuild(defaultParams(arrays));
        host->prepareSampleTimes(c.entries, -99.0);
        host->setSizesWord(SS_SIZES_NUM_SAMPLE_TIMES, static_cast<std::uint32_t>(c.declared));
        ASSERT_EQ(S()->sampleTimes == nullptr, c.entries == 0);
        runOk([&] { mdlInitializeSampleTimes(S()); });
        if (c.entries > 0) {
            EXPECT_EQ(host->sampleTimes()[0], c.written ? 0.01 : -99.0);
            EXPECT_EQ(host->offsetTimes()[0], c.written ? 0.0 : -99.0);
        }
        if (c.entries > 1) {
            EXPECT_EQ(host->sampleTimes()[1], -99.0);
        }
        EXPECT_EQ(ssGetErrorStatus(S()), nullptr);
    }
}

}  // namespace
}  // namespace mervaxo::test
