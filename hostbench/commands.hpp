// The commands of mervaxo-host, each returning the program's exit status.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "hostbench/cli.hpp"

namespace mervaxo::bench {

inline constexpr int kExitOk = 0;
inline constexpr int kExitCallError = 1;
inline constexpr int kExitBadInput = 2;

// Bad input that ends the program with status 2 and this message.
class BadInput : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// run: plays scenario files and folders.
int runCommand(const std::vector<std::string> &scenarios, const OutputOptions &out);
// quick: plays the block the command line gives.
int quickCommand(const QuickOptions &quick, const OutputOptions &out);
// boards: lists the catalogue.
int boardsCommand(const OutputOptions &out, const BoardsOptions &boards);

}  // namespace mervaxo::bench
