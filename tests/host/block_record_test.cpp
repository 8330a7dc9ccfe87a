// The host's block record: its log of what the module asked, its copies of
// the run-time parameter records and its knowledge of which records are live.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/record/block_record.hpp"

namespace mervaxo::record {
namespace {

// What a module asks through a record's services, as the log keeps it.
void askPorts(BlockRecord &r, int inputs, int outputs)
{
    SimStruct *S = r.simStruct();
    S->regNumInputPortsFcn(S->regNumInputPortsFcnArg, inputs);
    S->regNumOutputPortsFcn(S->regNumOutputPortsFcnArg, outputs);
}

void askRunTimeParams(BlockRecord &r, int n)
{
    SimStruct *S = r.simStruct();
    S->mdlInfo->genericFcn(S, SS_GEN_SET_NUM_RUN_TIME_PARAMS, n, nullptr);
}

TEST(BlockRecordTest, EachCallsLogHoldsThatCallAloneWhateverLogCameBefore)
{
    // Calls of several records one after another, as a model's blocks are
    // called: a log let go as a record's call begins may hold the next one,
    // which must start empty.
    std::vector<std::unique_ptr<BlockRecord>> records;
    for (int b = 0; b < 6; ++b)
        records.push_back(std::make_unique<BlockRecord>("m", "m/Out " + std::to_string(b)));
    for (int round = 0; round < 3; ++round) {
        for (int b = 0; b < 6; ++b) {
            BlockRecord &r = *records[static_cast<std::size_t>(b)];
            r.beginCall();
            EXPECT_TRUE(r.log().inputPortRequests.empty());
            // Round 0 asks for ports, round 1 for run-time parameters, round 2 nothing.
            if (round == 0)
                askPorts(r, b, b + 1);
            if (round == 1)
                askRunTimeParams(r, b);
        }
        for (int b = 0; b < 6; ++b) {
            SCOPED_TRACE("round " + std::to_string(round) + ", record " + std::to_string(b));
            const CallLog &log = records[static_cast<std::size_t>(b)]->log();
            EXPECT_EQ(log.inputPortRequests, round == 0 ? std::vector<int>{b} : std::vector<int>{});
            EXPECT_EQ(log.outputPortRequests,
                      round == 0 ? std::vector<int>{b + 1} : std::vector<int>{});
            ASSERT_EQ(log.generic.size(), round == 1 ? 1U : 0U);
            if (round == 1) {
                EXPECT_EQ(log.generic[0].op, SS_GEN_SET_NUM_RUN_TIME_PARAMS);
                EXPECT_EQ(log.generic[0].value, b);
                EXPECT_TRUE(log.generic[0].accepted);
            }
            EXPECT_TRUE(log.pairs.empty());
            EXPECT_TRUE(log.refusals.empty());
        }
    }
    // A record that goes with its log leaves the others' as they are.
    records[0]->beginCall();
    askPorts(*records[0], 7, 7);
    records[1]->beginCall();
    askPorts(*records[1], 8, 8);
    records[0].reset();
    EXPECT_EQ(records[1]->log().inputPortRequests, std::vector<int>{8});
}

TEST(BlockRecordTest, RunTimeParamRecordsStayWhereTheyAreAsTheCountChanges)
{
    // Counts that grow, shrink and grow again: every index registered keeps
    // its record where the block was first given it, with what was
    // registered last.
    BlockRecord r("m", "m/b");
    SimStruct *S = r.simStruct();
    std::vector<const ssParamRec *> first;
    const mvxDim dims[2] = {1, 2};
    double data[2] = {1, 2};
    for (const int count : {2, 5, 3, 7, 1, 7}) {
        SCOPED_TRACE("count " + std::to_string(count));
        r.beginCall();
        ASSERT_EQ(S->mdlInfo->genericFcn(S, SS_GEN_SET_NUM_RUN_TIME_PARAMS, count, nullptr), 1);
        for (int i = 0; i < count; ++i) {
            const std::string name = "P" + std::to_string(i) + "of" + std::to_string(count);
            ssParamRec rec{};
            rec.name = name.c_str();
            rec.nDimensions = 2;
            rec.dimensions = dims;
            rec.dataTypeId = 0;
            rec.data = data;
            ASSERT_EQ(S->mdlInfo->genericFcn(S, SS_GEN_SET_RUN_TIME_PARAM_INFO, i, &rec), 1);
        }
        ASSERT_EQ(r.numRunTimeParams(), count);
        for (int i = 0; i < count; ++i) {
            const ssParamRec *given = S->runTimeParams[i];
            if (static_cast<std::size_t>(i) == first.size())
                first.push_back(given);
            EXPECT_EQ(given, first[static_cast<std::size_t>(i)]) << i;
            ASSERT_NE(r.runTimeParam(i), nullptr);
            EXPECT_EQ(&r.runTimeParam(i)->rec, given);
            EXPECT_EQ(r.runTimeParam(i)->name, "P" + std::to_string(i) + "of" + std::to_string(count));
        }
        EXPECT_EQ(r.runTimeParam(count), nullptr);
        EXPECT_EQ(r.runTimeParamViews().size(), static_cast<std::size_t>(count));
    }
}

TEST(BlockRecordTest, LiveRecordsAreKnownAndDestroyedOnesAreNot)
{
    std::vector<std::unique_ptr<BlockRecord>> records;
    std::vector<const void *> addresses;
    for (int b = 0; b < 300; ++b) {
        records.push_back(std::make_unique<BlockRecord>("m", "m/b"));
        addresses.push_back(records.back()->simStruct());
    }
    for (std::size_t b = 0; b < records.size(); b += 3)
        records[b].reset();
    for (std::size_t b = 0; b < records.size(); ++b) {
        EXPECT_EQ(BlockRecord::isRecord(addresses[b]), records[b] != nullptr) << b;
        // A pointer into a record is not a record.
        EXPECT_FALSE(BlockRecord::isRecord(static_cast<const char *>(addresses[b]) + 8)) << b;
    }
    EXPECT_FALSE(BlockRecord::isRecord(nullptr));
    // The callbacks refuse what is not a live record.
    SimStruct *S = records[1]->simStruct();
    EXPECT_EQ(S->regNumInputPortsFcn(static_cast<char *>(S->regNumInputPortsFcnArg) + 8, 1), 0);
    EXPECT_EQ(S->regNumInputPortsFcn(S->regNumInputPortsFcnArg, 1), 1);
}

}  // namespace
}  // namespace mervaxo::record
