// A JUnit XML report, the form CI servers read test results in: one test
// suite, one test case per played scenario.
#pragma once

#include <string>
#include <vector>

namespace mervaxo::bench {

struct JunitCase {
    enum class Outcome { Passed, Failure, Error };
    std::string name;       // the scenario file as given
    Outcome outcome = Outcome::Passed;
    std::string message;    // a failure's or an error's one-line reason
    std::string type;       // its kind, such as "call error"
    std::string detail;     // the failure's or error's body (the output is apart)
    std::string output;     // what the bench printed for the scenario
    double seconds = 0.0;
};

// The whole document. Texts are written as XML 1.0 allows: markup escaped,
// bytes that are not UTF-8 and control characters replaced by U+FFFD.
std::string junitXml(const std::string &suite, const std::vector<JunitCase> &cases);

// A text as XML character data or attribute value (the escaping above).
std::string xmlEscape(const std::string &text);

}  // namespace mervaxo::bench
