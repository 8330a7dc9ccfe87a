// The host serving a module loaded the way a MEX host loads one.
#include <filesystem>
#include <string>

#include "host/record/module.hpp"
#include "host_fixture.hpp"

namespace mervaxo::host::testing {
namespace {

class LoadedModule : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        try {
            entry_ = record::loadModule(MERVAXO_PROBE_MODULE).entry;
        } catch (const record::ModuleError &e) {
            FAIL() << e.what();
        }
    }

    // Calls the module with one text argument; the text of its result, if any.
    CallOutcome call(const char *what, std::string *result = nullptr)
    {
        mxArray *arg = mxCreateString(what);
        const mxArray *prhs[] = {arg};
        mxArray *plhs[1] = {};
        const CallOutcome outcome = callMexFunction(entry_, 1, plhs, 1, prhs);
        mxDestroyArray(arg);
        if (plhs[0] != nullptr) {
            if (result != nullptr) {
                char *text = mxArrayToString(plhs[0]);
                *result = text != nullptr ? text : std::to_string(mxGetScalar(plhs[0]));
                mxFree(text);
            }
            mxDestroyArray(plhs[0]);
        }
        return outcome;
    }

    MexFunction entry_ = nullptr;
};

TEST(ModuleFile, IsAFileThatExportsMexFunctionAndIsNoHostBench)
{
    struct Case {
        std::string path;
        std::string message;
    };
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    for (const Case &c : {
             // dlopen would take the empty name for this program itself.
             Case{"", "the module file name is empty; name a module file"},
             Case{self, self + ": this is the running program itself, not a module file"},
             Case{MERVAXO_PROBE_BENCH,
                  MERVAXO_PROBE_BENCH ": this is a host bench, not a module file: its "
                                      "mexFunction would play the bench itself"},
         }) {
        SCOPED_TRACE(c.path);
        try {
            record::loadModule(c.path);
            ADD_FAILURE() << "loaded";
        } catch (const record::ModuleError &e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    EXPECT_NE(record::loadModule(MERVAXO_PROBE_MODULE).entry, nullptr);
}

// A name without a slash names a file in the current folder, never one that
// the library search would find elsewhere.
TEST(ModuleFile, ABareNameIsAFileInTheCurrentFolder)
{
    namespace fs = std::filesystem;
    const fs::path was = fs::current_path();
    const fs::path dir = fs::path(::testing::TempDir()) / "bare-module-name";
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(MERVAXO_PROBE_MODULE, dir / "probe.mexa64");
    fs::current_path(dir);
    struct Case {
        std::string name;
        bool loads;
    };
    for (const Case &c : {Case{"probe.mexa64", true},
                          // On the library path, not in this folder.
                          Case{"libc.so.6", false},
                          Case{fs::path(MERVAXO_PROBE_MODULE).filename().string(), false}}) {
        SCOPED_TRACE(c.name);
        try {
            EXPECT_NE(record::loadModule(c.name).entry, nullptr);
            EXPECT_TRUE(c.loads);
        } catch (const record::ModuleError &e) {
            EXPECT_FALSE(c.loads) << e.what();
            const std::string said = e.what();
            EXPECT_EQ(said.rfind(c.name + ": cannot load the module: ./" + c.name, 0), 0U)
                << said;
        }
    }
    fs::current_path(was);
    fs::remove_all(dir);
}

TEST_F(LoadedModule, CallsEndErrorsAndAuditAcrossTheLibraryBoundary)
{
    std::string result;
    CallOutcome outcome = call("name", &result);
    EXPECT_FALSE(outcome.endedByError) << outcome.error;
    EXPECT_EQ(result, "mervaxo");

    outcome = call("error");
    EXPECT_TRUE(outcome.endedByError);
    EXPECT_EQ(outcome.error, "probe: stopped");

    registerFunction("lumbrec", [](int, mxArray *out[], int, mxArray *[]) {
        out[0] = mxCreateDoubleScalar(8);
    });
    outcome = call("query", &result);
    EXPECT_FALSE(outcome.endedByError) << outcome.error;
    EXPECT_EQ(result, std::to_string(8.0));
    registerFunction("lumbrec", [](int, mxArray *[], int, mxArray *[]) { fail("No board 'pci'"); });
    outcome = call("query");
    unregisterFunction("lumbrec");
    EXPECT_TRUE(outcome.endedByError);
    EXPECT_EQ(outcome.error, "No board 'pci'");

    setCallLabel("leaky");
    call("leak");
    const Audit a = audit();
    EXPECT_EQ(a.arraysLeaked, 1U);
    ASSERT_EQ(a.events.size(), 1U);
    EXPECT_EQ(a.events[0].call, "leaky");
}

}  // namespace
}  // namespace mervaxo::host::testing
