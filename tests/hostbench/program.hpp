// Running programs from the tests: the bench, a shell command, and the
// schema validator the project's JSON Schemas are checked with.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace mervaxo::testing {

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// A word as the shell reads it back unchanged.
inline std::string quote(const std::string &arg)
{
    std::string s = "'";
    for (char c : arg) {
        if (c == '\'')
            s += "'\\''";
        else
            s += c;
    }
    return s + "'";
}

inline std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// How often `part` occurs in `text` (overlapping occurrences too).
inline std::size_t count(const std::string &text, const std::string &part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A file name of this process's own: tests may run in parallel processes.
inline std::string tempPath(const std::string &name)
{
    static int serial = 0;
    return ::testing::TempDir() + "mervaxo_test_" + std::to_string(getpid()) + "_" +
           std::to_string(++serial) + "_" + name;
}

// Runs a shell command with no input; its stdout, stderr and exit status.
inline Result runShell(const std::string &command)
{
    const std::string errFile = tempPath("stderr.txt");
    Result r;
    FILE *p = popen((command + " 2>" + quote(errFile) + " </dev/null").c_str(), "r");
    if (p == nullptr)
        return r;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        r.out.append(buffer, n);
    const int raw = pclose(p);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.err = readFile(errFile);
    std::remove(errFile.c_str());
    return r;
}

#ifdef MERVAXO_HOST_BIN
// Runs mervaxo-host with these arguments.
inline Result runHost(const std::vector<std::string> &args)
{
    std::string cmd = quote(MERVAXO_HOST_BIN);
    for (const std::string &a : args)
        cmd += " " + quote(a);
    return runShell(cmd);
}
#endif

#ifdef MERVAXO_SCHEMA_VALIDATOR
// The places where `doc` breaks docs/<schema>; empty when it is valid.
inline std::string schemaErrors(const char *schema, const nlohmann::json &doc)
{
    const std::string file = tempPath("document.json");
    std::ofstream(file, std::ios::binary)
        << doc.dump(1, ' ', false, nlohmann::json::error_handler_t::replace);
    const Result r = runShell(MERVAXO_SCHEMA_VALIDATOR " " +
                              quote(std::string(MERVAXO_SCHEMA_DIR) + "/" + schema) + " " +
                              quote(file));
    std::remove(file.c_str());
    if (r.status == 0)
        return {};
    return r.err.empty() ? "the validator failed with status " + std::to_string(r.status) : r.err;
}
#define EXPECT_VALID_TRACE(doc) \
    EXPECT_EQ(::mervaxo::testing::schemaErrors("trace.schema.json", (doc)), "")
#else
#define EXPECT_VALID_TRACE(doc) (void)(doc)
#endif

}  // namespace mervaxo::testing
