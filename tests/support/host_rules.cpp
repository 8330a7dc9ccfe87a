#include "tests/support/host_rules.hpp"

#include <sstream>

#include "host/embedded/embedded_host.hpp"

namespace mervaxo::test {

std::string ruleText(const std::string &auditRule)
{
    struct Rule {
        const char *event;
        const char *text;
    };
    static const Rule rules[] = {
        {"array-leaked", "every array the module creates it destroys or hands back"},
        {"host-array-destroyed", "the module never destroys an array the host owns"},
        {"bad-free", "the module frees only memory the host gave it"},
        {"double-free", "the module frees memory only once"},
        {"bad-array", "the module hands the host only live arrays"},
        {"bad-pointer", "the module makes persistent only memory the host gave it"},
        {"persistent-outstanding", "the module releases its persistent memory by flag 107"},
    };
    for (const Rule &r : rules)
        if (auditRule == r.event)
            return std::string(r.text) + " [" + r.event + "]";
    return "a rule of the host [" + auditRule + "]";
}

std::vector<RuleBreach> hostRuleBreaches(Persistent persistent)
{
    std::vector<RuleBreach> found;
    for (const host::AuditEvent &e : host::audit().events) {
        if (e.rule == "persistent-outstanding" && persistent == Persistent::MayBeHeld)
            continue;
        found.push_back(RuleBreach{ruleText(e.rule), e.detail, e.call});
    }
    return found;
}

std::string describe(const std::vector<RuleBreach> &breaches)
{
    std::ostringstream text;
    for (const RuleBreach &b : breaches)
        text << "broken: " << b.rule << ": " << b.detail << " (in call "
             << (b.call.empty() ? "<unlabelled>" : b.call) << ")\n";
    return text.str();
}

}  // namespace mervaxo::test
