// Structure arrays: creation and fields. A structure owns its field values;
// they go with it.
#include <climits>
#include <cstring>
#include <new>

#include "host/embedded/internal.hpp"

using namespace mervaxo::host::detail;

namespace {

int fieldNumber(const mxArray *s, const char *name)
{
    return name != nullptr ? s->compoundData().names.find(name) : -1;
}

bool isStruct(const mxArray *s, const char *operation)
{
    return checkArray(s, operation) && s->cls == mxSTRUCT_CLASS;
}

// The field slot of element i, or null when there is none.
mxArray **slot(const mxArray *s, mwIndex i, int field)
{
    if (field < 0 || static_cast<std::size_t>(field) >= s->compoundData().names.size() || i >= s->count)
        return nullptr;
    auto &values = const_cast<mxArray *>(s)->compoundData().values;
    return &values[i * s->compoundData().names.size() + static_cast<std::size_t>(field)];
}

}  // namespace

namespace mervaxo::host::detail {

void storeChild(mxArray *container, mxArray **target, mxArray *value, const char *operation,
                std::size_t index, const char *field)
{
    const bool cell = container->cls == mxCELL_CLASS;
    auto refuse = [&](const std::string &why) {
        record(rules::kBadArray, std::string(operation) + "(" + pointerText(container) + ", " +
                                std::to_string(index) +
                                (field != nullptr ? ", '" + std::string(field) + "'" : "") +
                                ", " + pointerText(value) + "): " + why);
    };
    if (!mayDispose(rootOf(container)))
        return refuse(std::string(cell ? "the cell" : "the structure") +
                      " belongs to someone else; not changed");
    if (value != nullptr) {
        if (!checkArray(value, operation))
            return;
        if (value->parent != nullptr)
            return refuse(cell ? "the value is held by a structure or cell already"
                               : "the value is a field of a structure already");
        if (rootOf(container) == value)
            return refuse(cell ? "the cell would hold itself" : "the structure would hold itself");
        if (!mayDispose(value))
            return refuse("the value belongs to someone else; not stored");
    }
    if (*target != nullptr)
        release(*target);
    *target = nullptr;
    if (value != nullptr) {
        moveTo(value, kHostHolder);  // leaves its call's list; the container holds it now
        value->parent = container;
        *target = value;
    }
}

}  // namespace mervaxo::host::detail

extern "C" {

mxArray *mxCreateStructArray(mwSize ndim, const mwSize *dims, int nfields, const char **names)
{
    if (nfields < 0)
        endCall("mxCreateStructArray: negative number of fields");
    if (nfields > 0 && names == nullptr)
        endCall("mxCreateStructArray: no field names given");
    for (int f = 0; f < nfields; ++f) {
        if (names[f] == nullptr || names[f][0] == '\0')
            endCall("mxCreateStructArray: field " + std::to_string(f + 1) + " has no name");
        for (int seen = 0; seen < f; ++seen)
            if (std::strcmp(names[seen], names[f]) == 0)
                endCall("mxCreateStructArray: duplicate field name '" + std::string(names[f]) +
                        "'");
    }
    const auto count = static_cast<std::size_t>(nfields);
    auto a = makeArray(mxSTRUCT_CLASS, false, shape(ndim, dims, "mxCreateStructArray"), count);
    try {
        a->compoundData().names.assign(names, count);
    } catch (const std::bad_alloc &) {
        endCall("Out of memory");
    }
    return registered(std::move(a));
}

mxArray *mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char **names)
{
    const mwSize dims[2] = {m, n};
    return mxCreateStructArray(2, dims, nfields, names);
}

int mxGetNumberOfFields(const mxArray *s)
{
    return isStruct(s, "mxGetNumberOfFields") ? static_cast<int>(s->compoundData().names.size()) : 0;
}

const char *mxGetFieldNameByNumber(const mxArray *s, int n)
{
    if (!isStruct(s, "mxGetFieldNameByNumber") || n < 0 ||
        static_cast<std::size_t>(n) >= s->compoundData().names.size())
        return nullptr;
    return s->compoundData().names[static_cast<std::size_t>(n)];
}

mxArray *mxGetFieldByNumber(const mxArray *s, mwIndex i, int n)
{
    if (!isStruct(s, "mxGetFieldByNumber"))
        return nullptr;
    mxArray **value = slot(s, i, n);
    return value != nullptr ? *value : nullptr;
}

mxArray *mxGetField(const mxArray *s, mwIndex i, const char *name)
{
    if (!isStruct(s, "mxGetField"))
        return nullptr;
    mxArray **value = slot(s, i, fieldNumber(s, name));
    return value != nullptr ? *value : nullptr;
}

void mxSetField(mxArray *s, mwIndex i, const char *name, mxArray *value)
{
    if (!isStruct(s, "mxSetField"))
        return;
    mxArray **target = slot(s, i, fieldNumber(s, name));
    if (target == nullptr || *target == value)
        return;
    storeChild(s, target, value, "mxSetField", i, name);
}

int mxAddField(mxArray *s, const char *name)
{
    if (!isStruct(s, "mxAddField") || name == nullptr || name[0] == '\0' ||
        fieldNumber(s, name) >= 0 || s->compoundData().names.size() >= static_cast<std::size_t>(INT_MAX))
        return -1;
    const std::size_t before = s->compoundData().names.size();
    const std::size_t after = before + 1;
    if (s->count > kMaxBytes / sizeof(mxArray *) / after)
        endCall("Out of memory");
    Children values;
    try {
        values.fill(s->count * after, nullptr);
        s->compoundData().names.add(name);
    } catch (const std::bad_alloc &) {
        endCall("Out of memory");
    }
    for (std::size_t e = 0; e < s->count; ++e)
        for (std::size_t f = 0; f < before; ++f)
            values[e * after + f] = s->compoundData().values[e * before + f];
    s->compoundData().values = std::move(values);
    return static_cast<int>(before);
}

}  // extern "C"
