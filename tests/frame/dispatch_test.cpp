// Method calls through mexFunction: the flag selects a block method, a slot
// of the record's method tables, or a fixed message.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <set>

#include "tests/frame/mex_host.hpp"

namespace mervaxo::test {
namespace {

const char kInvalid[] = "Invalid flag encountered in simulink";
const char kVarHit[] = "To have a variable sample time, you must define "
                       "MDL_GET_TIME_OF_NEXT_VAR_HIT and add a mdlGetTimeOfNextVarHit routine";
const char kZeroCrossings[] = "To have nonsampled zero crossings, you must define "
                              "MDL_ZERO_CROSSINGS and have a mdlZeroCrossings routine";

std::string unexpected(const char *method) { return std::string("Unexpected call to ") + method; }

// The record with its error status set aside, for "nothing else changed".
SimStruct withoutStatus(const SimStruct *S)
{
    SimStruct copy = *S;
    copy.errorStatus = nullptr;
    return copy;
}

bool sameRecord(const SimStruct &a, const SimStruct &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A method of the host's own, to see whether the dispatcher looks at a slot.
void foreignMethod(SimStruct *S) { ssSetErrorStatus(S, "a foreign method ran"); }
void foreignOutputs(SimStruct *S, int) { ssSetErrorStatus(S, "a foreign method ran"); }

class DispatchTest : public MexHostTest {
protected:
    // A host record as Simulink has it before its method calls: initialised
    // (or not), with its sample-time arrays made.
    std::unique_ptr<TestRecord> makeRecord(bool initialised)
    {
        auto h = std::make_unique<TestRecord>(defaultParams(arrays));
        if (initialised) {
            const InitResult r = initialise(*h);
            EXPECT_FALSE(r.outcome.endedByError) << r.outcome.error;
        }
        h->prepareSampleTimes(1, -99.0);
        return h;
    }
};

TEST_F(DispatchTest, EveryFlagRunsItsMethodOrSetsItsMessage)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    using Check = std::function<void(TestRecord &)>;
    mxArray *newOpt = arrays.scalar(3.0);
    struct Case {
        const char *label;
        double flag;
        bool initialised;
        std::vector<double> before;  // method calls made first
        std::string message;         // empty: the method sets none
        Check setUp;                 // just before the call
        Check effect;                // what the method did; empty: nothing changed
    };
    const Check unchanged;
    const std::vector<Case> cases = {
        {"101 sample times", 101, true, {}, "",
         {}, [](TestRecord &h) { EXPECT_EQ(h.sampleTimes()[0], 0.01); }},
        {"101 before any initialisation", 101, false, {}, "",
         {}, [](TestRecord &h) { EXPECT_EQ(h.sampleTimes()[0], 0.01); }},
        {"102", 102, true, {}, kInvalid, {}, unchanged},
        {"103 even with the stub in its slot", 103, true, {}, kVarHit, {}, unchanged},
        {"103 on an empty record", 103, false, {}, kVarHit, {}, unchanged},
        {"103 does not look at its slot", 103, true, {}, kVarHit,
         [](TestRecord &h) { h.simStruct()->modelMethods.mdlGetTimeOfNextVarHit = foreignMethod; },
         unchanged},
        {"104 outputs", 104, true, {}, "", {}, unchanged},
        {"104.7 is 104", 104.7, true, {}, "", {}, unchanged},
        {"104 before any initialisation", 104, false, {}, "", {}, unchanged},
        {"104 does not look at its slot", 104, true, {}, "",
         [](TestRecord &h) { h.simStruct()->modelMethods.mdlOutputs = foreignOutputs; }, unchanged},
        {"105", 105, true, {}, kInvalid, {}, unchanged},
        {"106", 106, true, {}, kInvalid, {}, unchanged},
        {"107 releases the channel buffer", 107, true, {111}, "",
         {}, [](TestRecord &) { EXPECT_EQ(host::persistentBlocks(), 0u); }},
        {"107 with nothing registered", 107, false, {}, "", {}, unchanged},
        {"108 even with the stub in its slot", 108, true, {}, kZeroCrossings, {}, unchanged},
        {"108 does not look at its slot", 108, true, {}, kZeroCrossings,
         [](TestRecord &h) { h.simStruct()->modelMethods.mdlZeroCrossings = foreignMethod; }, unchanged},
        {"101 does not look at its slot", 101, true, {}, "",
         [](TestRecord &h) { h.simStruct()->modelMethods.mdlInitializeSampleTimes = foreignMethod; },
         [](TestRecord &h) { EXPECT_EQ(h.sampleTimes()[0], 0.01); }},
        {"107 does not look at its slot", 107, true, {111}, "",
         [](TestRecord &h) { h.simStruct()->modelMethods.mdlTerminate = foreignMethod; },
         [](TestRecord &) { EXPECT_EQ(host::persistentBlocks(), 0u); }},
        {"109", 109, true, {}, kInvalid, {}, unchanged},
        {"110", 110, true, {}, kInvalid, {}, unchanged},
        {"111 registers the run-time parameters", 111, true, {}, "",
         {}, [](TestRecord &h) {
             EXPECT_EQ(h.numRunTimeParams(), 4);
             EXPECT_NE(h.runTimeParam(3), nullptr);
         }},
        {"111 on an empty record", 111, false, {}, unexpected("mdlSetWorkWidths"), {}, unchanged},
        {"112 checks the board", 112, true, {}, "",
         {}, [this](TestRecord &) { EXPECT_EQ(lumbrec.calls.size(), 1u); }},
        {"112 on an empty record", 112, false, {}, unexpected("mdlCheckParameters"), {},
         unchanged},
        {"113", 113, true, {}, unexpected("mdlSetInputPortDataType"), {}, unchanged},
        {"114", 114, true, {}, unexpected("mdlSetOutputPortDataType"), {}, unchanged},
        {"115", 115, true, {}, unexpected("mdlSetInputPortWidth"), {}, unchanged},
        {"116", 116, true, {}, unexpected("mdlSetOutputPortWidth"), {}, unchanged},
        {"117 starts", 117, true, {}, "",
         {}, [this](TestRecord &) { EXPECT_EQ(lumbrec.calls.size(), 1u); }},
        {"117 start that fails", 117, true, {}, "No data acquisition board has been set",
         [this](TestRecord &h) { h.setParameter(1, arrays.text("")); }, {}},
        {"117 on an empty record", 117, false, {}, unexpected("mdlStart"), {}, unchanged},
        {"118 re-points the parameters", 118, true, {111}, "",
         [=](TestRecord &h) { h.setParameter(5, newOpt); },
         [=](TestRecord &h) { EXPECT_EQ(h.runTimeParam(1)->rec.data, mxGetPr(newOpt)); }},
        {"118 on an empty record", 118, false, {}, unexpected("mdlProcessParameters"), {},
         unchanged},
        {"119 writes the record", 119, true, {}, "",
         {}, [](TestRecord &h) { EXPECT_EQ(h.log().pairs.size(), 3u); }},
        {"119 on an empty record", 119, false, {}, unexpected("mdlRTW"), {}, unchanged},
        {"120", 120, true, {}, unexpected("mdlSetInputPortComplexSignal"), {}, unchanged},
        {"121", 121, true, {}, unexpected("mdlSetOutputPortComplexSignal"), {}, unchanged},
        {"122", 122, true, {}, unexpected("mdlSetInputPortSampleTime"), {}, unchanged},
        {"123", 123, true, {}, unexpected("mdlSetOutputPortSampleTime"), {}, unchanged},
        {"124", 124, true, {}, kInvalid, {}, unchanged},
        {"125", 125, true, {}, kInvalid, {}, unchanged},
        {"126", 126, true, {}, unexpected("mdlSetInputPortDimensionInfo"), {}, unchanged},
        {"127", 127, true, {}, unexpected("mdlSetOutputPortDimensionInfo"), {}, unchanged},
        {"128 without a second table", 128, true, {}, unexpected("mdlSetInputPortFrameData"), {},
         unchanged},
        {"129", 129, true, {}, kInvalid, {}, unchanged},
        {"130", 130, true, {}, kInvalid, {}, unchanged},
        {"131 without a second table", 131, true, {},
         unexpected("mdlSetDefaultPortDimensionInfo"), {}, unchanged},
        {"132 without a second table", 132, true, {}, unexpected("mdlSetDefaultPortDataTypes"),
         {}, unchanged},
        {"133 without a second table", 133, true, {},
         unexpected("mdlSetDefaultPortComplexSignals"), {}, unchanged},
        {"100", 100, true, {}, kInvalid, {}, unchanged},
        {"100.9 is 100", 100.9, true, {}, kInvalid, {}, unchanged},
        {"134", 134, true, {}, kInvalid, {}, unchanged},
        {"0", 0, true, {}, kInvalid, {}, unchanged},
        {"-0.5 is 0", -0.5, true, {}, kInvalid, {}, unchanged},
        {"-101", -101, true, {}, kInvalid, {}, unchanged},
        {"NaN", nan, true, {}, kInvalid, {}, unchanged},
        {"Inf", inf, true, {}, kInvalid, {}, unchanged},
        {"-Inf", -inf, true, {}, kInvalid, {}, unchanged},
        {"1e10", 1e10, true, {}, kInvalid, {}, unchanged},
        {"-1e10", -1e10, true, {}, kInvalid, {}, unchanged},
        {"2^32 + 104", 4294967400.0, true, {}, kInvalid, {}, unchanged},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        host::resetAudit();
        lumbrec.calls.clear();
        auto h = makeRecord(c.initialised);
        for (const double flag : c.before) {
            const host::CallOutcome o = method(*h, flag);
            ASSERT_FALSE(o.endedByError) << o.error;
            ASSERT_EQ(ssGetErrorStatus(h->simStruct()), nullptr) << statusText(h->simStruct());
        }
        if (c.setUp)
            c.setUp(*h);
        const SimStruct before = withoutStatus(h->simStruct());
        const std::uint64_t allocations = host::allocationCount();
        const std::size_t pairs = h->log().pairs.size();
        const std::size_t requests = h->log().generic.size();

        const host::CallOutcome outcome = method(*h, c.flag);

        ASSERT_FALSE(outcome.endedByError) << outcome.error;
        EXPECT_EQ(statusText(h->simStruct()), c.message.empty() ? "<none>" : c.message);
        if (c.effect) {
            c.effect(*h);
        } else {
            EXPECT_TRUE(sameRecord(before, withoutStatus(h->simStruct())))
                << "the record changed beyond its error status";
            EXPECT_EQ(h->log().pairs.size(), pairs);
            EXPECT_EQ(h->log().generic.size(), requests);
            EXPECT_EQ(h->sampleTimes()[0], -99.0);
            EXPECT_EQ(host::allocationCount(), allocations);
            if (c.message.empty() || c.message == kInvalid) {
                EXPECT_TRUE(lumbrec.calls.empty());
            }
        }
        EXPECT_TRUE(breaches().empty()) << auditEvents();
        host::releasePersistent();
    }
}

// ---- port methods in filled slots ------------------------------------------

struct PortCall {
    int slot = 0;
    const SimStruct *S = nullptr;
    int port = 0;
    int value = 0;
    void *dims = nullptr;
    double sampleTime = 0, offsetTime = 0;
    int calls = 0;
};
PortCall portCall;

template <int Slot>
void recordInt(SimStruct *S, int port, int value)
{
    portCall = {Slot, S, port, value, nullptr, 0, 0, portCall.calls + 1};
}
template <int Slot>
void recordDims(SimStruct *S, int port, void *dims)
{
    portCall = {Slot, S, port, 0, dims, 0, 0, portCall.calls + 1};
}
template <int Slot>
void recordSampleTime(SimStruct *S, int port, double st, double ot)
{
    portCall = {Slot, S, port, 0, nullptr, st, ot, portCall.calls + 1};
}
template <int Slot>
void recordMethod(SimStruct *S)
{
    portCall = {Slot, S, 0, 0, nullptr, 0, 0, portCall.calls + 1};
}

TEST_F(DispatchTest, FilledPortMethodSlotsGetThePortAndThePerCallValue)
{
    using Slots = ssModelMethods;
    using Slots2 = ssModelMethods2;
    enum class Args { Int, Dims, SampleTime, RecordOnly };
    struct Case {
        const char *label;
        double flag;
        std::function<void(Slots &, Slots2 &)> fill;
        bool dimsBit;
        bool secondTable;
        Args args;          // what the called slot receives
        const char *message;  // set: the slot is not called
    };
    const Case cases[] = {
        {"113", 113, [](Slots &m, Slots2 &) { m.mdlSetInputPortDataType = recordInt<113>; },
         false, false, Args::Int, nullptr},
        {"114", 114, [](Slots &m, Slots2 &) { m.mdlSetOutputPortDataType = recordInt<114>; },
         false, false, Args::Int, nullptr},
        {"115, dimensions bit clear", 115,
         [](Slots &m, Slots2 &) { m.inputPortWidth.width = recordInt<115>; }, false,
         false, Args::Int, nullptr},
        {"115, dimensions bit set", 115,
         [](Slots &m, Slots2 &) { m.inputPortWidth.width = recordInt<115>; }, true,
         false, Args::Int, "Unexpected call to mdlSetInputPortWidth"},
        {"116, dimensions bit clear", 116,
         [](Slots &m, Slots2 &) { m.outputPortWidth.width = recordInt<116>; }, false,
         false, Args::Int, nullptr},
        {"116, dimensions bit set", 116,
         [](Slots &m, Slots2 &) { m.outputPortWidth.width = recordInt<116>; }, true,
         false, Args::Int, "Unexpected call to mdlSetOutputPortWidth"},
        {"120", 120,
         [](Slots &m, Slots2 &) { m.mdlSetInputPortComplexSignal = recordInt<120>; },
         false, false, Args::Int, nullptr},
        {"121", 121,
         [](Slots &m, Slots2 &) { m.mdlSetOutputPortComplexSignal = recordInt<121>; },
         false, false, Args::Int, nullptr},
        {"122", 122,
         [](Slots &m, Slots2 &) { m.mdlSetInputPortSampleTime = recordSampleTime<122>; },
         false, false, Args::SampleTime, nullptr},
        {"123", 123,
         [](Slots &m, Slots2 &) { m.mdlSetOutputPortSampleTime = recordSampleTime<123>; },
         false, false, Args::SampleTime, nullptr},
        {"126, dimensions bit set", 126,
         [](Slots &m, Slots2 &) { m.inputPortWidth.dimensionInfo = recordDims<126>; },
         true, false, Args::Dims, nullptr},
        {"126, dimensions bit clear", 126,
         [](Slots &m, Slots2 &) { m.inputPortWidth.dimensionInfo = recordDims<126>; },
         false, false, Args::Dims, "Unexpected call to mdlSetInputPortDimensionInfo"},
        {"127, dimensions bit set", 127,
         [](Slots &m, Slots2 &) { m.outputPortWidth.dimensionInfo = recordDims<127>; },
         true, false, Args::Dims, nullptr},
        {"127, dimensions bit clear", 127,
         [](Slots &m, Slots2 &) { m.outputPortWidth.dimensionInfo = recordDims<127>; },
         false, false, Args::Dims, "Unexpected call to mdlSetOutputPortDimensionInfo"},
        {"128", 128, [](Slots &, Slots2 &m2) { m2.mdlSetInputPortFrameData = recordInt<128>; },
         false, true, Args::Int, nullptr},
        {"128, empty second table", 128, [](Slots &, Slots2 &) {}, false, true, Args::Int,
         "Unexpected call to mdlSetInputPortFrameData"},
        {"128, slot filled but no second table", 128,
         [](Slots &, Slots2 &m2) { m2.mdlSetInputPortFrameData = recordInt<128>; }, false, false,
         Args::Int, "Unexpected call to mdlSetInputPortFrameData"},
        {"131", 131,
         [](Slots &, Slots2 &m2) { m2.mdlSetDefaultPortDimensionInfo = recordMethod<131>; },
         false, true, Args::RecordOnly, nullptr},
        {"131, empty second table", 131, [](Slots &, Slots2 &) {}, false, true, Args::RecordOnly,
         "Unexpected call to mdlSetDefaultPortDimensionInfo"},
        {"132", 132, [](Slots &, Slots2 &m2) { m2.mdlSetDefaultPortDataTypes = recordMethod<132>; },
         false, true, Args::RecordOnly, nullptr},
        {"132, empty second table", 132, [](Slots &, Slots2 &) {}, false, true, Args::RecordOnly,
         "Unexpected call to mdlSetDefaultPortDataTypes"},
        {"133", 133,
         [](Slots &, Slots2 &m2) { m2.mdlSetDefaultPortComplexSignals = recordMethod<133>; },
         false, true, Args::RecordOnly, nullptr},
        {"133, empty second table", 133, [](Slots &, Slots2 &) {}, false, true, Args::RecordOnly,
         "Unexpected call to mdlSetDefaultPortComplexSignals"},
        {"133, slot filled but no second table", 133,
         [](Slots &, Slots2 &m2) { m2.mdlSetDefaultPortComplexSignals = recordMethod<133>; },
         false, false, Args::RecordOnly, "Unexpected call to mdlSetDefaultPortComplexSignals"},
    };
    int dimsInfo = 0;  // the host's dimension information, by address
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        auto h = makeRecord(true);
        c.fill(h->simStruct()->modelMethods, h->methods2());
        if (c.secondTable)
            h->useSecondTable();
        if (c.dimsBit)
            h->simStruct()->sizes.flags |= SS_FLAG_DIMS_METHOD;
        h->setSizesWord(SS_SIZES_HOST_ARG, 3);
        h->info().portMethodValues.intValue = 42;
        h->info().portMethodValues.dimsInfo = &dimsInfo;
        h->info().portMethodValues.sampleTime = 0.25;
        h->info().portMethodValues.offsetTime = 0.125;
        portCall = PortCall{};

        const host::CallOutcome outcome = method(*h, c.flag);
        ASSERT_FALSE(outcome.endedByError) << outcome.error;

        if (c.message != nullptr) {
            EXPECT_EQ(statusText(h->simStruct()), c.message);
            EXPECT_EQ(portCall.calls, 0) << "the slot was called";
            continue;
        }
        EXPECT_EQ(ssGetErrorStatus(h->simStruct()), nullptr) << statusText(h->simStruct());
        ASSERT_EQ(portCall.calls, 1);
        EXPECT_EQ(portCall.slot, static_cast<int>(c.flag));
        EXPECT_EQ(portCall.S, h->simStruct());
        switch (c.args) {
        case Args::Int:
            EXPECT_EQ(portCall.port, 3);
            EXPECT_EQ(portCall.value, 42);
            break;
        case Args::Dims:
            EXPECT_EQ(portCall.port, 3);
            EXPECT_EQ(portCall.dims, &dimsInfo);
            break;
        case Args::SampleTime:
            EXPECT_EQ(portCall.port, 3);
            EXPECT_EQ(portCall.sampleTime, 0.25);
            EXPECT_EQ(portCall.offsetTime, 0.125);
            break;
        case Args::RecordOnly: break;
        }
    }
}

// A record without model information offers the port methods zeros.
TEST_F(DispatchTest, PortMethodOnARecordWithoutModelInformationGetsZeroValues)
{
    auto h = makeRecord(true);
    h->simStruct()->modelMethods.mdlSetInputPortDataType = recordInt<113>;
    h->setSizesWord(SS_SIZES_HOST_ARG, 2);
    h->simStruct()->mdlInfo = nullptr;
    portCall = PortCall{};
    portCall.value = -1;
    const host::CallOutcome outcome = method(*h, 113);
    h->simStruct()->mdlInfo = &h->info();
    ASSERT_FALSE(outcome.endedByError) << outcome.error;
    EXPECT_EQ(portCall.calls, 1);
    EXPECT_EQ(portCall.port, 2);
    EXPECT_EQ(portCall.value, 0);
    EXPECT_EQ(ssGetErrorStatus(h->simStruct()), nullptr) << statusText(h->simStruct());
}

// The step changes nothing in the record, its attributes or what the host
// logs, and clears the signals of output ports that the host made, whatever
// the flag's fraction and the host argument (the task identifier).
TEST_F(DispatchTest, OutputsChangeNothingButClearTheOutputSignals)
{
    for (const int ports : {0, 2})
        for (const double flag : {104.0, 104.5, 104.999})
            for (const int hostArg : {-2, -1, 0, 3, 5}) {
                SCOPED_TRACE(std::to_string(ports) + " output ports, flag " +
                             std::to_string(flag) + ", host argument " +
                             std::to_string(hostArg));
                auto h = makeRecord(true);
                if (ports > 0)
                    h->giveOutputPorts(ports, 3, 7.0);
                h->setSizesWord(SS_SIZES_HOST_ARG, static_cast<uint32_t>(hostArg));
                const SimStruct before = *h->simStruct();
                const std::vector<int32_t> attributes = h->attributes();
                const std::size_t requests = h->log().generic.size();
                const std::size_t pairs = h->log().pairs.size();
                const host::CallOutcome outcome = method(*h, flag);
                ASSERT_FALSE(outcome.endedByError) << outcome.error;
                EXPECT_TRUE(sameRecord(before, *h->simStruct())) << "the block record changed";
                EXPECT_EQ(h->attributes(), attributes);
                EXPECT_EQ(h->log().generic.size(), requests);
                EXPECT_EQ(h->log().pairs.size(), pairs);
                EXPECT_EQ(h->outputSignals().size(), static_cast<std::size_t>(ports));
                for (const auto &signal : h->outputSignals())
                    EXPECT_EQ(signal, std::vector<double>(3, 0.0));
            }
}

// A record without a root has nowhere to hold the error status: no method
// runs on it, whatever it would have reported, and nothing is written.
TEST_F(DispatchTest, NoMethodRunsOnARecordWithoutARoot)
{
    for (const double flag : {101.0, 102.0, 103.0, 108.0, 111.0, 113.0, 117.0, 119.0, 107.0}) {
        SCOPED_TRACE(flag);
        auto h = makeRecord(true);
        h->setParameter(1, arrays.empty());  // no DrvName: 117 would fail
        h->simStruct()->root = nullptr;
        const SimStruct before = *h->simStruct();
        const host::CallOutcome outcome = method(*h, flag);
        ASSERT_FALSE(outcome.endedByError) << outcome.error;
        EXPECT_TRUE(sameRecord(*h->simStruct(), before));
        EXPECT_EQ(h->sampleTimes()[0], -99.0);
        EXPECT_EQ(host::persistentBlocks(), 0u);
        h->simStruct()->root = h->simStruct();
    }
}

TEST_F(DispatchTest, AnEarlierStatusStaysWhenTheMethodSetsNone)
{
    const char earlier[] = "an earlier failure";
    for (const double flag : {101.0, 104.0, 111.0, 112.0, 117.0, 118.0, 119.0, 107.0}) {
        SCOPED_TRACE(flag);
        auto h = makeRecord(true);
        if (flag == 118.0 || flag == 107.0) {
            ASSERT_FALSE(method(*h, 111).endedByError);
        }
        h->simStruct()->errorStatus = earlier;
        const host::CallOutcome outcome = method(*h, flag);
        ASSERT_FALSE(outcome.endedByError) << outcome.error;
        EXPECT_EQ(ssGetErrorStatus(h->simStruct()), earlier);
        host::releasePersistent();
    }
}

TEST_F(DispatchTest, MethodCallsLeaveTheFirstResultSlotAlone)
{
    auto h = makeRecord(true);
    mxArray *const mark = reinterpret_cast<mxArray *>(h.get());  // never an array
    for (const double flag : {101.0, 102.0, 104.0, 111.0, 119.0, 107.0}) {
        SCOPED_TRACE(flag);
        mxArray *plhs[2] = {mark, reinterpret_cast<mxArray *>(h->simStruct())};
        const mxArray *prhs[4] = {t, x, u, arrays.scalar(flag)};
        const host::CallOutcome outcome = host::callMexFunction(mexEntry(), -1, plhs, 4, prhs);
        ASSERT_FALSE(outcome.endedByError) << outcome.error;
        EXPECT_EQ(plhs[0], mark);
        EXPECT_EQ(plhs[1], reinterpret_cast<mxArray *>(h->simStruct()));
    }
}

TEST_F(DispatchTest, FlagArrayWithoutElementsRunsNoMethod)
{
    auto h = makeRecord(true);
    const host::CallOutcome outcome = method(*h, arrays.empty());
    ASSERT_FALSE(outcome.endedByError) << outcome.error;
    EXPECT_EQ(h->sampleTimes()[0], -99.0);
    EXPECT_EQ(h->numRunTimeParams(), 0);
    EXPECT_TRUE(h->log().pairs.empty());
}

TEST_F(DispatchTest, StartChecksChangeNothingButTheStatus)
{
    for (const double count : {8.0, 0.0, 2.0}) {
        SCOPED_TRACE(count);
        auto h = makeRecord(true);
        lumbrec.boards[kDefaultBoard] = count;
        const SimStruct before = withoutStatus(h->simStruct());
        ASSERT_FALSE(method(*h, 117).endedByError);
        ASSERT_FALSE(method(*h, 112).endedByError);
        EXPECT_TRUE(sameRecord(before, withoutStatus(h->simStruct())));
    }
}

// ---- failures the host causes ---------------------------------------------

// The host ends a call whose allocation fails. Whichever allocation of a
// whole block life that is (k = 1 to N, N the allocations of a clean life,
// and one beyond), the failing call ends with "Out of memory" and no other
// does, nothing is leaked or left persistent, the record holds no run-time
// data that outlives flag 107, and a fresh life on the same record works.
TEST_F(DispatchTest, HostLifeSurvivesAnyFailedAllocation)
{
    const std::vector<double> life = {0, 101, 111, 117, 119, 104, 118, 107};
    mxArray *tunedChannels = arrays.doubles({3, 2, 1});
    mxArray *tunedOpt = arrays.doubles({2, 4});
    mxArray *options = arrays.numeric(mxINT32_CLASS, {1, 2});  // options converted by copy

    mxArray *channels = arrays.doubles({1, 2, 3});
    mxArray *opt = arrays.scalar(0.5);

    // One life on h; the flags of the calls that the host had to end. With
    // `clean`, every call must also leave no error status.
    auto play = [&](TestRecord &h, bool clean) {
        std::vector<double> ended;
        h.setParameter(4, channels);
        h.setParameter(5, opt);
        for (const double flag : life) {
            if (flag == 118) {  // the user tunes the block during the run
                h.setParameter(4, tunedChannels);
                h.setParameter(5, tunedOpt);
            }
            h.simStruct()->errorStatus = nullptr;
            const host::CallOutcome outcome =
                flag == 0 ? initialise(h).outcome : method(h, flag);
            if (outcome.endedByError) {
                EXPECT_EQ(outcome.error, "Out of memory") << "call " << flag;
                ended.push_back(flag);
            }
            if (clean) {
                EXPECT_EQ(ssGetErrorStatus(h.simStruct()), nullptr)
                    << "call " << flag << ": " << statusText(h.simStruct());
            }
        }
        return ended;
    };
    auto freshRecord = [&] {
        auto h = std::make_unique<TestRecord>(defaultParams(arrays));
        h->prepareSampleTimes(1, -99.0);
        h->setParameter(3, options);
        return h;
    };

    const std::size_t blocksBefore = host::liveBlocks();
    const std::uint64_t before = host::allocationCount();
    {
        auto clean = freshRecord();
        ASSERT_TRUE(play(*clean, true).empty());
    }
    const std::uint64_t n = host::allocationCount() - before;
    ASSERT_GT(n, 0u);

    std::set<double> failedCalls;
    for (std::uint64_t k = 1; k <= n + 1; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(n));
        host::resetAudit();
        auto h = freshRecord();
        host::failAllocation(k);
        const std::vector<double> ended = play(*h, false);
        host::failAllocation(0);
        if (k <= n) {
            ASSERT_EQ(ended.size(), 1u) << "the failed allocation must end exactly one call";
            failedCalls.insert(ended[0]);
        } else {
            EXPECT_TRUE(ended.empty()) << "a life beyond its allocations completes";
        }
        // The life ended with flag 107: nothing is held, nothing dangles.
        ExpectHostRulesKept();
        EXPECT_EQ(host::persistentBlocks(), 0u);
        if (const RunTimeParamCopy *channels = h->runTimeParam(0)) {
            EXPECT_EQ(channels->rec.data, nullptr) << "released data still referred to";
        }

        // A fresh attempt on the same record: every call works.
        host::resetAudit();
        EXPECT_TRUE(play(*h, true).empty());
        ASSERT_NE(h->runTimeParam(1), nullptr);
        EXPECT_EQ(h->runTimeParam(1)->rec.data, mxGetPr(tunedOpt));
        ExpectHostRulesKept();
        h.reset();
        EXPECT_EQ(host::liveBlocks(), blocksBefore);
    }
    // Every call of the life that allocates has had its allocations fail.
    for (const double flag : {0.0, 111.0, 117.0, 119.0})
        EXPECT_EQ(failedCalls.count(flag), 1u) << "no allocation failed in call " << flag;
}

// ---- a whole life ----------------------------------------------------------

TEST_F(DispatchTest, AFullHostLifeLeavesNothingBehind)
{
    TestRecord h(defaultParams(arrays));
    const InitResult init = initialise(h);
    ASSERT_FALSE(init.outcome.endedByError) << init.outcome.error;
    ASSERT_EQ(init.sizes.size(), 38u);
    EXPECT_EQ(init.sizes[3], 1.0);
    h.prepareSampleTimes(static_cast<int>(init.sizes[6]), -99.0);

    mxArray *changedOpt = arrays.doubles({2, 4});
    for (const double flag : {101.0, 111.0, 117.0, 119.0, 104.0, 118.0, 107.0}) {
        SCOPED_TRACE(flag);
        if (flag == 118.0) {
            h.setParameter(4, arrays.doubles({3, 2, 1}));
            h.setParameter(5, changedOpt);
        }
        const host::CallOutcome outcome = method(h, flag);
        ASSERT_FALSE(outcome.endedByError) << outcome.error;
        EXPECT_EQ(ssGetErrorStatus(h.simStruct()), nullptr) << statusText(h.simStruct());
        if (flag == 118.0) {
            const auto *channels = static_cast<const int32_t *>(h.runTimeParam(0)->rec.data);
            EXPECT_EQ(std::vector<int32_t>(channels, channels + 3),
                      (std::vector<int32_t>{2, 1, 0}));
            EXPECT_EQ(h.runTimeParam(1)->rec.data, mxGetPr(changedOpt));
        }
    }
    EXPECT_EQ(h.sampleTimes()[0], 0.01);
    EXPECT_EQ(lumbrec.calls.size(), 1u);
    EXPECT_EQ(h.log().pairs.size(), 3u);

    const host::Audit audit = host::audit();
    EXPECT_EQ(audit.arraysLeaked, 0u);
    EXPECT_EQ(audit.hostArraysDestroyed, 0u);
    EXPECT_EQ(audit.badFrees, 0u);
    EXPECT_EQ(audit.persistentOutstanding, 0u);
    EXPECT_TRUE(audit.events.empty()) << auditEvents();
    ExpectHostRulesKept();
}

}  // namespace
}  // namespace mervaxo::test
