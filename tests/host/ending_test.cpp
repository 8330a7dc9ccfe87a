// What must not fail cannot run out of memory: destroying an array and
// ending a call (its arrays released, its results handed back) take no
// memory from the system. The program's allocation functions
// (tests/support/refused_allocations.hpp) refuse every request once the
// module has made its arrays.
#include <cstdint>

#include "host_fixture.hpp"
#include "tests/support/refused_allocations.hpp"

namespace mervaxo::host::testing {
namespace {

// A module that makes its arrays, then, with no memory left, destroys some
// and hands one back, as its case says.
struct Ending {
    const char *what;
    int made;       // plain arrays made, before memory runs out
    int destroyed;  // of them, destroyed once it has
    bool handBack;  // the last one made goes back as the result
};
const Ending *current = nullptr;

void endingModule(int, mxArray *plhs[], int, const mxArray *[])
{
    mxArray *made[8] = {};
    for (int k = 0; k < current->made; ++k)
        made[k] = mxCreateDoubleMatrix(1, 4, mxREAL);
    mervaxo::testing::refusedFrom = 0;
    for (int k = 0; k < current->destroyed; ++k)
        mxDestroyArray(made[k]);
    if (current->handBack)
        plhs[0] = made[current->made - 1];
}

TEST_F(HostTest, DestroyingAnArrayAndEndingACallTakeNoMemory)
{
    const Ending cases[] = {
        {"arrays destroyed, nothing handed back", 3, 3, false},
        {"one array handed back, the others destroyed", 3, 2, true},
        {"the only array handed back", 1, 0, true},
        {"nothing made", 0, 0, false},
    };
    for (const Ending &c : cases) {
        SCOPED_TRACE(c.what);
        current = &c;
        mxArray *plhs[1] = {nullptr};
        const CallOutcome outcome = callMexFunction(endingModule, 1, plhs, 0, nullptr);
        mervaxo::testing::refusedFrom = SIZE_MAX;
        EXPECT_FALSE(outcome.endedByError) << outcome.error;
        EXPECT_EQ(plhs[0] != nullptr, c.handBack);
        EXPECT_EQ(newArrays(), c.handBack ? 1U : 0U);
        if (plhs[0] != nullptr) {
            EXPECT_EQ(mxGetN(plhs[0]), 4U);
            mxDestroyArray(plhs[0]);
        }
        EXPECT_TRUE(audit().events.empty());
    }
}

}  // namespace
}  // namespace mervaxo::host::testing
