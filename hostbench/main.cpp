// mervaxo-host: loads the module file as a host does and plays a block's
// life from a scenario, reporting what the host sees.
//
// Exit status: 0 when no call left an error, 1 when one did, 2 for a bad
// scenario, catalogue or command line, a module that cannot be loaded, or
// an output that could not be written.
#include <exception>
#include <iostream>

#include "hostbench/cli.hpp"
#include "hostbench/commands.hpp"
#include "hostbench/eval.hpp"
#include "hostbench/files.hpp"

using namespace mervaxo::bench;

namespace {

int runCommandLine(int argc, char **argv)
{
    const CommandLine cl = parseCommandLine(argc, argv);
    if (cl.exitNow)
        return *cl.exitNow;
    try {
        switch (cl.command) {
        case CommandLine::Command::Run: return runCommand(cl.scenarios, cl.out);
        case CommandLine::Command::Quick: return quickCommand(cl.quick, cl.out);
        case CommandLine::Command::Boards: return boardsCommand(cl.out, cl.boards);
        case CommandLine::Command::Eval: return evalCommand(cl.eval);
        case CommandLine::Command::None: break;
        }
    } catch (const std::exception &e) {
        tellError(e.what());
    }
    return kExitBadInput;
}

}  // namespace

int main(int argc, char **argv)
{
    // Everything printed goes through stdout, whose failure is told here.
    StandardOutput output;
    const int status = runCommandLine(argc, argv);
    if (const auto failure = output.finish()) {
        tellError(*failure);
        return kExitBadInput;
    }
    return status;
}
