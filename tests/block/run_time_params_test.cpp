// Run-time parameters: registration through the host's generic function,
// the channel conversion, refreshes after a parameter change and the release
// of the channel index buffer.
#include <cmath>
#include <limits>
#include <optional>

#include "tests/block/block_fixture.hpp"

namespace mervaxo::test {
namespace {

class RunTimeParamsTest : public BlockTest {
protected:
    // Entries of the channel index buffer as the host's record describes it.
    std::vector<int32_t> channelEntries()
    {
        const RunTimeParamCopy *rec = host->runTimeParam(0);
        if (rec == nullptr || rec->rec.data == nullptr)
            return {};
        std::size_t n = rec->dims.empty() ? 0 : 1;
        for (mvxDim d : rec->dims)
            n *= d;
        const auto *data = static_cast<const int32_t *>(rec->rec.data);
        return std::vector<int32_t>(data, data + n);
    }
    void setWorkWidths() { runOk([&] { mdlSetWorkWidths(S()); }); }
    void processParameters() { runOk([&] { mdlProcessParameters(S()); }); }
    void terminate() { runOk([&] { mdlTerminate(S()); }); }
};

constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kBelowTwo63 = 9223372036854774784.0;  // largest double below 2^63

TEST_F(RunTimeParamsTest, ChannelNumbersBecomeZeroBasedIndices)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *label;
        std::function<mxArray *()> channels;
        std::vector<int32_t> entries;
    };
    const Case cases[] = {
        {"[1 2 3]", [] { return make::doubles({1, 2, 3}); }, {0, 1, 2}},
        {"2.5 rounds to 2", [] { return make::scalar(2.5); }, {1}},
        {"3.5 rounds to 4", [] { return make::scalar(3.5); }, {3}},
        {"1.5 rounds to 2", [] { return make::scalar(1.5); }, {1}},
        {"4.5 rounds to 4", [] { return make::scalar(4.5); }, {3}},
        {"1.4 rounds to 1", [] { return make::scalar(1.4); }, {0}},
        {"0.5 rounds to 0", [] { return make::scalar(0.5); }, {-1}},
        {"-0.5 rounds to 0", [] { return make::scalar(-0.5); }, {-1}},
        {"-1.5 rounds to -2", [] { return make::scalar(-1.5); }, {-3}},
        {"2^32 + 1 keeps its low bits", [] { return make::scalar(4294967297.0); }, {0}},
        {"2^32 - 1", [] { return make::scalar(4294967295.0); }, {-2}},
        {"2^31 wraps", [] { return make::scalar(2147483648.0); }, {2147483647}},
        {"-2^31 wraps", [] { return make::scalar(-2147483648.0); }, {2147483647}},
        {"NaN", [=] { return make::scalar(nan); }, {-1}},
        {"+Inf", [=] { return make::scalar(inf); }, {-1}},
        {"-Inf", [=] { return make::scalar(-inf); }, {-1}},
        {"2^63", [] { return make::scalar(kTwo63); }, {-1}},
        {"-2^63", [] { return make::scalar(-kTwo63); }, {-1}},
        {"largest below 2^63", [] { return make::scalar(kBelowTwo63); }, {-1025}},
        {"smallest above -2^63", [] { return make::scalar(-kBelowTwo63); }, {1023}},
        {"1e300", [] { return make::scalar(1e300); }, {-1}},
        {"-1e300", [] { return make::scalar(-1e300); }, {-1}},
        {"NaN does not stop the rest", [=] { return make::doubles({2, nan, 4}); }, {1, -1, 3}},
        {"2-by-2 in column order", [] { return make::matrix(2, 2, {1, 3, 2, 4}); }, {0, 2, 1, 3}},
        {"empty", [] { return make::empty(); }, {}},
        {"int32 [1 5 -3]", [] { return make::numeric(mxINT32_CLASS, {1, 5, -3}); }, {0, 4, -4}},
        {"int32 minimum", [] { return make::numeric(mxINT32_CLASS, {-2147483648.0}); },
         {2147483647}},
        {"uint32 maximum", [] { return make::numeric(mxUINT32_CLASS, {4294967295.0}); }, {-2}},
        {"int64 2^40 + 3", [] { return make::numeric(mxINT64_CLASS, {1099511627779.0}); }, {2}},
        {"single [2.5 3.5]", [] { return make::numeric(mxSINGLE_CLASS, {2.5, 3.5}); }, {1, 3}},
        {"uint8 [255 0]", [] { return make::numeric(mxUINT8_CLASS, {255, 0}); }, {254, -1}},
        {"logical [true false]", [] { return make::logicals({true, false}); }, {0, -1}},
        {"char 'AB'", [] { return make::text("AB"); }, {64, 65}},
        // Only the nonzeros are stored: the zeros in between are read as 0.
        {"sparse [0 3 0 5]", [] { return make::sparse(1, 4, {0, 3, 0, 5}); }, {-1, 2, -1, 4}},
        {"sparse column [2; 0; 7]", [] { return make::sparse(3, 1, {2, 0, 7}); }, {1, -1, 6}},
        // Elements that are arrays hold no numbers: each reads as 0.
        {"cell {1, 2}", [] { return make::cell({make::scalar(1), make::scalar(2)}); }, {-1, -1}},
        {"function handle", [] { return make::functionHandle("@ch"); }, {-1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        rebuild(defaultParams(arrays));
        withParam(PARAM_CHANNELS, arrays.keep(c.channels()));
        setWorkWidths();
        ASSERT_NE(host->runTimeParam(0), nullptr);
        if (!c.entries.empty()) {
            EXPECT_NE(host->runTimeParam(0)->rec.data, nullptr);
        }
        EXPECT_EQ(channelEntries(), c.entries);
        terminate();
    }
}

// An empty channel list still has a buffer of its own, and the record's
// data pointer addresses memory inside it, not the end of the block.
TEST_F(RunTimeParamsTest, EmptyChannelsPointInsideTheirBuffer)
{
    for (const bool tuned : {false, true}) {
        SCOPED_TRACE(tuned ? "after a tune to []" : "empty from the start");
        rebuild(defaultParams(arrays));
        if (!tuned)
            withParam(PARAM_CHANNELS, arrays.keep(make::empty()));
        setWorkWidths();
        if (tuned) {
            withParam(PARAM_CHANNELS, arrays.keep(make::empty()));
            processParameters();
        }
        const RunTimeParamCopy *rec = host->runTimeParam(0);
        ASSERT_NE(rec, nullptr);
        ASSERT_NE(rec->rec.data, nullptr);
        const std::optional<std::size_t> room = host::blockBytesFrom(rec->rec.data);
        ASSERT_TRUE(room.has_value()) << "the data pointer lies outside every block";
        EXPECT_GE(*room, tuned ? 3 * sizeof(int32_t) : sizeof(int32_t));
        EXPECT_EQ(host::persistentBlocks(), 1u);
        terminate();
        EXPECT_EQ(host::persistentBlocks(), 0u);
        EXPECT_EQ(host::audit().badFrees, 0u) << auditEvents();
    }
}

TEST_F(RunTimeParamsTest, NoGenericFunctionRegistersNothing)
{
    host->removeGenericFunction();
    const std::uint64_t allocations = host::allocationCount();
    setWorkWidths();
    EXPECT_EQ(host->numRunTimeParams(), 0);
    EXPECT_EQ(S()->runTimeParams, nullptr);
    EXPECT_EQ(host::persistentBlocks(), 0u);
    EXPECT_EQ(host::allocationCount(), allocations);
    EXPECT_EQ(ssGetErrorStatus(S()), nullptr);
}

TEST_F(RunTimeParamsTest, RefusedCountRegistersNothing)
{
    host->settings().acceptRunTimeParams = -1;
    setWorkWidths();
    ASSERT_EQ(host->log().generic.size(), 1u);
    EXPECT_EQ(host->log().generic[0].op, SS_GEN_SET_NUM_RUN_TIME_PARAMS);
    EXPECT_EQ(host->log().generic[0].value, 4);
    EXPECT_EQ(host::persistentBlocks(), 0u);
    EXPECT_EQ(ssGetErrorStatus(S()), nullptr);
}

TEST_F(RunTimeParamsTest, RegistrationStopsAtTheFirstRefusedRecord)
{
    for (int accepted = 0; accepted <= 4; ++accepted) {
        SCOPED_TRACE(accepted);
        rebuild(defaultParams(arrays));
        host->settings().acceptRunTimeParams = accepted;
        setWorkWidths();

        // Operation 0 with 4, then records 0, 1, ... up to the refused one.
        std::vector<std::pair<int, int>> expected = {{SS_GEN_SET_NUM_RUN_TIME_PARAMS, 4}};
        for (int i = 0; i <= std::min(accepted, 3); ++i)
            expected.emplace_back(SS_GEN_SET_RUN_TIME_PARAM_INFO, i);
        std::vector<std::pair<int, int>> asked;
        for (const auto &c : host->log().generic)
            asked.emplace_back(c.op, c.value);
        EXPECT_EQ(asked, expected);

        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(host->runTimeParam(i) != nullptr, i < accepted) << "record " << i;
        // A refused Channels record leaves no record to find the buffer by:
        // the block must not keep it.
        EXPECT_EQ(host::persistentBlocks(), accepted == 0 ? 0u : 1u);
        EXPECT_EQ(ssGetErrorStatus(S()), nullptr);
        terminate();
        EXPECT_EQ(host::persistentBlocks(), 0u);
    }
}

TEST_F(RunTimeParamsTest, RecordsDescribeTheDialogParameters)
{
    const mwSize dims[3] = {1, 2, 2};
    mxArray *channels = arrays.keep(mxCreateNumericArray(3, dims, mxDOUBLE_CLASS, mxREAL));
    for (int i = 0; i < 4; ++i)
        mxGetPr(channels)[i] = i + 1;
    withParam(PARAM_CHANNELS, channels);
    withParam(PARAM_OPT_PARAM, arrays.matrix(2, 1, {0.5, 0.25}));
    withParam(PARAM_INITIAL_VALUE, arrays.doubles({1, 2, 3, 4}));
    withParam(PARAM_FINAL_VALUE, arrays.scalar(9));

    setWorkWidths();

    struct Expected {
        const char *name;
        int dialogIndex;
        int dataType;
        int transformed;
    };
    const Expected expected[4] = {{"Channels", 4, SS_INT32, 2},
                                  {"OptParam", 5, SS_DOUBLE, 0},
                                  {"InitialValue", 6, SS_DOUBLE, 0},
                                  {"FinalValue", 7, SS_DOUBLE, 0}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].name);
        const RunTimeParamCopy *copy = host->runTimeParam(i);
        ASSERT_NE(copy, nullptr);
        const mxArray *param = host->parameter(expected[i].dialogIndex);
        EXPECT_EQ(copy->name, expected[i].name);
        EXPECT_EQ(copy->rec.nDimensions, static_cast<int>(mxGetNumberOfDimensions(param)));
        EXPECT_EQ(copy->dimsAsPassed, mxGetDimensions(param)) << "not the array's own list";
        const mwSize *own = mxGetDimensions(param);
        EXPECT_EQ(copy->dims, std::vector<mvxDim>(own, own + mxGetNumberOfDimensions(param)));
        EXPECT_EQ(copy->rec.dataTypeId, expected[i].dataType);
        EXPECT_FALSE(copy->rec.complexSignal);
        EXPECT_EQ(copy->rec.dataAttributes, nullptr);
        EXPECT_EQ(copy->rec.nDlgParamIndices, 1);
        EXPECT_EQ(copy->dialogIndices, std::vector<int>{expected[i].dialogIndex});
        EXPECT_EQ(copy->rec.transformed, expected[i].transformed);
        EXPECT_FALSE(copy->rec.outputAsMatrix);
        if (i > 0) {
            EXPECT_EQ(copy->rec.data, mxGetPr(param)) << "not the parameter's own data";
        }
    }
    EXPECT_EQ(host->runTimeParam(0)->rec.nDimensions, 3);
    EXPECT_EQ(channelEntries(), (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST_F(RunTimeParamsTest, ChannelBufferOutlivesTheRegistrationCall)
{
    setWorkWidths();
    // Later calls come and go; the buffer is still the block's.
    runOk([] { (void)mxCalloc(64, 8); });
    EXPECT_EQ(host::persistentBlocks(), 1u);
    EXPECT_EQ(channelEntries(), (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(RunTimeParamsTest, NonDoubleParametersHandTheHostNoData)
{
    withParam(PARAM_OPT_PARAM, arrays.text("fast"));
    withParam(PARAM_INITIAL_VALUE, arrays.keep(make::structure({{"v", make::scalar(1)}})));
    withParam(PARAM_FINAL_VALUE, arrays.numeric(mxINT32_CLASS, {1, 2, 3}));
    setWorkWidths();
    for (int i = 1; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(host->runTimeParam(i), nullptr);
        EXPECT_EQ(host->runTimeParam(i)->rec.data, nullptr);
    }
    processParameters();
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(host->runTimeParam(i)->rec.data, nullptr) << i;

    // Sparse doubles hold only their nonzeros: the host would read past them.
    rebuild(defaultParams(arrays));
    withParam(PARAM_OPT_PARAM, arrays.keep(make::sparse(1, 3, {0, 0, 4})));
    setWorkWidths();
    EXPECT_EQ(host->runTimeParam(1)->rec.data, nullptr);
    processParameters();
    EXPECT_EQ(host->runTimeParam(1)->rec.data, nullptr);
}

TEST_F(RunTimeParamsTest, ProcessParametersRepointsTheDoubleParameters)
{
    setWorkWidths();
    const ssParamRec before = host->runTimeParam(0)->rec;

    mxArray *opt = arrays.doubles({7, 8});
    mxArray *initial = arrays.doubles({1, 1, 1});
    mxArray *final = arrays.scalar(3);
    host->setParameter(PARAM_OPT_PARAM, opt);
    host->setParameter(PARAM_INITIAL_VALUE, initial);
    host->setParameter(PARAM_FINAL_VALUE, final);
    const std::uint64_t allocations = host::allocationCount();
    processParameters();

    EXPECT_EQ(host::allocationCount(), allocations) << "a parameter change allocated";
    EXPECT_EQ(host->runTimeParam(1)->rec.data, mxGetPr(opt));
    EXPECT_EQ(host->runTimeParam(2)->rec.data, mxGetPr(initial));
    EXPECT_EQ(host->runTimeParam(3)->rec.data, mxGetPr(final));
    // The Channels record keeps its buffer and everything else.
    const ssParamRec &after = host->runTimeParam(0)->rec;
    EXPECT_EQ(after.data, before.data);
    EXPECT_EQ(after.dimensions, before.dimensions);
    EXPECT_EQ(after.nDimensions, before.nDimensions);
    EXPECT_EQ(after.dataTypeId, before.dataTypeId);
    EXPECT_EQ(after.transformed, before.transformed);
    EXPECT_EQ(host->runTimeParam(1)->rec.dataTypeId, SS_DOUBLE);
    EXPECT_EQ(host->runTimeParam(1)->rec.transformed, 0);
    EXPECT_EQ(ssGetErrorStatus(S()), nullptr);
}

TEST_F(RunTimeParamsTest, ProcessParametersRefillsTheChannelBufferInPlace)
{
    setWorkWidths();
    const void *buffer = host->runTimeParam(0)->rec.data;
    host->setParameter(PARAM_CHANNELS, arrays.doubles({7, 8.5, 9.5}));
    processParameters();
    processParameters();
    EXPECT_EQ(host->runTimeParam(0)->rec.data, buffer);
    EXPECT_EQ(channelEntries(), (std::vector<int32_t>{6, 7, 9}));
    EXPECT_EQ(host::persistentBlocks(), 1u);
}

TEST_F(RunTimeParamsTest, ShrunkChannelsRefillOnlyTheirEntries)
{
    withParam(PARAM_CHANNELS, arrays.doubles({1, 2, 3, 4, 5}));
    setWorkWidths();
    host->setParameter(PARAM_CHANNELS, arrays.doubles({9, 9}));
    processParameters();
    EXPECT_EQ(channelEntries(), (std::vector<int32_t>{8, 8, 2, 3, 4}));
}

// The buffer knows its own capacity. A refill writes the entries it was
// registered with and no more, whatever the host kept of the record's
// dimension list: a copy, the pointer the block passed (whose array a tune
// may already have destroyed), a list refreshed from the new array, or
// nothing usable at all.
TEST_F(RunTimeParamsTest, RefillKeepsToTheBufferWhateverTheHostKeptOfItsDimensions)
{
    static const mvxDim huge[2] = {SIZE_MAX / 2, 4};
    static const mvxDim two[2] = {1, 2};
    enum class Kept { Copy, AsPassedThenDestroyed, RefreshedToNewArray, None, Zero, Negative, Huge };
    const std::pair<const char *, Kept> cases[] = {
        {"a copy of the list", Kept::Copy},
        {"the pointer as passed, its array destroyed by the tune", Kept::AsPassedThenDestroyed},
        {"the new array's list", Kept::RefreshedToNewArray},
        {"no dimension list", Kept::None},
        {"no dimensions", Kept::Zero},
        {"a negative number of dimensions", Kept::Negative},
        {"more entries than memory holds", Kept::Huge},
    };
    for (const auto &[label, kept] : cases) {
        SCOPED_TRACE(label);
        mxArray *registered = make::doubles({1, 2, 3});
        rebuild(defaultParams(arrays));
        host->setParameter(PARAM_CHANNELS, registered);
        setWorkWidths();
        RunTimeParamCopy &rec = const_cast<RunTimeParamCopy &>(*host->runTimeParam(0));
        auto *const buffer = static_cast<int32_t *>(rec.rec.data);

        mxArray *grown = arrays.doubles({4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
        host->setParameter(PARAM_CHANNELS, grown);
        switch (kept) {
        case Kept::Copy: break;
        case Kept::AsPassedThenDestroyed:
            rec.rec.dimensions = rec.dimsAsPassed;
            break;
        case Kept::RefreshedToNewArray:
            rec.rec.dimensions = mxGetDimensions(grown);
            break;
        case Kept::None: rec.rec.dimensions = nullptr; break;
        case Kept::Zero:
            rec.rec.dimensions = two;
            rec.rec.nDimensions = 0;
            break;
        case Kept::Negative:
            rec.rec.dimensions = two;
            rec.rec.nDimensions = -1;
            break;
        case Kept::Huge: rec.rec.dimensions = huge; break;
        }
        mxDestroyArray(registered);  // a real host does not keep a replaced array
        processParameters();

        // Under the sanitizers a read of the destroyed list or a write past
        // the three entries fails here; in any build the entries show it.
        EXPECT_EQ(rec.rec.data, buffer);
        EXPECT_EQ(std::vector<int32_t>(buffer, buffer + 3), (std::vector<int32_t>{3, 4, 5}));
        rec.rec.dimensions = rec.dims.data();
        rec.rec.nDimensions = static_cast<int>(rec.dims.size());
        terminate();
        EXPECT_EQ(rec.rec.data, nullptr);
    }
}

// The same through the host's own settings: every way the record may keep
// what the block registered, with the tuned arrays destroyed at once.
TEST_F(RunTimeParamsTest, TunesKeepToTheBufferOnEveryHostTheTextPermits)
{
    for (const bool copy : {true, false})
        for (const bool refresh : {false, true})
            for (const bool keep : {false, true}) {
                SCOPED_TRACE(std::string(copy ? "copied" : "as passed") +
                             (refresh ? ", refreshed" : "") + (keep ? ", kept" : ", destroyed"));
                HostSettings settings;
                settings.copyDimensions = copy;
                settings.refreshDimensions = refresh;
                settings.keepReplacedArrays = keep;
                host = nullptr;
                host = std::make_unique<TestRecord>(defaultParams(arrays), settings);
                host->tune(PARAM_CHANNELS, make::doubles({1, 2, 3}));
                setWorkWidths();
                const void *buffer = host->runTimeParam(0)->rec.data;

                host->tune(PARAM_CHANNELS, make::doubles({4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
                processParameters();
                host->tune(PARAM_CHANNELS, make::doubles({9}));
                processParameters();

                // The three entries the buffer holds, refilled as far as the
                // newest Channels reaches.
                EXPECT_EQ(host->runTimeParam(0)->rec.data, buffer);
                const auto *entries = static_cast<const int32_t *>(buffer);
                EXPECT_EQ(std::vector<int32_t>(entries, entries + 3),
                          (std::vector<int32_t>{8, 4, 5}));
                terminate();
                EXPECT_EQ(host->runTimeParam(0)->rec.data, nullptr);
                EXPECT_EQ(host::audit().badFrees, 0u) << auditEvents();
            }
}

TEST_F(RunTimeParamsTest, ProcessParametersSkipsRecordsNeverRegistered)
{
    for (int accepted = 0; accepted <= 3; ++accepted) {
        SCOPED_TRACE(accepted);
        rebuild(defaultParams(arrays));
        host->settings().acceptRunTimeParams = accepted;
        setWorkWidths();
        host->setParameter(PARAM_CHANNELS, arrays.doubles({3, 3, 3}));
        mxArray *opt = arrays.scalar(2);
        host->setParameter(PARAM_OPT_PARAM, opt);
        processParameters();
        if (accepted >= 1) {
            EXPECT_EQ(channelEntries(), (std::vector<int32_t>{2, 2, 2}));
        }
        if (accepted >= 2) {
            EXPECT_EQ(host->runTimeParam(1)->rec.data, mxGetPr(opt));
        }
        for (int i = accepted; i < 4; ++i)
            EXPECT_EQ(host->runTimeParam(i), nullptr);
        EXPECT_EQ(ssGetErrorStatus(S()), nullptr);
        terminate();
    }
}

TEST_F(RunTimeParamsTest, ProcessParametersWithoutAnyListIsHarmless)
{
    host->removeGenericFunction();
    setWorkWidths();
    processParameters();
    EXPECT_EQ(ssGetErrorStatus(S()), nullptr);
}

TEST_F(RunTimeParamsTest, TerminateReleasesOnlyTheChannelBuffer)
{
    setWorkWidths();
    ASSERT_EQ(host::persistentBlocks(), 1u);
    terminate();
    EXPECT_EQ(host::persistentBlocks(), 0u);
    EXPECT_EQ(host::audit().badFrees, 0u) << auditEvents();
    // The double parameters' data is the host's and still in place.
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(host->runTimeParam(i)->rec.data, mxGetPr(host->parameter(PARAM_CHANNELS + i)));
    EXPECT_EQ(mxGetPr(host->parameter(PARAM_OPT_PARAM))[0], 0.5);
    EXPECT_EQ(ssGetErrorStatus(S()), nullptr);
}

TEST_F(RunTimeParamsTest, RegisteringAgainReleasesTheEarlierBuffer)
{
    setWorkWidths();
    setWorkWidths();
    EXPECT_EQ(host::persistentBlocks(), 1u);
    EXPECT_EQ(channelEntries(), (std::vector<int32_t>{0, 1, 2}));
    terminate();
    EXPECT_EQ(host::persistentBlocks(), 0u);
    EXPECT_EQ(host::audit().badFrees, 0u) << auditEvents();
}

TEST_F(RunTimeParamsTest, TerminateTwiceReleasesOnce)
{
    setWorkWidths();
    terminate();
    terminate();
    EXPECT_EQ(host::persistentBlocks(), 0u);
    EXPECT_EQ(host::audit().badFrees, 0u) << auditEvents();
}

TEST_F(RunTimeParamsTest, TerminateWithoutRegistrationReleasesNothing)
{
    struct Case {
        const char *label;
        std::function<void(TestRecord &)> setUp;
        bool setWorkWidths;
    };
    const Case cases[] = {
        {"set work widths never ran", [](TestRecord &) {}, false},
        {"no generic function", [](TestRecord &h) { h.removeGenericFunction(); }, true},
        {"count refused", [](TestRecord &h) { h.settings().acceptRunTimeParams = -1; }, true},
        {"Channels refused", [](TestRecord &h) { h.settings().acceptRunTimeParams = 0; }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        rebuild(defaultParams(arrays));
        c.setUp(*host);
        if (c.setWorkWidths)
            setWorkWidths();
        terminate();
        EXPECT_EQ(host::persistentBlocks(), 0u);
        EXPECT_EQ(host::audit().badFrees, 0u) << auditEvents();
    }
}

}  // namespace
}  // namespace mervaxo::test
