// Cell arrays and function handles. A cell owns its elements, as a structure
// owns its fields; they go with it. A function handle is a 1-by-1 array
// without data that names its function.
#include "host/embedded/internal.hpp"

using namespace mervaxo::host::detail;

namespace {

bool isCell(const mxArray *a, const char *operation)
{
    return checkArray(a, operation) && a->cls == mxCELL_CLASS;
}

}  // namespace

extern "C" {

mxArray *mxCreateCellArray(mwSize ndim, const mwSize *dims)
{
    return registered(makeArray(mxCELL_CLASS, false, shape(ndim, dims, "mxCreateCellArray"), 0));
}

mxArray *mxCreateCellMatrix(mwSize m, mwSize n)
{
    const mwSize dims[2] = {m, n};
    return mxCreateCellArray(2, dims);
}

mxArray *mxGetCell(const mxArray *a, mwIndex i)
{
    if (!isCell(a, "mxGetCell") || i >= a->count)
        return nullptr;
    return a->compoundData().values[i];
}

void mxSetCell(mxArray *a, mwIndex i, mxArray *value)
{
    if (!isCell(a, "mxSetCell") || i >= a->count || a->compoundData().values[i] == value)
        return;
    storeChild(a, &a->compoundData().values[i], value, "mxSetCell", i, nullptr);
}

}  // extern "C"

namespace mervaxo::host {

mxArray *makeFunctionHandle(const std::string &function)
{
    auto a = makeArray(mxFUNCTION_CLASS, false, {1, 1}, 0);
    a->compoundData().function = function;
    return registered(std::move(a));
}

std::string functionHandleText(const mxArray *a)
{
    return checkArray(a, "functionHandleText") && a->cls == mxFUNCTION_CLASS ? a->compoundData().function
                                                                             : std::string();
}

}  // namespace mervaxo::host
