// The JUnit XML writer.
#include "hostbench/junit.hpp"

#include <cstdio>

#include "host/utf8.hpp"

namespace mervaxo::bench {

namespace {

constexpr const char *kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 sequence at text[i] of a character
// XML allows, or 0 (it excludes the two non-characters U+FFFE and U+FFFF).
std::size_t utf8Length(const std::string &text, std::size_t i)
{
    const utf8::Step s = utf8::decode(text, i);
    if (!s.well_formed || s.code_point == 0xFFFE || s.code_point == 0xFFFF)
        return 0;
    return s.length;
}

std::string seconds(double s)
{
    char text[32];
    // To the microsecond: a scenario plays in well under a millisecond.
    std::snprintf(text, sizeof text, "%.6f", s < 0 || !(s < 1e12) ? 0.0 : s);
    return text;
}

}  // namespace

std::string xmlEscape(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const std::size_t n = utf8Length(text, i);
        if (n == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        if (n > 1) {
            out.append(text, i, n);
            i += n;
            continue;
        }
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '\t': out += c; break;
        case '\n': out += c; break;
        case '\r': out += "&#13;"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                out += kReplacement;
            else
                out += c;
        }
        ++i;
    }
    return out;
}

std::string junitXml(const std::string &suite, const std::vector<JunitCase> &cases)
{
    std::size_t failures = 0;
    std::size_t errors = 0;
    double total = 0.0;
    for (const JunitCase &c : cases) {
        failures += c.outcome == JunitCase::Outcome::Failure;
        errors += c.outcome == JunitCase::Outcome::Error;
        total += c.seconds;
    }
    const std::string counts = " tests=\"" + std::to_string(cases.size()) + "\" failures=\"" +
                               std::to_string(failures) + "\" errors=\"" +
                               std::to_string(errors) + "\"";
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    x += "<testsuites name=\"" + xmlEscape(suite) + "\"" + counts + " time=\"" + seconds(total) +
         "\">\n";
    x += "  <testsuite name=\"" + xmlEscape(suite) + "\"" + counts + " skipped=\"0\" time=\"" +
         seconds(total) + "\">\n";
    for (const JunitCase &c : cases) {
        x += "    <testcase classname=\"" + xmlEscape(suite) + "\" name=\"" + xmlEscape(c.name) +
             "\" file=\"" + xmlEscape(c.name) + "\" time=\"" + seconds(c.seconds) + "\">\n";
        if (c.outcome != JunitCase::Outcome::Passed) {
            const char *tag = c.outcome == JunitCase::Outcome::Failure ? "failure" : "error";
            x += std::string("      <") + tag + " message=\"" + xmlEscape(c.message) +
                 "\" type=\"" + xmlEscape(c.type) + "\">" + xmlEscape(c.detail) + "</" + tag +
                 ">\n";
        }
        if (!c.output.empty())
            x += "      <system-out>" + xmlEscape(c.output) + "</system-out>\n";
        x += "    </testcase>\n";
    }
    x += "  </testsuite>\n";
    x += "</testsuites>\n";
    return x;
}

}  // namespace mervaxo::bench
