// The JUnit XML writer.
#include "hostbench/junit.hpp"

#include <cstdio>

namespace mervaxo::bench {

namespace {

constexpr const char *kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 sequence at text[i], or 0.
std::size_t utf8Length(const std::string &text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b = byte(i);
    std::size_t n = 0;
    unsigned long cp = 0;
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        cp = b & 0x07;
    } else {
        return 0;
    }
    if (i + n > text.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates, beyond U+10FFFF, and the two non-characters
    // XML excludes.
    const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF || cp == 0xFFFE ||
        cp == 0xFFFF)
        return 0;
    return n;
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
