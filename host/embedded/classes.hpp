// Facts of the array classes of host/embedded/mex_api.h, for every host that
// implements those services: which classes are numeric, how large an
// element of each is, and the name mxGetClassName gives each.
#pragma once

#include <cstddef>

#include "host/embedded/mex_api.h"

namespace mervaxo::host {

constexpr bool isNumericClass(mxClassID c)
{
    switch (c) {
    case mxDOUBLE_CLASS: case mxSINGLE_CLASS:
    case mxINT8_CLASS: case mxUINT8_CLASS: case mxINT16_CLASS: case mxUINT16_CLASS:
    case mxINT32_CLASS: case mxUINT32_CLASS: case mxINT64_CLASS: case mxUINT64_CLASS:
        return true;
    default:
        return false;
    }
}

// Bytes of one element (of one part, for complex data); a structure's or a
// cell's element is a pointer to an array; 0 for a class without elements.
constexpr std::size_t classElementSize(mxClassID c)
{
    switch (c) {
    case mxDOUBLE_CLASS: return sizeof(double);
    case mxSINGLE_CLASS: return sizeof(float);
    case mxINT8_CLASS: case mxUINT8_CLASS: return 1;
    case mxINT16_CLASS: case mxUINT16_CLASS: return 2;
    case mxINT32_CLASS: case mxUINT32_CLASS: return 4;
    case mxINT64_CLASS: case mxUINT64_CLASS: return 8;
    case mxLOGICAL_CLASS: return sizeof(mxLogical);
    case mxCHAR_CLASS: return sizeof(mxChar);
    case mxSTRUCT_CLASS: case mxCELL_CLASS: return sizeof(mxArray *);
    default: return 0;
    }
}

constexpr const char *className(mxClassID c)
{
    switch (c) {
    case mxDOUBLE_CLASS: return "double";
    case mxSINGLE_CLASS: return "single";
    case mxINT8_CLASS: return "int8";
    case mxUINT8_CLASS: return "uint8";
    case mxINT16_CLASS: return "int16";
    case mxUINT16_CLASS: return "uint16";
    case mxINT32_CLASS: return "int32";
    case mxUINT32_CLASS: return "uint32";
    case mxINT64_CLASS: return "int64";
    case mxUINT64_CLASS: return "uint64";
    case mxLOGICAL_CLASS: return "logical";
    case mxCHAR_CLASS: return "char";
    case mxSTRUCT_CLASS: return "struct";
    case mxCELL_CLASS: return "cell";
    case mxFUNCTION_CLASS: return "function_handle";
    default: return "unknown";
    }
}

}  // namespace mervaxo::host
