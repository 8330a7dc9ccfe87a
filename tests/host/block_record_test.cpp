// The host's block record: its log of what the module asked, and its
// knowledge of which records are live.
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
