// The GoogleTest check of the host's rules (host_rules.hpp): a test that
// ends a block's life, or any stretch of calls, says ExpectHostRulesKept()
// and gets one failure per broken rule, naming the rule, what the module did
// and the call in which it did it, reported at the line of the check.
#pragma once

#include <gtest/gtest.h>

#include <source_location>

#include "tests/support/host_rules.hpp"

namespace mervaxo::test {

// Persistent::MustBeReleased (the default) after a final flag 107;
// Persistent::MayBeHeld in the middle of a life.
inline void ExpectHostRulesKept(Persistent persistent = Persistent::MustBeReleased,
                                std::source_location where = std::source_location::current())
{
    for (const RuleBreach &b : hostRuleBreaches(persistent))
        ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
            << "the module broke a rule of the host: " << b.rule << "\n  what: " << b.detail
            << "\n  in call: " << (b.call.empty() ? "<unlabelled>" : b.call);
}

}  // namespace mervaxo::test
