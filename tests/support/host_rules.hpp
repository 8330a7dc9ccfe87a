// The host's rules for a module, as the embedded host's audit sees them kept
// or broken. Free of any test framework, so that the fuzz target shares it
// with the tests (see expect_host_rules.hpp for the GoogleTest check).
//
// The rules:
//  - every array the module creates in a call it destroys or hands back;
//  - it never destroys an array the host owns (arguments, dialog parameters,
//    fields of the host's structures);
//  - it frees only memory the host gave it, and only once;
//  - it hands the host only live arrays and only memory it was given;
//  - whatever it makes persistent it has released once flag 107 has run.
#pragma once

#include <string>
#include <vector>

namespace mervaxo::test {

// Whether persistent memory may still be held at the point of the check:
// in the middle of a block's life it may; after the final flag 107 it may not.
enum class Persistent { MayBeHeld, MustBeReleased };

// One broken rule: the rule in words, the audit's account of what happened,
// and the call in which it happened (the host's call label).
struct RuleBreach {
    std::string rule;
    std::string detail;
    std::string call;
};

// The rule, in words, behind one of the audit's event kinds.
std::string ruleText(const std::string &auditRule);

// Every breach in the audit since its last reset.
std::vector<RuleBreach> hostRuleBreaches(Persistent persistent);

// A readable account: one line per breach, "rule: detail (in call)".
std::string describe(const std::vector<RuleBreach> &breaches);

}  // namespace mervaxo::test
