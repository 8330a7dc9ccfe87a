// Common ground for the embedded host's tests: every test starts with a clean
// audit and must leave the host holding no more arrays or memory than before.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "host/embedded/embedded_host.hpp"

namespace mervaxo::host::testing {

class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetAudit();
        failAllocation(0);
        setCallLabel("test");
        arraysBefore_ = liveArrays();
        blocksBefore_ = liveBlocks();
    }

    void TearDown() override
    {
        failAllocation(0);
        releasePersistent();
        EXPECT_EQ(liveArrays(), arraysBefore_) << "arrays left alive by the test or the host";
        EXPECT_EQ(liveBlocks(), blocksBefore_) << "blocks left alive by the test or the host";
    }

    // Arrays alive now beyond those alive when the test began.
    std::size_t newArrays() const { return liveArrays() - arraysBefore_; }
    std::size_t newBlocks() const { return liveBlocks() - blocksBefore_; }

    static std::size_t eventsOf(const std::string &rule)
    {
        const Audit a = audit();
        return static_cast<std::size_t>(std::count_if(
            a.events.begin(), a.events.end(), [&](const AuditEvent &e) { return e.rule == rule; }));
    }

private:
    std::size_t arraysBefore_ = 0;
    std::size_t blocksBefore_ = 0;
};

}  // namespace mervaxo::host::testing
