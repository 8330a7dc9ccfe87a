// The one module loader: a module file opened as a host opens a MEX file.
#pragma once

#include <stdexcept>
#include <string>

#include "host/services.h"

namespace mervaxo::record {

using MexEntry = mvxMexFunction;

// A module file that cannot be loaded, or that has no mexFunction. The
// message names the file and why.
class ModuleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Module {
    std::string path;
    MexEntry entry = nullptr;
};

// Opens the module file with every symbol bound at once (so no lazy binding
// lands in a first, measured call) and finds its mexFunction. The file stays
// loaded for the life of the process, as a MEX file stays loaded in a
// session; loading it again gives the same entry. A module is a file that
// exports mexFunction and is no host bench (this program, or a file built
// with this loader). Throws ModuleError: "PATH: cannot load the module:
// WHY", "PATH: the module has no mexFunction", or the reason it is no
// module.
Module loadModule(const std::string &path);

}  // namespace mervaxo::record
