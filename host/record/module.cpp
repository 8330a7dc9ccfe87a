#include "host/record/module.hpp"

#include <dlfcn.h>
#include <sys/stat.h>

// Every file built with this loader carries this mark: a host bench is one,
// and a host bench loaded as a module would play itself.
extern "C" __attribute__((visibility("default"), used)) const char mervaxo_module_loader[] =
    "mervaxo host bench";

namespace mervaxo::record {

namespace {

bool sameFile(const char *a, const char *b)
{
    struct stat sa {};
    struct stat sb {};
    return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Whether the object that holds symbol also holds the loader's mark.
bool holdsTheLoader(void *handle, void *symbol)
{
    Dl_info entry{};
    Dl_info mark{};
    void *loader = dlsym(handle, "mervaxo_module_loader");
    return loader != nullptr && dladdr(symbol, &entry) != 0 && dladdr(loader, &mark) != 0 &&
           entry.dli_fbase == mark.dli_fbase;
}

}  // namespace

Module loadModule(const std::string &path)
{
    // dlopen takes an empty name for the program itself.
    if (path.empty())
        throw ModuleError("the module file name is empty; name a module file");
    // A name without a slash is a file in the current folder, as for any
    // other file a user names: dlopen would search the library path for it
    // and could load another file of that name.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    if (sameFile(file.c_str(), "/proc/self/exe"))
        throw ModuleError(path + ": this is the running program itself, not a module file");
    void *handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *why = dlerror();
        throw ModuleError(path + ": cannot load the module: " +
                          (why != nullptr ? why : "unknown reason"));
    }
    dlerror();
    void *symbol = dlsym(handle, "mexFunction");
    const char *why = dlerror();
    if (symbol == nullptr || why != nullptr)
        throw ModuleError(path + ": the module has no mexFunction" +
                          (why != nullptr ? std::string(": ") + why : std::string()));
    if (holdsTheLoader(handle, symbol))
        throw ModuleError(path + ": this is a host bench, not a module file: its mexFunction "
                                 "would play the bench itself");
    // POSIX guarantees that a data pointer from dlsym converts to a function pointer.
    return Module{path, reinterpret_cast<MexEntry>(symbol)};
}

}  // namespace mervaxo::record
